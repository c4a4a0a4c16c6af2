// Temporary bodies; each moves to its own file when it is built.
#include "scope_window.h"
#include "scope_pane.h"

bool scope_window::selectImagePair() { return false; }
bool scope_window::selectImageDirs() { return false; }
bool scope_window::openImagePair(QString, QString) { return false; }
bool scope_window::openImageDirs(QString, QString) { return false; }
bool scope_window::currentFile(int, QString&) { return false; }
// openSequences() calls this only after both sources have opened, and before it sets the new frame
// lists.
void scope_window::clearImageSet() {}
// openSequences() answers false by repainting the panes, and still reports the set as opened.
bool scope_window::loadCurrentFrame() { return false; }
bool scope_window::loadFrameImages() { return false; }
bool scope_window::sampleFrameStatistics() { return false; }
bool scope_window::rebuildPaneTextures() { return false; }
void scope_window::setViewCursors(const QCursor&) {}
// The sign gives the direction: the previous action passes -1, the next action +1.
bool scope_window::shiftFrame(int) { return false; }
bool scope_window::reloadFrame() { return false; }
bool scope_window::gotoFrame(int) { return false; }
// Frame indexes are 0-based, so -1 can stand for no current frame.
int scope_window::currentFrameIndex() const { return -1; }
void scope_window::updateStatusBar() {}
void scope_window::showPixelReadout(short, int, int) {}
void scope_window::on_action_file_select_image_pair_triggered() {}
void scope_window::on_action_file_select_two_dir_triggered() {}
void scope_window::on_action_file_select_movie_pair_triggered() {}
void scope_window::on_action_frame_prev_triggered() {}
void scope_window::on_action_frame_next_triggered() {}
void scope_window::on_action_frame_reload_triggered() {}
void scope_window::dragEnterEvent(QDragEnterEvent*) {}
void scope_window::dragMoveEvent(QDragMoveEvent*) {}
void scope_window::dragLeaveEvent(QDragLeaveEvent*) {}
void scope_window::dropEvent(QDropEvent*) {}
// The planes come in the order red, green, blue, followed by the side, 0 or 1. On false
// rebuildPaneTextures() stops at that side and returns false too.
bool scope_pane::createPaneTexture(const mokq_ImageMatrix*, const mokq_ImageMatrix*, const mokq_ImageMatrix*, int) { return false; }

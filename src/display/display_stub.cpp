// Temporary bodies; each moves to its own file when it is built.
#include "scope_window.h"
#include "scope_pane.h"
#include "image_splitter.h"
#include "scope_dock.h"

// Gives members of four widget classes bodies that mostly do nothing, so that code calling them
// links. What does act is small: the image-set test, the stored pane kind and the constructors,
// which hand their arguments to the Qt base classes. The test is worked out from display_mode on
// each call, so callers such as flicker_timer::step() see a mode change at once.
bool scope_window::hasImageSet() const { return isImageMode(display_mode); }
void scope_window::switchDisplayMode(short) {}
void scope_window::setColorChannel(ColorChannel) {}
void scope_window::rotateDisplayMode() {}
void scope_window::rotateColorChannel() {}
void scope_window::toggleWiperLock() {}
void scope_window::recenterWiperScope() {}
// flicker_timer::step() writes display_mode directly and then calls this, without passing through
// switchDisplayMode().
void scope_window::repaintPanes() {}
// Has to bear repeated calls: starting or stopping the flicker by its action gets here from
// toggle() or stop(), then again from the connected lambda.
void scope_window::updateActionStates() {}
bool scope_window::handleViewKey(short, int) { return false; }
void scope_window::dragView(short, int, int) {}
void scope_window::wheelZoom(short, int) {}
void scope_window::onPaneClicked(scope_pane*) {}
void scope_window::resetCursors() {}
void scope_window::toggleFullscreen() {}
void scope_window::enterFullscreen() {}
void scope_window::leaveFullscreen() {}
void scope_window::equalizeSplit() {}
void scope_window::setSplitSizes(int) {}
void scope_window::ImageSplitterMoved(int, int) {}
void scope_window::on_action_view_first_image_triggered() {}
void scope_window::on_action_view_second_image_triggered() {}
void scope_window::on_action_view_wiper_triggered() {}
void scope_window::on_action_view_input_in_scope_triggered() {}
void scope_window::on_action_view_output_in_scope_triggered() {}
void scope_window::on_action_view_split_vertically_triggered() {}
void scope_window::on_action_view_split_horizontally_triggered() {}
void scope_window::on_action_view_rgb_triggered() {}
void scope_window::on_action_view_red_channel_triggered() {}
void scope_window::on_action_view_green_channel_triggered() {}
void scope_window::on_action_view_blue_channel_triggered() {}
void scope_window::on_action_view_rotate_mode_triggered() {}
void scope_window::on_action_view_rotate_color_triggered() {}
void scope_window::on_action_view_lock_wiper_pos_triggered() {}
void scope_window::on_action_view_recenter_wiper_scope_triggered() {}
void scope_window::on_action_zoom_real_size_triggered() {}
void scope_window::on_action_zoom_recneter_triggered() {}
void scope_window::on_action_zoom_zoom_up_triggered() {}
void scope_window::on_action_zoom_zoom_down_triggered() {}
void scope_window::on_action_zoom_scroll_up_triggered() {}
void scope_window::on_action_zoom_scroll_down_triggered() {}
void scope_window::on_action_zoom_scroll_left_triggered() {}
void scope_window::on_action_zoom_scroll_right_triggered() {}
void scope_window::on_action_zoom_fullscreen_triggered() {}

scope_pane::scope_pane(QWidget* parent) : QGLWidget(parent) {}
scope_pane::~scope_pane() {}
// paintPane() branches on this value: 1 and 2 draw by display mode, with 2 taking the second image
// in the split modes, and 3 draws the index view. It is stored unchecked.
void scope_pane::setUpPane(short kind) { pane_kind = kind; }
void scope_pane::resetViewport() {}
void scope_pane::recenterPane() {}
void scope_pane::deleteTextures() {}
// An empty handler leaves the event accepted, whereas QWidget's own would ignore it and let it
// pass to the parent.
void scope_pane::mousePressEvent(QMouseEvent*) {}
void scope_pane::mouseReleaseEvent(QMouseEvent*) {}
void scope_pane::mouseMoveEvent(QMouseEvent*) {}
void scope_pane::wheelEvent(QWheelEvent*) {}
void scope_pane::keyPressEvent(QKeyEvent*) {}
// Replaces QGLWidget::paintEvent(), the usual route to paintGL(), so a paint event does not arrive
// there.
void scope_pane::paintEvent(QPaintEvent*) {}
void scope_pane::resizeEvent(QResizeEvent*) {}
void scope_pane::closeEvent(QCloseEvent*) {}
void scope_pane::showEvent(QShowEvent*) {}
void scope_pane::initializeGL() {}
void scope_pane::paintGL() {}

// The owner pointer keeps its nullptr from the class and has to be set separately.
ImageSplitter::ImageSplitter(Qt::Orientation o, QWidget* parent) : QSplitter(o, parent) {}
void ImageSplitter::resizeEvent(QResizeEvent*) {}
scope_dock::scope_dock(const QString& title, QWidget* parent) : QDockWidget(title, parent) {}
void scope_dock::moveEvent(QMoveEvent*) {}
void scope_dock::resizeEvent(QResizeEvent*) {}
void scope_dock::showEvent(QShowEvent*) {}

// Moving through the frames of the image set, and the status bar that
// names the files on screen and the frame position.

// Qt
#include <QLabel>
#include <QProgressBar>

// Local
#include "scope_window.h"

namespace {

// Stands in the status bar for a side without a file name.
const char kNoFileName[] = "********";

} // namespace

void scope_window::on_action_frame_prev_triggered()
{
    stopPlayback();
    if (hasImageSet())
        shiftFrame(-1);
}

void scope_window::on_action_frame_next_triggered()
{
    stopPlayback();
    if (hasImageSet())
        shiftFrame(+1);
}

void scope_window::on_action_frame_reload_triggered()
{
    stopPlayback();
    reloadFrame();
}

// Callers test hasImageSet first. The image set decides what happens at
// the ends; only a frame that actually changed is loaded.
bool scope_window::shiftFrame(int delta)
{
    if (!dual_set->ShiftCurrentFrame(delta))
        return false;
    travel = delta < 0 ? -1 : 1;
    return loadCurrentFrame();
}

// Reads the current frame's files again, showing changes made on disk;
// a copy read ahead is not used.
bool scope_window::reloadFrame()
{
    if (!hasImageSet())
        return false;
    return loadCurrentFrame(true);
}

// index is 0-based; the current frame is not loaded again.
bool scope_window::gotoFrame(int index)
{
    stopPlayback();
    const int current = currentFrameIndex();
    if (!hasImageSet())
        return false;
    if (index == current)
        return true;
    if (!dual_set->SetCurrentFrame(index))
        return false;
    travel = index < current ? -1 : 1;
    return loadCurrentFrame();
}

int scope_window::currentFrameIndex() const
{
    if (hasImageSet() && dual_set->Valid())
        return dual_set->current_frame;
    return -1;
}

void scope_window::updateStatusBar()
{
    if (!hasImageSet()) {
        first_label->setText(QStringLiteral("First Image"));
        second_label->setText(QStringLiteral("Second Image"));
        frame_label->setText(QStringLiteral("Frame Position"));
        return;
    }

    QString first;
    QString second;
    if (!dual_set->getCurrentFiles(first, second)) {
        first.clear();
        second.clear();
    }
    if (first.isEmpty())
        first = QLatin1String(kNoFileName);
    if (second.isEmpty())
        second = QLatin1String(kNoFileName);

    first_label->setText(first);
    second_label->setText(second);
    // A video's time code goes beside the frame number.
    QString frame_text = dual_set->GetFrameString();
    for (int side = 0; side < 2; ++side) {
        const QString code = frameTimeCode(side, dual_set->current_frame);
        if (!code.isEmpty()) {
            frame_text += QStringLiteral("  ") + code;
            break;
        }
    }
    frame_label->setText(frame_text);
    // Setting the role repaints the label even when it has that role.
    for (QLabel* label : {first_label, second_label, frame_label})
        if (label->backgroundRole() != QPalette::Base)
            label->setBackgroundRole(QPalette::Base);

    // A single pair shows a full bar with the text 1; a sequence shows the
    // 0-based index within 0..n-1.
    const int frames = dual_set->getFilesSize();
    if (frames <= 1) {
        progress_bar->setRange(0, 1);
        progress_bar->setValue(1);
    } else {
        progress_bar->setRange(0, frames - 1);
        progress_bar->setValue(dual_set->current_frame);
    }
}

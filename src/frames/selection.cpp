// Choosing what to compare: two image files or two directories of frames,
// by dialog or by dropping them onto the window. Every way ends in
// openImagePair or openImageDirs; the two paths always reach the image set
// in ascending order, so side 0 is the path that sorts first. The open set
// stays, with its view and tables, until a new one is about to open: a
// cancelled dialog, a refused drop or refused directories leave it alone,
// and a pair whose first frame is refused gives it back.

// Qt
#include <QDir>
#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

// Local
#include "scope_pane.h"
#include "scope_table.h"
#include "frame_source.h"
#include "scope_window.h"

namespace {

// Case-sensitive order of UTF-16 code units: "Z.png" before "a.png".
QStringList sortedPair(const QString& first, const QString& second)
{
    QStringList pair{first, second};
    pair.sort(Qt::CaseSensitive);
    return pair;
}

QString startDir(const mokq_EnvItem& item)
{
    const QString dir = item.getString();
    return dir.isEmpty() ? QDir::currentPath() : dir;
}

} // namespace

// Two files through one or two dialogs (both at once in the first, or one
// in each), starting in start[0] and start[1]; false when one is cancelled.
// The dialogs share the filter chosen, so the second opens on the first's.
bool scope_window::askTwoFiles(const QString& caption, const QString start[2], const QString& filter,
                               QString paths[2])
{
    QString selected_filter;
    int dialog = 0;
    while (dialog < 2) {
        const QStringList files = open_files_dialog
            ? open_files_dialog(this, caption, start[dialog], filter, &selected_filter)
            : QFileDialog::getOpenFileNames(this, caption, start[dialog], filter, &selected_filter,
                                            QFileDialog::ReadOnly);
        if (files.isEmpty())
            return false;
        if (files.size() == 1) {
            paths[dialog++] = files.at(0);
        } else if (files.size() == 2 && dialog == 0) {
            paths[0] = files.at(0);
            paths[1] = files.at(1);
            dialog = 2;
        } else if (files.size() == 2) {
            showWarning(lookupLabel("Warning", "SelectSecond"));
        } else {
            showWarning(lookupLabel("Warning", "MoreThan2"));
        }
    }
    return true;
}

bool scope_window::selectImagePair()
{
    const QString dirs[2] = {startDir(properties->lastImageDir1), startDir(properties->lastImageDir2)};
    QString filter;
    imageMagickFileFilter_MI(true, filter);
    const QString caption = tr("Select Two Images");

    QString paths[2];
    if (!askTwoFiles(caption, dirs, filter, paths))
        return false;
    return openImagePair(paths[0], paths[1]);
}

bool scope_window::selectImageDirs()
{
    const QString start[2] = {startDir(properties->lastFrameDir1), startDir(properties->lastFrameDir2)};
    const QString caption = QStringLiteral("Select Two Directories");

    QString dirs[2];
    for (int i = 0; i < 2; ++i) {
        dirs[i] = open_dir_dialog
            ? open_dir_dialog(this, caption, start[i])
            : QFileDialog::getExistingDirectory(this, caption, start[i],
                                                QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
        if (dirs[i].isEmpty())
            return false;
    }
    return openImageDirs(dirs[0], dirs[1]);
}

bool scope_window::openImagePair(QString first, QString second)
{
    const QStringList pair = sortedPair(first, second);
    // A refused pair gives back the set open before it, as a cancelled
    // selection leaves it: its current frame decoded again, shown in the
    // same mode, channel, zoom and position. With none before, the window
    // is left without a set.
    const mokq_ImageDualSet previous = *dual_set;
    const short previous_mode = display_mode;
    const ColorChannel previous_channel = first_pane->channel;
    const mokq_ScreenPara previous_view = *screen_para;
    const mokq_FlipPara previous_index_view = *flip_para;
    const FittedView previous_fit = fitted_view;
    clearImageSet();
    dual_set->setImagePair(pair.at(0), pair.at(1));
    beginImageSet();
    if (display_mode == NoImage)
        switchDisplayMode(Wiper);

    const quint64 set = image_set_serial;
    if (!loadCurrentFrame()) {
        // A set opened meanwhile has replaced this one and keeps the window.
        if (image_set_serial != set)
            return false;
        clearImageSet();
        if (previous.Valid()) {
            *dual_set = previous;
            beginImageSet();
            switchDisplayMode(previous_mode);
            if (!loadCurrentFrame()) {
                clearImageSet();
            } else if (image_matrices[0].columns == previous_fit.width
                       && image_matrices[0].rows == previous_fit.height) {
                *screen_para = previous_view;
                *flip_para = previous_index_view;
                if (previous_channel != Rgb)
                    setColorChannel(previous_channel);
            }
        }
        if (!hasImageSet()) {
            updateStatusBar();
            table->refreshAfterLoad();
        }
        updateActionStates();
        repaintPanes();
        return false;
    }
    updateActionStates();
    properties->lastImageDir1.Set(QFileInfo(pair.at(0)).path());
    properties->lastImageDir2.Set(QFileInfo(pair.at(1)).path());
    properties->setRegEnv(version.GetCompany(), version.GetApplication());
    return true;
}

bool scope_window::openImageDirs(QString first, QString second)
{
    const QStringList pair = sortedPair(first, second);
    // Read into a set of its own first, so refused directories leave the
    // open set as it was.
    mokq_ImageDualSet candidate;
    if (!candidate.setImageDirs(pair.at(0), pair.at(1))) {
        showWarning(lookupLabel("Warning", "NoFileInDir"));
        return false;
    }
    clearImageSet();
    *dual_set = candidate;
    beginImageSet();
    if (display_mode == NoImage)
        switchDisplayMode(Wiper);

    // The directories count as opened even when their first frame fails,
    // but not once a set opened meanwhile has replaced them.
    const quint64 set = image_set_serial;
    if (!loadCurrentFrame())
        repaintPanes();
    if (image_set_serial != set)
        return false;
    updateActionStates();
    properties->lastFrameDir1.Set(pair.at(0));
    properties->lastFrameDir2.Set(pair.at(1));
    properties->setRegEnv(version.GetCompany(), version.GetApplication());
    return true;
}

void scope_window::on_action_file_select_image_pair_triggered()
{
    selectImagePair();
}

void scope_window::on_action_file_select_two_dir_triggered()
{
    selectImageDirs();
}

void scope_window::dragEnterEvent(QDragEnterEvent* event)
{
    setBackgroundRole(QPalette::Highlight);
    event->acceptProposedAction();
}

void scope_window::dragMoveEvent(QDragMoveEvent* event)
{
    event->acceptProposedAction();
}

void scope_window::dragLeaveEvent(QDragLeaveEvent* event)
{
    event->accept();
}

// Two files open as a pair, two directories as two frame sequences, two
// videos or a video and a directory as sequences paired by frame; anything
// else is refused with a warning.
void scope_window::dropEvent(QDropEvent* event)
{
    if (!shown) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();

    const QList<QUrl> urls = event->mimeData() ? event->mimeData()->urls() : QList<QUrl>();
    if (urls.size() != 2) {
        showWarning(lookupLabel("Warning", "DropWrong"));
        return;
    }

    QString paths[2];
    bool is_dir[2];
    bool is_file[2];
    bool is_video[2];
    for (int i = 0; i < 2; ++i) {
        const QFileInfo info(urls.at(i).toLocalFile());
        is_dir[i] = info.isDir();
        is_file[i] = info.isFile();
        paths[i] = info.absoluteFilePath();
        is_video[i] = is_file[i] && frame_source::isVideoFile(paths[i]);
    }

    if ((is_video[0] || is_video[1]) && (is_video[0] || is_dir[0]) && (is_video[1] || is_dir[1]))
        openSequences(paths[0], paths[1]);
    else if (is_dir[0] && is_dir[1])
        openImageDirs(paths[0], paths[1]);
    else if (is_file[0] && is_file[1])
        openImagePair(paths[0], paths[1]);
    else
        showWarning(lookupLabel("Warning", "DropWrong"));
}

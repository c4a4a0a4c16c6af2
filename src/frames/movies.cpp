// Opening two videos, or a video and a directory of frames: both sides are
// read through frame sources and paired by frame position, as directories
// are. A refused video is named with the reason and the open set stays.

// Qt
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

// Local
#include "frame_source.h"
#include "scope_window.h"

namespace {

QString movieFilter()
{
    return QStringLiteral("Movies (*.mp4 *.m4v *.mov *.mkv *.webm *.avi *.mxf *.ts *.m2ts *.mts *.mpg *.mpeg "
                          "*.ogv *.y4m *.nut *.ivf *.h264 *.264 *.hevc *.265);;All files (*)");
}

} // namespace

bool scope_window::selectMoviePair()
{
    const QString start = properties->lastImageDir1.getString().isEmpty() ? QDir::currentPath()
                                                                         : properties->lastImageDir1.getString();
    const QString caption = lookupLabel(QStringLiteral("MenuFile"), QStringLiteral("Movie"));
    const QString starts[2] = {start, start};
    QString paths[2];
    if (!askTwoFiles(caption, starts, movieFilter(), paths))
        return false;
    return openSequences(paths[0], paths[1]);
}

bool scope_window::openSequences(QString first, QString second)
{
    QStringList pair{first, second};
    pair.sort(Qt::CaseSensitive);
    // Both sources are opened before the open set is touched.
    std::shared_ptr<frame_source> sources[2];
    for (int side = 0; side < 2; ++side) {
        QString reason;
        sources[side] = frame_source::open(pair.at(side), &reason);
        if (!sources[side]) {
            showWarning(lookupLabel("Warning", "MovieRefused").arg(reason));
            return false;
        }
    }
    QStringList files[2];
    for (int side = 0; side < 2; ++side)
        for (int n = 0; n < sources[side]->frameCount(); ++n)
            files[side] << sources[side]->framePath(n);
    clearImageSet();
    dual_set->setFrameLists(sources[0]->location(), files[0], sources[1]->location(), files[1]);
    for (int side = 0; side < 2; ++side)
        sequence_sources[side] = sources[side];
    beginImageSet();
    if (display_mode == NoImage)
        switchDisplayMode(Wiper);
    // The set counts as opened even when its first frame fails.
    if (!loadCurrentFrame())
        repaintPanes();
    updateActionStates();
    properties->lastImageDir1.Set(QFileInfo(pair.at(0)).path());
    properties->lastImageDir2.Set(QFileInfo(pair.at(1)).path());
    properties->setRegEnv(version.GetCompany(), version.GetApplication());
    return true;
}

QString scope_window::frameTimeStamp(int side, int index) const
{
    const auto& source = side == 0 || side == 1 ? sequence_sources[side] : nullptr;
    return source && index < source->frameCount() ? source->timeStamp(index) : QString();
}

QString scope_window::frameTimeCode(int side, int index) const
{
    const auto& source = side == 0 || side == 1 ? sequence_sources[side] : nullptr;
    return source && index < source->frameCount() ? source->timeCode(index) : QString();
}

void scope_window::on_action_file_select_movie_pair_triggered()
{
    selectMoviePair();
}

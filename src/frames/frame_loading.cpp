// Loading the current frame pair: the frame pipeline decodes both sides
// into 16-bit planes of one size in its workers; here the decoded planes
// take the place of the shown ones, the textures and the view geometry are
// made, and all of it is emptied again.

// std
#include <algorithm>

// Qt
#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QEventLoop>

// Local
#include "chart_pane.h"
#include "difference_view.h"
#include "flicker.h"
#include "frame_measure.h"
#include "frame_cache.h"
#include "frame_pacer.h"
#include "frame_pipeline.h"
#include "frame_player.h"
#include "load_reason.h"
#include "mok_stage_timer.h"
#include "scope_pane.h"
#include "scope_table.h"
#include "scope_window.h"

namespace {

// Raises screen_para's switching flag for its lifetime, so pane resizes
// and the pixel readout leave the view geometry alone on every way out.
class SwitchingGuard
{
public:
    explicit SwitchingGuard(mokq_ScreenPara* para) : para(para) { para->switching = true; }
    ~SwitchingGuard() { para->switching = false; }
    SwitchingGuard(const SwitchingGuard&) = delete;
    SwitchingGuard& operator=(const SwitchingGuard&) = delete;

private:
    mokq_ScreenPara* para;
};

} // namespace

bool scope_window::currentFile(int side, QString& path)
{
    if (side != 0 && side != 1)
        return false;
    return dual_set->getCurrentFile(side, path);
}

bool scope_window::frameSourceAt(int index, frame_pipeline::Source* source) const
{
    if (!dual_set || !dual_set->Valid() || index < 0 || index >= dual_set->getFilesSize())
        return false;
    source->frame = index;
    source->set = image_set_serial;
    for (int side = 0; side < 2; ++side) {
        if (!dual_set->getFrameFile(side, index, &source->paths[side]))
            source->paths[side].clear();
        source->sources[side] = source->paths[side].isEmpty() ? nullptr : sequence_sources[side];
    }
    return true;
}

void scope_window::beginImageSet()
{
    frames->cancel();
    // Figures still due belong to the set that closes.
    frame_info->cancel();
    frame_status_due = false;
    ++image_set_serial;
    // Frames of the set before are of no use any more.
    cache->startSet(image_set_serial);
    applyCacheBudget();
    updateCacheStrip();
    fitted_view = FittedView();
}

bool scope_window::loadCurrentFrame(bool reread)
{
    frame_pipeline::Source source;
    source.frame = dual_set->current_frame;
    source.set = image_set_serial;
    if (!currentFile(0, source.paths[0]) || !currentFile(1, source.paths[1]))
        return false;
    for (int side = 0; side < 2; ++side)
        source.sources[side] = source.paths[side].isEmpty() ? nullptr : sequence_sources[side];

    if (!busy_cursor) {
        busy_cursor = true;
        QApplication::setOverrideCursor(Qt::BusyCursor);
        setViewCursors(QCursor(Qt::BusyCursor));
    }
    frames->setTexelChannel(first_pane->channel);
    prepareTextureUploader();
    frames->request(source, reread, table->showsStatistics());
    // A step of the set already waited for only moves the target.
    if (load_waiting && waiting_set == source.set)
        return true;

    // Events go on meanwhile: the panes repaint, steps asked for now only
    // move the target, and a new set opened now waits in a call of its
    // own, nested in this one, for its own first frame.
    const bool outer_waiting = load_waiting;
    const quint64 outer_set = waiting_set;
    load_waiting = true;
    waiting_set = source.set;
    last_load_ok = false;
    // A loop told to quit still delivers the events already queued, and a
    // step among them makes the pipeline busy again.
    QEventLoop wait;
    connect(frames, &frame_pipeline::idle, &wait, &QEventLoop::quit);
    while (frames->busy() && image_set_serial == source.set)
        wait.exec();
    load_waiting = outer_waiting;
    waiting_set = outer_set;
    // The picture first, then the figures the frame asks for besides it:
    // the caller of a load finds them for the frame shown. While playing
    // they follow at the pacer's interval instead.
    if (frame_info->due() && !playing()) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        frame_info->runNow();
    }
    // False for a set closed or replaced meanwhile.
    return image_set_serial == source.set && last_load_set == source.set && last_load_ok;
}

namespace {

// The set's current frame is `shown` for this object's lifetime: what the
// window shows of a frame (status bar, file list) names the frame handed
// over, while the set's own index may already point further.
class ShownFrame
{
public:
    ShownFrame(mokq_ImageDualSet* set, int shown) : set(set), target(set->current_frame)
    {
        set->current_frame = shown;
    }
    ~ShownFrame() { set->current_frame = target; }
    ShownFrame(const ShownFrame&) = delete;
    ShownFrame& operator=(const ShownFrame&) = delete;

private:
    mokq_ImageDualSet* set;
    int target;
};

} // namespace

// A frame from the pipeline: shown when it decoded, reported when it failed.
void scope_window::frameReady()
{
    std::unique_ptr<frame_pipeline::Frame> frame = frames->takeFrame();
    if (!frame || !hasImageSet() || frame->source.set != image_set_serial)
        return;
    last_load_set = frame->source.set;
    if (!frame->ok) {
        last_load_ok = false;
        stopPlayback();
        if (!frame->failed_path.isEmpty())
            showWarning(QStringLiteral("Failed to Load Image: ") + frame->failed_path
                        + loadReasonSuffix(frame->failure_reason, [this](const QString& id) {
                              return lookupLabel(QStringLiteral("LoadReason"), id);
                          }));
        return;
    }

    const ShownFrame shown(dual_set, frame->source.frame);
    frames->noteShown(*frame);
    frameLoading = true;
    last_load_ok = loadFrameImages(*frame);
    frameLoading = false;
    if (!last_load_ok)
        return;
    const mokq_StageTimer gui_work(mokq_Stage::FrameShown);
    // Before the paint: the auto-scaled difference styles draw with the
    // figures of the frame shown.
    measure->frameShown();
    repaintPanes();
    // Only the picture now: what names the frame follows behind the paint,
    // with the figures.
    frame_info_index = frame->source.frame;
    frame_status_due = true;
    frame_info->frameShown();
    if (playing()) {
        player->frameShown(frame->source.frame);
        // The frames ahead in the direction of play, into the cache.
        prefetchAhead();
        return;
    }
    // The next frame in the direction of travel, once this one is painted:
    // its decode beside the paint would take the renderer's cores. Not
    // when another frame was asked for meanwhile (its own comes after it).
    frame_pipeline::Source next;
    if (frameSourceAt(frame->source.frame + travel, &next)) {
        const bool statistics = table->showsStatistics();
        const int shown_frame = frame->source.frame;
        frame_info->behindPaint([this, next, statistics, shown_frame] {
            if (next.set == image_set_serial && !frames->busy() && !playing() && dual_set->current_frame == shown_frame)
                frames->readAhead(next, statistics);
        });
    }
}

// The frame's statistics, chart and tables, run by frame_info after the
// paint of the frame (or of a later one, when frames came faster).
void scope_window::showFrameInfo()
{
    if (!hasImageSet() || image_matrices[0].IsEmpty())
        return;
    const mokq_StageTimer gui_work(mokq_Stage::FrameShown);
    const ShownFrame shown(dual_set, frame_info_index);
    if (frame_status_due)
        showFrameStatus();
    if (sampleFrameStatistics()) {
        if (chart->kind() == chart_pane::None)
            chart->setChartKind(chart_pane::Histogram1);
        chart->update();
    }
    table->refreshAfterLoad();
}

// What names the frame shown: the status bar, the pixel readout under the
// pointer, the difference actions and (while stepping) the cache strip.
void scope_window::showFrameStatus()
{
    frame_status_due = false;
    updateStatusBar();
    if (display_mode == Difference)
        difference->updateActions();
    refreshPixelReadout();
    if (!playing())
        updateCacheStrip();
}

void scope_window::framesIdle()
{
    // While playing the pipeline rests between any two frames: the figures
    // keep the pacer's interval, and catch up when playback stops.
    if (!playing())
        frame_info->flush();
    if (!busy_cursor)
        return;
    busy_cursor = false;
    QApplication::restoreOverrideCursor();
    setViewCursors(QCursor(Qt::ArrowCursor));
}

void scope_window::setViewCursors(const QCursor& cursor)
{
    setCursor(cursor);
    first_pane->setCursor(cursor);
    second_pane->setCursor(cursor);
    index_pane->setCursor(cursor);
}

bool scope_window::loadFrameImages(frame_pipeline::Frame& frame)
{
    const short mode = display_mode;
    SwitchingGuard switching(screen_para);

    // The decoded planes take the place of the frame shown; the frame
    // object keeps the old ones until it is dropped.
    for (int i = 0; i < 6; ++i)
        image_matrices[i].Swap(frame.planes[i]);
    for (int side = 0; side < 2; ++side) {
        *image_infos[side] = frame.infos[side];
        if (frame.loaded[side])
            image_infos[side]->rebindPlanes(&image_matrices[3 * side], &image_matrices[3 * side + 1],
                                            &image_matrices[3 * side + 2]);
    }
    const int width = image_matrices[0].columns;
    const int height = image_matrices[0].rows;

    const bool made = makeFrameTextures(frame.texelsToShow(), frame.textures);
    frame.textures.clear();
    // Uploaded: the textures hold them now.
    for (mokq_Texels& texels : frame.texels)
        texels.clear();
    frame.shared_texels.reset();
    if (!made)
        return false;

    // A frame of the same set and size keeps zoom and pan; geometry already
    // follows every pane resize.
    if (fitted_view.set == frame.source.set && fitted_view.width == width && fitted_view.height == height)
        return true;
    screen_para->SetFlipRatio(mode, first_pane->width(), first_pane->height());
    screen_para->InitFlip(width, height);
    screen_para->setSingleViewports();
    screen_para->SetSingleConversion();

    flip_para->SetFlipRatio(index_pane->width(), index_pane->height());
    flip_para->InitFlip(width, height, width, height);
    flip_para->setSingleViewports(index_pane->width(), index_pane->height());
    flip_para->SetSingleConversion();
    fitted_view = FittedView{frame.source.set, width, height};
    return true;
}

bool scope_window::sampleFrameStatistics()
{
    const mokq_StageTimer timer(mokq_Stage::Statistics);
    frame_stat->Init();
    const int count = properties->statSampleCount.getInteger();
    if (count < 1)
        return false;
    if (!frame_stat->SetSamplePosition(image_matrices[0].rows, image_matrices[0].columns, count))
        return false;
    // Each side's own pixels only, never its padding against the other; a
    // side without an image in this frame has none.
    for (int side = 0; side < 2; ++side) {
        const mokq_ImageInfo* info = image_infos[side];
        if (info && info->loaded && info->width > 0 && info->height > 0)
            frame_stat->CreatePixelSample(side, &image_matrices[3 * side], &image_matrices[3 * side + 1],
                                          &image_matrices[3 * side + 2], info->width, info->height);
    }
    return frame_stat->CreateSampleHistogram();
}

void scope_window::clearImageSet()
{
    stopPlayback();
    frameLoading = false;
    // Flicker and measurements belong to the set that closes.
    flicker->stop();
    measure->clear();
    beginImageSet();
    dual_set->Clear();
    sequence_sources[0].reset();
    sequence_sources[1].reset();
    for (int side = 0; side < 2; ++side) {
        image_infos[side]->clear();
        for (int c = 0; c < 3; ++c)
            image_matrices[3 * side + c].Free();
    }
    // The panes keep their layout and draw no image.
    display_mode = NoImage;
    resetCursors();
    depth_textures[0]->unloadAll();
    depth_textures[1]->unloadAll();
    for (scope_pane* pane : {first_pane, second_pane, index_pane}) {
        pane->deleteTextures();
        pane->channel = Rgb;
    }
    chart->resetChartKind();
    first_pane->recenterPane();
    screen_para->DeInit();
    flip_para->DeInit();
    updateActionStates();
    frame_stat->Init();
    refreshPixelReadout();
    // The panes still show the old pictures until they are drawn again.
    repaintPanes();
}

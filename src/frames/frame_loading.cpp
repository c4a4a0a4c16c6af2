// Loading the current frame pair: decoding both sides into the six 16-bit
// planes, bringing them to one size, building the pane textures and the
// view geometry, and emptying all of it again.

// std
#include <algorithm>

// Qt
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>

// Local
#include "chart_pane.h"
#include "flicker.h"
#include "frame_measure.h"
#include "mok_stage_timer.h"
#include "scope_pane.h"
#include "scope_table.h"
#include "scope_window.h"

namespace {

// Samples of a plane area that no image covers: the middle of the range.
constexpr unsigned short kUncoveredSample = 0x7fff;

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

bool scope_window::loadCurrentFrame()
{
    QApplication::setOverrideCursor(Qt::BusyCursor);
    setViewCursors(QCursor(Qt::BusyCursor));
    frameLoading = true;

    const bool loaded = loadFrameImages();
    if (loaded) {
        repaintPanes();
        updateStatusBar();
        if (sampleFrameStatistics()) {
            if (chart->kind() == chart_pane::None)
                chart->setChartKind(chart_pane::Histogram1);
            chart->update();
        }
        measure->measureCurrent();
        table->refreshAfterLoad();
    }

    QApplication::restoreOverrideCursor();
    setViewCursors(QCursor(Qt::ArrowCursor));
    frameLoading = false;
    // The events let through by setViewCursors may already have taken the
    // panes' repaint while frameLoading still made them skip it; ask again
    // so the new frame is drawn.
    if (loaded)
        repaintPanes();
    return loaded;
}

void scope_window::setViewCursors(const QCursor& cursor)
{
    setCursor(cursor);
    first_pane->setCursor(cursor);
    second_pane->setCursor(cursor);
    index_pane->setCursor(cursor);
    QCoreApplication::processEvents();
}

bool scope_window::loadFrameImages()
{
    const short mode = display_mode;
    SwitchingGuard switching(screen_para);

    QString paths[2];
    if (!currentFile(0, paths[0]) || !currentFile(1, paths[1]))
        return false;

    scope_pane* const panes[3] = {first_pane, second_pane, index_pane};
    for (scope_pane* pane : panes) {
        pane->resetViewport();
        pane->makeCurrent();
        pane->pane_texture.initTexture();
    }

    bool loaded[2] = {false, false};
    for (int side = 0; side < 2; ++side) {
        mokq_ImageMatrix* planes = &image_matrices[3 * side];
        for (int c = 0; c < 3; ++c)
            planes[c].Free();
        if (paths[side].isEmpty()) {
            // No file on this side in this frame: nothing of an earlier
            // image may still describe it.
            image_infos[side]->clear();
            continue;
        }
        if (!fileExist_MC(paths[side])
            || !magickLoadImage_MI(paths[side], image_infos[side], &planes[0], &planes[1], &planes[2])) {
            showWarning(QStringLiteral("Failed to Load Image: ") + paths[side]);
            return false;
        }
        loaded[side] = true;
    }
    if (!loaded[0] && !loaded[1])
        return false;

    mokq_StageTimer padding(mokq_Stage::Padding);
    // A side without a file shows as uniform mid-grey of the other side's size.
    if (loaded[0] != loaded[1]) {
        const mokq_ImageMatrix& source = image_matrices[loaded[0] ? 0 : 3];
        mokq_ImageMatrix* grey = &image_matrices[loaded[0] ? 3 : 0];
        for (int c = 0; c < 3; ++c) {
            if (!grey[c].Alloc(source.rows, source.columns))
                return false;
            grey[c].Fill(kUncoveredSample);
        }
    }

    const int width = std::max(image_matrices[0].columns, image_matrices[3].columns);
    const int height = std::max(image_matrices[0].rows, image_matrices[3].rows);
    for (int side = 0; side < 2; ++side) {
        mokq_ImageMatrix* planes = &image_matrices[3 * side];
        if (planes[0].columns == width && planes[0].rows == height)
            continue;
        // Planes of different sizes would break every reader that assumes
        // one size for all six, so a failed enlargement fails the load.
        for (int c = 0; c < 3; ++c)
            if (!planes[c].Expand(height, width, kUncoveredSample, false))
                return false;
    }
    padding.stop();

    for (scope_pane* pane : {first_pane, second_pane}) {
        for (int side = 0; side < 2; ++side) {
            const mokq_ImageMatrix* planes = &image_matrices[3 * side];
            if (!pane->createPaneTexture(&planes[0], &planes[1], &planes[2], side))
                return false;
        }
    }
    if (!index_pane->createPaneTexture(&image_matrices[0], &image_matrices[1], &image_matrices[2], 0))
        return false;

    screen_para->SetFlipRatio(mode, first_pane->width(), first_pane->height());
    screen_para->InitFlip(width, height);
    screen_para->setSingleViewports();
    screen_para->SetSingleConversion();

    flip_para->SetFlipRatio(index_pane->width(), index_pane->height());
    flip_para->InitFlip(width, height, width, height);
    flip_para->setSingleViewports(index_pane->width(), index_pane->height());
    flip_para->SetSingleConversion();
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
    frame_stat->CreatePixelSample(0, &image_matrices[0], &image_matrices[1], &image_matrices[2]);
    frame_stat->CreatePixelSample(1, &image_matrices[3], &image_matrices[4], &image_matrices[5]);
    return frame_stat->CreateSampleHistogram();
}

void scope_window::clearImageSet()
{
    frameLoading = false;
    // Flicker and measurements belong to the set that closes.
    flicker->stop();
    measure->clear();
    dual_set->Clear();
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
}

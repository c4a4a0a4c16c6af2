// Comparison figures of the current pair and of the whole sequence.

// std
#include <algorithm>
#include <deque>
#include <mutex>

// Qt
#include <QAction>
#include <QLabel>
#include <QFileInfo>
#include <QMetaObject>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>

// Local
#include "frame_alpha.h"
#include "frame_measure.h"
#include "frame_pipeline.h"
#include "mok_decode.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"
#include "scope_table.h"
#include "scope_window.h"
#include "ui_scope_window.h"

namespace {

// One side of the pair the window shows, for the engine: its planes and
// the size of its own image within them.
mokq_CompareSide shownSide(const scope_window& w, int side)
{
    // The planes of both sides sit in one array, three to a side, so side 0 takes entries 0 to 2
    // and side 1 takes entries 3 to 5.
    const mokq_ImageMatrix* m = &w.image_matrices[3 * side];
    const mokq_ImageInfo& info = *w.image_infos[side];
    return mokq_CompareSide(&m[0], &m[1], &m[2], info.depth, info.width, info.height);
}

} // namespace


// The state shared with the workers of one run. Paths and options are set
// before the workers start and only read by them.
struct frame_measure::Run {
    // Both lists are sized to the frame count even where a side has no file, so one index names
    // the same frame on both sides.
    std::vector<QString> paths[2];   // per frame, empty where a side has none
    int threshold = 0;
    int alpha_mode = 0;   // mokq_Properties::diffAlpha
    // Next frame index to hand out. Workers claim indices with an atomic increment, so no two of
    // them measure the same frame.
    std::atomic<int> next{0};
    std::atomic<bool> cancelled{false};
    // Workers still in their loop; the one that brings this to zero sets `ended`.
    std::atomic<int> working{0};
    std::vector<std::thread> workers;
    // Results handed to the GUI thread, and whether every worker is done.
    std::mutex lock;
    // `done` and `ended` are touched only under `lock`, so a reader that sees `ended` set also
    // sees every row that was pushed.
    std::deque<frame_difference> done;
    bool ended = false;
};

namespace {

// Decodes (with the frame pipeline's decoding) and compares one frame pair
// on the calling thread.
frame_difference measureFrame(int frame, const QString (&paths)[2], int threshold, int alpha_option)
{
    frame_difference row;
    row.frame = frame;
    row.alpha_mode = alpha_option;
    const mokq_AlphaMode alpha_mode = alphaModeOption(alpha_option);
    // Set before decoding, so a frame that fails still counts as measured. `loaded` is what tells
    // a usable result from a failure.
    row.measured = true;
    for (int side = 0; side < 2; ++side)
        row.files[side] = QFileInfo(paths[side]).fileName();

    frame_pipeline::Frame decoded;
    decoded.source.frame = frame;
    decoded.source.paths[0] = paths[0];
    decoded.source.paths[1] = paths[1];
    frame_pipeline::decodeHere(decoded);
    if (!decoded.ok) {
        row.failure = decoded.failed_path;
        return row;
    }
    // This row comes back measured but not loaded, with an empty `failure`. That is how a
    // one-sided frame differs from a file that could not be read.
    if (!decoded.loaded[0] || !decoded.loaded[1])
        return row;   // a side without a file: nothing to compare

    mokq_CompareOptions options;
    options.threshold = threshold;
    options.threads = 1;   // the frames are the parallel work
    options.alpha = alpha_mode;
    const mokq_ImageMatrix* m = decoded.planes;
    const mokq_ImageInfo* infos = decoded.infos;
    // Declared outside the loop because the compare sides below point into these planes until the
    // last engine call has returned.
    mokq_ImageMatrix alpha[2];
    for (int side = 0; side < 2; ++side)
        if (!loadComparedAlpha(paths[side], infos[side], m[0].rows, m[0].columns, alpha_mode, &alpha[side])) {
            row.failure = paths[side];
            return row;
        }
    mokq_CompareSide first(&m[0], &m[1], &m[2], infos[0].depth, infos[0].width, infos[0].height);
    mokq_CompareSide second(&m[3], &m[4], &m[5], infos[1].depth, infos[1].width, infos[1].height);
    // A null alpha pointer stands for a side whose alpha takes no part in the comparison.
    first.alpha = alpha[0].IsEmpty() ? nullptr : &alpha[0];
    second.alpha = alpha[1].IsEmpty() ? nullptr : &alpha[1];
    // The chain stops at the first call that fails, so `loaded` means that all three sets of
    // figures are filled. After a failure, the calls behind it leave their figures at the
    // defaults.
    row.loaded = compareImages_MI(first, second, options, &row.result)
                 && computeSsim_MI(first, second, options, &row.ssim)
                 && computeDeltaE_MI(first, second, options, kDeltaEDefaultTolerance, &row.delta_e);
    if (!row.loaded)
        row.failure = paths[0];
    return row;
}

} // namespace

bool frame_measure::comparedPair(mokq_CompareSide (&sides)[2], mokq_CompareOptions* options)
{
    // The mode and threshold are read afresh on each call, but the alpha planes only when
    // `alpha_stale` is set. A change of alpha mode must therefore set that flag, as
    // thresholdChanged() does.
    options->alpha = alphaModeOption(owner->properties->diffAlpha.getInteger());
    options->threshold = owner->properties->diffThreshold.getInteger();
    if (alpha_stale) {
        alpha_stale = false;
        alpha_ok = true;
        // The loop ends at the first side whose alpha fails to load. The outcome stays in
        // `alpha_ok`, so later calls for the same frame return it without reading the files again.
        for (int side = 0; side < 2 && alpha_ok; ++side) {
            QString path;
            // Frames of a video carry no alpha.
            if (owner->sequence_sources[side] || !owner->currentFile(side, path))
                path.clear();
            alpha_ok = loadComparedAlpha(path, *owner->image_infos[side], owner->image_matrices[0].rows,
                                         owner->image_matrices[0].columns, options->alpha, &shown_alpha[side]);
        }
    }
    // The sides are filled in even when the alpha load failed, so it is the return value that
    // tells the caller whether they may be compared.
    for (int side = 0; side < 2; ++side) {
        sides[side] = shownSide(*owner, side);
        sides[side].alpha = shown_alpha[side].IsEmpty() ? nullptr : &shown_alpha[side];
    }
    return alpha_ok;
}

frame_measure::frame_measure(scope_window* window) : QObject(window), owner(window)
{
    progress = new QProgressBar(owner);
    progress->setObjectName(QStringLiteral("measure_progress"));
    progress->setFormat(QStringLiteral("%v / %m"));
    progress->hide();
    owner->statusBar()->addPermanentWidget(progress, 1);
    summary = new QLabel(owner);
    summary->setObjectName(QStringLiteral("measure_summary"));
    summary->hide();
    owner->statusBar()->addPermanentWidget(summary, 0);

    // start() and stop() do not refresh the window's actions themselves, so each handler does it
    // afterwards. A run that ends by itself gets the same refresh from finishRun().
    Ui::scope_window* ui = owner->ui;
    connect(ui->action_data_measure_all_frames, &QAction::triggered, this, [this] {
        start();
        owner->updateActionStates();
    });
    connect(ui->action_data_stop_measuring, &QAction::triggered, this, [this] {
        stop();
        owner->updateActionStates();
    });
    connect(ui->action_data_differences, &QAction::triggered, this, [this] {
        owner->table->setTableKind(scope_table::Diffs);
        owner->updateActionStates();
    });
    connect(ui->action_frame_next_difference, &QAction::triggered, this, [this] {
        gotoDifferingFrame(+1);
        owner->updateActionStates();
    });
    connect(ui->action_frame_prev_difference, &QAction::triggered, this, [this] {
        gotoDifferingFrame(-1);
        owner->updateActionStates();
    });
}

frame_measure::~frame_measure()
{
    // Workers hold a plain pointer to this object and post calls to it, so they have to be joined
    // before its members go away. stop() moves them to `retiring`, and retire() waits for them.
    stop();
    retire();
}

void frame_measure::frameShown()
{
    // Nothing is measured here. The flags for SSIM, Delta E and the maps are not touched either:
    // measureCurrent() sets them once `current_stale` sends a caller there.
    current_stale = true;
    alpha_stale = true;
    histogram_stale = true;
    if (!note.isEmpty()) {
        note.clear();
        updateSummary();
    }
}

bool frame_measure::currentValid()
{
    if (current_stale)
        measureCurrent();
    return current_valid;
}

const mokq_ImageDifference& frame_measure::current()
{
    if (current_stale)
        measureCurrent();
    return current_result;
}

const mokq_SsimResult& frame_measure::currentSsim()
{
    measurePerceptual();
    return current_ssim;
}

const mokq_DeltaEResult& frame_measure::currentDeltaE()
{
    measurePerceptual();
    return current_delta_e;
}

void frame_measure::measurePerceptual()
{
    // measureCurrent() has to come first, because it is what marks the perceptual figures stale
    // and settles `current_valid`.
    if (current_stale)
        measureCurrent();
    if (!perceptual_stale)
        return;
    // Cleared before the work, so a pair without figures is not tried again on every request.
    perceptual_stale = false;
    if (!current_valid)
        return;
    mokq_CompareSide sides[2];
    mokq_CompareOptions options;
    // The result can be ignored here: `current_valid` is true only if comparedPair() succeeded in
    // measureCurrent(), and its alpha outcome is cached since then.
    comparedPair(sides, &options);
    // A failed computation is replaced by a default result, so no half-filled figures or figures
    // of an earlier pair are shown.
    if (!computeSsim_MI(sides[0], sides[1], options, &current_ssim))
        current_ssim = mokq_SsimResult();
    if (!computeDeltaE_MI(sides[0], sides[1], options, kDeltaEDefaultTolerance, &current_delta_e))
        current_delta_e = mokq_DeltaEResult();
}

const mokq_ImageMatrix* frame_measure::currentSsimMap(int channel)
{
    if (current_stale)
        measureCurrent();
    // One pass fills the maps of all three channels, so asking for channels 0, 1 and 2 in turn
    // costs a single computation. The scalar result of that pass is dropped, since
    // measurePerceptual() keeps its own.
    if (ssim_map_stale) {
        ssim_map_stale = false;
        ssim_map_valid = false;
        if (current_valid) {
            mokq_CompareSide sides[2];
            mokq_CompareOptions options;
            comparedPair(sides, &options);
            mokq_SsimResult result;
            mokq_ImageMatrix* const maps[3] = {&ssim_map[0], &ssim_map[1], &ssim_map[2]};
            ssim_map_valid = computeSsim_MI(sides[0], sides[1], options, &result, maps);
        }
    }
    // The pointer leads to a member that is overwritten when the map is made for another pair.
    // Callers that keep a copy compare currentGeneration().
    return ssim_map_valid && channel >= 0 && channel < 3 ? &ssim_map[channel] : nullptr;
}

const mokq_ImageMatrix* frame_measure::currentDeltaEMap()
{
    if (current_stale)
        measureCurrent();
    if (delta_e_map_stale) {
        delta_e_map_stale = false;
        delta_e_map_valid = false;
        if (current_valid) {
            mokq_CompareSide sides[2];
            mokq_CompareOptions options;
            comparedPair(sides, &options);
            mokq_DeltaEResult result;
            delta_e_map_valid = computeDeltaE_MI(sides[0], sides[1], options, kDeltaEDefaultTolerance, &result,
                                                 &delta_e_map);
        }
    }
    return delta_e_map_valid ? &delta_e_map : nullptr;
}

const mokq_DifferenceHistogram* frame_measure::currentHistogram()
{
    // The histogram has a flag of its own and does not go through measureCurrent(). It uses
    // neither alpha nor the threshold, which is why thresholdChanged() leaves it standing.
    if (histogram_stale) {
        histogram_stale = false;
        histogram_valid = false;
        const mokq_ImageInfo* infos[2] = {owner->image_infos[0], owner->image_infos[1]};
        if (owner->hasImageSet() && infos[0]->loaded && infos[1]->loaded) {
            const mokq_CompareSide first = shownSide(*owner, 0);
            const mokq_CompareSide second = shownSide(*owner, 1);
            histogram_valid = differenceHistogram_MI(first, second, &current_histogram);
        }
    }
    return histogram_valid ? &current_histogram : nullptr;
}

void frame_measure::measureCurrent()
{
    // Cleared at the start, so a pair that cannot be compared is not measured again until a new
    // frame or option marks it stale.
    current_stale = false;
    current_valid = false;
    current_result = mokq_ImageDifference();
    current_ssim = mokq_SsimResult();
    current_delta_e = mokq_DeltaEResult();
    perceptual_stale = true;
    ssim_map_stale = delta_e_map_stale = true;
    // Counted up even when the pair turns out to have no images, so copies of the previous pair's
    // figures are recognised as outdated in that case too.
    ++generation;
    if (!owner->hasImageSet())
        return;
    const mokq_ImageInfo* infos[2] = {owner->image_infos[0], owner->image_infos[1]};
    if (!infos[0]->loaded || !infos[1]->loaded)
        return;
    mokq_CompareSide sides[2];
    mokq_CompareOptions options;
    // compareImages_MI() runs only when the alpha of both sides is ready; otherwise the result
    // keeps the defaults set above.
    current_valid = comparedPair(sides, &options)
                    && compareImages_MI(sides[0], sides[1], options, &current_result);
}

bool frame_measure::start()
{
    if (running())
        return false;
    return launch(false);
}

void frame_measure::thresholdChanged()
{
    current_stale = true;
    alpha_stale = true;
    note.clear();
    updateSummary();
    emit resultsChanged();
    // Without rows there was no sequence measurement to repeat, so changing an option does not
    // start one.
    if (results.isEmpty())
        return;
    // A run under way is stopped and started over with the new threshold.
    const bool keep_rows = true;
    if (running()) {
        // Each worker looks at this flag before it takes a frame and again after measuring one, so
        // it ends after its current frame at the latest.
        run->cancelled = true;
        for (std::thread& worker : run->workers)
            retiring.push_back(std::move(worker));
        run.reset();
    }
    launch(keep_rows);
}

bool frame_measure::launch(bool keep)
{
    if (!owner->hasImageSet() || !owner->dual_set->fromDirs())
        return false;
    // Waits on the GUI thread for workers of earlier runs. They have either finished or been
    // cancelled, so the wait is at most the rest of the frame each has in hand.
    retire();
    initImageLibSecurity_MI();

    auto fresh = std::make_shared<Run>();
    const int frames = owner->dual_set->getFilesSize();
    // Old rows can stay only if the frame count is unchanged, because a row's position is its
    // frame index.
    if (!keep || results.size() != frames)
        results = QVector<frame_difference>(frames);
    // Counts the arrivals of this run for the progress bar. After an option change on 100 measured
    // frames it starts at 0, while the status line still counts 100 measured rows.
    measured = 0;
    for (int side = 0; side < 2; ++side) {
        fresh->paths[side].resize(frames);
        for (int i = 0; i < frames; ++i) {
            QString path;
            if (owner->dual_set->getFrameFile(side, i, &path))
                fresh->paths[side][i] = path;
        }
    }
    // Filled in before any result arrives, so rows that are still waiting already show their file
    // names.
    for (int i = 0; i < frames; ++i) {
        results[i].frame = i;
        for (int side = 0; side < 2; ++side)
            results[i].files[side] = QFileInfo(fresh->paths[side][i]).fileName();
    }
    fresh->threshold = owner->properties->diffThreshold.getInteger();
    fresh->alpha_mode = owner->properties->diffAlpha.getInteger();
    run = fresh;

    progress->setRange(0, frames);
    progress->setValue(0);
    progress->show();

    // One core stays with the GUI thread.
    const int threads = std::max(1, std::min(frames, QThread::idealThreadCount() - 1));
    // Set before the first thread starts. Otherwise an early worker could bring the count to zero
    // and announce the end while others are still to be created.
    fresh->working = threads;
    for (int t = 0; t < threads; ++t) {
        // The lambda shares ownership of the run, so the state outlives `run` being reset while a
        // stopped worker is still busy with its frame.
        fresh->workers.emplace_back([this, fresh] {
            for (;;) {
                if (fresh->cancelled.load())
                    break;
                const int i = fresh->next.fetch_add(1);
                if (i >= (int)fresh->paths[0].size())
                    break;
                const QString paths[2] = {fresh->paths[0][i], fresh->paths[1][i]};
                frame_difference row = measureFrame(i, paths, fresh->threshold, fresh->alpha_mode);
                // Checked again because decoding and comparing take most of the time, and the run
                // may have been stopped meanwhile.
                if (fresh->cancelled.load())
                    break;
                {
                    std::lock_guard<std::mutex> hold(fresh->lock);
                    fresh->done.push_back(std::move(row));
                }
                // Queued, so takeResults() runs on the GUI thread, where the rows and widgets may
                // be touched.
                QMetaObject::invokeMethod(this, "takeResults", Qt::QueuedConnection);
            }
            // fetch_sub() returns the value before the subtraction, so 1 identifies the last
            // worker. All others have pushed their rows by then, which makes `ended` mean that
            // nothing more will come.
            if (fresh->working.fetch_sub(1) == 1) {
                {
                    std::lock_guard<std::mutex> hold(fresh->lock);
                    fresh->ended = true;
                }
                QMetaObject::invokeMethod(this, "takeResults", Qt::QueuedConnection);
            }
        });
    }
    emit resultsChanged();
    return true;
}

// Queued by the workers: takes what the current run has finished. Calls
// queued by a run that was stopped find its results gone with it.
void frame_measure::takeResults()
{
    if (!run)
        return;
    std::deque<frame_difference> arrived;
    bool ended = false;
    {
        std::lock_guard<std::mutex> hold(run->lock);
        // Swapping keeps the lock short and takes all waiting rows at once. If three calls are
        // queued for three rows, the first may take them all and the others find nothing.
        arrived.swap(run->done);
        ended = run->ended;
    }
    for (frame_difference& row : arrived) {
        if (row.frame < 0 || row.frame >= results.size())
            continue;
        results[row.frame] = std::move(row);
        ++measured;
    }
    progress->setValue(measured);
    if (!arrived.empty())
        updateSummary();
    // finishRun() emits resultsChanged() itself, so the signal goes out once for each batch.
    if (ended)
        finishRun();
    else if (!arrived.empty())
        emit resultsChanged();
}

void frame_measure::finishRun()
{
    // The handles move out before the run is released, because destroying a std::thread that is
    // still joinable terminates the program.
    for (std::thread& worker : run->workers)
        retiring.push_back(std::move(worker));
    run.reset();
    progress->hide();
    owner->updateActionStates();
    emit resultsChanged();
}

void frame_measure::stop()
{
    if (!run)
        return;
    run->cancelled = true;
    for (std::thread& worker : run->workers)
        retiring.push_back(std::move(worker));
    run.reset();
    progress->hide();
    emit resultsChanged();
}

void frame_measure::retire()
{
    for (std::thread& worker : retiring)
        if (worker.joinable())
            worker.join();
    retiring.clear();
}

void frame_measure::clear()
{
    // Comes before the rows are dropped: with `run` gone, calls still in the event queue return at
    // once and write nothing into the cleared list.
    stop();
    results.clear();
    measured = 0;
    current_stale = true;
    alpha_stale = true;
    histogram_stale = true;
    for (mokq_ImageMatrix& alpha : shown_alpha)
        alpha.Free();
    note.clear();
    updateSummary();
    emit resultsChanged();
}

bool frame_measure::pairDiffers(const mokq_ImageDifference& d, int threshold)
{
    // The comparison is strict: with threshold 2, a largest difference of 2 still counts as equal
    // and 3 does not.
    return d.size_differs || d.overall.max_abs > threshold || (d.alpha_compared && d.alpha.max_abs > threshold);
}

bool frame_measure::frameDiffers(const frame_difference& row) const
{
    if (!row.measured || !row.loaded)
        return false;
    const mokq_Properties& p = *owner->properties;
    // The limits are stored as integers, SSIM in ten-thousandths and Delta E in hundredths: 9500
    // means 0.95 and 250 means 2.5. A value exactly at its limit does not count as differing.
    switch (p.diffCriterion.getInteger()) {
    case 1: return row.ssim.valid && row.ssim.overall < p.diffMinSsim.getInteger() / 10000.0;
    case 2: return row.delta_e.valid && row.delta_e.mean > p.diffMaxDeltaE.getInteger() / 100.0;
    default: return pairDiffers(row.result, p.diffThreshold.getInteger());
    }
}

int frame_measure::differingCount() const
{
    int count = 0;
    for (const frame_difference& row : results)
        count += frameDiffers(row) ? 1 : 0;
    return count;
}

int frame_measure::differingFrame(int from, int direction) const
{
    // A step of zero would keep the loop below on the same row for ever.
    if (direction == 0)
        return -1;
    for (int i = from + direction; i >= 0 && i < results.size(); i += direction)
        if (frameDiffers(results[i]))
            return i;
    return -1;
}

bool frame_measure::gotoDifferingFrame(int direction)
{
    if (!owner->hasImageSet())
        return false;
    const int target = differingFrame(owner->currentFrameIndex(), direction);
    if (target < 0) {
        // With no rows at all the message says that nothing was measured, rather than that no
        // further difference exists.
        const QString id = results.isEmpty() ? QStringLiteral("NotMeasured")
            : direction > 0 ? QStringLiteral("NoNextDiff") : QStringLiteral("NoPrevDiff");
        note = owner->lookupLabel(QStringLiteral("Status"), id);
        updateSummary();
        return false;
    }
    note.clear();
    const bool moved = owner->gotoFrame(target);
    // Needed even after a successful move: the note is already empty by then, so frameShown()
    // would not refresh the label.
    updateSummary();
    return moved;
}

void frame_measure::updateSummary()
{
    QString text = note;
    // A note takes precedence over the count. The rows are counted by their flag and not by
    // `measured`, because rows kept from an earlier run are still valid to show.
    if (text.isEmpty() && !results.isEmpty()) {
        int rows = 0;
        for (const frame_difference& row : results)
            rows += row.measured ? 1 : 0;
        text = owner->lookupLabel(QStringLiteral("Status"), QStringLiteral("FramesDiffer"))
                   .arg(differingCount())
                   .arg(rows);
    }
    summary->setText(text);
    summary->setVisible(!text.isEmpty());
}

void frame_measure::updateActions()
{
    Ui::scope_window* ui = owner->ui;
    const bool dirs = owner->hasImageSet() && owner->dual_set->fromDirs();
    ui->action_data_measure_all_frames->setEnabled(dirs && !running());
    ui->action_data_stop_measuring->setEnabled(running());
    // Enabled even before anything was measured, since gotoDifferingFrame() then explains in the
    // status bar why it cannot move.
    ui->action_frame_next_difference->setEnabled(owner->hasImageSet());
    ui->action_frame_prev_difference->setEnabled(owner->hasImageSet());
}

// Playback and video figures, each a ratio within one run, as medians with
// the range of the runs:
//  - jump: reading a frame in the middle of a group of pictures after a
//    read elsewhere, against decoding from the group's key frame to it;
//  - cached: paints per second of both panes in split view while a pair of
//    1080p 8-bit videos plays from the frame cache, against the rate asked
//    for (24 and 60), with the frames the player skipped;
//  - cold: the same pair played at 24 with an empty cache: the share of
//    frames skipped;
//  - memory: the peak resident set while the pair plays cold with a cache
//    budget of kMemoryBudgetMiB, against that budget plus the fixed cost
//    (the peak while stepping through the pair with no cache);
//  - PNG pairs: frames shown per second (from the player's clock start,
//    after the pre-roll) while a pair of 1080p 8-bit PNG
//    directories plays cold, against the pairs per second the same
//    decoders give in a bare loop on all the cores this process may use
//    (asked to play at that rate, at most 120).
//
//   bench_playback [--runs N] [--seconds S] [--only jump,memory,cold,cached,png]
//                  [--rate R]   (the cached figure at R fps alone)
//
// The videos and PNG frames are made at bench time by ffmpeg (testsrc2,
// H.264 with a key frame every 48 frames; PNG with noise added). Runs
// under an X server (xvfb-run). Each figure ends with a verdict line.

// std
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

// POSIX
#include <sched.h>

// Qt
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

// Magick++
#include <Magick++.h>

// Local
#include "bench_status.h"
#include "bench_spread.h"
#include "frame_cache.h"
#include "frame_pipeline.h"
#include "frame_player.h"
#include "frame_source.h"
#include "mok_stage_timer.h"
#include "resources_init.h"
#include "scope_pane.h"
#include "scope_window.h"

namespace {

// Cache budget of the memory figure, MiB: far below the pair's frames.
constexpr int kMemoryBudgetMiB = 1024;

std::string fmt(const Spread& s, int decimals = 2)
{
    char text[96];
    std::snprintf(text, sizeof(text), "%.*f [%.*f..%.*f]", decimals, s.median, decimals, s.low, decimals, s.high);
    return text;
}

bool ffmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-y", "-loglevel", "error"} + args);
    p.waitForFinished(600000);
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "ffmpeg failed: %s\n", p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// Counts paint events of a widget.
class PaintCounter : public QObject
{
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

void verdict(const char* figure, bool met);

double msSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// Jump into the middle of a group against the decode from its key frame.
void benchJump(const QString& video, int runs)
{
    std::vector<double> ratios;
    mokq_ImageMatrix m[3];
    mokq_ImageInfo info;
    // The memory a reader holds once it decoded a group of pictures on, the
    // planes given out aside, against the frame source's estimate.
    for (mokq_ImageMatrix& plane : m)
        plane.Alloc(1080, 1920);
    const long long before_kb = statusKb("VmRSS");
    mok_VideoReader reader;
    reader.setDecoderThreads(video_frame_source::kDefaultDecoderThreads);
    QString error;
    if (!reader.open(video, &error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(video), qPrintable(error));
        return;
    }
    for (int n = 0; n < 60; ++n)
        reader.readFrame(n, &info, &m[0], &m[1], &m[2]);
    const double reader_mib = (statusKb("VmRSS") - before_kb) / 1024.0;
    // Two readers open: the source counts the second.
    video_frame_source source;
    if (source.openVideo(video, &error)) {
        source.decode(0, &info, &m[0], &m[1], &m[2], &error);
        source.setConcurrency(2, video_frame_source::kDefaultDecoderThreads, 0);
        std::thread other([&] {
            mokq_ImageMatrix p[3];
            mokq_ImageInfo i;
            source.decode(200, &i, &p[0], &p[1], &p[2], nullptr);
        });
        source.decode(100, &info, &m[0], &m[1], &m[2], &error);
        other.join();
        std::printf("one video reader after 60 frames: %.0f MiB resident; the frame source counts %.0f MiB a reader\n",
                    reader_mib, source.memoryBytes() / 1048576.0);
    }
    for (int run = 0; run < runs; ++run) {
        const int key = 48 * (1 + run % 2), middle = key + 24;
        reader.readFrame(0, &info, &m[0], &m[1], &m[2]);
        QElapsedTimer t;
        t.start();
        reader.readFrame(middle, &info, &m[0], &m[1], &m[2]);
        const double jump = msSince(t);
        reader.readFrame(0, &info, &m[0], &m[1], &m[2]);
        t.restart();
        for (int n = key; n <= middle; ++n)
            reader.readFrame(n, &info, &m[0], &m[1], &m[2]);
        const double from_key = msSince(t);
        ratios.push_back(jump / from_key);
    }
    const Spread ratio = spread(ratios);
    std::printf("jump to the middle of a group / decode from its key frame: ratio %s\n", fmt(ratio).c_str());
    verdict("jump <= 1.5 x decode from the key frame", ratio.median <= 1.5);
}

// Stages timed while playing, reported in ms per frame shown.
const mokq_Stage kPlayStages[] = {mokq_Stage::Request, mokq_Stage::Texels, mokq_Stage::Textures,
                                  mokq_Stage::Upload, mokq_Stage::Repaint, mokq_Stage::FrameShown,
                                  mokq_Stage::Statistics};
const char* const kPlayStageNames[] = {"request", "texels", "textures", "upload", "repaint", "frame shown",
                                       "statistics"};
constexpr int kPlayStageCount = (int)(sizeof(kPlayStages) / sizeof(kPlayStages[0]));

// Where each frame of a playback went, seen from the event loop (a few ms
// apart): when it was first in the cache and when it was on screen,
// against its time on the player's clock (which starts once the first
// frames ahead are cached). Tells frames skipped though decoded in time
// (the window's work kept them off the screen) from those decoded late
// and those never decoded.
class Timeline
{
public:
    Timeline(scope_window& window, int first, int frames, double rate)
        : window(window), first(first), rate(rate), cached_at(frames, -1), shown_at(frames, -1)
    {
    }

    void poll()
    {
        const double now = (double)window.player->clockNow();
        for (int n = 0; n < (int)cached_at.size(); ++n)
            if (cached_at[n] < 0 && window.cache->contains(n))
                cached_at[n] = now;
        const int shown = window.currentFrameIndex();
        if (shown >= 0 && shown < (int)shown_at.size() && shown_at[shown] < 0)
            shown_at[shown] = now;
        if (clock_start < 0 && window.player->playing() && !window.player->preRolling())
            clock_start = (double)window.player->dueAt(0);
    }

    struct Summary {
        int due = 0, shown = 0, cached_in_time = 0, cached_late = 0, never = 0;
        std::vector<int> never_frames;
        double late_ms = 0;  // median lateness of the frames shown
        double preroll_ms = 0;  // from the start of playback to the clock's
    };

    // The frames due up to `until` ms after the clock's start, forward play.
    Summary summary(double until) const
    {
        Summary out;
        if (clock_start < 0)
            return out;
        out.preroll_ms = clock_start - started;
        std::vector<double> lateness;
        for (int n = first + 1; n < (int)shown_at.size(); ++n) {
            const double due_after = (n - first) * 1000.0 / rate;
            if (due_after > until)
                break;
            const double due = clock_start + due_after;
            ++out.due;
            if (shown_at[n] >= 0) {
                ++out.shown;
                lateness.push_back(std::max(0.0, shown_at[n] - due));
            } else if (cached_at[n] >= 0 && cached_at[n] <= due) {
                ++out.cached_in_time;
            } else if (cached_at[n] >= 0) {
                ++out.cached_late;
            } else {
                ++out.never;
                out.never_frames.push_back(n);
            }
        }
        if (!lateness.empty())
            out.late_ms = spread(lateness).median;
        return out;
    }

    // Playback starts now.
    void started_now() { started = (double)window.player->clockNow(); }
    // Ms of the player's clock since playback started.
    double sinceClockStart() const
    {
        return clock_start < 0 ? 0 : (double)window.player->clockNow() - clock_start;
    }

private:
    scope_window& window;
    int first;
    double rate;
    double started = 0;
    double clock_start = -1;
    std::vector<double> cached_at, shown_at;
};

struct Outcomes {
    std::vector<double> shown, cached_in_time, cached_late, never, late_ms, preroll_ms;
    std::string never_frames;  // of the first run
    void add(const Timeline::Summary& s)
    {
        if (shown.empty())
            for (int n : s.never_frames)
                never_frames += " " + std::to_string(n);
        const double due = std::max(1, s.due);
        shown.push_back(100.0 * s.shown / due);
        cached_in_time.push_back(100.0 * s.cached_in_time / due);
        cached_late.push_back(100.0 * s.cached_late / due);
        never.push_back(100.0 * s.never / due);
        late_ms.push_back(s.late_ms);
        preroll_ms.push_back(s.preroll_ms);
    }
};

// The fate of the frames due, % of them, medians and ranges of the runs.
void printOutcomes(const Outcomes& o)
{
    std::printf("  frames due: shown %% %s (late by %s ms); skipped though cached in time %% %s; "
                "skipped, cached late %% %s; skipped, never decoded %% %s (first run:%s); pre-roll %s ms\n",
                fmt(spread(o.shown), 1).c_str(), fmt(spread(o.late_ms), 1).c_str(),
                fmt(spread(o.cached_in_time), 1).c_str(), fmt(spread(o.cached_late), 1).c_str(),
                fmt(spread(o.never), 1).c_str(), o.never_frames.c_str(), fmt(spread(o.preroll_ms), 0).c_str());
}

struct PlayFigures {
    double paint_ratio = 0;  // paints per second of a pane / rate asked for
    double skipped_share = 0;
    double stage_ms[kPlayStageCount] = {};  // per frame shown
    Timeline::Summary timeline;
    int decodes = 0;  // pairs decoded during the run (not from the cache)
};

// Plays `seconds` at `rate` from frame 0 and counts the first pane's paints.
PlayFigures play(scope_window& window, PaintCounter& counter, double rate, double seconds)
{
    window.properties->playRate.Set((int)rate);
    window.gotoFrame(0);
    QApplication::processEvents();
    counter.paints = 0;
    resetStageTotals_MI();
    const int decodes_before = window.frames->decodes();
    QElapsedTimer t;
    t.start();
    Timeline timeline(window, 0, window.dual_set->getFilesSize(), rate);
    timeline.started_now();
    window.startPlayback(+1);
    while (t.elapsed() < seconds * 1000) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        timeline.poll();
    }
    const double elapsed = t.elapsed() / 1000.0;
    const double played_ms = timeline.sinceClockStart();
    const int asked = window.player->shown() + window.player->skipped();
    PlayFigures f;
    f.paint_ratio = counter.paints / elapsed / rate;
    f.skipped_share = asked > 0 ? (double)window.player->skipped() / asked : 0;
    const mokq_StageTotals totals = stageTotals_MI();
    for (int s = 0; s < kPlayStageCount; ++s)
        f.stage_ms[s] = totals.nanoseconds[(int)kPlayStages[s]] / 1e6 / std::max(1, window.player->shown());
    window.stopPlayback();
    f.decodes = window.frames->decodes() - decodes_before;
    // Frames due a frame's time before the end may still show.
    f.timeline = timeline.summary(played_ms - 1000 / rate);
    return f;
}


// Cores this process may run on (taskset narrows them).
int usableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return std::max(1, QThread::idealThreadCount());
    return std::max(1, CPU_COUNT(&set));
}

void verdict(const char* figure, bool met)
{
    std::printf("verdict: %s: %s\n", figure, met ? "met" : "NOT met");
}

// Runs the event loop until `done` or `ms` passed, sampling the resident
// set into *peak_kb when given.
template <typename Done>
void spin(Done done, int ms, long long* peak_kb = nullptr)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
        if (peak_kb)
            *peak_kb = std::max(*peak_kb, statusKb("VmRSS"));
    }
}

// Memory while the videos play cold within a small cache budget, against
// the budget plus the memory of stepping through them.
void benchMemory(scope_window& window, int runs)
{
    const int budget_before = window.properties->cacheBudget.getInteger();
    // Stepping with no frame cache: the memory of showing the pair, once,
    // before any playback grows the process.
    frame_cache_options none = window.cache->options();
    none.budget_mib = 0;
    window.cache->setOptions(none);
    long long fixed = statusKb("VmRSS");
    for (int n = 0; n < 8; ++n) {
        window.gotoFrame(n);
        spin([&] { return !window.frames->busy() && !window.load_waiting; }, 10000, &fixed);
    }
    spin([] { return false; }, 300, &fixed);
    window.properties->cacheBudget.Set(kMemoryBudgetMiB);
    std::vector<double> peak_mib, ratios, held_mib, decoding_mib, readers_mib;
    for (int run = 0; run < runs; ++run) {
        window.cache->clear();
        window.properties->playRate.Set(24);
        window.gotoFrame(0);
        spin([&] { return !window.frames->busy(); }, 10000);
        long long peak = statusKb("VmRSS");
        window.startPlayback(+1);
        // The cache's terms at the peak: frames kept, frames decoding, and
        // what it counts beside them (the video readers' estimate and two
        // frames on their way to the window).
        size_t held = 0, decoding = 0, outside = 0;
        spin([&] {
            const long long before = peak;
            peak = std::max(peak, statusKb("VmRSS"));
            if (peak > before) {
                held = window.cache->bytesHeld();
                decoding = window.cache->bytesReserved();
                outside = window.cache->outsideBytes();
            }
            return false;
        }, 6000);
        held_mib.push_back(held / 1048576.0);
        decoding_mib.push_back(decoding / 1048576.0);
        readers_mib.push_back(outside / 1048576.0);
        window.stopPlayback();
        peak_mib.push_back(peak / 1024.0);
        ratios.push_back((peak - fixed) / 1024.0 / kMemoryBudgetMiB);
    }
    window.cache->clear();
    window.properties->cacheBudget.Set(budget_before);
    const Spread ratio = spread(ratios);
    std::printf("memory playing two 1080p H.264 videos cold: peak %s MiB, fixed cost (stepping, no cache) %.0f MiB, "
                "cache budget %d MiB (at the peak: frames kept %s MiB, frames decoding %s MiB, readers and frames "
                "on their way %s MiB); (peak - fixed) / budget ratio %s\n",
                fmt(spread(peak_mib), 0).c_str(), fixed / 1024.0, kMemoryBudgetMiB, fmt(spread(held_mib), 0).c_str(),
                fmt(spread(decoding_mib), 0).c_str(), fmt(spread(readers_mib), 0).c_str(), fmt(ratio).c_str());
    verdict("memory within the cache budget plus the fixed cost", ratio.median <= 1.0);
}

// Pairs of frames decoded per second by the pipeline's decoders on
// `threads` threads, no window.
double barePairRate(const QStringList& a, const QStringList& b, int threads)
{
    std::atomic<int> next{0};
    QElapsedTimer t;
    t.start();
    std::vector<std::thread> workers;
    for (int i = 0; i < threads; ++i)
        workers.emplace_back([&] {
            for (int n = next++; n < a.size(); n = next++) {
                frame_pipeline::Frame frame;
                frame.source.frame = n;
                frame.source.paths[0] = a[n];
                frame.source.paths[1] = b[n];
                frame_pipeline::decodeHere(frame);
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    return a.size() / (t.nsecsElapsed() / 1e9);
}

// Cold playback of a 1080p 8-bit PNG pair against the bare decode rate.
// Textures of the back set the window swapped in so far.
int backTaken(const scope_window& window)
{
    return window.uploader ? window.uploader->backTaken() : 0;
}

void benchPngPair(scope_window& window, const QString& dir_a, const QString& dir_b, int runs)
{
    const QStringList names = QDir(dir_a).entryList({"*.png"}, QDir::Files, QDir::Name);
    QStringList a, b;
    for (const QString& name : names) {
        a << QDir(dir_a).filePath(name);
        b << QDir(dir_b).filePath(name);
    }
    if (!window.openImageDirs(dir_a, dir_b)) {
        std::fprintf(stderr, "cannot open the PNG pair\n");
        return;
    }
    window.properties->playLoop.Set(false);
    const int cores = usableCores();
    std::vector<double> bare_rates, shown_rates, ratios, swapped;
    Outcomes outcomes;
    for (int run = 0; run < runs; ++run) {
        const double bare = barePairRate(a, b, cores);
        const double rate = std::max(1.0, std::min(120.0, std::floor(bare)));
        window.cache->clear();
        window.properties->playRate.Set((int)rate);
        window.gotoFrame(0);
        spin([&] { return !window.frames->busy() && !window.load_waiting; }, 10000);
        window.cache->clear();
        const int taken_before = backTaken(window);
        Timeline timeline(window, 0, a.size(), rate);
        timeline.started_now();
        window.startPlayback(+1);
        spin([&] {
            timeline.poll();
            return !window.playing();
        }, (int)(2000 + 2000 * a.size() / rate));
        // The rate counts from the clock's start, after the pre-roll.
        const double played = std::max(1e-3, timeline.sinceClockStart() / 1000.0);
        outcomes.add(timeline.summary(played * 1000));
        const double shown = window.player->shown() / played;
        swapped.push_back((double)(backTaken(window) - taken_before) / std::max(1, window.player->shown()));
        window.stopPlayback();
        bare_rates.push_back(bare);
        shown_rates.push_back(shown);
        ratios.push_back(shown / std::min(bare, 120.0));
    }
    window.properties->playLoop.Set(true);
    const Spread ratio = spread(ratios);
    std::printf("cold playback of a 1080p 8-bit PNG pair: frames shown per second %s, bare decode on %d cores "
                "%s pairs/s; shown / min(bare, 120) ratio %s\n",
                fmt(spread(shown_rates), 1).c_str(), cores, fmt(spread(bare_rates), 1).c_str(), fmt(ratio).c_str());
    printOutcomes(outcomes);
    std::printf("  back textures swapped in per frame shown (2: both sides of every frame) %s\n",
                fmt(spread(swapped)).c_str());
    verdict("cold PNG pair playback >= 0.8 x bare decode", ratio.median >= 0.8);
}

// Where a frame shown goes, stage by stage (sections on any thread).
void printStages(const std::vector<double> (&stages)[kPlayStageCount])
{
    std::printf("  ms per frame shown:");
    for (int s = 0; s < kPlayStageCount; ++s)
        std::printf(" %s %s;", kPlayStageNames[s], fmt(spread(stages[s]), 1).c_str());
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    double seconds = 3;
    std::string only;  // comma-separated figures; empty for all
    double only_rate = 0;  // the cached figure's rate; 0 for 24 and 60
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs")
            runs = std::max(3, std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--seconds")
            seconds = std::max(1.0, std::atof(argv[i + 1]));
        else if (std::string(argv[i]) == "--rate")
            only_rate = std::atof(argv[i + 1]);
        else if (std::string(argv[i]) == "--only")
            only = "," + std::string(argv[i + 1]) + ",";
    }
    const auto wanted = [&](const char* figure) {
        return only.empty() || only.find("," + std::string(figure) + ",") != std::string::npos;
    };
    Magick::InitializeMagick(argv[0]);
    QApplication app(argc, argv);
    initTweynResources();
    QTemporaryDir dir;
    const QString a = dir.filePath("a.mp4"), b = dir.filePath("b.mp4");
    for (const QString& path : {a, b})
        if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24", "-frames:v", "240", "-g", "48",
                     "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", path}))
            return 1;

    if (wanted("jump"))
        benchJump(a, runs);

    scope_window window;
    window.warning_hook = [](const QString& text) { std::fprintf(stderr, "warning: %s\n", qPrintable(text)); };
    window.properties->playLoop.Set(true);
    window.resize(1600, 900);
    window.show();
    window.openSequences(a, b);
    window.switchDisplayMode(SplitVertically);
    PaintCounter counter;
    window.first_pane->installEventFilter(&counter);
    spin([&] { return !window.frames->busy() && !window.load_waiting; }, 10000);

    if (wanted("memory"))
        benchMemory(window, runs);

    // Cold: the cache emptied before each run.
    std::vector<double> cold, cold_stages[kPlayStageCount];
    Outcomes cold_outcomes;
    for (int run = 0; run < runs && wanted("cold"); ++run) {
        window.cache->clear();
        const PlayFigures f = play(window, counter, 24, seconds);
        cold.push_back(f.skipped_share * 100);
        cold_outcomes.add(f.timeline);
        for (int s = 0; s < kPlayStageCount; ++s)
            cold_stages[s].push_back(f.stage_ms[s]);
    }
    if (wanted("cold")) {
        const Spread cold_spread = spread(cold);
        std::printf("cold playback of two 1080p H.264 videos at 24 fps: skipped %% %s\n", fmt(cold_spread).c_str());
        printStages(cold_stages);
        printOutcomes(cold_outcomes);
        verdict("cold H.264 pair at 24 fps, <= 1 % skipped", cold_spread.median <= 1.0);
    }

    // From the cache: the 240 frames of the pair (about 10 GiB with
    // texels) do not fit every machine, so the runs play the first
    // seconds, as many as fit the cache's budget with the frames decoded
    // ahead and room to spare, stepped through into the cache before.
    // Without cold runs before, a frame's six 16-bit planes and two 8-bit texel sides.
    const double frame_bytes = window.cache->frames() > 0
                                   ? (double)window.cache->bytesHeld() / window.cache->frames()
                                   : 20.0 * (double)window.image_matrices[0].Count();
    const double fit = 0.8 * (double)window.cache->options().budgetBytes() / std::max(1.0, frame_bytes);
    for (double rate : {24.0, 60.0}) {
        if (!wanted("cached"))
            break;
        if (only_rate > 0 && rate != only_rate)
            continue;
        // The player decodes about a second ahead of the frame shown.
        const double span = std::max(1.0, std::min(seconds, fit / rate - 1));
        std::vector<double> ratios, skipped, decoded, stages[kPlayStageCount];
        // Passes until the frames played are all cached, at a rate the
        // decoders keep up with (a frame skipped is not decoded later),
        // halved for every pass that left frames out.
        const int played = (int)std::ceil(span * rate) + 1;
        // The frames a run's read-ahead reaches too (about a second past
        // the last one played): else the first run decodes them, its
        // workers' decodes and texels beside the frames it shows.
        const int filled = std::min(window.dual_set->getFilesSize(), played + (int)std::ceil(rate));
        // Frame 0, on screen when a run starts, is not asked for.
        const auto held = [&](int upto) {
            int count = 0;
            for (int n = 1; n < upto; ++n)
                count += window.cache->contains(n) ? 1 : 0;
            return count;
        };
        window.cache->clear();
        for (int pass = 0; pass < 5 && held(filled) < filled - 1; ++pass) {
            const double fill_rate = std::max(2.0, std::min(rate, 12.0) / (1 << pass));
            play(window, counter, fill_rate, (filled + 2) / fill_rate);
        }
        for (int n = 1; n < played; ++n)
            if (!window.cache->contains(n))
                std::printf("  frame %d not in the cache\n", n);
        for (int run = 0; run < runs; ++run) {
            const PlayFigures f = play(window, counter, rate, span);
            ratios.push_back(f.paint_ratio);
            skipped.push_back(f.skipped_share * 100);
            decoded.push_back(f.decodes);
            for (int s = 0; s < kPlayStageCount; ++s)
                stages[s].push_back(f.stage_ms[s]);
        }
        std::printf("playback from the cache at %.0f fps: pane paints / rate %s, skipped %% %s (%.1f s, cache %d frames, "
                    "%d of the %d asked for; pairs decoded in a run %s, the read-ahead past them)\n",
                    rate, fmt(spread(ratios)).c_str(), fmt(spread(skipped)).c_str(), span, window.cache->frames(), held(played),
                    played - 1, fmt(spread(decoded), 0).c_str());
        printStages(stages);
        const std::string figure = "from the cache at " + std::to_string((int)rate) + " fps, >= 0.95 x rate, no skips";
        verdict(figure.c_str(), spread(ratios).median >= 0.95 && spread(skipped).median == 0);
    }

    if (!wanted("png"))
        return 0;
    const QString png_a = dir.filePath("png_a"), png_b = dir.filePath("png_b");
    for (const QString& path : {png_a, png_b}) {
        QDir().mkpath(path);
        if (!ffmpeg({"-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=size=1920x1080:rate=24,noise=alls=%1:allf=t").arg(path == png_a ? 10 : 14),
                     "-frames:v", "72", "-pix_fmt", "rgb24", QDir(path).filePath("%04d.png")}))
            return 1;
    }
    benchPngPair(window, png_a, png_b, runs);
    return 0;
}

// Playback and video figures, each a ratio within one run, as medians with
// the range of the runs:
//  - jump: reading a frame in the middle of a group of pictures after a
//    read elsewhere, against decoding from the group's key frame to it;
//  - cached: paints per second of both panes in split view while a pair of
//    1080p 8-bit videos plays from the frame cache, against the rate asked
//    for (24 and 60), with the frames the player skipped;
//  - cold: the same pair played at 24 with an empty cache: the share of
//    frames skipped.
//
//   bench_playback [--runs N] [--seconds S]
//
// The videos are made at bench time by ffmpeg (testsrc2, H.264, a key frame
// every 48 frames). Runs under an X server (xvfb-run).

// std
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

// Qt
#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QProcess>
#include <QTemporaryDir>

// Magick++
#include <Magick++.h>

// Local
#include "bench_spread.h"
#include "frame_cache.h"
#include "frame_pipeline.h"
#include "frame_player.h"
#include "mok_stage_timer.h"
#include "resources_init.h"
#include "scope_pane.h"
#include "scope_window.h"

namespace {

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

double msSince(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e6;
}

// Jump into the middle of a group against the decode from its key frame.
void benchJump(const QString& video, int runs)
{
    std::vector<double> ratios;
    mok_VideoReader reader;
    QString error;
    if (!reader.open(video, &error)) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(video), qPrintable(error));
        return;
    }
    mokq_ImageMatrix m[3];
    mokq_ImageInfo info;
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
    std::printf("jump to the middle of a group / decode from its key frame: ratio %s\n", fmt(spread(ratios)).c_str());
}

// Stages timed while playing, reported in ms per frame shown.
const mokq_Stage kPlayStages[] = {mokq_Stage::Request, mokq_Stage::Texels, mokq_Stage::Textures,
                                  mokq_Stage::Upload, mokq_Stage::Repaint, mokq_Stage::FrameShown,
                                  mokq_Stage::Statistics};
const char* const kPlayStageNames[] = {"request", "texels", "textures", "upload", "repaint", "frame shown",
                                       "statistics"};
constexpr int kPlayStageCount = (int)(sizeof(kPlayStages) / sizeof(kPlayStages[0]));

struct PlayFigures {
    double paint_ratio = 0;  // paints per second of a pane / rate asked for
    double skipped_share = 0;
    double stage_ms[kPlayStageCount] = {};  // per frame shown
};

// Plays `seconds` at `rate` from frame 0 and counts the first pane's paints.
PlayFigures play(scope_window& window, PaintCounter& counter, double rate, double seconds)
{
    window.properties->playRate.Set((int)rate);
    window.gotoFrame(0);
    QApplication::processEvents();
    counter.paints = 0;
    resetStageTotals_MI();
    QElapsedTimer t;
    t.start();
    window.startPlayback(+1);
    while (t.elapsed() < seconds * 1000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    const double elapsed = t.elapsed() / 1000.0;
    const int asked = window.player->shown() + window.player->skipped();
    PlayFigures f;
    f.paint_ratio = counter.paints / elapsed / rate;
    f.skipped_share = asked > 0 ? (double)window.player->skipped() / asked : 0;
    const mokq_StageTotals totals = stageTotals_MI();
    for (int s = 0; s < kPlayStageCount; ++s)
        f.stage_ms[s] = totals.nanoseconds[(int)kPlayStages[s]] / 1e6 / std::max(1, window.player->shown());
    window.stopPlayback();
    return f;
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
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::string(argv[i]) == "--runs")
            runs = std::max(3, std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--seconds")
            seconds = std::max(1.0, std::atof(argv[i + 1]));
    }
    Magick::InitializeMagick(argv[0]);
    QApplication app(argc, argv);
    initTweynResources();
    QTemporaryDir dir;
    const QString a = dir.filePath("a.mp4"), b = dir.filePath("b.mp4");
    for (const QString& path : {a, b})
        if (!ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=24", "-frames:v", "240", "-g", "48",
                     "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p", path}))
            return 1;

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

    // Cold: the cache emptied before each run.
    std::vector<double> cold, cold_stages[kPlayStageCount];
    for (int run = 0; run < runs; ++run) {
        window.cache->clear();
        const PlayFigures f = play(window, counter, 24, seconds);
        cold.push_back(f.skipped_share * 100);
        for (int s = 0; s < kPlayStageCount; ++s)
            cold_stages[s].push_back(f.stage_ms[s]);
    }
    std::printf("cold playback of two 1080p H.264 videos at 24 fps: skipped %% %s\n", fmt(spread(cold)).c_str());
    printStages(cold_stages);

    // From the cache: the 240 frames of the pair (about 10 GiB with
    // texels) do not fit every machine, so the runs play the first
    // seconds, as many as fit the cache's budget with the frames decoded
    // ahead and room to spare, stepped through into the cache before.
    const double frame_bytes = (double)window.cache->bytesHeld() / std::max(1, window.cache->frames());
    const double fit = 0.8 * (double)window.cache->options().budgetBytes() / std::max(1.0, frame_bytes);
    for (double rate : {24.0, 60.0}) {
        // The player decodes about a second ahead of the frame shown.
        const double span = std::max(1.0, std::min(seconds, fit / rate - 1));
        std::vector<double> ratios, skipped, stages[kPlayStageCount];
        // Passes until the frames played are all cached (those skipped
        // on a pass are decoded on the next).
        const int played = (int)std::ceil(span * rate) + 1;
        window.cache->clear();
        for (int pass = 0; pass < 8; ++pass) {
            int held = 0;
            for (int n = 0; n < played; ++n)
                held += window.cache->contains(n) ? 1 : 0;
            if (held == played)
                break;
            play(window, counter, rate, span);
        }
        for (int run = 0; run < runs; ++run) {
            const PlayFigures f = play(window, counter, rate, span);
            ratios.push_back(f.paint_ratio);
            skipped.push_back(f.skipped_share * 100);
            for (int s = 0; s < kPlayStageCount; ++s)
                stages[s].push_back(f.stage_ms[s]);
        }
        std::printf("playback from the cache at %.0f fps: pane paints / rate %s, skipped %% %s (%.1f s, cache %d frames)\n",
                    rate, fmt(spread(ratios)).c_str(), fmt(spread(skipped)).c_str(), span, window.cache->frames());
        printStages(stages);
    }
    return 0;
}

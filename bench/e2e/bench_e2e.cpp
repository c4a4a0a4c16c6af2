// End-to-end figures of the viewer, each a ratio against a baseline timed in
// the same process: a frame step against bare Magick++ reads of the same two
// files, texture builds and channel changes against one glTexSubImage2D of a
// ready RGBA16 buffer, the frame statistics against one summing pass over
// the six planes, the panes' paint of a step against bare one-quad GL
// paints of the same sizes; and absolute figures for the pixel readout, the
// repaint of each display mode, start-up and peak memory.
//
//   bench_e2e <frames root> [--runs N] [--only step,held,many,textures,
//             channel,stats,readout,repaint,startup,memory,
//             large]
//
// The frames root holds <kind>/a and <kind>/b for the kinds png16, png8 and
// jpeg, ten frames each (bench_make_frames writes them). Runs under an X
// server (xvfb-run); the panes draw through Mesa.

// std
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// POSIX
#include <sched.h>
#include <sys/resource.h>

// Qt
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGLWidget>
#include <QKeyEvent>
#include <QTimer>
#include <QProcess>
#include <QProgressBar>
#include <QSet>
#include <QTemporaryDir>
#include <QStandardPaths>
#include <QWindow>
#include <qopengl.h>

// Magick++
#include <Magick++.h>

// Local
#include "bad_fixtures.h"
#include "bench_status.h"
#include "frame_cache.h"
#include "image_splitter.h"
#include "mok_stage_timer.h"
#include "mokq_matrix.h"
#include "resources_init.h"
#include "scope_pane.h"
#include "scope_table.h"
#include "scope_window.h"

namespace {

// ---------------------------------------------------------------------------
// Small statistics and printing

struct Spread {
    double median = 0, min = 0, max = 0;
    int n = 0;
};

Spread spreadOf(std::vector<double> v)
{
    Spread s;
    s.n = (int)v.size();
    if (v.empty())
        return s;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    s.median = v.size() % 2 ? v[m] : 0.5 * (v[m - 1] + v[m]);
    s.min = v.front();
    s.max = v.back();
    return s;
}

// "12.34 [11.90..13.02]": median and the range of the runs.
std::string fmt(const Spread& s, int decimals = 2)
{
    char out[96];
    std::snprintf(out, sizeof out, "%.*f [%.*f..%.*f]", decimals, s.median, decimals, s.min,
                  decimals, s.max);
    return out;
}

const char* verdict(double value, double budget)
{
    return value <= budget ? "ok" : "OVER";
}

double ms(std::int64_t ns)
{
    return (double)ns / 1e6;
}

void waitMs(int ms_to_wait)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms_to_wait)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// ---------------------------------------------------------------------------
// The window under test

struct FrameKind {
    const char* key;     // folder under the frames root
    const char* label;
    // Budgets of a step / bare reads, 0 where none is set: cold is a frame
    // not read ahead, warm one read ahead; the second pair holds on two
    // cores.
    double cold_budget;
    double warm_budget;
    double cold_budget_2cores;
    double warm_budget_2cores;
};

// The first three are the kinds the other figures use (4K 16-bit first).
const FrameKind kKinds[] = {
    {"png16", "4K 16-bit PNG", 0.55, 0.06, 0.55, 0},
    {"png8", "4K 8-bit PNG", 0.50, 0, 0, 0},
    {"jpeg", "1080p JPEG", 0.60, 0.25, 0.70, 0},
    {"png16-1080", "1080p 16b PNG", 0, 0.06, 0, 0},
    {"png8-1080", "1080p 8b PNG", 0, 0, 0, 0},
    {"png16-320", "320x240 16b", 0, 0, 0, 0},
    // The size-independent cost of a step.
    {"png8-320", "320x240 8b", 0, 0.35, 0, 0.35},
};
constexpr int kKindCount = (int)(sizeof kKinds / sizeof kKinds[0]);

// At most two cores to run on (taskset -c 0,1): the two-core budgets hold.
bool twoCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) <= 2;
}

const char* const kStageNames[(int)mokq_Stage::Count] = {
    "decode", "extraction", "padding", "textures", "statistics", "repaint", "catalogue",
    "request", "texels", "upload", "frame shown"};

QList<scope_pane*> visiblePanes(scope_window& w)
{
    QList<scope_pane*> panes;
    for (scope_pane* p : {w.first_pane, w.second_pane, w.index_pane})
        if (p->isVisible())
            panes << p;
    return panes;
}

// Waits for the GL work of every pane's context.
void finishPanes(scope_window& w)
{
    for (scope_pane* p : {w.first_pane, w.second_pane, w.index_pane}) {
        p->makeCurrent();
        glFinish();
    }
}

// Paints the visible panes now and waits until the drawing is done.
void repaintNow(scope_window& w)
{
    for (scope_pane* p : visiblePanes(w))
        p->repaint();
    for (scope_pane* p : visiblePanes(w)) {
        p->makeCurrent();
        glFinish();
    }
}

// Counts paint events of one widget.
class PaintWatch : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// CPU time of the whole process (every thread, the renderer's too), ms.
double processCpuMs()
{
    rusage use{};
    getrusage(RUSAGE_SELF, &use);
    return use.ru_utime.tv_sec * 1e3 + use.ru_utime.tv_usec / 1e3 + use.ru_stime.tv_sec * 1e3
           + use.ru_stime.tv_usec / 1e3;
}

// The least a pane paint can cost on this renderer: a window of its own
// of the pane's size, colour buffer only, that clears and draws one quad of
// a rectangle texture of the image's size and texel type, nearest
// filtered, over `quad` (pane pixels, y from the bottom), then swaps.
class BarePaint : public QGLWidget
{
public:
    BarePaint(const QSize& pane, const QSize& image, bool eight_bit, const QRectF& quad)
        : QGLWidget(bareFormat()), image(image), eight_bit(eight_bit), quad(quad)
    {
        setAutoBufferSwap(false);
        setWindowFlags(Qt::FramelessWindowHint);
        resize(pane);
    }
    ~BarePaint() override
    {
        makeCurrent();
        glDeleteTextures(1, &texture);
    }

    // Draws and swaps now, and waits until the renderer is done.
    void paintNow()
    {
        makeCurrent();
        glViewport(0, 0, width(), height());
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, width(), 0, height(), -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glEnable(GL_TEXTURE_RECTANGLE);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        const double s = image.width(), t = image.height();
        glBegin(GL_QUADS);
        glTexCoord2d(0, t);
        glVertex2d(quad.left(), quad.bottom());
        glTexCoord2d(0, 0);
        glVertex2d(quad.left(), quad.top());
        glTexCoord2d(s, 0);
        glVertex2d(quad.right(), quad.top());
        glTexCoord2d(s, t);
        glVertex2d(quad.right(), quad.bottom());
        glEnd();
        swapBuffers();
        glFinish();
    }

protected:
    void initializeGL() override
    {
        const size_t texel_bytes = eight_bit ? 4 : 8;
        std::vector<unsigned char> texels(size_t(image.width()) * image.height() * texel_bytes);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = (unsigned char)(i * 2654435761u >> 13);
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_RECTANGLE, texture);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, eight_bit ? GL_RGBA8 : GL_RGBA16, image.width(), image.height(), 0,
                     GL_RGBA, eight_bit ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT, texels.data());
    }
    void paintGL() override {}

private:
    static QGLFormat bareFormat()
    {
        QGLFormat format;
        format.setDepth(false);
        format.setStencil(false);
        return format;
    }

    QSize image;
    bool eight_bit;
    QRectF quad;   // y from the bottom: top() is the lower edge
    GLuint texture = 0;
};

// The image quad of `para`, pane pixels (its projection is pane pixels).
QRectF paneQuad(const mokq_PanePara& para)
{
    return QRectF(QPointF(para.quad_x0, para.quad_y0), QPointF(para.quad_x1, para.quad_y1)).normalized();
}

class Bench
{
public:
    Bench(const QString& root, int runs) : root(root), runs(runs) {}

    bool setUp()
    {
        window.reset(new scope_window);
        window->first_pane->installEventFilter(&first_pane_paints);
        window->warning_hook = [this](const QString& text) { warnings << text; };
        window->properties->language.Set(31);
        window->properties->statSampleCount.Set(10000);
        window->properties->textureSmoothing.Set(0);
        window->resize(1700, 950);
        window->show();
        for (int i = 0; i < 500 && !(window->windowHandle() && window->windowHandle()->isExposed()); ++i)
            waitMs(10);
        waitMs(200);
        // Image area (the central splitter) of 1280 x 800 pane pixels.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const QSize have = window->image_splitter->size();
            if (have == QSize(1280, 800))
                break;
            window->resize(window->size() + QSize(1280, 800) - have);
            waitMs(150);
        }
        const QSize area = window->image_splitter->size();
        std::printf("image area %d x %d pane pixels\n", area.width(), area.height());
        return window->shown;
    }

    QString dir(const FrameKind& k, const char* side) const
    {
        return QDir(root).filePath(QString::fromLatin1(k.key) + "/" + side);
    }

    QString frameFile(const FrameKind& k, const char* side, int index) const
    {
        const QStringList files = QDir(dir(k, side)).entryList(QDir::Files, QDir::Name);
        return index < files.size() ? QDir(dir(k, side)).filePath(files.at(index)) : QString();
    }

    bool open(const FrameKind& k)
    {
        warnings.clear();
        window->clearImageSet();
        const bool ok = window->openImageDirs(dir(k, "a"), dir(k, "b")) && warnings.isEmpty()
                        && window->hasImageSet() && window->currentFrameIndex() == 0;
        if (!ok)
            std::printf("  cannot open %s: %s\n", k.key, qPrintable(warnings.join("; ")));
        if (window->display_mode != Wiper)
            window->switchDisplayMode(Wiper);
        QCoreApplication::processEvents();
        repaintNow(*window);
        return ok;
    }

    // Bare sequential Magick++ reads of two files from their paths: the
    // baseline of every frame figure, timed next to the figure it divides.
    static double bareReads(const QString& a, const QString& b)
    {
        const std::int64_t t0 = stageClock_MI();
        Magick::Image ia, ib;
        ia.read(a.toStdString());
        ib.read(b.toStdString());
        return ms(stageClock_MI() - t0);
    }

    // Runs the event loop until nothing is left to do (the panes' updates
    // are painted there) and waits for every pane's drawing to be done: the
    // window is idle.
    void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        finishPanes(*window);
    }

    void waitReadAhead()
    {
        for (int i = 0; i < 2000 && window->frames->readingAhead(); ++i)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }

    // One step to the next frame until the window is idle again, in ms; the
    // bare reads of the same two files go to *bare. `warm`: the step comes
    // a second after the last, as a person steps, so the frame is read
    // ahead; otherwise what was read ahead is dropped first.
    double timedStep(const FrameKind& k, int* frame, bool warm, double* bare)
    {
        if (*frame >= 9) {
            window->gotoFrame(0);
            *frame = 0;
            settle();
        }
        waitReadAhead();
        if (warm)
            waitMs(1000);
        else
            window->frames->cancel();
        *bare = bareReads(frameFile(k, "a", *frame + 1), frameFile(k, "b", *frame + 1));
        resetStageTotals_MI();
        const std::int64_t t0 = stageClock_MI();
        const int paints_before = first_pane_paints.paints;
        const bool stepped = window->shiftFrame(+1);
        settle();
        const double t = ms(stageClock_MI() - t0);
        last_stages = stageTotals_MI();
        last_step_start = t0;
        ++*frame;
        if (!stepped || window->currentFrameIndex() != *frame || first_pane_paints.paints == paints_before)
            return -1;
        return t;
    }

    // (1) Cold and warm frame steps against bare reads of the same files,
    // with the time line of the stages of each step: per stage the sections
    // timed, their sum over all threads, and when the first started and the
    // last ended, in ms after the step began (medians over the runs).
    void frameStep()
    {
        std::printf("\n== Frame step: shiftFrame(+1) until the window is idle (chart, table, status bar, "
                    "panes drawn), / bare sequential Magick++ read of the same two files ==\n");
        const bool two = twoCores();
        for (const FrameKind& k : kKinds) {
            if (!QDir(dir(k, "a")).exists() || !open(k))
                continue;
            for (bool warm : {false, true}) {
                std::vector<double> steps, bares, ratios, pictures, picture_ratios;
                std::vector<double> sums[(int)mokq_Stage::Count], from[(int)mokq_Stage::Count],
                    to[(int)mokq_Stage::Count], count[(int)mokq_Stage::Count];
                int frame = window->currentFrameIndex();
                const int hits = window->frames->cacheHits();
                for (int run = 0; run < runs; ++run) {
                    double bare = 0;
                    const double t = timedStep(k, &frame, warm, &bare);
                    if (t < 0) {
                        std::printf("  %s: step to frame %d failed or drew nothing\n", k.label, frame);
                        break;
                    }
                    steps.push_back(t);
                    bares.push_back(bare);
                    ratios.push_back(t / bare);
                    // The new picture is on screen: the last pane paint of
                    // the step ended (llvmpipe's swap copies to the screen).
                    const int paint = (int)mokq_Stage::Repaint;
                    const double picture = last_stages.sections[paint] > 0
                                               ? ms(last_stages.last_end[paint] - last_step_start)
                                               : t;
                    pictures.push_back(picture);
                    picture_ratios.push_back(picture / bare);
                    for (int st = 0; st < (int)mokq_Stage::Count; ++st) {
                        count[st].push_back((double)last_stages.sections[st]);
                        sums[st].push_back(ms(last_stages.nanoseconds[st]));
                        if (last_stages.sections[st] > 0) {
                            from[st].push_back(ms(last_stages.first_start[st] - last_step_start));
                            to[st].push_back(ms(last_stages.last_end[st] - last_step_start));
                        }
                    }
                }
                const double budget = two ? (warm ? k.warm_budget_2cores : k.cold_budget_2cores)
                                          : (warm ? k.warm_budget : k.cold_budget);
                const Spread r = spreadOf(picture_ratios);
                std::printf("  %-14s %s step to the picture %s ms  bare %s ms  ratio %s  (budget %.2f) %s; "
                            "read-ahead hits %d\n",
                            k.label, warm ? "warm" : "cold", fmt(spreadOf(pictures), 1).c_str(),
                            fmt(spreadOf(bares), 1).c_str(), fmt(r, 3).c_str(), budget,
                            budget > 0 ? verdict(r.median, budget) : "-", window->frames->cacheHits() - hits);
                std::printf("  %-14s %s step until idle %s ms  ratio %s\n", "", warm ? "warm" : "cold",
                            fmt(spreadOf(steps), 1).c_str(), fmt(spreadOf(ratios), 3).c_str());
                std::printf("  %-14s   %-12s %5s %9s %17s\n", "", "stage", "n", "sum ms", "from..to ms");
                for (int st = 0; st < (int)mokq_Stage::Count; ++st) {
                    if (st == (int)mokq_Stage::Catalogue || from[st].empty() || spreadOf(count[st]).median == 0)
                        continue;
                    std::printf("  %-14s   %-12s %5.0f %9.2f %8.2f..%-8.2f\n", "", kStageNames[st],
                                spreadOf(count[st]).median, spreadOf(sums[st]).median, spreadOf(from[st]).median,
                                spreadOf(to[st]).median);
                }
                const int index = (int)(&k - kKinds);
                if (!warm)
                    cold_step_ms[index] = spreadOf(steps).median;
                else
                    warm_step_ms[index] = spreadOf(pictures).median;
                if (budget > 0) {
                    const Spread idle = spreadOf(ratios);
                    summary.push_back(QString::asprintf("%s step %-14s to the picture %.3f [%.3f..%.3f] (budget %.2f) "
                                                        "%s; until idle %.3f [%.3f..%.3f]",
                                                        warm ? "warm" : "cold", k.label, r.median, r.min, r.max,
                                                        budget, verdict(r.median, budget), idle.median, idle.min,
                                                        idle.max));
                }
            }
        }
        // The part of a step that does not depend on the image size: the
        // smallest frames' steps, whose decode is a fraction of a millisecond.
        for (int index = 0; index < kKindCount; ++index)
            if (std::strstr(kKinds[index].key, "-320") && warm_step_ms[index] > 0)
                std::printf("  fixed cost of a step (%s): warm %.2f ms to the picture, cold %.2f ms until idle\n",
                            kKinds[index].label, warm_step_ms[index], cold_step_ms[index]);
    }

    // A directory of `count` frames, each a symbolic link to one of the ten
    // frames of a kind's side, in the same order.
    QString linkedFrames(const FrameKind& k, const char* side, int count)
    {
        const QString target = QDir(root).filePath(QString("linked-%1-%2-%3").arg(k.key).arg(count).arg(side));
        if (QDir(target).exists())
            return target;
        QDir().mkpath(target);
        const QStringList files = QDir(dir(k, side)).entryList(QDir::Files, QDir::Name);
        for (int i = 0; i < count; ++i)
            QFile::link(QDir(dir(k, side)).filePath(files.at(i % files.size())),
                        QDir(target).filePath(QString::asprintf("f%05d.%s", i, qPrintable(QFileInfo(files.at(0)).suffix()))));
        return target;
    }

    // (2) Right held for two seconds at the key-repeat rate (30 per second).
    // Pairs per second decoded in two threads, one per side, as the
    // pipeline's workers decode them (no texels, no GUI).
    double twoThreadPairRate(const FrameKind& k)
    {
        const int pairs = 6;
        const std::int64_t t0 = stageClock_MI();
        for (int i = 0; i < pairs; ++i) {
            auto load = [&](const char* side) {
                mokq_ImageInfo info;
                mokq_ImageMatrix r, g, b;
                magickLoadImage_MI(frameFile(k, side, i % 10), &info, &r, &g, &b);
            };
            std::thread first(load, "a");
            load("b");
            first.join();
        }
        return pairs / (ms(stageClock_MI() - t0) / 1000.0);
    }

    // (2) Right held for two seconds at the key-repeat rate (30 per
    // second) on the kind `index`: release to idle against a cold step, and
    // the frames shown per second while held against the two-thread decode
    // rate of pairs.
    void heldKey(int index)
    {
        const FrameKind& k = kKinds[index];
        if (!QDir(dir(k, "a")).exists())
            return;
        std::printf("\n== %s: Right held 2 s at 30 keys/s: release to idle with the last frame shown, / a cold "
                    "step; decodes against frames shown; frames shown per second held ==\n", k.label);
        std::vector<double> rates, fps_ratios;
        const QString a = linkedFrames(k, "a", 300), b = linkedFrames(k, "b", 300);
        std::vector<double> tails, ratios, decodes, shown, excess;
        bool all_last = true;
        // Per stage, ms summed over all threads while the key was held,
        // per frame shown then.
        std::vector<double> held_ms[(int)mokq_Stage::Count];
        for (int run = 0; run < std::max(5, runs / 2); ++run) {
            warnings.clear();
            window->clearImageSet();
            if (!window->openImageDirs(a, b) || !warnings.isEmpty()) {
                std::printf("  cannot open the linked frames\n");
                return;
            }
            settle();
            waitReadAhead();
            int frames_shown = 0, shown_while_held = 0;
            std::int64_t released = 0;
            const QMetaObject::Connection counting =
                QObject::connect(window->frames, &frame_pipeline::frameReady, [&] {
                    ++frames_shown;
                    shown_while_held += released == 0;
                });
            const int decodes_before = window->frames->decodes();
            // The key repeats every 33 ms for 2 s; the first press waits in
            // the frame load while the later ones arrive, as real key
            // repeats do; the release is where the repeat stops.
            int pressed = 0;
            QTimer repeat;
            repeat.setInterval(33);
            QElapsedTimer held;
            QObject::connect(&repeat, &QTimer::timeout, [&] {
                if (held.elapsed() >= 2000) {
                    if (repeat.isActive()) {
                        repeat.stop();
                        released = stageClock_MI();
                        const mokq_StageTotals totals = stageTotals_MI();
                        for (int st = 0; st < (int)mokq_Stage::Count; ++st)
                            held_ms[st].push_back(ms(totals.nanoseconds[st]) / std::max(1, shown_while_held));
                    }
                    return;
                }
                // Posted, as the window system's events come: the timer
                // must not wait in the load its press starts.
                ++pressed;
                QCoreApplication::postEvent(window->first_pane, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right,
                                                                              Qt::NoModifier, QString(), pressed > 1));
            });
            resetStageTotals_MI();
            held.start();
            repeat.start();
            while (repeat.isActive() || window->frames->busy())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            settle();
            const double tail = ms(stageClock_MI() - released);
            QObject::disconnect(counting);
            waitReadAhead();
            const int decoded = window->frames->decodes() - decodes_before;
            all_last = all_last && window->currentFrameIndex() == pressed
                       && window->progress_bar->value() == pressed;
            tails.push_back(tail);
            ratios.push_back(tail / cold_step_ms[index]);
            const double rate = twoThreadPairRate(k);
            rates.push_back(rate);
            fps_ratios.push_back(shown_while_held / 2.0 / rate);
            decodes.push_back(decoded);
            shown.push_back(frames_shown);
            excess.push_back(decoded - frames_shown);
        }
        const Spread r = spreadOf(ratios);
        const Spread e = spreadOf(excess);
        std::printf("  release to idle %s ms = %s cold steps (cold step %.1f ms; budget 1.25) %s\n",
                    fmt(spreadOf(tails), 1).c_str(), fmt(r, 2).c_str(), cold_step_ms[index], verdict(r.median, 1.25));
        const Spread f = spreadOf(fps_ratios);
        std::printf("  shown per second while held / two-thread pair decodes per second (%s /s): %s (budget 0.9) %s\n",
                    fmt(spreadOf(rates), 1).c_str(), fmt(f, 2).c_str(), verdict(0.9, f.median));
        summary.push_back(QString::asprintf("held key %s: shown per second / two-thread pair rate %.2f [%.2f..%.2f] "
                                            "(budget >= 0.9) %s", k.label, f.median, f.min, f.max,
                                            verdict(0.9, f.median)));
        std::printf("  frames shown %s, decodes %s, decodes beyond the frames shown %s (budget 1: the read-ahead) "
                    "%s; last frame shown every run: %s\n", fmt(spreadOf(shown), 0).c_str(),
                    fmt(spreadOf(decodes), 0).c_str(), fmt(e, 0).c_str(), verdict(e.max, 1), all_last ? "yes" : "NO");
        std::printf("  while held, ms per frame shown (all threads):");
        for (int st = 0; st < (int)mokq_Stage::Count; ++st)
            if (st != (int)mokq_Stage::Catalogue && !held_ms[st].empty() && spreadOf(held_ms[st]).median > 0.05)
                std::printf(" %s %.1f", kStageNames[st], spreadOf(held_ms[st]).median);
        std::printf("\n");
        summary.push_back(QString::asprintf("held key %s: idle after release %.2f cold steps (budget 1.25) %s; "
                                            "decodes - shown max %.0f (budget 1) %s", k.label, r.median,
                                            verdict(r.median, 1.25), e.max, verdict(e.max, 1)));
    }

    // (3) Opening and stepping in a set of 5000 frames against a set of 10
    // of the same files.
    void manyFrames()
    {
        std::printf("\n== 5000 frames against 10 frames of the same 4K 16-bit files: open and cold step ==\n");
        const FrameKind& k = kKinds[0];
        double opened[2] = {0, 0}, stepped[2] = {0, 0};
        std::vector<double> open_ratio, step_ratio;
        const int counts[2] = {10, 5000};
        for (int run = 0; run < runs; ++run) {
            for (int c = 0; c < 2; ++c) {
                const QString a = linkedFrames(k, "a", counts[c]), b = linkedFrames(k, "b", counts[c]);
                window->clearImageSet();
                settle();
                std::int64_t t0 = stageClock_MI();
                const bool ok = window->openImageDirs(a, b);
                settle();
                opened[c] = ms(stageClock_MI() - t0);
                waitReadAhead();
                window->frames->cancel();
                t0 = stageClock_MI();
                const bool ok2 = window->shiftFrame(+1);
                settle();
                stepped[c] = ms(stageClock_MI() - t0);
                if (!ok || !ok2) {
                    std::printf("  %d frames: open or step failed\n", counts[c]);
                    return;
                }
            }
            open_ratio.push_back(opened[1] / opened[0]);
            step_ratio.push_back(stepped[1] / stepped[0]);
        }
        const Spread o = spreadOf(open_ratio), st = spreadOf(step_ratio);
        std::printf("  open 5000 / open 10: %s (budget 3) %s; last run %.1f / %.1f ms\n", fmt(o, 2).c_str(),
                    verdict(o.median, 3), opened[1], opened[0]);
        std::printf("  step in 5000 / step in 10: %s (budget 1.2) %s; last run %.1f / %.1f ms\n",
                    fmt(st, 2).c_str(), verdict(st.median, 1.2), stepped[1], stepped[0]);
        summary.push_back(QString::asprintf("5000 frames: open %.2f x 10 frames (budget 3) %s, step %.2f x (budget 1.2) %s",
                                            o.median, verdict(o.median, 3), st.median, verdict(st.median, 1.2)));
    }

    // One glTexSubImage2D of a ready RGBA16 buffer into an existing texture
    // of the frame's size, in first_pane's context.
    double subImageBaseline(int w, int h, std::vector<double>* runs_out)
    {
        window->first_pane->makeCurrent();
        std::vector<uint16_t> rgba((size_t)w * h * 4);
        for (size_t i = 0; i < rgba.size(); ++i)
            rgba[i] = (uint16_t)(i * 2654435761u >> 9);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA16, w, h, 0, GL_RGBA, GL_UNSIGNED_SHORT, nullptr);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_SHORT, rgba.data());
        glFinish();
        std::vector<double> t;
        for (int run = 0; run < std::max(runs, 5); ++run) {
            const std::int64_t t0 = stageClock_MI();
            glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_SHORT, rgba.data());
            glFinish();
            t.push_back(ms(stageClock_MI() - t0));
        }
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        glDeleteTextures(1, &name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (runs_out)
            *runs_out = t;
        return spreadOf(t).median;
    }

    // (2) The five textures of a frame, built as the frame load builds them.
    void textureBuild()
    {
        std::printf("\n== Textures of a frame for the three panes (one per side, shared) / one glTexSubImage2D "
                    "of a ready RGBA16 buffer ==\n");
        for (const FrameKind* k : {&kKinds[0], &kKinds[2]}) {
            if (!open(*k))
                continue;
            const int w = window->image_matrices[0].columns, h = window->image_matrices[0].rows;
            std::vector<double> base_runs;
            const double base = subImageBaseline(w, h, &base_runs);
            std::vector<double> builds, ratios;
            const mokq_ImageMatrix* m = window->image_matrices;
            for (int run = 0; run < std::max(runs, 5); ++run) {
                const std::int64_t t0 = stageClock_MI();
                const bool ok = window->makeFrameTextures();
                finishPanes(*window);
                const double t = ms(stageClock_MI() - t0);
                if (!ok) {
                    std::printf("  texture build failed\n");
                    break;
                }
                builds.push_back(t);
                ratios.push_back(t / base);
            }
            // Where it goes: one texture in an already current context, and
            // the context switches with nothing left to finish.
            std::vector<double> one, idle;
            for (int run = 0; run < std::max(runs, 5); ++run) {
                window->first_pane->makeCurrent();
                std::int64_t t0 = stageClock_MI();
                window->first_pane->createPaneTexture(&m[0], &m[1], &m[2], 0);
                glFinish();
                one.push_back(ms(stageClock_MI() - t0));
                t0 = stageClock_MI();
                finishPanes(*window);
                idle.push_back(ms(stageClock_MI() - t0));
            }
            const Spread r = spreadOf(ratios);
            std::printf("  %-5d x %-5d one texture %s ms (%.2f x the sub-image); three idle context switches "
                        "with glFinish %s ms\n", w, h, fmt(spreadOf(one), 2).c_str(), spreadOf(one).median / base,
                        fmt(spreadOf(idle), 2).c_str());
            std::printf("  %-5d x %-5d build %s ms  one sub-image %s ms  ratio %s  (budget 4 = 2 x 2) %s\n",
                        w, h, fmt(spreadOf(builds), 1).c_str(), fmt(spreadOf(base_runs), 2).c_str(),
                        fmt(r, 2).c_str(), verdict(r.median, 4));
            summary.push_back(QString::asprintf("texture build %dx%d %.2f (budget 4) %s", w, h, r.median,
                                                verdict(r.median, 4)));
        }
    }

    // (3) Channel change: four textures rebuilt from the planes, then the
    // repaint, against the same baseline.
    void channelChange()
    {
        std::printf("\n== Channel change (setColorChannel) / one glTexSubImage2D ==\n");
        if (!open(kKinds[0]))
            return;
        const int w = window->image_matrices[0].columns, h = window->image_matrices[0].rows;
        const double base = subImageBaseline(w, h, nullptr);
        const ColorChannel cycle[4] = {Red, Green, Blue, Rgb};
        std::vector<double> first, again, ratios, with_paint;
        for (int round = 0; round < 1 + std::max(2, (runs + 3) / 4); ++round)
            for (ColorChannel c : cycle) {
                const std::int64_t t0 = stageClock_MI();
                window->setColorChannel(c);
                finishPanes(*window);
                const std::int64_t t1 = stageClock_MI();
                repaintNow(*window);
                const std::int64_t t2 = stageClock_MI();
                QCoreApplication::processEvents();
                if (window->first_pane->channel != c) {
                    std::printf("  channel did not change\n");
                    return;
                }
                // The first round makes the storage of the three grey channels.
                if (round == 0 && c != Rgb) {
                    first.push_back(ms(t1 - t0));
                    continue;
                }
                again.push_back(ms(t1 - t0));
                ratios.push_back(ms(t1 - t0) / base);
                with_paint.push_back(ms(t2 - t0));
            }
        const Spread r = spreadOf(ratios);
        std::printf("  kept storage: %s ms  ratio %s  (budget 8 = 2 x 4) %s; with the repaint %s ms\n",
                    fmt(spreadOf(again), 1).c_str(), fmt(r, 2).c_str(), verdict(r.median, 8),
                    fmt(spreadOf(with_paint), 1).c_str());
        std::printf("  first use of a channel (storage made): %s ms  ratio %.2f\n",
                    fmt(spreadOf(first), 1).c_str(), spreadOf(first).median / base);
        summary.push_back(QString::asprintf("channel change %.2f (budget 8) %s", r.median, verdict(r.median, 8)));
    }

    // (4) Statistics of the frame against one summing pass over six planes,
    // both with the planes out of the caches.
    void statistics()
    {
        std::printf("\n== Statistics (10000 samples, both sides, histograms) / one summing pass over the "
                    "six planes ==\n");
        if (!open(kKinds[0]))
            return;
        std::vector<char> evict((size_t)96 << 20, 1);
        auto flush = [&evict]() {
            for (size_t i = 0; i < evict.size(); i += 64)
                evict[i]++;
        };
        std::vector<double> stats, sums, ratios;
        std::uint64_t total = 0;
        for (int run = 0; run < std::max(runs, 5); ++run) {
            flush();
            std::int64_t t0 = stageClock_MI();
            for (const mokq_ImageMatrix& m : window->image_matrices) {
                const unsigned short* p = m.data;
                const size_t n = m.Count();
                std::uint64_t s = 0;
                for (size_t i = 0; i < n; ++i)
                    s += p[i];
                total += s;
            }
            const double sum = ms(stageClock_MI() - t0);
            flush();
            t0 = stageClock_MI();
            const bool ok = window->sampleFrameStatistics();
            const double st = ms(stageClock_MI() - t0);
            if (!ok) {
                std::printf("  statistics not ready\n");
                return;
            }
            sums.push_back(sum);
            stats.push_back(st);
            ratios.push_back(st / sum);
        }
        const Spread r = spreadOf(ratios);
        std::printf("  statistics %s ms  summing pass %s ms  ratio %s  (budget 3) %s   [checksum %llu]\n",
                    fmt(spreadOf(stats), 2).c_str(), fmt(spreadOf(sums), 2).c_str(), fmt(r, 3).c_str(),
                    verdict(r.median, 3), (unsigned long long)(total & 0xff));
        summary.push_back(QString::asprintf("statistics %.3f (budget 3) %s", r.median, verdict(r.median, 3)));
    }

    // (5) Pixel readout per mouse move, and the repaint of each mode.
    void readout()
    {
        std::printf("\n== Pixel readout per mouse move (showPixelReadout) ==\n");
        if (!open(kKinds[0]))
            return;
        const int moves = 2000;
        std::vector<double> call_us, with_paint_us, pane_paints;
        for (int run = 0; run < std::max(runs, 5); ++run) {
            std::int64_t t0 = stageClock_MI();
            for (int i = 0; i < moves; ++i)
                window->showPixelReadout(1, (i * 7) % 1280, (i * 3 + run) % 800);
            call_us.push_back((double)(stageClock_MI() - t0) / 1e3 / moves);
            // As the event loop runs it: a move, then the label's repaint.
            const int painted_moves = 200;
            resetStageTotals_MI();
            t0 = stageClock_MI();
            for (int i = 0; i < painted_moves; ++i) {
                window->showPixelReadout(1, (i * 11) % 1280, (i * 5 + run) % 800);
                QCoreApplication::processEvents();
            }
            with_paint_us.push_back((double)(stageClock_MI() - t0) / 1e3 / painted_moves);
            pane_paints.push_back((double)stageTotals_MI().sections[(int)mokq_Stage::Repaint] / painted_moves);
        }
        const Spread r = spreadOf(call_us);
        std::printf("  per move %s us  (budget 20 us) %s; with the status label's repaint %s us, "
                    "%.1f pane paints per move\n", fmt(r, 2).c_str(), verdict(r.median, 20),
                    fmt(spreadOf(with_paint_us), 1).c_str(), spreadOf(pane_paints).median);
        summary.push_back(QString::asprintf("pixel readout %.2f us (budget 20) %s", r.median, verdict(r.median, 20)));
    }

    // The paint of a frame step: the panes a step repaints in the Wiper
    // view, fitted, against bare paints of the same pane sizes and image
    // quads (BarePaint), interleaved run by run; wall time and the
    // process's CPU time (the renderer's threads included).
    void stepPaint()
    {
        std::printf("\n== Paint of a step: Wiper view fitted, the visible panes repainted and their drawing "
                    "waited for, / bare one-quad paints of the same sizes ==\n");
        const char* const keys[] = {"png8-320", "png8-1080", "png16-1080", "png16"};
        for (const char* key : keys) {
            const FrameKind* kind = nullptr;
            for (const FrameKind& k : kKinds)
                if (std::strcmp(k.key, key) == 0)
                    kind = &k;
            if (!kind || !QDir(dir(*kind, "a")).exists() || !open(*kind))
                continue;
            window->screen_para->flipRecenter();
            waitMs(100);
            repaintNow(*window);
            const bool eight_bit = std::strstr(key, "16") == nullptr;
            const QSize image(window->screen_para->image_width, window->screen_para->image_height);
            std::vector<std::unique_ptr<BarePaint>> bare;
            for (scope_pane* p : visiblePanes(*window)) {
                const mokq_PanePara& para = p->pane_kind == 3 ? *window->flip_para : window->screen_para->single;
                bare.emplace_back(new BarePaint(p->size(), image, eight_bit, paneQuad(para)));
                bare.back()->show();
            }
            for (int i = 0; i < 100 && !std::all_of(bare.begin(), bare.end(), [](const auto& b) {
                     return b->windowHandle() && b->windowHandle()->isExposed();
                 }); ++i)
                waitMs(10);
            waitMs(100);
            std::vector<double> pane_ms, bare_ms, pane_cpu, bare_cpu, ratios, cpu_ratios;
            const int paints = 10;
            for (int run = 0; run < std::max(runs, 5); ++run) {
                double c0 = processCpuMs();
                std::int64_t t0 = stageClock_MI();
                for (int i = 0; i < paints; ++i)
                    repaintNow(*window);
                const double pane = ms(stageClock_MI() - t0) / paints;
                const double pane_c = (processCpuMs() - c0) / paints;
                c0 = processCpuMs();
                t0 = stageClock_MI();
                for (int i = 0; i < paints; ++i)
                    for (const auto& b : bare)
                        b->paintNow();
                const double base = ms(stageClock_MI() - t0) / paints;
                const double base_c = (processCpuMs() - c0) / paints;
                pane_ms.push_back(pane);
                bare_ms.push_back(base);
                pane_cpu.push_back(pane_c);
                bare_cpu.push_back(base_c);
                ratios.push_back(pane / base);
                cpu_ratios.push_back(pane_c / base_c);
            }
            bare.clear();
            // The verdict is on CPU time, which the machine's load moves far
            // less than the wall time of a few milliseconds.
            const Spread r = spreadOf(cpu_ratios), wall = spreadOf(ratios);
            const double budget = 1.25;
            std::printf("  %-14s %d panes (first_pane %d x %d): paint %s ms, cpu %s ms; bare %s ms, cpu %s ms; "
                        "cpu ratio %s (budget %.2f) %s, wall ratio %s\n",
                        kind->label, (int)visiblePanes(*window).size(), window->first_pane->width(),
                        window->first_pane->height(), fmt(spreadOf(pane_ms), 2).c_str(),
                        fmt(spreadOf(pane_cpu), 2).c_str(), fmt(spreadOf(bare_ms), 2).c_str(),
                        fmt(spreadOf(bare_cpu), 2).c_str(), fmt(r, 2).c_str(), budget, verdict(r.median, budget),
                        fmt(wall, 2).c_str());
            summary.push_back(QString::asprintf("step paint %-14s / bare paint, cpu %.2f [%.2f..%.2f] (budget %.2f) %s; "
                                                "wall %.2f [%.2f..%.2f], %.2f ms",
                                                kind->label, r.median, r.min, r.max, budget,
                                                verdict(r.median, budget), wall.median, wall.min, wall.max,
                                                spreadOf(pane_ms).median));
        }
    }

    void repaintModes()
    {
        std::printf("\n== Repaint of each display mode, image area 1280 x 800, 4K 16-bit pair ==\n");
        if (!open(kKinds[0]))
            return;
        const struct {
            short mode;
            const char* name;
        } modes[] = {{FirstImage, "FirstImage"}, {SecondImage, "SecondImage"}, {Wiper, "Wiper"},
                     {InputInScope, "InputInScope"}, {OutputInScope, "OutputInScope"},
                     {SplitHorizontally, "SplitHorizontally"}, {SplitVertically, "SplitVertically"}};
        for (const auto& m : modes) {
            window->switchDisplayMode(m.mode);
            waitMs(100);
            repaintNow(*window);
            std::vector<double> t, first_only;
            for (int run = 0; run < std::max(runs, 5); ++run) {
                std::int64_t t0 = stageClock_MI();
                repaintNow(*window);
                t.push_back(ms(stageClock_MI() - t0));
                t0 = stageClock_MI();
                window->first_pane->repaint();
                window->first_pane->makeCurrent();
                glFinish();
                first_only.push_back(ms(stageClock_MI() - t0));
            }
            std::printf("  %-18s all visible panes %s ms  first_pane %s ms  (first_pane %d x %d)\n", m.name,
                        fmt(spreadOf(t), 2).c_str(), fmt(spreadOf(first_only), 2).c_str(),
                        window->first_pane->width(), window->first_pane->height());
        }
        window->switchDisplayMode(Wiper);
        QCoreApplication::processEvents();
    }

    // (6) Start-up: spawn the child mode and take its first-paint time.
    void startup(const QString& self)
    {
        std::printf("\n== Start-up to the first painted window (separate processes) ==\n");
        std::vector<double> total, to_main, ctor, to_paint, lookups, lookup_ms;
        for (int run = 0; run < std::max(runs, 5); ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            const std::int64_t spawned = stageClock_MI();
            child.start(self, {"--startup-child"});
            if (!child.waitForFinished(60000)) {
                std::printf("  child did not finish\n");
                child.kill();
                return;
            }
            const QByteArray out = child.readAllStandardOutput();
            long long main_ns = 0, app_ns = 0, ctor_ns = 0, paint_ns = 0, n = 0, lns = 0;
            if (std::sscanf(out.constData(), "startup %lld %lld %lld %lld %lld %lld", &main_ns, &app_ns,
                            &ctor_ns, &paint_ns, &n, &lns) != 6) {
                std::printf("  child said: %s\n", out.constData());
                return;
            }
            total.push_back(ms(paint_ns - spawned));
            to_main.push_back(ms(main_ns - spawned));
            ctor.push_back(ms(ctor_ns - app_ns));
            to_paint.push_back(ms(paint_ns - ctor_ns));
            lookups.push_back((double)n);
            lookup_ms.push_back(ms(lns));
        }
        std::printf("  spawn to first painted panes %s ms\n", fmt(spreadOf(total), 1).c_str());
        std::printf("    spawn to main() %s ms; window construction %s ms; show to first paint %s ms\n",
                    fmt(spreadOf(to_main), 1).c_str(), fmt(spreadOf(ctor), 1).c_str(),
                    fmt(spreadOf(to_paint), 1).c_str());
        std::printf("    catalogue lookups at start-up: %.0f, together %s ms\n", spreadOf(lookups).median,
                    fmt(spreadOf(lookup_ms), 2).c_str());
        summary.push_back(QString::asprintf("start-up %.1f ms, %.0f catalogue lookups in %.2f ms",
                                            spreadOf(total).median, spreadOf(lookups).median,
                                            spreadOf(lookup_ms).median));
    }

    // (7) Memory of a process stepping through 4K 16-bit pairs: the
    // growth of the resident set over the idle window, between steps (with
    // a frame read ahead, and at the last frame with none) and at its peak,
    // against the budget (1 + frames read ahead) x planes + textures as the
    // renderer stores them + the frame cache (bounded by its own budget) +
    // 48 MiB, and one more set of planes at the peak. Blocks the matrix
    // pool keeps count as read ahead.
    // The same for 1080p 16-bit pairs, whose frame read ahead has its back
    // textures filled (4K sides have no texels built ahead, so no back set).
    void memory(const QString& self, const FrameKind& kind)
    {
        if (!QDir(dir(kind, "a")).exists())
            return;
        std::printf("\n== Memory while stepping %s pairs (separate processes), MiB above the idle "
                    "window ==\n", kind.label);
        const double fixed_allowance = 48;
        std::vector<double> rest[2], over[2], planes_mib, peak_over, terms[2][7], growth[2];
        bool ok = true;
        for (int run = 0; run < std::max(5, std::min(runs, 7)); ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(self, {"--memory-child", dir(kind, "a"), dir(kind, "b")});
            if (!child.waitForFinished(180000)) {
                child.kill();
                std::printf("  child did not finish\n");
                return;
            }
            const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
            long long before_kb = 0, peak_kb = 0;
            if (lines.size() < 3 || std::sscanf(lines[0].constData(), "memory %lld %lld", &before_kb, &peak_kb) != 2) {
                std::printf("  child said: %s\n", lines.value(0).constData());
                return;
            }
            double planes = 0;
            for (int phase = 0; phase < 2; ++phase) {
                long long rss_kb = 0, plane_b = 0, ahead_b = 0, pooled_b = 0, texture_b = 0, cache_b = 0,
                          ahead_texel_b = 0, back_b = 0;
                if (std::sscanf(lines[phase + 1].constData(), "terms %lld %lld %lld %lld %lld %lld %lld %lld",
                                &rss_kb, &plane_b, &ahead_b, &pooled_b, &texture_b, &cache_b, &ahead_texel_b,
                                &back_b)
                    != 8) {
                    std::printf("  child said: %s\n", lines[phase + 1].constData());
                    return;
                }
                const double mib = 1048576.0;
                planes = plane_b / mib;
                const double g = (rss_kb - before_kb) / 1024.0;
                // Textures as the renderer stores them: those shown and the
                // back set filled for the frame read ahead (spares included).
                const double ahead = ahead_b / mib, pooled = pooled_b / mib, back = back_b / mib,
                             textures = texture_b / mib + back;
                // The frame cache holds what its own budget allows (frames
                // kept for stepping back and playing): a term of its own.
                // Texels of the frame read ahead are part of that frame.
                const double cached = cache_b / mib, ahead_texels = ahead_texel_b / mib;
                // Frames read ahead and kept; pooled blocks must fit in
                // their allowance, not add a set of their own.
                const double ahead_sets = std::round(ahead / planes);
                const double budget = (1 + ahead_sets) * planes + textures + cached + fixed_allowance;
                growth[phase].push_back(g);
                terms[phase][0].push_back(planes);
                terms[phase][1].push_back(ahead);
                terms[phase][2].push_back(pooled);
                terms[phase][3].push_back(textures);
                terms[phase][4].push_back(cached);
                terms[phase][5].push_back(ahead_texels);
                terms[phase][6].push_back(back);
                rest[phase].push_back(g - planes - ahead - ahead_texels - pooled - textures - cached);
                over[phase].push_back(g - budget);
                ok = ok && ahead_sets <= frame_pipeline::kFramesAhead && g <= budget;
                if (phase == 0)
                    peak_over.push_back((peak_kb - before_kb) / 1024.0 - budget - planes);
            }
            planes_mib.push_back(planes);
        }
        const char* phases[2] = {"between steps, one frame read ahead", "at the last frame, none read ahead"};
        for (int phase = 0; phase < 2; ++phase) {
            std::printf("  %s: growth %s = shown planes %.0f + read ahead %s (its texels %s) + pooled blocks %s "
                        "+ textures %s (of them the back set %s) + frame cache %s + rest %s (allowance %.0f); "
                        "growth - budget %s\n",
                        phases[phase], fmt(spreadOf(growth[phase]), 0).c_str(), spreadOf(terms[phase][0]).median,
                        fmt(spreadOf(terms[phase][1]), 0).c_str(), fmt(spreadOf(terms[phase][5]), 0).c_str(),
                        fmt(spreadOf(terms[phase][2]), 0).c_str(), fmt(spreadOf(terms[phase][3]), 0).c_str(),
                        fmt(spreadOf(terms[phase][6]), 0).c_str(),
                        fmt(spreadOf(terms[phase][4]), 0).c_str(), fmt(spreadOf(rest[phase]), 0).c_str(),
                        fixed_allowance, fmt(spreadOf(over[phase]), 0).c_str());
        }
        const Spread po = spreadOf(peak_over);
        std::printf("  peak - (budget between steps + one set of planes) %s MiB\n", fmt(po, 0).c_str());
        const bool held = ok && po.max <= 0;
        summary.push_back(QString::asprintf("memory %s: between steps growth - budget %.0f MiB, at the last frame "
                                            "%.0f, peak - budget %.0f (six planes %.0f MiB) %s", kind.label,
                                            spreadOf(over[0]).median, spreadOf(over[1]).median, po.median,
                                            spreadOf(planes_mib).median, held ? "ok" : "OVER"));
    }

    // (8) An 8192 x 8192 8-bit grey frame beside small ones (separate
    // processes): the peak growth of the resident set over the small frame
    // before it, against planes of the padded pair + textures + 10 %; the
    // resident set once a small frame follows, over the one before; and the
    // longest gap between key presses processed while the large frame loads.
    void largeFrame(const QString& self)
    {
        std::printf("\n== An 8K grey frame beside 800 x 600 ones (separate processes) ==\n");
        QTemporaryDir tmp;
        const QByteArray small = bad_fixtures::solidImage(800, 600, QColor(90, 120, 30), "PNG");
        const QByteArray large = bad_fixtures::zeroGreyPng(8192);
        for (const char* side : {"a", "b"}) {
            QDir(tmp.path()).mkpath(side);
            for (int i = 0; i < 6; ++i)
                bad_fixtures::writeBytes(tmp.filePath(QString("%1/%2.png").arg(side).arg(i)),
                                         i == 3 && side[0] == 'a' ? large : small);
        }
        std::vector<double> peak_growth, budget, after_ratio, gap_ms;
        int uploader_runs = 0;  // runs whose textures the texture uploader made
        for (int run = 0; run < std::max(5, std::min(runs, 7)); ++run) {
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(self, {"--large-child", tmp.filePath("a"), tmp.filePath("b")});
            if (!child.waitForFinished(180000)) {
                child.kill();
                std::printf("  child did not finish\n");
                return;
            }
            const QByteArray line = child.readAllStandardOutput().trimmed();
            long long before_kb = 0, peak_kb = 0, after_kb = 0, planes_b = 0, textures_b = 0, gap_us = 0;
            int threaded = 0;
            if (std::sscanf(line.constData(), "large %lld %lld %lld %lld %lld %lld %d", &before_kb, &peak_kb, &after_kb,
                            &planes_b, &textures_b, &gap_us, &threaded)
                != 7) {
                std::printf("  child said: %s\n", line.constData());
                return;
            }
            peak_growth.push_back((peak_kb - before_kb) / 1024.0);
            budget.push_back((planes_b + textures_b) * 1.1 / 1048576.0);
            after_ratio.push_back((double)after_kb / before_kb);
            gap_ms.push_back(gap_us / 1000.0);
            uploader_runs += threaded;
        }
        const Spread pg = spreadOf(peak_growth), bu = spreadOf(budget), ar = spreadOf(after_ratio),
                     gm = spreadOf(gap_ms);
        std::printf("  peak growth %s MiB, budget (planes of the pair + textures + 10 %%) %s MiB\n",
                    fmt(pg, 0).c_str(), fmt(bu, 0).c_str());
        std::printf("  resident after stepping back / before the large frame %s (at most 1.25)\n",
                    fmt(ar, 2).c_str());
        std::printf("  longest gap between processed key presses during the load %s ms (at most 100)\n",
                    fmt(gm, 0).c_str());
        std::printf("  runs with the textures made by the texture uploader: %d of %d\n", uploader_runs,
                    (int)gap_ms.size());
        summary.push_back(QString::asprintf("8K frame: peak growth %.0f MiB / budget %.0f %s, after/before %.2f %s, "
                                            "longest key gap %.0f ms %s",
                                            pg.median, bu.median, pg.max <= bu.min ? "ok" : "OVER", ar.median,
                                            ar.max <= 1.25 ? "ok" : "OVER", gm.median,
                                            gm.max <= 100 ? "ok" : "OVER"));
    }

    void printSummary() const
    {
        std::printf("\n== Summary (medians) ==\n");
        for (const QString& line : summary)
            std::printf("  %s\n", qPrintable(line));
    }

    QString root;
    int runs;
    double cold_step_ms[kKindCount] = {};  // median cold step per kind, this run
    double warm_step_ms[kKindCount] = {};  // median warm step per kind, this run
    mokq_StageTotals last_stages;          // stage totals of the last timed step
    std::int64_t last_step_start = 0;      // stageClock_MI() when it began
    std::unique_ptr<scope_window> window;
    PaintWatch first_pane_paints;  // a step must have drawn the new frame
    QStringList warnings;
    QStringList summary;
};


void quietDebug(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    // The panes log one debug line per paint skipped during a load.
    if (type == QtDebugMsg)
        return;
    std::fprintf(stderr, "%s\n", qPrintable(text));
}


int startupChild(int argc, char** argv, std::int64_t main_ns)
{
    initTweynResources();
    QApplication app(argc, argv);
    Magick::InitializeMagick(argv[0]);
    qInstallMessageHandler(quietDebug);
    QStandardPaths::setTestModeEnabled(true);
    resetStageTotals_MI();
    const std::int64_t app_ns = stageClock_MI();
    scope_window window;
    const std::int64_t ctor_ns = stageClock_MI();
    PaintWatch watch;
    window.first_pane->installEventFilter(&watch);
    window.show();
    QElapsedTimer timeout;
    timeout.start();
    while (watch.paints == 0 && timeout.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    window.first_pane->makeCurrent();
    glFinish();
    const std::int64_t paint_ns = stageClock_MI();
    const mokq_StageTotals totals = stageTotals_MI();
    std::printf("startup %lld %lld %lld %lld %lld %lld\n", (long long)main_ns, (long long)app_ns,
                (long long)ctor_ns, (long long)paint_ns,
                (long long)totals.sections[(int)mokq_Stage::Catalogue],
                (long long)totals.nanoseconds[(int)mokq_Stage::Catalogue]);
    return watch.paints > 0 ? 0 : 1;
}

// Bytes of the textures of first_pane's set as the renderer stores them
// (texels of 4 or 8 bytes); the other panes borrow these names.
long long textureBytes(scope_window& window)
{
    scope_pane* pane = window.first_pane;
    pane->makeCurrent();
    long long bytes = 0;
    for (int c = 0; c < mokq_PaneTexture::kChannels; ++c)
        for (int s = 0; s < mokq_PaneTexture::kSides; ++s) {
            if (!pane->pane_texture.isValid(c, s))
                continue;
            glBindTexture(GL_TEXTURE_RECTANGLE, pane->pane_texture.textureName(c, s));
            GLint w = 0, h = 0, format = 0;
            glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &h);
            glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
            bytes += (long long)w * h * (format == GL_RGBA8 ? 4 : 8);
        }
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return bytes;
}

// "terms <rss kB> <planes shown> <planes read ahead> <pooled blocks> <textures shown> <frame cache>
// <texels read ahead> <back textures>", bytes.
void printTerms(scope_window& window)
{
    size_t planes = 0;
    for (const mokq_ImageMatrix& m : window.image_matrices)
        planes += m.Count() * sizeof(unsigned short);
    size_t pooled = 0;
    {
        mokq_matrix_detail::BlockPool& pool = mokq_matrix_detail::blockPool();
        std::lock_guard<std::mutex> lock(pool.mutex);
        pooled = pool.total;
    }
    const long long back = window.uploader ? (long long)window.uploader->backBytes() : 0;
    std::printf("terms %lld %lld %lld %lld %lld %lld %lld %lld\n", statusKb("VmRSS"), (long long)planes,
                (long long)window.frames->aheadBytes(), (long long)pooled, textureBytes(window),
                (long long)window.cache->bytesHeld(), (long long)window.frames->aheadTexelBytes(), back);
}

// Opens two frame directories and steps through them a frame a second
// apart (so every next frame is read ahead), sampling the resident set;
// then goes to the last frame, where nothing is read ahead. Prints
// "memory <idle kB> <peak kB>" and the terms of both rests.
int memoryChild(int argc, char** argv, const QString& a, const QString& b)
{
    initTweynResources();
    QApplication app(argc, argv);
    Magick::InitializeMagick(argv[0]);
    qInstallMessageHandler(quietDebug);
    QStandardPaths::setTestModeEnabled(true);
    scope_window window;
    window.warning_hook = [](const QString& text) { std::fprintf(stderr, "warning: %s\n", qPrintable(text)); };
    window.properties->statSampleCount.Set(10000);
    window.resize(1700, 950);
    window.show();
    waitMs(500);
    repaintNow(window);
    const long long before_rss = statusKb("VmRSS");
    if (!window.openImageDirs(a, b))
        return 1;
    long long peak = statusKb("VmRSS");
    auto rest = [&] {
        for (int i = 0; i < 20; ++i) {
            waitMs(50);
            peak = std::max(peak, statusKb("VmRSS"));
        }
    };
    for (int step = 0; step < 8; ++step) {
        rest();
        if (!window.shiftFrame(+1))
            break;
        repaintNow(window);
        peak = std::max(peak, statusKb("VmRSS"));
    }
    rest();
    std::printf("memory %lld %lld\n", before_rss, peak);
    printTerms(window);
    if (!window.gotoFrame(window.dual_set->getFilesSize() - 1))
        return 1;
    repaintNow(window);
    rest();
    printTerms(window);
    return 0;
}

// Records when posted key presses are processed.
class KeyClock : public QObject
{
public:
    bool event(QEvent* e) override
    {
        if (e->type() != QEvent::KeyPress)
            return QObject::event(e);
        const std::int64_t now = stageClock_MI();
        if (armed && last > 0)
            longest = std::max(longest, now - last);
        last = now;
        return true;
    }
    bool armed = false;
    std::int64_t last = 0;
    std::int64_t longest = 0;  // ns
};

// Opens two frame directories whose fourth frame is 8192 x 8192 on side
// a, goes to it while another thread posts a key press every 5 ms, then
// back to the second. Prints "large <kB before> <peak kB> <kB after> <planes
// bytes at the large frame> <texture bytes there> <longest key gap us>
// <1 when the texture uploader made the textures, else 0>".
int largeChild(int argc, char** argv, const QString& a, const QString& b)
{
    initTweynResources();
    QApplication app(argc, argv);
    Magick::InitializeMagick(argv[0]);
    qInstallMessageHandler(quietDebug);
    QStandardPaths::setTestModeEnabled(true);
    scope_window window;
    window.warning_hook = [](const QString& text) { std::fprintf(stderr, "warning: %s\n", qPrintable(text)); };
    window.resize(1700, 950);
    window.show();
    waitMs(500);
    if (!window.openImageDirs(a, b))
        return 1;
    repaintNow(window);
    waitMs(1000);
    const long long before = statusKb("VmRSS");
    if (FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", f);
        std::fclose(f);
    }
    KeyClock clock;
    std::atomic<bool> stop{false};
    std::thread keys([&] {
        while (!stop) {
            QCoreApplication::postEvent(&clock, new QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    waitMs(50);
    clock.armed = true;
    const bool went = window.gotoFrame(3);
    repaintNow(window);
    // Keys posted while the last of the load (the handover, its textures,
    // the paint) held the GUI thread are only processed after it: counted.
    waitMs(20);
    clock.armed = false;
    stop = true;
    keys.join();
    waitMs(500);
    long long planes = 0;
    for (const mokq_ImageMatrix& m : window.image_matrices)
        planes += (long long)(m.Count() * sizeof(unsigned short));
    const long long textures = textureBytes(window);
    const long long peak = statusKb("VmHWM");
    if (!went || !window.gotoFrame(1))
        return 1;
    repaintNow(window);
    waitMs(1500);
    std::printf("large %lld %lld %lld %lld %lld %lld %d\n", before, peak, statusKb("VmRSS"), planes, textures,
                (long long)(clock.longest / 1000), window.uploader ? 1 : 0);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::int64_t main_ns = stageClock_MI();
    if (argc >= 2 && std::strcmp(argv[1], "--startup-child") == 0)
        return startupChild(argc, argv, main_ns);
    if (argc >= 4 && std::strcmp(argv[1], "--large-child") == 0)
        return largeChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc >= 4 && std::strcmp(argv[1], "--memory-child") == 0)
        return memoryChild(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <frames root> [--runs N] [--only part,part...]\n", argv[0]);
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    int runs = 9;
    QSet<QString> only;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(5, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--only") == 0)
            for (const QString& part : QString::fromLocal8Bit(argv[i + 1]).split(','))
                only << part.trimmed();
    }
    auto wanted = [&only](const char* part) { return only.isEmpty() || only.contains(part); };

    initTweynResources();
    QApplication app(argc, argv);
    Magick::InitializeMagick(argv[0]);
    qInstallMessageHandler(quietDebug);
    QStandardPaths::setTestModeEnabled(true);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    Bench bench(root, runs);
    if (!bench.setUp()) {
        std::fprintf(stderr, "bench_e2e: the window did not come up\n");
        return 1;
    }
    const QString self = QCoreApplication::applicationFilePath();
    if (wanted("step") || wanted("held"))
        bench.frameStep();
    if (wanted("held"))
        for (int index : {0, 4})
            bench.heldKey(index);
    if (wanted("many"))
        bench.manyFrames();
    if (wanted("textures"))
        bench.textureBuild();
    if (wanted("channel"))
        bench.channelChange();
    if (wanted("stats"))
        bench.statistics();
    if (wanted("readout"))
        bench.readout();
    if (wanted("repaint")) {
        bench.stepPaint();
        bench.repaintModes();
    }
    if (wanted("startup"))
        bench.startup(self);
    if (wanted("memory"))
        for (const FrameKind& kind : {kKinds[0], kKinds[3]})
            bench.memory(self, kind);
    if (wanted("large"))
        bench.largeFrame(self);
    bench.printSummary();
    return 0;
}

// Playback in the window on a fake clock: Play / Pause and Play Backwards
// by their keys, what stops playback (a frame key, a new set, a failed
// frame), frames shown when their time comes and skips counted in the
// status bar, what names the frame following a few times a second and
// catching up at the stop, the second pass of a sequence played from the
// frame cache, shown with the cached planes themselves, a changed file
// decoded again, and the cache strip under the frame bar; what the
// read-ahead decodes while playing: never a frame whose time passed, nor
// one skipped when the rate asked is above what decoding gives, and no
// more frames at once than the cache's budget holds; and the scheduling
// class those decodes run in.

// std
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

// Qt
#include <QAction>
#include <QLabel>
#include <QtTest>

// Local
#include "ahead_scheduling.h"
#include "cache_strip.h"
#include "frame_cache.h"
#include "frame_pacer.h"
#include "frame_pipeline.h"
#include "frame_player.h"
#include "frame_source.h"
#include "frames_fixture.h"
#include "mok_stage_timer.h"
#include "mokq_frame_image_stat.h"
#include "scope_pane.h"
#include "scope_table.h"

using tweyn_test::Rgb16;
using tweyn_test::v8;

namespace {

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TWEYN_UNDER_TSAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(TWEYN_UNDER_TSAN)
constexpr bool kSlowedBySanitizer = true;
#else
constexpr bool kSlowedBySanitizer = false;
#endif

// The frames of a directory, each decode noted (frame, and the test's
// clock then); while the gate is shut decodes wait at it, and each may
// take `delay_ms` of real time besides.
class noting_source : public directory_frame_source
{
public:
    struct Decode
    {
        int frame;
        qint64 at;
        bool idle_class;  // the decoding thread's class and niceness
        int nice;
    };

    explicit noting_source(const std::atomic<qint64>* clock) : clock(clock) {}

    bool decode(int n, mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                mokq_ImageMatrix* blue, QString* error) override
    {
        {
            std::unique_lock<std::mutex> guard(lock);
            decodes.push_back(Decode{n, clock->load(), ahead_scheduling::inIdleClass(), ahead_scheduling::currentNice()});
            ++waiting;
            opened.wait(guard, [this] { return open; });
            --waiting;
        }
        if (delay_ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        return directory_frame_source::decode(n, info, red, green, blue, error);
    }

    void setOpen(bool to)
    {
        std::lock_guard<std::mutex> guard(lock);
        open = to;
        opened.notify_all();
    }
    int waitingNow()
    {
        std::lock_guard<std::mutex> guard(lock);
        return waiting;
    }
    std::vector<Decode> decoded()
    {
        std::lock_guard<std::mutex> guard(lock);
        return decodes;
    }

    std::atomic<int> delay_ms{0};

private:
    const std::atomic<qint64>* clock;
    std::mutex lock;
    std::condition_variable opened;
    bool open = true;
    int waiting = 0;
    std::vector<Decode> decodes;
};

} // namespace

class tst_playback : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    frames_test::WindowFixture fx;
    std::atomic<qint64> clock{0};
    std::shared_ptr<noting_source> noted[2];

    QString path(const QString& name) const { return dir.filePath(name); }
    // Red of side 0: 30 * (frame + 1) in 8-bit units.
    int shownRed() const { return frames_test::sample(*fx.window, 0, 0, 0, 0) / 257; }
    // What the first pane draws at its centre once painted: side 0's red or
    // side 1's green, whichever it shows there.
    int paneCentre() const
    {
        fx.window->first_pane->repaint();
        const QImage picture = fx.window->first_pane->grabFrameBuffer();
        const QColor centre = picture.pixelColor(picture.width() / 2, picture.height() / 2);
        return std::max(centre.red(), centre.green());
    }

    // A pair of directories opened as two sequences whose decodes are
    // noted from now on.
    bool openNoted(const char* a = "many_a", const char* b = "many_b")
    {
        scope_window& w = *fx.window;
        if (!w.openSequences(path(a), path(b)) || w.currentFrameIndex() != 0)
            return false;
        for (int side = 0; side < 2; ++side) {
            noted[side] = std::make_shared<noting_source>(&clock);
            if (!noted[side]->openDirectory(w.sequence_sources[side]->location()))
                return false;
            w.sequence_sources[side] = noted[side];
        }
        return true;
    }
    void openGates(bool open)
    {
        for (const auto& source : noted)
            if (source)
                source->setOpen(open);
    }
    // The frames decoded (side 0's decodes).
    std::vector<noting_source::Decode> decoded() const { return noted[0]->decoded(); }
    // All the decodes the workers started wait at the gates.
    bool decodesWaiting() const
    {
        const int jobs = fx.window->frames->prefetching();
        return jobs > 0 && noted[0]->waitingNow() + noted[1]->waitingNow() == 2 * jobs;
    }
    // Plays on 100 ms at a time to the end of the 120 frames; the frames
    // shown, a frame that shows another's pixels as -1.
    std::vector<int> playToEnd()
    {
        std::vector<int> shown;
        int last = fx.window->currentFrameIndex();
        for (int step = 0; step < 150 && fx.window->playing(); ++step) {
            advance(100);
            // The decodes started reach the source before the clock moves on.
            (void)QTest::qWaitFor([this] { return fx.window->frames->prefetching() == 0; });
            const int n = fx.window->currentFrameIndex();
            if (n != last)
                shown.push_back(shownRed() == 2 * n + 10 ? n : -1);
            last = n;
        }
        return shown;
    }

    // The first plane of frame `frame` as the cache holds it; null when not held.
    const unsigned short* cachedPlane(int frame) const
    {
        const auto item = fx.window->cache->find(frame);
        return item ? static_cast<const frame_pipeline::CachedFrame&>(*item).frame.planes[0].data : nullptr;
    }

    bool openSix(const char* first = "six_a")
    {
        return fx.window->openImageDirs(path(first), path("six_b")) && fx.window->currentFrameIndex() == 0;
    }

    // Moves the fake clock on and lets the player look at it; the frame it
    // asks for is shown when this returns.
    void advance(qint64 ms)
    {
        clock += ms;
        fx.window->player->tick();
        QTRY_VERIFY(!fx.window->frames->busy());
    }

    // Plays (P; Shift+P backwards) and waits for the player's clock, which
    // starts once the first frames ahead are in the cache.
    void play(Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        key(Qt::Key_P, modifiers);
        QVERIFY(fx.window->playing());
        QTRY_VERIFY(!fx.window->player->preRolling());
    }

    // The frame shortcuts act in the active window only: made active inside
    // the application, as the test programs share one X server.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = fx.window->first_pane;
        QApplication::setActiveWindow(fx.window.get());
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        QApplication::setActiveWindow(fx.window.get());
        QTest::keyClick(target, Qt::Key(key), modifiers);
    }

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(dir.isValid());
        for (const char* name : {"six_a", "six_b", "broken", "many_a", "many_b", "big_a", "big_b"})
            QVERIFY(QDir().mkpath(path(name)));
        for (int i = 0; i < 120; ++i) {
            const QString name = QStringLiteral("f%1.png").arg(i, 3, 10, QLatin1Char('0'));
            QVERIFY(tweyn_test::writeSolid(path("many_a/" + name), 8, 6, Rgb16{v8(2 * i + 10), 0, 0}));
            QVERIFY(tweyn_test::writeSolid(path("many_b/" + name), 8, 6, Rgb16{0, v8(2 * i + 10), 0}));
        }
        for (int i = 0; i < 8; ++i) {
            const QString name = QStringLiteral("f%1.png").arg(i);
            QVERIFY(tweyn_test::writeSolid(path("big_a/" + name), 1024, 1024, Rgb16{v8(30 * (i + 1)), 0, 0}));
            QVERIFY(tweyn_test::writeSolid(path("big_b/" + name), 1024, 1024, Rgb16{0, v8(30 * (i + 1)), 0}));
        }
        for (int i = 0; i < 6; ++i) {
            const QString name = QStringLiteral("f%1.png").arg(i);
            QVERIFY(tweyn_test::writeSolid(path("six_a/" + name), 8, 6, Rgb16{v8(30 * (i + 1)), 0, 0}));
            QVERIFY(tweyn_test::writeSolid(path("six_b/" + name), 8, 6, Rgb16{0, v8(30 * (i + 1)), 0}));
            if (i == 2)
                QVERIFY(frames_test::writeGarbage(path("broken/" + name)));
            else
                QVERIFY(tweyn_test::writeSolid(path("broken/" + name), 8, 6, Rgb16{v8(30 * (i + 1)), 0, 0}));
        }
    }

    void init()
    {
        QVERIFY(fx.create());
        clock = 0;
        fx.window->player->setClock([this] { return clock.load(); }, false);
        fx.window->properties->playRate.Set(10);
        fx.window->properties->playLoop.Set(true);
    }

    void cleanup()
    {
        openGates(true);
        fx.destroy();
        noted[0].reset();
        noted[1].reset();
        fx.warnings.clear();
    }

    // P plays and pauses, Shift+P plays backwards; a frame key, a new set
    // and a frame that fails each stop playback.
    void playPauseAndStops()
    {
        scope_window& w = *fx.window;
        key(Qt::Key_P);
        QVERIFY(!w.playing());   // nothing open
        QVERIFY(openSix());
        play();
        QVERIFY(w.playing());
        QCOMPARE(w.player->direction(), +1);
        key(Qt::Key_P);
        QVERIFY(!w.playing());
        play(Qt::ShiftModifier);
        QVERIFY(w.playing());
        QCOMPARE(w.player->direction(), -1);
        advance(100);
        QCOMPARE(w.currentFrameIndex(), 5);   // backwards from the first wraps to the last
        key(Qt::Key_Left);
        QVERIFY(!w.playing());
        QCOMPARE(w.currentFrameIndex(), 4);

        key(Qt::Key_P);
        QVERIFY(w.playing());
        QVERIFY(openSix());
        QVERIFY(!w.playing());

        QVERIFY(w.openImageDirs(path("broken"), path("six_b")));
        play();
        advance(100);
        QCOMPARE(w.currentFrameIndex(), 1);
        QVERIFY(w.playing());
        advance(100);
        QVERIFY(!w.playing());
        QCOMPARE(fx.warnings.size(), 1);
        QVERIFY2(fx.warnings[0].contains(path("broken/f2.png")), qPrintable(fx.warnings[0]));
    }

    // At 10 frames per second frame k shows 100 k ms after the start; a
    // frame whose time passed is skipped and counted in the status bar.
    void rateKeptAndSkipsCounted()
    {
        scope_window& w = *fx.window;
        w.properties->playLoop.Set(false);
        QVERIFY(openSix());
        QAction* play = w.findChild<QAction*>(QStringLiteral("action_frame_play"));
        QVERIFY(play && play->isEnabled());
        play->trigger();
        QTRY_VERIFY(!w.player->preRolling());
        for (int k = 1; k <= 3; ++k) {
            advance(99);
            QCOMPARE(w.currentFrameIndex(), k - 1);
            advance(1);
            QCOMPARE(w.currentFrameIndex(), k);
            QCOMPARE(shownRed(), 30 * (k + 1));
        }
        QCOMPARE(w.player->skipped(), 0);
        advance(200);                         // frame 4's time passed unseen
        QCOMPARE(w.currentFrameIndex(), 5);
        QCOMPARE(w.player->skipped(), 1);
        advance(100);                         // past the end: stops on the last
        QVERIFY(!w.playing());
        QCOMPARE(w.currentFrameIndex(), 5);
        // Five frames shown in 500 ms: the skip lowered the rate reached.
        QCOMPARE(w.play_label->text(), QStringLiteral("8.0 fps, 1 skipped"));
    }

    // The first decodes take 300 ms (they wait at the gates): the clock
    // starts once the first frames ahead are in the cache, so nothing is
    // skipped, and from then on frame k shows 100 k ms later, each its
    // own pixels, every decode started before its frame's time.
    void slowStartSkipsNothing()
    {
        scope_window& w = *fx.window;
        w.properties->playLoop.Set(false);
        QVERIFY(openNoted());
        openGates(false);
        key(Qt::Key_P);
        QVERIFY(w.playing());
        QTRY_VERIFY(decodesWaiting());
        QVERIFY(w.player->preRolling());
        clock += 300;
        w.player->tick();
        QVERIFY(w.player->preRolling());
        QCOMPARE(w.currentFrameIndex(), 0);
        openGates(true);
        QTRY_VERIFY(!w.player->preRolling());
        QCOMPARE(w.player->dueAt(1), qint64(400));
        for (int k = 1; k <= 30; ++k) {
            advance(99);
            QCOMPARE(w.currentFrameIndex(), k - 1);
            advance(1);
            QCOMPARE(w.currentFrameIndex(), k);
            QCOMPARE(shownRed(), 2 * k + 10);
            QTRY_COMPARE(w.frames->prefetching(), 0);
        }
        QCOMPARE(w.player->skipped(), 0);
        QCOMPARE(w.player->shown(), 31);
        QCOMPARE(w.player->reachedRate(), 10.0);
        for (const noting_source::Decode& decode : decoded())
            QVERIFY2(decode.at < w.player->dueAt(decode.frame),
                     qPrintable(QStringLiteral("frame %1 decoded at %2 ms").arg(decode.frame).arg(decode.at)));
    }

    // Frames that never come: P pauses during the pre-roll as at any time;
    // the clock starts once the bound passed, frames not decoded by their
    // time are skipped, and playback without a loop stops at the end.
    void preRollBounded()
    {
        scope_window& w = *fx.window;
        w.properties->playLoop.Set(false);
        QVERIFY(openNoted());
        openGates(false);
        key(Qt::Key_P);
        QVERIFY(w.player->preRolling());
        key(Qt::Key_P);
        QVERIFY(!w.playing());
        key(Qt::Key_P);
        QTRY_VERIFY(decodesWaiting());
        const qint64 bound = w.player->preRoll();
        QVERIFY(bound > 0 && bound <= 1000);
        clock += bound - 1;
        w.player->tick();
        QVERIFY(w.player->preRolling());
        clock += 1;
        w.player->tick();
        QVERIFY(w.playing() && !w.player->preRolling());
        QCOMPARE(w.player->dueAt(1), bound + 100);
        QCOMPARE(w.player->skipped(), 0);
        clock += 100 * 120;
        w.player->tick();
        QVERIFY(!w.playing());
        QCOMPARE(w.player->skipped(), 118);
    }

    void passedFramesNotDecoded_data()
    {
        QTest::addColumn<qint64>("late");
        QTest::addColumn<bool>("player_asks");
        QTest::newRow("frame asked for when due") << qint64(2250) << true;
        QTest::newRow("frames queued for a worker") << qint64(1050) << false;
    }

    // At 10 frames per second frame n is due 100 n ms after the clock's
    // start, here when the pre-roll's bound passed. While the first
    // decodes wait at the gates the clock passes the time of the frames
    // queued behind them (the pipeline on the same clock, timing those
    // decodes as long), or of a frame the player then asks for (the
    // pipeline on its own clock): none of those is decoded later, every
    // decode starts before its frame's time, and the frames shown
    // afterwards come in order, each its own pixels.
    void passedFramesNotDecoded()
    {
        QFETCH(qint64, late);
        QFETCH(bool, player_asks);
        scope_window& w = *fx.window;
        w.properties->playLoop.Set(false);
        if (!player_asks)
            w.frames->clock = [this] { return clock.load(); };
        QVERIFY(openNoted());
        openGates(false);
        key(Qt::Key_P);
        QVERIFY(w.playing());
        QTRY_VERIFY(decodesWaiting());
        clock += late;
        // Opened from the event loop: also from a wait for a frame asked for.
        QTimer::singleShot(0, this, [this] { openGates(true); });
        if (player_asks)
            w.player->tick();
        QTRY_VERIFY(!w.frames->busy() && w.frames->prefetching() == 0);
        const std::vector<int> shown = playToEnd();
        QVERIFY(!w.playing());
        for (const noting_source::Decode& decode : decoded())
            QVERIFY2(decode.at < w.player->dueAt(decode.frame),
                     qPrintable(QStringLiteral("frame %1 decoded at %2 ms").arg(decode.frame).arg(decode.at)));
        QVERIFY(!shown.empty());
        QVERIFY2(std::is_sorted(shown.begin(), shown.end()) && shown.front() > 0,
                 qPrintable(QStringLiteral("%1 frames shown from %2").arg(shown.size()).arg(shown.front())));
        QVERIFY(w.player->skipped() > 0);
    }

    void decodesAheadClass_data()
    {
        QTest::addColumn<double>("others");  // cores the rest of the machine keeps busy
        QTest::addColumn<qint64>("stall");   // ms the first decodes are held; 0 for none
        QTest::newRow("quiet machine") << 0.2 << qint64(0);
        QTest::newRow("busy machine") << 6.0 << qint64(0);
        QTest::newRow("fell behind") << 0.2 << qint64(1050);
    }

    // Decodes ahead run in the idle class where the rest of the machine is
    // quiet, else at the raised niceness; after the first decodes were held
    // past their frames' times, those started within the hold that follows
    // run at the raised niceness, and the idle class comes back after it.
    // The pipeline on the test's clock: every decode's class follows from
    // the time it started.
    void decodesAheadClass()
    {
        QFETCH(double, others);
        QFETCH(qint64, stall);
        scope_window& w = *fx.window;
        w.properties->playLoop.Set(false);
        w.frames->clock = [this] { return clock.load(); };
        ahead_class_chooser& chooser = w.frames->aheadClass();
        chooser.others_busy = [others] { return others; };
        chooser.fewest_cores = 1;
        chooser.sample_ms = 0;
        QVERIFY(openNoted());
        if (stall > 0) {
            openGates(false);
            key(Qt::Key_P);
            QTRY_VERIFY(decodesWaiting());
            clock += stall;
            openGates(true);
            w.player->tick();
            QTRY_VERIFY(!w.frames->busy() && w.frames->prefetching() == 0);
        } else {
            play();
        }
        for (int step = 0; step < 20 && w.playing(); ++step) {
            advance(100);
            QTRY_COMPARE(w.frames->prefetching(), 0);
        }
        const bool quiet = others < ahead_class_chooser::kOthersCoresAllowed;
        int late_idle = 0;
        for (const noting_source::Decode& decode : decoded()) {
            const bool held_back = stall > 0 && decode.at >= stall && decode.at < stall + ahead_class_chooser::kBehindHoldMs;
            const QString what = QStringLiteral("frame %1 at %2 ms: %3, nice %4")
                                     .arg(decode.frame)
                                     .arg(decode.at)
                                     .arg(decode.idle_class ? "idle class" : "normal class")
                                     .arg(decode.nice);
            QVERIFY2(decode.idle_class == (quiet && !held_back), qPrintable(what));
            if (!decode.idle_class)
                QVERIFY2(decode.nice == ahead_scheduling::kAheadNice, qPrintable(what));
            late_idle += stall > 0 && decode.at >= stall + ahead_class_chooser::kBehindHoldMs ? 1 : 0;
        }
        QVERIFY(decoded().size() >= 10);
        if (stall > 0)
            QVERIFY(late_idle > 0);
    }

    void stepOntoDecodeAhead_data()
    {
        QTest::addColumn<double>("others");  // cores busy elsewhere at the step
        QTest::addColumn<int>("decodes");    // of the frame stepped onto
        QTest::newRow("quiet machine: the decode ahead becomes the request") << 0.2 << 1;
        QTest::newRow("busy machine: the request decodes it again") << 6.0 << 2;
    }

    // A step onto a frame whose decode ahead, in the idle class, has not
    // ended: on a quiet machine the request waits for that decode; where
    // the machine has become busy, which may hold that decode back for as
    // long as it stays busy, the request decodes the frame on its own
    // workers. Either way the frame's own pixels show.
    void stepOntoDecodeAhead()
    {
        QFETCH(double, others);
        QFETCH(int, decodes);
        scope_window& w = *fx.window;
        w.properties->playLoop.Set(false);
        w.frames->clock = [this] { return clock.load(); };
        ahead_class_chooser& chooser = w.frames->aheadClass();
        std::atomic<double> busy{0.2};
        chooser.others_busy = [&busy] { return busy.load(); };
        chooser.fewest_cores = 1;
        chooser.sample_ms = 0;
        QVERIFY(openNoted());
        openGates(false);
        key(Qt::Key_P);
        QTRY_VERIFY(decodesWaiting());
        key(Qt::Key_P);
        QVERIFY(!w.playing());
        busy = others;
        const auto ofFrameOne = [this] {
            std::vector<noting_source::Decode> of_one;
            for (const noting_source::Decode& decode : decoded())
                if (decode.frame == 1)
                    of_one.push_back(decode);
            return of_one;
        };
        // The step waits for its frame: the gates open from the event loop
        // once the decodes expected are at them (a second one would be
        // within half a second on a quiet machine).
        QElapsedTimer since_step;
        since_step.start();
        QTimer gate_keeper;
        connect(&gate_keeper, &QTimer::timeout, this, [&] {
            const int at_gates = (int)ofFrameOne().size();
            if ((decodes > 1 && at_gates >= decodes) || since_step.elapsed() > (decodes > 1 ? 10000 : 500)) {
                gate_keeper.stop();
                openGates(true);
            }
        });
        gate_keeper.start(5);
        key(Qt::Key_Right);
        QTRY_VERIFY(!gate_keeper.isActive());
        QTRY_COMPARE(w.currentFrameIndex(), 1);
        QTRY_VERIFY(!w.frames->busy());
        QCOMPARE(shownRed(), 2 * 1 + 10);
        QCOMPARE((int)ofFrameOne().size(), decodes);
        QVERIFY(ofFrameOne().front().idle_class);
        if (decodes > 1) {
            QVERIFY(!ofFrameOne().back().idle_class);
            QCOMPARE(ofFrameOne().back().nice, 0);
        }
    }

    // Asked for 60 frames per second from decodes that give 25 (each pair
    // takes 40 ms times the pairs decoding at once) on the real clock: the
    // frames shown come in order, many of them rather than a collapse, and
    // a frame is decoded at most once, and hardly ever for nothing (once
    // shown is the rule; the first decodes, started before any was timed,
    // are late).
    void aboveCapacity()
    {
        scope_window& w = *fx.window;
        w.player->setClock(nullptr, true);
        w.properties->playRate.Set(60);
        w.properties->playLoop.Set(false);
        QVERIFY(openNoted());
        const int pairs = frame_pipeline::prefetchSlots(false);
        for (const auto& source : noted)
            source->delay_ms = 40 * pairs;
        key(Qt::Key_P);
        QVERIFY(w.playing());
        int last = 0;
        bool in_order = true;
        QTRY_VERIFY_WITH_TIMEOUT((in_order = in_order && w.currentFrameIndex() >= last,
                                  last = w.currentFrameIndex(), !w.playing()), 15000);
        QVERIFY(in_order);
        QTRY_VERIFY(!w.frames->busy() && w.frames->prefetching() == 0);
        std::set<int> frames_decoded;
        for (const noting_source::Decode& decode : decoded())
            frames_decoded.insert(decode.frame);
        QCOMPARE(frames_decoded.size(), decoded().size());
        const int shown = w.player->shown();
        QVERIFY2(shown >= 10, qPrintable(QString::number(shown)));
        // Under ThreadSanitizer the window's own work per frame outlasts
        // the frame period, so frames decoded in time go by unshown: the
        // bound holds only where the window keeps up.
        if (!kSlowedBySanitizer)
            QVERIFY2((int)frames_decoded.size() <= shown + 2 * pairs,
                     qPrintable(QStringLiteral("%1 decoded, %2 shown").arg(frames_decoded.size()).arg(shown)));
    }

    // A budget of one frame decoding and a half: the read-ahead decodes
    // one frame at a time instead of one on every worker, and the frames
    // kept with the one decoding stay within the budget all along.
    void framesDecodingWithinBudget()
    {
        if (frame_pipeline::prefetchSlots(false) < 2)
            QSKIP("a single pair decodes at a time here");
        scope_window& w = *fx.window;
        QVERIFY(openNoted("big_a", "big_b"));
        const size_t in_flight = w.frames->inFlightBytes();
        w.properties->cacheBudget.Set(std::max(64, (int)((in_flight * 3 / 2) >> 20) + 1));
        const size_t budget = (size_t)w.properties->cacheBudget.getInteger() << 20;
        QVERIFY(2 * in_flight > budget);
        openGates(false);
        key(Qt::Key_P);
        QTRY_VERIFY(decodesWaiting());
        QCOMPARE(w.frames->prefetching(), 1);
        openGates(true);
        for (int k = 1; k < 8; ++k) {
            advance(100);
            QVERIFY(w.frames->prefetching() <= 1);
            QVERIFY(w.cache->bytesHeld() + w.cache->bytesReserved() <= budget);
            QVERIFY((size_t)w.cache->frames() * (in_flight / 2) <= budget);
        }
    }

    // While playing, the status bar and the figures follow the frames at
    // the pacer's interval, not per frame; once playback stops they name
    // the frame shown.
    void statusFollowsAtAPace()
    {
        scope_window& w = *fx.window;
        QVERIFY(openSix());
        QTRY_VERIFY(!w.frame_info->due());
        play();
        const auto runs = [] { return stageTotals_MI().sections[(int)mokq_Stage::Statistics]; };
        const qint64 runs_before = runs();
        QElapsedTimer playing;
        playing.start();
        const int frames = 13;
        for (int k = 1; k <= frames; ++k)
            advance(100);
        const qint64 elapsed = playing.elapsed();
        QCOMPARE(w.player->shown(), frames + 1);  // the first frame too
        QCOMPARE(w.currentFrameIndex(), frames % 6);
        // At most one run behind the first paint and one per interval since.
        QVERIFY2(runs() - runs_before <= 2 + elapsed / frame_pacer::kPlayingIntervalMs,
                 qPrintable(QStringLiteral("%1 runs in %2 ms").arg(runs() - runs_before).arg(elapsed)));

        key(Qt::Key_P);
        QVERIFY(!w.playing());
        QTRY_COMPARE(w.frame_label->text(), QStringLiteral("2 / 6"));
        QTRY_VERIFY(!w.frame_info->due());
        // The statistics samples are those of the planes shown.
        const mokq_FrameImageStat& stat = *w.frame_stat;
        QVERIFY(!stat.positions.isEmpty());
        const quint32 at = stat.positions.first();
        for (int side = 0; side < 2; ++side)
            for (int c = 0; c < 3; ++c) {
                const QVector<unsigned short>& samples = stat.samples[mokq_FrameImageStat::listIndex(c, side)];
                QVERIFY(!samples.isEmpty());
                QCOMPARE(samples.first(), w.image_matrices[3 * side + c].data[at]);
            }
    }

    // Frames read ahead while stepping stay in the cache: stepping back
    // shows them again, and reads the next one back ahead, without a decode.
    void stepsBackFromCache()
    {
        scope_window& w = *fx.window;
        QVERIFY(openSix());
        for (int k = 1; k <= 3; ++k) {
            key(Qt::Key_Right);
            QTRY_COMPARE(w.currentFrameIndex(), k);
            // The next frame is read ahead once this one is painted.
            QTRY_VERIFY(!w.frames->busy() && !w.frames->readingAhead() && w.frames->aheadBytes() > 0);
        }
        const int decodes = w.frames->decodes();
        const int hits = w.cache->hits();
        key(Qt::Key_Left);
        QTRY_COMPARE(shownRed(), 30 * 3);
        QTRY_VERIFY(!w.frames->busy());
        QVERIFY(w.cache->hits() >= hits + 1);
        QCOMPARE(w.frames->decodes(), decodes);
    }

    // The second pass over a sequence that fits decodes nothing; a file
    // changed on disk is decoded again and shown as it is now.
    void secondPassFromCache()
    {
        scope_window& w = *fx.window;
        QVERIFY(openSix());
        play();
        for (int k = 1; k < 6; ++k)
            advance(100);
        QTRY_COMPARE(w.frames->prefetching(), 0);
        QCOMPARE(w.cache->frames(), 6);
        QTRY_COMPARE(w.cache_bar->ranges(), (std::vector<std::pair<int, int>>{{0, 5}}));
        // The Image List shows the cached frames too.
        w.table->setTableKind(scope_table::Files);
        for (int k = 0; k < 6; ++k)
            QVERIFY(w.table->item(k, 0)->data(scope_table::kCachedRole).toBool());
        const int decodes = w.frames->decodes();
        const int hits = w.cache->hits();
        for (int k = 0; k < 6; ++k) {
            advance(100);
            QCOMPARE(w.currentFrameIndex(), k);
            QCOMPARE(shownRed(), 30 * (k + 1));
            QTRY_COMPARE(paneCentre(), 30 * (k + 1));
            // Shown without a copy: the window names the cached samples.
            QVERIFY(w.image_matrices[0].IsShared());
            QCOMPARE(w.image_matrices[0].data, cachedPlane(k));
        }
        QCOMPARE(w.frames->decodes(), decodes);
        QVERIFY(w.cache->hits() >= hits + 6);

        QVERIFY(tweyn_test::writeSolid(path("six_a/f3.png"), 8, 6, Rgb16{v8(7), 0, 0}));
        QFile changed(path("six_a/f3.png"));
        QVERIFY(changed.open(QIODevice::ReadWrite));
        QVERIFY(changed.setFileTime(QDateTime::currentDateTime().addSecs(30), QFileDevice::FileModificationTime));
        changed.close();
        for (int k = 0; k < 4; ++k)
            advance(100);
        QCOMPARE(w.currentFrameIndex(), 3);
        QCOMPARE(shownRed(), 7);
        QVERIFY(w.frames->decodes() > decodes);
        // The planes shown outlive the cache that held them.
        advance(100);
        QCOMPARE(w.currentFrameIndex(), 4);
        QVERIFY(w.image_matrices[0].IsShared());
        w.cache->clear();
        QCOMPARE(shownRed(), 30 * 5);
        QTRY_COMPARE(paneCentre(), 30 * 5);
        QVERIFY(tweyn_test::writeSolid(path("six_a/f3.png"), 8, 6, Rgb16{v8(120), 0, 0}));
        key(Qt::Key_P);
        QVERIFY(!w.playing());
    }
};

QTEST_MAIN(tst_playback)
#include "tst_playback.moc"

// Stepping through two sequences of frames and the status bar that shows
// where the current frame lies.

// Qt
#include <QAction>
#include <QElapsedTimer>
#include <QThread>
#include <QApplication>
#include <QCursor>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QMimeData>
#include <QUrl>
#include <QImage>
#include <QLabel>
#include <QProgressBar>

// std
#include <memory>
#include <vector>


// Local
#include "frame_pacer.h"
#include "mok_stage_timer.h"
#include "frame_pipeline.h"
#include "frames_fixture.h"
#include "scope_pane.h"

using namespace frames_test;
using tweyn_test::Rgb16;


class tst_frame_navigation : public QObject
{
    Q_OBJECT

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    bool openTen();
    void trigger(const char* name);
    // Red of side 0 at its bottom-left: 20 * (frame + 1) in 8-bit units.
    int shownRed() const { return sample(*fx.window, 0, 0, 0, 0) / 257; }
    QColor paneCentre() const
    {
        const QImage picture = fx.window->first_pane->grabFrameBuffer();
        return picture.pixelColor(picture.width() / 2, picture.height() / 2);
    }

    QTemporaryDir dir;
    WindowFixture fx;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void stepping_data();
    void stepping();
    void gotoFrame_data();
    void gotoFrame();
    void reloadShowsChangesAndGotoCurrentLoadsNothing();
    void singlePairShowsFullBar();
    void nothingWithoutSet();
    void keysQueuedDuringLoad();
    void clearingQueuedDuringLoad();
    void stepsDuringLoadCoalesce();
    void settledRequestStartsBesideTheDecode();
    void repeatStartsWhenTheDecodeEnds();
    void settleFollowsKeyRepeats_data();
    void settleFollowsKeyRepeats();
    void framesWithinTheIntervalCoalesce();
    void figuresComeAfterThePaint_data();
    void figuresComeAfterThePaint();
    void windowLivesDuringDecode();
    void readAhead_data();
    void readAhead();
    void readAheadComesWithTexels_data();
    void readAheadComesWithTexels();
    void readoutFollowsFrame_data();
    void readoutFollowsFrame();
    void viewKeptWhileStepping_data();
    void viewKeptWhileStepping();
    void resizeDuringSwitchingIsApplied();
};

void tst_frame_navigation::initTestCase()
{
    tweyn_test::initEnvironment();
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    QVERIFY(root.mkpath("ten_a") && root.mkpath("ten_b"));
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("f%1.png").arg(i, 2, 10, QLatin1Char('0'));
        const unsigned short v = tweyn_test::v8(20 * (i + 1));
        QVERIFY(tweyn_test::writeSolid(path("ten_a/" + name), 4, 3, Rgb16{v, 0, 0}));
        QVERIFY(tweyn_test::writeSolid(path("ten_b/" + name), 4, 3, Rgb16{0, v, 0}));
    }
    QVERIFY(tweyn_test::writeSolid(path("one.png"), 4, 3, Rgb16{0, 0, 0}));
    // Two frames of one size, then one of another.
    QVERIFY(root.mkpath("sizes_a") && root.mkpath("sizes_b"));
    for (const char* side : {"sizes_a", "sizes_b"}) {
        QVERIFY(tweyn_test::writeSolid(path(QString(side) + "/f0.png"), 40, 30, Rgb16{0, 0, 0}));
        QVERIFY(tweyn_test::writeSolid(path(QString(side) + "/f1.png"), 40, 30, Rgb16{0, 0, 0}));
        QVERIFY(tweyn_test::writeSolid(path(QString(side) + "/f2.png"), 60, 30, Rgb16{0, 0, 0}));
    }
    QVERIFY(fx.create());
}

void tst_frame_navigation::cleanupTestCase()
{
    fx.destroy();
}

void tst_frame_navigation::init()
{
    fx.warnings.clear();
}

bool tst_frame_navigation::openTen()
{
    fx.window->clearImageSet();
    return fx.window->openImageDirs(path("ten_b"), path("ten_a")) && fx.window->currentFrameIndex() == 0;
}

void tst_frame_navigation::trigger(const char* name)
{
    QAction* action = fx.window->findChild<QAction*>(QLatin1String(name));
    QVERIFY2(action, name);
    QVERIFY2(action->isEnabled(), name);
    action->trigger();
}

void tst_frame_navigation::stepping_data()
{
    QTest::addColumn<QString>("steps");  // n next, p previous
    QTest::addColumn<int>("index");

    QTest::newRow("fourth frame") << "nnn" << 3;
    QTest::newRow("before the first") << "p" << 0;
    QTest::newRow("there and back") << "nnnnnpp" << 3;
    QTest::newRow("past the last") << "nnnnnnnnnnnn" << 9;
    QTest::newRow("last and back") << "nnnnnnnnnnp" << 8;
}

void tst_frame_navigation::stepping()
{
    QFETCH(QString, steps);
    QFETCH(int, index);

    QVERIFY(openTen());
    for (const QChar step : steps)
        trigger(step == QLatin1Char('n') ? "action_frame_next" : "action_frame_prev");

    scope_window& w = *fx.window;
    QCOMPARE(w.currentFrameIndex(), index);
    QCOMPARE(shownRed(), 20 * (index + 1));
    QCOMPARE(w.progress_bar->minimum(), 0);
    QCOMPARE(w.progress_bar->maximum(), 9);
    QCOMPARE(w.progress_bar->value(), index);
    QCOMPARE(w.progress_bar->text(), QString::number(index));
    QCOMPARE(w.frame_label->text(), w.dual_set->GetFrameString());
    const QString name = QStringLiteral("f%1.png").arg(index, 2, 10, QLatin1Char('0'));
    QVERIFY2(w.first_label->text().endsWith(name), qPrintable(w.first_label->text()));
    QVERIFY(w.second_label->text().endsWith(name));
    QCOMPARE(fx.warnings, QStringList());
}

void tst_frame_navigation::gotoFrame_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("result");
    QTest::addColumn<int>("index");

    QTest::newRow("middle") << 5 << true << 5;
    QTest::newRow("last") << 9 << true << 9;
    QTest::newRow("first, already current") << 0 << true << 0;
    QTest::newRow("beyond the end") << 10 << false << 0;
    QTest::newRow("negative") << -1 << false << 0;
}

void tst_frame_navigation::gotoFrame()
{
    QFETCH(int, target);
    QFETCH(bool, result);
    QFETCH(int, index);

    QVERIFY(openTen());
    QCOMPARE(fx.window->gotoFrame(target), result);
    QCOMPARE(fx.window->currentFrameIndex(), index);
    QCOMPARE(shownRed(), 20 * (index + 1));
    QCOMPARE(fx.window->progress_bar->value(), index);
}

void tst_frame_navigation::reloadShowsChangesAndGotoCurrentLoadsNothing()
{
    QVERIFY(openTen());
    scope_window& w = *fx.window;
    QVERIFY(w.gotoFrame(3));
    QCOMPARE(shownRed(), 80);

    QVERIFY(tweyn_test::writeSolid(path("ten_a/f03.png"), 4, 3, Rgb16{tweyn_test::v8(7), 0, 0}));
    QVERIFY(w.gotoFrame(3));
    QCOMPARE(shownRed(), 80);

    QAction* first_image = w.findChild<QAction*>(QStringLiteral("action_view_first_image"));
    QVERIFY(first_image);
    first_image->trigger();
    QTRY_COMPARE(paneCentre(), QColor(80, 0, 0));

    trigger("action_frame_reload");
    QCOMPARE(shownRed(), 7);
    QCOMPARE(w.currentFrameIndex(), 3);
    // The pane draws the reloaded frame, not the picture kept during the load.
    QTRY_COMPARE(paneCentre(), QColor(7, 0, 0));
    QVERIFY(tweyn_test::writeSolid(path("ten_a/f03.png"), 4, 3, Rgb16{tweyn_test::v8(80), 0, 0}));
}

void tst_frame_navigation::singlePairShowsFullBar()
{
    scope_window& w = *fx.window;
    w.clearImageSet();
    QVERIFY(w.openImagePair(path("one.png"), path("one.png")));
    QCOMPARE(w.progress_bar->minimum(), 0);
    QCOMPARE(w.progress_bar->maximum(), 1);
    QCOMPARE(w.progress_bar->value(), 1);
    QCOMPARE(w.progress_bar->text(), QStringLiteral("1"));
    QCOMPARE(w.currentFrameIndex(), 0);
    QVERIFY(w.first_label->text().endsWith(QStringLiteral("one.png")));
}

void tst_frame_navigation::nothingWithoutSet()
{
    QVERIFY(openTen());
    scope_window& w = *fx.window;
    QVERIFY(w.gotoFrame(2));
    const QString shown_first = w.first_label->text();
    w.clearImageSet();

    // Clearing leaves the status bar naming the files of the last frame.
    QCOMPARE(w.first_label->text(), shown_first);
    w.on_action_frame_next_triggered();
    w.on_action_frame_prev_triggered();
    w.on_action_frame_reload_triggered();
    QVERIFY(!w.reloadFrame());
    QVERIFY(!w.gotoFrame(0));
    QCOMPARE(w.currentFrameIndex(), -1);
    QCOMPARE(w.display_mode, (short)NoImage);
    QVERIFY(w.image_matrices[0].IsEmpty());
    QCOMPARE(w.first_label->text(), shown_first);
    QCOMPARE(fx.warnings, QStringList());

    w.updateStatusBar();
    QCOMPARE(w.first_label->text(), QStringLiteral("First Image"));
    QCOMPARE(w.second_label->text(), QStringLiteral("Second Image"));
    QCOMPARE(w.frame_label->text(), QStringLiteral("Frame Position"));
    QCOMPARE(w.progress_bar->value(), 2);
}

// The load lets pending events through once before decoding; keys that
// step further meanwhile must leave the shown frame and the index in step.
void tst_frame_navigation::keysQueuedDuringLoad()
{
    QVERIFY(openTen());
    scope_window& w = *fx.window;
    for (int i = 0; i < 3; ++i)
        QCoreApplication::postEvent(w.first_pane, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
    trigger("action_frame_next");
    QCoreApplication::processEvents();

    QCOMPARE(w.currentFrameIndex(), 4);
    QCOMPARE(shownRed(), 20 * 5);
    QCOMPARE(w.progress_bar->value(), 4);
    QVERIFY(w.first_label->text().endsWith(QStringLiteral("f04.png")));
    QVERIFY(!w.frameLoading);
    QVERIFY(!w.screen_para->switching);
    QVERIFY(!QApplication::overrideCursor());
}

// A refused drop arrives while a frame is about to load: the set and the
// load go on.
void tst_frame_navigation::clearingQueuedDuringLoad()
{
    QVERIFY(openTen());
    scope_window& w = *fx.window;
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path("one.png"))});
    QCoreApplication::postEvent(w.window(), new QDragEnterEvent(QPoint(20, 20), Qt::CopyAction, &mime,
                                                                 Qt::LeftButton, Qt::NoModifier));
    QCoreApplication::postEvent(w.window(), new QDropEvent(QPointF(20, 20), Qt::CopyAction, &mime,
                                                            Qt::LeftButton, Qt::NoModifier));
    QVERIFY(w.reloadFrame());

    QCOMPARE(fx.warnings, QStringList{QStringLiteral("Select two images or two directories")});
    QCOMPARE(w.display_mode, (short)Wiper);
    QCOMPARE(shownRed(), 20);
    QVERIFY(!w.frameLoading);
    QVERIFY(!w.screen_para->switching);
    QVERIFY(!QApplication::overrideCursor());

    fx.warnings.clear();
    QVERIFY(openTen());
    QCOMPARE(shownRed(), 20);
    QCOMPARE(fx.warnings, QStringList());
}

// Steps asked for while a frame decodes only move the target: the frames
// stepped over are never decoded and the newest is shown.
void tst_frame_navigation::stepsDuringLoadCoalesce()
{
    QVERIFY(openTen());
    scope_window& w = *fx.window;
    const int decodes = w.frames->decodes();
    for (int i = 0; i < 8; ++i)
        QCoreApplication::postEvent(w.first_pane, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier));
    trigger("action_frame_next");

    QCOMPARE(w.currentFrameIndex(), 9);
    QCOMPARE(shownRed(), 200);
    QVERIFY(w.first_label->text().endsWith(QStringLiteral("f09.png")));
    // The frame read ahead after the first one, and the last.
    QVERIFY2(w.frames->decodes() - decodes <= 2, qPrintable(QString::number(w.frames->decodes() - decodes)));
    QVERIFY(!QApplication::overrideCursor());
}

// A request that stays the newest (the key was let go) starts while the
// frame before it still decodes; both are shown, in order, each decoded
// once. The frames (one large file on both sides of both) are large
// enough that one decode outlasts the wait.
void tst_frame_navigation::settledRequestStartsBesideTheDecode()
{
    // 3000 x 3000: a few seconds to write, a few hundred milliseconds to
    // inflate.
    const QString file_path = path(QStringLiteral("big.png"));
    QVERIFY(writeSlowPng(file_path, 3000));

    frame_pipeline pipeline;
    std::vector<int> shown;
    connect(&pipeline, &frame_pipeline::frameReady, this, [&] {
        const std::unique_ptr<frame_pipeline::Frame> frame = pipeline.takeFrame();
        shown.push_back(frame && frame->ok ? frame->source.frame : -1);
    });
    frame_pipeline::Source first, second;
    first.frame = 0;
    first.set = second.set = 1;
    first.paths[0] = first.paths[1] = file_path;
    second.frame = 1;
    second.paths[0] = second.paths[1] = file_path;
    pipeline.request(first, false, false);
    pipeline.request(second, false, false);
    QCOMPARE(pipeline.decodes(), 1);
    // Started after the settling time, before the first frame is out.
    QTRY_COMPARE_WITH_TIMEOUT(pipeline.decodes(), 2, 3 * frame_pipeline::kSettleMs);
    QVERIFY(shown.empty());
    QTRY_VERIFY_WITH_TIMEOUT(!pipeline.busy(), tweyn_test::kHangMs);
    QCOMPARE(shown, (std::vector<int>{0, 1}));
    QCOMPARE(pipeline.decodes(), 2);
}

// While a key repeats, the newest waiting request starts on the workers as
// soon as the decode before it ends, without waiting for the pipeline's
// thread (busy painting, say) to take that frame; both are shown, in order.
void tst_frame_navigation::repeatStartsWhenTheDecodeEnds()
{
    const QString big = path(QStringLiteral("big.png"));
    QVERIFY(QFile::exists(big) || writeSlowPng(big, 3000));

    frame_pipeline pipeline;
    qint64 now = 1000;
    pipeline.clock = [&now] { return now; };
    std::vector<int> shown;
    connect(&pipeline, &frame_pipeline::frameReady, this, [&] {
        const std::unique_ptr<frame_pipeline::Frame> frame = pipeline.takeFrame();
        shown.push_back(frame && frame->ok ? frame->source.frame : -1);
    });
    frame_pipeline::Source source;
    source.set = 1;
    resetStageTotals_MI();
    // Frame 1 decodes for a few hundred ms; 2 and 3 come as repeats 33 ms apart.
    for (int frame = 1; frame <= 3; ++frame) {
        source.frame = frame;
        const QString file = frame == 1 ? big : path(QStringLiteral("ten_a/f%1.png").arg(frame, 2, 10, QLatin1Char('0')));
        source.paths[0] = source.paths[1] = file;
        pipeline.request(source, false, false);
        now += 33;
    }
    // No events run here: only the workers can start frame 3's decode.
    QCOMPARE(frames_test::waitForDecodedSides(4), 4);
    QVERIFY(shown.empty());
    QTRY_VERIFY_WITH_TIMEOUT(!pipeline.busy(), tweyn_test::kHangMs);
    QCOMPARE(shown, (std::vector<int>{1, 3}));
    QCOMPARE(pipeline.decodes(), 2);
}

void tst_frame_navigation::settleFollowsKeyRepeats_data()
{
    QTest::addColumn<QList<int>>("times");
    QTest::addColumn<int>("settle");

    QTest::newRow("one request: the ceiling") << QList<int>{0} << frame_pipeline::kSettleMs;
    QTest::newRow("30 per second") << QList<int>{0, 33, 66, 99} << 33 + 16 + 8;
    QTest::newRow("60 per second") << QList<int>{0, 16, 32, 48} << 16 + 8 + 8;
    QTest::newRow("a late repeat counts") << QList<int>{0, 33, 66, 116} << 50 + 25 + 8;
    QTest::newRow("the late one ages out") << QList<int>{0, 50, 83, 116, 149} << 33 + 16 + 8;
    QTest::newRow("slow repeats: the ceiling") << QList<int>{0, 90, 180} << frame_pipeline::kSettleMs;
    QTest::newRow("a pause starts over") << QList<int>{0, 33, 66, 566} << frame_pipeline::kSettleMs;
    QTest::newRow("queued events are no repeats") << QList<int>{0, 33, 34, 35, 66} << 33 + 16 + 8;
}

// The settle delay follows the gaps between requests, so a held key let
// go starts its last frame soon after the repeats stop.
void tst_frame_navigation::settleFollowsKeyRepeats()
{
    QFETCH(QList<int>, times);
    QFETCH(int, settle);
    frame_pipeline pipeline;
    qint64 now = 0;
    pipeline.clock = [&now] { return now; };
    frame_pipeline::Source source;
    source.set = 1;
    for (int t : times) {
        now = 1000 + t;
        ++source.frame;
        pipeline.request(source, false, false);
    }
    QCOMPARE(pipeline.settleMs(), settle);
    pipeline.cancel();
}

// Frames shown within the interval of the last run get one run together,
// not before the interval is over.
void tst_frame_navigation::framesWithinTheIntervalCoalesce()
{
    // Each run records the milliseconds since the run before it.
    QElapsedTimer since_run;
    QList<qint64> runs;
    frame_pacer pacer([&] {
        runs << (since_run.isValid() ? since_run.elapsed() : 0);
        since_run.start();
    });
    pacer.frameShown();
    pacer.frameShown();
    QVERIFY(runs.isEmpty());
    QTRY_COMPARE(runs.size(), 1);
    for (int i = 0; i < 3; ++i)
        pacer.frameShown();
    QVERIFY(pacer.due());
    // The three frames get one run, a whole interval after the first.
    QTRY_COMPARE(runs.size(), 2);
    QVERIFY2(runs.last() >= frame_pacer::kIntervalMs - 1, qPrintable(QString::number(runs.last())));
    QVERIFY(!pacer.due());
    QCoreApplication::processEvents();
    QCOMPARE(runs.size(), 2);
    // Nothing more is coming: the run due is not held back.
    pacer.frameShown();
    pacer.flush();
    // Delivered with the posted events, without the interval's timer.
    QCoreApplication::sendPostedEvents(&pacer, 0);
    QCOMPARE(runs.size(), 3);
    pacer.frameShown();
    pacer.cancel();
    QVERIFY(!pacer.due());
}

void tst_frame_navigation::figuresComeAfterThePaint_data()
{
    QTest::addColumn<int>("presses");
    QTest::newRow("one step") << 0;
    QTest::newRow("held key") << 6;
}

namespace {

// The statistics samples are those of the planes shown.
bool figuresOfShownFrame(const scope_window& w)
{
    const mokq_FrameImageStat& stat = *w.frame_stat;
    if (stat.positions.isEmpty())
        return false;
    const quint32 at = stat.positions.first();
    for (int side = 0; side < 2; ++side)
        for (int c = 0; c < 3; ++c) {
            const QVector<unsigned short>& samples = stat.samples[mokq_FrameImageStat::listIndex(c, side)];
            if (samples.isEmpty() || samples.first() != w.image_matrices[3 * side + c].data[at])
                return false;
        }
    return true;
}

// At the first paint of first_pane after each frame handed over: whether
// the figures were already those of that frame.
class PaintProbe : public QObject
{
public:
    explicit PaintProbe(scope_window& w) : w(w)
    {
        connect(w.frames, &frame_pipeline::frameReady, this, [this] { armed = true; });
        w.first_pane->installEventFilter(this);
    }
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        if (event->type() == QEvent::Paint && armed) {
            armed = false;
            figures_before_paint << figuresOfShownFrame(w);
            status_before_paint << (w.frame_label->text() == QStringLiteral("%1 / 10").arg(w.frame_info_index + 1));
        }
        return false;
    }
    scope_window& w;
    bool armed = false;
    int paints = 0;
    QList<bool> figures_before_paint;
    QList<bool> status_before_paint;  // the status bar named the frame painted
};

} // namespace

// The picture of a frame is painted before its statistics, tables and
// status bar are made, and once stepping stops they are those of the frame
// shown.
void tst_frame_navigation::figuresComeAfterThePaint()
{
    QFETCH(int, presses);
    scope_window& w = *fx.window;
    PaintProbe probe(w);
    QVERIFY(openTen());
    // The window at rest: the first frame painted, its figures made.
    QTRY_VERIFY(probe.paints > 0 && figuresOfShownFrame(w));
    probe.figures_before_paint.clear();
    for (int i = 0; i < presses; ++i)
        QCoreApplication::postEvent(w.first_pane, new QKeyEvent(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier,
                                                                QString(), i > 0));
    trigger("action_frame_next");

    QCOMPARE(w.currentFrameIndex(), presses + 1);
    QCOMPARE(shownRed(), 20 * (presses + 2));
    // Qt may hold a single step's paint back, behind the figures' run (the
    // figures then do not wait for it); frames handed over while keys are
    // still coming are painted in the step, before their figures.
    if (presses > 0) {
        QVERIFY(!probe.figures_before_paint.isEmpty());
        QCOMPARE(probe.figures_before_paint.last(), false);
        QCOMPARE(probe.status_before_paint.last(), false);
    }
    QVERIFY(figuresOfShownFrame(w));
    QCOMPARE(w.frame_label->text(), QStringLiteral("%1 / 10").arg(presses + 2));
    QVERIFY(!w.frame_info->due());
}

// While a frame decodes the window handles events: the wiper follows the
// mouse and the panes paint; the busy cursor is up.
void tst_frame_navigation::windowLivesDuringDecode()
{
    QVERIFY(openTen());
    scope_window& w = *fx.window;
    bool ran = false, busy = false, loading = true;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    QPoint wiper;
    QMetaObject::invokeMethod(&w, [&] {
        ran = true;
        busy = w.frames->busy();
        loading = w.frameLoading;
        cursor = QApplication::overrideCursor() ? QApplication::overrideCursor()->shape() : Qt::ArrowCursor;
        QMouseEvent move(QEvent::MouseMove, QPointF(30, 40), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(w.first_pane, &move);
        wiper = w.first_pane->wiper_pos;
    }, Qt::QueuedConnection);
    QVERIFY(w.reloadFrame());

    QVERIFY(ran);
    QVERIFY(busy);
    QVERIFY(!loading);
    QCOMPARE(cursor, Qt::BusyCursor);
    QCOMPARE(wiper, QPoint(30, w.first_pane->height() - 40));
    QVERIFY(!QApplication::overrideCursor());
}

void tst_frame_navigation::readAhead_data()
{
    QTest::addColumn<QString>("change");  // what happens to frame 1's file after it was read ahead
    QTest::addColumn<bool>("loaded");
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("hits");

    QTest::newRow("unchanged") << "" << true << 40 << 1;
    QTest::newRow("rewritten") << "rewritten" << true << 7 << 0;
    QTest::newRow("removed") << "removed" << false << 20 << 0;
}

// The next frame is read ahead; stepping onto it uses that copy unless its
// file changed on disk since.
void tst_frame_navigation::readAhead()
{
    QFETCH(QString, change);
    QFETCH(bool, loaded);
    QFETCH(int, red);
    QFETCH(int, hits);

    QVERIFY(openTen());
    scope_window& w = *fx.window;
    // Frame 1 is read ahead once frame 0 is painted.
    QTRY_VERIFY(!w.frames->readingAhead() && w.frames->aheadBytes() > 0);
    const int hits_before = w.frames->cacheHits();
    const QString file = path("ten_a/f01.png");
    if (change == "rewritten")
        QVERIFY(tweyn_test::writeSolid(file, 5, 3, Rgb16{tweyn_test::v8(7), 0, 0}));
    else if (change == "removed")
        QVERIFY(QFile::remove(file));

    const bool stepped = w.shiftFrame(1);
    QVERIFY(tweyn_test::writeSolid(file, 4, 3, Rgb16{tweyn_test::v8(40), 0, 0}));
    QCOMPARE(stepped, loaded);
    QCOMPARE(shownRed(), red);
    QCOMPARE(w.frames->cacheHits() - hits_before, hits);
    QCOMPARE(fx.warnings, loaded ? QStringList() : QStringList{QStringLiteral("Failed to Load Image: ") + file
                                                              + QStringLiteral(" (Cannot open the file: No such file or directory)")});
}

void tst_frame_navigation::readAheadComesWithTexels_data()
{
    QTest::addColumn<int>("channel");  // of the request, after colour texels were built ahead
    QTest::addColumn<int>("sample");   // texel (0, 0) of side 0: R, G, B in 8 bits

    // Side 0 of frame 1 is (40, 0, 0) in 8-bit units.
    QTest::newRow("colour, as built ahead") << (int)Rgb << 0x280000;
    QTest::newRow("red, built again") << (int)Red << 0x282828;
    QTest::newRow("green, built again") << (int)Green << 0x000000;
}

// A frame read ahead brings its texels, built by its workers before it was
// asked for; asked for in another channel it brings texels of that one.
void tst_frame_navigation::readAheadComesWithTexels()
{
    QFETCH(int, channel);
    QFETCH(int, sample);

    frame_pipeline pipeline;
    std::unique_ptr<frame_pipeline::Frame> shown;
    connect(&pipeline, &frame_pipeline::frameReady, this, [&] { shown = pipeline.takeFrame(); });
    frame_pipeline::Source source;
    source.set = 1;
    for (int frame = 0; frame < 2; ++frame) {
        source.frame = frame;
        source.paths[0] = path(QStringLiteral("ten_a/f%1.png").arg(frame, 2, 10, QLatin1Char('0')));
        source.paths[1] = path(QStringLiteral("ten_b/f%1.png").arg(frame, 2, 10, QLatin1Char('0')));
        if (frame == 0) {
            // Shown first: the frame read ahead may hold as much as it.
            pipeline.request(source, false, false);
            QTRY_VERIFY_WITH_TIMEOUT(shown, tweyn_test::kHangMs);
            pipeline.noteShown(*shown);
            shown.reset();
        }
    }
    pipeline.readAhead(source, false);
    QTRY_VERIFY_WITH_TIMEOUT(!pipeline.readingAhead(), tweyn_test::kHangMs);
    QVERIFY(pipeline.aheadBytes() > 0);
    // Four 8-bit RGBA texels by three a side.
    QCOMPARE(pipeline.aheadTexelBytes(), (size_t)2 * 4 * 3 * 4);

    pipeline.setTexelChannel(channel);
    pipeline.request(source, false, false);
    QTRY_VERIFY_WITH_TIMEOUT(shown, tweyn_test::kHangMs);
    QCOMPARE(pipeline.cacheHits(), 1);
    QCOMPARE(pipeline.decodes(), 2);
    for (int side = 0; side < 2; ++side) {
        const mokq_Texels& texels = shown->texels[side];
        QVERIFY(!texels.empty());
        QCOMPARE(texels.channel, channel);
        QCOMPARE(texels.width, 4);
        QCOMPARE(texels.height, 3);
        QVERIFY(texels.eight_bit);
    }
    const unsigned char* t = shown->texels[0].bytes.get();
    QCOMPARE((t[0] << 16) | (t[1] << 8) | t[2], sample);
    QCOMPARE((int)t[3], 255);
}

void tst_frame_navigation::readoutFollowsFrame_data()
{
    QTest::addColumn<bool>("left");

    QTest::newRow("pointer over the pane") << false;
    QTest::newRow("pointer gone elsewhere") << true;
}

// With the pointer over a pane the readout shows each new frame's values
// under it, and its initial text once the set is cleared; with the pointer
// elsewhere the last readout stays through steps and the clear.
void tst_frame_navigation::readoutFollowsFrame()
{
    QFETCH(bool, left);

    QVERIFY(openTen());
    scope_window& w = *fx.window;
    QMouseEvent move(QEvent::MouseMove, QPointF(w.first_pane->rect().center()), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(w.first_pane, &move);
    const QString first = w.coordinate_label->text();
    QVERIFY2(first.contains(QStringLiteral("Color[20,0,0]/[0,20,0]")), qPrintable(first));
    if (left) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(w.first_pane, &leave);
    }

    for (int frame = 1; frame <= 2; ++frame) {
        trigger("action_frame_next");
        const QString value = QStringLiteral("Color[%1,0,0]/[0,%1,0]").arg(20 * (frame + 1));
        if (left)
            QCOMPARE(w.coordinate_label->text(), first);
        else
            QVERIFY2(w.coordinate_label->text().contains(value), qPrintable(w.coordinate_label->text()));
    }
    w.clearImageSet();
    QCOMPARE(w.coordinate_label->text(), left ? first : QStringLiteral("Coordinate and Color"));
}

void tst_frame_navigation::viewKeptWhileStepping_data()
{
    QTest::addColumn<int>("target");
    QTest::addColumn<bool>("kept");

    QTest::newRow("same size") << 1 << true;
    QTest::newRow("another size") << 2 << false;
}

// Zoom and pan survive a step to a frame of the same size; another size
// fits the new image.
void tst_frame_navigation::viewKeptWhileStepping()
{
    QFETCH(int, target);
    QFETCH(bool, kept);

    scope_window& w = *fx.window;
    w.clearImageSet();
    QVERIFY(w.openImageDirs(path("sizes_a"), path("sizes_b")));
    for (int i = 0; i < 3; ++i)
        QVERIFY(w.handleViewKey(1, Qt::Key_Plus));
    QVERIFY(w.handleViewKey(1, Qt::Key_4));
    const double zoom = w.screen_para->zoom;
    const double centre_x = w.screen_para->center_x;
    QVERIFY(zoom > w.screen_para->fitZoom());

    QVERIFY(w.gotoFrame(target));
    if (kept) {
        QCOMPARE(w.screen_para->zoom, zoom);
        QCOMPARE(w.screen_para->center_x, centre_x);
    } else {
        QCOMPARE(w.screen_para->image_width, 60.0);
        QCOMPARE(w.screen_para->zoom, w.screen_para->fitZoom());
    }
    // A newly opened set fits its first frame.
    QVERIFY(w.handleViewKey(1, Qt::Key_Plus));
    w.clearImageSet();
    QVERIFY(w.openImageDirs(path("sizes_a"), path("sizes_b")));
    QCOMPARE(w.screen_para->zoom, w.screen_para->fitZoom());
}

// A pane resized while a frame is installed or the layout changes (the
// switching flag up) is laid out for its new size once that is over: no
// part of it keeps an old picture.
void tst_frame_navigation::resizeDuringSwitchingIsApplied()
{
    QVERIFY(openTen());
    scope_window& w = *fx.window;
    w.switchDisplayMode(SplitHorizontally);
    QTRY_COMPARE(w.screen_para->pane_width, w.first_pane->width());
    const QSize before = w.size();

    w.screen_para->switching = true;
    w.resize(before + QSize(160, 60));
    QTRY_VERIFY(w.first_pane->width() != w.screen_para->pane_width);
    w.screen_para->switching = false;

    QTRY_COMPARE(w.screen_para->pane_width, w.first_pane->width());
    QTRY_COMPARE(w.screen_para->pane_height, w.first_pane->height());
    QTRY_COMPARE(w.flip_para->pane_w, w.index_pane->width());
    for (scope_pane* pane : {w.first_pane, w.second_pane}) {
        QTRY_VERIFY(!pane->grabFrameBuffer().isNull());
        QImage shown;
        QTRY_VERIFY((shown = pane->grabFrameBuffer(), pane->repaint(), shown == pane->grabFrameBuffer()));
    }
    w.resize(before);
    w.switchDisplayMode(Wiper);
}

QTEST_MAIN(tst_frame_navigation)
#include "tst_frame_navigation.moc"

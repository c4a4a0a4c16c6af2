// Input on the panes: keys, wheel and right-drag reach the view geometry
// with the right arguments, the left click flips the view, mouse moves
// place the wiper and the scope, fullscreen in and out, and the split
// layout that keeps both panes equal.

// Qt
#include <QDir>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QSplitterHandle>
#include <QStatusBar>
#include <QtTest>

// Local
#include "display_fixture.h"
#include "image_splitter.h"
#include "mokq_view_geometry.h"
#include "scope_dock.h"

using namespace display_test;

namespace {

// The view operations the input is expected to cause.
enum ViewOp { None, Zoom, Shift, OneToOne, Recenter };

// Runs a view operation on a state the test holds itself, so expected values come from the same
// geometry calls the rows name, not from numbers worked out by hand. Zoom reads only `a`, Shift
// reads both, and the others ignore them. None lands in the default branch and leaves the state as
// it was, so rows that expect no effect need no special case.
void apply(mokq_ScreenPara& s, int op, int a, int b)
{
    switch (op) {
    case Zoom: s.zViewShift(a); break;
    case Shift: s.XYViewShift(a, b); break;
    case OneToOne: s.viewOneToOne(); break;
    case Recenter: s.flipRecenter(); break;
    default: break;
    }
}

// Zoom and centre as text with 12 significant digits. Rounding noise in the last bits of the
// doubles does not fail a comparison, and a failed QCOMPARE prints both views in readable form.
QString viewOf(const mokq_ScreenPara& s)
{
    return QStringLiteral("zoom %1 centre (%2, %3)").arg(s.zoom, 0, 'g', 12).arg(s.center_x, 0, 'g', 12)
        .arg(s.center_y, 0, 'g', 12);
}

// Pane numbers as the data rows use them: 1 and 2 are the image panes, anything else gives the
// index pane. The tests pass the same 1 and 3 to handleViewKey().
scope_pane* paneOf(scope_window& w, int kind)
{
    return kind == 1 ? w.first_pane : kind == 2 ? w.second_pane : w.index_pane;
}

} // namespace

// Most tests copy the window's view state, run the expected operation on the copy, send the real
// input to a pane and compare the two. Qt Test calls init() and cleanup() around each data row as
// well as each plain test, so a mode, lock or cursor position set by one row cannot reach the
// next.
class tst_pane_input : public QObject
{
    Q_OBJECT

private:
    // Built once with the test object and shared by the tests that open it, while the windows come
    // and go.
    Pair pair;
    std::unique_ptr<Window> window;

    // An opened pair in `mode`, zoomed in and panned away from the fit so
    // that every view operation changes something.
    void openIn(short mode)
    {
        QVERIFY(window->open(pair));
        scope_window& w = **window;
        w.switchDisplayMode(mode);
        // Negative steps zoom in. Starting away from the fit matters for operations such as
        // Recenter: on a freshly opened pair it could leave the view as it is, and a key that did
        // nothing would look correct.
        w.screen_para->zViewShift(-20);
        w.screen_para->XYViewShift(1, 1);
    }

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        // The pair is a member, so it was constructed before this slot runs and only its result is
        // read here. A failure in initTestCase() makes Qt Test skip all the other tests.
        QVERIFY(pair.ok);
    }

    void init()
    {
        window.reset(new Window);
        QVERIFY(window->exposed);
    }

    // Runs after a failed row too, so a window that a failing test left in fullscreen or in the
    // middle of a drag is gone before the next one is made.
    void cleanup() { window.reset(); }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("pane");
        QTest::addColumn<short>("mode");
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        // The last three columns are the operation and its two arguments for apply(). Plus is -1
        // because fewer steps mean a larger zoom.
        QTest::newRow("plus") << int(Qt::Key_Plus) << 1 << short(Wiper) << int(Zoom) << -1 << 0;
        QTest::newRow("minus") << int(Qt::Key_Minus) << 1 << short(Wiper) << int(Zoom) << 1 << 0;
        QTest::newRow("0") << int(Qt::Key_0) << 1 << short(FirstImage) << int(OneToOne) << 0 << 0;
        QTest::newRow("home") << int(Qt::Key_Home) << 1 << short(FirstImage) << int(OneToOne) << 0 << 0;
        QTest::newRow("5") << int(Qt::Key_5) << 1 << short(Wiper) << int(Recenter) << 0 << 0;
        // The digits act as a number pad around 5. The left column (1, 4, 7) has a = 1 and the
        // right one (3, 6, 9) a = -1; the bottom row (1, 2, 3) has b = 1 and the top row (7, 8, 9)
        // b = -1. So 7 is (1, -1) and 3 is (-1, 1).
        QTest::newRow("1") << int(Qt::Key_1) << 1 << short(Wiper) << int(Shift) << 1 << 1;
        QTest::newRow("2") << int(Qt::Key_2) << 1 << short(Wiper) << int(Shift) << 0 << 1;
        QTest::newRow("3") << int(Qt::Key_3) << 1 << short(Wiper) << int(Shift) << -1 << 1;
        QTest::newRow("4") << int(Qt::Key_4) << 1 << short(Wiper) << int(Shift) << 1 << 0;
        QTest::newRow("6") << int(Qt::Key_6) << 1 << short(Wiper) << int(Shift) << -1 << 0;
        QTest::newRow("7") << int(Qt::Key_7) << 1 << short(Wiper) << int(Shift) << 1 << -1;
        QTest::newRow("8") << int(Qt::Key_8) << 1 << short(Wiper) << int(Shift) << 0 << -1;
        QTest::newRow("9") << int(Qt::Key_9) << 1 << short(Wiper) << int(Shift) << -1 << -1;
        // The second pane has no view of its own: both panes draw from the one `screen_para`, so a
        // key pressed there must change the same state as a key on the first pane.
        QTest::newRow("plus on the right pane") << int(Qt::Key_Plus) << 2 << short(SplitHorizontally) << int(Zoom)
                                                << -1 << 0;
        QTest::newRow("9 on the lower pane") << int(Qt::Key_9) << 2 << short(SplitVertically) << int(Shift) << -1
                                             << -1;
        QTest::newRow("7 on the index pane") << int(Qt::Key_7) << 3 << short(Wiper) << int(None) << 0 << 0;
        QTest::newRow("a key without a binding") << int(Qt::Key_Q) << 1 << short(Wiper) << int(None) << 0 << 0;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, pane);
        QFETCH(short, mode);
        QFETCH(int, op);
        QFETCH(int, a);
        QFETCH(int, b);
        openIn(mode);
        scope_window& w = **window;
        // A copy, taken before the key is sent. The operation runs on it alone, and the window's
        // own state changes only through the input.
        mokq_ScreenPara expected = *w.screen_para;
        apply(expected, op, a, b);
        // Guards the row itself: if the operation left this view unchanged, the final comparison
        // would pass even with the key ignored.
        if (op != None)
            QVERIFY(viewOf(expected) != viewOf(*w.screen_para));
        sendKey(paneOf(w, pane), key);
        QCOMPARE(viewOf(*w.screen_para), viewOf(expected));
    }

    void arrowKeysStepFrames()
    {
        QTemporaryDir dirs;
        // Two directories of three 8 x 8 images, f0.png to f2.png, whose first channel is 0, 40
        // and 80. The file names match across the directories.
        for (const char* sub : {"a", "b"}) {
            QVERIFY(QDir(dirs.path()).mkpath(QLatin1String(sub)));
            for (int i = 0; i < 3; ++i)
                QVERIFY(tweyn_test::writeSolid(dirs.filePath(QStringLiteral("%1/f%2.png").arg(sub).arg(i)), 8, 8,
                                               {tweyn_test::v8(40 * i), 0, 0}));
        }
        scope_window& w = **window;
        QVERIFY(w.openImageDirs(dirs.filePath("a"), dirs.filePath("b")));
        QCOMPARE(w.currentFrameIndex(), 0);
        // Called directly instead of through a key event, so the return value can be checked as
        // well: true means the key was taken. Right goes from frame 0 to 1 and Left back to 0.
        QVERIFY(w.handleViewKey(1, Qt::Key_Right));
        QCOMPARE(w.currentFrameIndex(), 1);
        QVERIFY(w.handleViewKey(1, Qt::Key_Left));
        QCOMPARE(w.currentFrameIndex(), 0);
    }

    void keysOfTheIndexPaneAreNotHandled()
    {
        openIn(Wiper);
        scope_window& w = **window;
        for (int key : {Qt::Key_Plus, Qt::Key_5, Qt::Key_F4, Qt::Key_Escape})
            QVERIFY(!w.handleViewKey(3, key));
        // The counterpart to the loop: Escape, just refused for pane 3, is accepted for pane 1, so
        // the refusal depends on the pane and not on the key.
        QVERIFY(w.handleViewKey(1, Qt::Key_Escape));
    }

    void functionKeys()
    {
        openIn(Wiper);
        scope_window& w = **window;
        sendKey(w.first_pane, Qt::Key_F4);
        QCOMPARE(w.display_mode, short(InputInScope));
        // Sent to the same window without a reset, so the channel key is checked while a scope
        // mode is showing.
        sendKey(w.first_pane, Qt::Key_F3);
        QCOMPARE(w.first_pane->channel, Red);
    }

    void nothingWithoutAPair()
    {
        // No pair is opened here, so openIn() is not used and the window stays as init() made it.
        scope_window& w = **window;
        const QString before = viewOf(*w.screen_para);
        const QPoint wiper = w.first_pane->wiper_pos;
        for (int key : {Qt::Key_Plus, Qt::Key_5, Qt::Key_8, Qt::Key_F4, Qt::Key_F11}) {
            // Each key goes in both ways: as an event to the pane, and as a direct call that must
            // report it as not handled.
            sendKey(w.first_pane, key);
            QVERIFY(!w.handleViewKey(1, key));
        }
        sendWheel(w.first_pane, 120);
        sendMouse(w.first_pane, QEvent::MouseButtonPress, QPoint(50, 50), Qt::RightButton, Qt::RightButton);
        moveMouse(w.first_pane, QPoint(70, 60), Qt::RightButton);
        sendMouse(w.first_pane, QEvent::MouseButtonPress, QPoint(50, 50), Qt::LeftButton, Qt::LeftButton);
        // Without a pair even the right press must not start a drag. With a pair open, the index
        // pane does start one, although it pans nothing.
        QVERIFY(!w.first_pane->dragging);
        QCOMPARE(viewOf(*w.screen_para), before);
        QCOMPARE(w.first_pane->wiper_pos, wiper);
        // Covers F4 and the left click together, as either could have switched the mode.
        QCOMPARE(w.display_mode, short(NoImage));
        QVERIFY(!w.isFullScreen());
    }

    void zoomInTheStatusBar_data()
    {
        QTest::addColumn<QStringList>("commands");  // action names, "wheel" or "clear"
        QTest::addColumn<QString>("text");           // "fit": the percentage of the fit
        QTest::newRow("opened, whole image") << QStringList() << "fit";
        // Going to real size first gives the later steps a known start of 100 %, whatever size the
        // pane has on the machine running the test.
        QTest::newRow("real size") << QStringList{"action_zoom_real_size"} << "100 %";
        QTest::newRow("one step in") << QStringList{"action_zoom_real_size", "action_zoom_zoom_up"} << "104 %";
        QTest::newRow("one step out") << QStringList{"action_zoom_real_size", "action_zoom_zoom_down"} << "96 %";
        // The percentages agree with a factor of 1.04 per step. One step in gives 104 %, one step
        // out 1 / 1.04 = 0.9615, shown as 96 %. A wheel notch is 12 steps, and 1.04 to the power
        // of 12 is about 1.601, shown as 160 %.
        QTest::newRow("a wheel notch in") << QStringList{"action_zoom_real_size", "wheel"} << "160 %";
        QTest::newRow("recentred") << QStringList{"action_zoom_real_size", "action_zoom_recneter"} << "fit";
        QTest::newRow("cleared") << QStringList{"action_zoom_real_size", "clear"} << "";
    }

    // The status bar shows the zoom beside the frame text after every
    // change of the view.
    void zoomInTheStatusBar()
    {
        QFETCH(QStringList, commands);
        QFETCH(QString, text);
        QVERIFY(window->open(pair));
        scope_window& w = **window;
        // The commands run in order on one window. Any string other than "wheel" and "clear" is
        // taken as the name of an action.
        for (const QString& command : commands) {
            if (command == QLatin1String("wheel"))
                sendWheel(w.first_pane, 120);
            else if (command == QLatin1String("clear"))
                w.clearImageSet();
            else
                action(w, qPrintable(command))->trigger();
        }
        if (text == QLatin1String("fit")) {
            // Worked out at run time because the pane size depends on the layout. The smaller
            // ratio decides, as the whole image has to fit: a pane three times as wide as the
            // image but only twice as high gives 200 %.
            const double fit = qMin(double(w.first_pane->width()) / kImageW, double(w.first_pane->height()) / kImageH);
            text = QString::number(qRound(fit * 100)) + " %";
        }
        QLabel* label = w.findChild<QLabel*>(QStringLiteral("zoom_label"));
        QVERIFY(label);
        QCOMPARE(label->text(), text);
        QCOMPARE(label->parentWidget(), w.statusBar());
        // Position is checked as well as parent: the label has to stand between the frame text and
        // the progress bar.
        QVERIFY(label->x() > w.frame_label->x());
        QVERIFY(label->x() < w.progress_bar->x());
    }

    void wheel_data()
    {
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("pane");
        QTest::addColumn<short>("mode");
        QTest::addColumn<QPointF>("at");  // cursor, fractions of the pane from its top-left
        QTest::addColumn<int>("steps");   // zoom steps; 0 with a pane that takes none
        // Ten units of delta make one step, with the sign turned round: 120 gives -12, which zooms
        // in, and 240 gives -24.
        QTest::newRow("a notch away") << 120 << 1 << short(Wiper) << QPointF(0.5, 0.5) << -12;
        QTest::newRow("a notch towards") << -120 << 1 << short(Wiper) << QPointF(0.5, 0.5) << 12;
        QTest::newRow("a fine step") << 15 << 1 << short(Wiper) << QPointF(0.5, 0.5) << -1;
        // The division by ten drops the remainder: 15 still gives one step, but 9 gives none and
        // the view must stay exactly as it was.
        QTest::newRow("less than a step") << 9 << 1 << short(Wiper) << QPointF(0.5, 0.5) << 0;
        QTest::newRow("in, near the top-left") << 120 << 1 << short(Wiper) << QPointF(0.1, 0.15) << -12;
        QTest::newRow("out, near the bottom-right") << -120 << 1 << short(FirstImage) << QPointF(0.9, 0.8) << 12;
        QTest::newRow("right pane, off centre") << 120 << 2 << short(SplitHorizontally) << QPointF(0.7, 0.3) << -12;
        QTest::newRow("lower pane, off centre") << 240 << 2 << short(SplitVertically) << QPointF(0.2, 0.6) << -24;
        // A full notch, yet zero steps: the index pane takes no zoom whatever the delta.
        QTest::newRow("index pane") << 120 << 3 << short(Wiper) << QPointF(0.3, 0.3) << 0;
    }

    // The wheel zooms about the point under the cursor: the image point
    // drawn there stays there (to within a pane pixel).
    void wheel()
    {
        QFETCH(int, delta);
        QFETCH(int, pane);
        QFETCH(short, mode);
        QFETCH(QPointF, at);
        QFETCH(int, steps);
        openIn(mode);
        scope_window& w = **window;
        scope_pane* target = paneOf(w, pane);
        const QPoint cursor(int(at.x() * target->width()), int(at.y() * target->height()));
        // A reference into the live state, not a copy, so the second conversion below sees the
        // view after the wheel. The split modes occur only in rows for pane 2, which is why the
        // second pane's geometry is the right one for them.
        const mokq_PanePara& para = mode == SplitHorizontally ? w.screen_para->side_second
                                  : mode == SplitVertically ? w.screen_para->stack_second
                                                            : w.screen_para->single;
        // The centre of the pane pixel under the cursor, y from the bottom.
        const QPointF viewport(cursor.x() + 0.5, target->height() - cursor.y() - 0.5);
        double x0, y0;
        para.viewportToPixelCoo(viewport.x(), viewport.y(), &x0, &y0);
        // Gives the expected zoom only. This copy zooms about the centre, so with the cursor
        // elsewhere its centre differs from the window's and must not be compared.
        mokq_ScreenPara about_centre = *w.screen_para;
        about_centre.zViewShift(steps);
        const QString view_before = viewOf(*w.screen_para);

        sendWheel(target, delta, cursor);
        QCOMPARE(w.screen_para->zoom, about_centre.zoom);
        if (steps == 0) {
            QCOMPARE(viewOf(*w.screen_para), view_before);
            return;
        }
        double x1, y1;
        para.viewportToPixelCoo(viewport.x(), viewport.y(), &x1, &y1);
        // One pane pixel covers 1 / zoom image pixels, so at zoom 2 the point may drift by half an
        // image pixel.
        const double tolerance = 1.0 / w.screen_para->zoom;
        QVERIFY2(qAbs(x1 - x0) <= tolerance && qAbs(y1 - y0) <= tolerance,
                 qPrintable(QString("(%1, %2) became (%3, %4)").arg(x0).arg(y0).arg(x1).arg(y1)));
    }

    void rightDrag_data()
    {
        QTest::addColumn<int>("pane");
        QTest::addColumn<short>("mode");
        QTest::newRow("single") << 1 << short(Wiper);
        QTest::newRow("lower pane") << 2 << short(SplitVertically);
    }

    // Each move pans by its own difference; the image point under the
    // mouse follows the mouse.
    void rightDrag()
    {
        QFETCH(int, pane);
        QFETCH(short, mode);
        openIn(mode);
        scope_window& w = **window;
        scope_pane* target = paneOf(w, pane);
        const mokq_PanePara& para = mode == SplitVertically ? w.screen_para->stack_second : w.screen_para->single;
        const QPoint start(target->width() / 2, target->height() / 2);
        double px0, py0;
        // The same image point is looked up again after the drag at the new mouse position.
        // Subtracting y from the height turns widget y into viewport y.
        para.viewportToPixelCoo(start.x(), target->height() - start.y(), &px0, &py0);

        mokq_ScreenPara expected = *w.screen_para;
        // One step for each mouse move below, with x negated and y kept. The first move is (4, 2),
        // giving (-4, 2). The second goes from (4, 2) to (10, 5), a difference of (6, 3), giving
        // (-6, 3); measured from the press it would be (-10, 5) and pan too far.
        expected.XYViewStep(-4, 2);
        expected.XYViewStep(-6, 3);
        sendMouse(target, QEvent::MouseButtonPress, start, Qt::RightButton, Qt::RightButton);
        QVERIFY(target->dragging);
        moveMouse(target, start + QPoint(4, 2), Qt::RightButton);
        moveMouse(target, start + QPoint(10, 5), Qt::RightButton);
        QCOMPARE(viewOf(*w.screen_para), viewOf(expected));

        const QPoint end = start + QPoint(10, 5);
        double px1, py1;
        para.viewportToPixelCoo(end.x(), target->height() - end.y(), &px1, &py1);
        // One pane pixel in image units, plus a little slack for floating-point rounding.
        const double tolerance = 1.0 / w.screen_para->zoom + 1e-9;
        QVERIFY2(qAbs(px1 - px0) <= tolerance && qAbs(py1 - py0) <= tolerance,
                 qPrintable(QStringLiteral("(%1, %2) -> (%3, %4)").arg(px0).arg(py0).arg(px1).arg(py1)));

        sendMouse(target, QEvent::MouseButtonRelease, end, Qt::RightButton, Qt::NoButton);
        QVERIFY(!target->dragging);
        const QString after = viewOf(*w.screen_para);
        // No button is held now. A drag that outlived its release would pan by this large move.
        moveMouse(target, end + QPoint(20, 20));
        QCOMPARE(viewOf(*w.screen_para), after);
    }

    void indexPaneDragPansNothing()
    {
        openIn(Wiper);
        scope_window& w = **window;
        const QString before = viewOf(*w.screen_para);
        sendMouse(w.index_pane, QEvent::MouseButtonPress, QPoint(40, 40), Qt::RightButton, Qt::RightButton);
        // The press does set the drag flag on this pane, so the unchanged view below shows that
        // the moves are ignored, not that the drag never began.
        QVERIFY(w.index_pane->dragging);
        moveMouse(w.index_pane, QPoint(60, 50), Qt::RightButton);
        QCOMPARE(viewOf(*w.screen_para), before);
    }

    void clicks_data()
    {
        QTest::addColumn<short>("mode");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<short>("after");
        QTest::addColumn<bool>("flips");   // first_pane's wiper_vertical
        QTest::newRow("first image") << short(FirstImage) << false << short(SecondImage) << false;
        // The lock does not stop the swap between the two single images. It does hold the wiper's
        // direction and the swap between the two scope modes, while the split modes ignore the
        // click either way.
        QTest::newRow("first image, locked") << short(FirstImage) << true << short(SecondImage) << false;
        QTest::newRow("second image") << short(SecondImage) << false << short(FirstImage) << false;
        QTest::newRow("second image, locked") << short(SecondImage) << true << short(FirstImage) << false;
        QTest::newRow("wiper") << short(Wiper) << false << short(Wiper) << true;
        QTest::newRow("wiper, locked") << short(Wiper) << true << short(Wiper) << false;
        QTest::newRow("first in scope") << short(InputInScope) << false << short(OutputInScope) << false;
        QTest::newRow("first in scope, locked") << short(InputInScope) << true << short(InputInScope) << false;
        QTest::newRow("second in scope") << short(OutputInScope) << false << short(InputInScope) << false;
        QTest::newRow("second in scope, locked") << short(OutputInScope) << true << short(OutputInScope) << false;
        QTest::newRow("side by side") << short(SplitHorizontally) << false << short(SplitHorizontally) << false;
        QTest::newRow("stacked, locked") << short(SplitVertically) << true << short(SplitVertically) << false;
    }

    void clicks()
    {
        QFETCH(short, mode);
        QFETCH(bool, locked);
        QFETCH(short, after);
        QFETCH(bool, flips);
        openIn(mode);
        scope_window& w = **window;
        w.wiper_locked = locked;
        // Read before the click, so the test checks for a change of direction and does not depend
        // on which one a new window starts with.
        const bool vertical = w.first_pane->wiper_vertical;
        sendMouse(w.first_pane, QEvent::MouseButtonPress, QPoint(30, 30), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(w.display_mode, after);
        QCOMPARE(w.first_pane->wiper_vertical, flips ? !vertical : vertical);
        QCOMPARE(w.wiper_locked, locked);
        // The index pane only repaints on a click.
        sendMouse(w.index_pane, QEvent::MouseButtonPress, QPoint(30, 30), Qt::LeftButton, Qt::LeftButton);
        QCOMPARE(w.display_mode, after);
    }

    void follow_data()
    {
        QTest::addColumn<short>("mode");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("pane");
        QTest::addColumn<bool>("wiper_moves");
        QTest::addColumn<bool>("scope_moves");
        QTest::newRow("wiper") << short(Wiper) << false << 1 << true << false;
        QTest::newRow("wiper, locked") << short(Wiper) << true << 1 << false << false;
        QTest::newRow("first in scope") << short(InputInScope) << false << 1 << false << true;
        QTest::newRow("second in scope") << short(OutputInScope) << false << 1 << false << true;
        QTest::newRow("second in scope, locked") << short(OutputInScope) << true << 1 << false << false;
        QTest::newRow("first image") << short(FirstImage) << false << 1 << false << false;
        QTest::newRow("side by side, left") << short(SplitHorizontally) << false << 1 << false << false;
        QTest::newRow("stacked, lower") << short(SplitVertically) << false << 2 << false << false;
        // The mode alone is not enough: the mouse must be over an image pane for the wiper to
        // follow it.
        QTest::newRow("wiper, over the index") << short(Wiper) << false << 3 << false << false;
    }

    // A move to widget y 0 is the pane's top: stored as its height.
    void follow()
    {
        QFETCH(short, mode);
        QFETCH(bool, locked);
        QFETCH(int, pane);
        QFETCH(bool, wiper_moves);
        QFETCH(bool, scope_moves);
        openIn(mode);
        scope_window& w = **window;
        w.wiper_locked = locked;
        scope_pane* first = w.first_pane;
        const QPoint wiper(11, 12), scope(13, 14);
        // Known positions that differ from each other and from the target, so a cursor that moved
        // by mistake, or took the other one's value, shows up.
        first->wiper_pos = wiper;
        first->scope_pos = scope;
        // Emptied so that the text checked below must come from this move. It is expected in each
        // row, also with the lock on or over the index pane.
        w.coordinate_label->clear();
        scope_pane* target = paneOf(w, pane);
        moveMouse(target, QPoint(37, 0));
        // Stored y is the pane height minus widget y. Widget y 0 gives the full height, and the
        // last row, height - 1, gives 1.
        const QPoint stored(37, target->height());
        QCOMPARE(first->wiper_pos, wiper_moves ? stored : wiper);
        QCOMPARE(first->scope_pos, scope_moves ? stored : scope);
        QVERIFY2(w.coordinate_label->text().startsWith("Coo("), qPrintable(w.coordinate_label->text()));
        moveMouse(target, QPoint(38, target->height() - 1));
        if (wiper_moves)
            QCOMPARE(first->wiper_pos, QPoint(38, 1));
        if (scope_moves)
            QCOMPARE(first->scope_pos, QPoint(38, 1));
    }

    void escapeResetsCursors()
    {
        openIn(Wiper);
        scope_window& w = **window;
        sendMouse(w.first_pane, QEvent::MouseButtonPress, QPoint(40, 40), Qt::RightButton, Qt::RightButton);
        sendKey(w.first_pane, Qt::Key_Escape);
        // Escape during a right drag must not take the closed hand away from the pane being
        // dragged. Only after the release does the same key bring back the arrow.
        QCOMPARE(w.first_pane->cursor().shape(), Qt::ClosedHandCursor);
        QCOMPARE(w.index_pane->cursor().shape(), Qt::ArrowCursor);
        sendMouse(w.first_pane, QEvent::MouseButtonRelease, QPoint(40, 40), Qt::RightButton, Qt::NoButton);
        sendKey(w.first_pane, Qt::Key_Escape);
        QCOMPARE(w.first_pane->cursor().shape(), Qt::ArrowCursor);
    }

    void zoomActions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("op");
        QTest::addColumn<int>("a");
        QTest::addColumn<int>("b");
        QTest::newRow("real size") << "action_zoom_real_size" << int(OneToOne) << 0 << 0;
        QTest::newRow("recentre") << "action_zoom_recneter" << int(Recenter) << 0 << 0;
        QTest::newRow("zoom up") << "action_zoom_zoom_up" << int(Zoom) << -1 << 0;
        QTest::newRow("zoom down") << "action_zoom_zoom_down" << int(Zoom) << 1 << 0;
        // The scroll actions carry the same arguments as the digit keys: up matches 8 at (0, -1)
        // and left matches 4 at (1, 0).
        QTest::newRow("scroll up") << "action_zoom_scroll_up" << int(Shift) << 0 << -1;
        QTest::newRow("scroll down") << "action_zoom_scroll_down" << int(Shift) << 0 << 1;
        QTest::newRow("scroll left") << "action_zoom_scroll_left" << int(Shift) << 1 << 0;
        QTest::newRow("scroll right") << "action_zoom_scroll_right" << int(Shift) << -1 << 0;
    }

    void zoomActions()
    {
        QFETCH(QString, name);
        QFETCH(int, op);
        QFETCH(int, a);
        QFETCH(int, b);
        openIn(SplitHorizontally);
        scope_window& w = **window;
        mokq_ScreenPara expected = *w.screen_para;
        apply(expected, op, a, b);
        // trigger() fires the action without opening a menu or sending a shortcut, so only the
        // action's own effect on the view is tested.
        action(w, qPrintable(name))->trigger();
        QCOMPARE(viewOf(*w.screen_para), viewOf(expected));
    }

    void fullscreenNeedsAPair()
    {
        scope_window& w = **window;
        // Both ways in are tried, the direct call and the key, and neither may hide the menu bar
        // or change the window state.
        w.toggleFullscreen();
        sendKey(w.first_pane, Qt::Key_F11);
        QVERIFY(!w.isFullScreen());
        QVERIFY(w.menuBar()->isVisible());
    }

    // Leaving shows every bar and dock, also one hidden before, and puts
    // the window back where it was.
    void fullscreenInAndOut()
    {
        openIn(Wiper);
        scope_window& w = **window;
        // Hidden beforehand so that the check after leaving shows the docks are all made visible,
        // not put back to their earlier state.
        w.chart_dock->hide();
        const QSize size = w.size();
        const QPoint pos = w.pos();

        action(w, "action_zoom_fullscreen")->trigger();
        // The window system may apply the state change later, so this and the size checks poll
        // instead of reading once.
        QTRY_VERIFY(w.isFullScreen());
        QVERIFY(!w.menuBar()->isVisible());
        QVERIFY(!w.statusBar()->isVisible());
        for (scope_dock* dock : {w.index_dock, w.chart_dock, w.stat_dock})
            QVERIFY(!dock->isVisible());
        QCOMPARE(w.saved_geometry_rect.size(), size);
        QCOMPARE(w.saved_geometry_pos, pos);
        QTRY_COMPARE(w.size(), QGuiApplication::screens().first()->geometry().size());

        // With the bars hidden the pane's own key table leaves fullscreen.
        sendKey(w.first_pane, Qt::Key_F11);
        QTRY_VERIFY(!w.isFullScreen());
        QVERIFY(w.menuBar()->isVisible());
        QVERIFY(w.statusBar()->isVisible());
        for (scope_dock* dock : {w.index_dock, w.chart_dock, w.stat_dock})
            QVERIFY(dock->isVisible());
        QTRY_COMPARE(w.size(), size);
        QTRY_COMPARE(w.pos(), pos);
    }

    void splitStaysInHalves_data()
    {
        QTest::addColumn<short>("mode");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("side by side, odd sum") << short(SplitHorizontally) << 300 << 151;
        QTest::newRow("stacked, even sum") << short(SplitVertically) << 50 << 250;
    }

    // Whatever sizes the handle or a resize leave, the panes end up equal.
    void splitStaysInHalves()
    {
        QFETCH(short, mode);
        QFETCH(int, first);
        QFETCH(int, second);
        openIn(mode);
        scope_window& w = **window;
        ImageSplitter* splitter = w.image_splitter;
        QCOMPARE(splitter->handleWidth(), 1);
        const int total = splitter->sizes().value(0) + splitter->sizes().value(1);
        // QSplitter scales the sizes to the room it has, so they act as proportions: 300 and 151
        // give the first pane about two thirds, 50 and 250 about one sixth. The sum therefore
        // still equals `total` afterwards.
        splitter->setSizes({first, second});
        // Makes sure the split really is uneven, or the equal halves below would prove nothing.
        QVERIFY(splitter->sizes().value(0) != splitter->sizes().value(1));
        // setSizes() does not emit splitterMoved(), so the slot is called by hand.
        w.ImageSplitterMoved(0, 1);
        QList<int> sizes = splitter->sizes();
        // An odd total cannot be halved exactly: 451 becomes 225 and 226, hence the allowance of
        // one pixel.
        QVERIFY2(qAbs(sizes.value(0) - sizes.value(1)) <= 1, qPrintable(QString::number(sizes.value(0))));
        QCOMPARE(sizes.value(0) + sizes.value(1), total);

        // A drag of the handle snaps back to the middle.
        QSplitterHandle* handle = splitter->handle(1);
        const bool horizontal = mode == SplitHorizontally;
        // The handle is one pixel thick, so the coordinate across it has to be 0; along its length
        // the middle is used. Handle 1 is the one between the two panes, as QSplitter keeps handle
        // 0 hidden.
        const QPoint grip(horizontal ? 0 : handle->width() / 2, horizontal ? handle->height() / 2 : 0);
        const QPoint moved = grip + (horizontal ? QPoint(-60, 0) : QPoint(0, -40));
        sendMouse(handle, QEvent::MouseButtonPress, grip, Qt::LeftButton, Qt::LeftButton);
        moveMouse(handle, moved, Qt::LeftButton);
        sendMouse(handle, QEvent::MouseButtonRelease, moved, Qt::LeftButton, Qt::NoButton);
        sizes = splitter->sizes();
        QVERIFY(qAbs(sizes.value(0) - sizes.value(1)) <= 1);
        QVERIFY(qAbs(w.first_pane->width() - w.second_pane->width()) <= 1);
        QVERIFY(qAbs(w.first_pane->height() - w.second_pane->height()) <= 1);

        // A resize of the window keeps them equal too.
        w.resize(w.width() + 31, w.height() + 17);
        // The panes were already equal before the resize, so equality alone could pass too early.
        // Waiting for a different sum makes sure the new layout has arrived.
        QTRY_VERIFY(qAbs(splitter->sizes().value(0) - splitter->sizes().value(1)) <= 1
                    && splitter->sizes().value(0) + splitter->sizes().value(1) != total);
    }

    void onePaneAndBack()
    {
        openIn(SplitHorizontally);
        scope_window& w = **window;
        ImageSplitter* splitter = w.image_splitter;
        w.switchDisplayMode(Wiper);
        QVERIFY(!w.second_pane->isVisible());
        // With one pane the handle takes no room and shows a plain arrow instead of a resize
        // cursor, so the first pane fills the whole splitter.
        QCOMPARE(splitter->handleWidth(), 0);
        QCOMPARE(w.first_pane->size(), splitter->size());
        QCOMPARE(splitter->handle(1)->cursor().shape(), Qt::ArrowCursor);
        w.switchDisplayMode(SplitHorizontally);
        QCOMPARE(splitter->handleWidth(), 1);
        QVERIFY(qAbs(w.first_pane->width() - w.second_pane->width()) <= 1);
        // The two panes and the one-pixel handle add up to the full width, so nothing is lost on
        // the way back from a single pane.
        QCOMPARE(w.first_pane->width() + w.second_pane->width() + 1, splitter->width());
    }

    // A splitter that was never laid out is left alone.
    void splitterNotLaidOut()
    {
        initTweynResources();
        // Built directly, not through the fixture, and never shown, so the splitter has had no
        // layout and its sizes add up to 0.
        scope_window w;
        ImageSplitter* splitter = w.image_splitter;
        const QList<int> before = splitter->sizes();
        QCOMPARE(before.value(0) + before.value(1), 0);
        const int handle_width = splitter->handleWidth();
        // With a total of 0 there is nothing to halve. Both calls must leave the handle width as
        // well as the sizes untouched, even though two panes are asked for.
        w.setSplitSizes(2);
        w.equalizeSplit();
        QCOMPARE(splitter->handleWidth(), handle_width);
        QCOMPARE(splitter->sizes(), before);
    }
};

// Supplies main() with an application object and runs the private slots. The moc file has to be
// included after it because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_MAIN(tst_pane_input)
#include "tst_pane_input.moc"

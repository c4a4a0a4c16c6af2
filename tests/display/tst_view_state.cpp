// The view state: which actions are enabled and checked, the display modes
// and their pane layouts, rotations, channels, the wiper lock and
// recentring, and the view geometry kept in step with the pane size.

// Qt
#include <QDockWidget>
#include <algorithm>
#include <QIcon>
#include <QtTest>

// Local
#include "display_fixture.h"
#include "image_splitter.h"
#include "mokq_view_geometry.h"
#include "scope_dock.h"
#include "zoom_status.h"
#include "scope_table.h"

using namespace display_test;

namespace {

// Renders at a fixed 16 by 16 request and in one pixel format, so that two icons can be compared
// as images. QImage equality takes the format into account as well as the pixels.
QImage iconImage(const QIcon& icon)
{
    return icon.pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

// Compares rendered pixels because QIcon has no equality operator. The expected icon is loaded
// afresh from the resource path and goes through the same conversion as the action's own icon.
bool showsIcon(QAction* a, const char* path)
{
    return iconImage(a->icon()) == iconImage(QIcon(QLatin1String(path)));
}

// The order matters: modeActions_data() pairs entry i with the mode value FirstImage + i, so index
// 2, the wiper, stands for FirstImage + 2. Difference is reached by rotation and has no entry
// here.
const char* const kModeActions[] = {
    "action_view_first_image", "action_view_second_image", "action_view_wiper",
    "action_view_input_in_scope", "action_view_output_in_scope", "action_view_split_horizontally",
    "action_view_split_vertically",
};

// Returns the names in table order. Comparing the result with a one-element list therefore proves
// two things at once: the expected action is checked and the other six are not.
QStringList checkedModeActions(scope_window& w)
{
    QStringList names;
    for (const char* name : kModeActions)
        if (action(w, name)->isChecked())
            names << QLatin1String(name);
    return names;
}

// Each split mode has its own pair of pane geometries, while the other modes share the single one.
// The result is a reference into the live state, so a caller that keeps it sees later updates.
const mokq_PanePara& firstPara(const mokq_ScreenPara& s, short mode)
{
    return mode == SplitHorizontally ? s.side_first : mode == SplitVertically ? s.stack_first : s.single;
}

// Meaningful only for the two split modes. Any mode other than SplitVertically yields the side by
// side geometry, so callers test for a split first.
const mokq_PanePara& secondPara(const mokq_ScreenPara& s, short mode)
{
    return mode == SplitVertically ? s.stack_second : s.side_second;
}

} // namespace

// The image pair is shared by the whole run, while the window is rebuilt for each test function
// and each data row. A test can thus change mode, lock or table without affecting the next, but
// must open the pair itself if it needs one.
class tst_view_state : public QObject
{
    Q_OBJECT

private:
    Pair pair;
    // Dereferenced twice in the tests: once for the pointer, once for the fixture, which gives the
    // scope_window.
    std::unique_ptr<Window> window;

private slots:
    // The pair is a member and so already exists when this runs. If the check fails here, QtTest
    // skips the test functions.
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(pair.ok);
    }

    // A failed check here keeps QtTest from running the test function, so the tests can rely on an
    // exposed window with real pane sizes.
    void init()
    {
        window.reset(new Window);
        QVERIFY(window->exposed);
    }

    // Runs after a failed test too, since a failing QVERIFY merely returns from the test function.
    void cleanup() { window.reset(); }

    void beforeAnyPair()
    {
        scope_window& w = **window;
        QCOMPARE(w.display_mode, short(NoImage));
        // A managed action added or removed changes this count, which has to be updated with it.
        QCOMPARE(w.state_actions.size(), 36);
        for (QAction* a : w.state_actions) {
            // The action's data holds its enabling condition as an integer. Zero means usable
            // without a pair; any other value must leave the action disabled here. An action with
            // no data also reads as zero.
            const int enabling = a->data().toInt();
            QVERIFY2(a->isEnabled() == (enabling == 0), qPrintable(a->objectName()));
            QVERIFY(a->isCheckable());
        }
        // Named checks back up the loop, which compares the enabled state only with the actions'
        // own data.
        QVERIFY(!action(w, "action_view_wiper")->isEnabled());
        QVERIFY(!action(w, "action_data_image_props")->isEnabled());
        QVERIFY(action(w, "action_view_rgb")->isChecked());
        QVERIFY(checkedModeActions(w).isEmpty());
        QAction* lock = action(w, "action_view_lock_wiper_pos");
        QVERIFY(!lock->isEnabled());
        // The loop above requires the managed actions to be checkable, so the lock is not one of
        // them. It shows its state by its icon instead of a check mark.
        QVERIFY(!lock->isCheckable());
        QVERIFY(showsIcon(lock, ":/images/show_unlock_pos.png"));

        // Slots and operations are inert without a pair.
        QAction* recenter = action(w, "action_view_recenter_wiper_scope");
        // This action stays enabled without a pair, so a trigger does reach its slot and the slot
        // itself has to do nothing.
        QVERIFY(recenter->isEnabled());
        recenter->trigger();
        // Called directly because the action is disabled at this point, and triggering a disabled
        // action would not run the slot.
        w.on_action_view_wiper_triggered();
        w.rotateDisplayMode();
        w.setColorChannel(Blue);
        w.toggleWiperLock();
        QCOMPARE(w.display_mode, short(NoImage));
        QVERIFY(!w.wiper_locked);
        QCOMPARE(w.first_pane->channel, Rgb);
        QVERIFY(!w.second_pane->isVisible());
    }

    void openingLandsInWiper()
    {
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        QCOMPARE(w.display_mode, short(Wiper));
        QCOMPARE(checkedModeActions(w), QStringList{"action_view_wiper"});
        for (QAction* a : w.state_actions)
            QVERIFY2(a->isEnabled(), qPrintable(a->objectName()));
        // A new selection clears the set first.
        w.switchDisplayMode(SplitVertically);
        // The window is left in a split mode before the set is cleared, so reopening must bring
        // back both the wiper mode and the single pane rather than keep the old layout.
        w.clearImageSet();
        QVERIFY(window->open(pair));
        QCOMPARE(w.display_mode, short(Wiper));
        QVERIFY(!w.second_pane->isVisible());
    }

    void modeActions_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<short>("mode");
        // Seven is the length of kModeActions; the two have to change together.
        for (int i = 0; i < 7; ++i) {
            const short mode = short(FirstImage + i);
            // kModeActions lists 16 before 17, like the DisplayMode values.
            QTest::newRow(kModeActions[i]) << QString(kModeActions[i]) << mode;
        }
    }

    // Each View action selects its mode, alone checked, with its layout;
    // the lock is offered only for the wiper and the scope.
    void modeActions()
    {
        QFETCH(QString, name);
        QFETCH(short, mode);
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        // Starts from a mode other than the one under test, so that the trigger has to make a real
        // change. FirstImage starts from SecondImage, the rest from FirstImage.
        w.switchDisplayMode(mode == FirstImage ? SecondImage : FirstImage);
        action(w, qPrintable(name))->trigger();
        QCOMPARE(w.display_mode, mode);
        QCOMPARE(checkedModeActions(w), QStringList{name});
        const bool split = mode == SplitHorizontally || mode == SplitVertically;
        QCOMPARE(w.second_pane->isVisible(), split);
        QVERIFY(w.first_pane->isVisible());
        if (split)
            QCOMPARE(w.image_splitter->orientation(), mode == SplitHorizontally ? Qt::Horizontal : Qt::Vertical);
        // The range relies on the wiper and the two scope modes having adjacent values, as entries
        // 2 to 4 of kModeActions do.
        QCOMPARE(action(w, "action_view_lock_wiper_pos")->isEnabled(), mode >= Wiper && mode <= OutputInScope);
        QVERIFY(action(w, "action_view_rgb")->isChecked());
    }

    // The rows cover single to split, split to single, one split directly to the other, and a
    // repeated switch to the same mode.
    void geometryFollowsThePanes_data()
    {
        QTest::addColumn<QList<short>>("modes");
        QTest::newRow("wiper, side by side, stacked, wiper")
            << QList<short>{Wiper, SplitHorizontally, SplitVertically, Wiper};
        QTest::newRow("stacked, first image, side by side, scope")
            << QList<short>{SplitVertically, FirstImage, SplitHorizontally, OutputInScope};
        QTest::newRow("side by side twice, stacked twice")
            << QList<short>{SplitHorizontally, SplitHorizontally, SplitVertically, SplitVertically};
    }

    // After every switch the geometry is laid out for the panes' real size,
    // at once and after the layout has settled.
    void geometryFollowsThePanes()
    {
        QFETCH(QList<short>, modes);
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        const mokq_ScreenPara& s = *w.screen_para;
        for (short mode : modes) {
            w.switchDisplayMode(mode);
            // The first round checks right after the switch, before events are processed; the
            // second checks after processEvents() has delivered pending layout work. An update
            // that came only with a later event would fail the first round.
            for (int settled = 0; settled < 2; ++settled) {
                const QString when = QStringLiteral("mode %1 %2").arg(mode).arg(settled ? "settled" : "at once");
                const mokq_PanePara& first = firstPara(s, mode);
                QVERIFY2(first.viewport_width == w.first_pane->width()
                             && first.viewport_height == w.first_pane->height(),
                         qPrintable(when + QStringLiteral(": %1x%2 for %3x%4").arg(first.viewport_width)
                                        .arg(first.viewport_height).arg(w.first_pane->width())
                                        .arg(w.first_pane->height())));
                if (mode == SplitHorizontally || mode == SplitVertically) {
                    const mokq_PanePara& second = secondPara(s, mode);
                    // The first pane must match exactly, but the second may differ by one pixel,
                    // because an odd extent cannot be halved: 401 pixels split into 200 and 201.
                    QVERIFY2(qAbs(second.viewport_width - w.second_pane->width()) <= 1
                                 && qAbs(second.viewport_height - w.second_pane->height()) <= 1,
                             qPrintable(when));
                    QVERIFY(qAbs(w.first_pane->width() - w.second_pane->width()) <= 1);
                    QVERIFY(qAbs(w.first_pane->height() - w.second_pane->height()) <= 1);
                } else {
                    QCOMPARE(w.first_pane->size(), w.image_splitter->size());
                }
                QCoreApplication::processEvents();
            }
        }
        // The flag must be down again once the switches are done.
        QVERIFY(!w.screen_para->switching);

        // A resize of the window reaches the geometry through the panes.
        const short mode = modes.last();
        // The steps add up, since each starts from the current size: 31, 21, then 22 pixels wider
        // than at first, and 17, 18, then 6 taller. Odd and one-pixel steps bring out rounding
        // errors.
        for (const QSize& grow : {QSize(31, 17), QSize(-10, 1), QSize(1, -12)}) {
            w.resize(w.size() + grow);
            // Being a reference, it lets the retrying check below read fresh values until the
            // resize has arrived.
            const mokq_PanePara& first = firstPara(s, mode);
            QTRY_VERIFY2(first.viewport_width == w.first_pane->width()
                             && first.viewport_height == w.first_pane->height(),
                         qPrintable(QStringLiteral("%1x%2 for %3x%4").arg(first.viewport_width)
                                        .arg(first.viewport_height).arg(w.first_pane->width())
                                        .arg(w.first_pane->height())));
        }
    }

    void fittedViewRefitsOnResize_data()
    {
        QTest::addColumn<QString>("view");  // what the user did before the resizes
        QTest::newRow("as opened") << "opened";
        QTest::newRow("zoomed, then key 5") << "refitted";
        QTest::newRow("zoomed") << "zoomed";
    }

    // A fitted view (after open or key 5) fits the panes' new size after a
    // resize of the window, and the zoom shown follows; a zoomed view keeps
    // its zoom.
    void fittedViewRefitsOnResize()
    {
        QFETCH(QString, view);
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        // The row "opened" skips both keys, "refitted" presses plus and then 5, and "zoomed"
        // presses plus alone.
        if (view != "opened")
            QVERIFY(w.handleViewKey(1, Qt::Key_Plus));
        if (view == "refitted")
            QVERIFY(w.handleViewKey(1, Qt::Key_5));
        // A copy taken before the resizes, whereas s below follows the live state. It is the value
        // a zoomed view has to keep.
        const double zoom = w.screen_para->zoom;
        const mokq_ScreenPara& s = *w.screen_para;
        // The first step enlarges both sides. The second leaves the window 110 pixels narrower but
        // 50 taller than at first, so the fit is tested in both directions.
        for (const QSize& grow : {QSize(150, 90), QSize(-260, -40)}) {
            w.resize(w.size() + grow);
            // Waits for both dimensions before the zoom is compared, as the new size may arrive
            // through later events.
            QTRY_COMPARE(s.pane_width, w.first_pane->width());
            QTRY_COMPARE(s.pane_height, w.first_pane->height());
            // The smaller ratio wins so that the whole image fits. A 400 by 300 pane and an 800 by
            // 400 image would give min(0.5, 0.75) = 0.5.
            const double fit = std::min(double(w.first_pane->width()) / kImageW,
                                        double(w.first_pane->height()) / kImageH);
            QCOMPARE(s.zoom, view == "zoomed" ? zoom : fit);
            QCOMPARE(w.zoom_label->text(), zoom_status::percentText(s.zoom));
        }
    }

    // The rows form one closed cycle of eight modes. It does not follow the order of kModeActions:
    // stacked comes before side by side, and Difference leads back to the first image.
    void rotateMode_data()
    {
        QTest::addColumn<short>("from");
        QTest::addColumn<short>("next");
        QTest::newRow("first image") << short(FirstImage) << short(SecondImage);
        QTest::newRow("second image") << short(SecondImage) << short(Wiper);
        QTest::newRow("wiper") << short(Wiper) << short(InputInScope);
        QTest::newRow("first in scope") << short(InputInScope) << short(OutputInScope);
        QTest::newRow("second in scope") << short(OutputInScope) << short(SplitVertically);
        QTest::newRow("stacked") << short(SplitVertically) << short(SplitHorizontally);
        QTest::newRow("side by side") << short(SplitHorizontally) << short(Difference);
        QTest::newRow("difference") << short(Difference) << short(FirstImage);
    }

    void rotateMode()
    {
        QFETCH(short, from);
        QFETCH(short, next);
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        w.switchDisplayMode(from);
        action(w, "action_view_rotate_mode")->trigger();
        QCOMPARE(w.display_mode, next);
        // The action made the first step; these seven complete the cycle of eight and must end at
        // the starting mode.
        for (int i = 1; i < 8; ++i)
            w.rotateDisplayMode();
        QCOMPARE(w.display_mode, from);
    }

    void rotateChannel()
    {
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        const QList<QPair<ColorChannel, const char*>> cycle = {
            {Red, "action_view_red_channel"}, {Green, "action_view_green_channel"},
            {Blue, "action_view_blue_channel"}, {Rgb, "action_view_rgb"}};
        // Opening leaves the channel at Rgb, so the first step gives Red and the fourth returns to
        // Rgb. Both image panes follow, while the index pane stays at Rgb throughout.
        for (const auto& step : cycle) {
            action(w, "action_view_rotate_color")->trigger();
            QCOMPARE(w.first_pane->channel, step.first);
            QCOMPARE(w.second_pane->channel, step.first);
            QCOMPARE(w.index_pane->channel, Rgb);
            QVERIFY(action(w, step.second)->isChecked());
        }
    }

    void lockSurvivesModeChanges()
    {
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        QAction* lock = action(w, "action_view_lock_wiper_pos");
        lock->trigger();
        QVERIFY(w.wiper_locked);
        QVERIFY(showsIcon(lock, ":/images/show_lock_pos.png"));
        w.switchDisplayMode(FirstImage);
        QVERIFY(!lock->isEnabled());
        // Calls the function directly, since the disabled action would not. The lock must stay as
        // it was, neither released nor toggled.
        w.toggleWiperLock();   // not in this mode
        QVERIFY(w.wiper_locked);
        w.switchDisplayMode(Wiper);
        QVERIFY(lock->isEnabled());
        QVERIFY(w.wiper_locked);
        w.clearImageSet();
        QVERIFY(w.wiper_locked);
        QVERIFY(window->open(pair));
        // The lock outlived the clearing and the pair has reopened in the wiper mode, so a single
        // trigger releases it.
        lock->trigger();
        QVERIFY(!w.wiper_locked);
        QVERIFY(showsIcon(lock, ":/images/show_unlock_pos.png"));
    }

    void recentreFixesThePosition_data()
    {
        QTest::addColumn<short>("mode");
        QTest::addColumn<bool>("recentres");
        QTest::newRow("wiper") << short(Wiper) << true;
        QTest::newRow("second in scope") << short(OutputInScope) << true;
        QTest::newRow("first image") << short(FirstImage) << false;
        QTest::newRow("side by side") << short(SplitHorizontally) << false;
    }

    void recentreFixesThePosition()
    {
        QFETCH(short, mode);
        QFETCH(bool, recentres);
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        w.switchDisplayMode(mode);
        scope_pane* pane = w.first_pane;
        // Off-centre positions that differ from each other, and a horizontal wiper, so that each
        // of the three fields must visibly be reset.
        pane->wiper_pos = QPoint(3, 4);
        pane->scope_pos = QPoint(5, 6);
        pane->wiper_vertical = false;
        action(w, "action_view_recenter_wiper_scope")->trigger();
        // Recentring also takes the lock, in the modes that show a wiper or scope. Elsewhere it
        // must change neither the lock nor the position.
        QCOMPARE(w.wiper_locked, recentres);
        if (!recentres) {
            QCOMPARE(pane->wiper_pos, QPoint(3, 4));
            return;
        }
        // Integer division, as the pane is expected to do it: 401 by 300 gives the point 200, 150.
        const QPoint centre(pane->width() / 2, pane->height() / 2);
        QCOMPARE(pane->wiper_pos, centre);
        QCOMPARE(pane->scope_pos, centre);
        QVERIFY(pane->wiper_vertical);
        QAction* lock = action(w, "action_view_lock_wiper_pos");
        QVERIFY(showsIcon(lock, ":/images/show_lock_pos.png"));
        // Releasing the lock must leave the position where recentring put it.
        lock->trigger();
        QVERIFY(!w.wiper_locked);
        QCOMPARE(pane->wiper_pos, centre);
    }

    void showHideText()
    {
        scope_window& w = **window;
        QAction* toggle = action(w, "action_show_hide_controls");
        const QString hide = w.lookupLabel("MenuControl", "Hide");
        const QString show = w.lookupLabel("MenuControl", "Show");
        // With equal labels the comparisons below would prove nothing.
        QVERIFY(hide != show);
        QCOMPARE(toggle->text(), hide);
        // The text offers Show once the three docks are hidden; bringing back a single one is
        // enough to return it to Hide.
        for (scope_dock* dock : {w.index_dock, w.chart_dock, w.stat_dock})
            dock->hide();
        QCOMPARE(toggle->text(), show);
        w.chart_dock->show();
        QCOMPARE(toggle->text(), hide);
    }

    void dataActionFollowsTheTable()
    {
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        const QList<QPair<scope_table::TableKind, const char*>> kinds = {
            {scope_table::Files, "action_data_image_files"}, {scope_table::Prop, "action_data_image_props"},
            {scope_table::Stats, "action_data_image_stat"}, {scope_table::OpenGL, "action_data_opengl_info"},
            {scope_table::Formats, "action_data_support_format"}};
        for (const auto& kind : kinds) {
            action(w, kind.second)->trigger();
            QCOMPARE(w.table->kind(), kind.first);
            // After each trigger the five marks are compared with the chosen kind, so the old mark
            // must go as the new one appears.
            for (const auto& other : kinds)
                QCOMPARE(action(w, other.second)->isChecked(), other.first == kind.first);
        }
    }

    // A click toggles a checkable action before its slot runs; whatever the
    // slot does, the marks afterwards are those of the view state.
    void marksAfterACommand_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("table_kind");
        QTest::addColumn<bool>("modal");
        QTest::addColumn<QString>("table_action");
        QTest::newRow("zoom step") << "action_zoom_zoom_up" << int(scope_table::Files) << false
                                   << "action_data_image_files";
        QTest::newRow("scroll step") << "action_zoom_scroll_left" << int(scope_table::Files) << false
                                     << "action_data_image_files";
        QTest::newRow("next frame past the end, OpenGL table")
            << "action_frame_next" << int(scope_table::OpenGL) << false << "action_data_opengl_info";
        QTest::newRow("reload, formats table") << "action_frame_reload" << int(scope_table::Formats) << false
                                               << "action_data_support_format";
        QTest::newRow("properties refused") << "action_file_properties" << int(scope_table::Files) << true
                                            << "action_data_image_files";
        QTest::newRow("about box") << "action_help_about" << int(scope_table::Stats) << true
                                   << "action_data_image_stat";
        // The wiper action is already checked here, so the click unchecks it first and the mark
        // has to be restored though the mode stays the same.
        QTest::newRow("current mode again") << "action_view_wiper" << int(scope_table::Prop) << false
                                            << "action_data_image_props";
    }

    void marksAfterACommand()
    {
        QFETCH(QString, command);
        QFETCH(int, table_kind);
        QFETCH(bool, modal);
        QFETCH(QString, table_action);
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        w.table->setTableKind(scope_table::TableKind(table_kind));
        // Must be arranged before the trigger, because a modal dialog holds up the call until it
        // is closed.
        if (modal)
            tweyn_test::closeNextModal();
        w.findChild<QAction*>(command)->trigger();
        QStringList checked;
        for (QAction* managed : qAsConst(w.state_actions))
            if (managed->isChecked())
                checked << managed->objectName();
        // Opening gives the wiper mode and the Rgb channel, and the row's command must leave both,
        // as well as the table's mark. Sorting both lists makes the order of state_actions
        // irrelevant.
        QStringList expected{"action_view_rgb", "action_view_wiper", table_action};
        checked.sort();
        expected.sort();
        QCOMPARE(checked, expected);
    }

    void notADisplayMode()
    {
        scope_window& w = **window;
        QVERIFY(window->open(pair));
        w.switchDisplayMode(FirstImage);
        // The value 5 must be ignored entirely: the mode, the pane layout and the switching flag
        // stay as they were. Starting from FirstImage also shows up a fallback to the wiper mode.
        w.switchDisplayMode(5);
        QCOMPARE(w.display_mode, short(FirstImage));
        QVERIFY(!w.second_pane->isVisible());
        QVERIFY(!w.screen_para->switching);
    }
};

// Supplies main() with an application object and runs the class. The moc output is included below
// because a Q_OBJECT class is defined in this source file.
QTEST_MAIN(tst_view_state)
#include "tst_view_state.moc"

// Qt
#include <QDockWidget>
#include <QLabel>
#include <QLayoutItem>
#include <QMenuBar>
#include <QMessageBox>
#include <QProgressBar>
#include <QSplitter>
#include <QStatusBar>
#include <QtTest>

// Local
#include "chart_pane.h"
#include "image_splitter.h"
#include "resources_init.h"
#include "scope_dock.h"
#include "scope_pane.h"
#include "scope_table.h"
#include "shell_fixture.h"
#include "tweyn_test_support.h"

using shell_test::action;
using shell_test::actionNames;

// Construction, first show and the commands that are shell work alone.
class tst_window_assembly : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test function and before any window is built.
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        initTweynResources();
    }

    // Qt Test calls this before each test function and again for each data row. Closing a window
    // can store its geometry and dock state, so without the clearing one test could change how the
    // window of the next one opens.
    void init() { shell_test::clearSettings(); }

    // An entry that opens a menu is listed by the name of that menu, a plain action by its own. An
    // action placed directly on the bar would therefore show up in the list and fail the
    // comparison.
    void menuBarOrder()
    {
        scope_window window;
        QStringList menus;
        for (QAction* entry : window.menuBar()->actions())
            menus << (entry->menu() ? entry->menu()->objectName() : entry->objectName());
        QCOMPARE(menus, QStringList({"menuFile", "menuEdit", "menuView", "menuZoom", "menuData", "menuFrame",
                                     "menuControl", "menuHelp"}));
        // Being on the bar does not mean being shown, so visibility is checked on its own. The
        // window has no image pair here, and the Frame menu must be visible all the same.
        QVERIFY(window.findChild<QMenu*>("menuFrame")->menuAction()->isVisible());
    }

    // Each row gives the full content of one menu in order, with "-" at the place of a separator.
    // An entry that is added, moved or dropped in the window needs the same change here.
    void menuContents_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("File") << "menuFile"
                              << QStringList{"action_file_select_image_pair", "action_file_select_two_dir",
                                             "action_file_select_movie_pair", "-",
                                             "action_file_export_difference", "-", "action_file_properties",
                                             "action_file_exit"};
        QTest::newRow("Edit") << "menuEdit" << QStringList{"action_edit_copy_view"};
        QTest::newRow("View") << "menuView"
                              << QStringList{"action_view_first_image", "action_view_second_image", "action_view_wiper",
                                             "action_view_input_in_scope", "action_view_output_in_scope",
                                             "action_view_split_vertically", "action_view_split_horizontally",
                                             "action_view_difference", "action_view_flicker", "-",
                                             "menu_view_difference_style", "action_view_gain_down", "action_view_gain_up",
                                             "action_view_mark_differences", "action_view_threshold_down",
                                             "action_view_threshold_up", "-", "action_view_lock_wiper_pos", "action_view_recenter_wiper_scope", "-",
                                             "action_view_rgb", "action_view_red_channel", "action_view_green_channel",
                                             "action_view_blue_channel", "-", "action_view_rotate_mode",
                                             "action_view_rotate_color"};
        QTest::newRow("Zoom") << "menuZoom"
                              << QStringList{"action_zoom_recneter", "action_zoom_real_size", "-", "action_zoom_zoom_up",
                                             "action_zoom_zoom_down", "-", "action_zoom_scroll_up",
                                             "action_zoom_scroll_down", "action_zoom_scroll_left",
                                             "action_zoom_scroll_right", "-", "action_zoom_fullscreen"};
        QTest::newRow("Data") << "menuData"
                              << QStringList{"action_data_image_files", "action_data_image_props",
                                             "action_data_image_stat", "-", "action_data_support_format",
                                             "action_data_opengl_info", "action_data_differences", "-",
                                             "action_data_measure_all_frames", "action_data_stop_measuring"};
        QTest::newRow("Frame") << "menuFrame"
                               << QStringList{"action_frame_prev", "action_frame_next", "action_frame_reload", "-",
                                              "action_frame_play", "action_frame_play_backwards", "-",
                                              "action_frame_prev_difference", "action_frame_next_difference"};
        QTest::newRow("Help") << "menuHelp" << QStringList{"action_help_help", "action_help_about"};
    }

    void menuContents()
    {
        QFETCH(QString, menu);
        QFETCH(QStringList, expected);
        scope_window window;
        QCOMPARE(actionNames(window.findChild<QMenu*>(menu)->actions()), expected);
    }

    // The entries are compared as pointers. The menu must hold the docks' own toggle actions, not
    // copies, because QDockWidget keeps the check mark of its own action in step with the
    // visibility of the dock.
    void controlMenuHoldsTheDockToggles()
    {
        scope_window window;
        const QList<QAction*> actions = window.findChild<QMenu*>("menuControl")->actions();
        // Checked first, since the fixed indexes below are valid only with five entries.
        QCOMPARE(actions.size(), 5);
        QCOMPARE(actions[0], action(window, "action_show_hide_controls"));
        QVERIFY(actions[1]->isSeparator());
        QCOMPARE(actions[2], window.index_dock->toggleViewAction());
        QCOMPARE(actions[3], window.chart_dock->toggleViewAction());
        QCOMPARE(actions[4], window.stat_dock->toggleViewAction());
    }

    // Out of the menus, but still there with its slot.
    void removedEntriesKeepTheirActions()
    {
        scope_window window;
        QAction* removed = action(window, "action_help_check_latest_version");
        QVERIFY(removed);
        // findChildren searches the whole tree below the window, so submenus are covered as well
        // as the menus on the bar.
        for (QMenu* menu : window.findChildren<QMenu*>())
            QVERIFY(!menu->actions().contains(removed));
    }

    // As with the menus, each row gives the full content in order, with "-" for a separator.
    void toolbarContents_data()
    {
        QTest::addColumn<QString>("toolbar");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("main") << "mainToolBar"
                              << QStringList{"action_file_select_image_pair", "action_file_select_two_dir",
                                             "action_file_properties", "-"};
        // The two split commands stand here with the horizontal one first, while the View menu has
        // the vertical one first. Both orders are pinned, so one list cannot be copied from the
        // other.
        QTest::newRow("view") << "viewToolBar"
                              << QStringList{"action_view_first_image", "action_view_second_image", "action_view_wiper",
                                             "action_view_input_in_scope", "action_view_output_in_scope",
                                             "action_view_split_horizontally", "action_view_split_vertically",
                                             "action_view_difference", "action_view_mark_differences",
                                             "threshold_spin_action", "-", "action_view_rgb", "action_view_red_channel", "action_view_green_channel",
                                             "action_view_blue_channel"};
        QTest::newRow("zoomFrame") << "zoomFrameToolBar"
                                   << QStringList{"action_zoom_recneter", "action_zoom_real_size",
                                                  "action_zoom_zoom_up", "action_zoom_zoom_down", "-",
                                                  "action_frame_prev", "action_frame_next", "action_frame_reload",
                                                  "action_frame_play"};
    }

    void toolbarContents()
    {
        QFETCH(QString, toolbar);
        QFETCH(QStringList, expected);
        scope_window window;
        QToolBar* bar = window.findChild<QToolBar*>(toolbar);
        // Ends the row if no toolbar has that name, before the pointer is used.
        QVERIFY(bar);
        QCOMPARE(actionNames(bar->actions()), expected);
        QCOMPARE(bar->windowTitle(), QString("toolBar"));
        QCOMPARE(window.toolBarArea(bar), Qt::TopToolBarArea);
    }

    // The position in the list is the expected index in state_actions, so an action inserted in
    // the middle shifts the index of each row after it. Only the classes 0 and 2 occur.
    void managedActions_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("enabling_class");
        const QList<QPair<const char*, int>> expected = {
            {"action_file_select_image_pair", 0}, {"action_file_select_two_dir", 0}, {"action_file_properties", 0},
            {"action_file_exit", 0}, {"action_view_first_image", 2}, {"action_view_second_image", 2},
            {"action_view_wiper", 2}, {"action_view_input_in_scope", 2}, {"action_view_output_in_scope", 2},
            {"action_view_split_vertically", 2}, {"action_view_split_horizontally", 2}, {"action_view_rgb", 2},
            {"action_view_red_channel", 2}, {"action_view_green_channel", 2}, {"action_view_blue_channel", 2},
            {"action_view_rotate_mode", 2}, {"action_view_rotate_color", 2}, {"action_zoom_real_size", 2},
            {"action_zoom_recneter", 2}, {"action_zoom_zoom_up", 2}, {"action_zoom_zoom_down", 2},
            {"action_zoom_scroll_up", 2}, {"action_zoom_scroll_down", 2}, {"action_zoom_scroll_left", 2},
            {"action_zoom_scroll_right", 2}, {"action_zoom_fullscreen", 2}, {"action_frame_prev", 2},
            {"action_frame_next", 2}, {"action_frame_reload", 2}, {"action_data_image_files", 0},
            {"action_data_image_props", 2}, {"action_data_image_stat", 2}, {"action_data_support_format", 0},
            {"action_data_opengl_info", 0}, {"action_show_hide_controls", 0}, {"action_help_about", 0}};
        // The action name also serves as the row name, so a failure tells which action is
        // concerned.
        for (int i = 0; i < expected.size(); ++i)
            QTest::newRow(expected[i].first) << i << expected[i].first << expected[i].second;
    }

    // Order and enabling class of the managed actions, and their state
    // right after construction (no image pair: class 2 disabled).
    void managedActions()
    {
        // Each row builds its own window and checks one position of state_actions.
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(int, enabling_class);
        scope_window window;
        // The table has 36 rows, so the size check makes sure that no managed action is left out
        // of it. It also comes before the access by index. Actions such as action_view_difference
        // and action_view_flicker are not in the table and so must stay out of state_actions.
        QCOMPARE(window.state_actions.size(), 36);
        QAction* managed = window.state_actions.at(index);
        QCOMPARE(managed->objectName(), name);
        QCOMPARE(managed->data().toInt(), enabling_class);
        // Class 0 is enabled with no images loaded, and class 2 is not. For example,
        // action_file_exit starts enabled and action_view_wiper disabled.
        QCOMPARE(managed->isEnabled(), enabling_class == 0);
        // Checked: the channel of first_pane (Rgb) and the table kind (Files).
        QCOMPARE(managed->isChecked(), name == "action_view_rgb" || name == "action_data_image_files");
    }

    // Checks properties of the window and its actions that the content and label tests do not
    // reach.
    void formDetails()
    {
        scope_window window;
        QCOMPARE(action(window, "action_frame_next")->toolTip(), QString::fromUtf8("次"));
        QCOMPARE(window.windowTitle(), QString("Korvane - Tweyn 1.26"));
        QVERIFY(!window.windowIcon().isNull());
        QVERIFY(window.acceptDrops());
        QCOMPARE(action(window, "action_file_properties")->shortcut(), QKeySequence(Qt::Key_F8));
        QCOMPARE(action(window, "action_view_recenter_wiper_scope")->shortcut(), QKeySequence("Ctrl+Shift+S"));
        // Walks only the managed actions, so a view command outside state_actions is not asked for
        // an icon. action_view_rgb is left out of the check.
        for (QAction* managed : window.state_actions)
            if (managed->objectName().startsWith("action_view_") && managed->objectName() != "action_view_rgb")
                QVERIFY2(!managed->icon().isNull(), qPrintable(managed->objectName()));
    }

    // English texts from the catalogue, including the scroll commands that
    // use the catalogue's direction labels.
    void englishLabels_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::newRow("menu title") << "menuData" << "Data";
        QTest::newRow("select images") << "action_file_select_image_pair" << "Select Images";
        QTest::newRow("zoom up") << "action_zoom_zoom_up" << "Zoom Up";
        QTest::newRow("scroll up") << "action_zoom_scroll_up" << "Up";
        QTest::newRow("scroll down") << "action_zoom_scroll_down" << "Down";
        QTest::newRow("scroll left") << "action_zoom_scroll_left" << "Left";
        QTest::newRow("scroll right") << "action_zoom_scroll_right" << "Right";
        QTest::newRow("lock") << "action_view_lock_wiper_pos" << "Fix Wiper / Scope Position";
        QTest::newRow("update check") << "action_help_check_latest_version" << "Check for Update";
    }

    // A row may name a menu or an action. The menu is tried first, because a menu carries its text
    // as a title; if there is none of that name, the action is looked up.
    void englishLabels()
    {
        QFETCH(QString, name);
        QFETCH(QString, text);
        scope_window window;
        if (QMenu* menu = window.findChild<QMenu*>(name))
            QCOMPARE(menu->title(), text);
        else
            QCOMPARE(window.findChild<QAction*>(name)->text(), text);
    }

    // Of the three language values only 59 selects Japanese. The value 0 stands for a language
    // without texts of its own and must give the English ones.
    void lookupFollowsLanguage_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("file_title");
        QTest::newRow("japanese") << 59 << QString::fromUtf8("ファイル");
        QTest::newRow("english") << 31 << "File";
        QTest::newRow("other") << 0 << "File";
    }

    void lookupFollowsLanguage()
    {
        QFETCH(int, language);
        QFETCH(QString, file_title);
        scope_window window;
        QVERIFY(window.properties->language.Set(language));
        QCOMPARE(window.lookupLabel("MenuFile", "Header"), file_title);
        // An unknown label gives back its id whatever the language is.
        QCOMPARE(window.lookupLabel("View", "NoSuchLabel"), QString("NoSuchLabel"));
        QCOMPARE(window.lookupLabel("Table", "Extention"),
                 QString::fromUtf8(language == 59 ? "拡張子" : "Extention"));
    }

    // Every command in a menu is labelled from the catalogue in both
    // languages: a missing entry would show its label ID, a missing
    // attribute an empty text.
    void everyMenuEntryInBothLanguages()
    {
        // The texts of a single window are collected in English, the labels are applied again in
        // Japanese, and the two are compared action by action.
        scope_window window;
        // Keyed by object name, so an action that appears in several menus is compared once.
        QMap<QString, QString> english;
        for (QMenu* menu : window.menuBar()->findChildren<QMenu*>())
            for (QAction* a : menu->actions())
                if (!a->isSeparator() && a->objectName().startsWith(QLatin1String("action_")))
                    english[a->objectName()] = a->text();
        // Makes sure the collection worked: with an empty map the loop below would check nothing
        // and the test would pass.
        QVERIFY(english.contains(QStringLiteral("action_view_difference")));
        QVERIFY(window.properties->language.Set(59));
        // Called after the language is set, since the texts read below are those that this call
        // puts on the actions.
        window.applyMenuLabels();
        for (auto it = english.cbegin(); it != english.cend(); ++it) {
            const QString japanese = window.findChild<QAction*>(it.key())->text();
            QVERIFY2(!it.value().isEmpty() && !japanese.isEmpty(), qPrintable(it.key()));
            // Equal texts point to a missing entry: the lookup then gives the same label id in
            // both languages, which the check for empty texts would not notice.
            if (it.key() != QLatin1String("action_view_rgb"))   // "RGB" in both
                QVERIFY2(japanese != it.value(), qPrintable(it.key() + ": " + japanese));
        }
    }

    // Fixes which pane sits where and what each dock contains. The widgets are compared as
    // pointers, so a second widget of the same type in that place would not pass.
    void centralLayout()
    {
        scope_window window;
        QCOMPARE(window.centralWidget(), static_cast<QWidget*>(window.image_splitter));
        QCOMPARE(window.image_splitter->orientation(), Qt::Horizontal);
        QCOMPARE(window.image_splitter->widget(0), static_cast<QWidget*>(window.first_pane));
        QCOMPARE(window.image_splitter->widget(1), static_cast<QWidget*>(window.second_pane));
        // The user can drag the second pane shut with the splitter handle but not the first, so an
        // image area always remains.
        QVERIFY(!window.image_splitter->isCollapsible(0));
        QVERIFY(window.image_splitter->isCollapsible(1));
        // QCOMPARE wants the same type on both sides, hence the cast of the literal to short.
        QCOMPARE(window.first_pane->pane_kind, short(1));
        QCOMPARE(window.second_pane->pane_kind, short(2));
        QCOMPARE(window.index_pane->pane_kind, short(3));
        QCOMPARE(window.index_dock->widget(), static_cast<QWidget*>(window.index_pane));
        QCOMPARE(window.chart_dock->widget(), static_cast<QWidget*>(window.chart));
        QCOMPARE(window.stat_dock->widget(), static_cast<QWidget*>(window.table));
        // The list type is spelled out because the elements have different pointer types, from
        // which the loop could not deduce a common one.
        for (QWidget* target : std::initializer_list<QWidget*>{window.first_pane, window.second_pane,
                                                               window.index_pane, window.chart, window.table})
            QVERIFY(target->acceptDrops());
        QCOMPARE(window.display_mode, short(NoImage));
    }

    void statusBar()
    {
        scope_window window;
        const QList<QLabel*> labels = {window.coordinate_label, window.first_label, window.second_label,
                                       window.frame_label};
        // Matches the labels by position, so both lists must keep the same order.
        const QStringList texts = {"Coordinate and Color", "First Image", "Second Image", "Frame Position"};
        for (int i = 0; i < labels.size(); ++i) {
            QCOMPARE(labels[i]->parentWidget(), window.statusBar());   // adopted as permanent widget
            QCOMPARE(labels[i]->text(), texts[i]);
            // frameStyle() joins the frame's shape and shadow in one number, so a change of either
            // one fails here.
            QCOMPARE(labels[i]->frameStyle(), 0x30);
        }
        // With "%v" a QProgressBar shows its current value instead of a percentage.
        QCOMPARE(window.progress_bar->format(), QString("%v"));
        // English: latin fonts, bold for the coordinate readout.
        QCOMPARE(window.coordinate_label->font().family(), QString("Arial"));
        QVERIFY(window.coordinate_label->font().bold());
        QVERIFY(!window.first_label->font().bold());
    }

    // init() has cleared the settings, so the position and size seen here are the defaults and not
    // something restored from an earlier run.
    void firstShowWithoutSettings()
    {
        scope_window window;
        window.show();
        // Showing a window is finished by the event loop. Its geometry and the state of the docks
        // are read only after it has been exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.pos(), QPoint(30, 30));
        // 800 x 500, unless the docks' minimum heights need a taller window.
        QCOMPARE(window.size(), QSize(800, qMax(500, window.minimumSizeHint().height())));
        // The text names what the command would do next. With the docks visible it offers to hide
        // them.
        QCOMPARE(shell_test::action(window, "action_show_hide_controls")->text(), QString("Hide Panels"));
        for (QDockWidget* dock : {window.index_dock, window.chart_dock, window.stat_dock}) {
            QVERIFY(dock->isVisible());
            QVERIFY(!dock->isFloating());
            QCOMPARE(window.dockWidgetArea(dock), Qt::RightDockWidgetArea);
            // The area where a dock sits and the areas it may be moved to are separate properties.
            // Both must be the right side alone, so the user cannot dock a panel elsewhere.
            QCOMPARE(dock->allowedAreas(), Qt::RightDockWidgetArea);
        }
        QVERIFY(window.first_pane->isVisible());
        QVERIFY(window.shown);
    }

    // A later show event (after hiding, as when minimised) keeps the window
    // where the user put it.
    void laterShowKeepsGeometry()
    {
        scope_window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Position and size differ from the 30, 30 and the width of 800 used at the first show, so
        // a second show that applied those defaults again would be caught.
        window.move(120, 90);
        window.resize(700, 650);
        window.hide();
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.pos(), QPoint(120, 90));
        QCOMPARE(window.size(), QSize(700, 650));
    }

    void dockSizeLimits_data()
    {
        // -1: no limit (a minimum from the content, a maximum at Qt's
        // layout limit).
        QTest::addColumn<int>("dock");
        QTest::addColumn<int>("min_width");
        QTest::addColumn<int>("max_width");
        QTest::addColumn<int>("min_height");
        QTest::addColumn<int>("max_height");
        // Minimum and maximum width are equal, which fixes the width of the index dock at 350
        // while its height can vary from 200 to 250.
        QTest::newRow("index") << 1 << 350 << 350 << 200 << 250;
        QTest::newRow("chart") << 2 << -1 << -1 << 200 << 250;
        QTest::newRow("stat") << 4 << -1 << -1 << -1 << -1;
    }

    // Limits as set, and as laid out after the window grew large.
    void dockSizeLimits()
    {
        QFETCH(int, dock);
        QFETCH(int, min_width);
        QFETCH(int, max_width);
        QFETCH(int, min_height);
        QFETCH(int, max_height);
        scope_window window;
        // The row's dock number is 1, 2 or 4, and anything but 1 or 2 picks the stat dock. The
        // comparison with dock_kind below confirms that the number and the chosen dock belong
        // together.
        scope_dock* target = dock == 1 ? window.index_dock : dock == 2 ? window.chart_dock : window.stat_dock;
        QCOMPARE(target->dock_kind, short(dock));
        // A limit of 0 or more must match exactly. For -1 a maximum has to be at least
        // QLAYOUTSIZE_MAX and a minimum has to stay below 200: the stat dock passes with a minimum
        // height of 120 and would fail with 200.
        auto checkLimit = [](int actual, int expected, bool maximum) {
            if (expected >= 0)
                return actual == expected;
            return maximum ? actual >= QLAYOUTSIZE_MAX : actual < 200;
        };
        QVERIFY(checkLimit(target->minimumWidth(), min_width, false));
        QVERIFY(checkLimit(target->maximumWidth(), max_width, true));
        QVERIFY(checkLimit(target->minimumHeight(), min_height, false));
        QVERIFY(checkLimit(target->maximumHeight(), max_height, true));

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.resize(1400, 1000);
        // The window system may apply the new size later, so the comparison is repeated until it
        // holds or times out.
        QTRY_COMPARE(window.size(), QSize(1400, 1000));
        // The docks are laid out again after the window has its new size, so this check is retried
        // too. The height check that follows needs no waiting of its own.
        QTRY_VERIFY(target->width() >= target->minimumWidth() && target->width() <= target->maximumWidth());
        QVERIFY(target->height() >= target->minimumHeight() && target->height() <= target->maximumHeight());
        // Only the index dock has an exact width to compare; for the others the range above is all
        // that is required.
        if (dock == 1)
            QCOMPARE(target->width(), 350);
    }

    // Walks one window through a chain of states, so each step relies on the visibility that the
    // step before it left behind.
    void showHideControls()
    {
        scope_window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QAction* toggle = action(window, "action_show_hide_controls");
        const QList<QDockWidget*> docks = {window.index_dock, window.chart_dock, window.stat_dock};

        toggle->trigger();
        for (QDockWidget* dock : docks)
            QVERIFY(!dock->isVisible());
        // The command has no check mark to read here; its text tells the state and must change
        // together with the docks.
        QCOMPARE(toggle->text(), QString("Show Panels"));

        toggle->trigger();
        for (QDockWidget* dock : docks)
            QVERIFY(dock->isVisible());
        QCOMPARE(toggle->text(), QString("Hide Panels"));

        // One dock left visible still counts as "shown": the command hides it.
        window.index_dock->toggleViewAction()->trigger();
        // After this only the stat dock is visible.
        window.chart_dock->toggleViewAction()->trigger();
        QCOMPARE(toggle->text(), QString("Hide Panels"));
        // From a mixed state a single trigger must hide the remaining dock, not bring back the two
        // that were closed by hand.
        toggle->trigger();
        for (QDockWidget* dock : docks)
            QVERIFY(!dock->isVisible());
        // Hiding the last dock by hand is noticed as well.
        toggle->trigger();
        // The trigger above has shown all three docks again, so each toggle here hides its dock.
        // The text must follow although the command itself was not used for the last step.
        for (QDockWidget* dock : docks)
            dock->toggleViewAction()->trigger();
        QCOMPARE(toggle->text(), QString("Show Panels"));
    }

    // Before the table is first shown a Data entry only stores the kind; its
    // check mark still follows that kind, also when it is chosen twice.
    void dataMenuBeforeTheTableIsShown()
    {
        // The window is never shown in this test, so the table stays hidden and its filling can be
        // told apart from the stored kind.
        scope_window window;
        QAction* opengl = action(window, "action_data_opengl_info");
        // The second round matters because triggering a checkable action that is in no exclusive
        // group flips its check mark. Without a correction, choosing the same kind twice would
        // clear it.
        for (int i = 0; i < 2; ++i) {
            opengl->trigger();
            QCOMPARE(window.table->kind(), scope_table::OpenGL);
            QVERIFY(opengl->isChecked());
            QVERIFY(!action(window, "action_data_image_files")->isChecked());
        }
        // The kind has been set twice by now and still no row has been filled in.
        QCOMPARE(window.table->rowCount(), 0);
    }

    // The settings are empty when the test starts, so the values found at the end were stored by
    // this window.
    void exitClosesAndStores()
    {
        scope_window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        action(window, "action_file_exit")->trigger();
        QVERIFY(!window.isVisible());
        // The caller owns the returned settings object, so it is held in a scoped pointer that
        // deletes it at the end of the test.
        QScopedPointer<QSettings> settings(shell_test::windowSettings());
        // Only the presence of the two values is checked, since their bytes depend on the Qt
        // version and the screen.
        QVERIFY(!settings->value("geometry").toByteArray().isEmpty());
        QVERIFY(!settings->value("windowState").toByteArray().isEmpty());
    }

    // Covers both ways a warning can go: to the hook when one is set, and otherwise to a message
    // box that waits for the user.
    void warnings()
    {
        scope_window window;
        QStringList received;
        // The hook takes the text in place of the box, which lets a test provoke a warning without
        // being stopped by a modal dialog.
        window.warning_hook = [&received](const QString& text) { received << text; };
        window.showWarning("first");
        QCOMPARE(received, QStringList{"first"});

        // Without the hook: a modal box titled with the application name and
        // one OK button.
        window.warning_hook = nullptr;
        QString title, text;
        // No box can have -1 buttons, so this value still being there at the end means that the
        // callback found no box.
        int buttons = -1;
        // The timer has to be started before showWarning(), which does not return while the box is
        // open. It fires inside the event loop that the box runs.
        QTimer::singleShot(50, [&]() {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            // Everything is read before the box is closed, because it may no longer exist once
            // showWarning() goes on.
            title = box->windowTitle();
            text = box->text();
            buttons = box->buttons().size();
            // Ends the modal loop in place of a click on OK. Without it showWarning() would not
            // return and the test would hang.
            box->done(QMessageBox::Ok);
        });
        window.showWarning("second");
        // By now the callback has run and filled the three variables, as showWarning() returns
        // only after the box is closed.
        QCOMPARE(title, QString("Tweyn"));
        QCOMPARE(text, QString("second"));
        QCOMPARE(buttons, 1);
    }
};

// Provides a QApplication, which the widgets built in these tests need.
QTEST_MAIN(tst_window_assembly)
#include "tst_window_assembly.moc"

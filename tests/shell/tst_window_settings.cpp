// Qt
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

// Local
#include "chart_pane.h"
#include "resources_init.h"
#include "scope_dock.h"
#include "shell_fixture.h"
#include "tweyn_test_support.h"

using shell_test::action;

namespace {

// Every key and value of the window's settings scope.
QMap<QString, QVariant> settingsSnapshot()
{
    // The helper hands over ownership, so the scoped pointer deletes the QSettings object at the
    // end of the function. The returned map is an independent copy and does not follow later
    // changes.
    QScopedPointer<QSettings> settings(shell_test::windowSettings());
    QMap<QString, QVariant> values;
    // allKeys() also lists the keys inside groups, so a key that appears, vanishes or changes
    // anywhere in this scope makes two snapshots differ.
    for (const QString& key : settings->allKeys())
        values.insert(key, settings->value(key));
    return values;
}

// Stored form of each item, in the order items() gives them. Two lists taken around a dialog run
// can be compared directly, and one changed item is enough to make them differ.
QList<QVariant> itemValues(mokq_Properties* properties)
{
    QList<QVariant> values;
    for (mokq_EnvItem* item : properties->items())
        values << item->toStored();
    return values;
}

// Drives the next properties dialog from a timer: picks `language` (when
// not negative), adds `sample_step` to the sample count, then presses OK or
// Cancel. `seen` tells whether a dialog was found.
void driveNextPropertiesDialog(int language, int sample_step, bool accept, bool* seen)
{
    // Returns at once and must be called before the dialog opens: the timer fires inside the modal
    // dialog's own event loop, while the caller is still blocked. Capture is by value because the
    // arguments are gone by then. `seen` is copied as a pointer, so the caller's bool has to
    // outlive the dialog.
    QTimer::singleShot(50, [=]() {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // With no modal dialog up yet the function arms itself again with the same arguments, so a
        // dialog that takes longer than 50 ms to appear is still driven.
        if (!dialog) {
            driveNextPropertiesDialog(language, sample_step, accept, seen);
            return;
        }
        *seen = dialog->objectName() == "mokq_property_dialog";
        if (language >= 0) {
            auto* combo = dialog->findChild<QComboBox*>("language_combo");
            // findData() gives -1 for a language the combo does not offer. The combo then keeps
            // its choice and the dialog is still closed below, so the test fails on its own
            // comparison instead of hanging.
            if (combo && combo->findData(language) >= 0)
                combo->setCurrentIndex(combo->findData(language));
        }
        if (sample_step)
            if (auto* spin = dialog->findChild<QSpinBox*>("stat_sample_spin"))
                spin->setValue(spin->value() + sample_step);
        auto* buttons = dialog->findChild<QDialogButtonBox*>("button_box");
        // Clicking the real button goes through the dialog's own connections. accept() and
        // reject() are the fallback when the button is not found, since the dialog's event loop,
        // and with it the test, would otherwise not return.
        QPushButton* button =
            buttons ? buttons->button(accept ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel) : nullptr;
        if (button)
            button->click();
        else if (accept)
            dialog->accept();
        else
            dialog->reject();
    });
}

// Looks at the top-level widgets of the whole application, hidden ones included. A viewer that was
// closed but not yet deleted therefore still counts.
int helpViewerCount()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<mokq_HelpViewer*>(widget))
            ++count;
    return count;
}

} // namespace

// What survives a restart, what the properties dialog changes, and help.
class tst_window_settings : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        initTweynResources();
    }

    // QtTest calls this before each test function and before each data row, so geometry, language
    // or sample counts stored by one window do not reach the next test.
    void init() { shell_test::clearSettings(); }

    void geometryAndDocksSurviveRestart()
    {
        {
            // The inner scope destroys the first window before the second is built, which makes
            // the stored settings the only link between them, as in a real restart.
            scope_window window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.move(60, 70);
            window.resize(900, 600);
            action(window, "action_show_hide_controls")->trigger();
            QVERIFY(!window.stat_dock->isVisible());
            window.close();
        }
        scope_window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.pos(), QPoint(60, 70));
        QCOMPARE(window.size(), QSize(900, 600));
        // isHidden() asks for the dock's own state, not whether a parent happens to be unshown.
        for (QDockWidget* dock : {window.index_dock, window.chart_dock, window.stat_dock})
            QVERIFY2(dock->isHidden(), qPrintable(dock->objectName()));
        // This window never triggered the action, so its text has to come from the restored dock
        // state.
        QCOMPARE(action(window, "action_show_hide_controls")->text(), QString("Show Panels"));
    }

    // Closing in fullscreen stores the window as it was before fullscreen,
    // with its bars and docks, so the next start is a normal window.
    void closingInFullscreenStoresTheNormalWindow()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("a.png"), second = dir.filePath("b.png");
        QVERIFY(tweyn_test::writeSolid(first, 40, 30, {0, 0, 0}));
        QVERIFY(tweyn_test::writeSolid(second, 40, 30, {65535, 65535, 65535}));
        {
            scope_window window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.move(60, 70);
            window.resize(900, 600);
            // Resizing may be completed later by the window system. The size has to settle before
            // fullscreen, because this is the normal size expected back after the restart.
            QTRY_COMPARE(window.size(), QSize(900, 600));
            QVERIFY(window.openImagePair(first, second));
            action(window, "action_zoom_fullscreen")->trigger();
            QTRY_VERIFY(window.isFullScreen());
            // Closed while still in fullscreen. Leaving it first would store a normal window
            // anyway and test nothing.
            window.close();
        }
        scope_window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!window.isFullScreen());
        QCOMPARE(window.pos(), QPoint(60, 70));
        QCOMPARE(window.size(), QSize(900, 600));
        // The bars are looked up by object name, so renaming one in the window breaks this loop.
        // The same string serves as the failure message.
        for (const char* bar : {"mainToolBar", "viewToolBar", "zoomFrameToolBar"})
            QVERIFY2(window.findChild<QToolBar*>(bar)->isVisible(), bar);
        for (QDockWidget* dock : {window.index_dock, window.chart_dock, window.stat_dock})
            QVERIFY2(dock->isVisible(), qPrintable(dock->objectName()));
    }

    // A fullscreen geometry stored by an earlier version: leaving that
    // fullscreen gives the stored normal size, not an empty window.
    void leavingAStoredFullscreen()
    {
        QTemporaryDir dir;
        const QString first = dir.filePath("a.png"), second = dir.filePath("b.png");
        QVERIFY(tweyn_test::writeSolid(first, 40, 30, {0, 0, 0}));
        QVERIFY(tweyn_test::writeSolid(second, 40, 30, {65535, 65535, 65535}));
        {
            scope_window window;
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
            window.move(60, 70);
            window.resize(900, 600);
            QTRY_COMPARE(window.size(), QSize(900, 600));
            // Fullscreen is entered directly, not through the action, and the state is saved by
            // hand while it lasts. That puts a fullscreen geometry into the settings, which
            // closing the window would not do.
            window.showFullScreen();
            QTRY_VERIFY(window.isFullScreen());
            window.saveWindowState();
        }
        scope_window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.isFullScreen());
        QVERIFY(window.openImagePair(first, second));
        // The action has to leave a fullscreen that it did not start itself, so it must go by the
        // window's actual state.
        action(window, "action_zoom_fullscreen")->trigger();
        QTRY_VERIFY(!window.isFullScreen());
        QTRY_COMPARE(window.size(), QSize(900, 600));
    }

    void damagedGeometryFallsBackToDefault_data()
    {
        QTest::addColumn<QVariant>("geometry");
        QTest::addColumn<QVariant>("state");
        // QtTest runs a data function before init(), so anything this window may store is cleared
        // again before the first row is tested.
        QByteArray saved;
        {
            scope_window window;
            window.setGeometry(300, 200, 900, 650);
            saved = window.saveGeometry();
        }
        QTest::newRow("text") << QVariant(QByteArray("not a geometry")) << QVariant(QByteArray("\x01\x02\x03", 3));
        // The saved bytes lack their last six. The invalid QVariant in the second column means
        // that no window state is written for this row.
        QTest::newRow("saved block cut short") << QVariant(saved.left(saved.size() - 6)) << QVariant();
        QTest::newRow("header only") << QVariant(saved.left(8)) << QVariant(QByteArray(40, '\xff'));
        // An int and a QRect stand where byte arrays belong. QVariant turns 12 into the text "12"
        // and cannot turn a QRect into bytes.
        QTest::newRow("wrong types") << QVariant(12) << QVariant(QRect(1, 2, 3, 4));
    }

    void damagedGeometryFallsBackToDefault()
    {
        QFETCH(QVariant, geometry);
        QFETCH(QVariant, state);
        {
            // The inner scope deletes the QSettings object, which writes its pending values,
            // before the window under test is built and reads them.
            QScopedPointer<QSettings> settings(shell_test::windowSettings());
            settings->setValue("geometry", geometry);
            if (state.isValid())
                settings->setValue("windowState", state);
        }
        scope_window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.pos(), QPoint(30, 30));
        // The default height is 500 unless the contents need more: a minimum hint of 430 gives
        // 500, one of 540 gives 540. The hint depends on fonts and style, so it is asked for here
        // instead of being written as a number.
        QCOMPARE(window.size(), QSize(800, qMax(500, window.minimumSizeHint().height())));
        for (QDockWidget* dock : {window.index_dock, window.chart_dock, window.stat_dock})
            QVERIFY(dock->isVisible());
    }

    void refusedDialogStoresNothing()
    {
        scope_window window;
        // Taken after the window is built, so keys that construction itself may write are in both
        // snapshots.
        const QMap<QString, QVariant> stored = settingsSnapshot();
        const QList<QVariant> items = itemValues(window.properties);
        const QString file_title = window.findChild<QMenu*>("menuFile")->title();

        bool seen = false;
        driveNextPropertiesDialog(59, 1000, false, &seen);
        QVERIFY(!window.runPropertiesDialog());
        // Without this check the test would also pass if no dialog had opened, since nothing would
        // have changed then either.
        QVERIFY(seen);
        QCOMPARE(itemValues(window.properties), items);
        QCOMPARE(settingsSnapshot(), stored);
        QCOMPARE(window.findChild<QMenu*>("menuFile")->title(), file_title);
    }

    // Accepted without a language change: stored, but nothing relabelled.
    void acceptedDialogStoresWithoutRelabelling()
    {
        scope_window window;
        QMenu* file_menu = window.findChild<QMenu*>("menuFile");
        // Relabelling would overwrite this title, so the marker still being there afterwards shows
        // that the menus were left alone.
        file_menu->setTitle("marker");
        const int samples = window.properties->statSampleCount.getInteger();

        bool seen = false;
        driveNextPropertiesDialog(-1, 1000, true, &seen);
        QVERIFY(window.runPropertiesDialog());
        QVERIFY(seen);
        QCOMPARE(window.properties->statSampleCount.getInteger(), samples + 1000);
        QCOMPARE(file_menu->title(), QString("marker"));

        // A second properties object reads the settings afresh, which proves that the new count
        // reached the store and not just the window's copy.
        mokq_Properties reread;
        reread.InitEnv("Korvane", "Tweyn");
        QCOMPARE(reread.statSampleCount.getInteger(), samples + 1000);
    }

    // Menus, dock titles (and their toggles), status-bar fonts and the
    // show/hide text follow a language change made in the dialog, at once.
    void languageChangeRelabelsInOneStep_data()
    {
        QTest::addColumn<bool>("docks_hidden");
        QTest::newRow("docks shown") << false;
        QTest::newRow("docks hidden") << true;
    }

    void languageChangeRelabelsInOneStep()
    {
        QFETCH(bool, docks_hidden);
        scope_window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // The change to 59 below tests something only if the window starts in another language.
        QCOMPARE(window.properties->language.getInteger(), 31);
        if (docks_hidden)
            action(window, "action_show_hide_controls")->trigger();

        bool seen = false;
        driveNextPropertiesDialog(59, 0, true, &seen);
        // trigger() returns after the dialog has closed. The checks that follow run without going
        // back to the event loop, so a relabelling put off to a later event would fail them.
        action(window, "action_file_properties")->trigger();
        QVERIFY(seen);
        QCOMPARE(window.properties->language.getInteger(), 59);

        QCOMPARE(window.findChild<QMenu*>("menuFile")->title(), QString::fromUtf8("ファイル"));
        QCOMPARE(window.findChild<QMenu*>("menuHelp")->title(), QString::fromUtf8("ヘルプ"));
        QCOMPARE(action(window, "action_zoom_scroll_left")->text(), QString::fromUtf8("左へ"));
        QCOMPARE(window.index_dock->windowTitle(), QString::fromUtf8("インデックス画像"));
        QCOMPARE(window.index_dock->toggleViewAction()->text(), QString::fromUtf8("インデックス画像"));
        // No chart kind yet: the chart keeps the dock title. The rebuilt table
        // names its kind (Files) in the statistics dock.
        QCOMPARE(window.chart_dock->windowTitle(), QString::fromUtf8("ヒストグラム/相関図"));
        QCOMPARE(window.stat_dock->windowTitle(), QString::fromUtf8("画像リスト"));
        QCOMPARE(action(window, "action_show_hide_controls")->text(),
                 QString::fromUtf8(docks_hidden ? "パネルを表示" : "パネルを隠す"));
        QCOMPARE(action(window, "action_frame_next")->toolTip(), QString::fromUtf8("次"));

        QVERIFY(window.local_font.family() != QString("Arial"));
        QCOMPARE(window.coordinate_label->font().family(), window.local_font.family());
        QVERIFY(window.coordinate_label->font().bold());
        // Of the four labels only the coordinate label is bold; these three are plain and 8 points
        // high.
        for (QLabel* label : {window.first_label, window.second_label, window.frame_label}) {
            QCOMPARE(label->font().family(), window.local_font.family());
            QVERIFY(!label->font().bold());
            QCOMPARE(label->font().pointSize(), 8);
        }

        mokq_Properties reread;
        reread.InitEnv("Korvane", "Tweyn");
        QCOMPARE(reread.language.getInteger(), 59);
    }

    void helpReplacesItsViewer_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("collection");
        QTest::newRow("english") << 31 << "tweyn_en_index.qhc";
        // A language with no collection of its own falls back to the English one.
        QTest::newRow("other") << 0 << "tweyn_en_index.qhc";
        QTest::newRow("japanese") << 59 << "tweyn_jp_index.qhc";
    }

    // Chosen twice, Help leaves one viewer of 1000 x 800 on the collection
    // of the language current at the second choice.
    void helpReplacesItsViewer()
    {
        QFETCH(int, language);
        QFETCH(QString, collection);
        scope_window window;
        QAction* help = action(window, "action_help_help");
        help->trigger();
        // Set directly, without the dialog, so the second trigger alone has to pick up the new
        // language.
        QVERIFY(window.properties->language.Set(language));
        help->trigger();
        // No event loop runs between the second trigger and this count, so the old viewer must
        // already be deleted; one waiting for deleteLater() would make it two.
        QCOMPARE(helpViewerCount(), 1);
        QVERIFY(window.help_viewer);
        QVERIFY(window.help_viewer->isVisible());
        QVERIFY(window.help_viewer->isWindow());
        QCOMPARE(window.help_viewer->size(), QSize(1000, 800));
        QCOMPARE(window.help_viewer->collectionPath(),
                 QCoreApplication::applicationDirPath() + QDir::separator() + collection);
    }

    void closingEndsTheProgram_data()
    {
        QTest::addColumn<bool>("by_exit");
        QTest::newRow("File > Exit") << true;
        QTest::newRow("window closed") << false;
    }

    // With the help viewer open, Exit or closing the main window closes the
    // viewer too, and the event loop ends.
    void closingEndsTheProgram()
    {
        QFETCH(bool, by_exit);
        scope_window window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        action(window, "action_help_help")->trigger();
        QVERIFY(window.help_viewer && window.help_viewer->isVisible());

        // The zero timer fires once exec() below is running. Closing the window earlier would come
        // before there is an event loop to end. The window as context object cancels the call if
        // it is destroyed first.
        QTimer::singleShot(0, &window, [&window, by_exit]() {
            if (by_exit)
                action(window, "action_file_exit")->trigger();
            else
                window.close();
        });
        QTimer give_up;
        give_up.setSingleShot(true);
        // Ends a run that does not stop by itself after five seconds. Exit code 1 tells this apart
        // from a normal quit, which gives 0.
        connect(&give_up, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        give_up.start(5000);
        const int result = QCoreApplication::exec();
        QCOMPARE(result, 0);
        QVERIFY(!window.isVisible());
        // Either outcome will do: the viewer is deleted and the pointer null, or it still exists
        // but is hidden.
        QVERIFY(!window.help_viewer || !window.help_viewer->isVisible());
    }

    void aboutBoxIsModalAndCloses()
    {
        scope_window window;
        bool modal_seen = false;
        bool icon_shown = false;
        // Armed before the action because the modal box blocks inside trigger(). The icon has to
        // be read before the box is dismissed, and dismissing it is what lets trigger() return.
        QTimer::singleShot(50, [&modal_seen, &icon_shown]() {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modal_seen = true;
                if (auto* box = qobject_cast<QMessageBox*>(modal))
                    icon_shown = !box->iconPixmap().isNull();
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
        action(window, "action_help_about")->trigger();
        QVERIFY(modal_seen);
        // The application's icon, set on the application, not only the window.
        QVERIFY(icon_shown);
    }
};

QTEST_MAIN(tst_window_settings)
#include "tst_window_settings.moc"

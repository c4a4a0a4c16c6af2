// The data table: column widths, the fills with and without an image set,
// the frame-file rows of two directories, double clicks, heading colours,
// OpenGL strings, the formats' I/O codes, rebuilds and the context menu.

// std
#include <memory>

// Qt
#include <QAction>
#include <QContextMenuEvent>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QMenu>
#include <QOpenGLContext>
#include <QProxyStyle>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Local
#include "resources_init.h"
#include "scope_dock.h"
#include "scope_pane.h"
#include "scope_table.h"
#include "scope_window.h"
#include "tweyn_test_support.h"

#ifndef GL_SHADING_LANGUAGE_VERSION
#define GL_SHADING_LANGUAGE_VERSION 0x8B8C
#endif

namespace {

// Vertical scroll bars 17 pixels wide, whatever the platform style says.
class FixedBarStyle : public QProxyStyle
{
public:
    // Only the scroll bar extent is replaced; other metrics still come from the platform's style.
    // The widths expected in columnWidths are worked out with a bar of 17, so they would change
    // with the desktop theme without this.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        if (metric == PM_ScrollBarExtent)
            return 17;
        return QProxyStyle::pixelMetric(metric, option, widget);
    }
};

// Kept as int, not as Qt::Alignment, because textAlignment() returns an int and QCOMPARE wants the
// same type on both sides.
const int a_left = Qt::AlignLeft | Qt::AlignVCenter;
const int a_right = Qt::AlignRight | Qt::AlignVCenter;
const int a_centre = Qt::AlignHCenter | Qt::AlignVCenter;

QStringList rowTexts(const QTableWidget& table, int row)
{
    QStringList texts;
    for (int c = 0; c < table.columnCount(); ++c)
        texts << (table.item(row, c) ? table.item(row, c)->text() : QString("<none>"));
    return texts;
}

// A cell without an item gives -1, which matches none of the three alignments above.
QList<int> rowAlignments(const QTableWidget& table, int row)
{
    QList<int> alignments;
    for (int c = 0; c < table.columnCount(); ++c)
        alignments << (table.item(row, c) ? table.item(row, c)->textAlignment() : -1);
    return alignments;
}

// The selection model's selectedRows() reports a row only when all its cells are selected, so a
// single selected cell gives an empty list here.
QList<int> selectedRows(const QTableWidget& table)
{
    QList<int> rows;
    for (const QModelIndex& index : table.selectionModel()->selectedRows())
        rows << index.row();
    return rows;
}

} // namespace

// Each test starts with a new, still hidden window from init(). Tests then work either on a
// separate table made by showOwnTable() or on the window's own table through windowTable();
// showWindow() comes first where a test needs the panes or the dock on screen.
class tst_scope_table : public QObject
{
    Q_OBJECT

private:
    // Declared before the table, so that it is also destroyed after it: the table keeps a plain
    // pointer to this window in owner.
    std::unique_ptr<scope_window> window;
    std::unique_ptr<scope_table> table;   // a table of our own, outside the dock
    // Lives as long as the test object, so pictures written by one test can be used again by later
    // ones. The directory is removed when the object is destroyed.
    QTemporaryDir dirs;

    bool showWindow()
    {
        window->resize(1000, 700);
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }

    // Makes a parentless table, which the unique_ptr alone owns, and replaces the one from an
    // earlier call. The owner is set before the kind and the kind before show(), because the first
    // show fills the table and needs both. The result is true only if the window system exposed
    // the table and the table itself recorded that it was shown.
    bool showOwnTable(scope_table::TableKind kind, int width = 400)
    {
        table.reset(new scope_table(nullptr));
        table->owner = window.get();
        table->setTableKind(kind);
        table->resize(width, 300);
        table->show();
        return QTest::qWaitForWindowExposed(table.get()) && table->shown;
    }

    // Two directories of tiny frames, five against three.
    bool openFiveAgainstThree()
    {
        // The pictures are written once and shared by the tests that call this. An existing first
        // directory means that the set is already there, and only the opening is repeated.
        const QString first = dirs.path() + "/first", second = dirs.path() + "/second";
        if (!QDir(first).exists()) {
            if (!QDir().mkpath(first) || !QDir().mkpath(second))
                return false;
            // Writes f1.png to f5.png, 4 by 3 pixels each, with a first colour component of 10,
            // 20, 30, 40 and 50, so no two frames look alike.
            for (int i = 1; i <= 5; ++i)
                if (!tweyn_test::writeSolid(QString("%1/f%2.png").arg(first).arg(i), 4, 3,
                                            {tweyn_test::v8(10 * i), 0, 0}))
                    return false;
            // Writes g1.png to g3.png with a second component of 20, 40 and 60. Frames 4 and 5
            // therefore have no partner in this directory.
            for (int i = 1; i <= 3; ++i)
                if (!tweyn_test::writeSolid(QString("%1/g%2.png").arg(second).arg(i), 4, 3,
                                            {0, tweyn_test::v8(20 * i), 0}))
                    return false;
        }
        return window->openImageDirs(first, second) && window->hasImageSet();
    }

    // The reference is good only for the current test, as cleanup() destroys the window. Tests
    // that could meet a window without a table check window->table first.
    scope_table& windowTable()
    {
        return *window->table;
    }

    // Pops up the table's context menu; per action "e"/"-" for enabled and
    // "c"/"-" for checked; collects the texts and triggers the action at
    // `choose` (or none).
    QStringList menuState(int choose, QStringList* texts)
    {
        QStringList state;
        // Owned here, so it cannot fire after this function has returned.
        QTimer timer;
        timer.setSingleShot(true);
        // The handler has to run while the menu is open, from the event loop that runs during
        // sendEvent() below. It fills state by reference, and state is returned directly after
        // that call.
        connect(&timer, &QTimer::timeout, [&state, choose, texts]() {
            // If something other than a menu popped up, it is closed and the state stays empty.
            // The caller's comparison then fails instead of the test hanging on an open popup.
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                return;
            }
            // The list is copied before the menu is closed, since the chosen action is triggered
            // from it afterwards.
            const QList<QAction*> actions = menu->actions();
            for (QAction* a : actions) {
                // Both letters are joined before they are appended, so an enabled and checked
                // entry gives one string "ec" and an enabled, unchecked one "e-". A separator
                // counts as an entry too, with an empty text.
                state << QString(a->isEnabled() ? "e" : "-") + (a->isChecked() ? "c" : "-");
                *texts << a->text();
            }
            // The menu is closed before the action is triggered, so the action runs without an
            // open popup. A negative or too large choice only closes the menu.
            menu->close();
            if (choose >= 0 && choose < actions.size())
                actions[choose]->trigger();
        });
        // A timeout of 0 does not fire here but on the next pass of an event loop, so starting the
        // timer before the event is sent is what lets it find the menu.
        timer.start(0);
        // Mouse context-menu events reach the table through its viewport.
        QWidget* viewport = table->viewport();
        // The event carries the same point twice, in viewport and in screen coordinates.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(20, 20), viewport->mapToGlobal(QPoint(20, 20)));
        QApplication::sendEvent(viewport, &event);
        return state;
    }

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        // The style is set before any window exists, so every widget of the tests is measured with
        // it. QApplication takes ownership of the object.
        QApplication::setStyle(new FixedBarStyle);
        initTweynResources();
        QVERIFY(dirs.isValid());
    }

    void init()
    {
        window.reset(new scope_window);
        // Warnings go to an empty function, so the tests do not react to their texts.
        window->warning_hook = [](const QString&) {};
        QVERIFY2(window->properties, "the window creates its properties");
        // 31 selects English and 59 Japanese, as the rows of languageOfValues_data show. The tests
        // that compare English headers and titles rely on this setting.
        window->properties->language.Set(31);
        window->properties->statSampleCount.Set(100);
    }

    void cleanup()
    {
        // The table goes first, while the window its owner pointer refers to still exists.
        table.reset();
        window.reset();
    }

    void columnWidths_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("width");
        QTest::addColumn<QList<int>>("columns");
        // With a width of 400 there are (400 - 17) x 0.99 = 379.17 pixels to share. The numbers
        // fit weights of 1:4:4: 379.17 / 9 = 42.13 gives 42, and four times that, 168.52, gives
        // 168.
        QTest::newRow("files") << int(scope_table::Files) << 400 << QList<int>{42, 168, 168};
        QTest::newRow("properties") << int(scope_table::Prop) << 400 << QList<int>{75, 151, 151};
        // These fit weights of 3:4:4: 379.17 x 3 / 11 = 103.4 gives 103, and 379.17 x 4 / 11 =
        // 137.9 gives 137, cut and not rounded up.
        QTest::newRow("statistics") << int(scope_table::Stats) << 400 << QList<int>{103, 137, 137};
        QTest::newRow("opengl") << int(scope_table::OpenGL) << 400 << QList<int>{126, 252};
        // These fit weights of 2:3:2:8 with a sum of 15: 50.6, 75.8, 50.6 and 202.2 are cut to 50,
        // 75, 50 and 202.
        QTest::newRow("formats") << int(scope_table::Formats) << 400 << QList<int>{50, 75, 50, 202};
        // The same weights as the first row at another width: (600 - 17) x 0.99 = 577.17, a ninth
        // of which is 64.13, and four ninths 256.52.
        QTest::newRow("files, wider") << int(scope_table::Files) << 600 << QList<int>{64, 256, 256};
    }

    // trunc(weight / sum x (W - bar) x 0.99), and again after a resize.
    void columnWidths()
    {
        QFETCH(int, kind);
        QFETCH(int, width);
        QFETCH(QList<int>, columns);
        // Shown at 300 first, a width that no data row uses, so the resize below is a real change
        // and the columns must be worked out again.
        QVERIFY(showOwnTable(scope_table::TableKind(kind), 300));
        table->resize(width, 300);
        // The window system may apply the new size later, so the width is awaited before the
        // columns are read.
        QTRY_COMPARE(table->width(), width);
        // Confirms the bar width that the expected numbers assume; if the style were not in force,
        // this fails before the less telling column checks.
        QCOMPARE(table->verticalScrollBar()->width(), 17);
        QCOMPARE(table->columnCount(), columns.size());
        for (int i = 0; i < columns.size(); ++i)
            QCOMPARE(table->columnWidth(i), columns[i]);
        // The truncated columns stay below the free width, for example 42 + 168 + 168 = 378 of
        // 383, so no horizontal bar is needed. The vertical bar is always on, so the free width
        // does not depend on the number of rows.
        QCOMPARE(table->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        QCOMPARE(table->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }

    void withoutImages_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("headers");
        QTest::addColumn<QStringList>("cells");
        QTest::addColumn<QList<int>>("alignments");
        QTest::addColumn<int>("selection");
        // Only the file list lets a row be selected, and only one at a time. Its placeholder row
        // still carries the number 1, aligned right like a real row number.
        QTest::newRow("files") << int(scope_table::Files) << QStringList{"#", "Image 1", "Image 2"}
                               << QStringList{"1", "****", "****"} << QList<int>{a_right, a_left, a_left}
                               << int(QAbstractItemView::SingleSelection);
        QTest::newRow("properties") << int(scope_table::Prop) << QStringList{"Attributes", "Image 1", "Image 2"}
                                    << QStringList{"****", "****", "****"} << QList<int>{a_left, a_centre, a_centre}
                                    << int(QAbstractItemView::NoSelection);
        QTest::newRow("statistics") << int(scope_table::Stats) << QStringList{"Statistics", "Image 1", "Image 2"}
                                    << QStringList{"****", "****", "****"} << QList<int>{a_left, a_centre, a_centre}
                                    << int(QAbstractItemView::NoSelection);
    }

    // No image set: one placeholder row under the catalogue headers.
    void withoutImages()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, headers);
        QFETCH(QStringList, cells);
        QFETCH(QList<int>, alignments);
        QFETCH(int, selection);
        // The window from init() has opened nothing, so the table finds no image set through its
        // owner.
        QVERIFY(showOwnTable(scope_table::TableKind(kind)));
        QCOMPARE(table->rowCount(), 1);
        for (int c = 0; c < headers.size(); ++c) {
            QCOMPARE(table->horizontalHeaderItem(c)->text(), headers[c]);
            QCOMPARE(table->horizontalHeaderItem(c)->textAlignment(), a_centre);
        }
        QCOMPARE(rowTexts(*table, 0), cells);
        QCOMPARE(rowAlignments(*table, 0), alignments);
        QCOMPARE(int(table->selectionMode()), selection);
        // Items of a QTableWidget are editable by default and a double click would open an editor,
        // so the flag has to be taken away from the cells.
        QVERIFY(!(table->item(0, 1)->flags() & Qt::ItemIsEditable));
        QVERIFY(table->horizontalHeader()->isVisible());
        QVERIFY(!table->verticalHeader()->isVisible());
    }

    // The row names are fixed English texts; every value is readable text of
    // at most 2048 bytes, cut there when the implementation says more.
    void openGlInfo()
    {
        // The window must be on screen before the table is filled, because the values are read
        // through the context of its image pane.
        QVERIFY(showWindow());
        QVERIFY(window->first_pane);
        QVERIFY(showOwnTable(scope_table::OpenGL));
        QCOMPARE(table->rowCount(), 6);
        QCOMPARE(table->columnCount(), 2);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("Attributes"));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("Value"));
        const QStringList names = {"Vendor", "Renderer", "OpenGL Version", "Shader Version",
                                   "Max Texture Size", "OpenGL Extensions"};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(table->item(i, 0)->text(), names[i]);
            QVERIFY(!table->item(i, 1)->text().isEmpty());
            QVERIFY(table->item(i, 1)->text().size() <= 2048);
            QCOMPARE(table->item(i, 1)->textAlignment(), a_left);
        }
        // glGetString() answers only for a current context, so the pane's context is made current
        // before the test asks for the values itself.
        window->first_pane->makeCurrent();
        const char* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
        // A null answer means there is no usable context. The row names, lengths and alignments
        // have been checked by then; only the comparison with the driver's values is skipped.
        if (!vendor)
            QSKIP("no OpenGL context in this environment");
        QCOMPARE(table->item(0, 1)->text(), QString::fromLatin1(vendor));
        GLint max_texture = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_texture);
        QCOMPARE(table->item(4, 1)->text(), QString::number(max_texture));
        // Compared as bytes, because the limit of 2048 is one of bytes. left() returns the whole
        // string if it is shorter, so one comparison serves both cases.
        const QByteArray extensions(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)));
        QCOMPARE(table->item(5, 1)->text().toLatin1(), extensions.left(2048));
    }

    // Each row shows the library's flags as RW, R-, -W or --; a format the
    // build can only read shows "R-".
    void formatCodes()
    {
        QVERIFY(showOwnTable(scope_table::Formats));
        QStringList extensions, descriptions;
        QList<bool> readable, writable, multi;
        // The five lists run in parallel: index i describes one format in all of them, and the
        // table must keep that order, since row i is compared with entry i.
        listSupportedFormat_MI(&extensions, &descriptions, &readable, &writable, &multi);
        QVERIFY2(!extensions.isEmpty(), "the image library lists its formats");
        QCOMPARE(table->rowCount(), extensions.size());
        for (int c = 0; c < 4; ++c)
            QCOMPARE(table->horizontalHeaderItem(c)->text(),
                     (QStringList{"#", "Extention", "I/O", "Format"})[c]);
        int read_only = 0;
        for (int i = 0; i < extensions.size(); ++i) {
            // Readable but not writable gives "R" + "-" = "R-"; both flags give "RW".
            const QString code = QString(readable[i] ? "R" : "-") + (writable[i] ? "W" : "-");
            QCOMPARE(rowTexts(*table, i),
                     (QStringList{QString::number(i + 1), extensions[i], code, descriptions[i]}));
            if (code == "R-")
                ++read_only;
        }
        // All rows have been compared by now. The skip only reports that the read-only case did
        // not occur among them.
        if (!read_only)
            QSKIP("this build has no read-only format");
    }

    void rebuildAfterLoad_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("new_set");
        QTest::addColumn<bool>("rebuilt");
        QTest::newRow("files of the same set") << int(scope_table::Files) << false << false;
        QTest::newRow("files of a new set") << int(scope_table::Files) << true << true;
        QTest::newRow("properties") << int(scope_table::Prop) << false << true;
        QTest::newRow("statistics") << int(scope_table::Stats) << false << true;
        QTest::newRow("opengl") << int(scope_table::OpenGL) << false << false;
        QTest::newRow("formats") << int(scope_table::Formats) << false << false;
    }

    // A frame load refreshes only the tables that describe the frame; the
    // file list is rebuilt only for another set.
    void rebuildAfterLoad()
    {
        QFETCH(int, kind);
        QFETCH(bool, new_set);
        QFETCH(bool, rebuilt);
        QVERIFY(showWindow());
        QVERIFY(showOwnTable(scope_table::TableKind(kind)));
        // A rebuild puts new items into the table, so the address of the first cell's item shows
        // whether one took place, even if the texts stay the same.
        QTableWidgetItem* before = table->item(0, 0);
        QVERIFY(before);
        // Starts another set after the table was filled, so the table was built for the earlier
        // set when the refresh compares them.
        if (new_set)
            window->beginImageSet();
        table->refreshAfterLoad();
        QCOMPARE(table->item(0, 0) != before, rebuilt);
    }

    // A load while the table is off screen refills it when it is shown.
    void hiddenTableRefilledWhenShown()
    {
        QVERIFY(showWindow());
        QVERIFY(showOwnTable(scope_table::Prop));
        QTableWidgetItem* before = table->item(0, 0);
        table->hide();
        table->refreshAfterLoad();
        // While the table is hidden the refresh leaves the old items alone; the refill is put off
        // until show().
        QCOMPARE(table->item(0, 0), before);
        table->show();
        QVERIFY(QTest::qWaitForWindowExposed(table.get()));
        QVERIFY(table->item(0, 0) != before);
    }

    // A never-shown table only stores the kind; the first show fills it.
    void kindChosenBeforeFirstShow()
    {
        QVERIFY2(window->table && window->stat_dock, "the window puts the table into stat_dock");
        // The window has not been shown yet, so the action can only store the kind: the next
        // checks find Stats set but no rows.
        window->findChild<QAction*>("action_data_image_stat")->trigger();
        QCOMPARE(windowTable().kind(), scope_table::Stats);
        QVERIFY(!windowTable().shown);
        QCOMPARE(windowTable().rowCount(), 0);
        QVERIFY(showWindow());
        QTRY_VERIFY(windowTable().shown);
        QCOMPARE(windowTable().horizontalHeaderItem(0)->text(), QString("Statistics"));
        QCOMPARE(window->stat_dock->windowTitle(), QString("Image Statistics"));
        // One row, because no image set is open and the statistics show only their placeholder.
        QCOMPARE(windowTable().rowCount(), 1);
    }

    void dataMenu_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("title");
        QTest::newRow("files") << "action_data_image_files" << int(scope_table::Files) << "Image List";
        QTest::newRow("properties") << "action_data_image_props" << int(scope_table::Prop)
                                    << "Image Characteristics";
        QTest::newRow("statistics") << "action_data_image_stat" << int(scope_table::Stats)
                                    << "Image Statistics";
        QTest::newRow("formats") << "action_data_support_format" << int(scope_table::Formats)
                                 << "Supported Image Format";
        QTest::newRow("opengl") << "action_data_opengl_info" << int(scope_table::OpenGL)
                                << "OpenGL Resources";
    }

    // The Data menu switches the shown table, titles the dock and checks
    // its entry.
    void dataMenu()
    {
        QFETCH(QString, action);
        QFETCH(int, kind);
        QFETCH(QString, title);
        QVERIFY2(window->table && window->stat_dock, "the window puts the table into stat_dock");
        QVERIFY(showWindow());
        QTRY_VERIFY(windowTable().shown);
        // Actions are found by object name, so the data rows do not depend on the menu's language
        // or order.
        window->findChild<QAction*>(action)->trigger();
        QCOMPARE(int(windowTable().kind()), kind);
        QVERIFY(windowTable().rowCount() > 0);
        QCOMPARE(window->stat_dock->windowTitle(), title);
        // The Data menu checks the entry of the table shown, and only that one.
        for (const char* name : {"action_data_image_files", "action_data_image_props", "action_data_image_stat",
                                 "action_data_support_format", "action_data_opengl_info"})
            QCOMPARE(window->findChild<QAction*>(name)->isChecked(), action == name);
    }

    void contextMenu_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("state");
        QTest::addColumn<int>("choose");
        QTest::addColumn<int>("chosen");
        // The states are listed in menu order, so the place of "ec" names the current kind. The
        // number 3 is a zero-based place in the menu, which is the OpenGL entry.
        QTest::newRow("files") << int(scope_table::Files) << QStringList{"ec", "e-", "e-", "e-", "e-", "e-"}
                               << 3 << int(scope_table::OpenGL);
        QTest::newRow("statistics") << int(scope_table::Stats) << QStringList{"e-", "e-", "ec", "e-", "e-", "e-"}
                                    << 4 << int(scope_table::Formats);
        QTest::newRow("formats") << int(scope_table::Formats) << QStringList{"e-", "e-", "e-", "e-", "ec", "e-"}
                                 << 1 << int(scope_table::Prop);
        // Nine entries: the six kinds, a separator and two CSV commands. Entry 5 is the kind
        // already shown, so choosing it must leave the table as it is.
        QTest::newRow("differences") << int(scope_table::Diffs)
                                     << QStringList{"e-", "e-", "e-", "e-", "e-", "ec", "e-", "e-", "e-"}
                                     << 5 << int(scope_table::Diffs);
    }

    // Files, properties, statistics, OpenGL, formats; all enabled, the
    // current one checked; a choice switches the table.
    void contextMenu()
    {
        QFETCH(int, kind);
        QFETCH(QStringList, state);
        QFETCH(int, choose);
        QFETCH(int, chosen);
        QVERIFY(showOwnTable(scope_table::TableKind(kind)));
        QStringList menu_texts;
        // This call also triggers the chosen action, so the kind must be read after it.
        QCOMPARE(menuState(choose, &menu_texts), state);
        QCOMPARE(int(table->kind()), chosen);
        QCOMPARE(menu_texts.mid(0, 6), (QStringList{"Image List", "Image Characteristics", "Image Statistics",
                                                    "OpenGL Resources", "Supported Image Format", "Differences"}));
        // The Differences table adds its CSV commands.
        const QStringList added = kind == scope_table::Diffs ? QStringList{"", "Copy as CSV", "Export Table..."}
                                                             : QStringList();
        // For the other kinds nothing may follow the sixth entry, and mid(6) is then an empty
        // list.
        QCOMPARE(menu_texts.mid(6), added);
    }

    // A language change relabels headers, title and menu on the next
    // rebuild; the OpenGL row names stay English.
    void relabel()
    {
        QVERIFY(showWindow());
        QVERIFY(showOwnTable(scope_table::Files));
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QString("Image 1"));
        window->properties->language.Set(59);
        // Setting the language is followed by two separate steps: switchTable() builds the headers
        // again and relabelTableMenu() renames the menu's actions.
        table->switchTable();
        table->relabelTableMenu();
        QCOMPARE(table->horizontalHeaderItem(1)->text(), QString::fromUtf8("画像1"));
        QCOMPARE(table->files_action->text(), QString::fromUtf8("画像リスト"));
        QCOMPARE(table->formats_action->text(), QString::fromUtf8("サポートする画像フォーマット"));
        // Changing the kind fills the table anew, so the header comes in the new language without
        // another switchTable().
        table->setTableKind(scope_table::OpenGL);
        QCOMPARE(table->horizontalHeaderItem(0)->text(), QString::fromUtf8("属性"));
        QCOMPARE(table->item(0, 0)->text(), QString("Vendor"));
    }

    void languageOfValues_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QStringList>("types");   // grey.png, then palette.png (the sorted pair)
        QTest::addColumn<QString>("unavailable");
        QTest::newRow("English") << 31 << QStringList{"Grayscale", "Palette"} << QString("(not available)");
        QTest::newRow("Japanese") << 59 << QStringList{QString::fromUtf8("グレースケール"), QString::fromUtf8("パレット")}
                                  << QString::fromUtf8("(取得できません)");
    }

    // The colour types of the properties table and the OpenGL table's
    // unavailable values come in the window's language.
    void languageOfValues()
    {
        QFETCH(int, language);
        QFETCH(QStringList, types);
        QFETCH(QString, unavailable);

        // Without an image pane there is no context to ask (a display
        // without OpenGL).
        window->properties->language.Set(language);
        scope_pane* panes[2] = {window->first_pane, window->second_pane};
        // The panes are taken away only for the one call that lists the values.
        window->first_pane = window->second_pane = nullptr;
        QStringList names, values;
        window->listOpenGlInfo(&names, &values);
        // The panes are put back before the first check, because a failing QCOMPARE leaves the
        // function at once and the window would be destroyed without them.
        window->first_pane = panes[0];
        window->second_pane = panes[1];
        QCOMPARE(values, QStringList(QVector<QString>(6, unavailable).toList()));

        const QString palette = dirs.filePath("palette.png"), grey = dirs.filePath("grey.png");
        // Each pixel holds index 1 of a table with two colours, so the saved PNG keeps a palette
        // and the file counts as a palette image.
        QImage indexed(4, 3, QImage::Format_Indexed8);
        indexed.setColorTable({qRgb(10, 20, 30), qRgb(200, 100, 0)});
        indexed.fill(1);
        QImage gray(4, 3, QImage::Format_Grayscale8);
        gray.fill(Qt::gray);
        QVERIFY(indexed.save(palette, "PNG") && gray.save(grey, "PNG"));
        QVERIFY(showWindow());
        // The palette picture is passed first, but the pair is sorted by name, so grey.png becomes
        // the first image and the expected types start with the grey one.
        QVERIFY(window->openImagePair(palette, grey));
        QStringList first, second;
        QList<int> alignments;
        window->listImageProperties(&names, &first, &second, &alignments);
        // The row is found by its translated name, not by a fixed number. A missing name gives -1,
        // and the message of the next check then prints all the names found.
        const int row = names.indexOf(language == 59 ? QString::fromUtf8("カラータイプ") : QString("Color Type"));
        QVERIFY2(row >= 0, qPrintable(names.join('|')));
        QCOMPARE((QStringList{first.at(row), second.at(row)}), types);
    }

    // Five frames against three: five rows, the second column padded; the
    // current frame's row is selected.
    void frameFiles()
    {
        QVERIFY(showWindow());
        QVERIFY(openFiveAgainstThree());
        scope_table& t = windowTable();
        QCOMPARE(t.kind(), scope_table::Files);
        // The longer directory decides the number of rows. The first three rows name a file on
        // both sides; from row index 3 on the second column holds the placeholder.
        QCOMPARE(t.rowCount(), 5);
        QCOMPARE(rowTexts(t, 0), (QStringList{"1", "f1.png", "g1.png"}));
        QCOMPARE(rowTexts(t, 2), (QStringList{"3", "f3.png", "g3.png"}));
        QCOMPARE(rowTexts(t, 3), (QStringList{"4", "f4.png", "****"}));
        QCOMPARE(rowTexts(t, 4), (QStringList{"5", "f5.png", "****"}));
        // With an image set open, the header shows the directory in place of "Image 1".
        QCOMPARE(t.horizontalHeaderItem(1)->text(), window->dual_set->getImgDir(0));
        QCOMPARE(selectedRows(t), QList<int>{window->currentFrameIndex()});
    }

    void doubleClick_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("frame");
        // Rows and frames both count from zero, so row 3 is f4.png, the frame with index 3.
        QTest::newRow("another frame") << int(scope_table::Files) << 3 << 3;
        QTest::newRow("the current frame") << int(scope_table::Files) << 0 << 0;
        QTest::newRow("another kind") << int(scope_table::Prop) << 2 << 0;
    }

    // A double click on a file row makes that frame current; the current
    // row, and rows of other tables, load nothing.
    void doubleClick()
    {
        QFETCH(int, kind);
        QFETCH(int, row);
        QFETCH(int, frame);
        QVERIFY(showWindow());
        QVERIFY(openFiveAgainstThree());
        scope_table& t = windowTable();
        t.setTableKind(scope_table::TableKind(kind));
        QCOMPARE(window->currentFrameIndex(), 0);
        QTRY_VERIFY(t.rowCount() > row);
        QTableWidgetItem* before = t.item(0, 0);
        // visualItemRect() gives viewport coordinates, which is why the mouse events below go to
        // the viewport and not to the table.
        const QPoint at = t.visualItemRect(t.item(row, 1)).center();
        // A real double click: press and release, then the double-click event.
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(t.viewport(), Qt::LeftButton, {}, at);
        // Loading may take a few passes of the event loop, so the index is awaited. Where frame 0
        // is expected this holds at once, and the item check below shows that nothing was rebuilt.
        QTRY_COMPARE(window->currentFrameIndex(), frame);
        if (frame != 0) {
            QCOMPARE(selectedRows(t), QList<int>{frame});
        } else {
            // Nothing was loaded, so nothing was rebuilt.
            QCOMPARE(t.item(0, 0), before);
        }
    }

    void headingRows_data()
    {
        QTest::addColumn<QString>("heading");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("red") << "Red" << QColor(Qt::red);
        QTest::newRow("green") << "Green" << QColor(Qt::green);
        QTest::newRow("blue") << "Blue" << QColor(Qt::blue);
    }

    // Channel heading rows: white bold text on the channel colour; the other
    // rows black normal text on white.
    void headingRows()
    {
        QFETCH(QString, heading);
        QFETCH(QColor, colour);
        QVERIFY(showWindow());
        QVERIFY(openFiveAgainstThree());
        scope_table& t = windowTable();
        t.setTableKind(scope_table::Stats);
        // The heading is looked up in the library's label catalogue for the current language, so
        // it is compared with the same text the table shows.
        const QString name = MokImgLib::getImageLibLabel("ImageCommon", heading,
                                                         window->properties->language.getInteger());
        // All three headings are collected, because the rows of the other two channels have
        // colours of their own and must be left out of the black-on-white check.
        QStringList heading_names;
        for (const char* h : {"Red", "Green", "Blue"})
            heading_names << MokImgLib::getImageLibLabel("ImageCommon", h,
                                                         window->properties->language.getInteger());
        int headings = 0;
        for (int r = 0; r < t.rowCount(); ++r) {
            const bool is_heading = t.item(r, 0)->text() == name;
            headings += is_heading;
            for (int c = 0; c < 3; ++c) {
                const QTableWidgetItem* cell = t.item(r, c);
                if (is_heading) {
                    QCOMPARE(cell->foreground().color(), QColor(Qt::white));
                    QCOMPARE(cell->background().color(), colour);
                    // A colour alone is not enough: a brush without a pattern paints nothing,
                    // whatever its colour.
                    QCOMPARE(cell->background().style(), Qt::SolidPattern);
                    QVERIFY(cell->font().bold());
                } else if (!heading_names.contains(t.item(r, 0)->text())) {
                    QCOMPARE(cell->foreground().color(), QColor(Qt::black));
                    QCOMPARE(cell->background().color(), QColor(Qt::white));
                    QVERIFY(!cell->font().bold());
                }
            }
        }
        // Exactly one row must carry the heading. Without this count a table lacking it would
        // pass, as the colour checks above would never run.
        QCOMPARE(headings, 1);
    }
};

// Creates the QApplication and runs the private slots, with init() and cleanup() around each test.
// The moc file is included below because the Q_OBJECT class is defined in this source file and not
// in a header.
QTEST_MAIN(tst_scope_table)
#include "tst_scope_table.moc"

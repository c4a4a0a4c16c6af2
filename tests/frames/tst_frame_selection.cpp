// Choosing the pair: the dialog sequences, the sorted order, directories
// and drops onto the window.

// Qt
#include <QAction>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QTimer>
#include <QUrl>

// Local
#include "frames_fixture.h"
#include "scope_pane.h"
#include "scope_table.h"

using namespace frames_test;
using tweyn_test::Rgb16;

// Drives one window through its ways of choosing two inputs: file dialogs, directory dialogs and
// drops. The window's dialog functions are replaced by lambdas that record each caption and start
// directory and take scripted answers from queues, so no case waits for a user. The data-driven
// selection and drop cases first open prev.png against itself, then act, then check either the new
// pair or that the earlier set is still there. Every case shares the same window, so init()
// empties the queues and records before each data row, while the window's own state carries over.
Q_DECLARE_METATYPE(QList<QStringList>)

namespace {

// The tests compare these texts as whole strings, so a change of wording in the window has to be
// repeated here letter for letter.
const QString kSelectSecond = QStringLiteral("Select second image");
const QString kMoreThan2 = QStringLiteral("More than two images are selected");
const QString kNoFileInDir = QStringLiteral("This dorectory contains no image");
const QString kDropWrong = QStringLiteral("Select two images or two directories");

} // namespace

class tst_frame_selection : public QObject
{
    Q_OBJECT

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Opens prev.png against itself, zoomed in and with the file table, so
    // that every case starts with a set and a view of its own.
    bool openPrevious();
    // The set of openPrevious is still open with its view and table.
    void verifyPreviousKept();
    // The warning for the garbage file badA/f1.png.
    QString refusedBadA() const
    {
        return QStringLiteral("Failed to Load Image: ") + path("badA/f1.png")
            + QStringLiteral(" (Unknown or unsupported image format)");
    }
    void scriptFileDialogs(const QList<QStringList>& answers);
    void dropItems(const QStringList& names);

    // Declared before fx: members are destroyed in reverse order, so the image files outlast the
    // window fixture that opened them.
    QTemporaryDir dir;
    WindowFixture fx;
    // Written by openPrevious() after it changes the zoom and read back by verifyPreviousKept(),
    // which therefore makes sense only after openPrevious() in the same row.
    double previous_zoom = 0;
    // One entry per dialog, taken from the front. An empty entry and an exhausted queue both reach
    // the window as an empty list, which means cancel.
    QList<QStringList> file_answers;
    QStringList dialog_captions;
    QStringList dialog_dirs;
    QStringList dir_answers;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void selectImagePair_data();
    void selectImagePair();
    void selectionSharesFilterAndRemembersSortedDirs();
    void selectImageDirs_data();
    void selectImageDirs();
    void dragEnterAcceptsAndHighlights();
    void drop_data();
    void drop();
    void openWhileFirstFrameLoads_data();
    void openWhileFirstFrameLoads();
};

void tst_frame_selection::initTestCase()
{
    tweyn_test::initEnvironment();
    QVERIFY(dir.isValid());
    const QDir root(dir.path());
    for (const char* sub : {"seqA", "seqB", "empty1", "empty2", "badA", "badB", "dir_a", "dir_b"})
        QVERIFY(root.mkpath(sub));
    // All of these hold the same solid red, so pixels cannot tell them apart and the tests
    // identify a file by its path. badA/f1.png is missing here because it is written as garbage
    // below, which makes the first frame of badA the one that fails.
    for (const char* name : {"A.png", "B.png", "C.png", "Z.png", "a.png", "prev.png", "seqA/f1.png",
                             "seqA/f2.png", "seqB/f1.png", "seqB/f2.png", "badA/f2.png", "badB/f1.png",
                             "dir_a/B.png", "dir_b/A.png"})
        QVERIFY(tweyn_test::writeSolid(path(name), 8, 6, Rgb16{tweyn_test::v8(200), 0, 0}));
    QVERIFY(writeGarbage(path("badA/f1.png")));
    // A pair whose first frame decodes for a good part of a second (the
    // same file on both sides), and a late pair whose second file fails.
    for (const char* sub : {"big_a", "big_b", "late_a", "late_b"})
        QVERIFY(root.mkpath(sub));
    QVERIFY(writeSlowPng(path("big_a/f.png"), 4000));
    QVERIFY(QFile::link(path("big_a/f.png"), path("big_b/f.png")));
    // Green on one side and blue on the other, so a pixel of the late pair also tells which side
    // it came from.
    QVERIFY(tweyn_test::writeSolid(path("late_a/ok.png"), 8, 6, Rgb16{0, tweyn_test::v8(90), 0}));
    QVERIFY(tweyn_test::writeSolid(path("late_b/ok.png"), 8, 6, Rgb16{0, 0, tweyn_test::v8(90)}));
    QVERIFY(writeGarbage(path("late_b/bad.png")));
    QVERIFY(fx.create());

    // The lambda captures this and stays installed for the whole run. A test that needs other
    // behaviour swaps it out and puts it back.
    fx.window->open_files_dialog = [this](QWidget*, const QString& caption, const QString& start,
                                          const QString&, QString*) {
        dialog_captions << caption;
        dialog_dirs << start;
        return file_answers.isEmpty() ? QStringList() : file_answers.takeFirst();
    };
    fx.window->open_dir_dialog = [this](QWidget*, const QString& caption, const QString& start) {
        dialog_captions << caption;
        dialog_dirs << start;
        return dir_answers.isEmpty() ? QString() : dir_answers.takeFirst();
    };
}

void tst_frame_selection::cleanupTestCase()
{
    fx.destroy();
}

void tst_frame_selection::init()
{
    fx.warnings.clear();
    file_answers.clear();
    dir_answers.clear();
    dialog_captions.clear();
    dialog_dirs.clear();
}

bool tst_frame_selection::openPrevious()
{
    scope_window& w = *fx.window;
    // Opens the pair directly, without dialogs, so the recorded captions and start directories
    // belong only to the action under test.
    const bool opened = w.openImagePair(path("prev.png"), path("prev.png"));
    // Leaves only the warnings that the case itself causes for the later comparison.
    fx.warnings.clear();
    w.table->setTableKind(scope_table::Files);
    // Moves the view away from its initial zoom, so a set that was reopened with a fresh view
    // would show up as a changed zoom.
    w.screen_para->zViewShift(-5);
    previous_zoom = w.screen_para->zoom;
    return opened && w.display_mode == Wiper && w.table->rowCount() == 1;
}

void tst_frame_selection::verifyPreviousKept()
{
    scope_window& w = *fx.window;
    // The cast gives both sides of QCOMPARE the type short, since its template expects matching
    // types.
    QCOMPARE(w.display_mode, (short)Wiper);
    QCOMPARE(sideFile(w, 0), path("prev.png"));
    QCOMPARE(w.screen_para->zoom, previous_zoom);
    QCOMPARE(w.table->kind(), scope_table::Files);
    QCOMPARE(w.table->rowCount(), 1);
    QAction* reload = w.findChild<QAction*>(QStringLiteral("action_frame_reload"));
    QVERIFY(reload && reload->isEnabled());
    QVERIFY2(w.first_label->text().endsWith(QStringLiteral("prev.png")), qPrintable(w.first_label->text()));
    QVERIFY(w.table->item(0, 1) && w.table->item(0, 1)->text().contains(QStringLiteral("prev.png")));
    // Draws at once instead of waiting for the event loop, so the grabbed buffer shows the present
    // state. The centre pixel proves that a red picture is on screen; the path, label and table
    // checks prove which file it is.
    w.first_pane->repaint();
    const QImage picture = w.first_pane->grabFrameBuffer();
    QCOMPARE(picture.pixelColor(picture.width() / 2, picture.height() / 2), QColor(200, 0, 0));
}

void tst_frame_selection::scriptFileDialogs(const QList<QStringList>& answers)
{
    // Turns short names into full paths, one queue entry per dialog. An empty inner list stays
    // empty and so plays a cancelled dialog.
    for (const QStringList& names : answers) {
        QStringList files;
        for (const QString& name : names)
            files << path(name);
        file_answers << files;
    }
}

void tst_frame_selection::dropItems(const QStringList& names)
{
    QList<QUrl> urls;
    for (const QString& name : names)
        urls << QUrl::fromLocalFile(path(name));
    // The events hold only a pointer to this object. A local is enough because sendEvent()
    // delivers each event before it returns.
    QMimeData mime;
    mime.setUrls(urls);
    // Qt delivers a drop only to the widget that accepted the drag's enter.
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fx.window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(fx.window.get(), &drop);
}

void tst_frame_selection::selectImagePair_data()
{
    QTest::addColumn<QList<QStringList>>("answers");
    // Dialogs expected in total, including those shown again after a wrong number of files.
    QTest::addColumn<int>("dialogs");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("first");   // side 0 after the selection, "" when none
    QTest::addColumn<QString>("second");

    using L = QList<QStringList>;
    QTest::newRow("cancel first") << L{{}} << 1 << QStringList() << "" << "";
    QTest::newRow("cancel second") << L{{"A.png"}, {}} << 2 << QStringList() << "" << "";
    // The order of choosing does not matter: B.png then A.png gives A.png on side 0.
    QTest::newRow("one and one, sorted") << L{{"B.png"}, {"A.png"}} << 2 << QStringList() << "A.png" << "B.png";
    // The comparison is case-sensitive by character code: 'Z' is 90 and 'a' is 97, so Z.png comes
    // first.
    QTest::newRow("upper case first") << L{{"a.png"}, {"Z.png"}} << 2 << QStringList() << "Z.png" << "a.png";
    // Two files in the first dialog already make a pair, so the second dialog is not opened.
    QTest::newRow("two in the first") << L{{"C.png", "A.png"}} << 1 << QStringList() << "A.png" << "C.png";
    // A surplus file in the second dialog brings a warning and asks again, while B.png from the
    // first dialog is kept. The third answer, C.png, completes the pair.
    QTest::newRow("two in the second") << L{{"B.png"}, {"A.png", "C.png"}, {"C.png"}} << 3
                                       << QStringList{kSelectSecond} << "B.png" << "C.png";
    QTest::newRow("three in the first") << L{{"A.png", "B.png", "C.png"}, {"B.png", "A.png"}} << 2
                                        << QStringList{kMoreThan2} << "A.png" << "B.png";
    // Cancelling the repeated second dialog gives up the whole selection, including C.png from the
    // first one.
    QTest::newRow("three in the second") << L{{"C.png"}, {"A.png", "B.png", "Z.png"}, {}} << 3
                                         << QStringList{kMoreThan2} << "" << "";
    QTest::newRow("same file twice") << L{{"A.png"}, {"A.png"}} << 2 << QStringList() << "A.png" << "A.png";
    // A pair whose frame is refused gives the previous set back.
    QTest::newRow("refused file") << L{{"badA/f1.png"}, {"A.png"}} << 2 << QStringList{refusedBadA()} << "" << "";
}

void tst_frame_selection::selectImagePair()
{
    QFETCH(QList<QStringList>, answers);
    QFETCH(int, dialogs);
    QFETCH(QStringList, warnings);
    QFETCH(QString, first);
    QFETCH(QString, second);

    QVERIFY(openPrevious());
    scriptFileDialogs(answers);
    const bool opened = fx.window->selectImagePair();

    // Catches a dialog too many as well as one too few, since an exhausted queue would otherwise
    // pass silently as a cancel.
    QCOMPARE(dialog_captions.size(), dialogs);
    for (const QString& caption : dialog_captions)
        QCOMPARE(caption, QStringLiteral("Select Two Images"));
    QCOMPARE(fx.warnings, warnings);
    // An empty first column means that nothing was opened, so it also stands for an expected
    // result of false.
    QCOMPARE(opened, !first.isEmpty());
    if (first.isEmpty()) {
        // Cancelled: the previous set stays as it was.
        verifyPreviousKept();
        return;
    }
    QCOMPARE(fx.window->display_mode, (short)Wiper);
    QCOMPARE(sideFile(*fx.window, 0), path(first));
    QCOMPARE(sideFile(*fx.window, 1), path(second));
    // Planes are stored three per side, so index 5 = 3 * 1 + 2 is the last plane of side 1. Its 8
    // columns match the 8 x 6 test images and show that the second file was loaded too.
    QCOMPARE(fx.window->image_matrices[5].columns, 8);
}

void tst_frame_selection::selectionSharesFilterAndRemembersSortedDirs()
{
    fx.window->clearImageSet();
    // With nothing remembered, both dialogs are expected to start in the current directory.
    fx.window->properties->lastImageDir1.Set(QString());
    fx.window->properties->lastImageDir2.Set(QString());

    QStringList filters_seen;
    auto saved = fx.window->open_files_dialog;
    // Name order and path order disagree here: A.png sorts before B.png, but dir_a/B.png sorts
    // before dir_b/A.png. The result shows which of the two is used.
    QList<QStringList> answers{{path("dir_b/A.png")}, {path("dir_a/B.png")}};
    fx.window->open_files_dialog = [&](QWidget* parent, const QString&, const QString& start,
                                       const QString& filter, QString* selected) {
        // A wrong parent or a missing filter is answered like a cancel, which makes the selection
        // fail and the QVERIFY on it report the problem.
        if (parent != fx.window.get() || filter.isEmpty())
            return QStringList();
        // Records the filter handed in, then changes it as a user would. The second dialog must
        // receive the changed value, which shows that both share one variable.
        filters_seen << *selected;
        *selected = QStringLiteral("chosen (*.png)");
        dialog_dirs << start;
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    };

    QVERIFY(fx.window->selectImagePair());
    // Full paths compare from the first character: dir_a/B.png is side 0.
    QCOMPARE(sideFile(*fx.window, 0), path("dir_a/B.png"));
    QCOMPARE(filters_seen, (QStringList{QString(), QStringLiteral("chosen (*.png)")}));
    // The second dialog does not start in the folder of the first choice, because directories are
    // remembered only once the pair is open.
    QCOMPARE(dialog_dirs, (QStringList{QDir::currentPath(), QDir::currentPath()}));

    dialog_dirs.clear();
    fx.window->selectImagePair();  // both dialogs cancelled
    // The replacement refers to locals of this function, so the member's own lambda goes back
    // before the next checks, which return on failure.
    fx.window->open_files_dialog = saved;
    // A cancel in the first dialog ends the selection, so only one start is recorded: the folder
    // of side 0.
    QCOMPARE(dialog_dirs.size(), 1);
    QCOMPARE(dialog_dirs.at(0), path("dir_a"));

    dialog_dirs.clear();
    // One answer lets the second dialog appear, which reveals the other remembered directory. The
    // starts are dir_a, then dir_b, in sorted order, although dir_b was chosen first.
    answers = {{path("A.png")}};
    fx.window->open_files_dialog = [&](QWidget*, const QString&, const QString& start, const QString&,
                                       QString*) {
        dialog_dirs << start;
        return answers.isEmpty() ? QStringList() : answers.takeFirst();
    };
    fx.window->selectImagePair();  // second dialog cancelled
    fx.window->open_files_dialog = saved;
    QCOMPARE(dialog_dirs, (QStringList{path("dir_a"), path("dir_b")}));
    QCOMPARE(fx.warnings, QStringList());
}

void tst_frame_selection::selectImageDirs_data()
{
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<bool>("result");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<short>("mode");
    QTest::addColumn<QString>("remembered");  // lastFrameDir1 afterwards, "" when unchanged
    // The rows that open nothing keep the previous set: mode Wiper, no
    // remembered directory.
    QTest::newRow("cancel first") << QStringList() << false << QStringList() << (short)Wiper << "";
    // The single answer serves the first dialog; the second finds the queue empty and counts as
    // cancelled.
    QTest::newRow("cancel second") << QStringList{"seqA"} << false << QStringList() << (short)Wiper << "";
    QTest::newRow("refused") << QStringList{"empty2", "empty1"} << false << QStringList{kNoFileInDir}
                             << (short)Wiper << "";
    QTest::newRow("accepted, sorted") << QStringList{"seqB", "seqA"} << true << QStringList() << (short)Wiper
                                      << "seqA";
    // Unlike a pair of files, two directories stay open when their first frame fails: the call
    // returns true, the warning is given and badA is remembered. Sorting puts badA first although
    // badB was chosen first.
    QTest::newRow("accepted, first frame fails")
        << QStringList{"badB", "badA"} << true
        << QStringList{QStringLiteral("Failed to Load Image: ") + QDir(dir.path()).filePath("badA/f1.png")
                       + QStringLiteral(" (Unknown or unsupported image format)")}
        << (short)Wiper << "badA";
}

void tst_frame_selection::selectImageDirs()
{
    QFETCH(QStringList, answers);
    QFETCH(bool, result);
    QFETCH(QStringList, warnings);
    QFETCH(short, mode);
    QFETCH(QString, remembered);

    // Paths that do not exist are easy to recognise: they show that each dialog starts from its
    // own property and that a cancelled or refused selection leaves the property alone.
    fx.window->properties->lastFrameDir1.Set(QStringLiteral("/nowhere/1"));
    fx.window->properties->lastFrameDir2.Set(QStringLiteral("/nowhere/2"));
    QVERIFY(openPrevious());
    for (const QString& name : answers)
        dir_answers << path(name);

    QCOMPARE(fx.window->selectImageDirs(), result);
    QCOMPARE(fx.warnings, warnings);
    QCOMPARE(fx.window->display_mode, mode);
    for (const QString& caption : dialog_captions)
        QCOMPARE(caption, QStringLiteral("Select Two Directories"));
    // value() gives an empty string when no dialog was opened, so the comparison fails cleanly
    // where at() would assert.
    QCOMPARE(dialog_dirs.value(0), QStringLiteral("/nowhere/1"));
    if (answers.size() > 1)
        QCOMPARE(dialog_dirs.value(1), QStringLiteral("/nowhere/2"));
    QCOMPARE(fx.window->properties->lastFrameDir1.getString(),
             remembered.isEmpty() ? QStringLiteral("/nowhere/1") : path(remembered));
    if (result)
        QCOMPARE(fx.window->dual_set->getFilesSize(), 2);
    else
        verifyPreviousKept();
    // A failed check inside verifyPreviousKept() returns only from that helper, so the failure has
    // to be asked for here.
    if (QTest::currentTestFailed())
        return;

    // Whatever happened, the next pair opens normally.
    fx.warnings.clear();
    QVERIFY(fx.window->openImagePair(path("A.png"), path("B.png")));
    QCOMPARE(fx.window->image_matrices[0].columns, 8);
    QCOMPARE(fx.warnings, QStringList());
}

void tst_frame_selection::dragEnterAcceptsAndHighlights()
{
    QMimeData mime;
    // Plain text without any URL is accepted as well: the contents are judged at the drop, not on
    // entering.
    mime.setText(QStringLiteral("anything"));
    QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    // Cleared beforehand, so an accepted event can only come from the window's handler.
    enter.setAccepted(false);
    QApplication::sendEvent(fx.window.get(), &enter);
    QVERIFY(enter.isAccepted());
    QCOMPARE(fx.window->backgroundRole(), QPalette::Highlight);
}

void tst_frame_selection::drop_data()
{
    QTest::addColumn<QStringList>("items");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QString>("first");  // side 0 afterwards, "" when the previous set stays

    QTest::newRow("two files") << QStringList{"B.png", "A.png"} << QStringList() << "A.png";
    // Directories are sorted like files, so seqA is side 0 and its first image is shown.
    QTest::newRow("two directories") << QStringList{"seqB", "seqA"} << QStringList() << "seqA/f1.png";
    QTest::newRow("three files") << QStringList{"A.png", "B.png", "C.png"} << QStringList{kDropWrong} << "";
    QTest::newRow("one file") << QStringList{"A.png"} << QStringList{kDropWrong} << "";
    QTest::newRow("file and directory") << QStringList{"A.png", "seqA"} << QStringList{kDropWrong} << "";
    QTest::newRow("nothing there") << QStringList{"gone1.png", "gone2.png"} << QStringList{kDropWrong} << "";
    QTest::newRow("refused directories") << QStringList{"empty1", "empty2"} << QStringList{kNoFileInDir} << "";
    QTest::newRow("refused file") << QStringList{"A.png", "badA/f1.png"} << QStringList{refusedBadA()} << "";
}

void tst_frame_selection::drop()
{
    QFETCH(QStringList, items);
    QFETCH(QStringList, warnings);
    QFETCH(QString, first);

    QVERIFY(openPrevious());
    dropItems(items);
    // dropItems() leaves early when the window does not accept the drag, and that return does not
    // end this function.
    if (QTest::currentTestFailed())
        return;

    QCOMPARE(fx.warnings, warnings);
    // A drop brings both inputs with it, so no row may open a dialog.
    QCOMPARE(dialog_captions, QStringList());
    if (first.isEmpty()) {
        verifyPreviousKept();
        return;
    }
    QCOMPARE(fx.window->display_mode, (short)Wiper);
    QCOMPARE(sideFile(*fx.window, 0), path(first));
    // The new set starts with a fitted view.
    QVERIFY(fx.window->screen_para->fitted);
}


void tst_frame_selection::openWhileFirstFrameLoads_data()
{
    QTest::addColumn<bool>("dirs");         // the first open: big_a and big_b as directories, else as a pair
    QTest::addColumn<QString>("late");      // second file of the late pair (first: late_a/ok.png)
    QTest::addColumn<bool>("late_result");
    QTest::addColumn<QString>("image_dir"); // lastImageDir1 afterwards, "" when unchanged

    QTest::newRow("pair, then a pair whose second file fails") << false << "late_b/bad.png" << false << "";
    QTest::newRow("pair, then a good pair") << false << "late_b/ok.png" << true << "late_a";
    QTest::newRow("directories, then a good pair") << true << "late_b/ok.png" << true << "late_a";
}

// A second open started while the first one's first frame still decodes
// (a toolbar click or drop gets through the wait) learns the result of its
// own frame; the superseded open fails and remembers nothing.
void tst_frame_selection::openWhileFirstFrameLoads()
{
    QFETCH(bool, dirs);
    QFETCH(QString, late);
    QFETCH(bool, late_result);
    QFETCH(QString, image_dir);

    scope_window& w = *fx.window;
    w.clearImageSet();
    for (mokq_EnvItem* item : {&w.properties->lastImageDir1, &w.properties->lastImageDir2,
                               &w.properties->lastFrameDir1, &w.properties->lastFrameDir2})
        item->Set(QString());

    bool first_waiting = false;
    // Starts as the opposite of the expected result, so a timer that never fires cannot pass as
    // success.
    bool late_opened = !late_result;
    // Fires inside the event loop that the first open runs while it waits for its frame, so this
    // second open is nested within the first call.
    QTimer::singleShot(40, &w, [&] {
        first_waiting = w.load_waiting;
        // The late file is passed first, yet late_a/ok.png is expected on side 0, so sorting
        // applies to the nested open too.
        late_opened = w.openImagePair(path(late), path("late_a/ok.png"));
    });
    const bool first_opened = dirs ? w.openImageDirs(path("big_a"), path("big_b"))
                                   : w.openImagePair(path("big_a/f.png"), path("big_b/f.png"));
    // Fails the row when the first frame was ready too early, since the overlap would then not
    // have been tested.
    QVERIFY2(first_waiting, "the second open came after the first frame was shown");
    QVERIFY(!first_opened);
    QCOMPARE(late_opened, late_result);
    // Keeps the event loop running until the frame loader is idle, so the checks below see the
    // final state.
    QTRY_VERIFY(!w.frames->busy());

    // A refused late pair gives back the set open before it.
    if (late_result) {
        QCOMPARE(sideFile(w, 0), path("late_a/ok.png"));
        QCOMPARE(sideFile(w, 1), path(late));
    } else {
        QCOMPARE(sideFile(w, 0), path("big_a/f.png"));
        QCOMPARE(sideFile(w, 1), path("big_b/f.png"));
    }
    QCOMPARE(w.properties->lastImageDir1.getString(), image_dir.isEmpty() ? QString() : path(image_dir));
    // The directories row checks this most directly: its first open was superseded, so big_a must
    // not be remembered.
    QCOMPARE(w.properties->lastFrameDir1.getString(), QString());
    if (late_result) {
        QCOMPARE(fx.warnings, QStringList());
    } else {
        // Only the late file is reported; the superseded open ends without a warning of its own.
        QCOMPARE(fx.warnings.size(), 1);
        QVERIFY(fx.warnings.at(0).startsWith(QStringLiteral("Failed to Load Image: ") + path(late) + " ("));
    }
    // 90 * 257 = 23130 is the 16-bit form of the 8-bit green in late_a/ok.png, so the pixels shown
    // belong to the late pair and not just the paths.
    if (late_result)
        QCOMPARE(sample(w, 0, 1, 0, 0), 90 * 257);
}

QTEST_MAIN(tst_frame_selection)
#include "tst_frame_selection.moc"

// Qt
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHelpContentModel>
#include <QHelpContentWidget>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

// Local
#include "mokqtlib.h"
#include "tweyn_test_support.h"

namespace {

// Creates or truncates the file; a short write counts as failure. The directory must already
// exist, and the file is closed when the local object goes out of scope.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// An unreadable file gives an empty array, which would equal another empty one, so collection()
// first verifies that the file exists.
QByteArray digest(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha1);
}

// Hidden entries are included so that lock or journal files would be noticed, and sorting by name
// makes two listings directly comparable.
QStringList listing(const QString& dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// A two-page collection built with qhelpgenerator into `dir`.
bool generateCollection(const QString& dir, QString* collection)
{
    // Template for both pages. The link texts "next page" and "web page" are what links() searches
    // for and clicks, so they must stay in step with its rows.
    const QByteArray page = "<html><head><meta charset=\"utf-8\"></head><body><h1>%1</h1>"
                            "<p><a href=\"second.html\">next page</a> or <a href=\"http://example.invalid/more\">"
                            "web page</a></p></body></html>";
    // "Second" is nested under "Start", which gives the tests their child entry: row 0 below row 0
    // of the contents tree.
    const QByteArray qhp =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QtHelpProject version=\"1.0\">\n"
        "<namespace>org.korvane.test</namespace><virtualFolder>doc</virtualFolder>\n"
        "<filterSection><toc><section title=\"Start\" ref=\"first.html\">"
        "<section title=\"Second\" ref=\"second.html\"/></section></toc><keywords/>"
        "<files><file>first.html</file><file>second.html</file></files></filterSection>\n"
        "</QtHelpProject>\n";
    // Compiles t.qhp into t.qch and registers the result in the collection. The names are
    // relative, so all inputs and outputs share one directory.
    const QByteArray qhcp =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<QHelpCollectionProject version=\"1.0\">"
        "<docFiles><generate><file><input>t.qhp</input><output>t.qch</output></file></generate>"
        "<register><file>t.qch</file></register></docFiles></QHelpCollectionProject>\n";
    // replace() edits in place, so each page starts from a copy of the template; otherwise the
    // placeholder would be gone for the second one.
    if (!writeFile(dir + "/first.html", QByteArray(page).replace("%1", "Generated first page"))
        || !writeFile(dir + "/second.html", QByteArray(page).replace("%1", "Generated second page"))
        || !writeFile(dir + "/t.qhp", qhp) || !writeFile(dir + "/t.qhcp", qhcp))
        return false;
    *collection = dir + "/t_index.qhc";
    QProcess generator;
    generator.start(QStringLiteral(TWEYN_QHELPGENERATOR),
                    {QStringLiteral("-s"), dir + "/t.qhcp", QStringLiteral("-o"), *collection});
    // Waits up to 60000 ms, one minute. The wait also fails if the program could not be started,
    // and the file check catches a run that exits with 0 but leaves no collection.
    return generator.waitForFinished(60000) && generator.exitCode() == 0 && QFile::exists(*collection);
}

// Stands in for the desktop's URL handlers: records what would have gone to
// a browser.
class url_sink : public QObject
{
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    // QDesktopServices calls this by the name "open" given as a string, so it has to remain a slot
    // of that name taking one QUrl.
    void open(const QUrl& url) { opened << url; }
};

// Left click on the middle of the first occurrence of `text` in the page.
bool clickText(QTextBrowser* browser, const QString& text)
{
    // The search starts at the top of the document, and a null cursor means the text is not on the
    // page.
    const QTextCursor found = browser->document()->find(text);
    if (found.isNull())
        return false;
    QTextCursor middle(browser->document());
    // The midpoint keeps the click off the edges of the link: a match from 21 to 30 gives position
    // 25. cursorRect is in viewport coordinates, which is why the click goes to the viewport and
    // not to the browser itself.
    middle.setPosition((found.selectionStart() + found.selectionEnd()) / 2);
    QTest::mouseClick(browser->viewport(), Qt::LeftButton, Qt::NoModifier,
                      browser->cursorRect(middle).center());
    return true;
}

} // namespace

// One collection is generated up front and shared by the tests, which open it through a new viewer
// each time and find its widgets by object name. It must stay unchanged throughout, so tests that
// need a broken file make their own directory.
class tst_help_viewer : public QObject
{
    Q_OBJECT
private:
    // Removes the directory when the test object is destroyed, so the path in `generated` stays
    // valid for all tests.
    QTemporaryDir generated_dir;
    QString generated;

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(generated_dir.isValid());
        // Has to come before the permissions are reduced, since the generator writes into this
        // directory.
        QVERIFY(generateCollection(generated_dir.path(), &generated));
        // The collection usually lies beside the executable, often read-only.
        QFile::setPermissions(generated_dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner
                                                        | QFileDevice::ReadOther | QFileDevice::ExeOther);
    }

    void cleanupTestCase()
    {
        // Write permission is restored because the temporary directory cannot delete its contents
        // without it.
        QFile::setPermissions(generated_dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                        | QFileDevice::ExeOwner);
    }

    void collection_data()
    {
        QTest::addColumn<QString>("path");        // empty: the generated collection
        QTest::addColumn<QString>("first_page");
        QTest::newRow("generated, read-only directory") << QString() << "Generated first page";
        QTest::newRow("shipped English") << "tweyn_en_index.qhc" << "Tweyn: Image Comparison";
        QTest::newRow("shipped Japanese") << "tweyn_jp_index.qhc" << "Tweyn: 画像比較ツール";
    }

    // Contents tree, first page opened, navigation through the tree, and
    // nothing written next to the collection.
    void collection()
    {
        QFETCH(QString, path);
        QFETCH(QString, first_page);
        // The fetched path is a local copy and may be replaced. An empty one selects the generated
        // collection; a shipped name is resolved against the directory of the test executable.
        if (path.isEmpty())
            path = generated;
        else
            path = QCoreApplication::applicationDirPath() + QLatin1Char('/') + path;
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const QString dir = QFileInfo(path).absolutePath();
        // Listing and digest are taken before the viewer exists, so changes made while it opens
        // the collection are caught too.
        const QStringList files_before = listing(dir);
        const QByteArray digest_before = digest(path);
        {
            // The inner block destroys the viewer before the directory is compared again, so
            // anything written during shutdown is included.
            mokq_HelpViewer viewer(path, QStringLiteral("Tweyn"));
            QCOMPARE(viewer.objectName(), QStringLiteral("help_viewer"));
            QVERIFY(viewer.isWindow());
            QVERIFY(viewer.collectionLoaded());
            viewer.resize(1000, 800);
            viewer.show();

            auto* browser = viewer.findChild<QTextBrowser*>(QStringLiteral("help_browser"));
            auto* contents = viewer.findChild<QHelpContentWidget*>(QStringLiteral("help_contents"));
            QVERIFY(browser && contents);
            // The first page may arrive only once events are processed, hence the retrying check.
            QTRY_VERIFY(!browser->source().isEmpty());
            QCOMPARE(browser->source().scheme(), QStringLiteral("qthelp"));
            QVERIFY2(browser->toPlainText().contains(first_page), qPrintable(browser->toPlainText()));

            auto* model = qobject_cast<QHelpContentModel*>(contents->model());
            QVERIFY(model);
            const QModelIndex child = model->index(0, 0, model->index(0, 0));
            QVERIFY(child.isValid());
            // Read before navigating, to serve as the expected address afterwards.
            const QUrl child_url = model->contentItemAt(child)->url();
            contents->setFocus();
            contents->setCurrentIndex(child);
            // Making the entry current may already open it, as contentsOpenTheCurrentEntry
            // expects; Return must then leave the browser on the same page.
            QTest::keyClick(contents, Qt::Key_Return);
            QTRY_COMPARE(browser->source(), child_url);
            QVERIFY(!browser->toPlainText().contains(first_page));
        }
        QCOMPARE(listing(dir), files_before);
        QCOMPARE(digest(path), digest_before);
    }

    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("page");      // page file shown afterwards
        QTest::addColumn<QString>("outside");   // URL handed to the desktop, or ""
        QTest::newRow("page of the collection") << "next page" << "second.html" << "";
        QTest::newRow("web address") << "web page" << "first.html" << "http://example.invalid/more";
    }

    // Links between pages open inside the viewer; only web addresses leave it.
    void links()
    {
        QFETCH(QString, link);
        QFETCH(QString, page);
        QFETCH(QString, outside);
        url_sink sink;
        // Page and file schemes are intercepted along with the web ones, so a page link wrongly
        // passed to the desktop is recorded and fails the comparison.
        for (const char* scheme : {"qthelp", "http", "https", "file"})
            QDesktopServices::setUrlHandler(QLatin1String(scheme), &sink, "open");
        mokq_HelpViewer viewer(generated, QStringLiteral("Tweyn"));
        viewer.resize(1000, 800);
        viewer.show();
        // The click needs real coordinates, so the window has to be exposed and laid out first.
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        auto* browser = viewer.findChild<QTextBrowser*>(QStringLiteral("help_browser"));
        QVERIFY(browser);
        QTRY_VERIFY(browser->toPlainText().contains("Generated first page"));

        QVERIFY(clickText(browser, link));
        QTRY_COMPARE(browser->source().fileName(), page);
        // For the web link the source is first.html from the start, so the retrying check passes
        // at once. The pause gives an unwanted late navigation time to happen before the page is
        // compared again.
        QTest::qWait(50);
        QCOMPARE(browser->source().fileName(), page);
        QCOMPARE(browser->source().scheme(), QStringLiteral("qthelp"));
        // Exactly one URL for the web link and none for the page link; a duplicate call would fail
        // as well.
        QCOMPARE(sink.opened, outside.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(outside)});
        // The handlers refer to `sink`, which is local to this function, so they are removed
        // before it goes out of scope.
        for (const char* scheme : {"qthelp", "http", "https", "file"})
            QDesktopServices::unsetUrlHandler(QLatin1String(scheme));
    }

    void contentsOpenTheCurrentEntry_data()
    {
        QTest::addColumn<bool>("click");
        QTest::newRow("single click") << true;
        QTest::newRow("arrow key") << false;
    }

    // The entry that becomes current, by one click or an arrow key, opens.
    void contentsOpenTheCurrentEntry()
    {
        QFETCH(bool, click);
        mokq_HelpViewer viewer(generated, QStringLiteral("Tweyn"));
        viewer.resize(1000, 800);
        viewer.show();
        QVERIFY(QTest::qWaitForWindowExposed(&viewer));
        auto* browser = viewer.findChild<QTextBrowser*>(QStringLiteral("help_browser"));
        auto* contents = viewer.findChild<QHelpContentWidget*>(QStringLiteral("help_contents"));
        QVERIFY(browser && contents);
        QTRY_COMPARE(browser->source().fileName(), QStringLiteral("first.html"));
        auto* model = qobject_cast<QHelpContentModel*>(contents->model());
        const QModelIndex child = model->index(0, 0, model->index(0, 0));
        // While the parent is collapsed the child has no visible rectangle to click, and the down
        // key would not reach it.
        QTRY_VERIFY(contents->isExpanded(model->index(0, 0)));
        // The arrow-key row relies on this start: one step down from the top entry lands on its
        // first child.
        QCOMPARE(contents->currentIndex(), model->index(0, 0));

        contents->setFocus();
        if (click)
            QTest::mouseClick(contents->viewport(), Qt::LeftButton, Qt::NoModifier,
                              contents->visualRect(child).center());
        else
            QTest::keyClick(contents, Qt::Key_Down);
        QTRY_COMPARE(browser->source().fileName(), QStringLiteral("second.html"));
        QVERIFY(browser->toPlainText().contains("Generated second page"));
    }

    void unusableCollection_data()
    {
        QTest::addColumn<QByteArray>("content");   // empty: no file
        QTest::newRow("missing") << QByteArray();
        QTest::newRow("garbage") << QByteArray("this is not a help collection\n");
    }

    // The page names the path looked for; a missing file is not created.
    void unusableCollection()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("tweyn_en_index.qhc"));
        if (!content.isEmpty())
            QVERIFY(writeFile(path, content));
        {
            mokq_HelpViewer viewer(path, QStringLiteral("Tweyn"));
            viewer.show();
            // A missing or garbage file must still give a working viewer that reports the failure
            // through this flag and on its page.
            QVERIFY(!viewer.collectionLoaded());
            QCOMPARE(viewer.collectionPath(), path);
            auto* browser = viewer.findChild<QTextBrowser*>(QStringLiteral("help_browser"));
            QVERIFY(browser);
            QVERIFY2(browser->toPlainText().contains(QDir::toNativeSeparators(path)),
                     qPrintable(browser->toPlainText()));
        }
        // Setting up a Qt help collection can create a file that is not there, so this is checked
        // once the viewer is gone.
        QCOMPARE(QFile::exists(path), !content.isEmpty());
        if (!content.isEmpty()) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            // The garbage file has to survive byte for byte, neither repaired nor overwritten.
            QCOMPARE(file.readAll(), content);
        }
    }
};

QTEST_MAIN(tst_help_viewer)
#include "tst_help_viewer.moc"

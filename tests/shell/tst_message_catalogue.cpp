// Qt
#include <QFile>
#include <QRandomGenerator>
#include <QtTest>

// Local
#include "message_catalogue.h"
#include "resources_init.h"
#include "tweyn_test_support.h"

namespace {

// Only the opening tag can be swapped through root; the closing tag is fixed to </korvane>. A
// caller that passes a root of another name must replace the end tag itself to keep the text well
// formed.
QByteArray doc(const QByteArray& body, const QByteArray& root = "<korvane version=\"1.0\" data=\"message\">")
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + root + body + "</korvane>\n";
}

// Gives an empty array when the resource cannot be opened, so a caller that depends on real
// content has to test for emptiness.
QByteArray compiledCatalogueBytes()
{
    QFile file(":/Files/msg_scope.xml");
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

} // namespace

// Checks label lookup in the message catalogue in two forms: a streaming search over the raw XML
// and a catalogue parsed once and then queried. Small hand-written documents fix the rules, and
// both forms must give the expected text. Randomly damaged copies of the real catalogue then check
// only that the two forms agree with each other. A last set of rows pins a few texts of the real
// catalogue through the streaming search.
class tst_message_catalogue : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        initTweynResources();
    }

    // A lookup that finds no label gives back the label id. Expecting "x" for id "x" therefore
    // means not found, which is why the texts in the documents differ from the ids.
    void lookupRules_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("class_id");
        QTest::addColumn<QString>("label_id");
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<QString>("expected");

        // One class with one label in both languages, shared by the next rows so that each varies
        // a single argument.
        const QByteArray file = doc("<Class ID=\"MenuFile\"><Label ID=\"Header\" Jp=\"ファイル\" En=\"File\"/></Class>");
        QTest::newRow("english") << file << "MenuFile" << "Header" << false << "File";
        QTest::newRow("japanese") << file << "MenuFile" << "Header" << true << "ファイル";
        QTest::newRow("missing class gives the label id") << file << "MenuView" << "Header" << false << "Header";
        QTest::newRow("missing label gives the label id") << file << "MenuFile" << "Exit" << false << "Exit";
        QTest::newRow("ids are case-sensitive") << file << "menufile" << "Header" << false << "Header";
        QTest::newRow("element names are case-sensitive")
            << doc("<class ID=\"A\"><Label ID=\"x\" En=\"found\"/></class>") << "A" << "x" << false << "x";

        // The label exists but has no En attribute. That counts as found, so the English result is
        // empty and not the id "x".
        const QByteArray only_jp = doc("<Class ID=\"A\"><Label ID=\"x\" Jp=\"日本\"/></Class>");
        QTest::newRow("missing attribute gives empty") << only_jp << "A" << "x" << false << "";
        QTest::newRow("present attribute of the pair") << only_jp << "A" << "x" << true << "日本";

        // The label y stands only in the second class A. Asking for it gives "y", which shows that
        // the search ends with the first class of a matching id.
        const QByteArray twice = doc("<Class ID=\"A\"><Label ID=\"x\" En=\"first\"/></Class>"
                                     "<Class ID=\"A\"><Label ID=\"x\" En=\"second\"/><Label ID=\"y\" En=\"later\"/></Class>");
        QTest::newRow("first of two classes wins") << twice << "A" << "x" << false << "first";
        QTest::newRow("second class of an id is never searched") << twice << "A" << "y" << false << "y";
        QTest::newRow("first of two labels wins")
            << doc("<Class ID=\"A\"><Label ID=\"x\" En=\"one\"/><Label ID=\"x\" En=\"two\"/></Class>") << "A" << "x" << false << "one";

        // This body is found under a valid root, so a result of "x" in the next three rows comes
        // from the root check alone.
        const QByteArray body = "<Class ID=\"A\"><Label ID=\"x\" En=\"found\"/></Class>";
        QTest::newRow("wrong root") << doc(body, "<catalogue version=\"1.0\">").replace("</korvane>", "</catalogue>")
                                    << "A" << "x" << false << "x";
        QTest::newRow("wrong version") << doc(body, "<korvane version=\"1.1\">") << "A" << "x" << false << "x";
        QTest::newRow("no version") << doc(body, "<korvane>") << "A" << "x" << false << "x";
        // This root also lacks the data attribute that doc() adds by default, so the version alone
        // is enough for it to be accepted.
        QTest::newRow("comments anywhere")
            << QByteArray("<?xml version=\"1.0\"?><!-- a --><korvane version=\"1.0\"><!-- b --><Class ID=\"A\">"
                          "<!-- c --><Label ID=\"x\" En=\"found\"/><!-- d --></Class></korvane>")
            << "A" << "x" << false << "found";
        // The nested label comes first in the text. A search that ignored depth would answer
        // "nested" here.
        QTest::newRow("other elements in a class are skipped")
            << doc("<Class ID=\"A\"><Note><Label ID=\"x\" En=\"nested\"/></Note><Label ID=\"x\" En=\"direct\"/></Class>")
            << "A" << "x" << false << "direct";
        QTest::newRow("class inside a skipped class is not seen")
            << doc("<Class ID=\"B\"><Class ID=\"A\"><Label ID=\"x\" En=\"inner\"/></Class></Class>")
            << "A" << "x" << false << "x";
        // Unlike a class with another id, which is skipped with all it contains, a foreign element
        // is entered, so the class within it is reached.
        QTest::newRow("class inside another element is found")
            << doc("<Group><Class ID=\"A\"><Label ID=\"x\" En=\"grouped\"/></Class></Group>") << "A" << "x" << false << "grouped";
        // The counterpart of the row above: the end of Group stops the search, so a class that
        // follows it is not reached.
        QTest::newRow("end of a foreign element ends the walk")
            << doc("<Group/><Class ID=\"A\"><Label ID=\"x\" En=\"after\"/></Class>") << "A" << "x" << false << "x";
        // The answer stands before the point where the text breaks off, so the later error must
        // not discard it.
        QTest::newRow("text after the label is broken")
            << QByteArray("<korvane version=\"1.0\"><Class ID=\"A\"><Label ID=\"x\" En=\"early\"/><Label ID=")
            << "A" << "x" << false << "early";
        QTest::newRow("label behind broken text") << QByteArray("<korvane version=\"1.0\"><Class ID=\"A\"><Lab&el/><Label ID=\"x\" En=\"late\"/>")
                                                  << "A" << "x" << false << "x";
        QTest::newRow("empty input") << QByteArray() << "A" << "x" << false << "x";
        // The length is given because the first byte is zero; without it the array would be built
        // as a C string and come out empty.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe<\x01korvane", 10) << "A" << "x" << true << "x";
        QTest::newRow("entity in a value")
            << doc("<Class ID=\"A\"><Label ID=\"x\" En=\"a &amp; b\"/></Class>") << "A" << "x" << false << "a & b";
    }

    // The streaming lookup and the parsed catalogue answer the same.
    void lookupRules()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, class_id);
        QFETCH(QString, label_id);
        QFETCH(bool, japanese);
        QFETCH(QString, expected);
        QCOMPARE(lookupCatalogueLabel(xml, class_id, label_id, japanese), expected);
        QCOMPARE(MessageCatalogue::parse(xml).label(class_id, label_id, japanese), expected);
    }

    // Damaged copies of the real catalogue: the parsed form must still agree
    // with the streaming lookup entry by entry.
    void parsedAgreesOnDamagedCatalogues()
    {
        const QByteArray original = compiledCatalogueBytes();
        QVERIFY(!original.isEmpty());
        // A query need not hit: only agreement is compared, so one that falls back to its label id
        // is as useful as one that finds a text.
        const QList<QPair<QString, QString>> queries = {
            {"MenuFile", "Header"}, {"MenuView", "Lock"}, {"MenuZoom", "Zoom+"}, {"Warning", "NoFileInDir"},
            {"Table", "Extention"}, {"Chart", "HistogramBlu"}, {"View", "Missing"}, {"Nope", "Header"}};
        // The fixed seed gives the same edits on every run, so a failing round can be repeated.
        QRandomGenerator random(20170307);
        for (int round = 0; round < 400; ++round) {
            QByteArray damaged = original;
            const int edits = 1 + random.bounded(4);
            for (int e = 0; e < edits; ++e) {
                // The upper bound is exclusive, so the position is 0 to size - 1. This needs a
                // non-empty array, which the check at the end of the loop body ensures.
                const int at = random.bounded(damaged.size());
                switch (random.bounded(3)) {
                case 0: damaged[at] = char(random.bounded(256)); break;
                // Removes 1 to 40 bytes; near the end QByteArray cuts the count to what is left.
                case 1: damaged.remove(at, 1 + random.bounded(40)); break;
                default: damaged.truncate(at); break;
                }
                // Leaves only the edit loop. The empty text is still compared below, as one more
                // damaged catalogue.
                if (damaged.isEmpty())
                    break;
            }
            // Parsed once per round and then asked 16 times, 8 queries in 2 languages, while the
            // streaming lookup reads the text anew for each.
            const MessageCatalogue parsed = MessageCatalogue::parse(damaged);
            for (const auto& query : queries)
                for (bool japanese : {false, true})
                    QCOMPARE(parsed.label(query.first, query.second, japanese),
                             lookupCatalogueLabel(damaged, query.first, query.second, japanese));
        }
    }

    // The expected texts follow the stored ones to the letter, spelling included, so a changed
    // catalogue entry needs the same change here.
    void compiledCatalogue_data()
    {
        QTest::addColumn<QString>("class_id");
        QTest::addColumn<QString>("label_id");
        QTest::addColumn<bool>("japanese");
        QTest::addColumn<QString>("expected");
        QTest::newRow("file en") << "MenuFile" << "Header" << false << "File";
        QTest::newRow("file jp") << "MenuFile" << "Header" << true << "ファイル";
        QTest::newRow("extention") << "Table" << "Extention" << false << "Extention";
        QTest::newRow("dorectory") << "Warning" << "NoFileInDir" << false << "This dorectory contains no image";
        QTest::newRow("unknown label of View") << "View" << "Nothing" << false << "Nothing";
        QTest::newRow("zoom plus") << "MenuZoom" << "Zoom+" << true << "拡大";
        QTest::newRow("last entry") << "Chart" << "HistogramBlu" << true << "ヒストグラム：青";
    }

    // If the resource could not be read, each lookup would give its label id, and rows such as
    // "File" for "Header" would fail.
    void compiledCatalogue()
    {
        QFETCH(QString, class_id);
        QFETCH(QString, label_id);
        QFETCH(bool, japanese);
        QFETCH(QString, expected);
        QCOMPARE(lookupCatalogueLabel(compiledCatalogueBytes(), class_id, label_id, japanese), expected);
    }
};

// Runs with a QCoreApplication only, as no test here needs a window or a display.
QTEST_GUILESS_MAIN(tst_message_catalogue)
#include "tst_message_catalogue.moc"

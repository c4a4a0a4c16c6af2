// Qt
#include <QTemporaryDir>
#include <QtTest>

// Local
#include "mokq_version.h"
#include "tweyn_test_support.h"

namespace {

// Checks that mokq_Version::ReadXml() takes a complete version file and refuses damaged ones,
// leaving the object empty after a refusal. This text is the valid sample, and goodWith() derives
// variants from it by replacing one piece. readXml() writes each variant to a temporary file and
// reads it into an object that already holds other values. The last test sets up an identity by
// hand after a failed read.
const char* const good_xml =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<korvane version=\"1.0\" data=\"latest\">\n"
    "  <Version company=\"Korvane\" product=\"Korvane Image Tools\" application=\"Tweyn\"\n"
    "           jp_description=\"画像比較ツール\" en_description=\"Image Comparison\"\n"
    "           module=\"image\" platform=\"x64\" major=\"1\" minor=\"26\" release=\"0\"\n"
    "           year=\"2017\" month=\"3\" day=\"7\" contact=\"info@korvane.example\"\n"
    "           website=\"https://korvane.example\" devblog=\"https://blog.korvane.example\"/>\n"
    "</korvane>\n";

// Replaces each occurrence, with case respected: "korvane" changes the opening and the closing tag
// alike, so the XML stays well formed, while "Korvane" is left alone. A pattern that matches
// nothing would return the valid file, so the rows must quote good_xml exactly.
QByteArray goodWith(const char* from, const char* to)
{
    QByteArray xml(good_xml);
    xml.replace(from, to);
    return xml;
}

} // namespace

class tst_version : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tweyn_test::initEnvironment(); }

    void readXml_data()
    {
        QTest::addColumn<QByteArray>("xml");   // empty: no file at all
        QTest::addColumn<bool>("ok");

        QTest::newRow("good file") << QByteArray(good_xml) << true;
        QTest::newRow("wrong root") << goodWith("korvane", "corvane") << false;
        // Including the word data limits the change to the root element; the XML declaration has a
        // version="1.0" of its own.
        QTest::newRow("wrong version") << goodWith("version=\"1.0\" data", "version=\"2.0\" data") << false;
        QTest::newRow("root without version") << goodWith(" version=\"1.0\" data", " data") << false;
        QTest::newRow("missing Version element") << goodWith("<Version ", "<Release ") << false;
        QTest::newRow("garbage") << QByteArray("\x89PNG\r\n\x1a\n\x00\x01garbage", 16) << false;
        // Drops "ne>" and the newline. The Version element is complete by then, so this row fails
        // only if errors after it still count.
        QTest::newRow("truncated after Version") << QByteArray(good_xml).left(int(strlen(good_xml)) - 4) << false;
        // The numbers are kept as quint16. Narrowed without a check, 65536 would become 0 and pass
        // as a valid number.
        QTest::newRow("number above 65535") << goodWith("minor=\"26\"", "minor=\"65536\"") << false;
        QTest::newRow("negative number") << goodWith("major=\"1\"", "major=\"-1\"") << false;
        QTest::newRow("number not decimal") << goodWith("day=\"7\"", "day=\"7th\"") << false;
        QTest::newRow("largest number") << goodWith("year=\"2017\"", "year=\"65535\"") << true;
        QTest::newRow("missing file") << QByteArray() << false;
    }

    void readXml()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, ok);

        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("version.xml"));
        if (!xml.isEmpty()) {
            QFile file(path);
            // The file object ends with this block, which flushes and closes it before ReadXml()
            // opens the same path.
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(xml);
        }

        // Stale content must not survive a failed read.
        mokq_Version version;
        version.company = QStringLiteral("stale");
        version.major_version = 9;

        QCOMPARE(version.ReadXml(path), ok);
        // Fields read before the error must be emptied as well: in the truncated row the company
        // and the major number come before the broken end tag.
        if (!ok) {
            QVERIFY(version.company.isEmpty());
            QVERIFY(version.GetApplication().isEmpty());
            QCOMPARE(version.major_version, quint16(0));
            return;
        }
        QCOMPARE(version.GetCompany(), QStringLiteral("Korvane"));
        QCOMPARE(version.product, QStringLiteral("Korvane Image Tools"));
        QCOMPARE(version.GetApplication(), QStringLiteral("Tweyn"));
        QCOMPARE(version.GetDescription(59), QStringLiteral("画像比較ツール"));
        QCOMPARE(version.GetDescription(31), QStringLiteral("Image Comparison"));
        QCOMPARE(version.module, QStringLiteral("image"));
        QCOMPARE(version.platform, QStringLiteral("x64"));
        QCOMPARE(version.major_version, quint16(1));
        QCOMPARE(version.minor_version, quint16(26));
        QCOMPARE(version.versionText(), QStringLiteral("1.26.0"));
        QCOMPARE(version.month, quint16(3));
        QCOMPARE(version.day, quint16(7));
        QCOMPARE(version.contact, QStringLiteral("info@korvane.example"));
        QCOMPARE(version.website, QStringLiteral("https://korvane.example"));
        QCOMPARE(version.devblog, QStringLiteral("https://blog.korvane.example"));
    }

    // The identity the application falls back to when its version file is unreadable.
    void fallbackIdentity()
    {
        mokq_Version version;
        QVERIFY(!version.ReadXml(QStringLiteral(":/no/such/file.xml")));
        // Starts from blank fields, so only the two names set next are filled and versionText()
        // gives 0.0.0.
        version.Clear();
        version.SetCompany(QStringLiteral("Korvane"));
        version.SetProductName(QStringLiteral("Tweyn"));
        QCOMPARE(version.GetCompany(), QStringLiteral("Korvane"));
        QCOMPARE(version.GetApplication(), QStringLiteral("Tweyn"));
        QCOMPARE(version.versionText(), QStringLiteral("0.0.0"));

        mokq_Version copy;
        // Assigns to an existing object on purpose of running operator=; an initialisation would
        // call the copy constructor instead.
        copy = version;
        QCOMPARE(copy.GetApplication(), QStringLiteral("Tweyn"));
    }
};

QTEST_GUILESS_MAIN(tst_version)
#include "tst_version.moc"

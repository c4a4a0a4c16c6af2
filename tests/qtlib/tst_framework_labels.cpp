// Qt
#include <QFontDatabase>
#include <QTemporaryDir>
#include <QtTest>

// Local
#include "mokqtlib.h"
#include "tweyn_test_support.h"

// Each test runs once per row of its _data function and checks a plain return value, without
// opening a window. The rows pin down the fallbacks as well as the normal results.
class tst_framework_labels : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { tweyn_test::initEnvironment(); }

    // The status-bar font for Japanese: installed, and able to show Japanese
    // whenever any installed family can.
    void gothicFamily_data()
    {
        QTest::addColumn<int>("language");
        QTest::newRow("asked in English") << 31;
        QTest::newRow("asked in Japanese") << 59;
    }

    // With no Japanese family installed the fallback name is compared first and the test skipped
    // afterwards, so that case is still checked. Otherwise the family must be installed and list
    // Japanese among its writing systems, whichever language was asked for.
    void gothicFamily()
    {
        QFETCH(int, language);
        const QString family = getClassLabel_MC(QStringLiteral("Control"), QStringLiteral("Gothic"), language);
        const QFontDatabase database;
        if (database.families(QFontDatabase::Japanese).isEmpty()) {
            QCOMPARE(family, QStringLiteral("Sans Serif"));
            QSKIP("no Japanese font installed");
        }
        QVERIFY2(database.families().contains(family), qPrintable(family));
        QVERIFY2(database.writingSystems(family).contains(QFontDatabase::Japanese), qPrintable(family));
    }

    // An unknown class or label gives back the label id itself. The last row shows that a wrong
    // case counts as unknown: "property" with 59 yields "Language", where "Property" yields the
    // Japanese text.
    void labels_data()
    {
        QTest::addColumn<QString>("class_id");
        QTest::addColumn<QString>("label_id");
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("expected");
        QTest::newRow("English") << "Property" << "Language" << 31 << "Language";
        QTest::newRow("Japanese") << "Property" << "Language" << 59 << "言語";
        QTest::newRow("any other language is English") << "About" << "Version" << 0 << "Version";
        QTest::newRow("unknown label") << "Property" << "NoSuchLabel" << 59 << "NoSuchLabel";
        QTest::newRow("unknown class") << "NoSuchClass" << "Language" << 31 << "Language";
        QTest::newRow("class is case-sensitive") << "property" << "Language" << 59 << "Language";
    }

    void labels()
    {
        QFETCH(QString, class_id);
        QFETCH(QString, label_id);
        QFETCH(int, language);
        QFETCH(QString, expected);
        QCOMPARE(getClassLabel_MC(class_id, label_id, language), expected);
    }

    void fileExist_data()
    {
        QTest::addColumn<QString>("name");   // relative to a fresh directory
        QTest::addColumn<bool>("exists");
        QTest::newRow("file") << "image.png" << true;
        QTest::newRow("directory") << "frames" << false;
        QTest::newRow("missing") << "nothing.png" << false;
        QTest::newRow("empty path") << "" << false;
    }

    void fileExist()
    {
        QFETCH(QString, name);
        QFETCH(bool, exists);
        QTemporaryDir dir;
        // Opening for writing and closing creates a file of zero length, so an empty file has to
        // count as existing.
        QFile file(dir.filePath(QStringLiteral("image.png")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("frames")));
        // The empty name is passed on as an empty path, because joining it to the directory would
        // name the directory and repeat the row above.
        QCOMPARE(fileExist_MC(name.isEmpty() ? QString() : dir.filePath(name)), exists);
    }
};

QTEST_MAIN(tst_framework_labels)
#include "tst_framework_labels.moc"

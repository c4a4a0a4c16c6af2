// Image information: property and statistics rows as the data table
// reads them, in both languages.

// Qt
#include <QtTest>

// Local
#include "mokimglib.h"
#include "mokq_properties.h"
#include "tweyn_test_support.h"

using tweyn_test::Rgb16;
using tweyn_test::v8;

// Writes one 4 x 2 picture, loads it with magickLoadImage_MI and checks the name and value rows
// that setPropsList and setStatList produce. Qt Test calls initTestCase first, and the loading
// tests rely on the small.png it leaves in dir. They also read the shared properties object, set
// there to language 31, which is why rows can be found by English labels. The Japanese test uses
// an object of its own, so the shared language never changes.
class tst_image_info : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void rowsOfBothImagesLineUp_data();
    void rowsOfBothImagesLineUp();
    void statisticsCoverOnlyTheImage();
    void statisticsRefusedWhenPlanesChanged();
    void japaneseNames();

private:
    QTemporaryDir dir;
    mokq_Properties properties;
};

void tst_image_info::initTestCase()
{
    tweyn_test::initEnvironment();
    // 4 x 2 image: red channel 10, 20, 30, 40 in the top line, 0 in the
    // bottom line; green 255; blue 7.
    QVERIFY(tweyn_test::writeImage(dir.filePath("small.png"), 4, 2, 8, [](int x, int y) {
        return Rgb16{y == 0 ? v8(10 * (x + 1)) : (unsigned short)0, v8(255), v8(7)};
    }));
    QVERIFY(properties.language.Set(31));
}

// No row leaves both images unloaded: the test picks one side as loaded and reads fixed values
// from it.
void tst_image_info::rowsOfBothImagesLineUp_data()
{
    QTest::addColumn<bool>("first_loaded");
    QTest::addColumn<bool>("second_loaded");
    QTest::addColumn<bool>("statistics");
    QTest::newRow("props, both") << true << true << false;
    QTest::newRow("props, second cleared") << true << false << false;
    QTest::newRow("props, first cleared") << false << true << false;
    QTest::newRow("stats, both") << true << true << true;
    QTest::newRow("stats, second cleared") << true << false << true;
}

void tst_image_info::rowsOfBothImagesLineUp()
{
    QFETCH(bool, first_loaded);
    QFETCH(bool, second_loaded);
    QFETCH(bool, statistics);
    mokq_ImageInfo info[2];
    mokq_ImageMatrix planes[6];
    const bool load[2] = {first_loaded, second_loaded};
    // Side s uses planes 3 * s to 3 * s + 2, so the second image lands in planes 3 to 5. A side
    // that is skipped keeps its freshly constructed info, which stands for a cleared image.
    for (int s = 0; s < 2; ++s)
        if (load[s])
            QVERIFY(magickLoadImage_MI(dir.filePath("small.png"), &info[s], &planes[3 * s], &planes[3 * s + 1], &planes[3 * s + 2]));

    // Stale entries of unequal number: a setter that appended instead of replacing would leave
    // lists of different lengths.
    QStringList names{"stale"}, first{"stale", "stale"}, second{"stale"};
    QList<int> alignments{1, 2, 3};
    if (statistics) {
        info[0].setStatList(&names, &first, &properties);
        info[1].setStatList(&names, &second, &alignments, &properties);
    } else {
        info[0].setPropsList(&names, &first, &properties);
        info[1].setPropsList(&names, &second, &alignments, &properties);
    }
    // Without a lower bound, four empty lists would pass the size comparisons.
    QVERIFY(names.size() >= 10);
    QCOMPARE(first.size(), names.size());
    QCOMPARE(second.size(), names.size());
    QCOMPARE(alignments.size(), names.size());
    for (int a : alignments)
        QVERIFY(a == 129 || a == 130 || a == 132);
    // With both images loaded this refers to second, and the condition below then skips the check.
    const QStringList& cleared = first_loaded ? second : first;
    if (!(first_loaded && second_loaded))
        QVERIFY(cleared.contains("****"));

    if (!statistics) {
        const QStringList& v = first_loaded ? first : second;
        // indexOf gives -1 for a missing label, which must not reach v as an index.
        const int width = names.indexOf("Width");
        QVERIFY(width >= 0);
        QCOMPARE(v[width], QString("4"));
        QCOMPARE(alignments[width], 130);
        // An 8-bit level is stored times 257, as 65535 / 255 = 257.
        QCOMPARE(v[names.indexOf("Value Divisor")], QString("257"));
        QCOMPARE(v[names.indexOf("File Name")], QString("small.png"));
        QCOMPARE(alignments[names.indexOf("File Name")], 129);
    } else {
        QCOMPARE(names.count("Red"), 1);
        QCOMPARE(names.count("Green"), 1);
        QCOMPARE(names.count("Blue"), 1);
        QVERIFY(names.indexOf("Red") < names.indexOf("Green"));
    }
}

void tst_image_info::statisticsCoverOnlyTheImage()
{
    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
    QVERIFY(magickLoadImage_MI(dir.filePath("small.png"), &info, &planes[0], &planes[1], &planes[2]));
    // Padded as for a larger partner: the padding must not count.
    for (auto& p : planes)
        QVERIFY(p.Expand(5, 9, 0x7fff, false));
    QStringList names, values;
    // Expand has made the planes 5 x 9, so 37 of 45 samples are fill. Counting them would lift the
    // red mean from 12.5 to about 107.
    info.setStatList(&names, &values, &properties);
    QCOMPARE(values.size(), names.size());
    // The heading row is followed by mean, deviation, minimum, median and maximum, at offsets 1 to
    // 5.
    const int red = names.indexOf("Red");
    QVERIFY(red >= 0);
    // Red: 10, 20, 30, 40, 0, 0, 0, 0 in shown units.
    QCOMPARE(values[red + 1], QString("12.500"));   // mean
    QCOMPARE(values[red + 3], QString("0"));        // minimum
    QCOMPARE(values[red + 4], QString("0"));        // median (lower middle)
    QCOMPARE(values[red + 5], QString("40"));       // maximum
    // The squares sum to 3000, so the variance is 3000 / 8 - 12.5 * 12.5 = 218.75 and its root
    // 14.790. Dividing by 7 instead of 8 would give 15.811.
    QCOMPARE(values[red + 2].left(6), QString("14.790"));  // population std dev
    const int green = names.indexOf("Green");
    QCOMPARE(values[green + 1], QString("255.000"));
    QCOMPARE(values[green + 2], QString("0.000"));
    const int blue = names.indexOf("Blue");
    QCOMPARE(values[blue + 4], QString("7"));
}

void tst_image_info::statisticsRefusedWhenPlanesChanged()
{
    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
    QVERIFY(magickLoadImage_MI(dir.filePath("small.png"), &info, &planes[0], &planes[1], &planes[2]));
    // The planes are reused for a grey stand-in before anyone asked.
    for (auto& p : planes)
        p.Fill(0x7fff);
    QStringList names, values;
    // Fill leaves the plane size as it was, so comparing sizes would not reveal the change.
    info.setStatList(&names, &values, &properties);
    QCOMPARE(values[names.indexOf("Red") + 1], QString("****"));
    info.clear();
    QCOMPARE(info.value_divisor, 1);
    QVERIFY(!info.loaded);
}

void tst_image_info::japaneseNames()
{
    mokq_Properties japanese;
    QVERIFY(japanese.language.Set(59));
    mokq_ImageInfo info;
    QStringList names, values;
    info.setStatList(&names, &values, &japanese);
    const QString red = MokImgLib::getImageLibLabel("ImageCommon", "Red", 59);
    // An unknown label comes back as its own id, so this proves that a translation exists before
    // the rows are searched for it.
    QVERIFY(red != "Red");
    QVERIFY(names.contains(red));
    QCOMPARE(MokImgLib::getImageLibLabel("ImageCommon", "Red", 31), QString("Red"));
    QCOMPARE(MokImgLib::getImageLibLabel("ImageCommon", "Blue", 0), QString("Blue"));
    QCOMPARE(MokImgLib::getImageLibLabel("ImageCommon", "NoSuchLabel", 59), QString("NoSuchLabel"));
    info.setPropsList(&names, &values, &japanese);
    QVERIFY(!names.contains("Width"));
    QVERIFY(names.contains(MokImgLib::getImageLibLabel("ImageCommon", "Width", 59)));
}

QTEST_GUILESS_MAIN(tst_image_info)
#include "tst_image_info.moc"

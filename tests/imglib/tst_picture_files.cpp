// Files written as other programs write them decode to the picture they
// describe: origins and orientation tags applied, colour models converted
// once, palette values in the units of their entries, first frames on their
// canvas. Every pixel is compared with the described picture.

// Qt
#include <QtTest>

// Local
#include "bad_fixtures.h"
#include "mokimglib.h"
#include "mokq_properties.h"
#include "tweyn_test_support.h"

namespace {

// Writes a list of picture fixtures into a temporary directory, loads them back and compares size,
// info fields and pixels with the picture each fixture describes. initTestCase has to fill
// fixtures first: the data function makes one row per entry, and the test finds its entry again by
// index, so the list must stay unchanged in between. A second test loads eight TIFF files from the
// same directory and checks the property rows for their orientation. describe words a mismatch in
// 8-bit levels.
QString describe(int x, int y, const int got[3], QRgb want)
{
    return QString("pixel (%1, %2) from the top-left: (%3, %4, %5), expected (%6, %7, %8)")
        .arg(x).arg(y).arg(got[0]).arg(got[1]).arg(got[2]).arg(qRed(want)).arg(qGreen(want)).arg(qBlue(want));
}

} // namespace

class tst_picture_files : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodesAsDescribed_data();
    void decodesAsDescribed();
    void orientationRow_data();
    void orientationRow();

private:
    QTemporaryDir dir;
    QList<bad_fixtures::PictureFixture> fixtures;
};

void tst_picture_files::initTestCase()
{
    tweyn_test::initEnvironment();
    QVERIFY(dir.isValid());
    fixtures = bad_fixtures::pictureFixtures();
    QString error;
    QVERIFY2(bad_fixtures::writePictures(dir.path(), &error), qPrintable(error));
}

void tst_picture_files::decodesAsDescribed_data()
{
    QTest::addColumn<int>("index");
    // Passing the index keeps the column a plain int, so PictureFixture need not be known to Qt's
    // meta-type system.
    for (int i = 0; i < fixtures.size(); ++i)
        QTest::newRow(qPrintable(fixtures[i].name)) << i;
}

void tst_picture_files::decodesAsDescribed()
{
    QFETCH(int, index);
    const bad_fixtures::PictureFixture& f = fixtures[index];
    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
    QString error;
    QVERIFY2(magickLoadImage_MI(dir.filePath(f.name), &info, &planes[0], &planes[1], &planes[2], &error),
             qPrintable(error));
    QCOMPARE(info.width, f.shown.width());
    QCOMPARE(info.height, f.shown.height());
    QCOMPARE(info.orientation, f.orientation);
    QCOMPARE(info.value_divisor, f.divisor);
    QVERIFY(!info.partial);
    // A depth of 0 or an empty colour type means that the fixture makes no claim about that field.
    if (f.depth)
        QCOMPARE(info.depth, f.depth);
    if (!f.colour_type.isEmpty())
        QVERIFY2(info.color_type.startsWith(f.colour_type), qPrintable(info.color_type));
    bool transparent = false;
    for (int c = 0; c < 3; ++c) {
        QCOMPARE(planes[c].columns, f.shown.width());
        QCOMPARE(planes[c].rows, f.shown.height());
    }
    // Plane row 0 is the bottom line as shown; transparent pixels show
    // their colour (black where nothing covers the canvas).
    for (int y = 0; y < f.shown.height(); ++y)
        for (int x = 0; x < f.shown.width(); ++x) {
            const QRgb want = f.shown.pixel(x, y);
            transparent = transparent || qAlpha(want) == 0;
            // In a picture 16 lines high, y = 0 at the top is plane row 15.
            const int row = f.shown.height() - 1 - y;
            // 65535 / 257 = 255 brings 16-bit samples back to 8-bit levels. The division drops the
            // remainder, so a sample just under a level reads one lower, and the fixture's
            // tolerance has to cover that.
            const int got[3] = {planes[0].Get(row, x) / 257, planes[1].Get(row, x) / 257, planes[2].Get(row, x) / 257};
            const int wanted[3] = {qRed(want), qGreen(want), qBlue(want)};
            for (int c = 0; c < 3; ++c)
                if (qAbs(got[c] - wanted[c]) > f.tolerance)
                    QFAIL(qPrintable(describe(x, y, got, want)));
        }
    // Checked in one direction only: a picture without a fully transparent pixel says nothing
    // about had_alpha.
    if (transparent)
        QVERIFY(info.had_alpha);
}

void tst_picture_files::orientationRow_data()
{
    QTest::addColumn<int>("language");
    QTest::newRow("English") << 31;
    QTest::newRow("Japanese") << 59;
}

// The Properties rows name the orientation applied, and give the size as
// shown.
void tst_picture_files::orientationRow()
{
    QFETCH(int, language);
    mokq_Properties properties;
    QVERIFY(properties.language.Set(language));
    auto label = [language](const char* id) { return MokImgLib::getImageLibLabel("ImageCommon", id, language); };

    // Collects the eight orientation texts, so that two tags sharing one text are caught.
    QStringList labels;
    for (int o = 1; o <= 8; ++o) {
        mokq_ImageInfo info;
        mokq_ImageMatrix planes[3];
        const QString file = dir.filePath(QString("tiff_orientation_%1.tif").arg(o));
        QVERIFY(magickLoadImage_MI(file, &info, &planes[0], &planes[1], &planes[2]));
        QStringList names, values;
        info.setPropsList(&names, &values, &properties);
        const int row = names.indexOf(label("Orientation"));
        QVERIFY2(row >= 0, qPrintable(names.join("|")));
        QVERIFY(!values[row].isEmpty());
        QVERIFY2(!labels.contains(values[row]), qPrintable(values[row]));
        labels << values[row];
        // Orientations 5 to 8 swap the axes, so those files must be stored as 16 x 24 to be shown
        // as 24 x 16 like the others.
        QCOMPARE(values[names.indexOf(label("Width"))], QString("24"));
        QCOMPARE(values[names.indexOf(label("Height"))], QString("16"));
    }
    QCOMPARE(labels.first(), label("Orientation1"));
    // The list counts from 0, so index 5 holds the text for orientation 6.
    QCOMPARE(labels[5], label("Orientation6"));
    // A missing label returns its own id, and the comparison above would then pass with the bare
    // id on both sides.
    QVERIFY(labels[5] != QString("Orientation6"));
}

QTEST_GUILESS_MAIN(tst_picture_files)
#include "tst_picture_files.moc"

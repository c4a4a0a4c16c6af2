// The difference view read back from first_pane's frame buffer: a known
// difference at a known place shows there times the gain, padding shows
// the hatch and never a difference, marking, the readout's signed
// difference, the gain steps and the timed flicker.

// Qt
#include <QLabel>
#include <QtTest>

// Local
#include "display_fixture.h"
#include "flicker.h"
#include "mokq_view_geometry.h"

using namespace display_test;

namespace {

constexpr int kW = 160;
constexpr int kH = 100;
// First image: grey 100 everywhere. Second: the same except a block of
// +3, +5, +7 (red, green, blue) at x 100..119, y 20..39 from the top.
const QRect kBlock(100, 20, 20, 20);
constexpr int kBase = 100;
const int kDelta[3] = {3, 5, 7};

bool writeBase(const QString& path, int w)
{
    return tweyn_test::writeSolid(path, w, kH, {tweyn_test::v8(kBase), tweyn_test::v8(kBase), tweyn_test::v8(kBase)});
}

bool writeChanged(const QString& path, int w)
{
    return tweyn_test::writeImage(path, w, kH, 8, [](int x, int y) {
        const bool in = kBlock.contains(x, y);
        return tweyn_test::Rgb16{tweyn_test::v8(kBase + (in ? kDelta[0] : 0)),
                                 tweyn_test::v8(kBase + (in ? kDelta[1] : 0)),
                                 tweyn_test::v8(kBase + (in ? kDelta[2] : 0))};
    });
}

// The hatch: two bluish greys, never a difference colour of these images.
bool isHatch(QRgb c)
{
    return near(c, qRgb(64, 64, 77), 3) || near(c, qRgb(128, 128, 140), 3);
}

} // namespace

class tst_difference_view : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString first, second, narrow;
    std::unique_ptr<Window> window;

    // Widget pixel (y from the top) of the centre of image pixel (x, y from
    // the top) in the single view.
    QPoint paneSpot(int x, int y)
    {
        scope_window& w = **window;
        const mokq_PanePara& p = w.screen_para->single;
        const int rows = w.image_matrices[0].rows;
        const double sx = p.texToScreenXCoo(x + 0.5);
        const double sy = p.texToScreenYCoo(rows - 1 - y + 0.5);
        return QPoint(int(sx), w.first_pane->height() - 1 - int(sy));
    }

    bool openDifference(const QString& a, const QString& b)
    {
        scope_window& w = **window;
        if (!w.openImagePair(a, b))
            return false;
        action(w, "action_view_difference")->trigger();
        return w.display_mode == Difference;
    }

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        first = dir.filePath(QStringLiteral("a.png"));
        second = dir.filePath(QStringLiteral("b.png"));
        narrow = dir.filePath(QStringLiteral("c_narrow.png"));
        QVERIFY(writeBase(first, kW));
        QVERIFY(writeChanged(second, kW));
        QVERIFY(writeChanged(narrow, 120));
    }

    void init()
    {
        window.reset(new Window);
        QVERIFY(window->exposed);
        scope_window& w = **window;
        w.properties->language.Set(31);
        w.properties->diffGain.Set(1);
        w.properties->diffMarkPixels.Set(false);
        w.properties->diffThreshold.Set(0);
        w.properties->diffMarkerColor.Set(QColor(255, 0, 255));
    }

    void cleanup() { window.reset(); }

    void gainScalesTheDifference_data()
    {
        QTest::addColumn<int>("gain");
        QTest::addColumn<QString>("channel");
        QTest::newRow("x1 rgb") << 1 << "rgb";
        QTest::newRow("x16 rgb") << 16 << "rgb";
        QTest::newRow("x64 rgb (clipped)") << 64 << "rgb";
        QTest::newRow("x16 green") << 16 << "green";
    }

    void gainScalesTheDifference()
    {
        QFETCH(int, gain);
        QFETCH(QString, channel);
        scope_window& w = **window;
        QVERIFY(w.properties->diffGain.Set(gain));
        QVERIFY(openDifference(first, second));
        if (channel == QLatin1String("green"))
            action(w, "action_view_green_channel")->trigger();
        const QImage picture = grabPane(w.first_pane);

        auto scaled = [gain](int d) { return qMin(255, d * gain); };
        QRgb expected = qRgb(scaled(kDelta[0]), scaled(kDelta[1]), scaled(kDelta[2]));
        if (channel == QLatin1String("green"))
            expected = grey(scaled(kDelta[1]));
        for (const QPoint& p : {kBlock.topLeft(), kBlock.center(), kBlock.bottomRight()}) {
            const QRgb seen = picture.pixel(paneSpot(p.x(), p.y()));
            QVERIFY2(near(seen, expected, 2), qPrintable(classify(seen)));
        }
        // Just outside the block the images agree.
        for (const QPoint& p : {kBlock.topLeft() - QPoint(2, 2), kBlock.bottomRight() + QPoint(2, 2), QPoint(10, 80)}) {
            const QRgb seen = picture.pixel(paneSpot(p.x(), p.y()));
            QVERIFY2(near(seen, qRgb(0, 0, 0), 1), qPrintable(classify(seen)));
        }
    }

    // The second image is 40 pixels narrower: its padding holds mid-grey,
    // far from the first image's 100, yet shows only the hatch.
    void paddingShowsTheHatch()
    {
        scope_window& w = **window;
        QVERIFY(w.properties->diffGain.Set(256));
        QVERIFY(openDifference(first, narrow));
        const QImage picture = grabPane(w.first_pane);
        int hatch = 0, other = 0;
        for (int x = 122; x < kW; x += 3)
            for (int y = 2; y < kH; y += 7)
                (isHatch(picture.pixel(paneSpot(x, y))) ? hatch : other) += 1;
        QCOMPARE(other, 0);
        QVERIFY(hatch > 0);
        // Both stripes appear, and the compared part beside it is no hatch.
        const QRgb beside = picture.pixel(paneSpot(110, 30));
        QVERIFY2(near(beside, qRgb(255, 255, 255), 2), qPrintable(classify(beside)));
        const QRgb agreeing = picture.pixel(paneSpot(60, 60));
        QVERIFY2(near(agreeing, qRgb(0, 0, 0), 1), qPrintable(classify(agreeing)));
    }

    void marking_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("marked");
        QTest::newRow("0: every changed pixel") << 0 << true;
        QTest::newRow("6: blue alone exceeds") << 6 << true;
        QTest::newRow("7: none exceeds") << 7 << false;
    }

    void marking()
    {
        QFETCH(int, threshold);
        QFETCH(bool, marked);
        scope_window& w = **window;
        QVERIFY(w.properties->diffThreshold.Set(threshold));
        QVERIFY(openDifference(first, second));
        action(w, "action_view_mark_differences")->trigger();
        QVERIFY(w.properties->diffMarkPixels.getBool());
        const QImage picture = grabPane(w.first_pane);
        const QRgb dark = grey(int(kBase * 0.35 + 0.5));
        const QRgb in_block = picture.pixel(paneSpot(kBlock.center().x(), kBlock.center().y()));
        QVERIFY2(near(in_block, marked ? qRgb(255, 0, 255) : dark, 2), qPrintable(classify(in_block)));
        const QRgb outside = picture.pixel(paneSpot(20, 70));
        QVERIFY2(near(outside, dark, 2), qPrintable(classify(outside)));
    }

    void readoutShowsTheSignedDifference()
    {
        scope_window& w = **window;
        QVERIFY(openDifference(first, narrow));
        const QPoint in_block = paneSpot(kBlock.center().x(), kBlock.center().y());
        moveMouse(w.first_pane, in_block);
        QVERIFY2(w.coordinate_label->text().endsWith(QStringLiteral(" Diff[-3,-5,-7]")),
                 qPrintable(w.coordinate_label->text()));
        moveMouse(w.first_pane, paneSpot(140, 50));
        QVERIFY2(w.coordinate_label->text().endsWith(QStringLiteral(" Diff[**,**,**]")),
                 qPrintable(w.coordinate_label->text()));
        // Other modes keep their readout as it was.
        action(w, "action_view_first_image")->trigger();
        moveMouse(w.first_pane, in_block);
        QVERIFY2(!w.coordinate_label->text().contains(QStringLiteral("Diff")), qPrintable(w.coordinate_label->text()));
    }

    // Keys, the rotation, the gain steps and their ends, the status bar.
    void commands()
    {
        scope_window& w = **window;
        QCOMPARE(action(w, "action_view_difference")->shortcut(), QKeySequence(QStringLiteral("D")));
        QCOMPARE(action(w, "action_view_gain_up")->shortcut(), QKeySequence(QStringLiteral("]")));
        QCOMPARE(action(w, "action_view_gain_down")->shortcut(), QKeySequence(QStringLiteral("[")));
        QCOMPARE(action(w, "action_view_flicker")->shortcut(), QKeySequence(QStringLiteral("B")));
        QVERIFY(!action(w, "action_view_difference")->isEnabled());

        QVERIFY(w.openImagePair(first, second));
        w.switchDisplayMode(SplitHorizontally);
        w.rotateDisplayMode();
        QCOMPARE(w.display_mode, short(Difference));
        QVERIFY(action(w, "action_view_difference")->isChecked());
        QVERIFY(!action(w, "action_view_wiper")->isChecked());
        QVERIFY(!w.second_pane->isVisible());
        QCOMPARE(w.view_label->text(), QStringLiteral("Difference x1"));

        const QList<int> steps = {4, 16, 64, 256, 256};
        for (int expected : steps) {
            action(w, "action_view_gain_up")->trigger();
            QCOMPARE(w.properties->diffGain.getInteger(), expected);
        }
        QCOMPARE(w.view_label->text(), QStringLiteral("Difference x256"));
        for (int expected : {64, 16, 4, 1, 1}) {
            action(w, "action_view_gain_down")->trigger();
            QCOMPARE(w.properties->diffGain.getInteger(), expected);
        }
        w.rotateDisplayMode();
        QCOMPARE(w.display_mode, short(FirstImage));
        QCOMPARE(w.view_label->text(), QString());
    }

    void flicker()
    {
        scope_window& w = **window;
        // 4 per second: each image stays 250 ms, well apart from the 50 ms
        // polling of the waits below, so neither phase can be missed.
        QVERIFY(w.properties->flickerRate.Set(4));
        QVERIFY(w.openImagePair(first, second));
        action(w, "action_view_flicker")->trigger();
        QVERIFY(w.flicker->running());
        QVERIFY(action(w, "action_view_flicker")->isChecked());
        QTRY_COMPARE(w.display_mode, short(SecondImage));
        QCOMPARE(w.view_label->text(), QStringLiteral("Flicker: Second Image"));
        QTRY_COMPARE(w.display_mode, short(FirstImage));
        QCOMPARE(w.view_label->text(), QStringLiteral("Flicker: First Image"));

        // Pressed again: stops on the image it shows.
        action(w, "action_view_flicker")->trigger();
        QVERIFY(!w.flicker->running());
        const short stopped_on = w.display_mode;
        QTest::qWait(150);
        QCOMPARE(w.display_mode, stopped_on);

        // Another mode ends it too, and so does closing the set.
        action(w, "action_view_flicker")->trigger();
        QVERIFY(w.flicker->running());
        action(w, "action_view_wiper")->trigger();
        QVERIFY(!w.flicker->running());
        QTest::qWait(150);
        QCOMPARE(w.display_mode, short(Wiper));
        action(w, "action_view_flicker")->trigger();
        w.clearImageSet();
        QVERIFY(!w.flicker->running());
    }
};

QTEST_MAIN(tst_difference_view)
#include "tst_difference_view.moc"

// The difference view read back from first_pane's frame buffer: a known
// difference at a known place shows there times the gain or in each
// style's colours, padding shows the hatch and never a difference (also at
// odd zooms), marking on top of every style, the heat map's legend, the
// readout's signed difference, the gain steps, the style commands and the
// timed flicker.

// Qt
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <cmath>
#include <QtTest>

// Local
#include "display_fixture.h"
#include "difference_styles.h"
#include "difference_view.h"
#include "flicker.h"
#include "frame_measure.h"
#include "mok_decode.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"
#include "mokq_view_geometry.h"

using namespace display_test;

namespace {

// Draws pairs of generated images whose differences are known and compares pixels of first_pane's
// frame buffer, labels, options and exported files with the expected results. initTestCase()
// writes the fixture files once; init() then gives each test, and each data row, a new window with
// the options reset, and cleanup() destroys it. Tests typically open a pair through
// openDifference(), choose a style or option, grab the pane and find an image pixel with
// paneSpot(). That lookup reads the window's current view, so the view must not change between the
// grab and the lookup.
constexpr int kW = 160;
constexpr int kH = 100;
// First image: grey 100 everywhere. Second: the same except a block of
// +3, +5, +7 (red, green, blue) at x 100..119, y 20..39 from the top.
const QRect kBlock(100, 20, 20, 20);
constexpr int kBase = 100;
// Three unequal steps let a test tell the channels apart and let a gain or threshold act on some
// of them: at x64 red gives 192 while green and blue clip at 255.
const int kDelta[3] = {3, 5, 7};

bool writeBase(const QString& path, int w)
{
    // writeImage() takes 16-bit samples, so v8() turns 100 into 25700 (100 * 257), which an 8-bit
    // file holds as exactly 100.
    return tweyn_test::writeSolid(path, w, kH, {tweyn_test::v8(kBase), tweyn_test::v8(kBase), tweyn_test::v8(kBase)});
}

// The block stays at the same place whatever w is. At w = 120 its last column, 119, is also the
// last column of the image, so the block still fits whole.
bool writeChanged(const QString& path, int w)
{
    return tweyn_test::writeImage(path, w, kH, 8, [](int x, int y) {
        const bool in = kBlock.contains(x, y);
        return tweyn_test::Rgb16{tweyn_test::v8(kBase + (in ? kDelta[0] : 0)),
                                 tweyn_test::v8(kBase + (in ? kDelta[1] : 0)),
                                 tweyn_test::v8(kBase + (in ? kDelta[2] : 0))};
    });
}

// 16-bit pair: first 30000 everywhere; the second is 3 higher in every
// channel in kBlock (first minus second -3) and 3 lower in kLower (+3).
const QRect kLower(20, 20, 20, 20);
constexpr int kDeepBase = 30000;

// The changed image holds 30003 in kBlock and 29997 in kLower, so one pair gives both signs at the
// same magnitude. The samples are written without v8() because one 8-bit step is 257 units and
// would swallow a difference of 3.
bool writeDeep(const QString& path, bool changed)
{
    return tweyn_test::writeImage(path, kW, kH, 16, [changed](int x, int y) {
        const int v = kDeepBase + (!changed ? 0 : kBlock.contains(x, y) ? 3 : kLower.contains(x, y) ? -3 : 0);
        return tweyn_test::Rgb16{(unsigned short)v, (unsigned short)v, (unsigned short)v};
    });
}

// 16-bit pair for the log scale: red differs by 1 in kLower and by 10000
// in kBlock.
bool writeWide(const QString& path, bool changed)
{
    return tweyn_test::writeImage(path, kW, kH, 16, [changed](int x, int y) {
        // 30000 + 10000 stays below the 16-bit limit of 65535, so the large difference is stored
        // whole. Green and blue agree everywhere, which leaves red to set the maximum.
        const int d = !changed ? 0 : kBlock.contains(x, y) ? 10000 : kLower.contains(x, y) ? 1 : 0;
        return tweyn_test::Rgb16{(unsigned short)(kDeepBase + d), (unsigned short)kDeepBase,
                                 (unsigned short)kDeepBase};
    });
}

// Small pair for the map styles: grey 128, the second with a black patch
// at x 22..33, y 8..19 from the top (wide enough for whole SSIM windows).
constexpr int kMapW = 48;
constexpr int kMapH = 32;
const QRect kPatch(22, 8, 12, 12);

bool writeMapPair(const QString& path, bool changed)
{
    return tweyn_test::writeImage(path, kMapW, kMapH, 8, [changed](int x, int y) {
        const unsigned short v = tweyn_test::v8(changed && kPatch.contains(x, y) ? 0 : 128);
        return tweyn_test::Rgb16{v, v, v};
    });
}

QRgb rgbOf(const QColor& c) { return c.rgb(); }

// The hatch: two bluish greys, never a difference colour of these images.
bool isHatch(QRgb c)
{
    // The tolerance of 3 keeps the hatch apart from the plain grey 128 that the signed style draws
    // for no difference: its blue is 128, which is 12 away from the lighter stripe's 140.
    return near(c, qRgb(64, 64, 77), 3) || near(c, qRgb(128, 128, 140), 3);
}

} // namespace

// Qt Test runs the argument-less void private slots, with a _data slot supplying the rows for the
// slot it is named after. A failed check returns from the slot at once, so the later steps of that
// row are skipped.
class tst_difference_view : public QObject
{
    Q_OBJECT

private:
    // Holds the fixtures and also the files the tests write, such as the exported pictures, and
    // removes them when the test object is destroyed.
    QTemporaryDir dir;
    QString first, second, narrow, deep_first, deep_second, wide_first, wide_second, map_first, map_second;
    // Tests write **window: the first star gives the Window fixture, the second its scope_window.
    // References taken this way end with the fixture, so they must be taken anew after a reset().
    std::unique_ptr<Window> window;

    // Widget pixel (y from the top) of the centre of image pixel (x, y from
    // the top) in the single view.
    QPoint paneSpot(int x, int y)
    {
        scope_window& w = **window;
        const mokq_PanePara& p = w.screen_para->single;
        // The height comes from the first image, which is enough because both images of a pair
        // here have the same number of rows, the narrow one included.
        const int rows = w.image_matrices[0].rows;
        const double sx = p.texToScreenXCoo(x + 0.5);
        // The conversion counts image rows from the bottom, so y is turned over first: in a
        // 100-row image y = 30 is row 69, with its centre at 69.5.
        const double sy = p.texToScreenYCoo(rows - 1 - y + 0.5);
        // The converted y counts from the bottom of the pane while pixels of a grabbed picture
        // count from the top, so it is turned over again: 69.5 in a pane 600 high becomes 600 - 1
        // - 69 = 530.
        return QPoint(int(sx), w.first_pane->height() - 1 - int(sy));
    }

    // Opens the pair first because the difference action is disabled while no images are loaded,
    // as commands() checks. The result is true only when the pair opened and the mode really is
    // Difference, so callers wrap it in QVERIFY.
    bool openDifference(const QString& a, const QString& b)
    {
        scope_window& w = **window;
        if (!w.openImagePair(a, b))
            return false;
        action(w, "action_view_difference")->trigger();
        return w.display_mode == Difference;
    }

private slots:
    // Runs once before the tests; if a check fails here, Qt Test runs none of them. The fixture
    // files are shared by the later tests and must therefore stay unchanged.
    void initTestCase()
    {
        // Has to come before the first image is written and the first window is made: it
        // initialises Magick++ and sends settings to the test locations.
        tweyn_test::initEnvironment();
        first = dir.filePath(QStringLiteral("a.png"));
        second = dir.filePath(QStringLiteral("b.png"));
        narrow = dir.filePath(QStringLiteral("c_narrow.png"));
        QVERIFY(writeBase(first, kW));
        QVERIFY(writeChanged(second, kW));
        // At 120 columns against 160 this image leaves 40 columns, x 120..159, without a
        // counterpart in the first image's partner.
        QVERIFY(writeChanged(narrow, 120));
        deep_first = dir.filePath(QStringLiteral("d1.png"));
        deep_second = dir.filePath(QStringLiteral("d2.png"));
        wide_first = dir.filePath(QStringLiteral("w1.png"));
        wide_second = dir.filePath(QStringLiteral("w2.png"));
        QVERIFY(writeDeep(deep_first, false));
        QVERIFY(writeDeep(deep_second, true));
        QVERIFY(writeWide(wide_first, false));
        QVERIFY(writeWide(wide_second, true));
        map_first = dir.filePath(QStringLiteral("m1.png"));
        map_second = dir.filePath(QStringLiteral("m2.png"));
        QVERIFY(writeMapPair(map_first, false));
        QVERIFY(writeMapPair(map_second, true));
    }

    // Reads the middle of a block, well away from its edges, so that rounding in the zoom cannot
    // pick a neighbour; kBlock gives (109, 29). It takes arguments, so Qt Test does not run it as
    // a test although it stands among the slots.
    QRgb at(const QImage& picture, const QRect& block)
    {
        return picture.pixel(paneSpot(block.center().x(), block.center().y()));
    }

    // Runs before each test and each data row. The window must exist and be exposed before a pane
    // can be grabbed.
    void init()
    {
        window.reset(new Window);
        QVERIFY(window->exposed);
        scope_window& w = **window;
        w.properties->language.Set(31);
        // A new window can start with options left by the one before, as styleCommands() shows for
        // the style. The ones that change the picture are set back here, so a row does not depend
        // on the rows run earlier.
        w.properties->diffGain.Set(1);
        w.properties->diffMarkPixels.Set(false);
        w.properties->diffThreshold.Set(0);
        w.properties->diffMarkerColor.Set(QColor(255, 0, 255));
        w.properties->diffStyle.Set(int(GainStyle));
        w.properties->diffLogScale.Set(false);
    }

    // Qt Test calls this after a failed test as well, so a test that stopped halfway leaves no
    // window open beside the next one.
    void cleanup() { window.reset(); }

    void gainScalesTheDifference_data()
    {
        QTest::addColumn<int>("gain");
        QTest::addColumn<QString>("channel");
        // The block's steps of 3, 5 and 7 become 3, 5, 7 at x1, then 48, 80, 112 at x16, and 192,
        // 255, 255 at x64, where 320 and 448 are clipped.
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
        // Set before the pair is opened, so the first paint of the difference already uses this
        // gain.
        QVERIFY(w.properties->diffGain.Set(gain));
        QVERIFY(openDifference(first, second));
        if (channel == QLatin1String("green"))
            action(w, "action_view_green_channel")->trigger();
        const QImage picture = grabPane(w.first_pane);

        auto scaled = [gain](int d) { return qMin(255, d * gain); };
        QRgb expected = qRgb(scaled(kDelta[0]), scaled(kDelta[1]), scaled(kDelta[2]));
        // A single channel is drawn as grey, not in its own colour: green at x16 gives grey 80.
        if (channel == QLatin1String("green"))
            expected = grey(scaled(kDelta[1]));
        // The corners, (100, 20) and (119, 39), are read as well as the centre, so a block drawn
        // shifted or turned over fails here.
        for (const QPoint& p : {kBlock.topLeft(), kBlock.center(), kBlock.bottomRight()}) {
            const QRgb seen = picture.pixel(paneSpot(p.x(), p.y()));
            // A tolerance of 2 still separates x1 from black, since the block's blue is 7 there.
            QVERIFY2(near(seen, expected, 2), qPrintable(classify(seen)));
        }
        // Just outside the block the images agree.
        for (const QPoint& p : {kBlock.topLeft() - QPoint(2, 2), kBlock.bottomRight() + QPoint(2, 2), QPoint(10, 80)}) {
            // Two pixels outside the corners, at (98, 18) and (121, 41), leave room for rounding
            // at the block's edge while still catching a block drawn too large.
            const QRgb seen = picture.pixel(paneSpot(p.x(), p.y()));
            QVERIFY2(near(seen, qRgb(0, 0, 0), 1), qPrintable(classify(seen)));
        }
    }

    // The second image is 40 pixels narrower: its padding holds mid-grey,
    // far from the first image's 100, yet shows only the hatch.
    void paddingShowsTheHatch()
    {
        scope_window& w = **window;
        // At x256 a difference of a single 8-bit unit is already clipped to white, so a padding
        // pixel treated as a difference could not pass for the hatch.
        QVERIFY(w.properties->diffGain.Set(256));
        QVERIFY(openDifference(first, narrow));
        const QImage picture = grabPane(w.first_pane);
        int hatch = 0, other = 0;
        // Sampling starts two columns past the narrow image's edge at 120, to stay clear of
        // rounding there, and takes 13 columns by 14 rows, 182 pixels in all.
        for (int x = 122; x < kW; x += 3)
            for (int y = 2; y < kH; y += 7)
                (isHatch(picture.pixel(paneSpot(x, y))) ? hatch : other) += 1;
        QCOMPARE(other, 0);
        QVERIFY(hatch > 0);
        // Both stripes appear, and the compared part beside it is no hatch.
        const QRgb beside = picture.pixel(paneSpot(110, 30));
        // (110, 30) lies in the changed block, where even red's 3 * 256 is clipped, so white is
        // expected.
        QVERIFY2(near(beside, qRgb(255, 255, 255), 2), qPrintable(classify(beside)));
        const QRgb agreeing = picture.pixel(paneSpot(60, 60));
        QVERIFY2(near(agreeing, qRgb(0, 0, 0), 1), qPrintable(classify(agreeing)));
    }

    void marking_data()
    {
        QTest::addColumn<int>("threshold");
        QTest::addColumn<bool>("marked");
        QTest::newRow("0: every changed pixel") << 0 << true;
        // A pixel is marked when at least one channel differs by more than the threshold. The
        // block's largest step is blue's 7, so 6 still marks it and 7 does not.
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
        // init() left marking off, so one trigger turns it on; a second would turn it off again.
        action(w, "action_view_mark_differences")->trigger();
        QVERIFY(w.properties->diffMarkPixels.getBool());
        const QImage picture = grabPane(w.first_pane);
        // Pixels without a mark show the first image at 35 % brightness: 100 * 0.35 gives 35. With
        // threshold 7 the block has no marks either and must look like its surroundings.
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
        // The readout gives first minus second, so the brighter second image yields negative
        // values: 100 - 103 is -3 for red.
        moveMouse(w.first_pane, in_block);
        QVERIFY2(w.coordinate_label->text().endsWith(QStringLiteral(" Diff[-3,-5,-7]")),
                 qPrintable(w.coordinate_label->text()));
        // x = 140 lies in the padding of the 120-column image. There is no second value to
        // subtract, so stars stand in for the numbers.
        moveMouse(w.first_pane, paneSpot(140, 50));
        QVERIFY2(w.coordinate_label->text().endsWith(QStringLiteral(" Diff[**,**,**]")),
                 qPrintable(w.coordinate_label->text()));
        // Other modes keep their readout as it was.
        action(w, "action_view_first_image")->trigger();
        // The same widget position is used again, so the missing Diff part comes from the mode and
        // not from where the mouse is.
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
        // No pair has been opened yet in this window, so the action must still be disabled.
        QVERIFY(!action(w, "action_view_difference")->isEnabled());

        QVERIFY(w.openImagePair(first, second));
        // The rotation is entered one step before the difference view; the next step after it,
        // further down, is the first image.
        w.switchDisplayMode(SplitHorizontally);
        w.rotateDisplayMode();
        // QCOMPARE needs both sides to have the same type, and display_mode is a short, hence the
        // cast of the enumerator.
        QCOMPARE(w.display_mode, short(Difference));
        QVERIFY(action(w, "action_view_difference")->isChecked());
        QVERIFY(!action(w, "action_view_wiper")->isChecked());
        QVERIFY(!w.second_pane->isVisible());
        QCOMPARE(w.view_label->text(), QStringLiteral("Difference x1"));

        // 8-bit pair: powers of two up to x255, where one unit is white.
        const QList<int> steps = {2, 4, 8, 16, 32, 64, 128, 255, 255};
        for (int expected : steps) {
            action(w, "action_view_gain_up")->trigger();
            QCOMPARE(w.difference->gain(), expected);
        }
        QCOMPARE(w.view_label->text(), QStringLiteral("Difference x255"));
        // Going down from 255 leads back to 128, not to a half of 255, so both directions use the
        // same steps. The repeated 1 checks the lower end.
        for (int expected : {128, 64, 32, 16, 8, 4, 2, 1, 1}) {
            action(w, "action_view_gain_down")->trigger();
            QCOMPARE(w.difference->gain(), expected);
        }
        w.rotateDisplayMode();
        QCOMPARE(w.display_mode, short(FirstImage));
        QCOMPARE(w.view_label->text(), QString());
    }

    // A 16-bit pair steps up to x65535, where a difference of 3 units is white.
    void sixteenBitGainTop()
    {
        scope_window& w = **window;
        QVERIFY(openDifference(deep_first, deep_second));
        // Fifteen doublings lead from 1 to 32768 and the sixteenth press reaches 65535; the
        // remaining four show that the gain stays at its top.
        for (int i = 0; i < 20; ++i)
            action(w, "action_view_gain_up")->trigger();
        QCOMPARE(w.difference->gain(), 65535);
        QCOMPARE(w.view_label->text(), QStringLiteral("Difference x65535"));
        action(w, "action_view_gain_down")->trigger();
        QCOMPARE(w.difference->gain(), 32768);
        action(w, "action_view_gain_up")->trigger();
        const QImage picture = grabPane(w.first_pane);
        // 3 units times 65535 is far beyond the range, so both blocks clip to white whatever the
        // sign of their difference.
        for (const QRect& block : {kBlock, kLower})
            QVERIFY2(near(at(picture, block), qRgb(255, 255, 255), 1), qPrintable(classify(at(picture, block))));
        QVERIFY(near(picture.pixel(paneSpot(70, 70)), qRgb(0, 0, 0), 1));
    }

    // Each style on the 16-bit pair (first minus second: -3 in kBlock, +3
    // in kLower, 0 elsewhere): its colours and its status text.
    void styles_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QString>("channel");
        QTest::addColumn<QRgb>("minus");
        QTest::addColumn<QRgb>("plus");
        QTest::addColumn<QRgb>("zero");
        QTest::addColumn<QString>("status");
        // In the signed style no difference sits in the middle of the range, at grey 128, with -3
        // of a maximum of 3 at the dark end and +3 at the bright end.
        const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0), mid = grey(128);
        const QRgb hot = rgbOf(heatColour(1.0)), cold = rgbOf(heatColour(0.0));
        QTest::newRow("auto rgb") << int(AutoStyle) << "rgb" << white << white << black
                                  << "Difference auto: max 3";
        QTest::newRow("auto green") << int(AutoStyle) << "green" << white << white << black
                                    << "Difference auto: max 3";
        QTest::newRow("signed rgb") << int(SignedStyle) << "rgb" << black << white << mid
                                    << "Difference signed: max 3";
        // With one channel shown the sign is told by hue instead of brightness, so the ends are
        // pure blue and pure red while zero stays grey.
        QTest::newRow("signed red: blue below, red above") << int(SignedStyle) << "red" << qRgb(0, 0, 255)
                                                           << qRgb(255, 0, 0) << mid << "Difference signed: max 3";
        QTest::newRow("heat map") << int(HeatMapStyle) << "rgb" << hot << hot << cold
                                  << "Difference heat map: max 3";
    }

    void styles()
    {
        QFETCH(int, style);
        QFETCH(QString, channel);
        QFETCH(QRgb, minus);
        QFETCH(QRgb, plus);
        QFETCH(QRgb, zero);
        QFETCH(QString, status);
        scope_window& w = **window;
        QVERIFY(openDifference(deep_first, deep_second));
        w.difference->setStyle(style);
        // The rgb rows trigger nothing here, since a new window shows the three channels together.
        if (channel == QLatin1String("green"))
            action(w, "action_view_green_channel")->trigger();
        else if (channel == QLatin1String("red"))
            action(w, "action_view_red_channel")->trigger();
        // The maximum stays 3 in the green and red rows too, because the pair differs by the same
        // amount in each channel.
        QCOMPARE(w.view_label->text(), status);
        const QImage picture = grabPane(w.first_pane);
        // Both blocks are read because a style that ignores the sign must paint them alike and the
        // signed one must not.
        QVERIFY2(near(at(picture, kBlock), minus, 2), qPrintable(classify(at(picture, kBlock))));
        QVERIFY2(near(at(picture, kLower), plus, 2), qPrintable(classify(at(picture, kLower))));
        const QRgb elsewhere = picture.pixel(paneSpot(70, 70));
        QVERIFY2(near(elsewhere, zero, 2), qPrintable(classify(elsewhere)));
    }

    // Stepping to a frame with a larger difference rescales at once: the
    // paint and the status bar use the frame shown.
    void autoScaleFollowsTheFrame()
    {
        scope_window& w = **window;
        const QString a = dir.filePath(QStringLiteral("seq_a")), b = dir.filePath(QStringLiteral("seq_b"));
        QVERIFY(QDir().mkpath(a) && QDir().mkpath(b));
        for (int i = 0; i < 2; ++i) {
            const QString name = QString::asprintf("/f%d.png", i);
            QVERIFY(writeDeep(a + name, false));
            // Frame 0 differs by 3 in both blocks. Frame 1 differs by 6 in kBlock and still by 3
            // in kLower, so the maximum doubles while one block stays as it was.
            QVERIFY(tweyn_test::writeImage(b + name, kW, kH, 16, [i](int x, int y) {
                const int d = kBlock.contains(x, y) ? 3 * (i + 1) : kLower.contains(x, y) ? 3 : 0;
                return tweyn_test::Rgb16{(unsigned short)(kDeepBase + d), (unsigned short)(kDeepBase + d),
                                         (unsigned short)(kDeepBase + d)};
            }));
        }
        // The two directories hold the same names, f0.png and f1.png, which gives a sequence of
        // two pairs starting at frame 0.
        QVERIFY(w.openImageDirs(a, b));
        action(w, "action_view_difference")->trigger();
        w.difference->setStyle(AutoStyle);
        QCOMPARE(w.view_label->text(), QStringLiteral("Difference auto: max 3"));
        QVERIFY(w.shiftFrame(1));
        QCOMPARE(w.view_label->text(), QStringLiteral("Difference auto: max 6"));
        const QImage picture = grabPane(w.first_pane);
        QVERIFY2(near(at(picture, kBlock), qRgb(255, 255, 255), 2), qPrintable(classify(at(picture, kBlock))));
        // With the maximum now 6, the unchanged 3 units come out at half scale, 127.5 or about
        // grey 128. On the previous frame's scale they would be white.
        QVERIFY2(near(at(picture, kLower), grey(128), 2), qPrintable(classify(at(picture, kLower))));
    }

    void identicalPairDrawsBlack()
    {
        scope_window& w = **window;
        // The same file on both sides gives a maximum of 0, which leaves nothing to scale by; the
        // status says so in words and the picture must be exactly black, hence the tolerance of 0.
        QVERIFY(openDifference(deep_first, deep_first));
        w.difference->setStyle(AutoStyle);
        QCOMPARE(w.view_label->text(), QStringLiteral("Difference: none"));
        const QImage picture = grabPane(w.first_pane);
        QVERIFY(near(at(picture, kBlock), qRgb(0, 0, 0), 0));
    }

    // Differences of 1 and 10000: on the linear heat map 1 is at the cold
    // end; on the log scale it shows, and the legend's values follow.
    void heatMapScaleAndLegend_data()
    {
        QTest::addColumn<bool>("log_scale");
        QTest::addColumn<double>("small_at");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("status");
        // On the linear scale the position is value / maximum, so 1 lands at 0.0001 and the
        // legend's middle reads 5000.
        QTest::newRow("linear") << false << 1.0 / 10000 << QStringList{"0", "5000", "10000"}
                                << "Difference heat map: max 10000";
        // The log position is ln(1 + value) / ln(1 + maximum): 1 lands at about 0.075 instead of
        // 0.0001. The legend's middle is the value at position 0.5, the square root of 10001 less
        // 1, which is 99.
        QTest::newRow("log") << true << std::log(2.0) / std::log(10001.0) << QStringList{"0", "99", "10000"}
                             << "Difference heat map: max 10000 (log)";
    }

    void heatMapScaleAndLegend()
    {
        QFETCH(bool, log_scale);
        QFETCH(double, small_at);
        QFETCH(QStringList, values);
        QFETCH(QString, status);
        scope_window& w = **window;
        QVERIFY(openDifference(wide_first, wide_second));
        action(w, "action_view_style_heat_map")->trigger();
        QAction* log_action = action(w, "action_view_difference_log_scale");
        QVERIFY(log_action);
        // init() switched the log scale off, so a single trigger is enough, and the linear row
        // leaves the action alone.
        if (log_scale)
            log_action->trigger();
        QCOMPARE(w.properties->diffLogScale.getBool(), log_scale);
        QCOMPARE(w.view_label->text(), status);
        QCOMPARE(w.difference->legendValues(), values);

        const QImage picture = grabPane(w.first_pane);
        const QRgb small = at(picture, kLower);
        QVERIFY2(near(small, rgbOf(heatColour(small_at)), 3), qPrintable(classify(small)));
        // On the log scale at least one channel has to be more than 20 levels away from the cold
        // end, so the small difference is visible and not just numerically different.
        if (log_scale)
            QVERIFY2(!near(small, rgbOf(heatColour(0.0)), 20), qPrintable(classify(small)));
        QVERIFY(near(at(picture, kBlock), rgbOf(heatColour(1.0)), 2));

        // The legend, bottom-right, pixel for pixel; its bar (the first
        // row of coloured pixels) runs from the ramp's cold end to its hot end.
        const QImage legend = w.difference->legend().convertToFormat(QImage::Format_RGB32);
        QVERIFY(!legend.isNull());
        // The legend's corner is found from its own size and the margin, so the check follows a
        // change of either.
        const int left = w.first_pane->width() - difference_view::kLegendMargin - legend.width();
        const int top = w.first_pane->height() - difference_view::kLegendMargin - legend.height();
        int mismatched = 0;
        for (int y = 0; y < legend.height(); ++y)
            for (int x = 0; x < legend.width(); ++x)
                mismatched += near(picture.pixel(left + x, top + y), legend.pixel(x, y), 1) ? 0 : 1;
        QCOMPARE(mismatched, 0);
        int bar_row = 0;
        // Goes down the legend's middle column to the first pixel that is not black. That row is
        // then read across, and its coloured pixels, from left to right, are the bar.
        while (bar_row < legend.height() && legend.pixel(legend.width() / 2, bar_row) == qRgb(0, 0, 0))
            ++bar_row;
        QList<QRgb> bar;
        for (int x = 0; x < legend.width(); ++x)
            if (legend.pixel(x, bar_row) != qRgb(0, 0, 0))
                bar << legend.pixel(x, bar_row);
        // More than 64 coloured pixels are required so that the two end checks below look at a
        // real ramp and not at a few stray pixels.
        QVERIFY(bar.size() > 64);
        QVERIFY2(near(bar.first(), rgbOf(heatColour(0.0)), 1), qPrintable(classify(bar.first())));
        QVERIFY2(near(bar.last(), rgbOf(heatColour(1.0)), 1), qPrintable(classify(bar.last())));
        // Other styles draw no legend.
        action(w, "action_view_style_auto")->trigger();
        QVERIFY(w.difference->legend().isNull());
        // This spot was coloured by the bar a moment ago, so black here shows that the legend has
        // gone from the pane and not just from legend().
        QVERIFY(near(grabPane(w.first_pane).pixel(left + legend.width() / 2, top + bar_row), qRgb(0, 0, 0), 1));
    }

    // The engine's maps on the heat ramp: the ramp's hot end over the
    // patch, its cold end far from it; SSIM has no value within half a
    // window of the edge (the hatch), Delta E has. The legend names the
    // quantity and its range, and a new pair draws its own map.
    void mapStyles_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<bool>("edge_hatch");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("status");
        // The %1 is filled in by the test from the engine's own result. The SSIM legend has fixed
        // ends, while the Delta E one depends on the maximum found, so that row leaves its values
        // empty.
        QTest::newRow("ssim") << "action_view_style_ssim_map" << true << QStringList{"0", "0.5", "1"}
                              << "SSIM map: 1 - SSIM from 0 to 1 (SSIM %1)";
        QTest::newRow("delta e") << "action_view_style_delta_e_map" << false << QStringList()
                                 << "Delta E 2000 map: 0 to the maximum %1";
    }

    void mapStyles()
    {
        QFETCH(QString, style);
        QFETCH(bool, edge_hatch);
        QFETCH(QStringList, values);
        QFETCH(QString, status);
        scope_window& w = **window;
        QVERIFY(openDifference(map_first, map_second));
        action(w, qPrintable(style))->trigger();
        QVERIFY(action(w, qPrintable(style))->isChecked());
        // The maps set their own scale, so the gain has nothing to act on and its keys must be
        // disabled.
        QVERIFY(!action(w, "action_view_gain_up")->isEnabled());
        if (edge_hatch) {
            // The expected status text is built from the result the window itself holds, rounded
            // to 4 decimals as the label does, so label and measurement must agree.
            const mokq_SsimResult& ssim = w.measure->currentSsim();
            QVERIFY(ssim.valid);
            QCOMPARE(w.view_label->text(), status.arg(ssim.overall, 0, 'f', 4));
        } else {
            const mokq_DeltaEResult& delta_e = w.measure->currentDeltaE();
            // Grey 128 against black is a large colour difference. The lower bound catches a
            // result that is empty or still zero before its value is used for the texts.
            QVERIFY(delta_e.max > 30);
            QCOMPARE(w.view_label->text(), status.arg(delta_e.max, 0, 'f', 1));
            // The legend shows zero, half the maximum and the maximum with one decimal; a maximum
            // of 40 would read 0, 20.0 and 40.0.
            values = QStringList{"0", QString::number(delta_e.max / 2, 'f', 1), QString::number(delta_e.max, 'f', 1)};
        }
        QCOMPARE(w.difference->legendValues(), values);

        QImage picture = grabPane(w.first_pane);
        const QRgb hot = rgbOf(heatColour(1.0)), cold = rgbOf(heatColour(0.0));
        QVERIFY2(near(at(picture, kPatch), hot, 3), qPrintable(classify(at(picture, kPatch))));
        // (8, 22) is 14 columns left of the patch and below its last row, 19, so the patch does
        // not reach into the value there.
        const QRgb far = picture.pixel(paneSpot(8, 22));
        QVERIFY2(near(far, cold, 3), qPrintable(classify(far)));
        // (2, 2) is close enough to the corner for SSIM to have no value, while Delta E is worked
        // out for single pixels and reads zero there.
        const QRgb edge = picture.pixel(paneSpot(2, 2));
        QVERIFY2(edge_hatch ? isHatch(edge) : near(edge, cold, 3), qPrintable(classify(edge)));

        // The legend at the bottom-right corner, as legend() draws it.
        const QImage legend = w.difference->legend().convertToFormat(QImage::Format_RGB32);
        QVERIFY(!legend.isNull());
        const int left = w.first_pane->width() - difference_view::kLegendMargin - legend.width();
        const int top = w.first_pane->height() - difference_view::kLegendMargin - legend.height();
        int mismatched = 0;
        for (int y = 0; y < legend.height(); ++y)
            for (int x = 0; x < legend.width(); ++x)
                mismatched += near(picture.pixel(left + x, top + y), legend.pixel(x, y), 1) ? 0 : 1;
        QCOMPARE(mismatched, 0);

        // An identical pair: no trace of the last map.
        QVERIFY(openDifference(map_first, map_first));
        QVERIFY(action(w, qPrintable(style))->isChecked());
        picture = grabPane(w.first_pane);
        QVERIFY2(near(at(picture, kPatch), cold, 3), qPrintable(classify(at(picture, kPatch))));
    }

    // Marks cover the differing pixels in every style; the rest is the
    // style's own picture (Gain dims the first image instead).
    void marksOnEveryStyle_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<QRgb>("elsewhere");
        // In 8-bit terms 30000 is 116.7, and 35 % of that rounds to grey 41.
        QTest::newRow("gain") << int(GainStyle) << grey(int(kDeepBase / 257.0 * 0.35 + 0.5));
        QTest::newRow("auto") << int(AutoStyle) << qRgb(0, 0, 0);
        QTest::newRow("signed") << int(SignedStyle) << grey(128);
        QTest::newRow("heat map") << int(HeatMapStyle) << rgbOf(heatColour(0.0));
    }

    void marksOnEveryStyle()
    {
        QFETCH(int, style);
        QFETCH(QRgb, elsewhere);
        scope_window& w = **window;
        QVERIFY(openDifference(deep_first, deep_second));
        // The mark colour has to replace the style's own colour in both blocks. Their 3 units
        // exceed the threshold of 0 that init() set.
        w.difference->setStyle(style);
        QCOMPARE(action(w, "action_view_mark_differences")->shortcut(), QKeySequence(QStringLiteral("M")));
        action(w, "action_view_mark_differences")->trigger();
        const QImage picture = grabPane(w.first_pane);
        for (const QRect& block : {kBlock, kLower})
            QVERIFY2(near(at(picture, block), qRgb(255, 0, 255), 2), qPrintable(classify(at(picture, block))));
        const QRgb seen = picture.pixel(paneSpot(70, 70));
        QVERIFY2(near(seen, elsewhere, 2), qPrintable(classify(seen)));
    }

    // A same-size pair shows no hatch at any zoom, the image's edge rows
    // included.
    void noHatchInSameSizePair_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::newRow("100 %") << 1.0;
        // At factors that are not whole, pixel edges fall between screen pixels, and rounding
        // could carry a lookup past the image's edge into the padding.
        QTest::newRow("102 %") << 1.02;
        QTest::newRow("163 %") << 1.63;
        QTest::newRow("37 %") << 0.37;
        QTest::newRow("517 %") << 5.17;
    }

    void noHatchInSameSizePair()
    {
        QFETCH(double, zoom);
        scope_window& w = **window;
        // At 517 % the 160 x 100 image covers about 827 x 517 pixels, so the window is enlarged to
        // give the edge rows room in the pane.
        w.resize(1400, 950);
        QVERIFY(openDifference(first, second));
        w.screen_para->zoom = zoom;
        // Setting zoom alone is not enough: this call works the new factor into the single view's
        // conversion before the pane is painted.
        w.screen_para->SetSingleConversion();
        const QImage picture = grabPane(w.first_pane);
        int hatch = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x)
                hatch += isHatch(picture.pixel(x, y)) ? 1 : 0;
        QCOMPARE(hatch, 0);
        // An empty pane would have no hatch either, so from 100 % up something must have been
        // drawn. At gain 1 that is the changed block with its 3, 5, 7; below 100 % this is not
        // asked.
        QVERIFY(!imageBox(picture).isEmpty() || zoom < 1);
    }

    // Shift+D cycles the table's styles in order, the radio items follow,
    // the style is kept with the options, and the gain keys rest in the
    // auto-scaled styles.
    void styleCommands()
    {
        scope_window& w = **window;
        QAction* next = action(w, "action_view_next_difference_style");
        QVERIFY(next);
        QCOMPARE(next->shortcut(), QKeySequence(QStringLiteral("Shift+D")));
        QVERIFY(w.openImagePair(first, second));
        QStringList seen;
        // One press per style makes a full round: init() chose the gain style, so the first press
        // gives auto and the last comes back to gain.
        for (size_t i = 0; i < differenceStyles().size(); ++i) {
            next->trigger();
            // The pair was opened without choosing a mode, so the first press must also bring up
            // the difference view.
            QCOMPARE(w.display_mode, short(Difference));
            const difference_style& style = differenceStyle(w.properties->diffStyle.getInteger());
            seen << QLatin1String(style.object_name);
            QVERIFY(action(w, style.object_name)->isChecked());
            QCOMPARE(action(w, "action_view_gain_up")->isEnabled(), !style.auto_scale);
        }
        QCOMPARE(seen, QStringList({"action_view_style_auto", "action_view_style_signed",
                                    "action_view_style_heat_map", "action_view_style_ssim_map",
                                    "action_view_style_delta_e_map", "action_view_style_gain"}));
        action(w, "action_view_style_signed")->trigger();
        QVERIFY(!action(w, "action_view_style_gain")->isChecked());
        // The new window is built before the old one is destroyed, so the style must have been
        // stored when it was chosen and not when its window closes. After this line w refers to a
        // destroyed window, which is why the checks go through window again.
        window.reset(new Window);
        QCOMPARE((*window)->properties->diffStyle.getInteger(), int(SignedStyle));
        QVERIFY(action(**window, "action_view_style_signed")->isChecked());
    }

    // File > Export Difference Image: the picture at full size, 16-bit for
    // Auto on a 16-bit pair, else pixel for pixel the pane at 1:1; never
    // over an input file.
    void exportDifferenceImage_data()
    {
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("mark");
        QTest::addColumn<int>("depth");
        QTest::newRow("auto, 16-bit") << int(AutoStyle) << false << 16;
        QTest::newRow("heat map, 8-bit") << int(HeatMapStyle) << false << 8;
        // Combines a mark and a single channel, so the export must follow both settings and not
        // just the style.
        QTest::newRow("signed with marks, red only") << int(SignedStyle) << true << 8;
        QTest::newRow("ssim map") << int(SsimMapStyle) << false << 8;
        QTest::newRow("delta e map") << int(DeltaEMapStyle) << false << 8;
    }

    void exportDifferenceImage()
    {
        QFETCH(int, style);
        QFETCH(bool, mark);
        QFETCH(int, depth);
        scope_window& w = **window;
        QVERIFY(openDifference(deep_first, deep_second));
        w.difference->setStyle(style);
        w.properties->diffMarkPixels.Set(mark);
        if (mark)
            action(w, "action_view_red_channel")->trigger();
        const QString out = dir.filePath(QStringLiteral("exported"));
        // Stands in for the file dialog, which would otherwise wait for a user. The lambda holds a
        // reference to out, so it may be called only while this function runs.
        w.save_file_dialog = [&out](QWidget*, const QString&, const QString&, const QString&) { return out; };
        action(w, "action_file_export_difference")->trigger();
        QVERIFY(window->warnings.isEmpty());
        mokq_ImageInfo info;
        mokq_ImageMatrix planes[3];
        // The name was given without an ending, and the file is looked for with .png added. The
        // rows share the name, so a file left by an earlier row has to be replaced.
        QVERIFY(magickLoadImage_MI(out + ".png", &info, &planes[0], &planes[1], &planes[2]));
        QCOMPARE(info.width, kW);
        QCOMPARE(info.height, kH);
        QCOMPARE(info.depth, depth);
        // The loaded planes are stored from the bottom row up, so y from the top is turned over;
        // Get() takes the row first and then the column.
        auto sample = [&](int c, int x, int y) { return int(planes[c].Get(kH - 1 - y, x)); };
        if (depth == 16) {
            for (int c = 0; c < 3; ++c) {
                // 3 units of a maximum of 3 fill the whole 16-bit range, and the agreeing pixel
                // below stays at 0.
                QCOMPARE(sample(c, kBlock.center().x(), kBlock.center().y()), 65535);
                QCOMPARE(sample(c, kLower.center().x(), kLower.center().y()), 65535);
                QCOMPARE(sample(c, 70, 70), 0);
            }
            // The pane shows 8 bits per channel, so the 16-bit file is checked against its values
            // alone.
            return;
        }
        // 8-bit: every image pixel as the pane draws it at 1:1.
        w.screen_para->viewOneToOne();
        const QImage pane = grabPane(w.first_pane);
        int mismatched = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const QRgb drawn = pane.pixel(paneSpot(x, y));
                // The 8-bit samples load as multiples of 257, so dividing gives them back exactly:
                // 65535 / 257 is 255.
                const QRgb written = qRgb(sample(0, x, y) / 257, sample(1, x, y) / 257, sample(2, x, y) / 257);
                // Two hatch pixels count as equal even when one is the dark stripe and the other
                // the light one, since the stripes need not fall on the same pixels in the file
                // and the pane.
                mismatched += near(drawn, written, 2) || (isHatch(drawn) && isHatch(written)) ? 0 : 1;
            }
        QCOMPARE(mismatched, 0);
    }

    void exportRefusesInputFiles()
    {
        scope_window& w = **window;
        QVERIFY(openDifference(first, second));
        QFile input(second);
        QVERIFY(input.open(QIODevice::ReadOnly));
        // The bytes are kept from before the export, so the last check notices a file that was
        // rewritten with the same picture but different content.
        const QByteArray before = input.readAll();
        input.close();
        w.save_file_dialog = [this](QWidget*, const QString&, const QString&, const QString&) { return second; };
        action(w, "action_file_export_difference")->trigger();
        // The window's warnings arrive in this list through its hook, so no message box opens;
        // exactly one is expected.
        QCOMPARE(window->warnings.size(), 1);
        QVERIFY(window->warnings[0].contains(QStringLiteral("not overwritten")));
        QVERIFY(input.open(QIODevice::ReadOnly));
        QCOMPARE(input.readAll(), before);
    }

    // Edit > Copy View: the pane as shown, to the clipboard.
    void copyView()
    {
        scope_window& w = **window;
        QVERIFY(openDifference(deep_first, deep_second));
        w.difference->setStyle(HeatMapStyle);
        QAction* copy = action(w, "action_edit_copy_view");
        QCOMPARE(copy->shortcut(), QKeySequence(QStringLiteral("Ctrl+Shift+C")));
        // Emptied first, so an image left on the clipboard by something else cannot pass for the
        // copied one.
        QGuiApplication::clipboard()->clear();
        copy->trigger();
        const QImage copied = QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32);
        const QImage pane = grabPane(w.first_pane);
        QCOMPARE(copied.size(), pane.size());
        // The spots are a changed pixel, an agreeing one and a place near the bottom-right corner,
        // where the heat map draws its legend, so the copy has to include what is drawn over the
        // image.
        const QPoint spots[] = {paneSpot(kBlock.center().x(), kBlock.center().y()), paneSpot(70, 70),
                                QPoint(pane.width() - 20, pane.height() - 15)};
        for (const QPoint& p : spots)
            QVERIFY2(near(copied.pixel(p), pane.pixel(p), 1), qPrintable(classify(copied.pixel(p))));
    }

    // The threshold keys move the marks at once.
    void thresholdKeysMoveTheMarks()
    {
        scope_window& w = **window;
        // Threshold 6 marks the block through blue's 7 alone, so a single step up to 7 is enough
        // to clear it.
        QVERIFY(w.properties->diffThreshold.Set(6));
        QVERIFY(openDifference(first, second));
        action(w, "action_view_mark_differences")->trigger();
        QVERIFY(near(grabPane(w.first_pane).pixel(paneSpot(kBlock.center().x(), kBlock.center().y())),
                     qRgb(255, 0, 255), 2));
        action(w, "action_view_threshold_up")->trigger();
        QCOMPARE(w.properties->diffThreshold.getInteger(), 7);
        // The pair is not opened again in between: the pane must take up the new threshold by
        // itself and fall back to the dimmed first image, grey 35.
        const QRgb seen = grabPane(w.first_pane).pixel(paneSpot(kBlock.center().x(), kBlock.center().y()));
        QVERIFY2(near(seen, grey(int(kBase * 0.35 + 0.5)), 2), qPrintable(classify(seen)));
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
        // The mode changes from a timer, which runs only while events are processed. These waits
        // process them, while the plain checks after each wait do not, so the label is read in the
        // same phase as the mode.
        QTRY_COMPARE(w.display_mode, short(SecondImage));
        QCOMPARE(w.view_label->text(), QStringLiteral("Flicker: Second Image"));
        QTRY_COMPARE(w.display_mode, short(FirstImage));
        QCOMPARE(w.view_label->text(), QStringLiteral("Flicker: First Image"));

        // Pressed again: stops on the image it shows.
        action(w, "action_view_flicker")->trigger();
        QVERIFY(!w.flicker->running());
        // Which image is up at this moment depends on the timer, so it is noted here and not
        // assumed.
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
        // The flicker has just been started again from the wiper mode, so this checks that closing
        // the images stops a running one.
        w.clearImageSet();
        QVERIFY(!w.flicker->running());
    }
};

// Runs with a full QApplication, unlike a guiless test, because real windows are shown and
// painted. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_MAIN(tst_difference_view)
#include "tst_difference_view.moc"

// View geometry of the image panes: fit, zoom, pan, drag, resize, split
// layouts and the conversions the drawing and the pixel readout use.
// Viewport and image coordinates have y from the bottom.

// std
#include <cmath>

// Qt
#include <QtTest>

// Local
#include "mokq_view_geometry.h"

namespace {

constexpr short kFirstImage = 11;
constexpr short kWiper = 13;
constexpr short kSplitHorizontally = 16;
constexpr short kSplitVertically = 17;

// The window's set-up order for a new frame.
void setUp(mokq_ScreenPara& sp, short mode, int pw, int ph, int iw, int ih)
{
    sp.SetFlipRatio(mode, pw, ph);
    sp.InitFlip(iw, ih);
    sp.setSingleViewports();
    sp.SetSingleConversion();
}

QPointF pixelAt(const mokq_PanePara& p, double x, double y)
{
    double px = 0, py = 0;
    p.viewportToPixelCoo(x, y, &px, &py);
    return QPointF(px, py);
}

QPointF centrePixel(const mokq_PanePara& p)
{
    return pixelAt(p, p.viewport_width / 2.0, p.viewport_height / 2.0);
}

bool near(double a, double b, double eps = 1e-6)
{
    return std::fabs(a - b) <= eps;
}

// Every pane-parameter set agrees with itself: the quad lies in the
// viewport, the texture range in the image, and the texture range is
// exactly the image range that the quad covers.
void checkConsistent(const mokq_PanePara& p)
{
    QCOMPARE(p.ortho_left, 0.0);
    QCOMPARE(p.ortho_bottom, 0.0);
    QCOMPARE(p.ortho_right, double(p.viewport_width));
    QCOMPARE(p.ortho_top, double(p.viewport_height));
    QVERIFY(p.quad_x0 >= -1e-9 && p.quad_x1 <= p.viewport_width + 1e-9);
    QVERIFY(p.quad_y0 >= -1e-9 && p.quad_y1 <= p.viewport_height + 1e-9);
    QVERIFY(p.tex_s0 >= 0 && p.tex_s1 <= p.image_w);
    QVERIFY(p.tex_t0 >= 0 && p.tex_t1 <= p.image_h);
    const QPointF lo = pixelAt(p, p.quad_x0, p.quad_y0);
    const QPointF hi = pixelAt(p, p.quad_x1, p.quad_y1);
    QVERIFY2(near(lo.x(), p.tex_s0) && near(lo.y(), p.tex_t0),
             qPrintable(QString("quad start shows (%1, %2), tex (%3, %4)")
                            .arg(lo.x()).arg(lo.y()).arg(p.tex_s0).arg(p.tex_t0)));
    QVERIFY2(near(hi.x(), p.tex_s1) && near(hi.y(), p.tex_t1),
             qPrintable(QString("quad end shows (%1, %2), tex (%3, %4)")
                            .arg(hi.x()).arg(hi.y()).arg(p.tex_s1).arg(p.tex_t1)));
}

} // namespace

class tst_view_geometry : public QObject
{
    Q_OBJECT

private slots:
    void fit_data();
    void fit();
    void oneToOne_data();
    void oneToOne();
    void zoomSteps_data();
    void zoomSteps();
    void zoomBounds();
    void panSteps_data();
    void panSteps();
    void panKeepsImageInView();
    void dragKeepsPointUnderMouse_data();
    void dragKeepsPointUnderMouse();
    void zoomAtKeepsPointUnderCursor_data();
    void zoomAtKeepsPointUnderCursor();
    void resizeKeepsCentreAndZoom();
    void splitSetsShareTheView_data();
    void splitSetsShareTheView();
    void fittedViewRefitsOnLayoutSwitch();
    void viewportToPixel_data();
    void viewportToPixel();
    void visibleRangeMatchesQuad_data();
    void visibleRangeMatchesQuad();
    void indexPane();
    void withoutImage();
};

void tst_view_geometry::fit_data()
{
    QTest::addColumn<int>("iw");
    QTest::addColumn<int>("ih");
    QTest::addColumn<int>("pw");
    QTest::addColumn<int>("ph");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QRectF>("quad");  // x0, y0, width, height in pane pixels

    QTest::newRow("wide image") << 800 << 400 << 400 << 400 << 0.5 << QRectF(0, 100, 400, 200);
    QTest::newRow("tall image") << 400 << 800 << 400 << 400 << 0.5 << QRectF(100, 0, 200, 400);
    QTest::newRow("small image grows") << 100 << 50 << 400 << 300 << 4.0 << QRectF(0, 50, 400, 200);
    QTest::newRow("same aspect") << 1920 << 1080 << 960 << 540 << 0.5 << QRectF(0, 0, 960, 540);
    QTest::newRow("one pixel") << 1 << 1 << 300 << 200 << 200.0 << QRectF(50, 0, 200, 200);
}

void tst_view_geometry::fit()
{
    QFETCH(int, iw);
    QFETCH(int, ih);
    QFETCH(int, pw);
    QFETCH(int, ph);
    QFETCH(double, zoom);
    QFETCH(QRectF, quad);

    mokq_ScreenPara sp;
    setUp(sp, kWiper, pw, ph, iw, ih);
    const mokq_PanePara& p = sp.single;
    QCOMPARE(sp.zoom, zoom);
    QCOMPARE(p.viewport_width, pw);
    QCOMPARE(p.viewport_height, ph);
    QCOMPARE(QRectF(QPointF(p.quad_x0, p.quad_y0), QPointF(p.quad_x1, p.quad_y1)), quad);
    // The whole image, upright: texture t grows with projection y.
    QCOMPARE(p.tex_s0, 0.0);
    QCOMPARE(p.tex_s1, double(iw));
    QCOMPARE(p.tex_t0, 0.0);
    QCOMPARE(p.tex_t1, double(ih));
    checkConsistent(p);

    // Recentring after zoom and pan comes back to the same fit.
    sp.zViewShift(-30);
    sp.XYViewShift(1, -1);
    sp.flipRecenter();
    QCOMPARE(sp.zoom, zoom);
    QCOMPARE(QRectF(QPointF(p.quad_x0, p.quad_y0), QPointF(p.quad_x1, p.quad_y1)), quad);
}

void tst_view_geometry::oneToOne_data()
{
    QTest::addColumn<int>("iw");
    QTest::addColumn<int>("ih");
    QTest::addColumn<int>("pw");
    QTest::addColumn<int>("ph");

    QTest::newRow("image larger, even sizes") << 800 << 400 << 400 << 300;
    QTest::newRow("odd pane, even image") << 800 << 400 << 401 << 301;
    QTest::newRow("odd image, even pane") << 801 << 401 << 400 << 300;
    QTest::newRow("image smaller") << 101 << 51 << 400 << 300;
}

// One image pixel per pane pixel, about the same centre, and pixel edges
// on pane pixel edges so no column or row is doubled or dropped.
void tst_view_geometry::oneToOne()
{
    QFETCH(int, iw);
    QFETCH(int, ih);
    QFETCH(int, pw);
    QFETCH(int, ph);

    mokq_ScreenPara sp;
    setUp(sp, kWiper, pw, ph, iw, ih);
    const QPointF before = centrePixel(sp.single);
    sp.viewOneToOne();
    const mokq_PanePara& p = sp.single;
    QCOMPARE(sp.zoom, 1.0);
    QVERIFY(std::fabs(centrePixel(p).x() - before.x()) <= 0.5);
    QVERIFY(std::fabs(centrePixel(p).y() - before.y()) <= 0.5);
    QCOMPARE(p.quad_x1 - p.quad_x0, p.tex_s1 - p.tex_s0);
    QCOMPARE(p.quad_y1 - p.quad_y0, p.tex_t1 - p.tex_t0);
    const double edge_x = p.texToScreenXCoo(0), edge_y = p.texToScreenYCoo(0);
    QCOMPARE(edge_x, std::round(edge_x));
    QCOMPARE(edge_y, std::round(edge_y));
    QCOMPARE(p.tex_s1 - p.tex_s0, double(std::min(iw, pw)));
    QCOMPARE(p.tex_t1 - p.tex_t0, double(std::min(ih, ph)));
    checkConsistent(p);
}

void tst_view_geometry::zoomSteps_data()
{
    QTest::addColumn<int>("steps");
    QTest::newRow("one step in") << -1;
    QTest::newRow("one step out") << 1;
    QTest::newRow("wheel notch in") << -12;
    QTest::newRow("wheel notch out") << 12;
    QTest::newRow("three notches in") << -36;
}

// Zoom about the pane centre: the image point there stays put.
void tst_view_geometry::zoomSteps()
{
    QFETCH(int, steps);

    mokq_ScreenPara sp;
    setUp(sp, kWiper, 640, 480, 1000, 700);
    sp.zViewShift(-20);
    sp.XYViewStep(37, -21);  // off the image centre
    const double zoom = sp.zoom;
    const QPointF centre = centrePixel(sp.single);

    sp.zViewShift(steps);
    const double factor = sp.zoom / zoom;
    QVERIFY(near(factor, std::pow(mokq_ScreenPara::kStepFactor, -steps), 1e-9));
    const QPointF after = centrePixel(sp.single);
    QVERIFY(near(after.x(), centre.x(), 1.0 / sp.zoom));
    QVERIFY(near(after.y(), centre.y(), 1.0 / sp.zoom));
    checkConsistent(sp.single);

    // A wheel notch feels like an ordinary viewer's notch.
    if (std::abs(steps) == 12) {
        const double notch = steps < 0 ? factor : 1 / factor;
        QVERIFY2(notch >= 1.5 && notch <= 2.0, qPrintable(QString::number(notch)));
    }
    // Zooming back returns to the same view.
    sp.zViewShift(-steps);
    QVERIFY(near(sp.zoom, zoom, 1e-9));
}

void tst_view_geometry::zoomBounds()
{
    mokq_ScreenPara sp;
    setUp(sp, kWiper, 640, 480, 1000, 700);
    sp.zViewShift(-100000);
    QVERIFY(sp.zoom >= 64);
    QCOMPARE(sp.zoom, sp.maxZoom());
    checkConsistent(sp.single);
    sp.zViewShift(-12);
    QCOMPARE(sp.zoom, sp.maxZoom());

    sp.zViewShift(100000);
    const double extent = 1000 * sp.zoom;  // longer side in pane pixels
    QVERIFY2(extent >= 16 && extent <= 64, qPrintable(QString::number(extent)));
    QVERIFY(sp.single.quad_x1 > sp.single.quad_x0);
    checkConsistent(sp.single);
    sp.zViewShift(1);
    QCOMPARE(sp.zoom, sp.minZoom());

    // A huge fit (tiny image) is still reachable and zoomable.
    mokq_ScreenPara tiny;
    setUp(tiny, kWiper, 1000, 1000, 2, 2);
    QCOMPARE(tiny.zoom, 500.0);
    tiny.zViewShift(-1);
    QCOMPARE(tiny.zoom, 500.0);
    tiny.zViewShift(1);
    QVERIFY(tiny.zoom < 500.0);
}

void tst_view_geometry::panSteps_data()
{
    QTest::addColumn<int>("dx");
    QTest::addColumn<int>("dy");
    QTest::addColumn<double>("shown_dx");  // change of the image point at the pane centre
    QTest::addColumn<double>("shown_dy");

    // Pane 400 x 300 at 1:1: a tenth is 40 x 30 image pixels.
    QTest::newRow("key 4, scroll left") << 1 << 0 << -40.0 << 0.0;
    QTest::newRow("key 6, scroll right") << -1 << 0 << 40.0 << 0.0;
    QTest::newRow("key 8, scroll up") << 0 << -1 << 0.0 << 30.0;
    QTest::newRow("key 2, scroll down") << 0 << 1 << 0.0 << -30.0;
    QTest::newRow("key 7, up left") << 1 << -1 << -40.0 << 30.0;
    QTest::newRow("key 3, down right") << -1 << 1 << 40.0 << -30.0;
}

void tst_view_geometry::panSteps()
{
    QFETCH(int, dx);
    QFETCH(int, dy);
    QFETCH(double, shown_dx);
    QFETCH(double, shown_dy);

    mokq_ScreenPara sp;
    setUp(sp, kWiper, 400, 300, 4000, 3000);
    sp.viewOneToOne();
    const mokq_PanePara before = sp.single;
    sp.XYViewShift(dx, dy);
    const mokq_PanePara& p = sp.single;
    QCOMPARE(sp.zoom, 1.0);
    QCOMPARE(centrePixel(p).x() - centrePixel(before).x(), shown_dx);
    QCOMPARE(centrePixel(p).y() - centrePixel(before).y(), shown_dy);
    // "Left" shows more of the left side: the visible range moves with it.
    QCOMPARE(p.tex_s0 - before.tex_s0, shown_dx);
    QCOMPARE(p.tex_t1 - before.tex_t1, shown_dy);
    checkConsistent(p);

    // At another zoom a step is still a tenth of the pane in pane pixels.
    sp.zViewShift(-12);
    const QPointF c0 = centrePixel(sp.single);
    sp.XYViewShift(dx, dy);
    const QPointF c1 = centrePixel(sp.single);
    QVERIFY(near((c1.x() - c0.x()) * sp.zoom, shown_dx, 1e-6));
    QVERIFY(near((c1.y() - c0.y()) * sp.zoom, shown_dy, 1e-6));
}

void tst_view_geometry::panKeepsImageInView()
{
    mokq_ScreenPara sp;
    setUp(sp, kWiper, 400, 300, 800, 600);
    sp.zViewShift(-60);
    for (int i = 0; i < 500; ++i)
        sp.XYViewShift(1, 1);
    QVERIFY(sp.single.quad_x1 > sp.single.quad_x0);
    QVERIFY(sp.single.quad_y1 > sp.single.quad_y0);
    checkConsistent(sp.single);
    sp.XYViewStep(-100000, 100000);
    QVERIFY(sp.single.quad_x1 > sp.single.quad_x0);
    QVERIFY(sp.single.quad_y1 > sp.single.quad_y0);
    checkConsistent(sp.single);
}

void tst_view_geometry::dragKeepsPointUnderMouse_data()
{
    QTest::addColumn<int>("zoom_steps");
    QTest::addColumn<int>("mouse_dx");  // widget pixels, y down
    QTest::addColumn<int>("mouse_dy");

    QTest::newRow("fit, right 10") << 0 << 10 << 0;
    QTest::newRow("fit, down 10") << 0 << 0 << 10;
    QTest::newRow("zoomed in, right and up") << -40 << 25 << -15;
    QTest::newRow("zoomed in, left and down") << -40 << -7 << 33;
    QTest::newRow("zoomed out, diagonal") << 20 << 12 << 12;
}

// The window passes (-mouse dx, mouse dy) of the move since the last event.
void tst_view_geometry::dragKeepsPointUnderMouse()
{
    QFETCH(int, zoom_steps);
    QFETCH(int, mouse_dx);
    QFETCH(int, mouse_dy);

    const int pw = 500, ph = 400;
    mokq_ScreenPara sp;
    setUp(sp, kWiper, pw, ph, 1200, 900);
    sp.zViewShift(zoom_steps);
    const int mx = 210, my = 170;  // widget coordinates
    const QPointF grabbed = pixelAt(sp.single, mx, ph - my);
    const QPointF screen(sp.single.texToScreenXCoo(grabbed.x()),
                         sp.single.texToScreenYCoo(grabbed.y()));

    sp.XYViewStep(-mouse_dx, mouse_dy);
    const QPointF under = pixelAt(sp.single, mx + mouse_dx, ph - (my + mouse_dy));
    QVERIFY(near(under.x(), grabbed.x(), 1e-9));
    QVERIFY(near(under.y(), grabbed.y(), 1e-9));
    // The image moved with the mouse, in pane pixels (y up).
    QVERIFY(near(sp.single.texToScreenXCoo(grabbed.x()) - screen.x(), mouse_dx, 1e-9));
    QVERIFY(near(sp.single.texToScreenYCoo(grabbed.y()) - screen.y(), -mouse_dy, 1e-9));
    checkConsistent(sp.single);
}

void tst_view_geometry::zoomAtKeepsPointUnderCursor_data()
{
    QTest::addColumn<int>("zoom_steps");  // before the wheel
    QTest::addColumn<QPointF>("cursor");  // viewport, y from the bottom
    QTest::addColumn<int>("steps");

    QTest::newRow("fit, centre, in") << 0 << QPointF(250, 200) << -12;
    QTest::newRow("fit, near the bottom-left corner, in") << 0 << QPointF(20.5, 30.5) << -12;
    QTest::newRow("fit, top right, out") << 0 << QPointF(480, 370) << 12;
    QTest::newRow("zoomed in, left edge, in") << -40 << QPointF(3, 211) << -36;
    QTest::newRow("zoomed in, off centre, out") << -40 << QPointF(400.5, 90.5) << 12;
    QTest::newRow("reaching the largest zoom, whole-numbered") << -135 << QPointF(123.5, 77.5) << -12;
    QTest::newRow("at the largest zoom") << -100000 << QPointF(100, 100) << -12;
}

// The wheel's zoom: the image point under the cursor stays under it, and
// the zoom changes as zViewShift would change it.
void tst_view_geometry::zoomAtKeepsPointUnderCursor()
{
    QFETCH(int, zoom_steps);
    QFETCH(QPointF, cursor);
    QFETCH(int, steps);

    mokq_ScreenPara sp;
    setUp(sp, kWiper, 500, 400, 1200, 900);
    sp.zViewShift(zoom_steps);
    const QPointF before = pixelAt(sp.single, cursor.x(), cursor.y());
    mokq_ScreenPara about_centre = sp;
    about_centre.zViewShift(steps);

    sp.zViewShiftAt(steps, cursor.x(), cursor.y());
    QCOMPARE(sp.zoom, about_centre.zoom);
    const QPointF after = pixelAt(sp.single, cursor.x(), cursor.y());
    // Within a pane pixel: a whole-number zoom puts pixel edges on pane
    // pixel edges.
    const double tolerance = 1.0 / sp.zoom;
    QVERIFY2(near(after.x(), before.x(), tolerance) && near(after.y(), before.y(), tolerance),
             qPrintable(QString("(%1, %2) became (%3, %4)").arg(before.x()).arg(before.y())
                            .arg(after.x()).arg(after.y())));
    QCOMPARE(sp.fitted, false);
    for (const mokq_PanePara* p : {&sp.single, &sp.side_first, &sp.side_second})
        checkConsistent(*p);
}

void tst_view_geometry::resizeKeepsCentreAndZoom()
{
    mokq_ScreenPara sp;
    setUp(sp, kWiper, 640, 480, 2000, 1500);
    sp.zViewShift(-25);
    sp.XYViewStep(-90, 45);
    const double zoom = sp.zoom;
    const QPointF centre = centrePixel(sp.single);

    sp.resizeWindow(333, 777);
    QCOMPARE(sp.zoom, zoom);
    QCOMPARE(sp.single.viewport_width, 333);
    QCOMPARE(sp.single.viewport_height, 777);
    QVERIFY(near(centrePixel(sp.single).x(), centre.x(), 1e-9));
    QVERIFY(near(centrePixel(sp.single).y(), centre.y(), 1e-9));
    checkConsistent(sp.single);

    // A layout switch keeps the view as well.
    sp.SwitchAreaType(kFirstImage, 1000, 300);
    QCOMPARE(sp.display_mode, kFirstImage);
    QCOMPARE(sp.zoom, zoom);
    QVERIFY(near(centrePixel(sp.single).x(), centre.x(), 1e-9));
    QVERIFY(near(centrePixel(sp.single).y(), centre.y(), 1e-9));
}

// A view still showing the whole image stays whole when the layout halves
// the pane; once the user zoomed or panned, a switch keeps that view.
void tst_view_geometry::fittedViewRefitsOnLayoutSwitch()
{
    mokq_ScreenPara sp;
    setUp(sp, kWiper, 800, 600, 1024, 768);
    sp.SwitchAreaType(kSplitHorizontally, 400, 600);
    QCOMPARE(sp.zoom, 400.0 / 1024.0);
    QCOMPARE(sp.side_first.tex_s0, 0.0);
    QCOMPARE(sp.side_first.tex_s1, 1024.0);

    sp.SwitchAreaType(kWiper, 800, 600);
    QCOMPARE(sp.zoom, 600.0 / 768.0);

    sp.zViewShift(-3);
    const double zoomed = sp.zoom;
    sp.SwitchAreaType(kSplitVertically, 800, 300);
    QCOMPARE(sp.zoom, zoomed);

    sp.flipRecenter();
    sp.SwitchAreaType(kSplitHorizontally, 400, 600);
    QCOMPARE(sp.zoom, 400.0 / 1024.0);
}

void tst_view_geometry::splitSetsShareTheView_data()
{
    QTest::addColumn<short>("mode");
    QTest::newRow("side by side") << kSplitHorizontally;
    QTest::newRow("stacked") << kSplitVertically;
}

// Both split panes always show the same region at the same zoom, whichever
// pane the zoom, pan or drag came from.
void tst_view_geometry::splitSetsShareTheView()
{
    QFETCH(short, mode);

    mokq_ScreenPara sp;
    setUp(sp, kWiper, 800, 600, 1024, 768);
    sp.SwitchAreaType(mode, mode == kSplitHorizontally ? 400 : 800,
                      mode == kSplitHorizontally ? 600 : 300);
    const mokq_PanePara& a = mode == kSplitHorizontally ? sp.side_first : sp.stack_first;
    const mokq_PanePara& b = mode == kSplitHorizontally ? sp.side_second : sp.stack_second;

    auto same = [](const mokq_PanePara& x, const mokq_PanePara& y) {
        return x.viewport_width == y.viewport_width && x.viewport_height == y.viewport_height
            && x.quad_x0 == y.quad_x0 && x.quad_x1 == y.quad_x1 && x.quad_y0 == y.quad_y0
            && x.quad_y1 == y.quad_y1 && x.tex_s0 == y.tex_s0 && x.tex_s1 == y.tex_s1
            && x.tex_t0 == y.tex_t0 && x.tex_t1 == y.tex_t1;
    };
    QCOMPARE(a.viewport_width, mode == kSplitHorizontally ? 400 : 800);
    QVERIFY(same(a, b));
    checkConsistent(a);

    sp.zViewShift(-15);
    QVERIFY(same(a, b));
    sp.XYViewShift(-1, 1);
    QVERIFY(same(a, b));
    sp.XYViewStep(13, -8);
    QVERIFY(same(a, b));
    sp.resizeWindow(a.viewport_width + 10, a.viewport_height - 10);
    QVERIFY(same(a, b));
    checkConsistent(b);
}

void tst_view_geometry::viewportToPixel_data()
{
    QTest::addColumn<int>("zoom_case");  // 0 fit, 1 one-to-one
    QTest::addColumn<QPointF>("viewport");
    QTest::addColumn<QPointF>("pixel");
    QTest::addColumn<bool>("inside");

    // 800 x 400 fitted into 400 x 400: zoom 0.5, image from pane y 100 to 300.
    QTest::newRow("fit, pane bottom-left, below image") << 0 << QPointF(0, 0) << QPointF(0, -200) << false;
    QTest::newRow("fit, image bottom-left") << 0 << QPointF(0, 100) << QPointF(0, 0) << true;
    QTest::newRow("fit, pane top-right, above image") << 0 << QPointF(400, 400) << QPointF(800, 600) << false;
    QTest::newRow("fit, image top-right edge excluded") << 0 << QPointF(400, 300) << QPointF(800, 400) << false;
    QTest::newRow("fit, just inside top-right") << 0 << QPointF(399.5, 299.5) << QPointF(799, 399) << true;
    QTest::newRow("fit, pane centre") << 0 << QPointF(200, 200) << QPointF(400, 200) << true;
    QTest::newRow("fit, outside the pane") << 0 << QPointF(-10, 500) << QPointF(-20, 800) << false;
    // 1:1 about the image centre: pane (0, 0) is image (200, 0).
    QTest::newRow("1:1, pane bottom-left") << 1 << QPointF(0, 0) << QPointF(200, 0) << true;
    QTest::newRow("1:1, pane top-right") << 1 << QPointF(400, 400) << QPointF(600, 400) << false;
    QTest::newRow("1:1, last pane pixel") << 1 << QPointF(399, 399) << QPointF(599, 399) << true;
    QTest::newRow("1:1, half a pixel below") << 1 << QPointF(0, -0.5) << QPointF(200, -0.5) << false;
}

void tst_view_geometry::viewportToPixel()
{
    QFETCH(int, zoom_case);
    QFETCH(QPointF, viewport);
    QFETCH(QPointF, pixel);
    QFETCH(bool, inside);

    mokq_ScreenPara sp;
    setUp(sp, kWiper, 400, 400, 800, 400);
    if (zoom_case == 1)
        sp.viewOneToOne();
    const mokq_PanePara& p = sp.single;
    double px = 12345, py = 12345;
    QCOMPARE(p.viewportToPixelCoo(viewport.x(), viewport.y(), &px, &py), inside);
    QCOMPARE(QPointF(px, py), pixel);
    // Round trip through the projection the drawing uses.
    double sx = 0, sy = 0;
    p.viewportToScreenCoo(viewport.x(), viewport.y(), &sx, &sy);
    QCOMPARE(p.texToScreenXCoo(px), sx);
    QCOMPARE(p.texToScreenYCoo(py), sy);
}

void tst_view_geometry::visibleRangeMatchesQuad_data()
{
    QTest::addColumn<int>("zoom_steps");
    QTest::addColumn<int>("pan_x");
    QTest::addColumn<int>("pan_y");
    QTest::addColumn<bool>("fills_pane");

    QTest::newRow("fit") << 0 << 0 << 0 << false;
    QTest::newRow("zoomed in") << -30 << 0 << 0 << true;
    QTest::newRow("zoomed in, panned to a corner") << -30 << 3 << -3 << false;
    QTest::newRow("deep zoom, panned") << -120 << -2 << 1 << true;
    QTest::newRow("zoomed out") << 30 << 0 << 0 << false;
}

// The index rectangle outlines the texture range; it must be what the
// quad shows, clipped to the pane.
void tst_view_geometry::visibleRangeMatchesQuad()
{
    QFETCH(int, zoom_steps);
    QFETCH(int, pan_x);
    QFETCH(int, pan_y);
    QFETCH(bool, fills_pane);

    mokq_ScreenPara sp;
    setUp(sp, kWiper, 640, 480, 1280, 720);
    sp.zViewShift(zoom_steps);
    for (int i = 0; i < std::abs(pan_x); ++i)
        sp.XYViewShift(pan_x > 0 ? 1 : -1, 0);
    for (int i = 0; i < std::abs(pan_y); ++i)
        sp.XYViewShift(0, pan_y > 0 ? 1 : -1);
    const mokq_PanePara& p = sp.single;
    checkConsistent(p);
    if (fills_pane) {
        QCOMPARE(p.quad_x0, 0.0);
        QCOMPARE(p.quad_y0, 0.0);
        QCOMPARE(p.quad_x1, 640.0);
        QCOMPARE(p.quad_y1, 480.0);
    }
    // Texture coordinates are image pixels: the quad spans zoom per pixel.
    QVERIFY(near(p.quad_x1 - p.quad_x0, (p.tex_s1 - p.tex_s0) * sp.zoom, 1e-9));
    QVERIFY(near(p.quad_y1 - p.quad_y0, (p.tex_t1 - p.tex_t0) * sp.zoom, 1e-9));
}

void tst_view_geometry::indexPane()
{
    // The window's order: SetFlipRatio, InitFlip(W, H, W, H), viewports, conversion.
    mokq_FlipPara fp;
    fp.SetFlipRatio(200, 150);
    fp.InitFlip(800, 400, 800, 400);
    fp.setSingleViewports(200, 150);
    fp.SetSingleConversion();
    QCOMPARE(fp.zoom, 0.25);
    QCOMPARE(QRectF(QPointF(fp.quad_x0, fp.quad_y0), QPointF(fp.quad_x1, fp.quad_y1)),
             QRectF(0, 25, 200, 100));
    QCOMPARE(fp.tex_s1, 800.0);
    QCOMPARE(fp.tex_t1, 400.0);
    checkConsistent(fp);

    double sx = 0, sy = 0;
    QVERIFY(fp.texToScreenCoo(0, 0, &sx, &sy));
    QCOMPARE(QPointF(sx, sy), QPointF(0, 25));
    QVERIFY(fp.texToScreenCoo(800, 400, &sx, &sy));
    QCOMPARE(QPointF(sx, sy), QPointF(200, 125));
    QVERIFY(!fp.texToScreenCoo(-1, 10, &sx, &sy));
    // The readout of the index pane goes back to the same pixel.
    double px = 0, py = 0;
    QVERIFY(fp.viewportToPixelCoo(50, 75, &px, &py));
    QCOMPARE(QPointF(px, py), QPointF(200, 200));

    // The yellow rectangle of a zoomed first_pane lies inside the index image.
    mokq_ScreenPara sp;
    setUp(sp, kWiper, 400, 400, 800, 400);
    sp.zViewShift(-40);
    sp.XYViewShift(1, -1);
    double x0, y0, x1, y1;
    fp.texToScreenCoo(sp.single.tex_s0, sp.single.tex_t0, &x0, &y0);
    fp.texToScreenCoo(sp.single.tex_s1, sp.single.tex_t1, &x1, &y1);
    QVERIFY(x0 >= fp.quad_x0 && x1 <= fp.quad_x1 && x0 < x1);
    QVERIFY(y0 >= fp.quad_y0 && y1 <= fp.quad_y1 && y0 < y1);
    QVERIFY(near(x1 - x0, (sp.single.tex_s1 - sp.single.tex_s0) * fp.zoom));

    // A resize refits the whole image.
    fp.resizeWindow(100, 300);
    QCOMPARE(fp.zoom, 0.125);
    QCOMPARE(QRectF(QPointF(fp.quad_x0, fp.quad_y0), QPointF(fp.quad_x1, fp.quad_y1)),
             QRectF(0, 125, 100, 50));

    fp.DeInit();
    QVERIFY(!fp.initialised);
    QCOMPARE(fp.quad_x1, 0.0);
    fp.resizeWindow(300, 300);
    QCOMPARE(fp.quad_x1, 0.0);
}

// Before the first image and after DeInit every call is harmless and
// leaves nothing to draw from.
void tst_view_geometry::withoutImage()
{
    mokq_ScreenPara sp;
    auto poke = [&sp] {
        sp.SwitchAreaType(kSplitVertically, 300, 200);
        sp.resizeWindow(310, 190);
        sp.zViewShift(-12);
        sp.XYViewShift(1, -1);
        sp.XYViewStep(-5, 5);
        sp.viewOneToOne();
        sp.flipRecenter();
        sp.SetSingleConversion();
    };
    poke();
    QVERIFY(!sp.initialised);
    QCOMPARE(sp.single.quad_x1, 0.0);
    QCOMPARE(sp.single.tex_s1, 0.0);

    setUp(sp, kWiper, 300, 200, 600, 400);
    QVERIFY(sp.initialised);
    sp.DeInit();
    QVERIFY(!sp.initialised);
    QCOMPARE(sp.image_width, 0.0);
    poke();
    QCOMPARE(sp.single.quad_x1, 0.0);
    QCOMPARE(sp.stack_first.tex_t1, 0.0);
    QCOMPARE(sp.zoom, 1.0);

    // A degenerate image is no image.
    setUp(sp, kWiper, 300, 200, 0, 400);
    QVERIFY(!sp.initialised);
    double px = 1, py = 1;
    QVERIFY(!sp.single.viewportToPixelCoo(10, 10, &px, &py));
}

QTEST_APPLESS_MAIN(tst_view_geometry)
#include "tst_view_geometry.moc"

// What the panes draw, read back from their frame buffers: the grey of an
// empty pane, each display mode upright and on the right side, the wiper,
// the scope box with its clipping, the index view and the channels.

// Qt
#include <QtTest>

// Local
#include "display_fixture.h"
#include "image_splitter.h"
#include "mokq_view_geometry.h"
#include "scope_dock.h"

using namespace display_test;

// Opens real windows, sets their display state directly, grabs a pane as a QImage and compares
// sampled pixels with named colours. Most tests share one window that initTestCase() loads with an
// image pair, so a mode, zoom or channel set by one row is still there for the next, and each row
// has to set what it relies on. The wiper and scope tests go through prepare(), which measures
// where the image lies and then switches mode; their probe points are derived from that rectangle.
// The metatype lets a ColorChannel travel through a test data table.
Q_DECLARE_METATYPE(ColorChannel)

namespace {

// Pure green and magenta differ by 255 in every component, so the tolerance of 10 in colorNear()
// cannot take one line colour for the other.
const QRgb kLineColor = qRgb(0, 255, 0);
const QRgb kFixedColor = qRgb(255, 0, 255);

// Whether any pixel within `radius` of p has colour c.
bool colorNear(const QImage& picture, const QPoint& p, QRgb c, int radius = 1)
{
    // The neighbourhood is a square: radius 1 tests 9 pixels, radius 2 tests 25. This absorbs a
    // line landing a pixel away from its computed place.
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const QPoint q = p + QPoint(dx, dy);
            // The bounds test comes first because QImage::pixel() is not valid for a point outside
            // the image. Near a border the search just covers fewer pixels.
            if (picture.rect().contains(q) && near(picture.pixel(q), c, 10))
                return true;
        }
    return false;
}

// Names the colour at p. A probe outside the picture yields "off-pane", so a misplaced probe shows
// up as a readable mismatch and not as an invalid pixel read.
QString seen(const QImage& picture, const QPoint& p)
{
    return picture.rect().contains(p) ? classify(picture.pixel(p)) : QStringLiteral("off-pane");
}

} // namespace

// Qt Test runs the private slots in order of declaration and calls a slot once for each row of its
// _data partner. The object and its window live through all of them.
class tst_pane_rendering : public QObject
{
    Q_OBJECT

private:
    Pair pair;
    // Created in initTestCase() and not with the object, because initEnvironment() has to run
    // before any window exists.
    std::unique_ptr<Window> window;
    // Holds the result of the latest prepare() call, so it is meaningful only in tests that call
    // prepare() first.
    QRect box;   // where first_pane draws the image in `single`, widget pixels

    // Shows `mode` with the fitted view zoomed out by `zoom_out` steps and
    // finds where the image lies in first_pane.
    void prepare(short mode, int zoom_out)
    {
        // The first star dereferences the unique_ptr, the second the fixture's Window, which gives
        // the scope_window under test.
        scope_window& w = **window;
        // These settings undo what earlier rows left in the shared window. The half size of 20 has
        // to agree with the constants in scope() and scopeOutline().
        w.wiper_locked = false;
        w.properties->showWiperScopeLine.Set(true);
        w.properties->wiperScopeColor.Set(QColor(kLineColor));
        w.properties->wiperScopeFixedColor.Set(QColor(kFixedColor));
        w.properties->scopeHalfSize.Set(20);
        // A channels() row that fails returns before it restores RGB. Without this reset, the
        // colour names expected by later rows would not match a grey picture.
        if (w.first_pane->channel != Rgb)
            w.setColorChannel(Rgb);
        // The image is measured in this mode because the pane then shows one image alone, with no
        // wiper split or scope box to disturb the measurement.
        w.switchDisplayMode(FirstImage);
        // Recentring first makes the zoom steps count from the fitted view. Otherwise the zoom
        // left by an earlier row would add to them and the margins would differ from row to row.
        w.screen_para->flipRecenter();
        w.screen_para->zViewShift(zoom_out);
        box = imageBox(grabPane(w.first_pane));
        // Switched last, after the measurement. The box stays valid only for modes that draw
        // first_pane with the same `single` view, as the wiper and scope modes used here do.
        w.switchDisplayMode(mode);
    }

    // Widget point -> pane point with y from the bottom.
    QPoint fromBottom(const QPoint& p) const
    {
        // Widget y grows downwards, while the wiper and scope positions count up from the bottom
        // edge. In a pane 400 high, widget y 100 becomes 300.
        return QPoint(p.x(), (*window)->first_pane->height() - p.y());
    }

private slots:
    // The steps depend on each other: environment, test images, exposed window, load. If a check
    // fails here, Qt Test skips the remaining tests, so none of them meets a null window.
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(pair.ok);
        window.reset(new Window);
        QVERIFY(window->exposed);
        QVERIFY2(window->open(pair), qPrintable(window->warnings.join('\n')));
    }

    void cleanupTestCase() { window.reset(); }

    void blankPanes()
    {
        // A window of its own is needed, since the shared one already holds images.
        Window fresh;
        QVERIFY(fresh.exposed);
        for (scope_pane* pane : {fresh->first_pane, fresh->index_pane}) {
            const QImage picture = grabPane(pane);
            // The empty index pane is a darker grey, 71, than the image pane, 122.
            const int level = pane == fresh->index_pane ? 71 : 122;
            // Probes one pixel in from two opposite corners as well as the centre, so a background
            // that fills only part of the pane is caught.
            for (const QPoint& p : {QPoint(1, 1), QPoint(picture.width() / 2, picture.height() / 2),
                                    QPoint(picture.width() - 2, picture.height() - 2)})
                QVERIFY2(near(picture.pixel(p), grey(level), 2), qPrintable(classify(picture.pixel(p))));
        }
    }

    void clearedAfterSplitStaysGrey()
    {
        // Clearing the shared window would take the images away from all later tests, so this one
        // loads and clears its own.
        Window other;
        QVERIFY(other.exposed);
        QVERIFY(other.open(pair));
        // The split comes before the clear, so that second_pane is on screen and has to repaint
        // without an image. Both panes must stay visible afterwards.
        other->switchDisplayMode(SplitVertically);
        other->clearImageSet();
        QVERIFY(other->first_pane->isVisible());
        QVERIFY(other->second_pane->isVisible());
        for (scope_pane* pane : {other->first_pane, other->second_pane}) {
            const QImage picture = grabPane(pane);
            QVERIFY(near(picture.pixel(picture.width() / 2, picture.height() / 2), grey(122), 2));
        }
    }

    // A pane whose first paint comes after the load (its dock was hidden)
    // shows the image colours unchanged.
    void firstPaintAfterLoad()
    {
        // This test builds a scope_window directly and not through the fixture's Window, because
        // the dock has to be hidden before the window is first shown.
        initTweynResources();
        scope_window w;
        w.index_dock->hide();
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Hidden again after the window is exposed, so the dock is out of sight during the load
        // whatever show() did to it.
        w.index_dock->hide();
        QVERIFY(w.openImagePair(pair.first, pair.second));
        w.index_dock->show();
        // Showing the dock and painting the pane go through the event loop, so both checks poll
        // until they hold or time out.
        QTRY_VERIFY(w.index_pane->isVisible());
        QTRY_COMPARE(quadrantsSeen(grabPane(w.index_pane)), quadrantNames("A"));
    }

    void plainModes_data()
    {
        QTest::addColumn<short>("mode");
        QTest::addColumn<int>("pane");
        QTest::addColumn<QString>("side");
        // The casts matter: the type streamed into a row has to match its column, and the column
        // is short, not the enumerator's type. Side "A" stands for the first image, "B" for the
        // second.
        QTest::newRow("first image") << short(FirstImage) << 1 << "A";
        QTest::newRow("second image") << short(SecondImage) << 1 << "B";
        QTest::newRow("side by side, left") << short(SplitHorizontally) << 1 << "A";
        QTest::newRow("side by side, right") << short(SplitHorizontally) << 2 << "B";
        QTest::newRow("stacked, top") << short(SplitVertically) << 1 << "A";
        QTest::newRow("stacked, bottom") << short(SplitVertically) << 2 << "B";
    }

    // Upright, whole, centred and undistorted in the pane that shows it.
    void plainModes()
    {
        QFETCH(short, mode);
        QFETCH(int, pane);
        QFETCH(QString, side);
        scope_window& w = **window;
        w.switchDisplayMode(mode);
        // Removes zoom left by another test; the fit and centring checks below hold only for the
        // fitted view.
        w.screen_para->flipRecenter();
        scope_pane* target = pane == 1 ? w.first_pane : w.second_pane;
        // A pane just shown by the split gets its new drawable size from
        // the window system a moment later.
        QTRY_COMPARE(quadrantsSeen(grabPane(target)), quadrantNames(qPrintable(side)));
        const QImage picture = grabPane(target);

        const QRect shown = imageBox(picture);
        // Compares aspect ratios, with a cast to avoid integer division. For a 300x200 image,
        // 300x196 gives 1.531 against 1.5 and passes, while 300x194 gives 1.546 and fails.
        QVERIFY2(qAbs(double(shown.width()) / shown.height() - double(kImageW) / kImageH) < 0.04,
                 qPrintable(QStringLiteral("%1x%2").arg(shown.width()).arg(shown.height())));
        QVERIFY(qAbs(shown.center().x() - picture.width() / 2) <= 2);
        QVERIFY(qAbs(shown.center().y() - picture.height() / 2) <= 2);
        // Fitted: the image touches two opposite edges of the pane.
        QVERIFY(shown.width() >= picture.width() - 2 || shown.height() >= picture.height() - 2);
        // One picture pixel has to equal one widget pixel, because other tests compute probe
        // points in widget pixels and read them straight from the picture.
        QCOMPARE(picture.size(), target->size());
    }

    void indexPane_data()
    {
        QTest::addColumn<short>("mode");
        QTest::addColumn<int>("zoom_in");
        QTest::newRow("wiper, fitted") << short(Wiper) << 0;
        QTest::newRow("first image, zoomed in") << short(FirstImage) << 24;
        QTest::newRow("side by side, zoomed in") << short(SplitHorizontally) << 24;
        QTest::newRow("stacked, zoomed in") << short(SplitVertically) << 24;
    }

    // The first image in RGB, and a yellow outline of what first_pane shows.
    void indexPane()
    {
        QFETCH(short, mode);
        QFETCH(int, zoom_in);
        scope_window& w = **window;
        w.switchDisplayMode(mode);
        w.screen_para->flipRecenter();
        // A positive shift zooms out, as in prepare(), so the sign is turned to zoom in.
        w.screen_para->zViewShift(-zoom_in);
        const QImage picture = grabPane(w.index_pane);
        const QRect index_box = imageBox(picture);
        QVERIFY(!index_box.isEmpty());

        // Each split mode has its own view parameters for first_pane; the wiper and single image
        // modes share `single`. The outline has to follow the set that the current mode uses.
        const mokq_PanePara& para = mode == SplitHorizontally ? w.screen_para->side_first
                                  : mode == SplitVertically ? w.screen_para->stack_first
                                                            : w.screen_para->single;
        // Outline corners in index widget pixels from the texture range.
        const double W = w.screen_para->image_width, H = w.screen_para->image_height;
        // The s range is in image pixels from the left. With W 400, tex_s0 100 and an index box
        // 200 wide starting at 10, the left outline edge is expected at 10 + 50 = 60.
        const int left = index_box.left() + qRound(para.tex_s0 / W * index_box.width());
        const int right = index_box.left() + qRound(para.tex_s1 / W * index_box.width());
        // The t range counts from the bottom of the image, so the top edge comes from tex_t1. With
        // H 300, tex_t1 240 and a box 150 high, it lies 30 pixels below the box top.
        const int top = index_box.top() + qRound((H - para.tex_t1) / H * index_box.height());
        const int bottom = index_box.top() + qRound((H - para.tex_t0) / H * index_box.height());
        const QRgb yellow = qRgb(255, 255, 0);
        const int mid_x = (left + right) / 2, mid_y = (top + bottom) / 2;
        // Each edge is probed at its middle. Radius 2 allows for rounding both in the measured box
        // and in the scaled range.
        QVERIFY2(colorNear(picture, QPoint(left, mid_y), yellow, 2), "left edge");
        QVERIFY2(colorNear(picture, QPoint(right, mid_y), yellow, 2), "right edge");
        QVERIFY2(colorNear(picture, QPoint(mid_x, top), yellow, 2), "top edge");
        QVERIFY2(colorNear(picture, QPoint(mid_x, bottom), yellow, 2), "bottom edge");
        if (zoom_in > 0) {
            // Zoomed in, the outline must shrink while the index still shows the whole image. A
            // centred outline under 70% of the width has its sides between 0.15 and 0.85, so the
            // probes at 0.1 and 0.9 stay clear of them.
            QVERIFY(right - left < index_box.width() * 0.7);
            QCOMPARE(classify(picture.pixel(at(index_box, 0.1, 0.1))), QStringLiteral("A-tl"));
            QCOMPARE(classify(picture.pixel(at(index_box, 0.9, 0.9))), QStringLiteral("A-br"));
        } else {
            QCOMPARE(quadrantsSeen(picture), quadrantNames("A"));
        }
    }

    void wiper_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("expected");  // at the quadrant centres
        // Names run top left, top right, bottom left, bottom right. A split at 0.3 of the width
        // falls between the quadrant centres at 0.25 and 0.75, so the left ones show A and the
        // right ones B.
        QTest::newRow("vertical at 30%") << true << "inside" << QStringList{"A-tl", "B-tr", "A-bl", "B-br"};
        QTest::newRow("vertical left of the image") << true << "before" << quadrantNames("B");
        QTest::newRow("vertical right of the image") << true << "after" << quadrantNames("A");
        QTest::newRow("horizontal at 30% from the bottom") << false << "inside" << QStringList{"A-tl", "A-tr", "B-bl", "B-br"};
        QTest::newRow("horizontal below the image") << false << "before" << quadrantNames("A");
        QTest::newRow("horizontal above the image") << false << "after" << quadrantNames("B");
    }

    void wiper()
    {
        QFETCH(bool, vertical);
        QFETCH(QString, where);
        QFETCH(QStringList, expected);
        // Zooming out leaves a margin around the image, so a wiper 4 pixels beyond an edge is
        // still inside the pane.
        prepare(Wiper, 8);
        scope_window& w = **window;
        // prepare() switched the line on; here it is off so that only the split between the images
        // is drawn.
        w.properties->showWiperScopeLine.Set(false);
        QPoint p;  // widget pixels
        if (where == "inside")
            p = vertical ? QPoint(box.left() + int(0.3 * box.width()), box.center().y())
                         : QPoint(box.center().x(), box.top() + int(0.7 * box.height()));
        else if (where == "before")
            p = vertical ? QPoint(box.left() - 4, box.center().y()) : QPoint(box.center().x(), box.bottom() + 4);
        else
            p = vertical ? QPoint(box.right() + 4, box.center().y()) : QPoint(box.center().x(), box.top() - 4);
        w.first_pane->wiper_vertical = vertical;
        w.first_pane->wiper_pos = fromBottom(p);
        const QImage picture = grabPane(w.first_pane);
        const QStringList got = {seen(picture, at(box, 0.25, 0.25)), seen(picture, at(box, 0.75, 0.25)),
                                 seen(picture, at(box, 0.25, 0.75)), seen(picture, at(box, 0.75, 0.75))};
        QCOMPARE(got, expected);
        if (where == "inside") {
            // The split lies at the wiper, not at the image centre.
            const QPoint a = vertical ? QPoint(p.x() - 4, box.top() + 5) : QPoint(box.left() + 5, box.top() + 5);
            const QPoint b = vertical ? QPoint(p.x() + 4, box.top() + 5) : QPoint(box.left() + 5, p.y() + 4);
            QCOMPARE(seen(picture, a), QStringLiteral("A-tl"));
            // At 0.3 of the width the far side of the split is still in the left half, hence B-tl;
            // a split at the image centre would show A-tl there. The horizontal wiper is 0.7 down,
            // so its far side is already B-bl.
            QCOMPARE(seen(picture, b), vertical ? QStringLiteral("B-tl") : QStringLiteral("B-bl"));
        }
    }

    void wiperLine_data()
    {
        QTest::addColumn<bool>("vertical");
        QTest::addColumn<bool>("show_line");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<int>("offset");   // of the wiper from the image's near edge, widget pixels
        QTest::newRow("vertical") << true << true << false << 40;
        QTest::newRow("vertical, fixed") << true << true << true << 40;
        QTest::newRow("vertical, no line") << true << false << false << 40;
        // The negative offset puts the wiper in the margin, where the line must still be drawn
        // although it splits no image.
        QTest::newRow("vertical, beyond the image") << true << true << false << -10;
        QTest::newRow("horizontal") << false << true << false << 30;
        QTest::newRow("horizontal, fixed") << false << true << true << 30;
        QTest::newRow("horizontal, no line") << false << false << false << 30;
    }

    // The line crosses the whole pane, margins included, in the colour of
    // the lock state; without it only the split between the images stays.
    void wiperLine()
    {
        QFETCH(bool, vertical);
        QFETCH(bool, show_line);
        QFETCH(bool, locked);
        QFETCH(int, offset);
        prepare(Wiper, 8);
        scope_window& w = **window;
        w.properties->showWiperScopeLine.Set(show_line);
        w.wiper_locked = locked;
        // The offset counts from the left edge for a vertical wiper and from the bottom edge for a
        // horizontal one.
        const QPoint p = vertical ? QPoint(box.left() + offset, box.center().y())
                                  : QPoint(box.center().x(), box.bottom() - offset);
        w.first_pane->wiper_vertical = vertical;
        w.first_pane->wiper_pos = fromBottom(p);
        const QImage picture = grabPane(w.first_pane);

        const QRgb color = locked ? kFixedColor : kLineColor;
        const QRgb other = locked ? kLineColor : kFixedColor;
        // Two points lie close to opposite pane borders, in the margins, and one inside the image,
        // so a line clipped to the image would fail.
        const QList<QPoint> on_line = vertical
            ? QList<QPoint>{QPoint(p.x(), 2), QPoint(p.x(), box.top() + 10), QPoint(p.x(), picture.height() - 3)}
            : QList<QPoint>{QPoint(2, p.y()), QPoint(box.left() + 10, p.y()), QPoint(picture.width() - 3, p.y())};
        for (const QPoint& q : on_line) {
            // Comparing with show_line makes this one check serve both ways: the colour must be
            // present when the line is on and absent when it is off.
            QCOMPARE(colorNear(picture, q, color), show_line);
            QVERIFY(!colorNear(picture, q, other));
        }
        // Three pixels to either side must show different images. With a wiper in the margin the
        // two points would not straddle a split inside the image, hence the test on offset.
        if (!show_line && offset > 0) {
            // The first image left of a vertical line, above a horizontal one.
            const QPoint before = vertical ? p - QPoint(3, 0) : p - QPoint(0, 3);
            const QPoint beyond = vertical ? p + QPoint(3, 0) : p + QPoint(0, 3);
            // Only the first letter counts, since it tells the image; the quadrant depends on
            // where the wiper happens to be.
            QCOMPARE(seen(picture, before).left(1), QStringLiteral("A"));
            QCOMPARE(seen(picture, beyond).left(1), QStringLiteral("B"));
        }
    }

    void scope_data()
    {
        // Box centre as fractions of the image box (0 and 1 are its edges;
        // beyond them lies the margin). Probes: offsets from the centre in
        // widget pixels and what they show. Half size 20.
        QTest::addColumn<short>("mode");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<QList<QPoint>>("probes");
        QTest::addColumn<QStringList>("expected");
        // With a half size of 20, an offset of 26 is 6 pixels past the outline, where the outer
        // image must show.
        const QList<QPoint> around = {QPoint(0, 0), QPoint(26, 0), QPoint(-26, 0)};
        QTest::newRow("first inside") << short(InputInScope) << QPointF(0.25, 0.25) << around
                                      << QStringList{"A-tl", "B-tl", "B-tl"};
        QTest::newRow("second inside") << short(OutputInScope) << QPointF(0.25, 0.25) << around
                                       << QStringList{"B-tl", "A-tl", "A-tl"};
        // The centre sits on the image edge, so half the box hangs over the margin. The probe at
        // -10 is in the box but off the image and stays black, +10 shows the inner image, and 26
        // the outer one.
        QTest::newRow("across the left edge")
            << short(InputInScope) << QPointF(0, 0.25) << QList<QPoint>{{-10, 0}, {10, 0}, {26, 0}}
            << QStringList{"black", "A-tl", "B-tl"};
        QTest::newRow("across the right edge")
            << short(InputInScope) << QPointF(1, 0.25) << QList<QPoint>{{10, 0}, {-10, 0}, {-26, 0}}
            << QStringList{"black", "A-tr", "B-tr"};
        QTest::newRow("across the top edge")
            << short(InputInScope) << QPointF(0.25, 0) << QList<QPoint>{{0, -10}, {0, 10}, {0, 26}}
            << QStringList{"black", "A-tl", "B-tl"};
        QTest::newRow("across the bottom edge")
            << short(InputInScope) << QPointF(0.25, 1) << QList<QPoint>{{0, 10}, {0, -10}, {0, -26}}
            << QStringList{"black", "A-bl", "B-bl"};
        QTest::newRow("wholly outside")
            << short(InputInScope) << QPointF(-0.1, 0.25) << QList<QPoint>{{0, 0}, {15, 15}, {-15, -15}}
            << QStringList{"black", "black", "black"};
        // The probe at 24 is just below the box but still above the image; the margin check in
        // scope() guarantees that gap.
        QTest::newRow("wholly above")
            << short(InputInScope) << QPointF(0.25, -0.15) << QList<QPoint>{{0, 0}, {15, 15}, {0, 24}}
            << QStringList{"black", "black", "black"};
        QTest::newRow("wholly below")
            << short(InputInScope) << QPointF(0.25, 1.15) << QList<QPoint>{{0, 0}, {15, 15}, {0, -24}}
            << QStringList{"black", "black", "black"};
    }

    // The inner image only where the box covers the image; the outline is
    // always the full square.
    void scope()
    {
        QFETCH(short, mode);
        QFETCH(QPointF, centre);
        QFETCH(QList<QPoint>, probes);
        QFETCH(QStringList, expected);
        prepare(mode, 8);
        scope_window& w = **window;
        // Has to equal the scopeHalfSize that prepare() sets.
        const int h = 20;
        // Scaling by width minus one makes 0 and 1 hit the first and last pixel. A box from 50
        // with width 200 maps 1 to 249, its right edge.
        const QPoint c(box.left() + qRound(centre.x() * (box.width() - 1)),
                       box.top() + qRound(centre.y() * (box.height() - 1)));
        const bool outside = centre.x() < 0 || centre.y() < 0 || centre.y() > 1;
        // The margin depends on the pane size, so these checks stop a row whose box would touch
        // the image after all. The vertical ones ask for 6 pixels more because those rows also
        // probe 24 pixels from the centre.
        if (centre.x() < 0)
            QVERIFY2(c.x() + h < box.left() - 2, "margin too small for this row");
        if (centre.y() < 0)
            QVERIFY2(c.y() + h + 6 < box.top(), "margin too small for this row");
        if (centre.y() > 1)
            QVERIFY2(c.y() - h - 6 > box.bottom(), "margin too small for this row");
        w.first_pane->scope_pos = fromBottom(c);
        const QImage picture = grabPane(w.first_pane);

        QStringList got;
        for (const QPoint& d : probes)
            got << seen(picture, c + d);
        QCOMPARE(got, expected);
        // The corners only supply signs: each gives the middle of one vertical and one horizontal
        // side, so the four sides are checked twice each.
        for (const QPoint& corner : {QPoint(-h, -h), QPoint(h, -h), QPoint(h, h), QPoint(-h, h)}) {
            const QPoint edge_mid = c + QPoint(corner.x(), 0);
            const QPoint top_mid = c + QPoint(0, corner.y());
            QVERIFY2(colorNear(picture, edge_mid, kLineColor), qPrintable(seen(picture, edge_mid)));
            QVERIFY2(colorNear(picture, top_mid, kLineColor), qPrintable(seen(picture, top_mid)));
        }
        // A box that misses the image must leave the outer image untouched. That is B, since the
        // rows outside the image all use InputInScope.
        if (outside)
            QCOMPARE(quadrantsSeen(picture), quadrantNames("B"));
    }

    void scopeOutline_data()
    {
        QTest::addColumn<bool>("show_line");
        QTest::addColumn<bool>("locked");
        QTest::newRow("following") << true << false;
        QTest::newRow("fixed") << true << true;
        QTest::newRow("no line") << false << false;
    }

    void scopeOutline()
    {
        QFETCH(bool, show_line);
        QFETCH(bool, locked);
        prepare(InputInScope, 8);
        scope_window& w = **window;
        w.properties->showWiperScopeLine.Set(show_line);
        w.wiper_locked = locked;
        const QPoint c = at(box, 0.25, 0.25);
        w.first_pane->scope_pos = fromBottom(c);
        const QImage picture = grabPane(w.first_pane);
        // The middle of the right side, at the half size of 20.
        const QPoint edge = c + QPoint(20, 0);
        QCOMPARE(colorNear(picture, edge, locked ? kFixedColor : kLineColor), show_line);
        QVERIFY(!colorNear(picture, edge, locked ? kLineColor : kFixedColor));
        // Without an outline the box must still show the inner image at its centre and the outer
        // one 4 pixels past its edge.
        QCOMPARE(seen(picture, c), QStringLiteral("A-tl"));
        QCOMPARE(seen(picture, c + QPoint(24, 0)), QStringLiteral("B-tl"));
    }

    void channels_data()
    {
        QTest::addColumn<ColorChannel>("channel");
        QTest::addColumn<short>("mode");
        QTest::addColumn<int>("pane");
        QTest::addColumn<QList<int>>("levels");   // tl, tr, bl, br
        QTest::newRow("green of the first image") << Green << short(FirstImage) << 1 << QList<int>{30, 90, 150, 40};
        QTest::newRow("blue of the second image") << Blue << short(SecondImage) << 1
                                                  << QList<int>{250, 180, 220, 150};
        QTest::newRow("red, side by side, right") << Red << short(SplitHorizontally) << 2
                                                  << QList<int>{40, 30, 60, 100};
        QTest::newRow("red, stacked, top") << Red << short(SplitVertically) << 1 << QList<int>{250, 180, 210, 150};
        // Pane 3 is the index view. The empty list tells channels() to expect the first image in
        // full colour and not grey levels.
        QTest::newRow("index stays in colour") << Green << short(FirstImage) << 3 << QList<int>{};
    }

    // A channel shows that plane of the image as grey levels.
    void channels()
    {
        QFETCH(ColorChannel, channel);
        QFETCH(short, mode);
        QFETCH(int, pane);
        QFETCH(QList<int>, levels);
        scope_window& w = **window;
        w.switchDisplayMode(mode);
        w.screen_para->flipRecenter();
        w.setColorChannel(channel);
        // The channel is set on the window but read back from the pane, which shows that the
        // choice was passed on. The RGB action must be unchecked for the rows here, as none
        // selects Rgb.
        QCOMPARE(w.first_pane->channel, channel);
        QVERIFY(action(w, "action_view_rgb")->isChecked() == (channel == Rgb));
        scope_pane* target = pane == 1 ? w.first_pane : pane == 2 ? w.second_pane : w.index_pane;
        if (levels.isEmpty()) {
            QTRY_COMPARE(quadrantsSeen(grabPane(target)), quadrantNames("A"));
        } else {
            // The quadrant centres, each "ok" or what it shows instead; a
            // pane just shown by the split is drawn at its final size a
            // moment later.
            const auto greysSeen = [&]() {
                // The poll calls this lambda again on each try, so the picture and the image box
                // are both taken afresh and a stale size cannot persist. The local list `seen`
                // hides the function of that name.
                const QImage picture = grabPane(target);
                const QRect shown = imageBox(picture);
                const QPointF centres[4] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
                QStringList seen;
                for (int i = 0; i < 4; ++i) {
                    const QRgb c = picture.pixel(at(shown, centres[i].x(), centres[i].y()));
                    seen << (near(c, grey(levels[i])) ? QStringLiteral("ok") : classify(c));
                }
                return seen;
            };
            QTRY_COMPARE(greysSeen(), (QStringList{"ok", "ok", "ok", "ok"}));
        }
        // Puts the shared window back to RGB. A failed check above returns before this line, which
        // is why prepare() resets the channel too.
        w.setColorChannel(Rgb);
    }
};

// Supplies main() with the application object. The moc output is included below because the
// Q_OBJECT class is defined in a .cpp file and not in a header.
QTEST_MAIN(tst_pane_rendering)
#include "tst_pane_rendering.moc"

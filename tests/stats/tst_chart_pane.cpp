// Charts drawn into an image of the pane (QWidget::grab) from hand-filled
// frame statistics; kind stepping by keys, clicks and the context menu.

// std
#include <algorithm>
#include <cmath>
#include <memory>

// Qt
#include <QAction>
#include <QContextMenuEvent>
#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

// Local
#include "chart_pane.h"
#include "frame_measure.h"
#include "resources_init.h"
#include "scope_dock.h"
#include "scope_pane.h"
#include "scope_window.h"
#include "tweyn_test_support.h"

namespace {

// qRgb() sets alpha to 255, so these compare equal only to fully opaque pixels. draw() converts to
// RGB32 for that reason, while other checks mask the alpha out.
const QRgb dark_grey = qRgb(63, 63, 63);
const QRgb frame_grey = qRgb(127, 127, 127);

// The chart's data mapping, written out independently: each data unit is a
// cell; the window [xl - 0.5, xr + 0.5] spans PW + 1 pixels from L - 0.5,
// and [yb - 0.5, yt + 0.5] spans PH + 1 pixels down from T - 0.5.
QPointF mapPoint(double L, double T, double PW, double PH,
                 double xl, double xr, double yt, double yb, double x, double y)
{
    // yt is larger than yb, so sy is negative and greater values lie higher up. For L = 5, PW =
    // 290 and x from 0 to 65535, sx is 291 / 65536: value 0 lands at about 4.5 and value 65535 at
    // about 295.5.
    const double sx = (PW + 1) / (xr - xl + 1);
    const double sy = (PH + 1) / (yb - yt - 1);
    return QPointF(L - 0.5 - (xl - 0.5) * sx + x * sx, T - 0.5 - (yt + 0.5) * sy + y * sy);
}

// True when a pixel within two pixels of `p` has the colour (a polyline's
// flat-capped end leaves its end point itself undrawn).
bool colourNear(const QImage& image, QPointF p, QRgb colour)
{
    // floor() picks the pixel holding the point, also for negative coordinates. The block searched
    // is 5 x 5, and valid() keeps points near the border from reading outside the image.
    const int cx = (int)std::floor(p.x());
    const int cy = (int)std::floor(p.y());
    for (int y = cy - 2; y <= cy + 2; ++y)
        for (int x = cx - 2; x <= cx + 2; ++x)
            if (image.valid(x, y) && (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

// QRect::bottom() and right() are the last row and column inside the area, hence the inclusive
// loops: a rectangle of height 3 scans three rows. Parts outside the image add nothing to the
// count.
int countColour(const QImage& image, QRgb colour, const QRect& area)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (image.valid(x, y) && (image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                ++n;
    return n;
}

// Leaves the rounding to QColor, so the expected tint is built from the same fractions a pen would
// be given; 0.6 becomes 153.
QRgb rgbF(double r, double g, double b)
{
    QColor c;
    c.setRgbF(r, g, b);
    return c.rgb();
}

using Counts = QVector<QVector<int>>; // six lists, index 2 * channel + side

// One expected curve: an index into Counts and the colour it is drawn in. List 3, for example, is
// 2 * 1 + 1, the green channel of the second image.
struct CurveCheck
{
    int list;
    QRgb colour;
};

} // namespace

// Needed to carry these types in a QVariant, which is how addColumn() and QFETCH pass them from
// the data functions to the tests.
Q_DECLARE_METATYPE(Counts)
Q_DECLARE_METATYPE(QVector<CurveCheck>)

class tst_chart_pane : public QObject
{
    Q_OBJECT

private:
    // The pane keeps a plain pointer to the window in `owner`, so the window must live longer.
    // Members are destroyed in reverse order, which makes this order of declaration matter.
    std::unique_ptr<scope_window> window;
    std::unique_ptr<chart_pane> pane;

    mokq_FrameImageStat& stat() { return *window->frame_stat; }

    // Equal bins over 0..65535 (four unless told otherwise).
    void setBins(int bins = 4)
    {
        stat().bin_lower.clear();
        stat().bin_upper.clear();
        // Four bins are 16384 wide: 0 to 16383, 16384 to 32767 and so on. For zero bins the
        // floating-point division gives infinity, which is never used because the loop does not
        // run and both lists stay empty.
        const double width = 65536.0 / bins;
        for (int j = 0; j < bins; ++j) {
            stat().bin_lower.append(j * width);
            stat().bin_upper.append((j + 1) * width - 1);
        }
    }

    QImage draw(int kind, int w, int h)
    {
        // The size is set before the grab because every expected coordinate depends on it. grab()
        // paints the pane without it being shown, and the conversion gives all tests the same
        // pixel format.
        pane->resize(w, h);
        pane->setChartKind(kind);
        return pane->grab().toImage().convertToFormat(QImage::Format_RGB32);
    }

    // Pops up the context menu and returns, per action, "e"/"-" for enabled
    // and "c"/"-" for checked, e.g. "e-,ec,...".
    QString menuState()
    {
        // Stays as it is when no QMenu pops up, so the comparison in the test then fails with a
        // readable text.
        QString state = "no menu";
        // Owned here, so it cannot fire after this function has returned.
        QTimer timer;
        timer.setSingleShot(true);
        // The menu blocks inside sendEvent() below, so the timer has to read and close it from
        // within the menu's own event loop. By the time sendEvent() returns, `state` is filled in.
        connect(&timer, &QTimer::timeout, [&state]() {
            QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) {
                // A popup of another type is closed as well; left open, it could keep sendEvent()
                // from returning.
                if (QWidget* popup = QApplication::activePopupWidget())
                    popup->close();
                return;
            }
            QStringList parts;
            for (QAction* a : menu->actions())
                parts << QString(a->isEnabled() ? "e" : "-") + (a->isChecked() ? "c" : "-");
            state = parts.join(',');
            menu->close();
        });
        timer.start(0);
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10), pane->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(pane.get(), &event);
        return state;
    }

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        initTweynResources();
    }

    void init()
    {
        // Each test and data row gets a new window and pane, so a kind or statistics left by one
        // row cannot leak into the next.
        window.reset(new scope_window);
        QVERIFY2(window->frame_stat, "the window creates frame_stat");
        window->properties->language.Set(31);
        // A pane separate from the window's own chart. It has no parent and is not shown unless a
        // test does so, which leaves its size to draw().
        pane.reset(new chart_pane(nullptr));
        // The pane reaches the window's statistics, language and chart dock through `owner`, so
        // this has to be set before the calls below.
        pane->owner = window.get();
        pane->createChartMenu();
        pane->setUp();
        window->frame_stat->Init();
    }

    void cleanup()
    {
        // The pane goes first because its `owner` points at the window.
        pane.reset();
        window.reset();
    }

    void background_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("size");
        QTest::newRow("none 50") << int(chart_pane::None) << QSize(50, 50);
        QTest::newRow("none wide") << int(chart_pane::None) << QSize(300, 120);
        QTest::newRow("histogram") << int(chart_pane::Histogram1) << QSize(200, 200);
        QTest::newRow("channel") << int(chart_pane::HistogramGrn) << QSize(120, 260);
        QTest::newRow("correlation") << int(chart_pane::CorBlu) << QSize(200, 150);
    }

    // Every kind starts from a dark grey pane outlined in black on all sides.
    void background()
    {
        QFETCH(int, kind);
        QFETCH(QSize, size);
        setBins();
        const QImage image = draw(kind, size.width(), size.height());
        const int w = size.width(), h = size.height();
        // The four corners and the middle of each side, so an outline shifted by a pixel or
        // missing one side is noticed.
        for (const QPoint& p : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1),
                                QPoint(w / 2, 0), QPoint(w / 2, h - 1), QPoint(0, h / 2), QPoint(w - 1, h / 2)})
            QCOMPARE(image.pixel(p) & 0xffffff, QRgb(0));
        // These points lie between the outline and the plot area, which starts five pixels in, so
        // they show the bare background for every kind.
        for (const QPoint& p : {QPoint(1, 1), QPoint(w - 2, h - 2), QPoint(3, h / 2), QPoint(w / 2, 2)})
            QCOMPARE(image.pixel(p), dark_grey);
    }

    void histogramCurves_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<Counts>("counts");
        QTest::addColumn<QVector<CurveCheck>>("checks");
        // In every bin the three lists have different counts, such as 20, 35 and 12 in the first,
        // so no curve's vertex is hidden under another's. `z` fills the lists that a row does not
        // expect to see drawn.
        const QVector<int> a = {20, 40, 10, 30}, b = {35, 5, 25, 15}, c = {12, 28, 38, 3}, z(4, 0);
        const QRgb red = qRgb(255, 0, 0), green = qRgb(0, 255, 0), blue = qRgb(0, 0, 255);
        QTest::newRow("image 1") << int(chart_pane::Histogram1) << Counts{a, z, b, z, c, z}
                                 << QVector<CurveCheck>{{0, red}, {2, green}, {4, blue}};
        QTest::newRow("image 2") << int(chart_pane::Histogram2) << Counts{z, a, z, b, z, c}
                                 << QVector<CurveCheck>{{1, red}, {3, green}, {5, blue}};
        // A single-channel histogram draws both images: the first in the full colour, the second
        // in a paler tint of it.
        QTest::newRow("red") << int(chart_pane::HistogramRed) << Counts{a, b, z, z, z, z}
                             << QVector<CurveCheck>{{0, red}, {1, rgbF(1.0, 0.6, 0.6)}};
        QTest::newRow("green") << int(chart_pane::HistogramGrn) << Counts{z, z, b, c, z, z}
                               << QVector<CurveCheck>{{2, green}, {3, rgbF(0.6, 1.0, 0.6)}};
        QTest::newRow("blue") << int(chart_pane::HistogramBlu) << Counts{z, z, z, z, c, a}
                              << QVector<CurveCheck>{{4, blue}, {5, rgbF(0.6, 0.6, 1.0)}};
        // The largest count sets the top; a maximum of one must stay on the plot.
        QTest::newRow("maximum of one") << int(chart_pane::Histogram1)
                                        << Counts{{1, 1, 1, 1}, z, z, z, z, z}
                                        << QVector<CurveCheck>{{0, red}};
    }

    // Each curve's vertices sit where the mapping puts the bin centre and
    // its count, with Ymax = 1.05 x the largest count; nothing leaves the
    // plot and the value bar.
    void histogramCurves()
    {
        QFETCH(int, kind);
        QFETCH(Counts, counts);
        QFETCH(QVector<CurveCheck>, checks);
        setBins();
        for (int i = 0; i < 6; ++i)
            stat().counts[i] = counts[i];
        // Taken over the expected curves alone, because the vertical scale depends on the counts
        // that are drawn.
        int max_count = 0;
        for (const CurveCheck& check : checks)
            for (int v : counts[check.list])
                max_count = std::max(max_count, v);
        const int w = 260, h = 200;
        const QImage image = draw(kind, w, h);

        // `m` is the small margin at both ends of the count axis. For a largest count of 40, y_max
        // is 42 and m about 0.0013. With a plot height of 178, count 40 then lands at y = 14.9 and
        // count 0 at y = 181.4.
        const double y_max = max_count * 1.05, m = 2 * y_max / 65535;
        for (const CurveCheck& check : checks) {
            for (int j = 0; j < 4; ++j) {
                // The vertex belongs at the middle of its bin: the first of four bins gives (0 +
                // 16383) / 2 = 8191.5, which maps to x = 35.9 in the 260 pixel wide pane.
                const double x = (stat().bin_lower[j] + stat().bin_upper[j]) / 2;
                const QPointF p = mapPoint(5, 5, w - 10, h - 22, 0 - 2, 65535 + 2, y_max + m, -m,
                                           x, counts[check.list][j]);
                QVERIFY2(colourNear(image, p, check.colour),
                         qPrintable(QString("list %1 bin %2 at (%3, %4)").arg(check.list).arg(j)
                                        .arg(p.x()).arg(p.y())));
                QVERIFY(p.y() >= 5 && p.y() <= h - 7);
            }
            // Above the plot and in the side margins only the dark_grey shows.
            QCOMPARE(countColour(image, check.colour, QRect(1, 1, w - 2, 3)), 0);
            // The columns 1 to 3 lie left of the plot, between the outline and the frame at column
            // 5, so a curve that starts too far left is caught here.
            QCOMPARE(countColour(image, check.colour, QRect(1, 1, 3, h - 2)), 0);
        }
    }

    void emptyStatistics_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("bins");
        QTest::addColumn<int>("count_entries");
        QTest::addColumn<bool>("frame");
        QTest::newRow("image 1, no counts") << int(chart_pane::Histogram1) << 256 << 256 << true;
        QTest::newRow("image 2, no counts") << int(chart_pane::Histogram2) << 256 << 256 << true;
        QTest::newRow("blue, no counts") << int(chart_pane::HistogramBlu) << 256 << 256 << true;
        QTest::newRow("no bins") << int(chart_pane::Histogram1) << 0 << 0 << false;
        // Only 7 counts for 256 bins: the pane must not read past the end of a list, and it still
        // draws the frame and the bar.
        QTest::newRow("count lists short of the bins") << int(chart_pane::HistogramRed) << 256 << 7 << true;
        QTest::newRow("count lists empty") << int(chart_pane::HistogramGrn) << 256 << 0 << true;
    }

    // Counts of zero (maximum 0, Y range 100) lie on the bottom line under
    // the value bar; without bins only the dark_grey is drawn.
    void emptyStatistics()
    {
        QFETCH(int, kind);
        QFETCH(int, bins);
        QFETCH(int, count_entries);
        QFETCH(bool, frame);
        setBins(bins);
        for (int i = 0; i < 6; ++i)
            stat().counts[i] = QVector<int>(count_entries, 0);
        const int w = 200, h = 150;
        const QImage image = draw(kind, w, h);
        // Comparing the two booleans tests both ways: the frame must be there when `frame` is true
        // and must be missing when there are no bins.
        QCOMPARE(image.pixel(5, h / 2) == frame_grey, frame);
        QCOMPARE(image.pixel(w / 2, 5) == frame_grey, frame);
        // The plot's inside, down to the row above the bar, stays empty.
        const QRect inside(6, 6, w - 12, h - 25);
        // For the 200 x 150 pane this is columns 6 to 193 and rows 6 to 130. Requiring every pixel
        // there to be background leaves no room for a stray curve or grid line.
        QCOMPARE(countColour(image, dark_grey, inside), inside.width() * inside.height());
        // The bar is there exactly when the frame is.
        QCOMPARE(image.pixel(w / 2, h - 12) != dark_grey, frame);
    }

    // A 50 x 50 pane: plot 40 x 28 from (5, 5), bar 40 x 12 below it sharing
    // the plot's bottom row, scatter square 40 x 40.
    void smallestPane()
    {
        // At this size the rectangles can be checked by hand: 50 - 10 = 40 columns from 5 to 44,
        // and 50 - 22 = 28 rows from 5 to 32. Each edge is probed on the line and one pixel
        // outside it.
        setBins();
        QImage image = draw(chart_pane::Histogram1, 50, 50);
        // Plot frame columns 5 and 44, top row 5.
        QCOMPARE(image.pixel(5, 15), frame_grey);
        QCOMPARE(image.pixel(44, 15), frame_grey);
        QCOMPARE(image.pixel(4, 15), dark_grey);
        QCOMPARE(image.pixel(45, 15), dark_grey);
        QCOMPARE(image.pixel(20, 5), frame_grey);
        QCOMPARE(image.pixel(20, 4), dark_grey);
        // Row 31 is the last frame row above the bar; row 32 is shared, and there the bar's
        // outline covers the plot's bottom line.
        QCOMPARE(image.pixel(5, 31), frame_grey);
        // Bar rows 32..43, columns 5..44: its outline has the dark_grey
        // colour, the gradient fills rows 33..42 and columns 6..43, dark to light.
        for (int y = 33; y <= 42; ++y) {
            QVERIFY(image.pixel(6, y) != dark_grey);
            QVERIFY(image.pixel(43, y) != dark_grey);
            // Compares grey levels instead of fixed colours, so the test demands a gradient that
            // runs the right way and not exact shades.
            QVERIFY(qGray(image.pixel(6, y)) < qGray(image.pixel(43, y)));
            QCOMPARE(image.pixel(5, y), dark_grey);
            QCOMPARE(image.pixel(44, y), dark_grey);
        }
        QCOMPARE(image.pixel(20, 32), dark_grey);
        QCOMPARE(image.pixel(20, 43), dark_grey);
        QCOMPARE(image.pixel(20, 44), dark_grey);

        image = draw(chart_pane::CorRed, 50, 50);
        // Indexes 5 and 44 are the corners and 20 a point between them, on each of the four sides.
        // The square has no bar below it and uses the full 40 rows.
        for (int i : {5, 20, 44}) {
            QCOMPARE(image.pixel(5, i), frame_grey);
            QCOMPARE(image.pixel(44, i), frame_grey);
            QCOMPARE(image.pixel(i, 5), frame_grey);
            QCOMPARE(image.pixel(i, 44), frame_grey);
        }
        QCOMPARE(image.pixel(4, 20), dark_grey);
        QCOMPARE(image.pixel(45, 20), dark_grey);
        QCOMPARE(image.pixel(20, 45), dark_grey);
    }

    void scatterSquare_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QRect>("square");
        QTest::newRow("square pane") << QSize(50, 50) << QRect(5, 5, 40, 40);
        // The side is 100 - 10 = 90. Centred with whole-number division, the left edge is 201 / 2
        // - 45 = 55 and the top 100 / 2 - 45 = 5.
        QTest::newRow("wider than high") << QSize(201, 100) << QRect(55, 5, 90, 90);
        QTest::newRow("higher than wide") << QSize(100, 230) << QRect(5, 70, 90, 90);
    }

    // The square's side is min(W, H) - 10, centred; its diagonal runs from
    // the top-right to the bottom-left corner.
    void scatterSquare()
    {
        QFETCH(QSize, size);
        QFETCH(QRect, square);
        const QImage image = draw(chart_pane::CorGrn, size.width(), size.height());
        // Moves the probes off the middle: for the square at (5, 5) with side 40 they use column
        // 31 and row 15. The diagonal meets the outline at two corners only, so what is hit here
        // is the outline itself.
        const int mid_x = square.center().x() + 7, mid_y = square.center().y() - 9;
        QCOMPARE(image.pixel(square.left(), mid_y), frame_grey);
        QCOMPARE(image.pixel(square.right(), mid_y), frame_grey);
        QCOMPARE(image.pixel(square.left() - 1, mid_y), dark_grey);
        QCOMPARE(image.pixel(square.right() + 1, mid_y), dark_grey);
        QCOMPARE(image.pixel(mid_x, square.top()), frame_grey);
        QCOMPARE(image.pixel(mid_x, square.bottom()), frame_grey);
        QCOMPARE(image.pixel(mid_x, square.top() - 1), dark_grey);
        QCOMPARE(image.pixel(mid_x, square.bottom() + 1), dark_grey);
        QVERIFY(colourNear(image, square.center(), frame_grey));
        QVERIFY(colourNear(image, QPointF(square.right() - 2, square.top() + 2), frame_grey));
    }

    void correlation_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("channel");
        QTest::addColumn<QRgb>("colour");
        QTest::newRow("red") << int(chart_pane::CorRed) << 0 << qRgb(255, 0, 0);
        QTest::newRow("green") << int(chart_pane::CorGrn) << 1 << qRgb(0, 255, 0);
        QTest::newRow("blue") << int(chart_pane::CorBlu) << 2 << qRgb(0, 0, 255);
    }

    // Identical samples in both images lie on the diagonal; the other
    // channels' samples are not drawn.
    void correlation()
    {
        QFETCH(int, kind);
        QFETCH(int, channel);
        QFETCH(QRgb, colour);
        QVector<unsigned short> same;
        // Gives 15 values from 0 to 65534, evenly spaced along the diagonal. The loop variable is
        // an int because the next step, 70215, would wrap around in an unsigned short and the loop
        // would not end.
        for (int v = 0; v <= 65535; v += 4681)
            same.append((unsigned short)v);
        for (int c = 0; c < 3; ++c) {
            // The other channels get just as many samples, all at (60000, 1000). They would form a
            // valid pair far from the diagonal, so drawing the wrong channel shows up.
            stat().samples[2 * c] = c == channel ? same : QVector<unsigned short>(same.size(), 60000);
            stat().samples[2 * c + 1] = c == channel ? same : QVector<unsigned short>(same.size(), 1000);
        }
        const int w = 300, h = 300, side = 290;
        const QImage image = draw(kind, w, h);
        for (unsigned short v : same) {
            // Both axes cover the full 16-bit range and the square is 290 wide. The middle value
            // 32767 maps to about (150, 150). For each sample the two distances from 5 add up to
            // 290, within the tolerance of the check on 289.
            const QPointF p = mapPoint(5, 5, side, side, 0, 65535, 65535, 0, v, v);
            QVERIFY2(colourNear(image, p, colour), qPrintable(QString("sample %1").arg(v)));
            // On the line from (294, 5) to (5, 294).
            QVERIFY(std::abs((p.x() - 5) + (p.y() - 5) - 289) <= 2.5);
        }
        // The off-diagonal point of the other channels' lists is not drawn.
        const QPointF off = mapPoint(5, 5, side, side, 0, 65535, 65535, 0, 60000, 1000);
        // This point maps to about (271, 291), inside the outline and clear of the diagonal, so
        // nothing but background belongs there.
        QVERIFY(!colourNear(image, off, colour));
        QCOMPARE(image.pixel(off.toPoint()), dark_grey);
    }

    void correlationMismatch_data()
    {
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::newRow("empty") << 0 << 0;
        // With 10 samples against 9 there is no telling which belong together, so the chart must
        // draw none instead of pairing the first nine.
        QTest::newRow("different lengths") << 10 << 9;
    }

    // Unpaired samples draw no points; outline and diagonal remain.
    void correlationMismatch()
    {
        QFETCH(int, first);
        QFETCH(int, second);
        stat().samples[0] = QVector<unsigned short>(first, 30000);
        stat().samples[1] = QVector<unsigned short>(second, 10000);
        const QImage image = draw(chart_pane::CorRed, 200, 200);
        // Searches the whole image, so a point drawn outside the square would be found too.
        QCOMPARE(countColour(image, qRgb(255, 0, 0), image.rect()), 0);
        QCOMPARE(image.pixel(5, 100), frame_grey);
        QVERIFY(colourNear(image, QPointF(100, 100), frame_grey));
    }

    void keyStepping_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("to");
        // The kinds form a ring. Right and Up go forward, Left and Down go back, and the step from
        // the last histogram to the first scatter plot is an ordinary one.
        QTest::newRow("blue histogram right") << int(chart_pane::HistogramBlu) << int(Qt::Key_Right) << int(chart_pane::CorRed);
        QTest::newRow("blue histogram up") << int(chart_pane::HistogramBlu) << int(Qt::Key_Up) << int(chart_pane::CorRed);
        QTest::newRow("last wraps to first") << int(chart_pane::CorBlu) << int(Qt::Key_Right) << int(chart_pane::Histogram1);
        QTest::newRow("first left wraps to last") << int(chart_pane::Histogram1) << int(Qt::Key_Left) << int(chart_pane::CorBlu);
        QTest::newRow("first down wraps to last") << int(chart_pane::Histogram1) << int(Qt::Key_Down) << int(chart_pane::CorBlu);
        QTest::newRow("back across the types") << int(chart_pane::CorRed) << int(Qt::Key_Down) << int(chart_pane::HistogramBlu);
        QTest::newRow("other keys keep the kind") << int(chart_pane::Histogram2) << int(Qt::Key_A) << int(chart_pane::Histogram2);
        // None is not part of the ring: without a chart, stepping must not bring one up.
        QTest::newRow("none stays none, right") << int(chart_pane::None) << int(Qt::Key_Right) << int(chart_pane::None);
        QTest::newRow("none stays none, left") << int(chart_pane::None) << int(Qt::Key_Left) << int(chart_pane::None);
    }

    void keyStepping()
    {
        QFETCH(int, from);
        QFETCH(int, key);
        QFETCH(int, to);
        pane->setChartKind(from);
        // The event goes straight to the pane, which is neither shown nor focused here. How focus
        // and shortcuts decide between widgets is left to arrowKeysFollowTheFocus().
        QTest::keyClick(pane.get(), Qt::Key(key));
        QCOMPARE(pane->kind(), to);
    }

    void arrowKeysFollowTheFocus_data()
    {
        QTest::addColumn<bool>("chart_focused");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("kind");    // chart kind afterwards
        QTest::addColumn<int>("frame");   // current frame afterwards, from frame 1
        // Each row changes one thing only: with the chart focused the kind moves and the frame
        // stays at 1, with the image pane focused it is the other way round.
        QTest::newRow("chart, right") << true << int(Qt::Key_Right) << int(chart_pane::Histogram2) << 1;
        QTest::newRow("chart, left") << true << int(Qt::Key_Left) << int(chart_pane::CorBlu) << 1;
        QTest::newRow("chart, up") << true << int(Qt::Key_Up) << int(chart_pane::Histogram2) << 1;
        QTest::newRow("pane, right") << false << int(Qt::Key_Right) << int(chart_pane::Histogram1) << 2;
        QTest::newRow("pane, left") << false << int(Qt::Key_Left) << int(chart_pane::Histogram1) << 0;
    }

    // With a sequence open, the focused chart takes the arrow keys although
    // Left and Right are the frame shortcuts; elsewhere they step frames.
    void arrowKeysFollowTheFocus()
    {
        QFETCH(bool, chart_focused);
        QFETCH(int, key);
        QFETCH(int, kind);
        QFETCH(int, frame);
        QTemporaryDir dir;
        for (const char* side : {"a", "b"}) {
            QVERIFY(QDir(dir.path()).mkdir(side));
            // Three frames per side, named f0 to f2, with red values 0, 40 and 80. Both
            // directories get the same names and images.
            for (int i = 0; i < 3; ++i)
                QVERIFY(tweyn_test::writeSolid(QString("%1/%2/f%3.png").arg(dir.path(), side).arg(i), 8, 6,
                                               {tweyn_test::v8(40 * i), 0, 0}));
        }
        window->warning_hook = [](const QString&) {};
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->openImageDirs(dir.path() + "/a", dir.path() + "/b"));
        // The expected kinds in the rows count from this one, so the test waits until opening the
        // sequence has selected it.
        QTRY_COMPARE(window->chart->kind(), int(chart_pane::Histogram1));
        // The middle frame of three leaves room to step either way, to 0 or to 2.
        QVERIFY(window->gotoFrame(1));
        QTRY_COMPARE(window->currentFrameIndex(), 1);

        QWidget* target = chart_focused ? static_cast<QWidget*>(window->chart)
                                        : static_cast<QWidget*>(window->first_pane);
        // The frame shortcuts act in the active window only. Made active
        // inside the application: the test programs share one X server,
        // and another program's window may hold the server's focus.
        QApplication::setActiveWindow(window.get());
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        // Repeated because waiting for the focus processes events, and the activation may have
        // been lost meanwhile.
        QApplication::setActiveWindow(window.get());
        QTest::keyClick(target, Qt::Key(key));
        QTRY_COMPARE(window->currentFrameIndex(), frame);
        QCOMPARE(window->chart->kind(), kind);
    }

    void mouseStepping_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("to");
        QTest::newRow("left click wraps") << int(chart_pane::CorBlu) << int(Qt::LeftButton) << int(chart_pane::Histogram1);
        QTest::newRow("left click steps") << int(chart_pane::Histogram2) << int(Qt::LeftButton) << int(chart_pane::HistogramRed);
        QTest::newRow("right press keeps") << int(chart_pane::CorBlu) << int(Qt::RightButton) << int(chart_pane::CorBlu);
        QTest::newRow("middle press keeps") << int(chart_pane::HistogramGrn) << int(Qt::MiddleButton) << int(chart_pane::HistogramGrn);
        QTest::newRow("none ignores clicks") << int(chart_pane::None) << int(Qt::LeftButton) << int(chart_pane::None);
    }

    void mouseStepping()
    {
        QFETCH(int, from);
        QFETCH(int, button);
        QFETCH(int, to);
        pane->setChartKind(from);
        // Press and release are sent apart so that the kind can be checked in between: the step
        // comes with the press, and the release must not add a second one.
        QTest::mousePress(pane.get(), Qt::MouseButton(button), {}, QPoint(10, 10));
        QCOMPARE(pane->kind(), to);
        QTest::mouseRelease(pane.get(), Qt::MouseButton(button), {}, QPoint(10, 10));
        QCOMPARE(pane->kind(), to);
    }

    void contextMenu_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("state");
        QTest::newRow("no pair") << int(NoImage) << int(chart_pane::None)
                                 << "--,--,--,--,--,--,--,--,--";
        // The kind stays checked although every entry is disabled: the check mark follows the
        // pane's kind, the enabling follows the display mode.
        QTest::newRow("no pair, kind left over") << int(NoImage) << int(chart_pane::CorGrn)
                                                 << "--,--,--,--,--,--,-c,--,--";
        QTest::newRow("pair shown") << int(Wiper) << int(chart_pane::HistogramRed)
                                    << "e-,e-,ec,e-,e-,e-,e-,e-,e-";
        QTest::newRow("pair, last kind") << int(SplitVertically) << int(chart_pane::CorBlu)
                                         << "e-,e-,e-,e-,e-,e-,e-,ec,e-";
        // The difference histogram adds its count axis choice.
        QTest::newRow("difference histogram") << int(Difference) << int(chart_pane::DiffHistogram)
                                              << "e-,e-,e-,e-,e-,e-,e-,e-,ec,e-,e-";
    }

    // Nine entries in kind order, enabled only with an image pair, the
    // current kind checked.
    void contextMenu()
    {
        QFETCH(int, mode);
        QFETCH(int, kind);
        QFETCH(QString, state);
        pane->show();
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        // The mode is written directly, so no images have to be loaded: the menu needs to see only
        // that the mode is not NoImage.
        window->display_mode = short(mode);
        pane->setChartKind(kind);
        QCOMPARE(menuState(), state);
        window->display_mode = NoImage;
    }

    // A menu choice takes effect only once the pane is set up, and only
    // for kinds 1 to 9.
    void menuChoice()
    {
        // The pane made in init() is already set up, so the state before setUp() needs a new one.
        chart_pane fresh(nullptr);
        fresh.owner = window.get();
        fresh.createChartMenu();
        // The list starts at kind 1, so index 4 is kind 5, the blue histogram. Before setUp() the
        // trigger must leave the kind at None.
        fresh.kind_actions[4]->trigger();
        QCOMPARE(fresh.kind(), int(chart_pane::None));
        fresh.setUp();
        fresh.kind_actions[4]->trigger();
        QCOMPARE(fresh.kind(), int(chart_pane::HistogramBlu));
        // The kind chosen is read from the action's data, not from its place in the menu. A value
        // of 10 is past the last kind, so the current one is kept.
        fresh.kind_actions[0]->setData(10);
        fresh.kind_actions[0]->trigger();
        QCOMPARE(fresh.kind(), int(chart_pane::HistogramBlu));
    }

    void dockTitle_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("label");
        QTest::newRow("histogram 1") << int(chart_pane::Histogram1) << "Histogram Image 1";
        QTest::newRow("green histogram") << int(chart_pane::HistogramGrn) << "Histogram Green";
        QTest::newRow("blue scatter") << int(chart_pane::CorBlu) << "Correlation Blue";
        QTest::newRow("none keeps the title") << int(chart_pane::None) << QString();
    }

    // Drawing names the current kind in the chart dock's title.
    void dockTitle()
    {
        QFETCH(int, kind);
        QFETCH(QString, label);
        QVERIFY2(window->chart_dock, "the window creates the chart dock");
        // A known title to start from. For None it must still be there after drawing, which an
        // empty label in the data row stands for.
        window->chart_dock->setWindowTitle("general");
        // The image is not needed; painting is what sets the title. The pane finds the dock
        // through its owner, although it does not sit in that dock itself.
        draw(kind, 120, 120);
        QCOMPARE(window->chart_dock->windowTitle(), label.isEmpty() ? QString("general") : label);
    }

    // A loaded pair of solid images: the chart switches to the first
    // histogram, whose red spike sits at the top over the red value's bin;
    // the red scatter is one point off the diagonal.
    void loadedPair()
    {
        QTemporaryDir dir;
        const QString first = dir.path() + "/a.png", second = dir.path() + "/b.png";
        using tweyn_test::v8;
        QVERIFY(tweyn_test::writeSolid(first, 20, 10, {v8(200), v8(100), v8(50)}));
        QVERIFY(tweyn_test::writeSolid(second, 20, 10, {v8(50), v8(100), v8(200)}));
        window->warning_hook = [](const QString&) {};
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->openImagePair(first, second));
        chart_pane* chart = window->chart;
        // Opening the pair has to select the kind itself, since this test has not set one on the
        // window's chart.
        QCOMPARE(chart->kind(), int(chart_pane::Histogram1));
        QImage image = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(window->chart_dock->windowTitle(), QString("Histogram Image 1"));

        const mokq_FrameImageStat& s = *window->frame_stat;
        // In a solid image every pixel falls into the same red bin, so the number of samples is
        // also the height of the spike and the largest count.
        const int n = s.samples[0].size();
        QVERIFY(n > 0);
        // Finds the bin that holds the red value; -1 would mean that the bins leave a gap there.
        int bin = -1;
        for (int j = 0; j < s.bin_lower.size(); ++j)
            if (s.bin_lower[j] <= v8(200) && v8(200) <= s.bin_upper[j])
                bin = j;
        QVERIFY(bin > 0);
        const int w = chart->width(), h = chart->height();
        const double y_max = n * 1.05, m = 2 * y_max / 65535;
        // The same mapping as in histogramCurves(), but with the edges of the bins the window
        // really built.
        const QPointF spike = mapPoint(5, 5, w - 10, h - 22, s.bin_lower.first() - 2, s.bin_upper.last() + 2,
                                       y_max + m, -m, (s.bin_lower[bin] + s.bin_upper[bin]) / 2, n);
        // The axis ends at 1.05 times the largest count, so the spike belongs close to the top.
        // With 200 samples it is about 10.5 / 211, or 5 percent, below the upper edge; a tenth is
        // allowed.
        QVERIFY(spike.y() < 5 + 0.1 * (h - 22));
        QVERIFY(colourNear(image, spike, qRgb(255, 0, 0)));

        chart->setChartKind(chart_pane::CorRed);
        image = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const int side = std::min(w - 10, h - 10);
        // First image across, second upwards: red 200 against 50 lies right of the diagonal and
        // low down. Swapped axes would put the point on the other side.
        const QPointF point = mapPoint(w / 2 - side / 2, h / 2 - side / 2, side, side, 0, 65535, 65535, 0,
                                       v8(200), v8(50));
        QVERIFY(colourNear(image, point, qRgb(255, 0, 0)));
        QCOMPARE(window->chart_dock->windowTitle(), QString("Correlation Red"));
    }

    // A 20 x 10 image beside a 26 x 14 one: its histogram counts its own
    // 200 pixels, bin for bin as counted from the values written, and the
    // correlation pairs only the pixels both images have.
    void paddingLeftOutOfTheCharts()
    {
        QTemporaryDir dir;
        const QString small = dir.path() + "/small.png", large = dir.path() + "/large.png";
        // The largest value is 1000 * 19 + 2500 * 9 = 41500, so neither it nor its complement in
        // the green channel leaves the 16-bit range.
        auto value = [](int x, int y) { return (unsigned short)(1000 * x + 2500 * y); };
        QVERIFY(tweyn_test::writeImage(small, 20, 10, 16, [&](int x, int y) {
            return tweyn_test::Rgb16{value(x, y), (unsigned short)(65535 - value(x, y)), 7};
        }));
        QVERIFY(tweyn_test::writeSolid(large, 26, 14, {40000, 40000, 40000}, 16));
        // Far more than the 364 pixels of the larger image, so no pixel is left out by sampling
        // and the exact sizes below can be expected.
        window->properties->statSampleCount.Set(1000000);
        window->warning_hook = [](const QString&) {};
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // The smaller image is opened second, which is why its lists are read with side 1 below.
        QVERIFY(window->openImagePair(large, small));
        QCOMPARE(window->image_matrices[3].columns, 26);
        const mokq_FrameImageStat& s = *window->frame_stat;
        QVector<int> red(256, 0), green(256, 0);
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                // Counted from the formula, independently of the window. The 256 bins are 256
                // wide, so 41500 belongs in bin 162, which covers 41472 to 41727.
                ++red[value(x, y) / 256];
                ++green[(65535 - value(x, y)) / 256];
            }
        QCOMPARE(s.counts[mokq_FrameImageStat::listIndex(0, 1)], red);
        QCOMPARE(s.counts[mokq_FrameImageStat::listIndex(1, 1)], green);
        // Blue is 7 throughout, so all 200 pixels are in the first bin. Padding counted along with
        // them would raise the number.
        QCOMPARE(s.counts[mokq_FrameImageStat::listIndex(2, 1)].value(0), 200);
        QCOMPARE(s.samples[mokq_FrameImageStat::listIndex(0, 0)].size(), 26 * 14);
        QVector<unsigned short> xs, ys;
        // The first image has 364 samples and the second 200. Pairing must drop the 164 that have
        // no partner and keep the rest in order, so that the second list comes back unchanged.
        s.pairedSamples(0, &xs, &ys);
        QCOMPARE(xs.size(), 200);
        QVERIFY(std::all_of(xs.begin(), xs.end(), [](unsigned short v) { return v == 40000; }));
        QCOMPARE(ys, s.samples[mokq_FrameImageStat::listIndex(0, 1)]);
    }

    // The difference histogram of a pair whose red differs by -3 (10
    // pixels) and +5 (20 pixels), green not at all and blue by +2
    // everywhere: the engine's counts, the curves at them on a linear or a
    // log count axis, the threshold's edges, and its place in the cycle of
    // the difference view.
    void differenceHistogram_data()
    {
        QTest::addColumn<bool>("log_count");
        QTest::newRow("linear counts") << false;
        QTest::newRow("log counts") << true;
    }

    void differenceHistogram()
    {
        QFETCH(bool, log_count);
        QTemporaryDir dir;
        const QString first = dir.path() + "/a.png", second = dir.path() + "/b.png";
        using tweyn_test::v8;
        QVERIFY(tweyn_test::writeSolid(first, 20, 10, {v8(100), v8(100), v8(100)}));
        QVERIFY(tweyn_test::writeImage(second, 20, 10, 8, [](int x, int y) {
            // Differences are first minus second. Ten pixels of row 0 get 103, which gives -3; ten
            // in each of rows 1 and 2 get 95, which gives +5 for 20 pixels; the remaining 170 are
            // equal.
            const int red = x < 10 && y == 0 ? 103 : x < 10 && y <= 2 ? 95 : 100;
            return tweyn_test::Rgb16{v8(red), v8(100), v8(98)};
        }));
        window->properties->diffThreshold.Set(3);
        window->warning_hook = [](const QString&) {};
        window->resize(1000, 700);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->openImagePair(first, second));
        const mokq_DifferenceHistogram* d = window->measure->currentHistogram();
        QVERIFY(d);
        QCOMPARE(d->unit_bits, 8);
        QCOMPARE(d->low, -3);
        QCOMPARE(d->high, 5);
        QCOMPARE(d->bin_width, 1);
        // Entry i counts the difference low + i, so index 0 is -3, index 3 is 0 and index 8 is +5.
        // The three channels share this range, and each list adds up to the 200 pixels.
        QCOMPARE(d->counts[0], (QVector<qint64>{10, 0, 0, 170, 0, 0, 0, 0, 20}));
        QCOMPARE(d->counts[1], (QVector<qint64>{0, 0, 0, 200, 0, 0, 0, 0, 0}));
        QCOMPARE(d->counts[2], (QVector<qint64>{0, 0, 0, 0, 0, 200, 0, 0, 0}));

        chart_pane* chart = window->chart;
        // The difference histogram is in the cycle only in this view, so the mode has to change
        // before the key is sent.
        window->switchDisplayMode(Difference);
        chart->setChartKind(chart_pane::CorBlu);
        QTest::keyClick(chart, Qt::Key_Right);
        QCOMPARE(chart->kind(), int(chart_pane::DiffHistogram));
        QVERIFY(chart->log_count_action);
        chart->log_count_action->setChecked(log_count);
        const QImage image = chart->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(window->chart_dock->windowTitle(), QString("Difference Histogram"));
        const int w = chart->width(), h = chart->height();
        // One is added before the logarithm so that an empty bin stays at 0; 200 pixels become
        // about 2.3.
        auto level = [log_count](double n) { return log_count ? std::log10(1 + n) : n; };
        // The top is 210 on the linear axis and about 2.42 on the logarithmic one. The lower
        // limits of 100 and 1 apply to small counts and are not reached here.
        const double y_max = std::max(level(200) * 1.05, log_count ? 1.0 : 100.0), m = 2 * y_max / 65535;
        // The horizontal range is one difference wider on each side, -4 to 6 here, so the
        // outermost counts do not sit on the frame.
        auto at = [&](double x, double count) {
            return mapPoint(5, 5, w - 10, h - 22, d->low - 1, d->high + 1, y_max + m, -m, x, level(count));
        };
        QVERIFY(colourNear(image, at(-3, 10), qRgb(255, 0, 0)));
        QVERIFY(colourNear(image, at(5, 20), qRgb(255, 0, 0)));
        QVERIFY(colourNear(image, at(2, 200), qRgb(0, 0, 255)));
        // The threshold 3: dashed lines at -3.5 and 3.5, none at 4.5.
        for (double x : {-3.5, 3.5, 4.5}) {
            const int column = int(std::floor(at(x, 0).x()));
            // Counts yellow in a strip three columns wide over the plot's height. The lines are
            // dashed, so more than a quarter of the rows is enough. The one at 4.5 must be absent,
            // which pins the edge half a step beyond the threshold.
            const int yellow = countColour(image, qRgb(255, 255, 0), QRect(column - 1, 5, 3, h - 22));
            QVERIFY2(x == 4.5 ? yellow == 0 : yellow > (h - 22) / 4, qPrintable(QString::number(x)));
        }

        // From the ninth kind the ring closes to the first, and one step back returns to it.
        QTest::keyClick(chart, Qt::Key_Right);
        QCOMPARE(chart->kind(), int(chart_pane::Histogram1));
        QTest::keyClick(chart, Qt::Key_Left);
        QCOMPARE(chart->kind(), int(chart_pane::DiffHistogram));
        // Outside the difference view the cycle is the eight kinds.
        window->switchDisplayMode(FirstImage);
        // The same start and key as before, but another display mode: now the step from the last
        // scatter plot skips the ninth kind.
        chart->setChartKind(chart_pane::CorBlu);
        QTest::keyClick(chart, Qt::Key_Right);
        QCOMPARE(chart->kind(), int(chart_pane::Histogram1));
        window->properties->diffThreshold.Set(0);
    }

    // Menu entries in kind order; a language change relabels them and the
    // title of the kind shown.
    void labels()
    {
        QStringList texts;
        for (QAction* a : pane->kind_actions)
            texts << a->text();
        QCOMPARE(texts, (QStringList{"Histogram Image 1", "Histogram Image 2", "Histogram Red",
                                     "Histogram Green", "Histogram Blue", "Correlation Red",
                                     "Correlation Green", "Correlation Blue", "Difference Histogram"}));
        // Setting the language does not touch the pane by itself here; the test calls the
        // relabelling itself, so the menu can be checked without the properties dialog.
        window->properties->language.Set(59);
        pane->relabelChartMenu();
        QCOMPARE(pane->kind_actions[6]->text(), QString::fromUtf8("画像の相関：緑"));
        pane->setChartKind(chart_pane::HistogramRed);
        // The title is updated by a direct call, without any painting, as is needed when the
        // language changes while the kind stays the same.
        pane->updateChartTitle();
        QCOMPARE(window->chart_dock->windowTitle(), QString::fromUtf8("ヒストグラム：赤"));
        window->properties->language.Set(31);
    }
};

QTEST_MAIN(tst_chart_pane)
#include "tst_chart_pane.moc"

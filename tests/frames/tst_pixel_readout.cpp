// The coordinate and colour readout under the cursor: the pixel each pane
// draws in each mode, both sides' values after their divisors, outside.

// std
#include <cmath>

// Qt
#include <QAction>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSet>

// Local
#include "frames_fixture.h"
#include "scope_pane.h"

using namespace frames_test;
using tweyn_test::Rgb16;

namespace {

constexpr int kW = 4;
constexpr int kH = 3;

// Side 0: 8-bit values (x, y from the top as written).
Rgb16 first8(int x, int y) { return Rgb16{(unsigned short)(60 * x), (unsigned short)(100 * y), (unsigned short)(10 + x + 3 * y)}; }
// Side 1: 16-bit values that no 8-bit image could hold.
Rgb16 second16(int x, int y)
{
    return Rgb16{(unsigned short)(1000 * x + 100 * y + 7), (unsigned short)(20000 + 3000 * y + x),
                 (unsigned short)(65535 - 111 * (x + 4 * y))};
}

// Expected colour part at image pixel (column, row from the bottom).
QString expectedColours(int column, int row)
{
    if (column < 0 || row < 0 || column >= kW || row >= kH)
        return QStringLiteral("[**,**,**]/[**,**,**]");
    const int y = kH - 1 - row;
    const Rgb16 a = first8(column, y);
    const Rgb16 b = second16(column, y);
    return QStringLiteral("[%1,%2,%3]/[%4,%5,%6]").arg(a.r).arg(a.g).arg(a.b).arg(b.r).arg(b.g).arg(b.b);
}

// Counts the palette changes a widget receives.
class PaletteChangeCounter : public QObject
{
public:
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::PaletteChange)
            ++count;
        return false;
    }
};

const char* modeAction(short mode)
{
    switch (mode) {
    case FirstImage: return "action_view_first_image";
    case SecondImage: return "action_view_second_image";
    case Wiper: return "action_view_wiper";
    case SplitHorizontally: return "action_view_split_horizontally";
    case SplitVertically: return "action_view_split_vertically";
    default: return "";
    }
}

} // namespace

class tst_pixel_readout : public QObject
{
    Q_OBJECT

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    bool switchTo(short mode);
    const mokq_PanePara* para(const QString& name) const;
    // Viewport point (x from the left, y from the bottom) at the centre of
    // image pixel (column, row) in the given view.
    static QPoint viewportAt(const mokq_PanePara& view, int column, int row);
    scope_pane* pane(int kind) const;

    QTemporaryDir dir;
    WindowFixture fx;

private slots:
    void initTestCase();
    void cleanupTestCase();

    void readout_data();
    void readout();
    void mouseMoveReachesReadout();
    void repeatedReadoutLeavesLabelAlone();
    void readoutRepaintsNoPane();
    void readoutNamesDrawnPixel_data();
    void readoutNamesDrawnPixel();
    void ignored_data();
    void ignored();
    void paddingReadsAsNoPixel_data();
    void paddingReadsAsNoPixel();
    void coordinateAtPixelEdges_data();
    void coordinateAtPixelEdges();
};

void tst_pixel_readout::initTestCase()
{
    tweyn_test::initEnvironment();
    QVERIFY(dir.isValid());
    QVERIFY(tweyn_test::writeImage(path("a8.png"), kW, kH, 8, [](int x, int y) {
        const Rgb16 c = first8(x, y);
        return Rgb16{tweyn_test::v8(c.r), tweyn_test::v8(c.g), tweyn_test::v8(c.b)};
    }));
    QVERIFY(tweyn_test::writeImage(path("b16.png"), kW, kH, 16, second16));
    QVERIFY(fx.create());
    QVERIFY(fx.window->openImagePair(path("b16.png"), path("a8.png")));
    QCOMPARE(fx.window->image_infos[0]->value_divisor, 257);
    QCOMPARE(fx.window->image_infos[1]->value_divisor, 1);
}

void tst_pixel_readout::cleanupTestCase()
{
    fx.destroy();
}

bool tst_pixel_readout::switchTo(short mode)
{
    if (fx.window->display_mode != mode) {
        QAction* action = fx.window->findChild<QAction*>(QLatin1String(modeAction(mode)));
        if (!action || !action->isEnabled())
            return false;
        action->trigger();
    }
    QCoreApplication::processEvents();
    return fx.window->display_mode == mode;
}

const mokq_PanePara* tst_pixel_readout::para(const QString& name) const
{
    const mokq_ScreenPara& screen = *fx.window->screen_para;
    if (name == QLatin1String("single")) return &screen.single;
    if (name == QLatin1String("side_first")) return &screen.side_first;
    if (name == QLatin1String("side_second")) return &screen.side_second;
    if (name == QLatin1String("stack_first")) return &screen.stack_first;
    if (name == QLatin1String("stack_second")) return &screen.stack_second;
    return fx.window->flip_para;
}

QPoint tst_pixel_readout::viewportAt(const mokq_PanePara& view, int column, int row)
{
    const double x = view.viewport_width / 2.0 + (column + 0.5 - view.center_x) * view.zoom;
    const double y = view.viewport_height / 2.0 + (row + 0.5 - view.center_y) * view.zoom;
    return QPoint((int)std::lround(x), (int)std::lround(y));
}

scope_pane* tst_pixel_readout::pane(int kind) const
{
    return kind == 1 ? fx.window->first_pane : kind == 2 ? fx.window->second_pane : fx.window->index_pane;
}

void tst_pixel_readout::readout_data()
{
    QTest::addColumn<short>("mode");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("view");  // the parameter set that draws that pane in that mode
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");       // from the bottom

    QTest::newRow("first, bottom-left") << (short)FirstImage << 1 << "single" << 0 << 0;
    QTest::newRow("first, top-right") << (short)FirstImage << 1 << "single" << 3 << 2;
    QTest::newRow("first, top row") << (short)FirstImage << 1 << "single" << 1 << 2;
    QTest::newRow("first, bottom row") << (short)FirstImage << 1 << "single" << 2 << 0;
    QTest::newRow("first, floor at -0.5") << (short)FirstImage << 1 << "single" << -1 << 1;
    QTest::newRow("first, below") << (short)FirstImage << 1 << "single" << 1 << -1;
    QTest::newRow("first, right of") << (short)FirstImage << 1 << "single" << 4 << 1;
    QTest::newRow("first, above") << (short)FirstImage << 1 << "single" << 2 << 3;
    QTest::newRow("second image") << (short)SecondImage << 1 << "single" << 2 << 1;
    QTest::newRow("wiper") << (short)Wiper << 1 << "single" << 1 << 1;
    QTest::newRow("side by side, first pane") << (short)SplitHorizontally << 1 << "side_first" << 0 << 2;
    QTest::newRow("side by side, second pane") << (short)SplitHorizontally << 2 << "side_second" << 3 << 0;
    QTest::newRow("stacked, first pane") << (short)SplitVertically << 1 << "stack_first" << 2 << 2;
    QTest::newRow("stacked, second pane") << (short)SplitVertically << 2 << "stack_second" << 1 << 0;
    QTest::newRow("stacked, second pane outside") << (short)SplitVertically << 2 << "stack_second" << -2 << 0;
    QTest::newRow("index, wiper") << (short)Wiper << 3 << "flip" << 3 << 1;
    QTest::newRow("index, stacked") << (short)SplitVertically << 3 << "flip" << 0 << 0;
}

void tst_pixel_readout::readout()
{
    QFETCH(short, mode);
    QFETCH(int, kind);
    QFETCH(QString, view);
    QFETCH(int, column);
    QFETCH(int, row);

    QVERIFY(switchTo(mode));
    const QPoint at = viewportAt(*para(view), column, row);
    fx.window->coordinate_label->setText(QString());
    fx.window->showPixelReadout((short)kind, at.x(), at.y());

    const QString text = fx.window->coordinate_label->text();
    const QRegularExpression format(QStringLiteral("^Coo\\(([ \\-0-9.]{7,}),([ \\-0-9.]{7,})\\): Color(.*)$"));
    const QRegularExpressionMatch match = format.match(text);
    QVERIFY2(match.hasMatch(), qPrintable(text));
    const double px = match.captured(1).toDouble();
    const double py = match.captured(2).toDouble();
    QCOMPARE(match.captured(1), QString::asprintf("%7.2f", px));
    QCOMPARE(match.captured(2), QString::asprintf("%7.2f", py));
    QVERIFY2(px > column && px < column + 1, qPrintable(text));
    QVERIFY2(py > row && py < row + 1, qPrintable(text));
    QCOMPARE(match.captured(3), expectedColours(column, row));
    QCOMPARE(fx.window->coordinate_label->backgroundRole(), QPalette::Base);
}

void tst_pixel_readout::mouseMoveReachesReadout()
{
    QVERIFY(switchTo(FirstImage));
    scope_pane* first = fx.window->first_pane;
    const QPoint at = viewportAt(fx.window->screen_para->single, 3, 0);
    fx.window->coordinate_label->setText(QString());
    // Widget coordinates count y downwards from the top edge.
    QMouseEvent move(QEvent::MouseMove, QPointF(at.x(), first->height() - at.y()), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(first, &move);
    QVERIFY2(fx.window->coordinate_label->text().endsWith(QStringLiteral(": Color") + expectedColours(3, 0)),
             qPrintable(fx.window->coordinate_label->text()));
}

// Mouse moves over one pixel repeat the same readout: the label gets its
// text and role once and is not touched again.
void tst_pixel_readout::repeatedReadoutLeavesLabelAlone()
{
    QVERIFY(switchTo(FirstImage));
    const QPoint at = viewportAt(fx.window->screen_para->single, 2, 1);
    QLabel* label = fx.window->coordinate_label;
    fx.window->showPixelReadout(1, at.x(), at.y());
    const QString text = label->text();
    QCOMPARE(label->backgroundRole(), QPalette::Base);

    PaletteChangeCounter counter;
    label->installEventFilter(&counter);
    for (int i = 0; i < 3; ++i)
        fx.window->showPixelReadout(1, at.x(), at.y());
    label->removeEventFilter(&counter);
    QCOMPARE(label->text(), text);
    QCOMPARE(counter.count, 0);
}

namespace {
// Counts paint events of the watched widgets and, application-wide, the
// exposures that come from outside (another window mapped over this one).
class PaintCounter : public QObject
{
public:
    QSet<QObject*> watched;
    QHash<QObject*, int> paints;
    int exposures = 0;
    PaintCounter() { qApp->installEventFilter(this); }
    ~PaintCounter() override { qApp->removeEventFilter(this); }
    void reset()
    {
        paints.clear();
        exposures = 0;
    }
    int total() const
    {
        int n = exposures;
        for (int p : paints)
            n += p;
        return n;
    }
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched.contains(object))
            ++paints[object];
        else if (event->type() == QEvent::Expose)
            ++exposures;
        return false;
    }
    // Waits until nothing has been painted or exposed for `quiet_ms`.
    bool settle(int quiet_ms = 300, int limit_ms = 20000)
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const int before = total();
            QTest::qWait(quiet_ms);
            if (total() == before)
                return true;
            if (clock.elapsed() > limit_ms)
                return false;
        }
    }
};
} // namespace

// Mouse moves in a mode where nothing follows the mouse change only the
// readout label: no image pane is repainted.
void tst_pixel_readout::readoutRepaintsNoPane()
{
    QVERIFY(switchTo(FirstImage));
    scope_window& w = *fx.window;
    PaintCounter counter;
    counter.watched = {w.first_pane, w.second_pane, w.index_pane, w.coordinate_label};
    const QPoint centre(w.first_pane->width() / 2, w.first_pane->height() / 2);
    // Paints that an exposure from outside caused say nothing about the
    // mouse: such a round is moved again.
    for (int round = 0;; ++round) {
        QVERIFY2(counter.settle(), "the window kept painting");
        counter.reset();
        for (int step = 0; step < 5; ++step) {
            QMouseEvent move(QEvent::MouseMove, QPointF(centre + QPoint(step * 7 + round, step * 3)), Qt::NoButton,
                             Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(w.first_pane, &move);
            QCoreApplication::processEvents();
        }
        QTRY_VERIFY(counter.paints.value(w.coordinate_label) > 0);
        QVERIFY2(counter.settle(), "the window kept painting");
        if (counter.exposures == 0)
            break;
        QVERIFY2(round < 20, "the window was exposed in every round");
    }
    QCOMPARE(counter.paints.value(w.first_pane), 0);
    QCOMPARE(counter.paints.value(w.index_pane), 0);
}

void tst_pixel_readout::readoutNamesDrawnPixel_data()
{
    QTest::addColumn<int>("zoom_steps");  // zViewShift after 1:1; negative zooms in
    QTest::newRow("1:1") << 0;
    QTest::newRow("zoomed in, fractional") << -37;
}

// Over every pane pixel that shows the first image, the readout's first
// colour is the colour drawn there: the readout and the drawing agree on
// which image pixel lies under the cursor, at the pixel edges too.
void tst_pixel_readout::readoutNamesDrawnPixel()
{
    QFETCH(int, zoom_steps);
    QVERIFY(switchTo(FirstImage));
    scope_window& w = *fx.window;
    w.screen_para->viewOneToOne();
    w.screen_para->zViewShift(zoom_steps);
    scope_pane* first = w.first_pane;
    first->repaint();
    QCoreApplication::processEvents();
    const QImage picture = first->grabFrameBuffer().convertToFormat(QImage::Format_RGB32);

    int checked = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb drawn = picture.pixel(x, y);
            if ((drawn & 0xffffff) == 0)
                continue;  // margin around the image
            QMouseEvent move(QEvent::MouseMove, QPointF(x, y), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
            QApplication::sendEvent(first, &move);
            const QString text = w.coordinate_label->text();
            const QString expected = QStringLiteral(": Color[%1,%2,%3]/").arg(qRed(drawn)).arg(qGreen(drawn)).arg(qBlue(drawn));
            QVERIFY2(text.contains(expected), qPrintable(QStringLiteral("at (%1, %2): %3, drawn %4")
                                                              .arg(x).arg(y).arg(text, expected)));
            ++checked;
        }
    QVERIFY(checked >= kW * kH);
    w.screen_para->flipRecenter();
}

void tst_pixel_readout::ignored_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("switching");
    QTest::addColumn<bool>("loading");

    QTest::newRow("while switching") << 1 << true << false;
    QTest::newRow("while loading") << 1 << false << true;
    QTest::newRow("index pane while switching") << 3 << true << false;
    QTest::newRow("no such pane") << 4 << false << false;
    QTest::newRow("pane kind 0") << 0 << false << false;
}

void tst_pixel_readout::ignored()
{
    QFETCH(int, kind);
    QFETCH(bool, switching);
    QFETCH(bool, loading);

    QVERIFY(switchTo(FirstImage));
    const QPoint at = viewportAt(fx.window->screen_para->single, 1, 1);
    const QString marker = QStringLiteral("unchanged");
    fx.window->coordinate_label->setText(marker);
    fx.window->screen_para->switching = switching;
    fx.window->frameLoading = loading;
    fx.window->showPixelReadout((short)kind, at.x(), at.y());
    fx.window->screen_para->switching = false;
    fx.window->frameLoading = false;
    QCOMPARE(fx.window->coordinate_label->text(), marker);
}

void tst_pixel_readout::paddingReadsAsNoPixel_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");  // from the bottom
    QTest::addColumn<QString>("colours");

    // Side 0 is 5 x 2, side 1 is 2 x 4: both are padded to 5 x 4 and sit at
    // the top left as shown.
    QTest::newRow("on both images") << 0 << 3 << "[200,100,50]/[10,20,30]";
    QTest::newRow("beside the narrow image") << 4 << 3 << "[200,100,50]/[**,**,**]";
    QTest::newRow("below the short image") << 1 << 0 << "[**,**,**]/[10,20,30]";
    QTest::newRow("on neither") << 4 << 0 << "[**,**,**]/[**,**,**]";
}

// Where a side's image has no pixel, its padding reads as no value.
void tst_pixel_readout::paddingReadsAsNoPixel()
{
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(QString, colours);
    using tweyn_test::v8;
    QVERIFY(tweyn_test::writeSolid(path("pad_a.png"), 5, 2, Rgb16{v8(200), v8(100), v8(50)}));
    QVERIFY(tweyn_test::writeSolid(path("pad_b.png"), 2, 4, Rgb16{v8(10), v8(20), v8(30)}));
    QVERIFY(fx.window->openImagePair(path("pad_b.png"), path("pad_a.png")));
    QVERIFY(switchTo(FirstImage));
    QTRY_COMPARE(fx.window->image_matrices[3].columns, 5);

    const QPoint at = viewportAt(fx.window->screen_para->single, column, row);
    fx.window->showPixelReadout(1, at.x(), at.y());
    const QString text = fx.window->coordinate_label->text();
    QVERIFY2(text.endsWith(QStringLiteral(": Color") + colours), qPrintable(text));

    QVERIFY(fx.window->openImagePair(path("b16.png"), path("a8.png")));
    QTRY_COMPARE(fx.window->image_matrices[0].columns, kW);
}

void tst_pixel_readout::coordinateAtPixelEdges_data()
{
    QTest::addColumn<double>("px");   // image coordinate under the pane's centre pixel
    QTest::addColumn<double>("py");
    QTest::addColumn<QString>("coordinates");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");
    QTest::newRow("just left of an edge") << 1.997 << 1.5 << "   1.99,   1.50" << 1 << 1;
    QTest::newRow("on an edge") << 2.0 << 1.5 << "   2.00,   1.50" << 2 << 1;
    QTest::newRow("just below an edge") << 2.5 << 0.9995 << "   2.50,   0.99" << 2 << 0;
    QTest::newRow("just inside the top") << 0.004 << 2.9951 << "   0.00,   2.99" << 0 << 2;
}

// The coordinate's whole part is the pixel whose values are shown, also a
// hair before a pixel edge (where rounding to two decimals would not be).
void tst_pixel_readout::coordinateAtPixelEdges()
{
    QFETCH(double, px);
    QFETCH(double, py);
    QFETCH(QString, coordinates);
    QFETCH(int, column);
    QFETCH(int, row);
    QVERIFY(switchTo(FirstImage));
    mokq_ScreenPara& view = *fx.window->screen_para;
    // A zoom that is no whole number keeps the centre where it is put.
    view.zoom = 100.5;
    const mokq_PanePara& single = view.single;
    const int x = single.viewport_width / 2, y = single.viewport_height / 2;
    // The readout converts the pane pixel's centre, (x + 0.5, y - 0.5).
    view.center_x = px - (x + 0.5 - single.viewport_width / 2.0) / view.zoom;
    view.center_y = py - (y - 0.5 - single.viewport_height / 2.0) / view.zoom;
    view.SetSingleConversion();
    fx.window->showPixelReadout(1, x, y);
    const QString text = fx.window->coordinate_label->text();
    QCOMPARE(text, QStringLiteral("Coo(%1): Color%2").arg(coordinates, expectedColours(column, row)));
    view.flipRecenter();
}

QTEST_MAIN(tst_pixel_readout)
#include "tst_pixel_readout.moc"

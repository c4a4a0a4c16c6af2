// Drawing of the chart kinds: background, histogram curves with the value
// bar, correlation scatter. All coordinates are pane pixels, y downwards.
#include "chart_pane.h"

// std
#include <algorithm>
#include <cmath>

// Qt
#include <QAction>
#include <QLinearGradient>
#include <QPainter>
#include <QPolygonF>
#include <QVector>

// Local
#include "frame_measure.h"
#include "mokimglib.h"
#include "scope_window.h"

namespace {

// Maps data values onto a plot rectangle of inclusive pixel bounds
// (left, top, width, height). The data window runs from x_left to x_right
// and from y_top (largest value, drawn at the top) down to y_bottom. Each
// data unit is a cell: [x_left - 0.5, x_right + 0.5] spans width + 1 pixels
// from left - 0.5, and [y_bottom - 0.5, y_top + 0.5] spans height + 1 pixels
// downwards from top - 0.5. The y scale is negative; its cell count is
// y_bottom - y_top - 1 and the top cell's upper edge is y_top + 0.5, so y
// mirrors x exactly. (Anchoring at y_top - 0.5 with a count of
// y_bottom - y_top + 1 would push the top of small ranges, such as
// histograms whose largest count is a few, far above the plot.)
struct PlotMapping
{
    PlotMapping(const QRect& plot, double x_left, double x_right, double y_top, double y_bottom)
    {
        sx = (plot.width() + 1.0) / (x_right - x_left + 1.0);
        ox = plot.left() - 0.5 - (x_left - 0.5) * sx;
        sy = (plot.height() + 1.0) / (y_bottom - y_top - 1.0);
        oy = plot.top() - 0.5 - (y_top + 0.5) * sy;
    }

    bool valid() const { return std::isfinite(sx) && std::isfinite(sy) && sx != 0.0 && sy != 0.0; }
    QPointF map(double x, double y) const { return QPointF(ox + x * sx, oy + y * sy); }

    double sx = 0.0, ox = 0.0, sy = 0.0, oy = 0.0;
};

// Painter coordinates equal pane pixels: viewport and window are the same.
void setPlotTransform(QPainter& painter, const QRect& rect)
{
    painter.setViewport(rect);
    painter.setWindow(rect);
}

// Outline of a rectangle whose drawn pixels are exactly its inclusive
// bounds (Qt's drawRect would add one pixel to the right and bottom).
QRect outlineRect(const QRect& rect)
{
    return rect.adjusted(0, 0, -1, -1);
}

// Colour of channel 0 red, 1 green, 2 blue: full for image 1 and the
// scatter, light for image 2 in the channel histograms.
QColor channelColor(int channel, bool light)
{
    static const double full[3][3] = {{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}};
    static const double pale[3][3] = {{1.0, 0.6, 0.6}, {0.6, 1.0, 0.6}, {0.6, 0.6, 1.0}};
    const double* rgb = light ? pale[channel] : full[channel];
    QColor color;
    color.setRgbF(rgb[0], rgb[1], rgb[2], 1.0);
    return color;
}

QPen curvePen(const QColor& color)
{
    return QPen(QBrush(color), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
}

QPen framePen()
{
    QPen pen(QColor(127, 127, 127));
    pen.setWidth(0);
    pen.setStyle(Qt::SolidLine);
    return pen;
}

struct Curve
{
    const QVector<int>* counts;
    QColor color;
};

// The value scale under the histogram plot, dark at the left, light at
// the right; (x, y, width, height) are inclusive pane-pixel bounds.
void drawGradientBar(QWidget* pane, int x, int y, int width, int height)
{
    QPainter painter(pane);
    const QRect bar(x, y, width, height);
    setPlotTransform(painter, bar);
    painter.setPen(QPen(QBrush(QColor(63, 63, 63)), 1, Qt::SolidLine));
    QLinearGradient gradient(QPointF(x, y), QPointF(x + width, y + height));
    gradient.setColorAt(0.0, Qt::black);
    gradient.setColorAt(1.0, Qt::white);
    painter.setBrush(QBrush(gradient));
    painter.drawRect(outlineRect(bar));
}

// Curves of bin counts over the bin centres, linear in counts up to y_max,
// then the plot frame and the value bar. Count lists shorter than the bins
// draw only the bins they hold.
void drawHistogramCurves(QWidget* pane, double y_max, const QVector<double>& lower,
                         const QVector<double>& upper, const QVector<Curve>& curves)
{
    const int w = pane->width();
    const int h = pane->height();
    const QRect plot(5, 5, w - 10, h - 22);
    const int bins = std::min(lower.size(), upper.size());
    if (bins <= 0 || plot.width() <= 0 || plot.height() <= 0)
        return;

    const double lo = lower[0];
    const double hi = upper[bins - 1];
    const double margin = 2.0 * y_max / 65535.0;
    const PlotMapping mapping(plot, lo - 2.0, hi + 2.0, y_max + margin, -margin);
    if (!mapping.valid())
        return;

    QPainter painter(pane);
    setPlotTransform(painter, plot);
    QPolygonF points(bins);
    for (const Curve& curve : curves) {
        if (!curve.counts)
            continue;
        const int n = std::min(bins, curve.counts->size());
        if (n <= 0)
            continue;
        for (int j = 0; j < n; ++j)
            points[j] = mapping.map((lower[j] + upper[j]) / 2.0, (*curve.counts)[j]);
        painter.setPen(curvePen(curve.color));
        painter.drawPolyline(points.constData(), n);
    }
    painter.setPen(framePen());
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(outlineRect(plot));
    painter.end();

    drawGradientBar(pane, 5, h - 18, w - 10, 12);
}

double yRange(int max_count)
{
    return max_count <= 0 ? 100.0 : max_count * 1.05;
}

} // namespace

void chart_pane::drawChart()
{
    switch (chart_kind) {
    case None:
        drawChartBackground();
        return;
    case Histogram1:
    case Histogram2:
        drawImageHistogram();
        break;
    case HistogramRed:
    case HistogramGrn:
    case HistogramBlu:
        drawChannelHistogram();
        break;
    case CorRed:
    case CorGrn:
    case CorBlu:
        drawCorrelation();
        break;
    case DiffHistogram:
        drawDifferenceHistogram();
        break;
    default:
        return;
    }
    updateChartTitle();
}

void chart_pane::drawChartBackground()
{
    if (!ready)
        return;
    QPainter painter(this);
    setPlotTransform(painter, rect());
    painter.setPen(QPen(QBrush(Qt::black), 1, Qt::SolidLine));
    painter.setBrush(QBrush(QColor(63, 63, 63), Qt::SolidPattern));
    painter.drawRect(outlineRect(rect()));
}

void chart_pane::drawImageHistogram()
{
    if (!ready)
        return;
    drawChartBackground();
    const mokq_FrameImageStat* stat = owner ? owner->frame_stat : nullptr;
    if (!stat)
        return;
    const int side = chart_kind == Histogram2 ? 1 : 0;
    const double y_max = yRange(stat->GetSideMaxFrequency(side));
    const QVector<Curve> curves = {
        {&stat->counts[mokq_FrameImageStat::listIndex(0, side)], QColor(Qt::red)},
        {&stat->counts[mokq_FrameImageStat::listIndex(1, side)], QColor(Qt::green)},
        {&stat->counts[mokq_FrameImageStat::listIndex(2, side)], QColor(Qt::blue)},
    };
    drawHistogramCurves(this, y_max, stat->bin_lower, stat->bin_upper, curves);
}

void chart_pane::drawChannelHistogram()
{
    if (!ready)
        return;
    drawChartBackground();
    const mokq_FrameImageStat* stat = owner ? owner->frame_stat : nullptr;
    if (!stat)
        return;
    const int channel = chart_kind - HistogramRed;
    const double y_max = yRange(stat->getColorMaxFrequency(channel));
    const QVector<Curve> curves = {
        {&stat->counts[mokq_FrameImageStat::listIndex(channel, 0)], channelColor(channel, false)},
        {&stat->counts[mokq_FrameImageStat::listIndex(channel, 1)], channelColor(channel, true)},
    };
    drawHistogramCurves(this, y_max, stat->bin_lower, stat->bin_upper, curves);
}

void chart_pane::drawCorrelation()
{
    if (!ready)
        return;
    drawChartBackground();
    const int w = width();
    const int h = height();
    const int side = std::min(w - 10, h - 10);
    if (side <= 0)
        return;
    const QRect square(w / 2 - side / 2, h / 2 - side / 2, side, side);

    QPainter painter(this);
    setPlotTransform(painter, square);
    painter.setPen(framePen());
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(outlineRect(square));
    // Where image 2 equals image 1.
    painter.drawLine(square.topRight(), square.bottomLeft());

    const mokq_FrameImageStat* stat = owner ? owner->frame_stat : nullptr;
    if (!stat)
        return;
    const int channel = chart_kind - CorRed;
    QVector<unsigned short> xs, ys;
    stat->pairedSamples(channel, &xs, &ys);
    const int count = xs.size();
    if (count <= 0 || ys.size() != count)
        return;

    const PlotMapping mapping(square, 0.0, 65535.0, 65535.0, 0.0);
    QPolygonF points(count);
    for (int i = 0; i < count; ++i)
        points[i] = mapping.map(xs[i], ys[i]);
    painter.setPen(curvePen(channelColor(channel, false)));
    painter.drawPoints(points);
}

// The current pair's signed differences per channel: one curve per channel
// over the bins (x in image units, first minus second), counts linear or
// log10(1 + count), the threshold as two vertical lines at its edges
// (-threshold - 0.5 and threshold + 0.5), and the range under the plot.
void chart_pane::drawDifferenceHistogram()
{
    if (!ready)
        return;
    drawChartBackground();
    const mokq_DifferenceHistogram* d = owner && owner->measure ? owner->measure->currentHistogram() : nullptr;
    const int w = width();
    const int h = height();
    const QRect plot(5, 5, w - 10, h - 22);
    if (!d || d->bins() <= 0 || plot.width() <= 0 || plot.height() <= 0)
        return;
    const bool log_count = log_count_action && log_count_action->isChecked();
    auto level = [log_count](qint64 count) { return log_count ? std::log10(1.0 + double(count)) : double(count); };
    const double y_max = std::max(level(d->largestCount()) * 1.05, log_count ? 1.0 : 100.0);
    const double margin = 2.0 * y_max / 65535.0;
    const PlotMapping mapping(plot, d->low - 1.0, d->high + 1.0, y_max + margin, -margin);
    if (!mapping.valid())
        return;

    QPainter painter(this);
    setPlotTransform(painter, plot);
    // Zero, then the threshold's edges.
    painter.setPen(framePen());
    painter.drawLine(mapping.map(0, y_max), mapping.map(0, 0));
    const double edge = owner->properties->diffThreshold.getInteger() + 0.5;
    painter.setPen(QPen(QColor(255, 255, 0), 1, Qt::DashLine));
    for (double x : {-edge, edge})
        if (x >= d->low - 1 && x <= d->high + 1)
            painter.drawLine(mapping.map(x, y_max), mapping.map(x, 0));
    const int bins = d->bins();
    QPolygonF points(bins);
    for (int c = 0; c < 3; ++c) {
        for (int b = 0; b < bins; ++b)
            points[b] = mapping.map(d->binLower(b) + (d->bin_width - 1) / 2.0, level(d->counts[c][b]));
        painter.setPen(curvePen(channelColor(c, false)));
        if (bins == 1)
            painter.drawPoint(points[0]);
        else
            painter.drawPolyline(points.constData(), bins);
    }
    painter.setPen(framePen());
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(outlineRect(plot));
    painter.end();

    // The range of differences under the plot.
    QPainter labels(this);
    QFont font = labels.font();
    font.setPixelSize(10);
    labels.setFont(font);
    labels.setPen(Qt::black);
    const QRect strip(5, h - 16, w - 10, 14);
    labels.drawText(strip, Qt::AlignLeft | Qt::AlignVCenter, QString::number(d->low));
    labels.drawText(strip, Qt::AlignRight | Qt::AlignVCenter, QString::number(d->high));
    const double zero_x = mapping.map(0, 0).x();
    labels.drawText(QRectF(zero_x - 20, h - 16, 40, 14), Qt::AlignCenter, QStringLiteral("0"));
}

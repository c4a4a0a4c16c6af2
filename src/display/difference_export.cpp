// The difference view rendered on the CPU for export.

// std
#include <algorithm>
#include <cmath>

// Local
#include "compare_images.h"
#include "difference_export.h"
#include "difference_styles.h"
#include "mokq_matrix.h"

namespace {

// Paints the difference view into a QImage on the CPU and passes finished images on to savePng.
// renderDifference checks the planes, then walks the output from the top row down while reading
// plane rows from the bottom up. A pixel outside either image's area, or without a map value when
// a map is wanted, gets the hatch. Other pixels have both sides' samples scaled to 0..1 and go
// through shade, which takes its style, scale, peak and threshold from the Drawing.
bool inside(const QRect& area, int x, int y)
{
    return !area.isEmpty() && area.contains(x, y);
}

// Colour (0..1 per channel) of one image pixel, as the fragment program's
// main() computes it; a, b are the two sides' values (0..1).
void shade(const difference_picture& p, const double a[3], const double b[3], double v, double out[3])
{
    const difference_view::Drawing& d = p.drawing;
    double diff[3];
    bool over = false;
    for (int c = 0; c < 3; ++c) {
        diff[c] = std::fabs(a[c] - b[c]);
        // Rounding back to whole 16-bit values removes the error of the division by 65535. The
        // comparison is strict: with a threshold of 257, a difference of 257 is not over and 514
        // is.
        over = over || std::floor(diff[c] * 65535.0 + 0.5) > d.threshold;
    }
    if (d.mark && over) {
        out[0] = p.marker.redF();
        out[1] = p.marker.greenF();
        out[2] = p.marker.blueF();
        return;
    }
    switch (d.style) {
    case GainStyle:
    case AutoStyle:
        for (int c = 0; c < 3; ++c)
            out[c] = d.style == GainStyle && d.mark ? a[c] * 0.35 : std::min(1.0, diff[c] * d.scale[c]);
        return;
    case SignedStyle: {
        double s[3];
        for (int c = 0; c < 3; ++c)
            s[c] = std::max(-1.0, std::min(1.0, (a[c] - b[c]) * d.scale[c]));
        if (d.single) {
            const double t = std::fabs(s[0]);
            // Grey moves towards red when side a is larger and towards blue when b is: s = 0.5
            // gives 0.75, 0.25, 0.25.
            const double to[3] = {s[0] >= 0 ? 1.0 : 0.0, 0.0, s[0] >= 0 ? 0.0 : 1.0};
            for (int c = 0; c < 3; ++c)
                out[c] = 0.5 + (to[c] - 0.5) * t;
        } else {
            for (int c = 0; c < 3; ++c)
                out[c] = 0.5 + 0.5 * s[c];
        }
        return;
    }
    case SsimMapStyle:
    case DeltaEMapStyle: {
        const QColor colour = heatColour(d.peak <= 0 ? 0.0 : v / d.peak);
        out[0] = colour.redF();
        out[1] = colour.greenF();
        out[2] = colour.blueF();
        return;
    }
    default: {
        const double m = std::max({diff[0], diff[1], diff[2]});
        // A zero peak would divide by zero, so it maps to the ramp's start. On the log scale, a
        // peak of 255 units puts 15 units at log 16 / log 256 = 0.5.
        const double t = d.peak <= 0 ? 0.0
            : d.log_scale ? std::log(1.0 + m / d.unit) / std::log(1.0 + d.peak / d.unit)
                          : m / d.peak;
        const QColor colour = heatColour(t);
        out[0] = colour.redF();
        out[1] = colour.greenF();
        out[2] = colour.blueF();
        return;
    }
    }
}

} // namespace

QImage renderDifference(const difference_picture& p)
{
    const mokq_ImageMatrix* first = p.planes[0];
    if (!first || first->IsEmpty())
        return QImage();
    // The six planes are indexed with the same row and x below, so their sizes must agree.
    for (const mokq_ImageMatrix* plane : p.planes)
        if (!plane || plane->rows != first->rows || plane->columns != first->columns)
            return QImage();
    const int w = first->columns, h = first->rows;
    QImage image(w, h, p.deep ? QImage::Format_RGBX64 : QImage::Format_RGB32);
    if (image.isNull())
        return image;
    const double hatch[2][3] = {{0.25, 0.25, 0.3}, {0.5, 0.5, 0.55}};
    for (int y = 0; y < h; ++y) {
        const int row = h - 1 - y;   // plane rows count from the bottom
        const unsigned short* sides[2][3];
        for (int s = 0; s < 2; ++s)
            for (int c = 0; c < 3; ++c)
                sides[s][c] = p.planes[3 * s + (p.channel == 0 ? c : p.channel - 1)]->Row(row);
        QRgba64* deep_line = p.deep ? reinterpret_cast<QRgba64*>(image.scanLine(y)) : nullptr;
        QRgb* line = p.deep ? nullptr : reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x) {
            double colour[3];
            const bool mapped = p.drawing.map == 0
                || (inside(p.drawing.map_area, x, row) && p.map && p.map->size() == first->Count());
            if (!inside(p.areas[0], x, row) || !inside(p.areas[1], x, row) || !mapped) {
                // The stripes of the pane, counted in image pixels.
                const double* stripe = hatch[((x + row) / 4) % 2];
                std::copy(stripe, stripe + 3, colour);
            } else {
                double a[3], b[3];
                for (int c = 0; c < 3; ++c) {
                    a[c] = sides[0][c][x] / 65535.0;
                    b[c] = sides[1][c][x] / 65535.0;
                }
                shade(p, a, b, p.drawing.map ? (*p.map)[size_t(row) * size_t(w) + x] : 0.0, colour);
            }
            if (deep_line) {
                deep_line[x] = QRgba64::fromRgba64(quint16(std::lround(colour[0] * 65535)),
                                                   quint16(std::lround(colour[1] * 65535)),
                                                   quint16(std::lround(colour[2] * 65535)), 65535);
            } else {
                line[x] = qRgb(int(std::lround(colour[0] * 255)), int(std::lround(colour[1] * 255)),
                               int(std::lround(colour[2] * 255)));
            }
        }
    }
    return image;
}

bool writeDifferencePng(const QImage& image, const QString& path, QString* error)
{
    return savePng(image, path, error);
}

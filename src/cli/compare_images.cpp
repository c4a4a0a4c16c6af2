// Difference images and 8-bit copies of the inputs.

// std
#include <algorithm>
#include <cmath>

// Qt
#include <QImageWriter>
#include <QSaveFile>

// Local
#include "compare_images.h"

namespace {

// t in 0..1 on black, blue, red, yellow, white.
void heatColour(double t, uchar* rgb)
{
    // Five stops bound four equal segments, so t * 4 holds the segment in its whole part and the
    // position inside it in its fraction. For t = 0.375 that is 1.5: halfway from blue to red,
    // giving 128, 0, 128.
    static const double stops[5][3] = {{0, 0, 0}, {0, 0, 255}, {255, 0, 0}, {255, 255, 0}, {255, 255, 255}};
    t = std::max(0.0, std::min(1.0, t)) * 4;
    // At t = 1 the scaled value is 4. Capping the segment at 3 makes f 1 there, so stops[i + 1]
    // stays inside the table and the result is white.
    const int i = std::min(3, (int)t);
    const double f = t - i;
    for (int k = 0; k < 3; ++k)
        rgb[k] = (uchar)std::lround(stops[i][k] + (stops[i + 1][k] - stops[i][k]) * f);
}

} // namespace

QImage differenceImage(compare_options::DiffStyle style, double gain, const mokq_ImageDifference& d,
                       const mokq_ImageMatrix diff[3], bool heat)
{
    // The image takes its size from diff[0]. Row() is called on all three planes whatever the
    // style, also for DeltaE, which reads samples only from the first.
    const int rows = diff[0].rows, columns = diff[0].columns;
    QImage image(columns, rows, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    // The loop below writes the compared area alone, so this fill is what remains to the right of
    // it and beneath it.
    image.fill(QColor(128, 128, 128));
    // Brings the threshold to plane units: with a unit_scale of 257, a threshold of 2 becomes 514.
    // At the cap of 65535 no sample can lie beyond it.
    const unsigned limit = (unsigned)std::min(65535, d.threshold * d.unit_scale);
    // 65535 / 257 is 255, so a gain of 1 maps the full plane range onto 8 bits. At gain 10 a
    // difference of 257 shows as 10.
    const double factor = gain / 257.0;
    for (int y = 0; y < d.compared_height; ++y) {
        uchar* line = image.scanLine(y);
        const unsigned short* c[3] = {diff[0].Row(rows - 1 - y), diff[1].Row(rows - 1 - y), diff[2].Row(rows - 1 - y)};
        for (int x = 0; x < d.compared_width; ++x) {
            switch (style) {
            case compare_options::DiffStyle::Mask: {
                const bool beyond = c[0][x] > limit || c[1][x] > limit || c[2][x] > limit;
                line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = beyond ? 255 : 0;
                break;
            }
            case compare_options::DiffStyle::Gain:
                // The cap comes before the cast because a double outside the range of uchar has no
                // defined conversion. At gain 10, differences from 6554 up are already full
                // brightness.
                for (int k = 0; k < 3; ++k)
                    line[3 * x + k] = (uchar)std::min(255.0, std::floor(c[k][x] * factor + 0.5));
                break;
            case compare_options::DiffStyle::Heat: {
                const unsigned m = std::max(c[0][x], std::max(c[1][x], c[2][x]));
                // Equal pixels need their own case: the floor of 1/64 below lifts even the
                // smallest difference to a visible dark blue (0, 0, 16) and would tint them too.
                if (m == 0)
                    line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = 0;
                else
                    heatColour(std::max(1.0 / 64, m * factor / 255.0), line + 3 * x);
                break;
            }
            case compare_options::DiffStyle::Ssim:
                if (heat) {
                    // The mean of the three channels as a share of full range; the gain plays no
                    // part in this style.
                    const double m = ((double)c[0][x] + c[1][x] + c[2][x]) / (3 * 65535.0);
                    if (m == 0)
                        line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = 0;
                    else
                        heatColour(std::max(1.0 / 64, m), line + 3 * x);
                } else {
                    // Rounds to the nearest 8-bit value: 128 gives 0, 129 gives 1 and 65535 gives
                    // 255.
                    for (int k = 0; k < 3; ++k)
                        line[3 * x + k] = (uchar)((c[k][x] + 128u) / 257u);
                }
                break;
            case compare_options::DiffStyle::DeltaE: {
                const double v = c[0][x] * factor;  // 0..255 for Delta E 0..100 / gain
                if (!heat)
                    line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = (uchar)std::min(255.0, std::floor(v + 0.5));
                else if (c[0][x] == 0)
                    line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = 0;
                else
                    heatColour(std::max(1.0 / 64, v / 255.0), line + 3 * x);
                break;
            }
            }
        }
    }
    return image;
}

QImage planesImage(const mokq_ImageMatrix planes[3])
{
    const int rows = planes[0].rows, columns = planes[0].columns;
    QImage image(columns, rows, QImage::Format_RGB888);
    if (image.isNull())
        return image;
    for (int y = 0; y < rows; ++y) {
        uchar* line = image.scanLine(y);
        const unsigned short* c[3] = {planes[0].Row(rows - 1 - y), planes[1].Row(rows - 1 - y), planes[2].Row(rows - 1 - y)};
        // Rounded division in unsigned arithmetic; the largest product, 65535 * 255, fits easily.
        // An 8-bit value v held as v * 257 comes back as exactly v.
        for (int x = 0; x < columns; ++x)
            for (int k = 0; k < 3; ++k)
                line[3 * x + k] = (uchar)((c[k][x] * 255u + 32767u) / 65535u);
    }
    return image;
}

bool savePng(const QImage& image, const QString& path, QString* error)
{
    // QSaveFile replaces the target only in commit(), so a failed write leaves an existing file at
    // this path as it was.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, "png");
    // commit() runs only after a successful write. If the writer then has no error of its own, the
    // reason is taken from the file.
    if (!writer.write(image) || !file.commit()) {
        *error = writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

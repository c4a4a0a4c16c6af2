// CIEDE2000 per pixel: sRGB to linear by a 65536-entry table, linear RGB
// to XYZ and L*a*b* in float, the difference formula in double. Pixels
// whose two colours are equal cost one comparison. Bands of rows run on
// threads.

// std
#include <algorithm>
#include <cmath>
#include <vector>

// Local
#include "mokq_compare_p.h"
#include "mokq_image_delta_e.h"
#include "mokq_matrix.h"

namespace {

using namespace mokq_compare_detail;

// sRGB-encoded 16-bit plane value to linear light, 0..1.
struct Linear {
    float v[65536];
    Linear()
    {
        for (int i = 0; i < 65536; ++i) {
            const double c = i / 65535.0;
            v[i] = (float)(c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4));
        }
    }
};

const Linear& linearTable()
{
    static const Linear table;
    return table;
}

// D65 white of the sRGB primaries (the rows of the matrix below summed).
constexpr float kWhite[3] = {0.9505f, 1.0f, 1.0890f};

inline float labF(float t)
{
    constexpr float e = 216.0f / 24389.0f;  // (6/29)^3
    constexpr float k = 24389.0f / 27.0f;   // (29/3)^3
    return t > e ? std::cbrt(t) : (k * t + 16.0f) / 116.0f;
}

inline void lab(const Linear& lin, uint16_t r, uint16_t g, uint16_t b, double out[3])
{
    const float R = lin.v[r], G = lin.v[g], B = lin.v[b];
    const float X = (0.4124f * R + 0.3576f * G + 0.1805f * B) / kWhite[0];
    const float Y = (0.2126f * R + 0.7152f * G + 0.0722f * B) / kWhite[1];
    const float Z = (0.0193f * R + 0.1192f * G + 0.9505f * B) / kWhite[2];
    const float fx = labF(X), fy = labF(Y), fz = labF(Z);
    out[0] = 116.0 * fy - 16.0;
    out[1] = 500.0 * ((double)fx - fy);
    out[2] = 200.0 * ((double)fy - fz);
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

} // namespace

void srgbToLab_MI(unsigned short red, unsigned short green, unsigned short blue, double out[3])
{
    lab(linearTable(), red, green, blue, out);
}

double deltaE2000_MI(const double lab1[3], const double lab2[3])
{
    const double L1 = lab1[0], a1 = lab1[1], b1 = lab1[2];
    const double L2 = lab2[0], a2 = lab2[1], b2 = lab2[2];
    const double pow25_7 = 6103515625.0;  // 25^7
    const double c_mean = (std::sqrt(a1 * a1 + b1 * b1) + std::sqrt(a2 * a2 + b2 * b2)) / 2;
    const double c7 = std::pow(c_mean, 7);
    const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + pow25_7)));
    const double ap1 = (1 + g) * a1, ap2 = (1 + g) * a2;
    const double cp1 = std::sqrt(ap1 * ap1 + b1 * b1), cp2 = std::sqrt(ap2 * ap2 + b2 * b2);
    auto hue = [](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = std::atan2(b, a) / kDegree;
        return h < 0 ? h + 360 : h;
    };
    const double hp1 = hue(b1, ap1), hp2 = hue(b2, ap2);
    const double dL = L2 - L1;
    const double dC = cp2 - cp1;
    const bool achromatic = cp1 * cp2 == 0;
    double dh = 0;
    if (!achromatic) {
        dh = hp2 - hp1;
        if (dh > 180)
            dh -= 360;
        else if (dh < -180)
            dh += 360;
    }
    const double dH = 2 * std::sqrt(cp1 * cp2) * std::sin(dh / 2 * kDegree);
    const double l_mean = (L1 + L2) / 2;
    const double cp_mean = (cp1 + cp2) / 2;
    double h_mean = hp1 + hp2;
    if (!achromatic) {
        if (std::fabs(hp1 - hp2) <= 180)
            h_mean /= 2;
        else if (hp1 + hp2 < 360)
            h_mean = (h_mean + 360) / 2;
        else
            h_mean = (h_mean - 360) / 2;
    }
    const double t = 1 - 0.17 * std::cos((h_mean - 30) * kDegree) + 0.24 * std::cos(2 * h_mean * kDegree)
                     + 0.32 * std::cos((3 * h_mean + 6) * kDegree) - 0.20 * std::cos((4 * h_mean - 63) * kDegree);
    const double theta = 30 * std::exp(-((h_mean - 275) / 25) * ((h_mean - 275) / 25));
    const double cp7 = std::pow(cp_mean, 7);
    const double rc = 2 * std::sqrt(cp7 / (cp7 + pow25_7));
    const double l50 = (l_mean - 50) * (l_mean - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sc = 1 + 0.045 * cp_mean;
    const double sh = 1 + 0.015 * cp_mean * t;
    const double rt = -std::sin(2 * theta * kDegree) * rc;
    const double l = dL / sl, c = dC / sc, h = dH / sh;
    return std::sqrt(std::max(0.0, l * l + c * c + h * h + rt * c * h));
}

bool computeDeltaE_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                      const mokq_CompareOptions& options, double tolerance, mokq_DeltaEResult* result,
                      mokq_ImageMatrix* map, unsigned short fill, QString* error)
{
    Side s[2];
    if (!result || !prepare(first, &s[0], "first", error) || !prepare(second, &s[1], "second", error))
        return false;
    const int width = std::min(s[0].width, s[1].width);
    const int height = std::min(s[0].height, s[1].height);
    if (!checkMask(options, width, height, error))
        return false;
    *result = mokq_DeltaEResult();
    result->tolerance = tolerance;
    const int plane_rows = std::max(s[0].height, s[1].height);
    if (map) {
        if (!map->Alloc(plane_rows, std::max(s[0].width, s[1].width))) {
            if (error)
                *error = QStringLiteral("no memory for the Delta E map");
            return false;
        }
        map->Fill(fill);
    }
    const Linear& lin = linearTable();
    const bool multiply = premultiplied(options, s);
    const int threads = threadCount(options.threads, (qint64)width * height, height);
    struct Sums {
        double sum = 0, max = 0;
        qint64 above = 0, pixels = 0;
    };
    std::vector<Sums> sums((size_t)threads);
    runBands(height, threads, [&](int begin, int end, int index) {
        Sums& mine = sums[(size_t)index];
        for (int y = begin; y < end; ++y) {
            const uint16_t* a[3] = {s[0].row(0, y), s[0].row(1, y), s[0].row(2, y)};
            const uint16_t* b[3] = {s[1].row(0, y), s[1].row(1, y), s[1].row(2, y)};
            const uint16_t* alpha[2] = {multiply ? s[0].alphaRow(y) : nullptr, multiply ? s[1].alphaRow(y) : nullptr};
            const uint8_t* mask = maskRow(options, y);
            uint16_t* dst = map ? map->Row(plane_rows - 1 - y) : nullptr;
            for (int x = 0; x < width; ++x) {
                if (mask && !mask[x]) {
                    if (dst)
                        dst[x] = 0;
                    continue;
                }
                ++mine.pixels;
                uint16_t u[3] = {a[0][x], a[1][x], a[2][x]};
                uint16_t v[3] = {b[0][x], b[1][x], b[2][x]};
                for (int c = 0; c < 3; ++c) {
                    if (alpha[0])
                        u[c] = premultiply(u[c], alpha[0][x]);
                    if (alpha[1])
                        v[c] = premultiply(v[c], alpha[1][x]);
                }
                double e = 0;
                if (u[0] != v[0] || u[1] != v[1] || u[2] != v[2]) {
                    double p[3], q[3];
                    lab(lin, u[0], u[1], u[2], p);
                    lab(lin, v[0], v[1], v[2], q);
                    e = deltaE2000_MI(p, q);
                }
                mine.sum += e;
                mine.max = std::max(mine.max, e);
                mine.above += e > tolerance;
                if (dst)
                    dst[x] = (uint16_t)(std::min(1.0, e / kDeltaEMapRange) * 65535.0 + 0.5);
            }
        }
    });
    Sums total;
    for (const Sums& t : sums) {
        total.sum += t.sum;
        total.max = std::max(total.max, t.max);
        total.above += t.above;
        total.pixels += t.pixels;
    }
    if (total.pixels == 0)
        return true;
    result->valid = true;
    result->pixels = total.pixels;
    result->mean = total.sum / (double)total.pixels;
    result->max = total.max;
    result->above = total.above;
    result->share = (double)total.above / (double)total.pixels;
    return true;
}

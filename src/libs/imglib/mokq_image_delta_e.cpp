// CIEDE2000 per pixel: sRGB to linear by a 65536-entry table, linear RGB
// to XYZ and L*a*b* in float lanes a row at a time, the difference formula
// in double with one atan2. Pixels whose two colours are equal cost one
// comparison. Bands of rows run on threads.

// std
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Local
#include "mokq_compare_p.h"
#include "mokq_image_delta_e.h"
#include "mokq_matrix.h"

// GCC keeps float comparisons that may trap out of vectorised selects;
// these loops compare finite values only. Other compilers need no hint.
#if defined(__GNUC__) && !defined(__clang__)
#define MOKQ_NO_TRAPPING_MATH __attribute__((optimize("no-trapping-math")))
#else
#define MOKQ_NO_TRAPPING_MATH
#endif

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

// f of CIE L*a*b* for t in 0..1.1: the cube root above (6/29)^3 by four
// Halley steps from a linear first guess (float precision over that
// range), the linear segment below. Branch-free, so that row loops
// vectorise.
MOKQ_NO_TRAPPING_MATH inline float labF(float t)
{
    constexpr float e = 216.0f / 24389.0f;  // (6/29)^3
    constexpr float k = 24389.0f / 27.0f;   // (29/3)^3
    const float u = t > e ? t : e;
    float y = 0.4f + 0.6f * u;
    float y3 = y * y * y;
    y = y * (y3 + 2.0f * u) / (2.0f * y3 + u);
    y3 = y * y * y;
    y = y * (y3 + 2.0f * u) / (2.0f * y3 + u);
    y3 = y * y * y;
    y = y * (y3 + 2.0f * u) / (2.0f * y3 + u);
    y3 = y * y * y;
    y = y * (y3 + 2.0f * u) / (2.0f * y3 + u);
    const float low = (k * t + 16.0f) * (1.0f / 116.0f);
    return t > e ? y : low;
}

// L*a*b* of n pixels of 16-bit sRGB planes into L, A, B. The table look-up
// goes first (linear values into L, A and B), then the arithmetic in lanes.
MOKQ_NO_TRAPPING_MATH void labRow(const Linear& lin, const uint16_t* r, const uint16_t* g, const uint16_t* b, int n, float* L,
            float* A, float* B)
{
    for (int x = 0; x < n; ++x) {
        L[x] = lin.v[r[x]];
        A[x] = lin.v[g[x]];
        B[x] = lin.v[b[x]];
    }
#pragma omp simd
    for (int x = 0; x < n; ++x) {
        const float R = L[x], G = A[x], Bl = B[x];
        const float fx = labF((0.4124f * R + 0.3576f * G + 0.1805f * Bl) * (1.0f / kWhite[0]));
        const float fy = labF(0.2126f * R + 0.7152f * G + 0.0722f * Bl);
        const float fz = labF((0.0193f * R + 0.1192f * G + 0.9505f * Bl) * (1.0f / kWhite[2]));
        L[x] = 116.0f * fy - 16.0f;
        A[x] = 500.0f * (fx - fy);
        B[x] = 200.0f * (fy - fz);
    }
}

constexpr double kPi = 3.14159265358979323846;
constexpr double kDegree = kPi / 180.0;

} // namespace

void srgbToLab_MI(unsigned short red, unsigned short green, unsigned short blue, double out[3])
{
    float L, A, B;
    labRow(linearTable(), &red, &green, &blue, 1, &L, &A, &B);
    out[0] = L;
    out[1] = A;
    out[2] = B;
}

namespace {

// x^7 by multiplications.
inline double seventh(double x)
{
    const double x2 = x * x, x3 = x2 * x;
    return x3 * x3 * x;
}

constexpr double kPow25_7 = 6103515625.0;  // 25^7

// The weighting of CIEDE2000 from the lightnesses, the chromas C', the hue
// difference dH (Delta H') and the mean hue h (cosine, sine, degrees).
double finishDeltaE(double L1, double L2, double cp1, double cp2, double dH, double c, double s, double h_mean)
{
    // T by the multiple-angle identities: cos(h - 30), cos 2h, cos(3h + 6), cos(4h - 63).
    const double c2 = 2 * c * c - 1, s2 = 2 * s * c;
    const double c3 = c * (4 * c * c - 3), s3 = s * (3 - 4 * s * s);
    const double c4 = 2 * c2 * c2 - 1, s4 = 2 * s2 * c2;
    const double cos30 = 0.86602540378443865, sin30 = 0.5;
    const double cos6 = 0.99452189536827329, sin6 = 0.10452846326765347;
    const double cos63 = 0.45399049973954679, sin63 = 0.89100652418836786;
    const double t = 1 - 0.17 * (c * cos30 + s * sin30) + 0.24 * c2 + 0.32 * (c3 * cos6 - s3 * sin6)
                     - 0.20 * (c4 * cos63 + s4 * sin63);
    const double q = (h_mean - 275) / 25;
    const double theta = q * q > 16 ? 0 : 30 * std::exp(-q * q);
    const double cp_mean = (cp1 + cp2) / 2;
    const double cp7 = seventh(cp_mean);
    const double rc = 2 * std::sqrt(cp7 / (cp7 + kPow25_7));
    const double l_mean = (L1 + L2) / 2;
    const double l50 = (l_mean - 50) * (l_mean - 50);
    const double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    const double sc = 1 + 0.045 * cp_mean;
    const double sh = 1 + 0.015 * cp_mean * t;
    const double rt = theta == 0 ? 0 : -std::sin(2 * theta * kDegree) * rc;
    const double l = (L2 - L1) / sl, cc = (cp2 - cp1) / sc, h = dH / sh;
    return std::sqrt(std::max(0.0, l * l + cc * cc + h * h + rt * cc * h));
}

// The formula as written, with the hue angles from atan2: for the pairs
// whose hue terms the faster form below cannot take (an achromatic colour,
// hues exactly opposite).
double deltaE2000Angles(double L1, double ap1, double b1, double cp1, double L2, double ap2, double b2, double cp2)
{
    auto hue = [](double b, double a) {
        if (a == 0 && b == 0)
            return 0.0;
        const double h = std::atan2(b, a) / kDegree;
        return h < 0 ? h + 360 : h;
    };
    const double hp1 = hue(b1, ap1), hp2 = hue(b2, ap2);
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
    double h_mean = hp1 + hp2;
    if (!achromatic) {
        if (std::fabs(hp1 - hp2) <= 180)
            h_mean /= 2;
        else if (hp1 + hp2 < 360)
            h_mean = (h_mean + 360) / 2;
        else
            h_mean = (h_mean - 360) / 2;
    }
    const double hr = h_mean * kDegree;
    return finishDeltaE(L1, L2, cp1, cp2, dH, std::cos(hr), std::sin(hr), h_mean);
}

} // namespace

double deltaE2000_MI(const double lab1[3], const double lab2[3])
{
    const double L1 = lab1[0], a1 = lab1[1], b1 = lab1[2];
    const double L2 = lab2[0], a2 = lab2[1], b2 = lab2[2];
    const double c_mean = (std::sqrt(a1 * a1 + b1 * b1) + std::sqrt(a2 * a2 + b2 * b2)) / 2;
    const double c7 = seventh(c_mean);
    const double g = 0.5 * (1 - std::sqrt(c7 / (c7 + kPow25_7)));
    const double ap1 = (1 + g) * a1, ap2 = (1 + g) * a2;
    const double cp1 = std::sqrt(ap1 * ap1 + b1 * b1), cp2 = std::sqrt(ap2 * ap2 + b2 * b2);
    // The hue terms from the hue vectors (a', b') / C': Delta H' from their
    // cross and dot products, the mean hue as the direction of their sum
    // (the bisector of the shorter arc, which the formula's case rules
    // pick), one atan2 for its angle.
    if (cp1 > 0 && cp2 > 0) {
        const double u1 = ap1 / cp1, v1 = b1 / cp1, u2 = ap2 / cp2, v2 = b2 / cp2;
        const double su = u1 + u2, sv = v1 + v2;
        const double length = std::sqrt(su * su + sv * sv);
        if (length > 1e-9) {
            const double cross = u1 * v2 - v1 * u2;
            const double dot = u1 * u2 + v1 * v2;
            // sin(dh / 2) with the sign of dh, from cos dh = dot and sin dh = cross.
            const double half = std::copysign(std::sqrt(std::max(0.0, (1 - dot) / 2)), cross);
            const double dH = 2 * std::sqrt(cp1 * cp2) * half;
            const double c = su / length, s = sv / length;
            // The mean hue's angle matters only within 100 degrees of 275,
            // where the rotation term is not below 1e-7 of its peak: the
            // cosine of the angle to 275 degrees tells without atan2.
            constexpr double cos275 = 0.087155742747658166, sin275 = -0.99619469809174553;
            double h_mean = 95;  // any hue beyond 100 degrees of 275
            if (c * cos275 + s * sin275 > -0.17364817766693035) {
                h_mean = std::atan2(s, c) / kDegree;
                if (h_mean < 0)
                    h_mean += 360;
            }
            return finishDeltaE(L1, L2, cp1, cp2, dH, c, s, h_mean);
        }
    }
    return deltaE2000Angles(L1, ap1, b1, cp1, L2, ap2, b2, cp2);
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
        // Premultiplied colour rows (3 per side), then L*a*b* rows (3 per side).
        std::vector<uint16_t> colour(multiply ? (size_t)6 * width : 0);
        std::vector<float> labs((size_t)6 * width);
        for (int y = begin; y < end; ++y) {
            const uint16_t* rgb[2][3];
            for (int i = 0; i < 2; ++i) {
                const uint16_t* alpha = multiply ? s[i].alphaRow(y) : nullptr;
                for (int c = 0; c < 3; ++c) {
                    rgb[i][c] = s[i].row(c, y);
                    if (alpha) {
                        uint16_t* out = colour.data() + (size_t)(3 * i + c) * width;
                        for (int x = 0; x < width; ++x)
                            out[x] = premultiply(rgb[i][c][x], alpha[x]);
                        rgb[i][c] = out;
                    }
                }
            }
            float* L[2] = {labs.data(), labs.data() + 3 * (size_t)width};
            for (int i = 0; i < 2; ++i)
                labRow(lin, rgb[i][0], rgb[i][1], rgb[i][2], width, L[i], L[i] + width, L[i] + 2 * width);
            const uint8_t* mask = maskRow(options, y);
            uint16_t* dst = map ? map->Row(plane_rows - 1 - y) : nullptr;
            for (int x = 0; x < width; ++x) {
                if (mask && !mask[x]) {
                    if (dst)
                        dst[x] = 0;
                    continue;
                }
                ++mine.pixels;
                double e = 0;
                if (rgb[0][0][x] != rgb[1][0][x] || rgb[0][1][x] != rgb[1][1][x] || rgb[0][2][x] != rgb[1][2][x]) {
                    const double p[3] = {L[0][x], L[0][x + width], L[0][x + 2 * width]};
                    const double q[3] = {L[1][x], L[1][x + width], L[1][x + 2 * width]};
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

// CIEDE2000 per pixel: sRGB to linear by a 65536-entry table, linear RGB
// to XYZ and L*a*b* in float lanes a row at a time, the difference formula
// in float lanes a row at a time too (no trigonometric calls: the hue terms
// from the hue vectors, the rotation term's angle and exponential by
// series), the few pairs of nearly opposite hues again in double. The lane
// loops use AVX2 with FMA where the processor has them. Chunks of rows run
// on threads.

// std
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

// Local
#include "mokq_compare_p.h"
#include "mokq_image_delta_e.h"
#include "mokq_matrix.h"

namespace {

using namespace mokq_compare_detail;

// The row loops are written once, inlined into a build for AVX2 with FMA
// (eight lanes) and one for the baseline (four), the processor choosing.
#define MOKQ_LANE __attribute__((always_inline))
#if defined(__x86_64__) && defined(__GNUC__)
#define MOKQ_WIDE_LANES 1
#define MOKQ_WIDE __attribute__((target("avx2,fma")))
std::atomic<bool> g_wide_allowed{true};
bool wideLanes()
{
    static const bool wide = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return wide && g_wide_allowed.load(std::memory_order_relaxed);
}
#endif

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

// f of CIE L*a*b* for t in 0..1.1: the cube root above (6/29)^3 by two
// Halley steps from the exponent divided by three (a first guess within 6 %,
// float precision after them), the linear segment below. Branch-free, so
// that row loops vectorise.
MOKQ_LANE inline float labF(float t)
{
    constexpr float e = 216.0f / 24389.0f;  // (6/29)^3
    constexpr float k = 24389.0f / 27.0f;   // (29/3)^3
    const float u = t > e ? t : e;
    int32_t bits;
    __builtin_memcpy(&bits, &u, sizeof bits);
    bits = (int32_t)((float)bits * (1.0f / 3.0f)) + 709921077;
    float y;
    __builtin_memcpy(&y, &bits, sizeof y);
    float y3 = y * y * y;
    y = y * (y3 + 2.0f * u) / (2.0f * y3 + u);
    y3 = y * y * y;
    y = y * (y3 + 2.0f * u) / (2.0f * y3 + u);
    const float low = (k * t + 16.0f) * (1.0f / 116.0f);
    return t > e ? y : low;
}

// L*a*b* of n pixels of 16-bit sRGB planes into L, A, B. The table look-up
// goes first (linear values into L, A and B), then the arithmetic in lanes.
MOKQ_LANE inline void labRowBody(const Linear& lin, const uint16_t* r, const uint16_t* g, const uint16_t* b, int n, float* L,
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

#ifdef MOKQ_WIDE_LANES
MOKQ_WIDE void labRowWide(const Linear& lin, const uint16_t* r, const uint16_t* g, const uint16_t* b, int n, float* L,
                          float* A, float* B)
{
    labRowBody(lin, r, g, b, n, L, A, B);
}
#endif

void labRow(const Linear& lin, const uint16_t* r, const uint16_t* g, const uint16_t* b, int n, float* L, float* A,
            float* B)
{
#ifdef MOKQ_WIDE_LANES
    if (wideLanes())
        return labRowWide(lin, r, g, b, n, L, A, B);
#endif
    labRowBody(lin, r, g, b, n, L, A, B);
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

namespace {

constexpr float kPiF = 3.14159265f;

// atan2(y, x) in radians, -pi..pi, of a vector of length about 1: the
// octant, then atan of |t| <= tan(pi/8) by its series to t^15 (error below
// 1e-7 rad).
MOKQ_LANE inline float atan2Lane(float y, float x)
{
    const float ax = __builtin_fabsf(x), ay = __builtin_fabsf(y);
    const float big = ax > ay ? ax : ay;
    const float small = ax > ay ? ay : ax;
    const float a = small / (big > 0 ? big : 1.0f);  // 0..1
    const bool upper = a > 0.41421356f;              // tan(pi/8)
    const float t = upper ? (a - 1.0f) / (a + 1.0f) : a;
    const float t2 = t * t;
    float q = -1.0f / 15;
    q = q * t2 + 1.0f / 13;
    q = q * t2 - 1.0f / 11;
    q = q * t2 + 1.0f / 9;
    q = q * t2 - 1.0f / 7;
    q = q * t2 + 1.0f / 5;
    q = q * t2 - 1.0f / 3;
    q = q * t2 + 1.0f;
    float r = t * q + (upper ? 0.25f * kPiF : 0.0f);
    r = ay > ax ? 0.5f * kPiF - r : r;
    r = x < 0 ? kPiF - r : r;
    return y < 0 ? -r : r;
}

// e^x for x <= 0 (below -80 as -80): 2^n by the exponent bits times e^r,
// |r| <= ln 2 / 2, by its series to r^7 (relative error below 1e-7).
MOKQ_LANE inline float expLane(float x)
{
    x = x > -80.0f ? x : -80.0f;
    const int32_t n = (int32_t)(x * 1.44269504f - 0.5f);  // nearest, as x <= 0
    const float r = x - (float)n * 0.693359375f + (float)n * 2.12194440e-4f;
    float p = 1.0f / 5040;
    p = p * r + 1.0f / 720;
    p = p * r + 1.0f / 120;
    p = p * r + 1.0f / 24;
    p = p * r + 1.0f / 6;
    p = p * r + 0.5f;
    p = p * r + 1.0f;
    p = p * r + 1.0f;
    const int32_t bits = (n + 127) << 23;
    float scale;
    __builtin_memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// sin x for 0 <= x <= pi/3 by its series to x^9 (error below 1e-7).
MOKQ_LANE inline float sinLane(float x)
{
    const float x2 = x * x;
    float p = 1.0f / 362880;
    p = p * x2 - 1.0f / 5040;
    p = p * x2 + 1.0f / 120;
    p = p * x2 - 1.0f / 6;
    p = p * x2 + 1.0f;
    return x * p;
}

// The formula in float lanes over n pairs; `hard` marks the pairs whose
// hues lie within about half a degree of opposite, where the mean hue's
// direction is lost in float: their `out` is to be taken again in double.
MOKQ_LANE inline void deltaELanesBody(const float* L1, const float* A1, const float* B1, const float* L2,
                                       const float* A2, const float* B2, int n, float* out, uint8_t* hard)
{
    constexpr float pow25_7 = 6103515625.0f;  // 25^7
    constexpr float cos30 = 0.866025404f, sin30 = 0.5f;
    constexpr float cos6 = 0.994521895f, sin6 = 0.104528463f;
    constexpr float cos63 = 0.453990500f, sin63 = 0.891006524f;
    constexpr float cos275 = 0.0871557427f, sin275 = -0.996194698f;
#pragma omp simd
    for (int x = 0; x < n; ++x) {
        const float l1 = L1[x], a1 = A1[x], b1 = B1[x];
        const float l2 = L2[x], a2 = A2[x], b2 = B2[x];
        const float c_mean = 0.5f * (__builtin_sqrtf(a1 * a1 + b1 * b1) + __builtin_sqrtf(a2 * a2 + b2 * b2));
        const float cm2 = c_mean * c_mean, cm7 = cm2 * cm2 * cm2 * c_mean;
        const float g = 0.5f * (1.0f - __builtin_sqrtf(cm7 / (cm7 + pow25_7)));
        const float ap1 = (1.0f + g) * a1, ap2 = (1.0f + g) * a2;
        const float cp1 = __builtin_sqrtf(ap1 * ap1 + b1 * b1), cp2 = __builtin_sqrtf(ap2 * ap2 + b2 * b2);
        const float p = cp1 * cp2;
        // cp1 cp2 sin dh and cp1 cp2 cos dh, dh the hue difference.
        const float cross = ap1 * b2 - b1 * ap2;
        const float dot = ap1 * ap2 + b1 * b2;
        // Delta H' = 2 sqrt(cp1 cp2) sin(dh / 2): from sin dh within 90
        // degrees, from 1 - cos dh beyond, so that neither cancels.
        const float within = 2.0f * cross / __builtin_sqrtf((p + dot > 5e-31f ? 2.0f * (p + dot) : 1e-30f));
        const float beyond = __builtin_copysignf(__builtin_sqrtf((p - dot > 0 ? 2.0f * (p - dot) : 0.0f)), cross);
        const float dH = dot >= 0 ? within : beyond;
        // The mean hue: the direction of the sum of the unit hue vectors (the
        // bisector of the shorter arc); with an achromatic colour the other
        // colour's hue, with two the hue 0.
        const bool chromatic = p > 0;
        const float d1 = cp1 > 0 ? cp1 : 1.0f, d2 = cp2 > 0 ? cp2 : 1.0f;
        const float su = chromatic ? ap1 / d1 + ap2 / d2 : ap1 + ap2;
        const float sv = chromatic ? b1 / d1 + b2 / d2 : b1 + b2;
        const float length2 = su * su + sv * sv;
        hard[x] = (uint8_t)((p > 0) & (length2 < 1e-4f));
        const float root = __builtin_sqrtf(length2 > 0 ? length2 : 1.0f);
        const float inverse = length2 > 0 ? 1.0f / root : 0.0f;
        const float c = length2 > 0 ? su * inverse : 1.0f, s = sv * inverse;
        const float c2 = 2 * c * c - 1, s2 = 2 * s * c;
        const float c3 = c * (4 * c * c - 3), s3 = s * (3 - 4 * s * s);
        const float c4 = 2 * c2 * c2 - 1, s4 = 2 * s2 * c2;
        const float t = 1 - 0.17f * (c * cos30 + s * sin30) + 0.24f * c2 + 0.32f * (c3 * cos6 - s3 * sin6)
                        - 0.20f * (c4 * cos63 + s4 * sin63);
        // The mean hue minus 275 degrees, -275..85 as the formula takes the
        // mean hue in 0..360.
        float from275 = atan2Lane(s * cos275 - c * sin275, c * cos275 + s * sin275) * (180.0f / kPiF);
        from275 = from275 >= 85.0f ? from275 - 360.0f : from275;
        const float q = from275 * (1.0f / 25.0f);
        const float theta = 30.0f * expLane(-q * q);  // degrees, 0..30
        const float cp_mean = 0.5f * (cp1 + cp2);
        const float cpm2 = cp_mean * cp_mean, cp7 = cpm2 * cpm2 * cpm2 * cp_mean;
        const float rc = 2.0f * __builtin_sqrtf(cp7 / (cp7 + pow25_7));
        const float rt = -sinLane(2.0f * theta * (kPiF / 180.0f)) * rc;
        const float l_mean = 0.5f * (l1 + l2);
        const float l50 = (l_mean - 50) * (l_mean - 50);
        const float sl = 1 + 0.015f * l50 / __builtin_sqrtf(20 + l50);
        const float sc = 1 + 0.045f * cp_mean;
        const float sh = 1 + 0.015f * cp_mean * t;
        const float dl = (l2 - l1) / sl, dc = (cp2 - cp1) / sc, dh = dH / sh;
        const float sum = dl * dl + dc * dc + dh * dh + rt * dc * dh;
        out[x] = __builtin_sqrtf(sum > 0 ? sum : 0.0f);
    }
}

#ifdef MOKQ_WIDE_LANES
MOKQ_WIDE void deltaELanesWide(const float* L1, const float* A1, const float* B1, const float* L2, const float* A2,
                               const float* B2, int n, float* out, uint8_t* hard)
{
    deltaELanesBody(L1, A1, B1, L2, A2, B2, n, out, hard);
}
#endif

void deltaELanes(const float* L1, const float* A1, const float* B1, const float* L2, const float* A2,
                 const float* B2, int n, float* out, uint8_t* hard)
{
#ifdef MOKQ_WIDE_LANES
    if (wideLanes())
        return deltaELanesWide(L1, A1, B1, L2, A2, B2, n, out, hard);
#endif
    deltaELanesBody(L1, A1, B1, L2, A2, B2, n, out, hard);
}

} // namespace

bool allowWideDeltaELanes_MI(bool allowed)
{
#ifdef MOKQ_WIDE_LANES
    g_wide_allowed = allowed;
    return wideLanes();
#else
    (void)allowed;
    return false;
#endif
}

void deltaE2000Row_MI(const float* L1, const float* a1, const float* b1, const float* L2, const float* a2,
                      const float* b2, int n, float* out)
{
    constexpr int kChunk = 1024;
    uint8_t hard[kChunk];
    for (int begin = 0; begin < n; begin += kChunk) {
        const int count = std::min(kChunk, n - begin);
        deltaELanes(L1 + begin, a1 + begin, b1 + begin, L2 + begin, a2 + begin, b2 + begin, count, out + begin,
                    hard);
        for (int x = 0; x < count; ++x)
            if (hard[x]) {
                const int i = begin + x;
                const double p[3] = {L1[i], a1[i], b1[i]};
                const double q[3] = {L2[i], a2[i], b2[i]};
                out[i] = (float)deltaE2000_MI(p, q);
            }
    }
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
    // The workers take chunks of rows in turn, so that a worker slowed by a
    // busy machine holds up little; the chunks' sums add up in row order,
    // whatever the threads.
    constexpr int kChunkRows = 8;
    const int chunks = (height + kChunkRows - 1) / kChunkRows;
    std::vector<Sums> sums((size_t)chunks);
    std::atomic<int> next_chunk{0};
    runBands(threads, threads, [&](int, int, int) {
        // Premultiplied colour rows (3 per side), L*a*b* rows (3 per side)
        // and the row's Delta E.
        std::vector<uint16_t> colour(multiply ? (size_t)6 * width : 0);
        std::vector<float> labs((size_t)7 * width);
        for (int chunk = next_chunk++; chunk < chunks; chunk = next_chunk++) {
            Sums& mine = sums[(size_t)chunk];
            const int last = std::min(height, (chunk + 1) * kChunkRows);
            for (int y = chunk * kChunkRows; y < last; ++y) {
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
                float* e = labs.data() + 6 * (size_t)width;
                for (int i = 0; i < 2; ++i)
                    labRow(lin, rgb[i][0], rgb[i][1], rgb[i][2], width, L[i], L[i] + width, L[i] + 2 * width);
                deltaE2000Row_MI(L[0], L[0] + width, L[0] + 2 * width, L[1], L[1] + width, L[1] + 2 * width, width, e);
                const uint8_t* mask = maskRow(options, y);
                uint16_t* dst = map ? map->Row(plane_rows - 1 - y) : nullptr;
                for (int x = 0; x < width; ++x) {
                    if (mask && !mask[x]) {
                        if (dst)
                            dst[x] = 0;
                        continue;
                    }
                    ++mine.pixels;
                    const double v = e[x];
                    mine.sum += v;
                    mine.max = std::max(mine.max, v);
                    mine.above += v > tolerance;
                    if (dst)
                        dst[x] = (uint16_t)(std::min(1.0, v / kDeltaEMapRange) * 65535.0 + 0.5);
                }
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

// SSIM by separable Gaussian filtering: each input row is filtered across
// into a ring of the window's last 11 rows, then the ring is filtered down
// into the map row. Float lanes hold the samples centred on 0 (values in
// -0.5..0.5 of the peak), which halves the cancellation of E[x^2] - E[x]^2;
// the map's mean is summed in double. Bands of output rows run on threads.

// std
#include <algorithm>
#include <cmath>
#include <vector>

// Local
#include "mokq_compare_p.h"
#include "mokq_image_ssim.h"
#include "mokq_matrix.h"

namespace {

using namespace mokq_compare_detail;

constexpr int kTaps = kSsimWindow;
// A window that starts at image row or column j has its centre at j + 5.
constexpr int kHalf = kTaps / 2;
constexpr double kSigma = 1.5;
constexpr double kK1 = 0.01;
constexpr double kK2 = 0.03;

// Filtered quantities: x, y, x^2, y^2, x*y.
constexpr int kQuantities = 5;

// Gaussian weights normalised to sum to 1. They are symmetric about index kHalf, so the filters
// read only w[0] to w[5] and pair the samples at equal distance from the centre.
struct Weights {
    float w[kTaps];
    Weights()
    {
        double sum = 0, raw[kTaps];
        // The sum is taken in double before dividing. A total of 1 keeps a flat area's filtered
        // value equal to its samples, which the variance formulas and the 0.5 added back in
        // filterDown rely on.
        for (int k = 0; k < kTaps; ++k)
            sum += raw[k] = std::exp(-(double)(k - kHalf) * (k - kHalf) / (2 * kSigma * kSigma));
        for (int k = 0; k < kTaps; ++k)
            w[k] = (float)(raw[k] / sum);
    }
};

// One band's buffers: the centred input row of each side and its products,
// and the ring of rows filtered across.
struct Band {
    int width = 0;   // input width
    int outer = 0;   // output width: width - kTaps + 1
    std::vector<float> in;    // kQuantities x width
    std::vector<float> ring;  // kTaps x kQuantities x outer

    float* input(int q) { return in.data() + (size_t)q * width; }
    // Image row y takes the place of row y - 11: row 13 goes to ring position 2, where row 2 was.
    // Any 11 consecutive rows therefore occupy distinct positions, provided rows are filtered in
    // increasing order.
    float* slot(int row, int q) { return ring.data() + ((size_t)(row % kTaps) * kQuantities + q) * outer; }
};

// Image row `y` of channel `c` of a side as centred floats.
void centredRow(const Side& s, int c, int y, bool multiply, int width, float* out)
{
    const uint16_t* v = s.row(c, y);
    // A null alpha row, like multiply being false, leads to the branch that uses the colour as it
    // is.
    const uint16_t* a = multiply ? s.alphaRow(y) : nullptr;
    if (a) {
        // Colour times alpha reaches 65535 squared, so one factor brings the product to 0..1:
        // colour 65535 with alpha 32768 gives about 0.5, stored as about 0.
        const float scale = 1.0f / (65535.0f * 65535.0f);
#pragma omp simd
        for (int x = 0; x < width; ++x)
            out[x] = (float)v[x] * (float)a[x] * scale - 0.5f;
    } else {
        const float scale = 1.0f / 65535.0f;
#pragma omp simd
        for (int x = 0; x < width; ++x)
            out[x] = (float)v[x] * scale - 0.5f;
    }
}

// Filters image row `y` across into the ring.
void filterAcross(Band& b, const Side s[2], int c, int y, bool multiply, const Weights& g)
{
    float* x = b.input(0);
    float* v = b.input(1);
    centredRow(s[0], c, y, multiply, b.width, x);
    centredRow(s[1], c, y, multiply, b.width, v);
    float* xx = b.input(2);
    float* vv = b.input(3);
    float* xv = b.input(4);
#pragma omp simd
    for (int i = 0; i < b.width; ++i) {
        xx[i] = x[i] * x[i];
        vv[i] = v[i] * v[i];
        xv[i] = x[i] * v[i];
    }
    const float* w = g.w;
    for (int q = 0; q < kQuantities; ++q) {
        const float* src = b.input(q);
        float* dst = b.slot(y, q);
#pragma omp simd
        // The window for output i covers inputs i to i + 10, so the last one, i = outer - 1, ends
        // exactly at input width - 1.
        for (int i = 0; i < b.outer; ++i)
            dst[i] = w[0] * (src[i] + src[i + 10]) + w[1] * (src[i + 1] + src[i + 9])
                     + w[2] * (src[i + 2] + src[i + 8]) + w[3] * (src[i + 3] + src[i + 7])
                     + w[4] * (src[i + 4] + src[i + 6]) + w[5] * src[i + 5];
    }
}

// Filters the ring down for the output row whose window starts at image
// row `top`: SSIM per window position into `out` (outer values). `means`
// holds kQuantities x outer floats of scratch.
void filterDown(Band& b, int top, const Weights& g, float* means, float* out)
{
    const float* w = g.w;
    const int n = b.outer;
    for (int q = 0; q < kQuantities; ++q) {
        // All 11 rows from top to top + 10 must already be in the ring. The modulo in slot() finds
        // them wherever the ring has wrapped.
        const float *r0 = b.slot(top, q), *r1 = b.slot(top + 1, q), *r2 = b.slot(top + 2, q),
                    *r3 = b.slot(top + 3, q), *r4 = b.slot(top + 4, q), *r5 = b.slot(top + 5, q),
                    *r6 = b.slot(top + 6, q), *r7 = b.slot(top + 7, q), *r8 = b.slot(top + 8, q),
                    *r9 = b.slot(top + 9, q), *r10 = b.slot(top + 10, q);
        float* m = means + (size_t)q * n;
#pragma omp simd
        for (int i = 0; i < n; ++i)
            m[i] = w[0] * (r0[i] + r10[i]) + w[1] * (r1[i] + r9[i]) + w[2] * (r2[i] + r8[i])
                   + w[3] * (r3[i] + r7[i]) + w[4] * (r4[i] + r6[i]) + w[5] * r5[i];
    }
    const float *m0 = means, *m1 = means + n, *m2 = means + 2 * (size_t)n, *m3 = means + 3 * (size_t)n,
                *m4 = means + 4 * (size_t)n;
    // The samples span 0..1, so the peak is 1 and the constants are simply K1 and K2 squared:
    // 0.0001 and 0.0009.
    const float c1 = (float)(kK1 * kK1), c2 = (float)(kK2 * kK2);
#pragma omp simd
    for (int i = 0; i < n; ++i) {
        // Only the means need the 0.5 put back; variances and covariance do not change when a
        // constant is subtracted from the samples.
        const float mx = m0[i] + 0.5f, my = m1[i] + 0.5f;
        const float vx = m2[i] - m0[i] * m0[i];
        const float vy = m3[i] - m1[i] * m1[i];
        const float cov = m4[i] - m0[i] * m1[i];
        // The constants keep the denominator above zero for flat black windows. Flat 0 against
        // flat 1 gives 0.0001 / 1.0001, about 0.0001; identical windows give 1.
        out[i] = ((2 * mx * my + c1) * (2 * cov + c2)) / ((mx * mx + my * my + c1) * (vx + vy + c2));
    }
}

} // namespace

bool computeSsim_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                    const mokq_CompareOptions& options, mokq_SsimResult* result,
                    mokq_ImageMatrix* const map[3], unsigned short fill, QString* error)
{
    Side s[2];
    if (!result || !prepare(first, &s[0], "first", error) || !prepare(second, &s[1], "second", error))
        return false;
    const int width = std::min(s[0].width, s[1].width);
    const int height = std::min(s[0].height, s[1].height);
    // The result is reset only after these checks, so a failure up to here leaves the caller's
    // values untouched.
    if (!checkMask(options, width, height, error))
        return false;
    *result = mokq_SsimResult();
    // Image row y lies at plane row plane_rows - 1 - y. With heights 100 and 80, the compared rows
    // 0 to 79 are plane rows 99 down to 20, and the rows below keep the fill.
    const int plane_rows = std::max(s[0].height, s[1].height);
    if (map) {
        const int columns = std::max(s[0].width, s[1].width);
        for (int c = 0; c < 3; ++c) {
            if (!map[c] || !map[c]->Alloc(plane_rows, columns)) {
                if (error)
                    *error = QStringLiteral("no memory for the SSIM map");
                return false;
            }
            // The compared area is zeroed here and later written only at unmasked window centres,
            // which leaves the 5-pixel border and the masked pixels at 0.
            map[c]->Fill(fill);
            for (int y = 0; y < height; ++y)
                std::fill(map[c]->Row(plane_rows - 1 - y), map[c]->Row(plane_rows - 1 - y) + width, (uint16_t)0);
        }
    }
    // The map is already laid out at this point, and the window counts below would not be
    // positive.
    if (width < kTaps || height < kTaps)
        return true;

    static const Weights gauss;
    const bool multiply = premultiplied(options, s);
    const int out_rows = height - kTaps + 1;
    const int out_columns = width - kTaps + 1;
    const int threads = threadCount(options.threads, (qint64)width * height, out_rows);
    struct Sums {
        double sum[3] = {0, 0, 0};
        qint64 windows = 0;
    };
    // Each band adds to its own entry, so the threads need no lock; the entries are combined after
    // runBands returns.
    std::vector<Sums> sums((size_t)threads);
    runBands(out_rows, threads, [&](int begin, int end, int index) {
        Band b;
        b.width = width;
        b.outer = out_columns;
        b.in.resize((size_t)kQuantities * width);
        b.ring.resize((size_t)kTaps * kQuantities * out_columns);
        std::vector<float> row((size_t)out_columns);
        std::vector<float> means((size_t)kQuantities * out_columns);
        Sums& mine = sums[(size_t)index];
        for (int c = 0; c < 3; ++c) {
            // Primes the ring with the first 10 rows of the band's first window. Each channel
            // starts over, and with the row added in the loop below all 11 positions are refilled,
            // so nothing of the previous channel remains.
            for (int y = begin; y < begin + kTaps - 1; ++y)
                filterAcross(b, s, c, y, multiply, gauss);
            for (int j = begin; j < end; ++j) {
                filterAcross(b, s, c, j + kTaps - 1, multiply, gauss);
                filterDown(b, j, gauss, means.data(), row.data());
                const int centre = j + kHalf;
                const uint8_t* mask = maskRow(options, centre);
                double sum = 0;
                if (mask) {
                    qint64 n = 0;
                    for (int i = 0; i < out_columns; ++i)
                        if (mask[i + kHalf]) {
                            sum += row[(size_t)i];
                            ++n;
                        }
                    // The mask is the same for all three channels, so window positions are counted
                    // once, on the first.
                    if (c == 0)
                        mine.windows += n;
                } else {
#pragma omp simd reduction(+ : sum)
                    for (int i = 0; i < out_columns; ++i)
                        sum += row[(size_t)i];
                    if (c == 0)
                        mine.windows += out_columns;
                }
                mine.sum[c] += sum;
                if (map) {
                    uint16_t* dst = map[c]->Row(plane_rows - 1 - centre) + kHalf;
                    for (int i = 0; i < out_columns; ++i) {
                        if (mask && !mask[i + kHalf])
                            continue;
                        // SSIM can be negative, which would take 1 - SSIM above 1 and overflow 16
                        // bits. Only the map is clamped; the mean uses the raw values. An SSIM of
                        // 0.75 is stored as 16384.
                        const float d = std::min(1.0f, std::max(0.0f, 1.0f - row[(size_t)i]));
                        dst[i] = (uint16_t)(d * 65535.0f + 0.5f);
                    }
                }
            }
        }
    });
    // Bands may hold different numbers of windows, so sums and counts are pooled before dividing
    // instead of averaging the bands' means.
    Sums total;
    for (const Sums& t : sums) {
        for (int c = 0; c < 3; ++c)
            total.sum[c] += t.sum[c];
        total.windows += t.windows;
    }
    // A mask that leaves out every centre ends here, before the division by the count, with valid
    // still false.
    if (total.windows == 0)
        return true;
    result->valid = true;
    result->windows = total.windows;
    for (int c = 0; c < 3; ++c)
        result->channels[c] = total.sum[c] / (double)total.windows;
    result->overall = (result->channels[0] + result->channels[1] + result->channels[2]) / 3.0;
    return true;
}

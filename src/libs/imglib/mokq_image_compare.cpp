// Exact per-pixel comparison of two decoded images, vectorised (SSE2) and
// split by rows across threads.

// std
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// Local
#include "mokq_compare_p.h"
#include "mokq_image_compare.h"
#include "mokq_matrix.h"

namespace {

using namespace mokq_compare_detail;

// Sums of one band of rows. Integer throughout, so bands merge exactly.
struct Partial {
    // Compares two images sample by sample and condenses the differences into figures per channel,
    // overall figures and a bounding box; a second entry point writes the differences out as
    // planes. Both first pass their inputs through prepare() and checkMask(), then split the
    // common top-left area into bands of rows that run on separate threads. compareImages_MI()
    // gives each band its own Partial, filled row by row by compareRow() and merged once the
    // threads have ended, and fillFigures() turns the totals into the reported units.
    uint64_t sum[4] = {0, 0, 0, 0};     // absolute differences
    uint64_t square[4] = {0, 0, 0, 0};  // squared differences
    uint64_t count[4] = {0, 0, 0, 0};   // samples beyond the threshold
    uint64_t any = 0;                   // pixels beyond it in any channel
    unsigned max[4] = {0, 0, 0, 0};
    // Starts inverted, so the first pixel found sets all four edges and merging a band that found
    // none leaves the box unchanged.
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;

    // Sums, minima and maxima do not depend on the order of merging, so the totals are the same
    // for every thread count.
    void merge(const Partial& o)
    {
        for (int c = 0; c < 4; ++c) {
            sum[c] += o.sum[c];
            square[c] += o.square[c];
            count[c] += o.count[c];
            max[c] = std::max(max[c], o.max[c]);
        }
        any += o.any;
        left = std::min(left, o.left);
        right = std::max(right, o.right);
        top = std::min(top, o.top);
        bottom = std::max(bottom, o.bottom);
    }
};

// One row of `n` pixels of image row `y` in N channels. `threshold` in
// plane values; `mask` (0xff compared, 0 left out) or nullptr.
template <int N>
void compareRow(const uint16_t* const a[N], const uint16_t* const b[N], const uint8_t* mask, int n,
                uint16_t threshold, int y, Partial& p)
{
    // First and last x in this row beyond the threshold in some channel; -1 while there is none.
    int first = -1, last = -1;
    int x = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    const __m128i limit = _mm_set1_epi16((short)threshold);
    // At most 4096 steps per block: 32-bit lane sums stay below 2^30 and
    // 16-bit lane counters below 2^12.
    while (n - x >= 8) {
        const int steps = std::min((n - x) / 8, 4096);
        const int end = x + steps * 8;
        __m128i sum[N], square[N], max[N], inside[N];
        for (int c = 0; c < N; ++c)
            sum[c] = square[c] = max[c] = inside[c] = zero;
        __m128i inside_all = zero;
        for (; x < end; x += 8) {
            __m128i largest = zero;
            // Left-out pixels get a difference of 0 in every channel.
            __m128i keep = _mm_set1_epi16(-1);
            if (mask) {
                const __m128i m = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(mask + x));
                // Doubles each mask byte into a 16-bit lane: 0xff becomes 0xffff and 0 stays 0.
                // This needs mask bytes of exactly 0xff or 0, as another value would cut bits out
                // of the difference.
                keep = _mm_unpacklo_epi8(m, m);
            }
            for (int c = 0; c < N; ++c) {
                const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a[c] + x));
                const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b[c] + x));
                // SSE2 has no absolute difference for these lanes. One of the two saturated
                // subtractions is 0, so OR gives the distance: 10 and 300 give 0 | 290 = 290.
                const __m128i d = _mm_and_si128(keep, _mm_or_si128(_mm_subs_epu16(va, vb), _mm_subs_epu16(vb, va)));
                // max(u, v) of unsigned 16-bit lanes is (u -sat v) + v.
                max[c] = _mm_add_epi16(_mm_subs_epu16(max[c], d), d);
                largest = _mm_add_epi16(_mm_subs_epu16(largest, d), d);
                const __m128i lo = _mm_unpacklo_epi16(d, zero);
                const __m128i hi = _mm_unpackhi_epi16(d, zero);
                sum[c] = _mm_add_epi32(sum[c], _mm_add_epi32(lo, hi));
                // 32 x 32 -> 64-bit products of the even lanes, then the odd.
                square[c] = _mm_add_epi64(square[c], _mm_mul_epu32(lo, lo));
                square[c] = _mm_add_epi64(square[c], _mm_mul_epu32(_mm_srli_epi64(lo, 32), _mm_srli_epi64(lo, 32)));
                square[c] = _mm_add_epi64(square[c], _mm_mul_epu32(hi, hi));
                square[c] = _mm_add_epi64(square[c], _mm_mul_epu32(_mm_srli_epi64(hi, 32), _mm_srli_epi64(hi, 32)));
                // Lanes within the threshold are all ones: subtracting adds 1.
                inside[c] = _mm_sub_epi16(inside[c], _mm_cmpeq_epi16(_mm_subs_epu16(d, limit), zero));
            }
            // The largest channel difference decides for the pixel, so one that is beyond the
            // threshold in several channels counts once in `any`.
            const __m128i within = _mm_cmpeq_epi16(_mm_subs_epu16(largest, limit), zero);
            inside_all = _mm_sub_epi16(inside_all, within);
            // movemask gives two bits per 16-bit lane, hence the halving below. If only lane 3 is
            // beyond, the bits are 0xc0: the lowest is 6 and the highest 7, and both halve to 3.
            // The test for 0 is needed because the bit-scan builtins are undefined there.
            const unsigned beyond = ~(unsigned)_mm_movemask_epi8(within) & 0xffffu;
            if (beyond) {
                if (first < 0)
                    first = x + __builtin_ctz(beyond) / 2;
                last = x + (31 - __builtin_clz(beyond)) / 2;
            }
        }
        alignas(16) uint32_t s32[4];
        alignas(16) uint64_t s64[2];
        alignas(16) uint16_t s16[8];
        const uint64_t samples = (uint64_t)steps * 8;
        for (int c = 0; c < N; ++c) {
            _mm_store_si128(reinterpret_cast<__m128i*>(s32), sum[c]);
            p.sum[c] += (uint64_t)s32[0] + s32[1] + s32[2] + s32[3];
            _mm_store_si128(reinterpret_cast<__m128i*>(s64), square[c]);
            p.square[c] += s64[0] + s64[1];
            _mm_store_si128(reinterpret_cast<__m128i*>(s16), max[c]);
            p.max[c] = std::max<unsigned>(p.max[c], *std::max_element(s16, s16 + 8));
            _mm_store_si128(reinterpret_cast<__m128i*>(s16), inside[c]);
            uint64_t in = 0;
            for (uint16_t v : s16)
                in += v;
            // The lanes counted samples within the threshold, so the rest lie beyond it. Left-out
            // pixels have a difference of 0 and therefore never count as beyond.
            p.count[c] += samples - in;
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(s16), inside_all);
        uint64_t in = 0;
        for (uint16_t v : s16)
            in += v;
        p.any += samples - in;
    }
#endif
    // Takes the last 0 to 7 pixels of the row, or the whole row without SSE2. Its rules have to
    // match those of the vector loop, or a pixel's result would depend on its column.
    for (; x < n; ++x) {
        if (mask && !mask[x])
            continue;
        unsigned largest = 0;
        for (int c = 0; c < N; ++c) {
            const unsigned d = (unsigned)std::abs((int)a[c][x] - (int)b[c][x]);
            p.sum[c] += d;
            // Widened before multiplying: 65535 squared fits 32 unsigned bits, but a sum of such
            // squares does not.
            p.square[c] += (uint64_t)d * d;
            p.max[c] = std::max(p.max[c], d);
            p.count[c] += d > threshold;
            largest = std::max(largest, d);
        }
        if (largest > threshold) {
            ++p.any;
            if (first < 0)
                first = x;
            last = x;
        }
    }
    // Only rows with a pixel beyond the threshold widen the box, so differences within the
    // threshold do not show in it.
    if (first >= 0) {
        p.left = std::min(p.left, first);
        p.right = std::max(p.right, last);
        p.top = std::min(p.top, y);
        p.bottom = std::max(p.bottom, y);
    }
}

// Converts plane-value totals into reported units. `samples` divides the sums and `pixels` the
// count of differing pixels; they differ for the overall figures, where each pixel brings three
// samples. Neither may be 0.
void fillFigures(mokq_ChannelDifference* f, uint64_t sum, uint64_t square, unsigned max, uint64_t differing,
                 double samples, double pixels, double scale)
{
    f->max_abs = (int)std::lround(max / scale);
    f->mean_abs = (double)sum / samples / scale;
    // A linear figure is divided by the scale once, a squared one twice. If each sample of an
    // 8-bit pair differs by 257, both mean_abs and mse come out as 1.
    f->mse = (double)square / samples / (scale * scale);
    f->rmse = std::sqrt(f->mse);
    // PSNR in plane values equals PSNR in 8-bit units: 65535 = 255 * 257.
    f->psnr = square == 0 ? std::numeric_limits<double>::infinity()
                          : 10.0 * std::log10(65535.0 * 65535.0 * samples / (double)square);
    f->differing = (qint64)differing;
    f->differing_share = (double)differing / pixels;
}

} // namespace

bool compareImages_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                      const mokq_CompareOptions& options, mokq_ImageDifference* result, QString* error)
{
    Side s[2];
    if (!result || !prepare(first, &s[0], "first", error) || !prepare(second, &s[1], "second", error))
        return false;
    // Filled aside and copied at the end; a failing check leaves the caller's result untouched.
    mokq_ImageDifference r;
    for (int i = 0; i < 2; ++i) {
        r.width[i] = s[i].width;
        r.height[i] = s[i].height;
    }
    r.size_differs = s[0].width != s[1].width || s[0].height != s[1].height;
    r.compared_width = std::min(s[0].width, s[1].width);
    r.compared_height = std::min(s[0].height, s[1].height);
    if (!checkMask(options, r.compared_width, r.compared_height, error))
        return false;
    const qint64 area = (qint64)r.compared_width * r.compared_height;
    // Pixels of each image outside the common area. For 100 x 80 against 90 x 100 that area is 90
    // x 80 = 7200, which leaves 800 and 1800.
    for (int i = 0; i < 2; ++i)
        r.padding_pixels[i] = (qint64)s[i].width * s[i].height - area;
    // One side of more than 8 bits, or of unknown depth, puts the whole comparison into 16-bit
    // units.
    const bool eight = s[0].eight_bit && s[1].eight_bit;
    r.unit_bits = eight ? 8 : 16;
    r.peak = eight ? 255 : 65535;
    r.unit_scale = eight ? 257 : 1;
    r.threshold = std::max(0, options.threshold);
    // The threshold comes in units and is applied in plane values: 2 becomes 514 for an 8-bit
    // pair. 300 would give 77100 and is capped at 65535, which no difference exceeds; without the
    // cap the cast would wrap to a small limit.
    const uint16_t limit = (uint16_t)std::min<qint64>(65535, (qint64)r.threshold * r.unit_scale);
    r.alpha_compared = alphaCompared(options, s);
    const bool multiply = premultiplied(options, s);
    const int channels = r.alpha_compared ? 4 : 3;
    const int width = r.compared_width;

    const int rows = r.compared_height;
    // The area limits the number of threads as well: 1920 x 1080 pixels allow at most 2073600 /
    // 262144 = 7.
    const int threads = threadCount(options.threads, area, rows);
    // One entry per band, written by that band alone, so the threads need no lock. They are read
    // after runBands() has joined the threads.
    std::vector<Partial> parts((size_t)threads);
    std::vector<uint64_t> kept((size_t)threads, 0);
    runBands(rows, threads, [&](int begin, int end, int index) {
        Partial& p = parts[(size_t)index];
        // Rows with alpha: colour (premultiplied or not) and alpha, opaque
        // where a side has no alpha plane.
        std::vector<uint16_t> scratch(channels == 4 ? (size_t)8 * width : 0);
        for (int y = begin; y < end; ++y) {
            const uint8_t* mask = maskRow(options, y);
            if (mask) {
                // compareRow() does not report how many pixels the mask lets through, so they are
                // counted here, over the compared width only since the mask may be wider.
                uint64_t n = 0;
                for (int x = 0; x < width; ++x)
                    n += mask[x] != 0;
                kept[(size_t)index] += n;
            }
            if (channels == 3) {
                const uint16_t* const a[3] = {s[0].row(0, y), s[0].row(1, y), s[0].row(2, y)};
                const uint16_t* const b[3] = {s[1].row(0, y), s[1].row(1, y), s[1].row(2, y)};
                compareRow<3>(a, b, mask, width, limit, y, p);
                continue;
            }
            const uint16_t* rows4[2][4];
            for (int i = 0; i < 2; ++i) {
                // Each side owns four rows of the scratch buffer: three for premultiplied colour
                // and the last for an opaque alpha. Sides must not share them, as both are read
                // together by compareRow().
                uint16_t* own = scratch.data() + (size_t)i * 4 * width;
                const uint16_t* alpha = s[i].alphaRow(y);
                if (alpha) {
                    rows4[i][3] = alpha;
                } else {
                    std::fill(own + 3 * (size_t)width, own + 4 * (size_t)width, (uint16_t)65535);
                    rows4[i][3] = own + 3 * (size_t)width;
                }
                for (int c = 0; c < 3; ++c) {
                    const uint16_t* colour = s[i].row(c, y);
                    // A side without alpha is used as it stands even when the other is multiplied,
                    // because multiplying by the opaque 65535 would return the same values.
                    if (multiply && alpha) {
                        uint16_t* out = own + (size_t)c * width;
                        for (int x = 0; x < width; ++x)
                            out[x] = premultiply(colour[x], alpha[x]);
                        rows4[i][c] = out;
                    } else {
                        rows4[i][c] = colour;
                    }
                }
            }
            compareRow<4>(rows4[0], rows4[1], mask, width, limit, y, p);
        }
    });
    Partial total;
    for (const Partial& p : parts)
        total.merge(p);
    if (options.mask) {
        r.compared_pixels = 0;
        for (uint64_t n : kept)
            r.compared_pixels += (qint64)n;
    } else {
        r.compared_pixels = area;
    }

    // Figures of an empty comparison (everything masked) are those of an
    // identical one.
    const double pixels = std::max<double>(1, (double)r.compared_pixels);
    const double scale = r.unit_scale;
    uint64_t sum = 0, square = 0;
    unsigned max = 0;
    for (int c = 0; c < channels; ++c) {
        mokq_ChannelDifference* f = c < 3 ? &r.channels[c] : &r.alpha;
        fillFigures(f, total.sum[c], total.square[c], total.max[c], total.count[c], pixels, pixels, scale);
        r.max_abs_plane[c] = (int)total.max[c];
        // Alpha has its own figures and stays out of the overall sums, which average three colour
        // samples per pixel.
        if (c < 3) {
            sum += total.sum[c];
            square += total.square[c];
            max = std::max(max, total.max[c]);
        }
    }
    // The differing count is the exception: it comes from `any`, so a pixel whose alpha alone is
    // beyond the threshold is included.
    fillFigures(&r.overall, sum, square, max, total.any, 3 * pixels, pixels, scale);
    // Judged by the largest difference, not by the threshold: images that differ by 1 under a
    // threshold of 2 have no differing pixels but are not identical.
    r.identical = max == 0 && (channels == 3 || total.max[3] == 0);
    if (total.any > 0) {
        r.box_x = total.left;
        r.box_y = total.top;
        // Both edges are inclusive, hence the + 1: a single pixel gives a 1 x 1 box. The box stays
        // at its defaults when no pixel is beyond the threshold.
        r.box_width = total.right - total.left + 1;
        r.box_height = total.bottom - total.top + 1;
    }
    *result = r;
    return true;
}

// Short form without a mask and with alpha ignored; the work is done by the overload below.
bool differencePlanes_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                         mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                         unsigned short fill, int threads, QString* error)
{
    mokq_CompareOptions options;
    options.threads = threads;
    options.alpha = mokq_AlphaMode::Ignore;
    return differencePlanes_MI(first, second, options, red, green, blue, fill, error);
}

bool differencePlanes_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                         const mokq_CompareOptions& options, mokq_ImageMatrix* red,
                         mokq_ImageMatrix* green, mokq_ImageMatrix* blue, unsigned short fill,
                         QString* error)
{
    Side s[2];
    if (!prepare(first, &s[0], "first", error) || !prepare(second, &s[1], "second", error))
        return false;
    const int width = std::min(s[0].width, s[1].width);
    const int height = std::min(s[0].height, s[1].height);
    if (!checkMask(options, width, height, error))
        return false;
    mokq_ImageMatrix* out[3] = {red, green, blue};
    // The output covers the larger extent in each direction: 100 x 80 against 90 x 100 gives 100 x
    // 100 planes, of which the common 90 x 80 is written and the rest keeps `fill`.
    const int rows = std::max(s[0].height, s[1].height);
    const int columns = std::max(s[0].width, s[1].width);
    // Runs before the inputs are read, so an output must not be one of the input planes. If an
    // allocation fails, the outputs before it stay allocated and filled.
    for (mokq_ImageMatrix* m : out) {
        if (!m || !m->Alloc(rows, columns)) {
            if (error)
                *error = QStringLiteral("no memory for the difference planes");
            return false;
        }
        m->Fill(fill);
    }
    const bool multiply = premultiplied(options, s);
    const int n = threadCount(options.threads, (qint64)width * height, height);
    runBands(height, n, [&](int begin, int end, int) {
        for (int y = begin; y < end; ++y) {
            const uint8_t* mask = maskRow(options, y);
            const uint16_t* alpha[2] = {s[0].alphaRow(y), s[1].alphaRow(y)};
            for (int c = 0; c < 3; ++c) {
                const uint16_t* a = s[0].row(c, y);
                const uint16_t* b = s[1].row(c, y);
                // Counts down from the output's own row number, which may exceed that of the
                // inputs; this keeps the top rows of all three aligned.
                uint16_t* d = out[c]->Row(rows - 1 - y);
                // Without premultiplying or a mask the inner loop needs no test per pixel for
                // either.
                if (!multiply && !mask) {
                    for (int x = 0; x < width; ++x)
                        d[x] = (uint16_t)(a[x] > b[x] ? a[x] - b[x] : b[x] - a[x]);
                    continue;
                }
                for (int x = 0; x < width; ++x) {
                    if (mask && !mask[x]) {
                        // Left-out pixels become 0 like equal ones, not `fill`, which marks the
                        // area outside the comparison.
                        d[x] = 0;
                        continue;
                    }
                    // Decided per side, as one image may have alpha and the other not; the
                    // differences then match those compareImages_MI() measures.
                    const int u = multiply && alpha[0] ? premultiply(a[x], alpha[0][x]) : a[x];
                    const int v = multiply && alpha[1] ? premultiply(b[x], alpha[1][x]) : b[x];
                    d[x] = (uint16_t)std::abs(u - v);
                }
            }
        }
    });
    return true;
}

namespace mokq_compare_detail {

// Stores pointers to the planes, not copies, so the matrices have to outlive the Side. On failure
// `out` may be partly filled and must not be used.
bool prepare(const mokq_CompareSide& in, Side* out, const char* which, QString* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = QStringLiteral("%1 image: %2").arg(QLatin1String(which), QLatin1String(why));
        return false;
    };
    for (int c = 0; c < 3; ++c) {
        // Plane 0 is checked first, so the size tests on the later planes can rely on it.
        if (!in.planes[c] || in.planes[c]->IsEmpty())
            return fail("no image planes");
        if (in.planes[c]->rows != in.planes[0]->rows || in.planes[c]->columns != in.planes[0]->columns)
            return fail("planes of unequal sizes");
        out->p[c] = in.planes[c];
    }
    out->alpha = nullptr;
    if (in.alpha) {
        // Alpha is read with the same row and column numbers as colour, so it has to match the
        // planes' size and not just the image's.
        if (in.alpha->IsEmpty() || in.alpha->rows != in.planes[0]->rows || in.alpha->columns != in.planes[0]->columns)
            return fail("alpha plane of another size");
        out->alpha = in.alpha;
    }
    out->rows = in.planes[0]->rows;
    // 0 stands for the planes' full size. A smaller image lies at the top-left of its planes,
    // which is why `rows` keeps the plane's count for the row flip.
    out->width = in.width > 0 ? in.width : in.planes[0]->columns;
    out->height = in.height > 0 ? in.height : in.planes[0]->rows;
    if (in.width < 0 || in.height < 0 || out->width > in.planes[0]->columns || out->height > out->rows)
        return fail("image size outside its planes");
    // A depth of 0 does not count as 8-bit, so such a side is compared in 16-bit units.
    out->eight_bit = in.depth > 0 && in.depth <= 8;
    return true;
}

bool checkMask(const mokq_CompareOptions& options, int width, int height, QString* error)
{
    // A larger mask is accepted and its top-left part used; a smaller one would be read past its
    // end by the row loops.
    if (!options.mask || (options.mask->width >= width && options.mask->height >= height))
        return true;
    if (error)
        *error = QStringLiteral("mask of %1 x %2 pixels, smaller than the compared %3 x %4")
                     .arg(options.mask->width).arg(options.mask->height).arg(width).arg(height);
    return false;
}

} // namespace mokq_compare_detail

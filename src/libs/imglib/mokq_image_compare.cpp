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
#include "mokq_image_compare.h"
#include "mokq_matrix.h"

namespace {

// Below this many compared pixels the work stays on the calling thread.
constexpr qint64 kPixelsPerThread = 1 << 18;

struct Side {
    const mokq_ImageMatrix* p[3];
    int width;
    int height;
    int rows;  // plane rows: image row y from the top is plane row rows - 1 - y
    bool eight_bit;

    const uint16_t* row(int c, int y) const { return p[c]->Row(rows - 1 - y); }
};

bool prepare(const mokq_CompareSide& in, Side* out, const char* which, QString* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = QStringLiteral("%1 image: %2").arg(QLatin1String(which), QLatin1String(why));
        return false;
    };
    for (int c = 0; c < 3; ++c) {
        if (!in.planes[c] || in.planes[c]->IsEmpty())
            return fail("no image planes");
        if (in.planes[c]->rows != in.planes[0]->rows || in.planes[c]->columns != in.planes[0]->columns)
            return fail("planes of unequal sizes");
        out->p[c] = in.planes[c];
    }
    out->rows = in.planes[0]->rows;
    out->width = in.width > 0 ? in.width : in.planes[0]->columns;
    out->height = in.height > 0 ? in.height : in.planes[0]->rows;
    if (in.width < 0 || in.height < 0 || out->width > in.planes[0]->columns || out->height > out->rows)
        return fail("image size outside its planes");
    out->eight_bit = in.depth > 0 && in.depth <= 8;
    return true;
}

// Sums of one band of rows. Integer throughout, so bands merge exactly.
struct Partial {
    uint64_t sum[3] = {0, 0, 0};     // absolute differences
    uint64_t square[3] = {0, 0, 0};  // squared differences
    uint64_t count[3] = {0, 0, 0};   // samples beyond the threshold
    uint64_t any = 0;                // pixels beyond it in any channel
    unsigned max[3] = {0, 0, 0};
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;

    void merge(const Partial& o)
    {
        for (int c = 0; c < 3; ++c) {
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

// One row of `n` pixels of image row `y`. `threshold` in plane values.
void compareRow(const uint16_t* const a[3], const uint16_t* const b[3], int n, uint16_t threshold,
                int y, Partial& p)
{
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
        __m128i sum[3], square[3], max[3], inside[3];
        for (int c = 0; c < 3; ++c)
            sum[c] = square[c] = max[c] = inside[c] = zero;
        __m128i inside_all = zero;
        for (; x < end; x += 8) {
            __m128i largest = zero;
            for (int c = 0; c < 3; ++c) {
                const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a[c] + x));
                const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b[c] + x));
                const __m128i d = _mm_or_si128(_mm_subs_epu16(va, vb), _mm_subs_epu16(vb, va));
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
            const __m128i within = _mm_cmpeq_epi16(_mm_subs_epu16(largest, limit), zero);
            inside_all = _mm_sub_epi16(inside_all, within);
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
        for (int c = 0; c < 3; ++c) {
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
            p.count[c] += samples - in;
        }
        _mm_store_si128(reinterpret_cast<__m128i*>(s16), inside_all);
        uint64_t in = 0;
        for (uint16_t v : s16)
            in += v;
        p.any += samples - in;
    }
#endif
    for (; x < n; ++x) {
        unsigned largest = 0;
        for (int c = 0; c < 3; ++c) {
            const unsigned d = (unsigned)std::abs((int)a[c][x] - (int)b[c][x]);
            p.sum[c] += d;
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
    if (first >= 0) {
        p.left = std::min(p.left, first);
        p.right = std::max(p.right, last);
        p.top = std::min(p.top, y);
        p.bottom = std::max(p.bottom, y);
    }
}

int threadCount(int requested, qint64 pixels, int rows)
{
    int n = requested > 0 ? requested : (int)std::max(1u, std::thread::hardware_concurrency());
    n = (int)std::min<qint64>(n, std::max<qint64>(1, pixels / kPixelsPerThread));
    return std::max(1, std::min(n, rows));
}

// Runs band(begin_row, end_row, index) over `rows` rows in `threads` bands.
template <typename Band>
void runBands(int rows, int threads, Band band)
{
    std::vector<std::thread> workers;
    workers.reserve((size_t)threads - 1);
    for (int t = 1; t < threads; ++t)
        workers.emplace_back(band, (int)((qint64)rows * t / threads), (int)((qint64)rows * (t + 1) / threads), t);
    band(0, (int)((qint64)rows / threads), 0);
    for (std::thread& w : workers)
        w.join();
}

void fillFigures(mokq_ChannelDifference* f, uint64_t sum, uint64_t square, unsigned max, uint64_t differing,
                 double samples, double pixels, double scale)
{
    f->max_abs = (int)std::lround(max / scale);
    f->mean_abs = (double)sum / samples / scale;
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
    mokq_ImageDifference r;
    for (int i = 0; i < 2; ++i) {
        r.width[i] = s[i].width;
        r.height[i] = s[i].height;
    }
    r.size_differs = s[0].width != s[1].width || s[0].height != s[1].height;
    r.compared_width = std::min(s[0].width, s[1].width);
    r.compared_height = std::min(s[0].height, s[1].height);
    r.compared_pixels = (qint64)r.compared_width * r.compared_height;
    for (int i = 0; i < 2; ++i)
        r.padding_pixels[i] = (qint64)s[i].width * s[i].height - r.compared_pixels;
    const bool eight = s[0].eight_bit && s[1].eight_bit;
    r.unit_bits = eight ? 8 : 16;
    r.peak = eight ? 255 : 65535;
    r.unit_scale = eight ? 257 : 1;
    r.threshold = std::max(0, options.threshold);
    const uint16_t limit = (uint16_t)std::min<qint64>(65535, (qint64)r.threshold * r.unit_scale);

    const int rows = r.compared_height;
    const int threads = threadCount(options.threads, r.compared_pixels, rows);
    std::vector<Partial> parts((size_t)threads);
    runBands(rows, threads, [&](int begin, int end, int index) {
        Partial& p = parts[(size_t)index];
        for (int y = begin; y < end; ++y) {
            const uint16_t* const a[3] = {s[0].row(0, y), s[0].row(1, y), s[0].row(2, y)};
            const uint16_t* const b[3] = {s[1].row(0, y), s[1].row(1, y), s[1].row(2, y)};
            compareRow(a, b, r.compared_width, limit, y, p);
        }
    });
    Partial total;
    for (const Partial& p : parts)
        total.merge(p);

    const double pixels = (double)r.compared_pixels;
    const double scale = r.unit_scale;
    uint64_t sum = 0, square = 0;
    unsigned max = 0;
    for (int c = 0; c < 3; ++c) {
        fillFigures(&r.channels[c], total.sum[c], total.square[c], total.max[c], total.count[c], pixels, pixels, scale);
        r.max_abs_plane[c] = (int)total.max[c];
        sum += total.sum[c];
        square += total.square[c];
        max = std::max(max, total.max[c]);
    }
    fillFigures(&r.overall, sum, square, max, total.any, 3 * pixels, pixels, scale);
    r.identical = max == 0;
    if (total.any > 0) {
        r.box_x = total.left;
        r.box_y = total.top;
        r.box_width = total.right - total.left + 1;
        r.box_height = total.bottom - total.top + 1;
    }
    *result = r;
    return true;
}

bool differencePlanes_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                         mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                         unsigned short fill, int threads, QString* error)
{
    Side s[2];
    if (!prepare(first, &s[0], "first", error) || !prepare(second, &s[1], "second", error))
        return false;
    mokq_ImageMatrix* out[3] = {red, green, blue};
    const int rows = std::max(s[0].height, s[1].height);
    const int columns = std::max(s[0].width, s[1].width);
    for (mokq_ImageMatrix* m : out) {
        if (!m || !m->Alloc(rows, columns)) {
            if (error)
                *error = QStringLiteral("no memory for the difference planes");
            return false;
        }
        m->Fill(fill);
    }
    const int width = std::min(s[0].width, s[1].width);
    const int height = std::min(s[0].height, s[1].height);
    const int n = threadCount(threads, (qint64)width * height, height);
    runBands(height, n, [&](int begin, int end, int) {
        for (int y = begin; y < end; ++y)
            for (int c = 0; c < 3; ++c) {
                const uint16_t* a = s[0].row(c, y);
                const uint16_t* b = s[1].row(c, y);
                uint16_t* d = out[c]->Row(rows - 1 - y);
                for (int x = 0; x < width; ++x)
                    d[x] = (uint16_t)(a[x] > b[x] ? a[x] - b[x] : b[x] - a[x]);
            }
    });
    return true;
}

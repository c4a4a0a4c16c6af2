#pragma once

// Pieces shared by the comparison engine's metric files: the checked view
// of one side, the mask and alpha lookups, and the band threading.

// std
#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

// Qt
#include <QString>

// Local
#include "mokq_image_compare.h"
#include "mokq_matrix.h"

namespace mokq_compare_detail {

// Below this many compared pixels the work stays on the calling thread.
constexpr qint64 kPixelsPerThread = 1 << 18;

struct Side {
    const mokq_ImageMatrix* p[3];
    const mokq_ImageMatrix* alpha;  // nullptr: opaque
    int width;
    int height;
    int rows;  // plane rows: image row y from the top is plane row rows - 1 - y
    bool eight_bit;

    const uint16_t* row(int c, int y) const { return p[c]->Row(rows - 1 - y); }
    const uint16_t* alphaRow(int y) const { return alpha ? alpha->Row(rows - 1 - y) : nullptr; }
};

// Checks one side; false with "<which> image: <why>" in `error`.
bool prepare(const mokq_CompareSide& in, Side* out, const char* which, QString* error);

// The compared area of two prepared sides and the mask's fit to it: false,
// with the reason, when a mask is given that does not cover the area.
bool checkMask(const mokq_CompareOptions& options, int width, int height, QString* error);

// Whether alpha takes part: the mode is not Ignore and a side has alpha.
inline bool alphaCompared(const mokq_CompareOptions& options, const Side s[2])
{
    return options.alpha != mokq_AlphaMode::Ignore && (s[0].alpha || s[1].alpha);
}

// Whether colour is multiplied by alpha before it is compared.
inline bool premultiplied(const mokq_CompareOptions& options, const Side s[2])
{
    return options.alpha == mokq_AlphaMode::Premultiply && (s[0].alpha || s[1].alpha);
}

// Colour sample times alpha, both 16-bit, rounded to 16 bits.
inline uint16_t premultiply(uint16_t colour, uint16_t alpha)
{
    return (uint16_t)(((uint32_t)colour * alpha + 32767u) / 65535u);
}

// Image row y of the mask, or nullptr when every pixel is compared.
inline const uint8_t* maskRow(const mokq_CompareOptions& options, int y)
{
    return options.mask ? options.mask->row(y) : nullptr;
}

inline int threadCount(int requested, qint64 pixels, int rows)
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

} // namespace mokq_compare_detail

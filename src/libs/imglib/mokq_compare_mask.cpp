// Masks and ignore regions of a comparison.

// std
#include <algorithm>
#include <cstring>
#include <new>

// Local
#include "mokq_compare_mask.h"
#include "mokq_matrix.h"

// Keeps one byte per image pixel, rows from the top, 0xff for compared and 0 for left out. A
// successful reset() starts with 0xff everywhere; ignoreRegion() and leaveOutBlack() then only
// clear bytes, so their order does not matter, and another reset() drops what they cleared.
bool mokq_CompareMask::reset(int w, int h)
{
    if (w < 1 || h < 1)
        return false;
    try {
        on.assign((size_t)w * (size_t)h, 0xff);
    } catch (const std::bad_alloc&) {
        on.clear();
        width = height = 0;
        return false;
    }
    width = w;
    height = h;
    return true;
}

bool mokq_CompareMask::ignoreRegion(int x, int y, int w, int h)
{
    if (w < 1 || h < 1)
        return false;
    // Clipped in 64 bits because x + w can pass the int range. On a 100 pixel wide mask, x = -5
    // and w = 20 clear columns 0 to 14.
    const qint64 left = std::max<qint64>(0, x), top = std::max<qint64>(0, y);
    const qint64 right = std::min<qint64>(width, (qint64)x + w);
    const qint64 bottom = std::min<qint64>(height, (qint64)y + h);
    if (left >= right || top >= bottom)
        return false;
    for (qint64 r = top; r < bottom; ++r)
        std::memset(on.data() + r * width + left, 0, (size_t)(right - left));
    return true;
}

bool mokq_CompareMask::leaveOutBlack(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                                     const mokq_ImageMatrix* blue)
{
    const mokq_ImageMatrix* p[3] = {red, green, blue};
    for (const mokq_ImageMatrix* m : p)
        if (!m || m->IsEmpty() || m->rows != height || m->columns != width)
            return false;
    for (int y = 0; y < height; ++y) {
        // Mask rows count from the top, plane rows from the bottom.
        const int r = height - 1 - y;
        const unsigned short *a = p[0]->Row(r), *b = p[1]->Row(r), *c = p[2]->Row(r);
        uint8_t* out = on.data() + (size_t)y * width;
        for (int x = 0; x < width; ++x)
            if ((a[x] | b[x] | c[x]) == 0)
                out[x] = 0;
    }
    return true;
}

qint64 mokq_CompareMask::count() const
{
    qint64 n = 0;
    for (uint8_t v : on)
        n += v != 0;
    return n;
}

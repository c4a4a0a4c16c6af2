// Re-orienting decoded planes as their file says they are to be shown.

// std
#include <algorithm>
#include <memory>
#include <new>

// Local
#include "mok_orientation.h"
#include "mokq_matrix.h"

namespace {

void mirrorLeftRight(mokq_ImageMatrix* m)
{
    for (int r = 0; r < m->rows; ++r)
        std::reverse(m->Row(r), m->Row(r) + m->columns);
}

void mirrorTopBottom(mokq_ImageMatrix* m)
{
    for (int r = 0, s = m->rows - 1; r < s; ++r, --s)
        std::swap_ranges(m->Row(r), m->Row(r) + m->columns, m->Row(s));
}

// Orientations 5 to 8. In stored coordinates (sx, sy from the stored top-
// left) a shown pixel (vx, vy from the shown top-left) comes from
//   5: (vy, vx)   6: (vy, h-1-vx)   7: (w-1-vy, h-1-vx)   8: (w-1-vy, vx)
// with w x h the stored size. Plane rows count from the bottom.
bool transposeInto(int orientation, mokq_ImageMatrix* m, unsigned short* scratch)
{
    const int w = m->columns, h = m->rows;
    std::copy(m->data, m->data + m->Count(), scratch);
    if (!m->Alloc(w, h))
        return false;
    const bool mirror_x = orientation == 7 || orientation == 8;  // sx = w-1-vy
    const bool mirror_y = orientation == 6 || orientation == 7;  // sy = h-1-vx
    constexpr int kTile = 64;
    // Shown: width h, height w. Tiles keep the strided reads in cache.
    for (int vy0 = 0; vy0 < w; vy0 += kTile)
        for (int vx0 = 0; vx0 < h; vx0 += kTile)
            for (int vy = vy0; vy < std::min(w, vy0 + kTile); ++vy) {
                unsigned short* out = m->Row(w - 1 - vy);
                const int sx = mirror_x ? w - 1 - vy : vy;
                for (int vx = vx0; vx < std::min(h, vx0 + kTile); ++vx) {
                    const int sy = mirror_y ? h - 1 - vx : vx;
                    out[vx] = scratch[(size_t)(h - 1 - sy) * w + sx];
                }
            }
    return true;
}

} // namespace

bool orientPlanes_MI(int orientation, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                     mokq_ImageMatrix* blue)
{
    mokq_ImageMatrix* planes[3] = {red, green, blue};
    for (mokq_ImageMatrix* m : planes)
        if (!m || m->IsEmpty())
            return false;
    switch (orientation) {
    case 2:
        for (mokq_ImageMatrix* m : planes)
            mirrorLeftRight(m);
        return true;
    case 3:
        for (mokq_ImageMatrix* m : planes)
            std::reverse(m->data, m->data + m->Count());
        return true;
    case 4:
        for (mokq_ImageMatrix* m : planes)
            mirrorTopBottom(m);
        return true;
    case 5: case 6: case 7: case 8: {
        std::unique_ptr<unsigned short[]> scratch(new (std::nothrow) unsigned short[red->Count()]);
        if (!scratch)
            return false;
        for (mokq_ImageMatrix* m : planes)
            if (!transposeInto(orientation, m, scratch.get()))
                return false;
        return true;
    }
    default:
        return true;
    }
}

bool orientPlane_MI(int orientation, mokq_ImageMatrix* plane)
{
    if (!plane || plane->IsEmpty())
        return false;
    switch (orientation) {
    case 2:
        mirrorLeftRight(plane);
        return true;
    case 3:
        std::reverse(plane->data, plane->data + plane->Count());
        return true;
    case 4:
        mirrorTopBottom(plane);
        return true;
    case 5: case 6: case 7: case 8: {
        std::unique_ptr<unsigned short[]> scratch(new (std::nothrow) unsigned short[plane->Count()]);
        return scratch && transposeInto(orientation, plane, scratch.get());
    }
    default:
        return true;
    }
}

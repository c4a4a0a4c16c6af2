// Copying decoded pixels into the three 16-bit planes.

// std
#include <algorithm>

// Magick++
#include <Magick++.h>

// Local
#include "mok_decode_p.h"
#include "mokq_matrix.h"

namespace mok_decode {

bool extractPlanes(const Magick::Image& image, int w, int h, mokq_ImageMatrix* red,
                   mokq_ImageMatrix* green, mokq_ImageMatrix* blue)
{
    if (!red->Alloc(h, w) || !green->Alloc(h, w) || !blue->Alloc(h, w))
        return false;
    const Magick::PixelPacket* px = image.getConstPixels(0, 0, (size_t)w, (size_t)h);
    if (!px)
        return false;
    // A few threads hide the memory latency; more only contend for it.
#pragma omp parallel for schedule(static) num_threads(4) if ((qint64)w * h >= 262144)
    for (int y = 0; y < h; ++y) {
        const Magick::PixelPacket* src = px + (size_t)y * w;
        unsigned short* r = red->Row(h - 1 - y);
        unsigned short* g = green->Row(h - 1 - y);
        unsigned short* b = blue->Row(h - 1 - y);
        for (int x = 0; x < w; ++x) {
            r[x] = src[x].red;
            g[x] = src[x].green;
            b[x] = src[x].blue;
        }
    }
    return true;
}

void rowToPlanes8(const unsigned char* src, int channels, int width, unsigned short* red,
                  unsigned short* green, unsigned short* blue)
{
    switch (channels) {
    case 1:
    case 2:
        for (int x = 0; x < width; ++x) {
            const unsigned short v = (unsigned short)(src[x * channels] * 257);
            red[x] = v;
            green[x] = v;
            blue[x] = v;
        }
        break;
    default:
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = src + (size_t)x * channels;
            red[x] = (unsigned short)(p[0] * 257);
            green[x] = (unsigned short)(p[1] * 257);
            blue[x] = (unsigned short)(p[2] * 257);
        }
        break;
    }
}

void rowToPlanes16(const unsigned char* src, int channels, int width, unsigned short* red,
                   unsigned short* green, unsigned short* blue)
{
    auto be16 = [](const unsigned char* p) { return (unsigned short)((p[0] << 8) | p[1]); };
    const size_t step = (size_t)channels * 2;
    switch (channels) {
    case 1:
    case 2:
        for (int x = 0; x < width; ++x) {
            const unsigned short v = be16(src + x * step);
            red[x] = v;
            green[x] = v;
            blue[x] = v;
        }
        break;
    default:
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = src + x * step;
            red[x] = be16(p);
            green[x] = be16(p + 2);
            blue[x] = be16(p + 4);
        }
        break;
    }
}

int valueDivisor(int depth)
{
    if (depth <= 0 || depth >= 16)
        return 1;
    return std::max(1, 65535 / ((1 << depth) - 1));
}

} // namespace mok_decode

// Copying decoded pixels into the three 16-bit planes.

// std
#include <algorithm>

// Magick++
#include <Magick++.h>

#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

// Local
#include "mok_decode_p.h"
#include "mokq_matrix.h"

namespace mok_decode {

// Planes are stored bottom row first, and samples are copied without scaling. False means an
// allocation or the pixel fetch failed; planes allocated before that point keep their new size, so
// the caller must not read them as an image.
bool extractPlanes(const Magick::Image& image, int w, int h, mokq_ImageMatrix* red,
                   mokq_ImageMatrix* green, mokq_ImageMatrix* blue)
{
    if (!red->Alloc(h, w) || !green->Alloc(h, w) || !blue->Alloc(h, w))
        return false;
    // The whole image is fetched in one call before the threads start, so the loop only reads
    // shared memory, with row y beginning at y * w.
    const Magick::PixelPacket* px = image.getConstPixels(0, 0, (size_t)w, (size_t)h);
    if (!px)
        return false;
    // A few threads hide the memory latency; more only contend for it.
#pragma omp parallel for schedule(static) num_threads(4) if ((qint64)w * h >= 262144)
    for (int y = 0; y < h; ++y) {
        const Magick::PixelPacket* src = px + (size_t)y * w;
        // With h = 4, image row 0 lands in Row(3) and row 3 in Row(0). Each y writes a different
        // plane row, so the threads need no lock.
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

namespace {

#if defined(__x86_64__) || defined(__i386__)
// Sixteen RGB pixels at a time: the bytes of each colour gathered with
// byte shuffles, then widened by pairing every byte with itself (v * 257).
__attribute__((target("ssse3"))) int rgbToPlanes8Ssse3(const unsigned char* src, int width,
                                                       unsigned short* red, unsigned short* green,
                                                       unsigned short* blue)
{
    // An index picks a source byte and -1 writes zero, so the three shuffled parts can be merged
    // with OR. Red sits at bytes 0, 3, ... 45 of the 48: six fall in the first load, five in the
    // second (from byte 18, its index 2) and five in the third (from byte 33, its index 1).
    const __m128i ra = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rb = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i rc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    const __m128i ga = _mm_setr_epi8(1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i gb = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1);
    const __m128i gc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14);
    const __m128i ba = _mm_setr_epi8(2, 5, 8, 11, 14, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bb = _mm_setr_epi8(-1, -1, -1, -1, -1, 1, 4, 7, 10, 13, -1, -1, -1, -1, -1, -1);
    const __m128i bc = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 3, 6, 9, 12, 15);
    int x = 0;
    // Only whole groups of 16 pixels are taken, so no load reads past the row. For width 35 this
    // runs at x = 0 and 16 and returns 32, leaving three pixels to the caller.
    for (; x + 16 <= width; x += 16, src += 48) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        const __m128i r = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ra), _mm_shuffle_epi8(b, rb)),
                                       _mm_shuffle_epi8(c, rc));
        const __m128i g = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ga), _mm_shuffle_epi8(b, gb)),
                                       _mm_shuffle_epi8(c, gc));
        const __m128i bl = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ba), _mm_shuffle_epi8(b, bb)),
                                        _mm_shuffle_epi8(c, bc));
        // The low half gives pixels 0 to 7 and the high half 8 to 15; a byte 0x80 becomes 0x8080,
        // which is 128 * 257.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(red + x), _mm_unpacklo_epi8(r, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(red + x + 8), _mm_unpackhi_epi8(r, r));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(green + x), _mm_unpacklo_epi8(g, g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(green + x + 8), _mm_unpackhi_epi8(g, g));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + x), _mm_unpacklo_epi8(bl, bl));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(blue + x + 8), _mm_unpackhi_epi8(bl, bl));
    }
    return x;
}

bool haveSsse3()
{
    // Tested once and then remembered. The check must come before the SSSE3 routine is called,
    // since a processor lacking those instructions would fault on them.
    static const bool have = __builtin_cpu_supports("ssse3");
    return have;
}
#endif

} // namespace

// One or two channels are grey, copied to all three planes; any other count must be at least
// three. A second or fourth channel is stepped over, never read.
void rowToPlanes8(const unsigned char* src, int channels, int width, unsigned short* red,
                  unsigned short* green, unsigned short* blue)
{
    switch (channels) {
    case 1:
    case 2:
        for (int x = 0; x < width; ++x) {
            // 257 maps 0 to 255 exactly onto 0 to 65535, as 255 * 257 = 65535.
            const unsigned short v = (unsigned short)(src[x * channels] * 257);
            red[x] = v;
            green[x] = v;
            blue[x] = v;
        }
        break;
    default: {
        int x = 0;
#if defined(__x86_64__) || defined(__i386__)
        if (channels == 3 && haveSsse3())
            x = rgbToPlanes8Ssse3(src, width, red, green, blue);
#endif
        // Continues where the vector loop stopped, or does the whole row from 0 when it did not
        // run; both give identical values.
        for (; x < width; ++x) {
            const unsigned char* p = src + (size_t)x * channels;
            red[x] = (unsigned short)(p[0] * 257);
            green[x] = (unsigned short)(p[1] * 257);
            blue[x] = (unsigned short)(p[2] * 257);
        }
        break;
    }
    }
}

void rowToPlanes16(const unsigned char* src, int channels, int width, unsigned short* red,
                   unsigned short* green, unsigned short* blue)
{
    // Samples arrive high byte first, so 0x12 0x34 gives 0x1234 whatever the host's byte order.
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
    // This also keeps the shift below within the range of an int.
    if (depth <= 0 || depth >= 16)
        return 1;
    // Integer division rounds down: depth 8 gives 65535 / 255 = 257, depth 10 gives 65535 / 1023 =
    // 64, and depth 1 gives 65535.
    return std::max(1, 65535 / ((1 << depth) - 1));
}

} // namespace mok_decode

// PNG through libpng directly: 1- to 16-bit grey, grey and alpha, RGB,
// RGBA and palette images, interlaced or not. Takes only files made of the
// chunks listed in kTakenChunks, on which libpng neither warns nor fails,
// whose palette indices are all inside the palette; everything else goes
// to the ImageMagick path.

// std
#include <csetjmp>
#include <cstring>
#include <vector>

// libpng
#include <png.h>

// Local
#include "mok_decode.h"
#include "mok_decode_p.h"
#include "mok_formats_p.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"

namespace mok_decode {

namespace {

// Chunks whose content leaves the planes and the image information as the
// ImageMagick path makes them. Any other chunk (eXIf, sBIT, oFFs, vpAg,
// acTL, private chunks, ...) declines the file, and so does a tEXt chunk
// holding a profile (rawProfileText).
const char* const kTakenChunks[] = {"IHDR", "PLTE", "IDAT", "IEND", "tRNS", "gAMA", "cHRM",
                                    "sRGB", "pHYs", "tEXt", "tIME", "bKGD"};

// libpng's own limits: the loader's side limit, the number of ancillary
// chunks kept and the largest chunk allocated (IDAT is streamed). They are
// below libpng's defaults and the ImageMagick path's, so that a file the
// ImageMagick path would refuse or warn about for its size fails here first
// and is handed over.
constexpr int kPngChunkCacheMax = 128;
constexpr png_alloc_size_t kPngChunkMallocMax = (png_alloc_size_t)4 << 20;

// A text chunk keyed "Raw profile type NAME": a profile in hex (Exif with
// its orientation, IPTC, XMP) that the ImageMagick path attaches.
bool rawProfileText(const unsigned char* data, size_t length)
{
    static const char kKey[] = "Raw profile type ";
    return length >= sizeof kKey - 1 && std::memcmp(data, kKey, sizeof kKey - 1) == 0;
}

bool onlyTakenChunks(const unsigned char* d, size_t size)
{
    size_t at = 8;
    while (at + 12 <= size) {
        const size_t length = ((size_t)d[at] << 24) | ((size_t)d[at + 1] << 16) | ((size_t)d[at + 2] << 8) | d[at + 3];
        const unsigned char* type = d + at + 4;
        bool taken = false;
        for (const char* name : kTakenChunks)
            taken = taken || std::memcmp(type, name, 4) == 0;
        if (!taken || (std::memcmp(type, "tEXt", 4) == 0 && rawProfileText(type + 4, length)))
            return false;
        if (std::memcmp(type, "IEND", 4) == 0)
            return true;
        at += 12 + length;
    }
    return false;
}

struct PngSource {
    const unsigned char* data;
    size_t size;
    size_t at;
    bool warned;
};

void pngRead(png_structp png, png_bytep out, png_size_t length)
{
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (length > source->size - source->at)
        png_error(png, "read past the end");
    std::memcpy(out, source->data + source->at, length);
    source->at += length;
}

void pngFail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarn(png_structp png, png_const_charp)
{
    static_cast<PngSource*>(png_get_error_ptr(png))->warned = true;
}

} // namespace

// The information the ImageMagick path reports for a PNG of this header.
void fillPngInfo(mokq_ImageInfo* info, int width, int height, int bit_depth, int colour_type, bool trns)
{
    const bool palette = colour_type == PNG_COLOR_TYPE_PALETTE;
    const bool grey = (colour_type & PNG_COLOR_MASK_COLOR) == 0;
    const bool alpha = (colour_type & PNG_COLOR_MASK_ALPHA) != 0 || trns;
    // Samples of fewer than 8 bits are widened to 8, except that 1-bit
    // greyscale stays bilevel; a palette with transparency becomes direct
    // colour.
    const bool bilevel = grey && bit_depth == 1 && !alpha;
    const int depth = bilevel ? 1 : bit_depth < 8 ? 8 : bit_depth;
    const char* kind = bilevel ? "Bilevel" : palette && !alpha ? "Palette" : grey ? "Grayscale" : "TrueColor";
    info->loaded = true;
    info->format = QStringLiteral("PNG");
    info->format_description = coderDescription_P(info->format);
    info->width = width;
    info->height = height;
    info->depth = depth;
    info->color_type = QString::fromLatin1(kind) + (alpha ? QStringLiteral("Alpha") : QString());
    info->had_alpha = alpha;
    info->value_divisor = valueDivisor(depth);
    info->orientation = 1;
    info->partial = false;
    info->clamped = false;
    info->warning.clear();
}

namespace {

// State kept across libpng's longjmp lives here, not in locals.
struct PngDecode {
    PngSource source{};
    png_structp png = nullptr;
    png_infop png_info = nullptr;
    std::vector<unsigned char> rows;  // one row, or the whole image when interlaced
    unsigned short palette16[3][256] = {};
    int palette_size = 0;
    int max_index = 0;

    ~PngDecode() { png_destroy_read_struct(&png, png_info ? &png_info : nullptr, nullptr); }
};

// The decode proper; false on any libpng warning or error. Only trivially
// destructible objects live in this frame beside `state`, so the longjmp
// out of libpng skips no destructor.
bool runLibpng(PngDecode& state, int* width_out, int* height_out, int* depth_out, int* type_out,
               bool* trns_out, mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue)
{
    state.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state.source, pngFail, pngWarn);
    if (!state.png)
        return false;
    state.png_info = png_create_info_struct(state.png);
    if (!state.png_info)
        return false;
    if (setjmp(png_jmpbuf(state.png)))
        return false;
    png_set_user_limits(state.png, kMaxImageSide, kMaxImageSide);
    png_set_chunk_cache_max(state.png, kPngChunkCacheMax);
    png_set_chunk_malloc_max(state.png, kPngChunkMallocMax);
    png_set_read_fn(state.png, &state.source, pngRead);
    png_read_info(state.png, state.png_info);
    if (state.source.warned)
        return false;

    png_uint_32 w = 0, h = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
    png_get_IHDR(state.png, state.png_info, &w, &h, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
    if (w < 1 || h < 1 || w > (png_uint_32)kMaxImageSide || h > (png_uint_32)kMaxImageSide
        || (qint64)w * h > kMaxImagePixels)
        return false;
    const int width = (int)w, height = (int)h;
    const bool palette = colour_type == PNG_COLOR_TYPE_PALETTE;
    *trns_out = png_get_valid(state.png, state.png_info, PNG_INFO_tRNS) != 0;

    if (palette) {
        png_colorp entries = nullptr;
        int count = 0;
        if (!png_get_PLTE(state.png, state.png_info, &entries, &count) || count < 1 || count > 256)
            return false;
        state.palette_size = count;
        for (int i = 0; i < count; ++i) {
            state.palette16[0][i] = (unsigned short)(entries[i].red * 257);
            state.palette16[1][i] = (unsigned short)(entries[i].green * 257);
            state.palette16[2][i] = (unsigned short)(entries[i].blue * 257);
        }
        if (bit_depth < 8)
            png_set_packing(state.png);
    } else if (bit_depth < 8) {
        png_set_expand_gray_1_2_4_to_8(state.png);
    }
    const int passes = interlace != PNG_INTERLACE_NONE ? png_set_interlace_handling(state.png) : 1;
    png_read_update_info(state.png, state.png_info);
    const int channels = png_get_channels(state.png, state.png_info);
    const int out_depth = png_get_bit_depth(state.png, state.png_info);
    const size_t row_bytes = png_get_rowbytes(state.png, state.png_info);
    if (channels < 1 || channels > 4 || (out_depth != 8 && out_depth != 16)
        || row_bytes < (size_t)width * channels * (out_depth / 8))
        return false;

    if (!red->Alloc(height, width) || !green->Alloc(height, width) || !blue->Alloc(height, width))
        return false;
    const bool whole = passes > 1;
    state.rows.resize(row_bytes * (whole ? (size_t)height : 1));
    auto emit = [&](const unsigned char* src, int y) {
        unsigned short* r = red->Row(height - 1 - y);
        unsigned short* g = green->Row(height - 1 - y);
        unsigned short* b = blue->Row(height - 1 - y);
        if (palette) {
            int top = state.max_index;
            for (int x = 0; x < width; ++x) {
                const int k = src[x];
                top = k > top ? k : top;
                r[x] = state.palette16[0][k];
                g[x] = state.palette16[1][k];
                b[x] = state.palette16[2][k];
            }
            state.max_index = top;
        } else if (out_depth == 8) {
            rowToPlanes8(src, channels, width, r, g, b);
        } else {
            rowToPlanes16(src, channels, width, r, g, b);
        }
    };
    if (whole) {
        for (int pass = 0; pass < passes; ++pass)
            for (int y = 0; y < height; ++y)
                png_read_row(state.png, state.rows.data() + row_bytes * (size_t)y, nullptr);
        for (int y = 0; y < height; ++y)
            emit(state.rows.data() + row_bytes * (size_t)y, y);
    } else {
        for (int y = 0; y < height; ++y) {
            png_read_row(state.png, state.rows.data(), nullptr);
            emit(state.rows.data(), y);
        }
    }
    png_read_end(state.png, nullptr);
    if (state.source.warned || (palette && state.max_index >= state.palette_size))
        return false;
    *width_out = width;
    *height_out = height;
    *depth_out = bit_depth;
    *type_out = colour_type;
    return true;
}

} // namespace

bool pngHeaderChunksClean(const unsigned char* png, size_t size, int* bit_depth, int* colour_type, bool* trns)
{
    PngDecode state;
    state.source = PngSource{png, size, 0, false};
    mokq_ImageMatrix r, g, b;
    int width = 0, height = 0;
    try {
        return runLibpng(state, &width, &height, bit_depth, colour_type, trns, &r, &g, &b);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool pngDirectDecode(const char* data, size_t size, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                     mokq_ImageMatrix* green, mokq_ImageMatrix* blue)
{
    const auto* d = reinterpret_cast<const unsigned char*>(data);
    if (size < 8 || png_sig_cmp(d, 0, 8) != 0 || !onlyTakenChunks(d, size))
        return false;
    if (pngThreadedDecode(data, size, info, red, green, blue))
        return true;
    PngDecode state;
    state.source = PngSource{d, size, 0, false};
    int width = 0, height = 0, bit_depth = 0, colour_type = 0;
    bool trns = false;
    try {
        if (!runLibpng(state, &width, &height, &bit_depth, &colour_type, &trns, red, green, blue))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    fillPngInfo(info, width, height, bit_depth, colour_type, trns);
    info->attachPlanes(red, green, blue);
    return true;
}

} // namespace mok_decode

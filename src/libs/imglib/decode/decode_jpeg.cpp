// JPEG through libjpeg(-turbo) directly, with the IDCT and upsampling the
// ImageMagick path uses, so that the samples are the same. Takes 8-bit
// grey, YCbCr and RGB baseline or progressive files on which libjpeg
// neither warns nor fails and whose Exif orientation, when present, is
// unambiguous (the picture is then turned as the ImageMagick path turns
// it); CMYK, YCCK, 12-bit, fax and unusual files go to the ImageMagick
// path.

// std
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// libjpeg
#include <jpeglib.h>

// Local
#include "mok_decode.h"
#include "mok_decode_p.h"
#include "mok_formats_p.h"
#include "mok_orientation.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"

namespace mok_decode {

namespace {

// The IDCT of the ImageMagick path (its JPEG reader's default).
constexpr J_DCT_METHOD kDctMethod = JDCT_ISLOW;

// Progressive files with more scans than this are left to the ImageMagick
// path, which applies its own scan limit.
constexpr int kMaxScans = 64;

struct JpegErrors {
    jpeg_error_mgr manager;  // first member: libjpeg passes it as the whole
    jmp_buf jump;
    bool warned;
};

void jpegFail(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1);
}

void jpegMessage(j_common_ptr cinfo, int level)
{
    if (level < 0)
        reinterpret_cast<JpegErrors*>(cinfo->err)->warned = true;
}

struct JpegProgress {
    jpeg_progress_mgr manager;  // first member
    bool too_many_scans;
};

void jpegProgress(j_common_ptr cinfo)
{
    if (!cinfo->is_decompressor)
        return;
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (d->input_scan_number > kMaxScans) {
        reinterpret_cast<JpegProgress*>(cinfo->progress)->too_many_scans = true;
        jpegFail(cinfo);
    }
}

unsigned readU16(const unsigned char* p, bool little)
{
    return little ? (unsigned)p[0] | ((unsigned)p[1] << 8) : ((unsigned)p[0] << 8) | p[1];
}

unsigned readU32(const unsigned char* p, bool little)
{
    return little ? (unsigned)p[0] | ((unsigned)p[1] << 8) | ((unsigned)p[2] << 16) | ((unsigned)p[3] << 24)
                  : ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
}

// True when an APP1 marker leaves the picture as the ImageMagick path
// reads it: XMP, or an Exif block whose directories (the main chain and the
// Exif, GPS and interoperability directories it points to) are all
// readable and hold only entries of known types. `orientation` is set from
// the first directory's entry (a SHORT of 1 to 8); an entry of another
// form, or one elsewhere that disagrees with it, declines.
bool app1Taken(const unsigned char* d, unsigned n, int* orientation)
{
    static const char kXmp[] = "http://ns.adobe.com/xap/1.0/";
    if (n >= sizeof kXmp && std::memcmp(d, kXmp, sizeof kXmp) == 0)
        return true;
    if (n < 6 + 8 || std::memcmp(d, "Exif\0\0", 6) != 0)
        return false;
    const unsigned char* t = d + 6;
    const unsigned size = n - 6;
    bool little;
    if (t[0] == 'I' && t[1] == 'I')
        little = true;
    else if (t[0] == 'M' && t[1] == 'M')
        little = false;
    else
        return false;
    if (readU16(t + 2, little) != 42)
        return false;
    int found = 0;  // orientation of the first directory, 0 when it has none
    // Directories still to read; a file with more than a few is unusual.
    unsigned pending[8];
    int count = 0, visited = 0;
    pending[count++] = readU32(t + 4, little);
    while (count > 0) {
        const unsigned ifd = pending[--count];
        if (++visited > 8 || ifd < 8 || ifd > size - 2)
            return false;
        const unsigned entries = readU16(t + ifd, little);
        if ((size - ifd - 2) / 12 < entries || (size - ifd - 2 - 12 * entries) < 4)
            return false;
        for (unsigned e = 0; e < entries; ++e) {
            const unsigned char* entry = t + ifd + 2 + 12 * e;
            const unsigned tag = readU16(entry, little);
            // ImageMagick stops reading a directory at an entry of no
            // known type (1 to 12) or of a negative count, and would miss
            // an orientation after it: such blocks are left to it.
            const unsigned type = readU16(entry + 2, little);
            if (type == 0 || type > 12 || readU32(entry + 4, little) > 0x7fffffffu)
                return false;
            if (tag == 0x0112) {
                // SHORT, one value, in the first two bytes of the value field.
                const int value = (int)readU16(entry + 8, little);
                if (readU16(entry + 2, little) != 3 || readU32(entry + 4, little) != 1 || value < 1 || value > 8)
                    return false;
                if (visited == 1 && found == 0)
                    found = value;
                else if (value != (found == 0 ? 1 : found))
                    return false;
            } else if (tag == 0x8769 || tag == 0x8825 || tag == 0xa005) {
                if (count == 8)
                    return false;
                pending[count++] = readU32(entry + 8, little);
            }
        }
        const unsigned next = readU32(t + ifd + 2 + 12 * entries, little);
        if (next != 0) {
            if (count == 8)
                return false;
            pending[count++] = next;
        }
    }
    *orientation = found == 0 ? 1 : found;
    return true;
}

// State kept across libjpeg's longjmp lives here, not in locals.
struct JpegDecode {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    JpegProgress progress{};
    bool created = false;
    std::vector<unsigned char> rows;

    ~JpegDecode()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
};

bool runLibjpeg(JpegDecode& state, const unsigned char* data, size_t size, bool* grey_out,
                int* orientation, mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue)
{
    jpeg_decompress_struct& cinfo = state.cinfo;
    cinfo.err = jpeg_std_error(&state.errors.manager);
    state.errors.manager.error_exit = jpegFail;
    state.errors.manager.emit_message = jpegMessage;
    if (setjmp(state.errors.jump))
        return false;
    jpeg_create_decompress(&cinfo);
    state.created = true;
    state.progress.manager.progress_monitor = jpegProgress;
    cinfo.progress = &state.progress.manager;
    jpeg_mem_src(&cinfo, data, (unsigned long)size);
    jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xffff);
    if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK || state.errors.warned)
        return false;
    int exif_blocks = 0;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1)
            continue;
        if (m->data_length >= 4 && std::memcmp(m->data, "Exif", 4) == 0 && ++exif_blocks > 1)
            return false;
        if (!app1Taken(m->data, m->data_length, orientation))
            return false;
    }
    const bool grey = cinfo.jpeg_color_space == JCS_GRAYSCALE && cinfo.num_components == 1;
    const bool colour = (cinfo.jpeg_color_space == JCS_YCbCr || cinfo.jpeg_color_space == JCS_RGB)
                        && cinfo.num_components == 3;
    if ((!grey && !colour) || cinfo.data_precision != 8)
        return false;
    if (cinfo.image_width < 1 || cinfo.image_height < 1 || cinfo.image_width > (JDIMENSION)kMaxImageSide
        || cinfo.image_height > (JDIMENSION)kMaxImageSide
        || (qint64)cinfo.image_width * cinfo.image_height > kMaxImagePixels)
        return false;
    cinfo.out_color_space = grey ? JCS_GRAYSCALE : JCS_RGB;
    cinfo.dct_method = kDctMethod;
    cinfo.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&cinfo);
    if (state.errors.warned)
        return false;
    const int width = (int)cinfo.output_width;
    const int height = (int)cinfo.output_height;
    const int channels = cinfo.output_components;
    if (width != (int)cinfo.image_width || height != (int)cinfo.image_height
        || channels != (grey ? 1 : 3))
        return false;
    if (!red->Alloc(height, width) || !green->Alloc(height, width) || !blue->Alloc(height, width))
        return false;
    const int batch = cinfo.rec_outbuf_height > 0 ? cinfo.rec_outbuf_height : 1;
    const size_t row_bytes = (size_t)width * channels;
    state.rows.resize(row_bytes * (size_t)batch);
    JSAMPROW pointers[16];
    for (int k = 0; k < batch && k < 16; ++k)
        pointers[k] = state.rows.data() + row_bytes * (size_t)k;
    while (cinfo.output_scanline < cinfo.output_height) {
        const int y0 = (int)cinfo.output_scanline;
        const int got = (int)jpeg_read_scanlines(&cinfo, pointers, (JDIMENSION)(batch < 16 ? batch : 16));
        if (got <= 0 || state.errors.warned)
            return false;
        for (int k = 0; k < got; ++k) {
            const int y = y0 + k;
            rowToPlanes8(pointers[k], channels, width, red->Row(height - 1 - y), green->Row(height - 1 - y),
                         blue->Row(height - 1 - y));
        }
    }
    jpeg_finish_decompress(&cinfo);
    if (state.errors.warned)
        return false;
    *grey_out = grey;
    return true;
}

} // namespace

bool jpegDirectDecode(const char* data, size_t size, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                      mokq_ImageMatrix* green, mokq_ImageMatrix* blue)
{
    if (size < 4 || size > 0x7fffffffu)
        return false;
    JpegDecode state;
    bool grey = false;
    int orientation = 1;
    try {
        if (!runLibjpeg(state, reinterpret_cast<const unsigned char*>(data), size, &grey, &orientation, red,
                        green, blue)
            || !orientPlanes_MI(orientation, red, green, blue))
            return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    info->loaded = true;
    info->format = QStringLiteral("JPEG");
    info->format_description = coderDescription_P(info->format);
    info->width = red->columns;
    info->height = red->rows;
    info->orientation = orientation;
    info->depth = 8;
    info->color_type = grey ? QStringLiteral("Grayscale") : QStringLiteral("TrueColor");
    info->had_alpha = false;
    info->value_divisor = valueDivisor(8);
    info->partial = false;
    info->clamped = false;
    info->warning.clear();
    info->attachPlanes(red, green, blue);
    return true;
}

} // namespace mok_decode

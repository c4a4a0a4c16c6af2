// std
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

// Qt
#include <QDir>
#include <QFile>

// zlib
#include <zlib.h>

// libpng, libjpeg
#include <jpeglib.h>
#include <png.h>

// Local
#include "codec_fixtures.h"

namespace codec_fixtures {

namespace {

// Smooth ramps with noise on top: every filter, every DCT coefficient.
unsigned sample(unsigned seed, int x, int y, int channel, unsigned range)
{
    // The hash depends only on the arguments, so the same seed and size give the same picture on
    // each call; cases() relies on this when it builds one layout twice.
    unsigned h = seed * 2654435761u ^ (unsigned)(x * 73856093) ^ (unsigned)(y * 19349663) ^ (unsigned)(channel * 83492791);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The ramp is stretched to the sample width: a range of 65536 multiplies by 257, so 255
    // becomes 65535, while a range of 2 multiplies by 1. The final modulo keeps the result below
    // `range`, which palette indices need. About half the samples get up to 23 added.
    const unsigned ramp = (unsigned)((x * 7 + y * 3 + channel * 50) % 256) * (range / 256 + 1);
    return ((h & 1) ? ramp + (h >> 20) % 24 : ramp) % range;
}

// PNG stores its integers high byte first whatever the host's order, so the bytes are shifted out
// by hand.
void appendBe32(QByteArray& out, quint32 v)
{
    out.append((char)(v >> 24)).append((char)(v >> 16)).append((char)(v >> 8)).append((char)v);
}

// Lays out a chunk as length, type, data and CRC. The length counts the data alone, whereas the
// CRC covers type and data, which is why these two are joined in `body` first. `type` must have
// four characters.
QByteArray pngChunk(const char* type, const QByteArray& data)
{
    QByteArray out;
    appendBe32(out, (quint32)data.size());
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    appendBe32(out, (quint32)crc32(0, reinterpret_cast<const Bytef*>(body.constData()), (uInt)body.size()));
    return out;
}

// The chunk of `type` replaced by one holding `data`.
QByteArray replacePngChunk(const QByteArray& png, const char* type, const QByteArray& data)
{
    // The signature is copied as it stands, and chunks are then walked from byte 8. Every chunk of
    // the type is replaced, not just the first, and a type that does not occur leaves the file
    // unchanged.
    QByteArray out = png.left(8);
    int at = 8;
    // A chunk without data takes 12 bytes (length, type, CRC), so IEND, the last one, is still
    // copied when `at + 12` equals the size. The input must be well formed, as the lengths read
    // here are not checked against the file.
    while (at + 12 <= png.size()) {
        const quint32 length = ((quint32)(quint8)png[at] << 24) | ((quint32)(quint8)png[at + 1] << 16)
                               | ((quint32)(quint8)png[at + 2] << 8) | (quint32)(quint8)png[at + 3];
        const QByteArray chunk_type = png.mid(at + 4, 4);
        out += chunk_type == type ? pngChunk(type, data) : png.mid(at, 12 + (int)length);
        at += 12 + (int)length;
    }
    return out;
}

// The io pointer is the QByteArray that libpngImage hands to png_set_write_fn, so the file grows
// in memory as libpng emits it.
void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), (int)length);
}

// Memory needs no flushing, but the function must exist: given a null flush callback, libpng
// installs its own, which treats the io pointer as a FILE.
void pngFlush(png_structp) {}

// The settings of one JPEG; cases() copies a default layout and changes only what a case is about.
// The default 33 x 17 is one more than a multiple of 16 both ways, so with 2x2 luma sampling the
// last column and row of 16 x 16 units are mostly padding.
struct JpegLayout {
    int width = 33;
    int height = 17;
    J_COLOR_SPACE input = JCS_RGB;  // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK
    J_COLOR_SPACE stored = JCS_YCbCr;
    // Applied only when `stored` is JCS_YCbCr; the other colour spaces keep the factors libjpeg
    // gives them.
    int luma_h = 2, luma_v = 2;     // sampling factors of the first component
    int quality = 85;
    bool progressive = false;
    bool arithmetic = false;
    bool optimize = false;
    int restart_rows = 0;
    J_DCT_METHOD dct = JDCT_ISLOW;
    QByteArray app1;                // written when not empty
    QByteArray app2;
    QByteArray comment;
    unsigned seed = 1;
};

// `manager` must stay the first member: libjpeg passes back only a pointer to it, and
// jpegWriteFail casts that pointer to the whole struct to reach `jump`.
struct JpegWriteErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

// libjpeg's error_exit must not return, and the stock one ends the process. Jumping back into
// libjpegImage turns an error into an empty result instead.
void jpegWriteFail(j_common_ptr cinfo)
{
    longjmp(reinterpret_cast<JpegWriteErrors*>(cinfo->err)->jump, 1);
}

// Compresses a sample() picture into memory and returns an empty array when libjpeg reports an
// error; writeAll treats an empty file as a failure.
QByteArray libjpegImage(const JpegLayout& layout)
{
    jpeg_compress_struct cinfo;
    JpegWriteErrors errors;
    unsigned char* out = nullptr;
    unsigned long out_size = 0;
    const int channels = layout.input == JCS_GRAYSCALE ? 1 : layout.input == JCS_CMYK ? 4 : 3;
    std::vector<unsigned char> row((size_t)layout.width * channels);
    // The error manager is set before jpeg_create_compress because creating the object can already
    // report an error.
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jpegWriteFail;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(out);
        return QByteArray();
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer and size 0, libjpeg allocates the output itself and enlarges it as
    // needed. The caller has to free it, since jpeg_destroy_compress does not.
    jpeg_mem_dest(&cinfo, &out, &out_size);
    cinfo.image_width = (JDIMENSION)layout.width;
    cinfo.image_height = (JDIMENSION)layout.height;
    cinfo.input_components = channels;
    cinfo.in_color_space = layout.input;
    // The defaults depend on in_color_space, so that is set above. They also choose a stored
    // colour space, which the next call overrides with the layout's own.
    jpeg_set_defaults(&cinfo);
    jpeg_set_colorspace(&cinfo, layout.stored);
    // Has to follow jpeg_set_colorspace, which resets the sampling factors of each component.
    // Chroma stays at 1x1, so luma 2x2 gives 4:2:0 and luma 1x1 gives 4:4:4.
    if (layout.stored == JCS_YCbCr) {
        cinfo.comp_info[0].h_samp_factor = layout.luma_h;
        cinfo.comp_info[0].v_samp_factor = layout.luma_v;
    }
    jpeg_set_quality(&cinfo, layout.quality, TRUE);
    // The scan script is built from the component count and the stored colour space, so it can
    // only be made once both are final.
    if (layout.progressive)
        jpeg_simple_progression(&cinfo);
    cinfo.arith_code = layout.arithmetic ? TRUE : FALSE;
    cinfo.optimize_coding = layout.optimize ? TRUE : FALSE;
    cinfo.restart_in_rows = layout.restart_rows;
    cinfo.dct_method = layout.dct;
    jpeg_start_compress(&cinfo, TRUE);
    // Extra markers are allowed only between jpeg_start_compress and the first scanline; earlier
    // or later, libjpeg reports an error.
    if (!layout.app1.isEmpty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(layout.app1.constData()),
                          (unsigned)layout.app1.size());
    if (!layout.app2.isEmpty())
        jpeg_write_marker(&cinfo, JPEG_APP0 + 2, reinterpret_cast<const JOCTET*>(layout.app2.constData()),
                          (unsigned)layout.app2.size());
    if (!layout.comment.isEmpty())
        jpeg_write_marker(&cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(layout.comment.constData()),
                          (unsigned)layout.comment.size());
    // jpeg_write_scanlines advances next_scanline, so the loop needs no counter of its own.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = (int)cinfo.next_scanline;
        for (int x = 0; x < layout.width; ++x)
            for (int c = 0; c < channels; ++c)
                row[(size_t)x * channels + c] = (unsigned char)sample(layout.seed, x, y, c, 256);
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    // `out` and `out_size` get their final values only here, when the destination is closed, so
    // the bytes are copied after this call and before the buffer is freed.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    const QByteArray bytes(reinterpret_cast<const char*>(out), (int)out_size);
    std::free(out);
    return bytes;
}

// An Exif APP1 block whose first directory holds one orientation entry;
// with `in_thumbnail` the first directory holds only a resolution entry and
// the orientation sits in the thumbnail's directory after it.
QByteArray exifOrientation(int orientation, bool big_endian, bool in_thumbnail = false)
{
    // Holds the TIFF part alone. Its offsets count from the byte order mark, so the six bytes of
    // "Exif\0\0" are put in front only at the end.
    QByteArray t;
    auto u16 = [&](quint16 v) {
        if (big_endian) t.append((char)(v >> 8)).append((char)v);
        else t.append((char)v).append((char)(v >> 8));
    };
    auto u32 = [&](quint32 v) {
        if (big_endian) appendBe32(t, v);
        else t.append((char)v).append((char)(v >> 8)).append((char)(v >> 16)).append((char)(v >> 24));
    };
    t.append(big_endian ? "MM" : "II", 2);
    u16(42);
    // The first directory starts at offset 8, right after the header of mark (2), 42 (2) and this
    // offset (4).
    u32(8);
    u16(1);                 // one entry
    if (in_thumbnail) {
        u16(0x0128); u16(3); u32(1); u16(2); u16(0);  // resolution unit
        // A directory with one entry takes 2 bytes of count, 12 of entry and 4 of next offset, 18
        // in all, so the second one starts at 26.
        u32(8 + 18);        // the next directory follows
        u16(1);
    }
    // An entry is tag, type 3 (16-bit), count 1 and a four-byte value field. A 16-bit value sits
    // in the first two bytes of that field in either byte order, hence the zero after it.
    u16(0x0112); u16(3); u32(1); u16((quint16)orientation); u16(0);
    u32(0);                 // no next directory
    return QByteArray("Exif\0\0", 6) + t;
}

QByteArray cut(const QByteArray& bytes, int percent)
{
    return bytes.left(bytes.size() * percent / 100);
}

} // namespace

// Writes a sample() picture through libpng and returns an empty array on failure. `filters` is a
// mask of PNG_FILTER_ bits; 0 leaves the choice to libpng and differs from PNG_FILTER_NONE, which
// is a bit of its own. `trns` must not be set for a colour type with alpha.
QByteArray libpngImage(int width, int height, int bit_depth, int colour_type, bool interlaced,
                       bool trns, unsigned seed, int filters)
{
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // One test covers both failures, since `info` is also null when `png` could not be created.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return QByteArray();
    }
    const bool palette = colour_type == PNG_COLOR_TYPE_PALETTE;
    const int channels = palette ? 1 : colour_type == 0 ? 1 : colour_type == 2 ? 3 : colour_type == 4 ? 2 : 4;
    // A palette has at most 200 entries: depth 4 gives 16, depth 8 gives 200 rather than 256.
    // Indices are drawn from the same range, so they stay inside the palette, yet there is room
    // above it for an index past the end.
    const int range = palette ? (1 << bit_depth) < 200 ? (1 << bit_depth) : 200 : 1 << bit_depth;
    // Both vectors are constructed before setjmp, because a longjmp that skips the destructor of a
    // C++ object is undefined.
    std::vector<png_byte> pixels;
    std::vector<png_bytep> rows((size_t)height);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return QByteArray();
    }
    png_set_write_fn(png, &out, pngWrite, pngFlush);
    if (filters != 0)
        png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, bit_depth, colour_type,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_color entries[256];
    png_byte alphas[256];
    if (palette) {
        for (int i = 0; i < range; ++i) {
            entries[i].red = (png_byte)sample(seed, i, 0, 0, 256);
            entries[i].green = (png_byte)sample(seed, i, 1, 1, 256);
            entries[i].blue = (png_byte)sample(seed, i, 2, 2, 256);
            // Wraps at 256: entry 0 is fully transparent, entry 6 gets 222 and entry 7 gets 3.
            alphas[i] = (png_byte)(i * 37);
        }
        png_set_PLTE(png, info, entries, range);
    }
    if (trns) {
        png_color_16 key{};
        const unsigned top = (1u << bit_depth) - 1;
        // The key uses the same arguments as the pixel loop does for x 0 and y 0, so the top left
        // pixel matches it and at least one pixel is transparent.
        key.gray = (png_uint_16)sample(seed, 0, 0, 0, top + 1);
        key.red = (png_uint_16)sample(seed, 0, 0, 0, top + 1);
        key.green = (png_uint_16)sample(seed, 0, 0, 1, top + 1);
        key.blue = (png_uint_16)sample(seed, 0, 0, 2, top + 1);
        // A palette gets alphas for just over half its entries, for example 101 of 200 or 3 of 4;
        // PNG treats the rest as opaque. Other colour types pass no alphas, only the key.
        png_set_tRNS(png, info, alphas, palette ? range / 2 + 1 : 0, palette ? nullptr : &key);
    }
    png_write_info(png, info);
    // Samples packed as the file holds them; libpng packs no further.
    const size_t row_bytes = ((size_t)width * channels * bit_depth + 7) / 8;
    // The zero fill matters below 8 bits, where samples are ORed into their byte. It also leaves
    // the unused bits at the end of a row at zero.
    pixels.assign(row_bytes * height, 0);
    for (int y = 0; y < height; ++y) {
        png_bytep r = pixels.data() + row_bytes * y;
        rows[(size_t)y] = r;
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                const unsigned v = sample(seed, x, y, c, (unsigned)range);
                const size_t bit = ((size_t)x * channels + c) * bit_depth;
                if (bit_depth == 16) {
                    // PNG stores 16-bit samples high byte first.
                    r[bit / 8] = (png_byte)(v >> 8);
                    r[bit / 8 + 1] = (png_byte)v;
                } else if (bit_depth == 8) {
                    r[bit / 8] = (png_byte)v;
                } else {
                    // The leftmost sample takes the highest bits. At depth 2, sample 5 starts at
                    // bit 10, so it goes into byte 1 shifted left by 8 - 2 - 2 = 4. Depths 1, 2
                    // and 4 divide 8, so no sample straddles two bytes.
                    r[bit / 8] |= (png_byte)(v << (8 - bit_depth - bit % 8));
                }
            }
    }
    // Takes the complete image and, for Adam7, makes all seven passes itself.
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An 8-bit RGB PNG of `width` x `height` whose image data is `rows` rows
// of filter type `filter` (any byte) and zero samples, in one zlib stream,
// with `extra` bytes after the stream in the IDAT chunk.
QByteArray pngOfRows(int width, int height, int rows, int filter, const QByteArray& extra = QByteArray())
{
    QByteArray ihdr;
    appendBe32(ihdr, (quint32)width);
    appendBe32(ihdr, (quint32)height);
    // Bit depth 8, colour type 2 (RGB), then compression, filter method and interlace, all 0.
    ihdr.append("\x08\x02\x00\x00\x00", 5);
    QByteArray raw;
    // `rows` is independent of the declared height, which is how data that is too short or too
    // long is made. Row y holds its filter byte and then the byte y * 5 throughout, so a width of
    // 9 gives 28 bytes a row.
    for (int y = 0; y < rows; ++y)
        raw += QByteArray(1, (char)filter) + QByteArray(width * 3, (char)(y * 5));
    QByteArray packed(compressBound((uLong)raw.size()), '\0');
    // Goes in as the room available and comes back as the size used, to which the buffer is then
    // trimmed.
    uLongf packed_size = (uLongf)packed.size();
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, reinterpret_cast<const Bytef*>(raw.constData()),
              (uLong)raw.size(), 6);
    packed.resize((int)packed_size);
    // `extra` lies inside the IDAT, so the chunk's length and CRC cover it and are correct; only
    // the zlib stream ends early.
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + pngChunk("IHDR", ihdr) + pngChunk("IDAT", packed + extra)
           + pngChunk("IEND", QByteArray());
}

// The new chunk comes before any PLTE and IDAT, where gAMA, cHRM, sRGB and sBIT have to be. With
// repeated calls the latest chunk comes first.
QByteArray withPngChunk(const QByteArray& png, const char* type, const QByteArray& data)
{
    // IHDR is the 25 bytes after the signature.
    return png.left(33) + pngChunk(type, data) + png.mid(33);
}

// Builds every file anew on each call, with the same bytes each time. The third argument of `add`
// tells files the direct decoder should take itself (true) from those it should leave to
// ImageMagick (false).
QList<Case> cases()
{
    QList<Case> out;
    auto add = [&out](const QString& name, const QByteArray& bytes, bool direct) {
        out.append(Case{name, bytes, direct});
    };

    // PNG: every colour type and bit depth, plain and interlaced, with and
    // without tRNS.
    struct Layout { int colour_type; int depth; const char* name; };
    const Layout layouts[] = {
        {0, 1, "grey1"}, {0, 2, "grey2"}, {0, 4, "grey4"}, {0, 8, "grey8"}, {0, 16, "grey16"},
        {2, 8, "rgb8"}, {2, 16, "rgb16"}, {3, 1, "palette1"}, {3, 2, "palette2"},
        {3, 4, "palette4"}, {3, 8, "palette8"}, {4, 8, "greyalpha8"}, {4, 16, "greyalpha16"},
        {6, 8, "rgba8"}, {6, 16, "rgba16"},
    };
    // Runs on through this loop and the filter loop below, so a layout added or removed here
    // changes the pixels of the files that follow. The 15 layouts make 52 files: 11 without alpha
    // in four variants, 4 with alpha in two.
    unsigned seed = 1;
    for (const Layout& l : layouts)
        for (int interlaced = 0; interlaced < 2; ++interlaced)
            for (int trns = 0; trns < 2; ++trns) {
                // Colour types 4 and 6 carry the alpha bit, and PNG forbids tRNS for them.
                if (trns && (l.colour_type & PNG_COLOR_MASK_ALPHA))
                    continue;
                const QString name = QString("%1%2%3.png").arg(l.name, interlaced ? "_adam7" : "",
                                                                trns ? "_trns" : "");
                add(name, libpngImage(13, 9, l.depth, l.colour_type, interlaced, trns, seed++), true);
            }
    // 360,000 bytes of noisy samples, too many for one libpng output buffer even when deflated, so
    // the data spans several IDAT chunks.
    add("rgb16_300x200_idats.png", libpngImage(300, 200, 16, 2, false, false, 7), true);
    add("rgb8_1x1_adam7.png", libpngImage(1, 1, 8, 2, true, false, 8), true);
    // So small that Adam7 passes 2, 3 and 5 hold no pixels, and empty passes have no rows in the
    // data.
    add("grey2_3x2_adam7.png", libpngImage(3, 2, 2, 0, true, false, 9), true);
    add("palette8_1x600.png", libpngImage(1, 600, 8, 3, false, false, 10), true);
    // Every row filter alone, at one, two, four, six and eight bytes a pixel.
    const std::pair<int, const char*> filters[] = {
        {PNG_FILTER_NONE, "none"}, {PNG_FILTER_SUB, "sub"}, {PNG_FILTER_UP, "up"},
        {PNG_FILTER_AVG, "avg"}, {PNG_FILTER_PAETH, "paeth"},
    };
    const Layout filtered[] = {{0, 8, "grey8"}, {4, 8, "greyalpha8"}, {6, 8, "rgba8"},
                               {2, 16, "rgb16"}, {6, 16, "rgba16"}};
    for (const auto& f : filters)
        for (const Layout& l : filtered)
            add(QString("%1_filter_%2.png").arg(l.name, f.second),
                libpngImage(37, 23, l.depth, l.colour_type, false, false, seed++, f.first), true);
    // Image data that libpng does not take as it stands.
    add("png_rows_as_declared.png", pngOfRows(9, 4, 4, 1), true);
    // Five rows declared, four present: 112 of the 140 bytes expected.
    add("png_row_missing.png", pngOfRows(9, 5, 4, 1), false);
    add("png_row_too_many.png", pngOfRows(9, 3, 4, 1), false);
    // PNG defines row filter types 0 to 4 only.
    add("png_filter_type_5.png", pngOfRows(9, 4, 4, 5), false);
    add("png_bytes_after_stream.png", pngOfRows(9, 4, 4, 2, QByteArray("\x01\x02\x03", 3)), false);

    // Chunks that change nothing in the planes or the information, and
    // chunks the direct decoder leaves to ImageMagick.
    const QByteArray rgb = libpngImage(7, 5, 8, 2, false, false, 11);
    const QByteArray grey = libpngImage(7, 5, 8, 0, false, false, 12);
    auto be32 = [](quint32 v) { QByteArray b; appendBe32(b, v); return b; };
    // gAMA holds the value times 100000, so this is 0.45455, about 1/2.2, and the next one is 1.0.
    add("gama_045.png", withPngChunk(rgb, "gAMA", be32(45455)), true);
    add("gama_linear.png", withPngChunk(rgb, "gAMA", be32(100000)), true);
    add("gama_linear_grey.png", withPngChunk(grey, "gAMA", be32(100000)), true);
    add("chrm.png", withPngChunk(rgb, "cHRM", be32(31270) + be32(32900) + be32(64000) + be32(33000)
                                                 + be32(30000) + be32(60000) + be32(15000) + be32(6000)),
        true);
    add("srgb.png", withPngChunk(rgb, "sRGB", QByteArray(1, '\0')), true);
    // 2835 pixels per metre, with unit 1 for the metre, is 72 dpi.
    add("phys.png", withPngChunk(rgb, "pHYs", be32(2835) + be32(2835) + QByteArray(1, '\1')), true);
    add("text.png", withPngChunk(rgb, "tEXt", QByteArray("Comment\0written by hand", 23)), true);
    add("time.png", withPngChunk(rgb, "tIME", QByteArray("\x07\xea\x0c\x12\x14\x1e\x00", 7)), true);
    add("bkgd.png", withPngChunk(rgb, "bKGD", QByteArray("\0\x10\0\x20\0\x30", 6)), true);
    add("sbit.png", withPngChunk(rgb, "sBIT", QByteArray("\5\6\5", 3)), false);
    // eXIf holds the TIFF data directly, so the six-byte "Exif\0\0" prefix that JPEG needs is cut
    // off.
    add("exif.png", withPngChunk(rgb, "eXIf", exifOrientation(6, true).mid(6)), false);
    add("offs.png", withPngChunk(rgb, "oFFs", be32(3) + be32(4) + QByteArray(1, '\0')), false);
    add("private_chunk.png", withPngChunk(rgb, "prVt", QByteArray("abc")), false);
    {
        // Past libpng's limits as the direct decoder sets them: more text
        // chunks than it keeps, and a text chunk larger than it allocates.
        QByteArray many = rgb;
        for (int i = 0; i < 200; ++i)
            many = withPngChunk(many, "tEXt", QByteArray("Comment\0", 8) + QByteArray::number(i));
        add("png_200_text_chunks.png", many, false);
        add("png_text_5mb.png", withPngChunk(rgb, "tEXt", QByteArray("Comment\0", 8) + QByteArray(5 << 20, 'x')),
            false);
    }
    {
        // Indices up to 199 with a palette of four entries.
        const QByteArray p = libpngImage(7, 5, 8, 3, false, false, 13);
        // The chunk gets a correct length and CRC, so the missing entries are the only thing wrong
        // with the file.
        add("palette_index_past_end.png", replacePngChunk(p, "PLTE", QByteArray(12, '\x40')), false);
    }
    {
        const QByteArray p = libpngImage(40, 30, 8, 2, false, false, 14);
        add("png_cut_in_idat.png", cut(p, 70), false);
        QByteArray bad_crc = p;
        // IEND takes the last 12 bytes and the IDAT's CRC the 4 before it, so this byte is the
        // first of the zlib checksum that ends the image data. Both the chunk CRC and that
        // checksum fail, while the deflated pixels stay intact.
        bad_crc[bad_crc.size() - 20] = (char)(bad_crc[bad_crc.size() - 20] ^ 0x55);
        add("png_idat_crc.png", bad_crc, false);
        QByteArray text = pngChunk("tEXt", QByteArray("Title\0after the data", 20));
        // The last byte of a chunk belongs to its CRC, so the text itself is unharmed.
        text[text.size() - 1] = (char)(text[text.size() - 1] ^ 1);
        // The last 12 bytes are IEND, so the text goes between the image data and the end chunk.
        add("png_trailing_text_bad_crc.png", p.left(p.size() - 12) + text + p.right(12), false);
    }

    // JPEG: subsampling, colour spaces, coding modes, sizes, markers.
    JpegLayout base;
    add("jpeg_420.jpg", libjpegImage(base), true);
    // Luma factors against 1x1 chroma: 4:4:4, 4:2:2, 4:4:0 and 4:1:1.
    for (const auto& s : {std::make_pair(1, 1), std::make_pair(2, 1), std::make_pair(1, 2), std::make_pair(4, 1)}) {
        JpegLayout j = base;
        j.luma_h = s.first;
        j.luma_v = s.second;
        add(QString("jpeg_sampling_%1x%2.jpg").arg(s.first).arg(s.second), libjpegImage(j), true);
    }
    {
        JpegLayout j = base;
        j.input = JCS_GRAYSCALE;
        j.stored = JCS_GRAYSCALE;
        add("jpeg_grey.jpg", libjpegImage(j), true);
        j.progressive = true;
        add("jpeg_grey_progressive.jpg", libjpegImage(j), true);
    }
    {
        JpegLayout j = base;
        j.stored = JCS_RGB;
        add("jpeg_stored_rgb.jpg", libjpegImage(j), true);
    }
    {
        JpegLayout j = base;
        j.progressive = true;
        add("jpeg_progressive.jpg", libjpegImage(j), true);
        j.width = 301;
        j.height = 203;
        add("jpeg_progressive_301x203.jpg", libjpegImage(j), true);
        const QByteArray full = libjpegImage(j);
        add("jpeg_progressive_cut.jpg", cut(full, 60), false);
    }
    {
        JpegLayout j = base;
        j.arithmetic = true;
        add("jpeg_arithmetic.jpg", libjpegImage(j), true);
    }
    {
        JpegLayout j = base;
        j.optimize = true;
        // A restart marker after each row of 16 x 16 units; a height of 70 has five such rows.
        j.restart_rows = 1;
        j.quality = 100;
        j.width = 130;
        j.height = 70;
        add("jpeg_restarts_q100.jpg", libjpegImage(j), true);
    }
    {
        JpegLayout j = base;
        j.width = 1920;
        j.height = 1080;
        j.quality = 92;
        j.seed = 5;
        add("jpeg_1080p.jpg", libjpegImage(j), true);
        const QByteArray full = libjpegImage(j);
        add("jpeg_1080p_cut.jpg", cut(full, 55), false);
        // Junk before a marker: libjpeg warns of extraneous bytes.
        QByteArray junk = full;
        // The layout has no comment or APP data of its own in which these two bytes could turn up
        // before the real start of scan.
        const int sos = junk.indexOf(QByteArray("\xff\xda", 2));
        junk.insert(sos, QByteArray("\x12\x34\x56", 3));
        add("jpeg_extraneous_bytes.jpg", junk, false);
    }
    {
        JpegLayout j = base;
        j.width = 1;
        j.height = 1;
        add("jpeg_1x1.jpg", libjpegImage(j), true);
    }
    {
        JpegLayout j = base;
        j.comment = "a comment";
        // An ICC segment starts with a 12-byte tag, NUL included, then the segment's number and
        // the number of segments, here 1 of 1.
        j.app2 = QByteArray("ICC_PROFILE\0\1\1", 14) + QByteArray(128, '\0');
        add("jpeg_comment_icc.jpg", libjpegImage(j), true);
    }
    for (int big = 0; big < 2; ++big) {
        JpegLayout j = base;
        j.app1 = exifOrientation(1, big);
        add(QString("jpeg_exif_orientation1_%1.jpg").arg(big ? "mm" : "ii"), libjpegImage(j), true);
        j.app1 = exifOrientation(6, big);
        add(QString("jpeg_exif_orientation6_%1.jpg").arg(big ? "mm" : "ii"), libjpegImage(j), true);
    }
    {
        JpegLayout j = base;
        // The orientation in the thumbnail's directory would turn the picture if it were taken for
        // the main one. The same layout with orientation 1 further down turns nothing either way
        // and is expected to be taken directly.
        j.app1 = exifOrientation(6, false, true);
        add("jpeg_exif_orientation6_thumbnail.jpg", libjpegImage(j), false);
        // Valid orientations are 1 to 8.
        j.app1 = exifOrientation(9, false);
        add("jpeg_exif_orientation9.jpg", libjpegImage(j), false);
        j.app1 = exifOrientation(1, true, true);
        add("jpeg_exif_orientation1_thumbnail.jpg", libjpegImage(j), true);
        // The header is intact, but its directory offset of 0xffffffff points far outside the
        // 14-byte block.
        j.app1 = QByteArray("Exif\0\0MM\0\x2a\xff\xff\xff\xff", 14);
        add("jpeg_exif_broken.jpg", libjpegImage(j), false);
        // An entry of no known type, or of a negative count, before the
        // orientation: ImageMagick reads no further in the directory.
        const QByteArray orientation6("\x01\x12\x00\x03\x00\x00\x00\x01\x00\x06\x00\x00", 12);
        // Ends with an entry count of 2. Two entries then take the data to 8 + 2 + 24 + 4 = 38,
        // which is the offset 0x26 that the first entry gives for its text.
        const QByteArray head("Exif\0\0MM\0\x2a\0\0\0\x08\0\x02", 16);
        j.app1 = head + QByteArray("\x01\x0f\x09\xfe\0\0\0\x06\0\0\0\x26", 12) + orientation6
                 + QByteArray(4, '\0') + QByteArray("Tweyn\0", 6);
        add("jpeg_exif_unknown_type_first.jpg", libjpegImage(j), false);
        // The type is a valid 2 (text) this time, but the count 0x80000000 is negative when read
        // as a signed 32-bit number.
        j.app1 = head + QByteArray("\x01\x0f\x00\x02\x80\0\0\0\0\0\0\x26", 12) + orientation6
                 + QByteArray(4, '\0') + QByteArray("Tweyn\0", 6);
        add("jpeg_exif_negative_count_first.jpg", libjpegImage(j), false);
        // The length is given explicitly because the identifier ends in a NUL, at which a plain
        // string conversion would stop.
        j.app1 = QByteArray("http://ns.adobe.com/xap/1.0/\0<x:xmpmeta xmlns:x='adobe:ns:meta/'/>", 66);
        add("jpeg_xmp.jpg", libjpegImage(j), true);
    }
    {
        JpegLayout j = base;
        j.input = JCS_CMYK;
        j.stored = JCS_CMYK;
        add("jpeg_cmyk.jpg", libjpegImage(j), false);
        // The input stays CMYK; libjpeg converts it to YCCK while compressing.
        j.stored = JCS_YCCK;
        add("jpeg_ycck.jpg", libjpegImage(j), false);
    }
    return out;
}

// Stops at the first file that fails and leaves those already written in place. `error` may be
// null.
bool writeAll(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir)) {
        if (error)
            *error = "cannot create " + dir;
        return false;
    }
    for (const Case& c : cases()) {
        QFile f(QDir(dir).filePath(c.name));
        // Empty bytes mean that libpng or libjpeg failed to build the case, so this is reported as
        // an error instead of leaving an empty fixture behind.
        if (c.bytes.isEmpty() || !f.open(QIODevice::WriteOnly | QIODevice::Truncate)
            || f.write(c.bytes) != c.bytes.size()) {
            if (error)
                *error = "cannot write " + c.name;
            return false;
        }
    }
    return true;
}

} // namespace codec_fixtures

// std
#include <algorithm>
#include <cstring>
#include <functional>

// Qt
#include <QDir>
#include <QFile>
#include <QtEndian>

// zlib
#include <zlib.h>

// Magick++
#include <Magick++.h>

// Local
#include "bad_fixtures.h"

namespace bad_fixtures {

namespace {

// Returns false in every case, so a caller can report and leave in one statement, `return
// fail(error, ...)`. The null test lets callers pass no error string; they then get the bare
// false.
bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

// Converts through a byte buffer, so the file bytes come out the same on a host of either byte
// order: 6 becomes 00 00 00 06. PNG lengths, CRCs and sizes and the Exif block rely on this order.
void appendBe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

void appendBe16(QByteArray& out, quint16 v)
{
    char b[2];
    qToBigEndian(v, b);
    out.append(b, 2);
}

// Little-endian counterpart for the GIF, BMP, TGA and TIFF writers. The parameter type cuts larger
// arguments to their low 16 bits, so a size passed in must be below 65536.
void appendLe16(QByteArray& out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void appendLe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// Writes length, type, data and CRC in that order. The length counts the data alone while the CRC
// covers type and data, which is why the two are joined in `body` first: 22 bytes of text give a
// length field of 22 but a checksum over 26 bytes. `type` needs exactly four characters and no
// terminator.
void appendChunk(QByteArray& png, const char type[4], const QByteArray& data, bool wrong_crc = false)
{
    appendBe32(png, (quint32)data.size());
    QByteArray body(type, 4);
    body.append(data);
    png.append(body);
    const quint32 crc = (quint32)crc32(0, reinterpret_cast<const Bytef*>(body.constData()), (uInt)body.size());
    // Inverting the CRC changes all 32 bits, so the stored value cannot match by chance whatever
    // the data are.
    appendBe32(png, wrong_crc ? ~crc : crc);
}

// A complete zlib stream of `size` zero bytes, deflated in pieces so that
// the input never has to exist in memory at once.
QByteArray deflateZeros(qint64 size)
{
    // The zeroed struct leaves the allocator pointers null, which tells zlib to use its own
    // allocation functions. They have to be set before deflateInit reads them.
    z_stream z = {};
    deflateInit(&z, Z_BEST_COMPRESSION);
    // One block of 65536 zeros, kept between calls and never written to; the loop feeds the same
    // block again and again.
    static const QByteArray zeros(1 << 16, '\0');
    QByteArray out;
    char buffer[1 << 14];
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    do {
        // The last piece is whatever remains. For the 32,016,000 bytes of pngBomb that is 488 full
        // blocks and a final one of 34,432 bytes.
        const uInt piece = (uInt)std::min<qint64>(left, zeros.size());
        z.next_in = (Bytef*)zeros.constData();
        z.avail_in = piece;
        left -= piece;
        // Z_FINISH goes with the last piece, also when the size is an exact multiple of the block
        // or zero. Without it the stream would lack its final block and checksum, and the outer
        // loop would not end.
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
        // A completely filled output buffer means zlib may hold more, so deflate is called again
        // with the same flush value until it leaves room. By then the piece has been consumed and
        // next_in can be pointed back at the zeros.
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer);
            z.avail_out = sizeof(buffer);
            deflate(&z, flush);
            out.append(buffer, (int)(sizeof(buffer) - z.avail_out));
        } while (z.avail_out == 0);
    } while (flush != Z_FINISH);
    deflateEnd(&z);
    return out;
}

// One-shot version for data that is already in memory. compressBound gives a size that the result
// cannot exceed, compress2 replaces `size` by the length really used, and the final resize cuts
// the buffer to it. Without that cut the padding zeros would end up inside the chunk.
QByteArray deflateBytes(const QByteArray& raw)
{
    uLongf size = compressBound((uLong)raw.size());
    QByteArray out((int)size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(raw.constData()), (uLong)raw.size(), Z_BEST_COMPRESSION);
    out.resize((int)size);
    return out;
}

// Gives the signature and IHDR alone; the caller appends the remaining chunks and closes with
// IEND. IHDR is 13 bytes: two 32-bit sizes and five single bytes. The values are not checked
// against each other, so the caller must pass a legal pair of depth and colour type; those used
// here are 0 for grey, 2 for RGB and 3 for palette.
QByteArray pngHeader(quint32 width, quint32 height, int bit_depth, int color_type, bool interlaced = false)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBe32(ihdr, width);
    appendBe32(ihdr, height);
    ihdr.append((char)bit_depth);
    ihdr.append((char)color_type);
    ihdr.append('\0');  // deflate
    ihdr.append('\0');  // adaptive filters
    ihdr.append(interlaced ? '\1' : '\0');  // Adam7 or none
    appendChunk(png, "IHDR", ihdr);
    return png;
}

// Spreads 8-bit channels over the 16-bit range: 255 * 257 is 65535 and 0x12 becomes 0x1212, so the
// ends of the range map exactly. The alpha of the colour is dropped.
Magick::Color magickColor(const QColor& c)
{
    return Magick::Color(c.red() * 257, c.green() * 257, c.blue() * 257);
}

// The QByteArray constructor copies the bytes, so the result stays valid after the blob is gone.
// The callers depend on that, as their blobs are locals.
QByteArray toBytes(const Magick::Blob& blob)
{
    return QByteArray(static_cast<const char*>(blob.data()), (int)blob.length());
}

// 16000 x 16000 grey at 1 bit: 32 MB of zero rows that deflate to ~31 kB.
QByteArray pngBomb()
{
    const quint32 side = 16000;
    // A filter byte plus 2000 bytes of packed pixels, 2001 in all, so the picture inflates to 2001
    // * 16000 = 32,016,000 bytes. The zeros serve both as filter type "none" and as black pixels.
    const qint64 row_bytes = 1 + side / 8;
    QByteArray png = pngHeader(side, side, 1, 0);
    appendChunk(png, "IDAT", deflateZeros(row_bytes * side));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// IHDR of 8000 x 8000 RGB and a complete zlib stream of only ten rows.
QByteArray pngShortData()
{
    const quint32 side = 8000;
    QByteArray rows;
    for (int y = 0; y < 10; ++y) {
        // Filter type 0, so the bytes that follow are the pixel values themselves.
        rows.append('\0');
        for (quint32 x = 0; x < side; ++x) {
            rows.append((char)(x & 0xff));
            rows.append((char)(y * 20));
            rows.append((char)0x80);
        }
    }
    // The chunk length, its CRC and the zlib checksum all fit the short data. What gives the
    // shortage away is the amount inflated: 10 * 24001 = 240,010 bytes where 8000 rows need
    // 192,008,000.
    return craftPng(side, side, 8, 2, rows);
}

// Rows in the form that goes into IDAT after deflating: a zero filter byte, then RGB triples
// without padding. A 6 x 4 picture gives 4 * (1 + 18) = 76 bytes. The alpha of the colour is
// ignored.
QByteArray pngRows(int w, int h, const QColor& c)
{
    QByteArray rows;
    for (int y = 0; y < h; ++y) {
        rows.append('\0');
        for (int x = 0; x < w; ++x) {
            rows.append((char)c.red());
            rows.append((char)c.green());
            rows.append((char)c.blue());
        }
    }
    return rows;
}

// The picture data come complete before the bad chunk. The chunk is written by hand because
// appendChunk takes the length field from the data and so cannot declare a length that the file
// does not hold.
QByteArray pngHugeTextChunk()
{
    QByteArray png = pngHeader(6, 4, 8, 2);
    appendChunk(png, "IDAT", deflateBytes(pngRows(6, 4, kDamagedChunkColor)));
    // Declares 2,113,929,253 bytes, just under the limit of 2^31 - 1 that PNG sets for a chunk
    // length. The file ends soon after, without a CRC or IEND.
    appendBe32(png, 0x7e000025u);
    png.append("tEXtComment\0only a few bytes follow");
    return png;
}

// The zTXt chunk stands before IDAT, so a reader that goes through the file in order meets it
// before the picture. By default its text inflates to 805,306,368 zero bytes from a stream of
// roughly a thousandth of that. `keyword` decides what kind of text the chunk claims to be.
QByteArray pngZtxtBomb(const QByteArray& keyword = "Comment", qint64 inflated = (qint64)768 << 20)
{
    QByteArray png = pngHeader(6, 4, 8, 2);
    // The first zero ends the keyword, the second is the compression method (0, deflate), and the
    // zlib stream follows directly. The explicit length is needed because a plain C string would
    // stop at the first zero.
    appendChunk(png, "zTXt", keyword + QByteArray("\0\0", 2) + deflateZeros(inflated));
    appendChunk(png, "IDAT", deflateBytes(pngRows(6, 4, kDamagedChunkColor)));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// The text chunk alone gets the inverted CRC; IHDR, IDAT and IEND are intact, so the picture
// itself can still be decoded. The 22 bytes are the seven-letter keyword, its zero and 14
// characters of text.
QByteArray pngDamagedTextChunk()
{
    const int w = 6, h = 4;
    QByteArray png = pngHeader(w, h, 8, 2);
    appendChunk(png, "tEXt", QByteArray("Comment\0edited by hand", 22), true);
    appendChunk(png, "IDAT", deflateBytes(pngRows(w, h, kDamagedChunkColor)));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// Uncompressed little-endian TIFF, RGB float32, one strip.
QByteArray floatTiff()
{
    const quint16 w = 8, h = 4;
    // Built before the directory because the StripByteCounts entry needs its size: 8 * 4 pixels of
    // three 4-byte floats, 384 bytes.
    QByteArray data;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                // Each value covers two columns and all three channels of a pixel. x / 2 runs from
                // 0 to 3, so kFloatColumns needs at least four values.
                const float v = kFloatColumns[x / 2];
                quint32 bits;
                // Copies the bit pattern of the float, which appendLe32 then stores in file order.
                // A cast to quint32 would convert the number instead.
                memcpy(&bits, &v, 4);
                appendLe32(data, bits);
            }

    struct Entry { quint16 tag, type; quint32 count, value; };
    const int n_entries = 11;
    const quint32 ifd_offset = 8;
    // Entry count, twelve bytes per entry and the offset of the next IFD: 2 + 132 + 4 = 138. From
    // that follow bits_offset 146, format_offset 152 and data_offset 158. These offsets have to
    // match the order in which the parts are appended below.
    const quint32 ifd_size = 2 + n_entries * 12 + 4;
    const quint32 bits_offset = ifd_offset + ifd_size;     // 3 SHORTs
    const quint32 format_offset = bits_offset + 6;         // 3 SHORTs
    const quint32 data_offset = format_offset + 6;
    // TIFF wants the entries in ascending order of tag. A new entry must go in its place, and
    // n_entries must be raised with it, since the offsets are computed from it.
    const Entry entries[n_entries] = {
        {256, 3, 1, w},                      // ImageWidth
        {257, 3, 1, h},                      // ImageLength
        {258, 3, 3, bits_offset},            // BitsPerSample 32,32,32
        {259, 3, 1, 1},                      // no compression
        {262, 3, 1, 2},                      // RGB
        {273, 4, 1, data_offset},            // StripOffsets
        {277, 3, 1, 3},                      // SamplesPerPixel
        {278, 3, 1, h},                      // RowsPerStrip
        {279, 4, 1, (quint32)data.size()},   // StripByteCounts
        {284, 3, 1, 1},                      // contiguous
        {339, 3, 3, format_offset},          // SampleFormat IEEE float x3
    };

    QByteArray tiff("II*\0", 4);
    appendLe32(tiff, ifd_offset);
    appendLe16(tiff, n_entries);
    for (const Entry& e : entries) {
        appendLe16(tiff, e.tag);
        appendLe16(tiff, e.type);
        appendLe32(tiff, e.count);
        // A single SHORT sits in the first two bytes of the four-byte value field and the rest is
        // padding. The arrays of three SHORTs need six bytes, so their field holds an offset
        // instead.
        if (e.type == 3 && e.count == 1) {
            appendLe16(tiff, (quint16)e.value);
            appendLe16(tiff, 0);
        } else {
            appendLe32(tiff, e.value);
        }
    }
    appendLe32(tiff, 0);  // no next IFD
    // The three bit depths at bits_offset, then the three sample formats at format_offset.
    // Swapping the two loops would leave both tags pointing at the wrong values.
    for (int i = 0; i < 3; ++i)
        appendLe16(tiff, 32);
    for (int i = 0; i < 3; ++i)
        appendLe16(tiff, 3);
    tiff.append(data);
    return tiff;
}

// GIF LZW of palette indices below 4 (minimum code size 2): a clear code
// before every pair keeps the codes 3 bits wide.
QByteArray gifLzw(const QByteArray& indices)
{
    QByteArray out;
    quint32 acc = 0;
    int bits = 0;
    // Packs 3-bit codes from the low end of each byte upwards. At most seven bits wait from
    // earlier calls, so a call writes out at most one byte. For the indices 0, 1 the codes are 4,
    // 0, 1, 5; they give the bytes 0x44 and 0x0A.
    auto put_code = [&](int code) {
        acc |= (quint32)code << bits;
        bits += 3;
        while (bits >= 8) {
            out.append((char)(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (int i = 0; i < indices.size(); ++i) {
        // After a clear, the first index adds no table entry and the second adds entry 6. A third
        // would add entry 7, after which a decoder reads codes of 4 bits. Clearing before every
        // second index stops the table short of that.
        if (i % 2 == 0)
            put_code(4);  // clear
        put_code((quint8)indices[i]);
    }
    put_code(5);  // end of information
    // The last byte keeps its unused high bits at zero. Without this step the end code, or part of
    // it, could be lost.
    if (bits > 0)
        out.append((char)(acc & 0xff));
    return out;
}

// 2000 frames of 4 x 4, a two-colour global palette; crafted because
// Magick++ takes minutes to assemble that many frames.
QByteArray manyFramesGif()
{
    QByteArray gif("GIF89a", 6);
    appendLe16(gif, 4);
    appendLe16(gif, 4);
    gif.append((char)0x80);  // global colour table of 2 entries
    gif.append('\0');
    gif.append('\0');
    for (const QColor& c : {kGifFirstColor, kGifLaterColor}) {
        gif.append((char)c.red());
        gif.append((char)c.green());
        gif.append((char)c.blue());
    }
    // The application block is full of zero bytes, so its length has to be given: 3 for the
    // introducer, label and size, 11 for the name, and 5 for the loop data with its terminator.
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\0\0\0", 19);  // loop forever
    for (int i = 0; i < 2000; ++i) {
        // Graphic control extension of eight bytes: introducer, label, size 4, flags, the delay as
        // a 16-bit value, transparent index and terminator. It applies to the image that follows,
        // so it must come first.
        gif.append("\x21\xf9\x04\x00\x01\x00\x00\x00", 8);     // delay 1/100 s
        gif.append((char)0x2c);
        appendLe16(gif, 0);
        appendLe16(gif, 0);
        appendLe16(gif, 4);
        appendLe16(gif, 4);
        gif.append('\0');
        gif.append((char)2);  // minimum code size
        // Sixteen equal pixels take 16 index codes, 8 clears and an end code: 25 * 3 = 75 bits, or
        // 10 bytes. That fits one data block, whose length byte can hold at most 255. The first
        // frame uses palette entry 0 and the later ones entry 1, so the first can be told from the
        // rest by its colour.
        const QByteArray lzw = gifLzw(QByteArray(16, (char)(i == 0 ? 0 : 1)));
        gif.append((char)lzw.size());
        gif.append(lzw);
        gif.append('\0');
    }
    gif.append((char)0x3b);
    return gif;
}

QByteArray cmykJpeg()
{
    Magick::Image image(Magick::Geometry(32, 32), magickColor(kCmykColor));
    // Converts the pixels to four channels before the encoder sees them, so the JPEG is written as
    // CMYK and not as YCbCr.
    image.colorSpace(Magick::CMYKColorspace);
    image.quality(95);
    // A blob has no file name to take the format from, so it must be set before write.
    image.magick("JPEG");
    Magick::Blob blob;
    image.write(&blob);
    return toBytes(blob);
}

// ---------------------------------------------------------------------------
// Pictures as other programs write them: every byte of the container is
// written here; only JPEG streams come from an encoder.

// Colours that differ in every channel.
const QRgb kPictureColours[8] = {qRgb(255, 0, 0),   qRgb(0, 160, 0),   qRgb(0, 0, 255),
                                 qRgb(255, 255, 0), qRgb(0, 255, 255), qRgb(200, 0, 200),
                                 qRgb(255, 255, 255), qRgb(32, 32, 32)};

// Turns an index function into the picture it describes. The file writers for TGA, palettes and
// GIF draw from the same index functions, so the bytes of a fixture and its expected picture come
// from one source. `colour` must accept each index that `index` can return.
QImage pictureFromIndices(int w, int h, const std::function<int(int, int)>& index,
                          const std::function<QRgb(int)>& colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, colour(index(x, y)));
    return image;
}

// Stored picture of a file whose orientation code says how to show it:
// 1 row 0 at the top and column 0 at the left, 2 top and right, 3 bottom
// and right, 4 bottom and left, 5 left and top, 6 right and top, 7 right
// and bottom, 8 left and bottom (where stored row 0 and stored column 0 lie
// in the picture as shown).
QImage storedForOrientation(const QImage& shown, int orientation)
{
    // From code 5 on, the stored rows run along the columns of the shown picture, so width and
    // height change places: 24 x 16 as shown is stored as 16 x 24. The orientation must lie in 1
    // to 8, as it is used as an index below without a check.
    const bool rows_vertical = orientation >= 5;
    const int sw = rows_vertical ? shown.height() : shown.width();
    const int sh = rows_vertical ? shown.width() : shown.height();
    QImage stored(sw, sh, QImage::Format_ARGB32);
    // For each orientation, the edge of the shown picture where stored row 0 lies, and in the next
    // table the edge for stored column 0. The codes start at 1, so position 0 is filler.
    static const char kRowEdge[] = "?TTBBLRRL";
    static const char kColumnEdge[] = "?LRRLTTBB";
    const char row_edge = kRowEdge[orientation];
    const char column_edge = kColumnEdge[orientation];
    for (int sy = 0; sy < sh; ++sy)
        for (int sx = 0; sx < sw; ++sx) {
            int vx, vy;
            // Works backwards: for each stored pixel it finds the shown pixel that belongs there,
            // so no stored pixel is left unset. With orientation 6 and a 24 x 16 picture, stored
            // (0, 0) has row edge R and column edge T and takes shown pixel (23, 0), the top right
            // corner.
            if (!rows_vertical) {
                vy = row_edge == 'T' ? sy : shown.height() - 1 - sy;
                vx = column_edge == 'L' ? sx : shown.width() - 1 - sx;
            } else {
                vx = row_edge == 'L' ? sy : shown.width() - 1 - sy;
                vy = column_edge == 'T' ? sx : shown.height() - 1 - sx;
            }
            stored.setPixel(sx, sy, shown.pixel(vx, vy));
        }
    return stored;
}

// 24 x 16 as shown: six blocks of 8 x 8 in distinct colours, so that every
// orientation of it differs and JPEG blocks stay flat.
QImage uprightBlocks()
{
    // Block indices run from 0 to 5, left to right and then down: pixel (17, 9) gives 1 * 3 + 2 =
    // 5.
    return pictureFromIndices(24, 16, [](int x, int y) { return (y / 8) * 3 + x / 8; },
                              [](int i) { return kPictureColours[i]; });
}

// Encodes with as little loss as these settings allow: quality 100 and no chroma subsampling, so
// colours do not bleed over block borders. Rounding still shifts values a little, so the fixtures
// that use this compare with a tolerance. Throws Magick::Exception on failure.
QByteArray encodeJpeg(const QImage& picture)
{
    const int w = picture.width(), h = picture.height();
    Magick::Image image(Magick::Geometry(w, h), Magick::Color(0, 0, 0));
    image.type(Magick::TrueColorType);
    // Makes sure that this image owns its pixels before they are written through a raw pointer.
    image.modifyImage();
    // The pointer addresses w * h pixels row by row. It serves until syncPixels, which hands the
    // changed pixels back to the image and so must run before write.
    Magick::PixelPacket* px = image.getPixels(0, 0, w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const QRgb c = picture.pixel(x, y);
            px[y * w + x].red = (Magick::Quantum)(qRed(c) * 257);
            px[y * w + x].green = (Magick::Quantum)(qGreen(c) * 257);
            px[y * w + x].blue = (Magick::Quantum)(qBlue(c) * 257);
            // In this pixel format 0 means opaque.
            px[y * w + x].opacity = 0;
        }
    image.syncPixels();
    image.quality(100);
    // Keeps chroma at full resolution. The TIFF writers that embed these streams declare a
    // subsampling of 1, 1, so this setting and their tag 530 must stay in step.
    image.defineValue("jpeg", "sampling-factor", "1x1");
    image.magick("JPEG");
    Magick::Blob blob;
    image.write(&blob);
    return toBytes(blob);
}

// The Exif block of jpegWithExifOrientation (TIFF header, IFD0 with Make
// and Orientation), without the "Exif\0\0" marker.
QByteArray exifTiff(int orientation)
{
    QByteArray tiff("MM\0*", 4);
    appendBe32(tiff, 8);
    appendBe16(tiff, 2);
    appendBe16(tiff, 271);  // Make, ASCII
    appendBe16(tiff, 2);
    appendBe32(tiff, 6);
    // "Make" needs six bytes, which is more than an entry can hold, so the field gives the offset
    // of the text: header 8, count 2, two entries 24, next-IFD offset 4, thus 38. The text is
    // appended last, exactly there. A further entry would move it by 12.
    appendBe32(tiff, 8 + 2 + 2 * 12 + 4);
    appendBe16(tiff, 274);  // Orientation, SHORT
    appendBe16(tiff, 3);
    appendBe32(tiff, 1);
    // In big-endian order a SHORT fills the first half of the four-byte field, so the value comes
    // first and the padding after it. A single appendBe32 would put it in the second half, where
    // readers do not look.
    appendBe16(tiff, (quint16)orientation);
    appendBe16(tiff, 0);
    appendBe32(tiff, 0);    // no next IFD
    tiff.append("Tweyn\0", 6);
    return tiff;
}

// A JPEG as a camera writes it: SOI, then an EXIF APP1 segment (big-endian
// TIFF structure, IFD0 with Make and Orientation) instead of JFIF.
QByteArray jpegWithExifOrientation(const QByteArray& jpeg, int orientation)
{
    // The Exif block is 44 bytes whatever the orientation, as the value has a fixed width.
    const QByteArray tiff = exifTiff(orientation);
    const QByteArray payload = QByteArray("Exif\0\0", 6) + tiff;
    QByteArray out("\xff\xd8\xff\xe1", 4);
    // A segment length counts its own two bytes but not the marker in front: 6 + 44 + 2 = 52.
    appendBe16(out, (quint16)(payload.size() + 2));
    out.append(payload);
    int at = 2;
    // Skips the start marker and, if a JFIF segment follows it, that segment too. Its length field
    // starts at offset 4 and counts itself, so a length of 16 makes the copy start at byte 20. In
    // a stream without JFIF just the two bytes of the start marker are dropped, because they have
    // been written already.
    if (jpeg.size() > 6 && (quint8)jpeg[2] == 0xff && (quint8)jpeg[3] == 0xe0)
        at = 4 + (((quint8)jpeg[4] << 8) | (quint8)jpeg[5]);
    out.append(jpeg.mid(at));
    return out;
}

QByteArray jpegDamagedXmp()
{
    QImage picture(24, 16, QImage::Format_RGB32);
    picture.fill(kDamagedChunkColor);
    const QByteArray jpeg = encodeJpeg(picture);
    // The identifier with its closing zero is 29 bytes. The XML after it breaks off inside the
    // opening rdf:RDF tag, so it is not well formed, while the segment length is right. A reader
    // can still step over the segment and decode the picture.
    const QByteArray payload = QByteArray("http://ns.adobe.com/xap/1.0/\0", 29)
        + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"";
    QByteArray out("\xff\xd8\xff\xe1", 4);
    appendBe16(out, (quint16)(payload.size() + 2));
    out.append(payload);
    // Drops the start marker alone; whatever segments the encoder wrote stay in place after the
    // damaged one.
    out.append(jpeg.mid(2));
    return out;
}

// 8-bit RGB PNG of the picture, unfiltered rows in one IDAT, with
// `chunk` (type and data of a text chunk) between IHDR and IDAT.
QByteArray pngWithTextChunk(const QImage& picture, const char type[4], const QByteArray& data)
{
    // Same layout as pngRows makes, with the colours taken from the picture. Its alpha is not
    // stored.
    QByteArray rows;
    for (int y = 0; y < picture.height(); ++y) {
        rows.append('\0');
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            rows.append((char)qRed(c)).append((char)qGreen(c)).append((char)qBlue(c));
        }
    }
    QByteArray png = pngHeader((quint32)picture.width(), (quint32)picture.height(), 8, 2);
    appendChunk(png, type, data);
    appendChunk(png, "IDAT", deflateBytes(rows));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// The text of a "Raw profile type exif" chunk as ImageMagick and ExifTool
// write it: a newline, the profile name, the length right-aligned in eight
// columns, then the bytes ("Exif\0\0" and the TIFF structure) in hex,
// 72 digits a line.
QByteArray rawExifProfileText(int orientation)
{
    // Six marker bytes and 44 bytes of Exif make 50, so the length line reads "      50". The 100
    // hex digits then fill one line of 72 and one of 28. The length counts bytes, not digits.
    const QByteArray exif = QByteArray("Exif\0\0", 6) + exifTiff(orientation);
    QByteArray text = "\nexif\n" + QByteArray::number(exif.size()).rightJustified(8, ' ') + "\n";
    const QByteArray hex = exif.toHex();
    for (int i = 0; i < hex.size(); i += 72)
        text += hex.mid(i, 72) + "\n";
    return text;
}

// One IFD entry of a little-endian TIFF; `values` are SHORTs (type 3) or
// LONGs (type 4), `raw` the bytes of a RATIONAL (type 5) or UNDEFINED
// (type 7) value.
// StripOffsets and JPEGInterchangeFormat without values point at the image
// data, StripByteCounts and JPEGInterchangeFormatLength without values give
// its size.
struct TiffEntry {
    quint16 tag;
    quint16 type;
    // If this and `raw` are both empty, littleTiff fills in the offset or size of the image data.
    QVector<quint32> values;
    // The default lets an entry be written as `{256, 3, {w}}`, without a fourth value.
    QByteArray raw = QByteArray();
};

// The bytes of a value as they stand in the file. `raw` is passed through unchanged and so must
// already be little-endian. An entry with neither values nor raw gives an empty array, so
// littleTiff handles that case itself.
QByteArray tiffValueBytes(const TiffEntry& e)
{
    if (e.type == 5 || e.type == 7)
        return e.raw;
    QByteArray bytes;
    for (quint32 v : e.values) {
        if (e.type == 3)
            appendLe16(bytes, (quint16)v);
        else
            appendLe32(bytes, v);
    }
    return bytes;
}

// Lays out header, IFD, long values and image data in that order. The first loop just measures the
// long values, because the position of the image data must be known before entries that point at
// it are written. The second loop writes the entries. The caller gives them in any order, without
// duplicates.
QByteArray littleTiff(QList<TiffEntry> entries, const QByteArray& data)
{
    // TIFF wants ascending tags. The list is passed by value, so the caller's own is not
    // reordered.
    std::sort(entries.begin(), entries.end(), [](const TiffEntry& a, const TiffEntry& b) { return a.tag < b.tag; });
    // For the 11 entries of orientedTiff this is 8 + 2 + 132 + 4 = 146. Its three bit depths take
    // 6 bytes outside the IFD, so the image data start at 152.
    const quint32 ifd_end = 8 + 2 + 12 * (quint32)entries.size() + 4;
    QByteArray outside;  // values longer than four bytes
    QByteArray ifd;
    quint32 outside_size = 0;
    for (const TiffEntry& e : entries) {
        // An entry still to be filled in becomes one LONG of four bytes, which fits its field and
        // adds nothing outside. Such entries must therefore have type 4.
        const int size = e.values.isEmpty() && e.raw.isEmpty() ? 4 : tiffValueBytes(e).size();
        if (size > 4)
            outside_size += (quint32)size;
    }
    const quint32 data_at = ifd_end + outside_size;
    appendLe16(ifd, (quint16)entries.size());
    // A copy, so that filling in the missing value leaves the list as it is.
    for (TiffEntry e : entries) {
        if (e.values.isEmpty() && e.raw.isEmpty()) {
            // StripOffsets and JPEGInterchangeFormat get the position of the data. The other
            // entries left empty, tags 279 and 514 in these files, get its size.
            const bool offset = e.tag == 273 || e.tag == 513;
            e.values = {offset ? data_at : (quint32)data.size()};
        }
        const QByteArray bytes = tiffValueBytes(e);
        appendLe16(ifd, e.tag);
        appendLe16(ifd, e.type);
        // The count is in units of the type, not in bytes: an UNDEFINED value counts its bytes, a
        // RATIONAL takes eight bytes each, and SHORTs and LONGs count as listed. The 8 bytes of a
        // resolution thus give a count of 1.
        appendLe32(ifd, e.type == 7 ? (quint32)bytes.size() : e.type == 5 ? (quint32)bytes.size() / 8 : (quint32)e.values.size());
        // Up to four bytes sit in the entry itself, padded at the end: the two SHORTs of tag 530
        // fit, the three of tag 258 do not. This limit has to agree with the one in the measuring
        // loop, or data_at would be wrong.
        if (bytes.size() <= 4) {
            ifd.append(bytes.leftJustified(4, '\0'));
        } else {
            // The offset is taken before the bytes are appended, so it names their first byte.
            // Reversing these two steps would point past the value.
            appendLe32(ifd, ifd_end + (quint32)outside.size());
            outside.append(bytes);
        }
    }
    appendLe32(ifd, 0);  // no next IFD
    QByteArray tiff("II*\0", 4);
    appendLe32(tiff, 8);
    return tiff + ifd + outside + data;
}

// Plain triples with no filter bytes and no row padding, as an uncompressed strip holds them: 24 x
// 16 gives 1152 bytes. This is not the row format of the PNG helpers.
QByteArray rgbBytes(const QImage& picture)
{
    QByteArray data;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QRgb c = picture.pixel(x, y);
            data.append((char)qRed(c)).append((char)qGreen(c)).append((char)qBlue(c));
        }
    return data;
}

// Uncompressed RGB, one strip, with the Orientation tag.
QByteArray orientedTiff(const QImage& stored, int orientation)
{
    const quint32 w = (quint32)stored.width(), h = (quint32)stored.height();
    // Width and height are those of the stored picture, so for orientations 5 to 8 they are
    // swapped against the shown one. RowsPerStrip equals the height, which makes the whole picture
    // one strip.
    return littleTiff({{256, 3, {w}}, {257, 3, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {1}}, {262, 3, {2}},
                       {273, 4, {}}, {274, 3, {(quint32)orientation}}, {277, 3, {3}}, {278, 3, {h}},
                       {279, 4, {}}, {284, 3, {1}}},
                      rgbBytes(stored));
}

// Uncompressed RGB placed on its page by XPosition and YPosition (1 and
// 2 inches at 300 pixels per inch), as scanners write it.
QByteArray positionedTiff(const QImage& picture)
{
    // Each RATIONAL is a numerator followed by a denominator: 1/1, 2/1 and 300/1. The unit in tag
    // 296 is 2, inches, and applies to resolution and position alike.
    QByteArray one, two, dpi;
    appendLe32(one, 1);
    appendLe32(one, 1);
    appendLe32(two, 2);
    appendLe32(two, 1);
    appendLe32(dpi, 300);
    appendLe32(dpi, 1);
    const quint32 w = (quint32)picture.width(), h = (quint32)picture.height();
    return littleTiff({{256, 3, {w}}, {257, 3, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {1}}, {262, 3, {2}},
                       {273, 4, {}}, {277, 3, {3}}, {278, 3, {h}}, {279, 4, {}}, {282, 5, {}, dpi},
                       {283, 5, {}, dpi}, {284, 3, {1}}, {286, 5, {}, one}, {287, 5, {}, two}, {296, 3, {2}}},
                      rgbBytes(picture));
}

// Old-style JPEG in TIFF (compression 6), as scanners wrote it: photometric
// YCbCr, JPEGInterchangeFormat and the strip both pointing at a complete
// baseline JPEG stream.
QByteArray oldStyleJpegTiff(const QImage& stored, int orientation)
{
    const quint32 w = (quint32)stored.width(), h = (quint32)stored.height();
    // Tags 273 and 513 are both left empty and so receive the same offset, and 279 and 514 the
    // same size: strip and interchange stream are one and the same. Tag 512 with value 1 declares
    // the baseline process.
    return littleTiff({{256, 3, {w}}, {257, 3, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {6}}, {262, 3, {6}},
                       {273, 4, {}}, {274, 3, {(quint32)orientation}}, {277, 3, {3}}, {278, 3, {h}},
                       {279, 4, {}}, {284, 3, {1}}, {512, 3, {1}}, {513, 4, {}}, {514, 4, {}},
                       {530, 3, {1, 1}}},
                      encodeJpeg(stored));
}

// New-style JPEG in TIFF (compression 7): photometric YCbCr, the strip a
// complete JPEG stream with its own tables.
QByteArray newStyleJpegTiff(const QImage& stored, int orientation)
{
    const quint32 w = (quint32)stored.width(), h = (quint32)stored.height();
    // There is no JPEGTables entry, since the strip brings its own tables. Tag 530 states 1, 1 to
    // agree with the way encodeJpeg samples; without it a reader would assume the TIFF default of
    // 2, 2.
    return littleTiff({{256, 3, {w}}, {257, 3, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {7}}, {262, 3, {6}},
                       {273, 4, {}}, {274, 3, {(quint32)orientation}}, {277, 3, {3}}, {278, 3, {h}},
                       {279, 4, {}}, {284, 3, {1}}, {530, 3, {1, 1}}},
                      encodeJpeg(stored));
}

// Old-style JPEG TIFF whose YCbCrSubsampling tag holds one value instead
// of two: libtiff warns and ignores it.
QByteArray tiffBadSubsamplingCount()
{
    const QImage picture = uprightBlocks();
    // Apart from the missing Orientation, the entries are those of oldStyleJpegTiff; the
    // difference is the count of 1 in tag 530. The stream itself is intact.
    return littleTiff({{256, 3, {24}}, {257, 3, {16}}, {258, 3, {8, 8, 8}}, {259, 3, {6}}, {262, 3, {6}},
                       {273, 4, {}}, {277, 3, {3}}, {278, 3, {16}}, {279, 4, {}}, {512, 3, {1}},
                       {513, 4, {}}, {514, 4, {}}, {530, 3, {1}}},
                      encodeJpeg(picture));
}

// New-style JPEG TIFF (compression 7) whose JPEGTables hold no readable
// tables: no strip can be decoded.
QByteArray tiffUnreadableJpegTables()
{
    return littleTiff({{256, 3, {24}}, {257, 3, {16}}, {258, 3, {8, 8, 8}}, {259, 3, {7}}, {262, 3, {6}},
                       {273, 4, {}}, {277, 3, {3}}, {278, 3, {16}}, {279, 4, {}},
                       {347, 7, {}, QByteArray("\xff\xd8\xff\xdb\x00\x43 not a table", 22)}, {530, 3, {1, 1}}},
                      encodeJpeg(uprightBlocks()));
}

// kShortRowsWidth x kShortRowsHeight RGB in strips of eight rows, all
// declared with their full size unless `byte_counts` says otherwise; only
// `strips_written` strips of data are in the file.
QByteArray shortStripsTiff(int strips_written, QVector<quint32> byte_counts, const QColor& colour = kShortStripsColor)
{
    const quint32 w = kShortRowsWidth, h = kShortRowsHeight, rows_per_strip = 8;
    const quint32 strip_bytes = w * rows_per_strip * 3;
    // Rounds up, so a last strip that is not full still counts. For simplicity of the offsets,
    // that strip is stored at full size like the rest.
    const int strips = (int)((h + rows_per_strip - 1) / rows_per_strip);
    QByteArray strip;
    for (quint32 i = 0; i < w * rows_per_strip; ++i)
        strip.append((char)colour.red()).append((char)colour.green()).append((char)colour.blue());
    QByteArray data;
    for (int s = 0; s < strips_written; ++s)
        data.append(strip);
    // Byte counts given by the caller are used as they are, so there must be one for each strip of
    // the declared height.
    if (byte_counts.isEmpty())
        byte_counts.fill(strip_bytes, strips);
    // Offsets are spaced by the full strip size for all declared strips. With fewer strips
    // written, the later offsets point at or beyond the end of the file, while the directory looks
    // complete.
    auto build = [&](quint32 data_at) {
        QVector<quint32> offsets;
        for (int s = 0; s < strips; ++s)
            offsets.append(data_at + (quint32)s * strip_bytes);
        return littleTiff({{256, 3, {w}}, {257, 3, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {1}}, {262, 3, {2}},
                           {273, 4, offsets}, {277, 3, {3}}, {278, 3, {rows_per_strip}}, {279, 4, byte_counts},
                           {284, 3, {1}}},
                          data);
    };
    // The header's length does not depend on the offsets' values.
    return build((quint32)(build(0).size() - data.size()));
}

// Uncompressed 24-bit BMP, bottom-up, or top-down (negative height);
// the headers declare every row.
QByteArray shortRowsBmp(const QColor& c, bool top_down)
{
    const int w = kShortRowsWidth, h = kShortRowsHeight;
    // BMP rows fill up to a multiple of four bytes. A width of 5 gives 15 bytes of pixels, and (15
    // + 3) & ~3 = 16.
    const int row_bytes = (w * 3 + 3) & ~3;
    QByteArray pixels;
    // The rows are all alike, so their order needs no change for a top-down file; the sign of the
    // height alone tells the two apart.
    for (int y = 0; y < h; ++y) {
        QByteArray row;
        for (int x = 0; x < w; ++x)
            row.append((char)c.blue()).append((char)c.green()).append((char)c.red());
        pixels.append(row.leftJustified(row_bytes, '\0'));
    }
    QByteArray bmp("BM", 2);
    // 54 is the file header of 14 bytes plus the info header of 40, and so also the offset of the
    // pixels two fields further on. The sizes describe the whole file; shortRowsFile cuts it
    // afterwards.
    appendLe32(bmp, (quint32)(54 + pixels.size()));
    appendLe32(bmp, 0);
    appendLe32(bmp, 54);
    appendLe32(bmp, 40);
    appendLe32(bmp, (quint32)w);
    // A negative height is stored in two's complement and marks the top row as the first.
    appendLe32(bmp, (quint32)(top_down ? -h : h));
    appendLe16(bmp, 1);
    appendLe16(bmp, 24);
    appendLe32(bmp, 0);
    appendLe32(bmp, (quint32)pixels.size());
    appendLe32(bmp, 2835);
    appendLe32(bmp, 2835);
    appendLe32(bmp, 0);
    appendLe32(bmp, 0);
    return bmp + pixels;
}

// Binary PPM (P6) of 8-bit samples, or a PGM (P5) of 16-bit samples of
// the colour's green (grey).
QByteArray shortRowsPnm(const QColor& c, bool grey16)
{
    const int w = kShortRowsWidth, h = kShortRowsHeight;
    // The maximum value decides the sample width: above 255 a reader takes two bytes per sample,
    // high byte first. That is why the grey branch uses appendBe16, with 8-bit values spread by
    // 257.
    QByteArray pnm = QStringLiteral("%1\n%2 %3\n%4\n").arg(grey16 ? "P5" : "P6").arg(w).arg(h)
                         .arg(grey16 ? 65535 : 255).toLatin1();
    for (int i = 0; i < w * h; ++i) {
        if (grey16)
            appendBe16(pnm, (quint16)(c.green() * 257));
        else
            pnm.append((char)c.red()).append((char)c.green()).append((char)c.blue());
    }
    return pnm;
}

// Truecolour TGA, top row first, raw or run-length (one run per row).
QByteArray shortRowsTga(const QColor& c, bool rle)
{
    const int w = kShortRowsWidth, h = kShortRowsHeight;
    QByteArray tga;
    // No image ID, no colour map, then the type: 2 for raw truecolour or 10 for its run-length
    // form. The five zeros after it are the unused colour map description, which has to be present
    // all the same.
    tga.append('\0').append('\0').append((char)(rle ? 10 : 2));
    tga.append(QByteArray(5, '\0'));
    appendLe16(tga, 0);
    appendLe16(tga, 0);
    appendLe16(tga, (quint16)w);
    appendLe16(tga, (quint16)h);
    tga.append((char)24).append((char)0x20);
    QByteArray pixel;
    pixel.append((char)c.blue()).append((char)c.green()).append((char)c.red());
    for (int y = 0; y < h; ++y) {
        if (rle) {
            // One packet for the row: the high bit marks a run and the low seven bits hold its
            // length less one. Seven bits reach 128 pixels, so kShortRowsWidth must not exceed
            // that.
            tga.append((char)(0x80 | (w - 1))).append(pixel);
        } else {
            for (int x = 0; x < w; ++x)
                tga.append(pixel);
        }
    }
    return tga;
}

// GIF of one frame over the whole screen, entry 0 of its colour table the
// colour; the frame's codes (9 bits, a clear code every 250 so that the
// width stays) stop after `pixels` pixels with an end code.
QByteArray shortRowsGif(const QColor& c, int pixels)
{
    const int w = kShortRowsWidth, h = kShortRowsHeight;
    QByteArray gif("GIF89a", 6);
    appendLe16(gif, (quint16)w);
    appendLe16(gif, (quint16)h);
    // The high bit announces a global table and the low three bits its size: 7 stands for 2^(7 +
    // 1) = 256 entries. All 768 bytes must follow, though just entry 0 is given a colour and the
    // others stay black.
    gif.append((char)0xF7).append('\0').append('\0');  // 256-entry global table
    QByteArray table(256 * 3, '\0');
    table[0] = (char)c.red();
    table[1] = (char)c.green();
    table[2] = (char)c.blue();
    gif.append(table);
    gif.append((char)0x2C);
    appendLe16(gif, 0);
    appendLe16(gif, 0);
    appendLe16(gif, (quint16)w);
    appendLe16(gif, (quint16)h);
    gif.append('\0');
    gif.append((char)8);  // minimum code size
    QByteArray codes;
    quint32 bits = 0;
    int count = 0;
    // Same packing as in gifLzw but with 9-bit codes. At most seven bits are waiting when a code
    // arrives, so at most 16 are held at a time.
    auto put = [&](quint32 code) {
        bits |= code << count;
        count += 9;
        while (count >= 8) {
            codes.append((char)(bits & 0xFF));
            bits >>= 8;
            count -= 8;
        }
    };
    for (int i = 0; i < pixels; ++i) {
        // After a clear, 250 pixels add 249 entries, numbered 258 to 506. A decoder changes to
        // 10-bit codes when its table reaches 512, so the codes written here stay at the width it
        // expects.
        if (i % 250 == 0)
            put(256);
        put(0);
    }
    // The end code is written for short frames too. Their data are then properly closed and the
    // file is whole as a container; the frame just has fewer pixels than its size declares.
    put(257);
    if (count > 0)
        codes.append((char)(bits & 0xFF));
    // A data block starts with a one-byte length, so the codes are split at 255 bytes. An empty
    // block ends the series, and the trailer byte follows it.
    for (int at = 0; at < codes.size(); at += 255) {
        const QByteArray block = codes.mid(at, 255);
        gif.append((char)block.size()).append(block);
    }
    gif.append('\0').append((char)0x3B);
    return gif;
}

// 8-bit RGB PNG, plain or Adam7, whose zlib stream holds the filtered rows
// up to `fraction` of their bytes (1: all).
QByteArray shortRowsPng(const QColor& c, bool interlaced, double fraction)
{
    const int w = kShortRowsWidth, h = kShortRowsHeight;
    // Filtered rows for a picture or for one Adam7 pass. With no columns it gives nothing, not
    // even filter bytes, because PNG leaves an empty pass out of the stream.
    auto rows = [&](int columns, int count) {
        QByteArray raw;
        for (int y = 0; y < count && columns > 0; ++y) {
            raw.append('\0');
            for (int x = 0; x < columns; ++x)
                raw.append((char)c.red()).append((char)c.green()).append((char)c.blue());
        }
        return raw;
    };
    QByteArray raw;
    if (interlaced) {
        // For each pass: first column, first row, column step, row step.
        static const int kPasses[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                          {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
        // Counts the columns and rows that a pass touches, rounded up. For a width of 8, the
        // second pass starts at column 4 in steps of 8: (8 - 4 + 7) / 8 = 1 column.
        for (const auto& p : kPasses)
            raw.append(rows((w - p[0] + p[2] - 1) / p[2], (h - p[1] + p[3] - 1) / p[3]));
    } else {
        raw = rows(w, h);
    }
    QByteArray png = pngHeader((quint32)w, (quint32)h, 8, 2, interlaced);
    // The cut is made before deflating, so the zlib stream, the chunk length and the CRC are all
    // consistent and the file ends in a proper IEND. Just the pixel rows are incomplete.
    appendChunk(png, "IDAT", deflateBytes(raw.left((int)(raw.size() * fraction))));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// Baseline or progressive JPEG (no subsampling, quality 100).
QByteArray shortRowsJpeg(const QColor& c, bool progressive)
{
    Magick::Image image(Magick::Geometry(kShortRowsWidth, kShortRowsHeight), magickColor(c));
    image.type(Magick::TrueColorType);
    image.quality(100);
    image.defineValue("jpeg", "sampling-factor", "1x1");
    // For JPEG, this setting makes the encoder write a progressive file with several scans.
    if (progressive)
        image.interlaceType(Magick::PlaneInterlace);
    image.magick("JPEG");
    Magick::Blob blob;
    image.write(&blob);
    return toBytes(blob);
}

// New-style JPEG TIFF (compression 7, YCbCr) of kShortRowsWidth x
// kShortRowsHeight in five strips of eight rows, each its own JPEG stream
// with its full byte count; only the first `strips_written` are in the file.
QByteArray shortStripsJpegTiff(const QColor& c, int strips_written)
{
    const quint32 w = kShortRowsWidth, h = kShortRowsHeight, rows_per_strip = 8;
    const int strips = (int)((h + rows_per_strip - 1) / rows_per_strip);
    // All strips show the same colour, so one picture of eight rows is encoded once and its stream
    // repeated.
    QImage strip_picture((int)w, (int)rows_per_strip, QImage::Format_RGB32);
    strip_picture.fill(c);
    const QByteArray stream = encodeJpeg(strip_picture);
    QByteArray data;
    for (int s = 0; s < strips_written; ++s)
        data.append(stream);
    // Counts cover all declared strips, including those whose data are not written; the offsets
    // below do the same.
    QVector<quint32> counts(strips, (quint32)stream.size());
    auto build = [&](quint32 data_at) {
        QVector<quint32> offsets;
        for (int s = 0; s < strips; ++s)
            offsets.append(data_at + (quint32)(s * stream.size()));
        return littleTiff({{256, 3, {w}}, {257, 3, {h}}, {258, 3, {8, 8, 8}}, {259, 3, {7}}, {262, 3, {6}},
                           {273, 4, offsets}, {277, 3, {3}}, {278, 3, {rows_per_strip}}, {279, 4, counts},
                           {284, 3, {1}}, {530, 3, {1, 1}}},
                          data);
    };
    // Measured first and then built with the real position, as in shortStripsTiff.
    return build((quint32)(build(0).size() - data.size()));
}

// The JPEG cut halfway through the entropy-coded data of its scan number
// `scan` (0: the first).
QByteArray cutInScan(const QByteArray& jpeg, int scan)
{
    int at = -1;
    // Steps from one start-of-scan marker to the next, searching from one byte after the last hit.
    // With `scan` 0 the first marker is taken.
    for (int i = 0; i <= scan; ++i)
        at = jpeg.indexOf("\xFF\xDA", at + 1);
    // No such marker was found, so there is no scan to cut in; half of the file is kept instead.
    if (at < 0)
        return jpeg.left(jpeg.size() / 2);
    // The coded data begin after the scan header. Its length field follows the marker and counts
    // itself, so a length of 12 puts the start 14 bytes after the marker.
    const int start = at + 2 + ((uchar)jpeg[at + 2] << 8 | (uchar)jpeg[at + 3]);
    int end = start;
    // Looks for the 0xFF that begins the next real marker. Inside coded data, 0xFF followed by 0
    // is a stuffed data byte, and 0xD0 to 0xD7 are restart markers; the mask 0xF8 catches those
    // eight. Both belong to the scan and are passed over. Without a marker, the search runs to the
    // end of the file.
    while (end + 1 < jpeg.size()
           && !((uchar)jpeg[end] == 0xFF && (uchar)jpeg[end + 1] != 0 && ((uchar)jpeg[end + 1] & 0xF8) != 0xD0))
        ++end;
    return jpeg.left(start + (end - start) / 2);
}

// Colour-mapped TGA entries: 24-bit BGR, or 16-bit A1R5G5B5 with the
// attribute bit set.
QByteArray tgaMapEntry(QRgb c, int bits)
{
    QByteArray out;
    if (bits == 24) {
        out.append((char)qBlue(c)).append((char)qGreen(c)).append((char)qRed(c));
    } else {
        // Keeps the upper five bits of each channel. qRgb(0, 160, 0) gives 20 in the green field:
        // 0x8000 | (20 << 5) = 0x8280, stored as 80 82. Any `bits` other than 24 ends up here.
        appendLe16(out, (quint16)(0x8000 | ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3)));
    }
    return out;
}

// The colour that a reader should show for a 16-bit map entry: five bits scaled up with rounding
// to 16 bits, then brought down to 8. For 160 the five bits are 20, which become 42281 and then
// 164; 0 and 255 come back unchanged.
QRgb fiveBitColour(QRgb c)
{
    auto scale = [](int v) { return ((v >> 3) * 65535 + 15) / 31 / 257; };
    return qRgb(scale(qRed(c)), scale(qGreen(c)), scale(qBlue(c)));
}

// Decides both the image type code in the header and what a stored pixel is: a BGR triple, a
// one-byte palette index or a one-byte grey level.
enum class TgaKind { TrueColour, Mapped, Grey };

// 5 x 3 indices as shown: a run of three, then single pixels, so that
// run-length data holds both packet kinds.
int tgaIndex(int x, int y)
{
    // The middle row has its run between two single pixels and the last row has no run at all, so
    // packets of both kinds also follow each other in both orders. The values stay within 0 to 7,
    // the range of kPictureColours.
    static const int kIndices[3][5] = {{0, 0, 0, 1, 2}, {3, 4, 4, 4, 5}, {6, 7, 6, 7, 6}};
    return kIndices[y][x];
}

// Maps 0 to 7 onto eight distinct levels from 10 to 255; an index above 7 would no longer fit a
// byte.
int tgaGrey(int index)
{
    return 10 + 35 * index;
}

// Bit 5 of the image descriptor set: the top row is stored first; bit 4
// set: each row is stored right to left. Run-length packets stay within a
// row.
QByteArray tgaFile(TgaKind kind, bool rle, bool top_first, bool right_to_left, int map_bits = 24)
{
    const int w = 5, h = 3;
    // The ID stands between the header and the colour map. It moves everything after it by five
    // bytes, so a reader must use the length in the first header byte.
    const QByteArray id("tweyn", 5);
    QByteArray out;
    out.append((char)id.size());
    out.append(kind == TgaKind::Mapped ? '\1' : '\0');
    // Types 1, 2 and 3 are mapped, truecolour and grey; adding 8 gives their run-length forms 9,
    // 10 and 11.
    out.append((char)((kind == TgaKind::Mapped ? 1 : kind == TgaKind::TrueColour ? 2 : 3) + (rle ? 8 : 0)));
    appendLe16(out, 0);
    // The map length must equal the number of kPictureColours entries that are written after the
    // ID.
    appendLe16(out, kind == TgaKind::Mapped ? 8 : 0);
    out.append((char)(kind == TgaKind::Mapped ? map_bits : 0));
    appendLe16(out, 0);
    appendLe16(out, 0);
    appendLe16(out, w);
    appendLe16(out, h);
    out.append((char)(kind == TgaKind::TrueColour ? 24 : 8));
    out.append((char)((top_first ? 0x20 : 0) | (right_to_left ? 0x10 : 0)));
    out.append(id);
    if (kind == TgaKind::Mapped)
        for (QRgb c : kPictureColours)
            out.append(tgaMapEntry(c, map_bits));
    for (int row = 0; row < h; ++row) {
        // Turns the storage row into the row as shown. With the bottom stored first, storage row 0
        // holds y = 2.
        const int y = top_first ? row : h - 1 - row;
        QList<QByteArray> pixels;
        for (int column = 0; column < w; ++column) {
            // When rows are stored right to left, column 0 holds the pixel shown at x = 4. Indices
            // are always looked up in shown coordinates, so the picture stays the same for all
            // four origins.
            const int i = tgaIndex(right_to_left ? w - 1 - column : column, y);
            if (kind == TgaKind::TrueColour)
                pixels.append(tgaMapEntry(kPictureColours[i], 24));
            else if (kind == TgaKind::Mapped)
                pixels.append(QByteArray(1, (char)i));
            else
                pixels.append(QByteArray(1, (char)tgaGrey(i)));
        }
        if (!rle) {
            for (const QByteArray& p : pixels)
                out.append(p);
            continue;
        }
        for (int x = 0; x < w;) {
            int run = 1;
            // Compares stored pixels, not indices, and stops at the row's end, so no packet
            // crosses into the next row.
            while (x + run < w && pixels[x + run] == pixels[x])
                ++run;
            if (run >= 2) {
                // A run of 3 gives the header 0x82, followed by the pixel once.
                out.append((char)(0x80 | (run - 1)));
                out.append(pixels[x]);
                x += run;
                continue;
            }
            int raw = 1;
            // Extends the packet of single pixels until two equal ones follow, which are left for
            // the next run. In the row 3, 4, 4, 4, 5 this gives a packet of one, then a run of
            // three, then a packet of one. The last pixel of a row has no neighbour to compare
            // with and is taken in.
            while (x + raw < w && !(x + raw + 1 < w && pixels[x + raw] == pixels[x + raw + 1]))
                ++raw;
            out.append((char)(raw - 1));
            for (int k = 0; k < raw; ++k)
                out.append(pixels[x + k]);
            x += raw;
        }
    }
    return out;
}

// 4 x 2 indices as shown, for the palette and bilevel files.
int checkerIndex(int x, int y)
{
    // Gives the rows 0 1 1 0 and 1 0 0 1. The second is the inverse of the first, so a picture
    // shown upside down or with its colours swapped is noticed. `y` must be 0 or 1.
    return ((x == 0 || x == 3) ? 0 : 1) ^ y;
}

// A bottom-up BMP with a colour table and `bits` per index.
QByteArray paletteBmp(int bits, const QVector<QRgb>& table)
{
    const int w = 4, h = 2;
    QByteArray rows;
    // The bottom row goes first, as the positive height below declares.
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row;
        int acc = 0, filled = 0;
        for (int x = 0; x < w; ++x) {
            // Packs indices from the high end of the byte down. `bits` must divide 8 for the test
            // against exactly 8 to work; 1, 4 and 8 are used. With 4 bits the top row becomes 01
            // 10.
            acc = (acc << bits) | checkerIndex(x, y);
            filled += bits;
            if (filled == 8) {
                row.append((char)acc);
                acc = filled = 0;
            }
        }
        // Moves a partly filled byte up so that its pixels start at the high end: with 1 bit, 1001
        // becomes 0x90. Padding to four bytes comes after this.
        if (filled)
            row.append((char)(acc << (8 - filled)));
        while (row.size() % 4)
            row.append('\0');
        rows.append(row);
    }
    QByteArray colours;
    for (QRgb c : table)
        colours.append((char)qBlue(c)).append((char)qGreen(c)).append((char)qRed(c)).append('\0');
    // With two colours of four bytes each, the pixels start at 54 + 8 = 62. The table stands
    // between headers and pixels, so its length moves them.
    const quint32 data_at = 14 + 40 + (quint32)colours.size();
    QByteArray bmp("BM", 2);
    appendLe32(bmp, data_at + (quint32)rows.size());
    appendLe32(bmp, 0);
    appendLe32(bmp, data_at);
    appendLe32(bmp, 40);
    appendLe32(bmp, w);
    appendLe32(bmp, h);
    appendLe16(bmp, 1);
    appendLe16(bmp, (quint16)bits);
    appendLe32(bmp, 0);  // no compression
    appendLe32(bmp, (quint32)rows.size());
    appendLe32(bmp, 2835);
    appendLe32(bmp, 2835);
    // Must equal the number of table entries written, because a reader takes the length of the
    // table from here.
    appendLe32(bmp, (quint32)table.size());
    appendLe32(bmp, 0);
    return bmp + colours + rows;
}

QByteArray palettePng()
{
    QByteArray png = pngHeader(4, 2, 1, 3);
    // Two RGB entries, (64, 64, 255) and white: the same colours in the same order as the palette
    // that pictureFixtures expects.
    appendChunk(png, "PLTE", QByteArray("\x40\x40\xff\xff\xff\xff", 6));
    // Two rows of a filter byte and one byte of 1-bit indices: 0x60 is 0110 and 0x90 is 1001, the
    // rows of checkerIndex at the high end.
    appendChunk(png, "IDAT", deflateBytes(QByteArray("\0\x60\0\x90", 4)));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// TIFF palette of 4-bit indices; the colour map holds 16-bit values
// (8-bit values times 257, as writers fill it).
QByteArray paletteTiff(const QVector<QRgb>& table)
{
    // The map is not made of triples: it holds 16 reds, then 16 greens, then 16 blues. Entries the
    // table does not provide stay black, and colours past the sixteenth are ignored.
    QVector<quint32> map(48, 0);
    for (int i = 0; i < table.size() && i < 16; ++i) {
        map[i] = (quint32)qRed(table[i]) * 257;
        map[16 + i] = (quint32)qGreen(table[i]) * 257;
        map[32 + i] = (quint32)qBlue(table[i]) * 257;
    }
    QByteArray data;
    // Two pixels share a byte, the left one in the high half: the rows are 01 10 and 10 01.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; x += 2)
            data.append((char)((checkerIndex(x, y) << 4) | checkerIndex(x + 1, y)));
    return littleTiff({{256, 3, {4}}, {257, 3, {2}}, {258, 3, {4}}, {259, 3, {1}}, {262, 3, {3}},
                       {273, 4, {}}, {277, 3, {1}}, {278, 3, {2}}, {279, 4, {}}, {320, 3, map}},
                      data);
}

// GIF with a 4-colour global table whose only frame, w x h, lies at
// (left, top) of a screen_w x screen_h logical screen.
QByteArray gifOnCanvas(int screen_w, int screen_h, int left, int top, int w, int h,
                       const std::function<int(int, int)>& index)
{
    QByteArray gif("GIF89a", 6);
    appendLe16(gif, (quint16)screen_w);
    appendLe16(gif, (quint16)screen_h);
    gif.append((char)0x81);  // global table of 4 entries
    gif.append('\0');        // background index
    gif.append('\0');
    for (int i = 0; i < 4; ++i)
        gif.append((char)qRed(kPictureColours[i])).append((char)qGreen(kPictureColours[i]))
           .append((char)qBlue(kPictureColours[i]));
    gif.append((char)0x2c);
    appendLe16(gif, (quint16)left);
    appendLe16(gif, (quint16)top);
    appendLe16(gif, (quint16)w);
    appendLe16(gif, (quint16)h);
    gif.append('\0');
    // Minimum code size 2, which gifLzw is written for. The index function must therefore stay
    // within 0 to 3, which is also the range of the colour table.
    gif.append((char)2);
    QByteArray indices;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            indices.append((char)index(x, y));
    const QByteArray lzw = gifLzw(indices);
    // Large frames need many data blocks, as each holds at most 255 bytes. The zero byte after the
    // loop ends the series.
    for (int at = 0; at < lzw.size(); at += 255) {
        const QByteArray block = lzw.mid(at, 255);
        gif.append((char)block.size());
        gif.append(block);
    }
    gif.append('\0');
    gif.append((char)0x3b);
    return gif;
}

} // namespace

// The rows are never held in memory, because deflateZeros makes them as it goes, so `side` can be
// large. The cast comes before the multiplication and keeps the product in 64 bits.
QByteArray zeroGreyPng(quint32 side)
{
    QByteArray png = pngHeader(side, side, 8, 0);
    appendChunk(png, "IDAT", deflateZeros((qint64)(1 + side) * side));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// `raw_rows` is taken as it is and must already contain a filter byte before each row. Its length
// is not compared with width and height, and pngShortData uses that to make a file with too few
// rows. Interlacing is not offered here.
QByteArray craftPng(quint32 width, quint32 height, int bit_depth, int color_type, const QByteArray& raw_rows)
{
    QByteArray png = pngHeader(width, height, bit_depth, color_type);
    appendChunk(png, "IDAT", deflateBytes(raw_rows));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

// The names also act as keys: shortRowsFile picks a generator by their first words and by parts
// such as "top-down" or "progressive". A changed name must be changed there too. The position in
// the list becomes the number in the file names of writeAll.
QList<ShortRowsKind> shortRowsKinds()
{
    return {{"TIFF, file ends in the strips", "tif"},
            {"TIFF, strip byte counts short", "tif"},
            {"TIFF JPEG, file ends in the strips", "tif"},
            {"BMP, file ends in the pixels", "bmp"},
            {"BMP top-down, file ends in the pixels", "bmp"},
            {"PPM, file ends in the raster", "ppm"},
            {"PGM 16-bit, file ends in the raster", "pgm"},
            {"TGA, file ends in the pixels", "tga"},
            {"TGA run-length, file ends in the packets", "tga"},
            {"GIF, frame codes end early", "gif"},
            {"GIF, file ends in the frame", "gif"},
            {"PNG, file ends in the image data", "png"},
            {"PNG, image data ends early", "png"},
            {"PNG Adam7, image data ends in a pass", "png"},
            {"JPEG baseline, file ends in the scan", "jpg"},
            {"JPEG progressive, file ends in the first scan", "jpg"}};
}

// Makes a complete file of the given kind if `whole` is set, otherwise the same file with rows
// missing. Some kinds are cut after they are built; others are built with less data inside an
// intact container. An unknown kind gives an empty array.
QByteArray shortRowsFile(const QString& kind, const QColor& colour, bool whole)
{
    const int pixels = kShortRowsWidth * kShortRowsHeight;
    // The first part of a whole file; kept: the fraction of its bytes.
    auto cut = [whole](const QByteArray& file, double kept) {
        return whole ? file : file.left((int)(file.size() * kept));
    };
    if (kind.startsWith("TIFF, file"))
        return whole ? shortStripsTiff(5, {}, colour) : shortStripsTiff(2, {}, colour);
    if (kind.startsWith("TIFF JPEG"))
        return shortStripsJpegTiff(colour, whole ? 5 : 2);
    // All five strips of data are in the file either way. In the short form the byte counts claim
    // less: the third is half of the first two, and the last two are zero.
    if (kind.startsWith("TIFF, strip"))
        return whole ? shortStripsTiff(5, {}, colour) : shortStripsTiff(5, {1152, 1152, 576, 0, 0}, colour);
    // The headers come first in the file, so a cut that keeps 45 percent falls in the pixels and
    // leaves the declared sizes as they were. The same holds for the PPM, PGM and TGA files below.
    if (kind.startsWith("BMP"))
        return cut(shortRowsBmp(colour, kind.contains("top-down")), 0.45);
    if (kind.startsWith("PPM"))
        return cut(shortRowsPnm(colour, false), 0.45);
    if (kind.startsWith("PGM"))
        return cut(shortRowsPnm(colour, true), 0.45);
    if (kind.startsWith("TGA"))
        return cut(shortRowsTga(colour, kind.contains("run-length")), 0.45);
    // Must be tested before the plain "GIF" below, which would match this name as well. Here 45
    // percent of the pixels are coded and the file is closed properly.
    if (kind.startsWith("GIF, frame"))
        return shortRowsGif(colour, whole ? pixels : pixels * 9 / 20);
    if (kind.startsWith("GIF"))
        return cut(shortRowsGif(colour, pixels), 0.6);
    // The cut falls inside IDAT, so its length reaches past the end of the file, and CRC and IEND
    // are gone. The next kind keeps all chunks intact and shortens the rows inside the zlib stream
    // instead.
    if (kind.startsWith("PNG, file"))
        return cut(shortRowsPng(colour, false, 1.0), 0.6);
    if (kind.startsWith("PNG, image"))
        return shortRowsPng(colour, false, whole ? 1.0 : 0.45);
    if (kind.startsWith("PNG Adam7"))
        return shortRowsPng(colour, true, whole ? 1.0 : 0.6);  // in pass 6
    // Scan 0 is the first. A baseline file loses its lower part this way, while a progressive one
    // is left with a part of its first coarse scan.
    if (kind.startsWith("JPEG")) {
        const QByteArray jpeg = shortRowsJpeg(colour, kind.contains("progressive"));
        return whole ? jpeg : cutInScan(jpeg, 0);
    }
    return QByteArray();
}

// `format` is a Magick++ format name and `depth` the bits per sample. Encoding errors come out as
// Magick::Exception, which the write functions catch.
QByteArray solidImage(int width, int height, const QColor& color, const char* format, int depth)
{
    Magick::Image image(Magick::Geometry(width, height), magickColor(color));
    image.type(Magick::TrueColorType);
    image.depth(depth);
    image.magick(format);
    Magick::Blob blob;
    image.write(&blob);
    return toBytes(blob);
}

// Red rises with x, green with y, and blue follows x ^ y, so neighbouring pixels differ and a
// shifted or mirrored decode shows. Throws Magick::Exception on failure.
QByteArray gradientImage(int width, int height, const char* format, int quality)
{
    Magick::Image image(Magick::Geometry(width, height), Magick::Color(0, 0, 0));
    image.type(Magick::TrueColorType);
    image.modifyImage();
    Magick::PixelPacket* px = image.getPixels(0, 0, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Magick::PixelPacket& p = px[(size_t)y * width + x];
            // Reaches 65535 exactly in the last column: with a width of 256, x = 128 gives 128 *
            // 65535 / 255 = 32896. The maximum with 1 prevents a division by zero for a single
            // column or row. The product is an int, so x and y must not exceed 32768.
            p.red = (Magick::Quantum)(x * 65535 / std::max(1, width - 1));
            p.green = (Magick::Quantum)(y * 65535 / std::max(1, height - 1));
            p.blue = (Magick::Quantum)(((x ^ y) & 0xff) * 257);
            p.opacity = 0;
        }
    // Hands the pixels written through the pointer back to the image; it has to come before the
    // encoder reads them.
    image.syncPixels();
    image.depth(8);
    image.quality(quality);
    image.magick(format);
    Magick::Blob blob;
    image.write(&blob);
    return toBytes(blob);
}

// Replaces an existing file. A short write counts as a failure and may leave a partial file
// behind. An empty array is a valid input and leaves a file of zero bytes, because 0 bytes written
// equals its size.
bool writeBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return fail(error, "cannot write " + path);
    return true;
}

QStringList oddNames()
{
    // Brackets, %d, a leading @ and a prefix with a colon have a meaning of their own in
    // ImageMagick file names. The last name is UTF-8 in hex escapes and is split into pieces
    // because an escape takes in all hex digits after it: without the split, the "a" of "ame"
    // would join \xb1.
    return {
        "frame[1].png",
        "scene%d.png",
        "list@file.png",
        "png:prefixed.png",
        "@leading_at.png",
        QString::fromUtf8("\xc3\xb1" "ame_" "\xe6\x97\xa5\xe6\x9c\xac" "_\xc3\xa9t\xc3\xa9.png"),
    };
}

// Steps of 53 degrees give the hues 0, 53, 106, 159, 212 and 265 for the six odd names. 53 and 360
// have no common divisor, so hues would not repeat before index 360. `index` must not be negative.
QColor oddNameColor(int index)
{
    return QColor::fromHsv((index * 53) % 360, 200, 220);
}

// Stops at the first failure and leaves the files written so far. On false the reason is in
// `error`, if one was given. mkpath also succeeds when the directory exists already.
bool writeAll(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir))
        return fail(error, "cannot create " + dir);
    const QDir d(dir);
    // Fills `error` itself on failure, so the callers below just return false.
    auto put = [&](const char* name, const QByteArray& bytes) {
        return writeBytes(d.filePath(QString::fromUtf8(name)), bytes, error);
    };

    try {
        const QByteArray png = gradientImage(256, 192, "PNG");
        const QByteArray jpeg = gradientImage(256, 192, "JPEG");

        // The chain runs from left to right and stops at the first failure, so later fixtures,
        // some of them slow to make, are not even built. The contents of a file are made just
        // before it is written.
        bool ok = put(kZeroByte, QByteArray())
            && put(kTruncatedPng, png.left(png.size() / 2))
            && put(kTruncatedJpeg, jpeg.left(jpeg.size() * 6 / 10))
            && put(kTextAsPng, "This is not an image.\nJust text in a file named like one.\n")
            && put(kMvgAsPng,
                   "push graphic-context\n"
                   "viewbox 0 0 64 64\n"
                   "image over 0,0 0,0 'text:/etc/passwd'\n"
                   "fill red\n"
                   "rectangle 0 0 64 64\n"
                   "pop graphic-context\n")
            && put(kMslAsPng,
                   ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                    "<image>\n"
                    "  <read filename=\"/etc/hostname\"/>\n"
                    "  <write filename=\"" + d.filePath(kMslWriteTarget) + "\"/>\n"
                    "</image>\n").toUtf8())
            && put(kSvgAsPng,
                   "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                   "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"64\" height=\"64\">\n"
                   "  <image xlink:href=\"text:/etc/passwd\" width=\"64\" height=\"64\"/>\n"
                   "  <rect width=\"64\" height=\"64\" fill=\"red\"/>\n"
                   "</svg>\n")
            && put(kPngAsJpeg, solidImage(24, 16, kPngAsJpegColor, "PNG"))
            && put(kHugePgmHeader, QByteArray("P5\n60000 60000\n65535\n"))
            && put(kPngBomb, pngBomb())
            && put(kShortData, pngShortData())
            && put(kManyFramesGif, manyFramesGif())
            && put(kCmykJpeg, cmykJpeg())
            && put(kFloatTiff, floatTiff())
            && put(kPfmHeader, QByteArray("PF\n1 1\n-1"))
            && put(kDamagedTextChunk, pngDamagedTextChunk())
            && put(kHugeTextChunk, pngHugeTextChunk())
            && put(kZtxtBomb, pngZtxtBomb())
            && put(kZtxtProfileBomb, pngZtxtBomb("Raw profile type exif", (qint64)64 << 20))
            && put(kTiffBadSubsamplingCount, tiffBadSubsamplingCount())
            && put(kTiffUnreadableJpegTables, tiffUnreadableJpegTables())
            && put(kJpegDamagedXmp, jpegDamagedXmp())
            && put(kTiffFileShorterThanStrips, shortStripsTiff(2, {}))
            && put(kTiffShortStripByteCounts, shortStripsTiff(5, {1152, 1152, 576, 0, 0}));
        if (!ok)
            return false;
        const QList<ShortRowsKind> short_rows = shortRowsKinds();
        // The names are short_rows0.tif, short_rows1.tif and so on, in the order of
        // shortRowsKinds. The string that qPrintable points into lives until the whole condition
        // has been evaluated, so `put` can still read it.
        for (int i = 0; i < short_rows.size(); ++i)
            if (!put(qPrintable(QStringLiteral("short_rows%1.%2").arg(i).arg(short_rows[i].suffix)),
                     shortRowsFile(short_rows[i].name, kShortStripsColor, false)))
                return false;

        const QStringList odd = oddNames();
        // Images are encoded to memory and written through QFile, so Magick++ never sees these
        // names and cannot interpret them.
        for (int i = 0; i < odd.size(); ++i)
            if (!writeBytes(d.filePath(odd[i]), solidImage(8, 8, oddNameColor(i), "PNG"), error))
                return false;
    } catch (const Magick::Exception& e) {
        return fail(error, QString("Magick++: ") + e.what());
    }
    return true;
}

bool writeGoodImages(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir))
        return fail(error, "cannot create " + dir);
    const QDir d(dir);
    try {
        struct Good { const char* name; QByteArray bytes; };
        // The whole array is made before the first file is written, so an encoder that throws
        // leaves none of these files behind. In grey1bit.png the row bytes 0xaa and 0x55 give
        // alternating pixels, with the second row the inverse of the first.
        const Good goods[] = {
            {"good.png", solidImage(16, 16, QColor(10, 20, 30), "PNG")},
            {"gradient.png", gradientImage(16, 12, "PNG")},
            {"deep16.png", solidImage(5, 3, QColor(200, 100, 50), "PNG", 16)},
            {"gradient.jpg", gradientImage(16, 12, "JPEG", 80)},
            {"progressive.jpg", [] {
                 Magick::Image image(Magick::Geometry(16, 16), Magick::Color("orange"));
                 image.interlaceType(Magick::PlaneInterlace);
                 image.magick("JPEG");
                 Magick::Blob blob;
                 image.write(&blob);
                 return toBytes(blob);
             }()},
            {"small.gif", gradientImage(9, 7, "GIF")},
            {"small.bmp", gradientImage(9, 7, "BMP")},
            {"small.tif", gradientImage(9, 7, "TIFF")},
            {"small.ppm", gradientImage(9, 7, "PPM")},
            {"small.pgm", solidImage(4, 4, QColor(90, 90, 90), "PGM")},
            {"small.tga", gradientImage(6, 5, "TGA")},
            {"grey1bit.png", craftPng(8, 2, 1, 0, QByteArray("\0\xaa\0\x55", 4))},
            {"palette.png", [] {
                 Magick::Image image(Magick::Geometry(6, 6), Magick::Color("red"));
                 // Reduces the image to a palette, and the PNG8 format then keeps the encoder from
                 // writing truecolour.
                 image.type(Magick::PaletteType);
                 image.magick("PNG8");
                 Magick::Blob blob;
                 image.write(&blob);
                 return toBytes(blob);
             }()},
        };
        for (const Good& g : goods)
            if (!writeBytes(d.filePath(g.name), g.bytes, error))
                return false;
    } catch (const Magick::Exception& e) {
        return fail(error, QString("Magick++: ") + e.what());
    }
    return true;
}

// Pairs the bytes of each file with the picture it should show, plus what a reader should report
// about it. Fields that are not set here keep the defaults of PictureFixture. Nothing is written
// to disk; encoding JPEG streams can throw Magick::Exception.
QList<PictureFixture> pictureFixtures()
{
    QList<PictureFixture> fixtures;
    // Returns the stored fixture so that the caller can set further fields. The reference must be
    // used before the next call, since appending may move the elements.
    auto add = [&](const QString& name, const QByteArray& bytes, const QImage& shown) -> PictureFixture& {
        PictureFixture f;
        f.name = name;
        f.bytes = bytes;
        f.shown = shown;
        fixtures.append(f);
        return fixtures.last();
    };

    // TGA origins: bottom-left is what most writers produce.
    struct Origin { const char* name; bool top; bool right; int orientation; };
    // The last value is the orientation code with the same meaning as the two flags: stored row 0
    // at the bottom and column 0 at the left is 4.
    const Origin origins[] = {{"bottom_left", false, false, 4}, {"top_left", true, false, 1},
                              {"bottom_right", false, true, 3}, {"top_right", true, true, 2}};
    struct Kind { const char* name; TgaKind kind; };
    const Kind kinds[] = {{"truecolour", TgaKind::TrueColour}, {"mapped", TgaKind::Mapped}, {"grey", TgaKind::Grey}};
    // Three kinds, four origins, raw and run-length: 24 files. The expected picture depends on the
    // kind alone, as tgaFile changes just the order in which pixels are stored.
    for (const Kind& k : kinds)
        for (const Origin& o : origins)
            for (bool rle : {false, true}) {
                const QImage shown = pictureFromIndices(5, 3, tgaIndex, [&k](int i) {
                    return k.kind == TgaKind::Grey ? qRgb(tgaGrey(i), tgaGrey(i), tgaGrey(i)) : kPictureColours[i];
                });
                add(QString("tga_%1_%2%3.tga").arg(k.name, o.name, rle ? "_rle" : ""),
                    tgaFile(k.kind, rle, o.top, o.right), shown).orientation = o.orientation;
            }

    // One picture in all eight orientations.
    const QImage upright = uprightBlocks();
    // Four files for each orientation, 32 in all, and `upright` is the expected picture of each.
    // The stored pixels are turned the opposite way, so a reader that ignores the tag fails for
    // all codes but 1.
    for (int o = 1; o <= 8; ++o) {
        const QImage stored = storedForOrientation(upright, o);
        PictureFixture& jpeg = add(QString("exif_orientation_%1.jpg").arg(o),
                                   jpegWithExifOrientation(encodeJpeg(stored), o), upright);
        // JPEG changes values slightly, so these may differ by 3 per channel. The uncompressed
        // TIFF below keeps the default.
        jpeg.tolerance = 3;
        jpeg.orientation = o;
        add(QString("tiff_orientation_%1.tif").arg(o), orientedTiff(stored, o), upright).orientation = o;
        PictureFixture& old_jpeg = add(QString("tiff_old_jpeg_orientation_%1.tif").arg(o),
                                       oldStyleJpegTiff(stored, o), upright);
        old_jpeg.tolerance = 3;
        old_jpeg.orientation = o;
        PictureFixture& new_jpeg = add(QString("tiff_new_jpeg_orientation_%1.tif").arg(o),
                                       newStyleJpegTiff(stored, o), upright);
        new_jpeg.tolerance = 3;
        new_jpeg.orientation = o;
    }

    // PNGs with the Exif orientation in a text chunk, as ImageMagick and
    // ExifTool write it; a comment holding the same text turns nothing.
    for (int o : {3, 6, 8}) {
        // The 22 bytes are the keyword of 21 letters and its closing zero; the text follows
        // without any compression.
        const QByteArray text = QByteArray("Raw profile type exif\0", 22) + rawExifProfileText(o);
        add(QString("png_text_exif_orientation_%1.png").arg(o),
            pngWithTextChunk(storedForOrientation(upright, o), "tEXt", text), upright).orientation = o;
    }
    // In zTXt a second zero, the compression method, follows the one that ends the keyword, hence
    // 23 bytes. Just the text after them is deflated.
    add("png_ztxt_exif_orientation_6.png",
        pngWithTextChunk(storedForOrientation(upright, 6), "zTXt",
                         QByteArray("Raw profile type exif\0\0", 23) + deflateBytes(rawExifProfileText(6))),
        upright).orientation = 6;
    // The picture is stored upright and the keyword is "Comment", so a reader that looked at the
    // text alone and turned it by code 6 would not get `upright`.
    add("png_text_comment_of_exif.png",
        pngWithTextChunk(upright, "tEXt", QByteArray("Comment\0", 8) + rawExifProfileText(6)), upright);

    // A position on the page is no canvas.
    add("tiff_position_on_page.tif", positionedTiff(upright), upright);

    // Palettes: values in the units of the palette entries.
    const QVector<QRgb> blue_white = {qRgb(64, 64, 255), qRgb(255, 255, 255)};
    const QImage checker = pictureFromIndices(4, 2, checkerIndex, [&](int i) { return blue_white[i]; });
    // Both larger palettes begin with the same two colours, and the files use just indices 0 and
    // 1, so one expected picture serves all depths. The added colours differ from those two, so a
    // wrong index shows up.
    QVector<QRgb> sixteen = blue_white;
    while (sixteen.size() < 16)
        sixteen.append(qRgb(sixteen.size(), 2, 3));
    QVector<QRgb> all = sixteen;
    while (all.size() < 256)
        all.append(qRgb(all.size(), 5, 6));
    // `f` is pointed at the new fixture after each add whose fields are set, because an earlier
    // pointer may no longer be valid.
    PictureFixture* f = &add("palette_1bit.bmp", paletteBmp(1, blue_white), checker);
    f->depth = 1;
    f->colour_type = "Palette";
    f = &add("palette_4bit.bmp", paletteBmp(4, sixteen), checker);
    f->depth = 4;
    f = &add("palette_8bit.bmp", paletteBmp(8, all), checker);
    f->depth = 8;
    add("palette_1bit.png", palettePng(), checker);
    f = &add("palette_4bit.tif", paletteTiff(sixteen), checker);
    f->depth = 4;
    f->colour_type = "Palette";
    // The frame covers its whole screen, so nothing is transparent. The colours are the first two
    // of kPictureColours, as gifOnCanvas writes its own table.
    add("palette.gif", gifOnCanvas(4, 2, 0, 0, 4, 2, checkerIndex),
        pictureFromIndices(4, 2, checkerIndex, [](int i) { return kPictureColours[i]; }));
    f = &add("tga_mapped_16bit_entries.tga", tgaFile(TgaKind::Mapped, false, true, false, 16),
             pictureFromIndices(5, 3, tgaIndex, [](int i) { return fiveBitColour(kPictureColours[i]); }));
    // Readers may round the step from five to eight bits differently than fiveBitColour does.
    f->tolerance = 1;

    // Bilevel: one bit per pixel, black and white.
    const QImage black_white = pictureFromIndices(4, 2, checkerIndex, [](int i) { return i ? qRgb(255, 255, 255) : qRgb(0, 0, 0); });
    // Same bytes as palette_1bit.bmp apart from the two colours; black and white entries make the
    // reported type Bilevel.
    f = &add("bilevel.bmp", paletteBmp(1, {qRgb(0, 0, 0), qRgb(255, 255, 255)}), black_white);
    f->depth = 1;
    f->colour_type = "Bilevel";
    // A grey PNG of 1 bit, with no palette: 0 is black and 1 is white, so the row bytes are those
    // of palettePng.
    f = &add("bilevel.png", craftPng(4, 2, 1, 0, QByteArray("\0\x60\0\x90", 4)), black_white);
    f->depth = 1;
    f->colour_type = "Bilevel";
    f->divisor = 65535;

    // The first frame on its logical screen; what it does not cover is
    // transparent.
    QImage canvas(20, 16, QImage::Format_ARGB32);
    // Transparent to start with; the loop then paints the 6 x 5 frame at columns 9 to 14 and rows
    // 4 to 8. These numbers must agree with the arguments of gifOnCanvas below.
    canvas.fill(qRgba(0, 0, 0, 0));
    auto frame_index = [](int x, int y) { return (x + 2 * y) % 4; };
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x)
            canvas.setPixel(9 + x, 4 + y, kPictureColours[frame_index(x, y)]);
    add("gif_frame_on_canvas.gif", gifOnCanvas(20, 16, 9, 4, 6, 5, frame_index), canvas);
    // The frame reaches exactly to the right and bottom edges, as 370 + 630 and 130 + 870 are both
    // 1000. Its 548,100 pixels need many data blocks, unlike the small frame.
    QImage screen(1000, 1000, QImage::Format_ARGB32);
    screen.fill(qRgba(0, 0, 0, 0));
    auto band_index = [](int x, int y) { return (x / 10 + y / 7) % 4; };
    for (int y = 0; y < 870; ++y)
        for (int x = 0; x < 630; ++x)
            screen.setPixel(370 + x, 130 + y, kPictureColours[band_index(x, y)]);
    add("gif_630x870_frame_on_1000x1000_screen.gif", gifOnCanvas(1000, 1000, 370, 130, 630, 870, band_index), screen);
    return fixtures;
}

// The list is complete before the first write, so an encoder that throws leaves no pictures
// behind, while a failed write leaves those before it.
bool writePictures(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir))
        return fail(error, "cannot create " + dir);
    try {
        for (const PictureFixture& f : pictureFixtures())
            if (!writeBytes(QDir(dir).filePath(f.name), f.bytes, error))
                return false;
    } catch (const Magick::Exception& e) {
        return fail(error, QString("Magick++: ") + e.what());
    }
    return true;
}

// Writes well-formed documents together with altered and broken ones made from them. Nothing here
// uses Magick++, so there is no exception to catch; it stops at the first file that cannot be
// written.
bool writeXmlSeeds(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir))
        return fail(error, "cannot create " + dir);
    const QDir d(dir);
    // The base for the version variants below. They replace exact pieces of this text, and a piece
    // that is not found is passed over without an error, so a change here must be carried over to
    // them.
    const QByteArray version =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<korvane version=\"1.0\" data=\"latest\">\n"
        "  <Version company=\"Korvane\" product=\"Lens\" application=\"Tweyn\" "
        "jp_description=\"\xe7\x94\xbb\xe5\x83\x8f\" en_description=\"Image Comparison\" "
        "module=\"image\" platform=\"x64\" major=\"1\" minor=\"26\" release=\"0\" "
        "year=\"2017\" month=\"3\" day=\"7\" contact=\"a@b.c\" website=\"w\" devblog=\"d\"/>\n"
        "</korvane>\n";
    const QByteArray catalogue =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- labels -->\n"
        "<korvane version=\"1.0\" data=\"message\">\n"
        "  <Class ID=\"MenuFile\">\n"
        "    <Label ID=\"Header\" Jp=\"\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab\" En=\"File\"/>\n"
        "    <!-- inside -->\n"
        "    <Label ID=\"Image\" Jp=\"x\" En=\"Select Images\"/>\n"
        "  </Class>\n"
        "  <Class ID=\"Warning\">\n"
        "    <Label ID=\"NoFileInDir\" Jp=\"y\" En=\"This dorectory contains no image\"/>\n"
        "  </Class>\n"
        "</korvane>\n";
    struct Seed { const char* name; QByteArray bytes; };
    // replace works in place, hence the copies of `version`. The pattern `version="1.0" data`
    // matches the root element but not the XML declaration, which has the same version followed by
    // `encoding`. In entities.xml each level repeats the one below ten times, so a single &d;
    // expands to 1000 copies of &a;, and &ext; names a file outside the document.
    const Seed seeds[] = {
        {"version.xml", version},
        {"catalogue.xml", catalogue},
        {"version_wrong_root.xml", QByteArray(version).replace("korvane", "other")},
        {"version_2_0.xml", QByteArray(version).replace("version=\"1.0\" data", "version=\"2.0\" data")},
        {"version_huge_numbers.xml", QByteArray(version).replace("major=\"1\"", "major=\"99999999999\"")
                                         .replace("minor=\"26\"", "minor=\"-3\"")},
        {"version_truncated.xml", version.left(version.size() / 2)},
        {"catalogue_truncated.xml", catalogue.left(catalogue.size() * 2 / 3)},
        {"catalogue_nested.xml",
         "<korvane version=\"1.0\"><Class ID=\"MenuFile\"><Class ID=\"Warning\">"
         "<Label ID=\"Header\" En=\"a\" Jp=\"b\"><Label ID=\"Header\" En=\"c\"/></Label>"
         "</Class></Class></korvane>"},
        {"entities.xml",
         "<?xml version=\"1.0\"?>\n"
         "<!DOCTYPE korvane [\n"
         "  <!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">\n"
         "  <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n"
         "  <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
         "  <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n"
         "  <!ENTITY ext SYSTEM \"file:///etc/passwd\">\n"
         "]>\n"
         "<korvane version=\"1.0\"><Class ID=\"MenuFile\"><Label ID=\"Header\" En=\"&d;\" Jp=\"&ext;\"/>"
         "</Class><Version company=\"&d;\" major=\"1\"/></korvane>\n"},
        {"utf16.xml", QByteArray("\xff\xfe", 2) + [] {
             const QString s = "<?xml version=\"1.0\" encoding=\"UTF-16\"?><korvane version=\"1.0\">"
                               "<Class ID=\"MenuFile\"><Label ID=\"Header\" En=\"File\" Jp=\"f\"/></Class></korvane>";
             // utf16() gives code units in the host's byte order, while the mark FF FE in front
             // announces little-endian, so the two agree on a little-endian host. size() counts
             // code units, hence the factor of 2 for bytes.
             return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
         }()},
    };
    for (const Seed& s : seeds)
        if (!writeBytes(d.filePath(s.name), s.bytes, error))
            return false;
    return true;
}

} // namespace bad_fixtures

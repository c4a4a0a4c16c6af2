// std
#include <algorithm>
#include <cstring>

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

bool fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

void appendBe32(QByteArray& out, quint32 v)
{
    char b[4];
    qToBigEndian(v, b);
    out.append(b, 4);
}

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

void appendChunk(QByteArray& png, const char type[4], const QByteArray& data, bool wrong_crc = false)
{
    appendBe32(png, (quint32)data.size());
    QByteArray body(type, 4);
    body.append(data);
    png.append(body);
    const quint32 crc = (quint32)crc32(0, reinterpret_cast<const Bytef*>(body.constData()), (uInt)body.size());
    appendBe32(png, wrong_crc ? ~crc : crc);
}

// A complete zlib stream of `size` zero bytes, deflated in pieces so that
// the input never has to exist in memory at once.
QByteArray deflateZeros(qint64 size)
{
    z_stream z = {};
    deflateInit(&z, Z_BEST_COMPRESSION);
    static const QByteArray zeros(1 << 16, '\0');
    QByteArray out;
    char buffer[1 << 14];
    qint64 left = size;
    int flush = Z_NO_FLUSH;
    do {
        const uInt piece = (uInt)std::min<qint64>(left, zeros.size());
        z.next_in = (Bytef*)zeros.constData();
        z.avail_in = piece;
        left -= piece;
        flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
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

QByteArray deflateBytes(const QByteArray& raw)
{
    uLongf size = compressBound((uLong)raw.size());
    QByteArray out((int)size, '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(raw.constData()), (uLong)raw.size(), Z_BEST_COMPRESSION);
    out.resize((int)size);
    return out;
}

QByteArray pngHeader(quint32 width, quint32 height, int bit_depth, int color_type)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    appendBe32(ihdr, width);
    appendBe32(ihdr, height);
    ihdr.append((char)bit_depth);
    ihdr.append((char)color_type);
    ihdr.append('\0');  // deflate
    ihdr.append('\0');  // adaptive filters
    ihdr.append('\0');  // no interlace
    appendChunk(png, "IHDR", ihdr);
    return png;
}

Magick::Color magickColor(const QColor& c)
{
    return Magick::Color(c.red() * 257, c.green() * 257, c.blue() * 257);
}

QByteArray toBytes(const Magick::Blob& blob)
{
    return QByteArray(static_cast<const char*>(blob.data()), (int)blob.length());
}

// 16000 x 16000 grey at 1 bit: 32 MB of zero rows that deflate to ~31 kB.
QByteArray pngBomb()
{
    const quint32 side = 16000;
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
        rows.append('\0');
        for (quint32 x = 0; x < side; ++x) {
            rows.append((char)(x & 0xff));
            rows.append((char)(y * 20));
            rows.append((char)0x80);
        }
    }
    return craftPng(side, side, 8, 2, rows);
}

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

QByteArray pngHugeTextChunk()
{
    QByteArray png = pngHeader(6, 4, 8, 2);
    appendChunk(png, "IDAT", deflateBytes(pngRows(6, 4, kDamagedChunkColor)));
    appendBe32(png, 0x7e000025u);
    png.append("tEXtComment\0only a few bytes follow");
    return png;
}

QByteArray pngZtxtBomb()
{
    QByteArray png = pngHeader(6, 4, 8, 2);
    appendChunk(png, "zTXt", QByteArray("Comment\0\0", 9) + deflateZeros((qint64)768 << 20));
    appendChunk(png, "IDAT", deflateBytes(pngRows(6, 4, kDamagedChunkColor)));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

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
    QByteArray data;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c) {
                const float v = kFloatColumns[x / 2];
                quint32 bits;
                memcpy(&bits, &v, 4);
                appendLe32(data, bits);
            }

    struct Entry { quint16 tag, type; quint32 count, value; };
    const int n_entries = 11;
    const quint32 ifd_offset = 8;
    const quint32 ifd_size = 2 + n_entries * 12 + 4;
    const quint32 bits_offset = ifd_offset + ifd_size;     // 3 SHORTs
    const quint32 format_offset = bits_offset + 6;         // 3 SHORTs
    const quint32 data_offset = format_offset + 6;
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
        if (e.type == 3 && e.count == 1) {
            appendLe16(tiff, (quint16)e.value);
            appendLe16(tiff, 0);
        } else {
            appendLe32(tiff, e.value);
        }
    }
    appendLe32(tiff, 0);  // no next IFD
    for (int i = 0; i < 3; ++i)
        appendLe16(tiff, 32);
    for (int i = 0; i < 3; ++i)
        appendLe16(tiff, 3);
    tiff.append(data);
    return tiff;
}

// LZW data of `pixels` copies of one palette index at minimum code size 2:
// a clear code before every pair keeps the codes 3 bits wide.
QByteArray gifSolidLzw(int index, int pixels)
{
    QByteArray out;
    quint32 acc = 0;
    int bits = 0;
    auto put_code = [&](int code) {
        acc |= (quint32)code << bits;
        bits += 3;
        while (bits >= 8) {
            out.append((char)(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    };
    for (int i = 0; i < pixels; ++i) {
        if (i % 2 == 0)
            put_code(4);  // clear
        put_code(index);
    }
    put_code(5);  // end of information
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
    gif.append("\x21\xff\x0bNETSCAPE2.0\x03\x01\0\0\0", 19);  // loop forever
    for (int i = 0; i < 2000; ++i) {
        gif.append("\x21\xf9\x04\x00\x01\x00\x00\x00", 8);     // delay 1/100 s
        gif.append((char)0x2c);
        appendLe16(gif, 0);
        appendLe16(gif, 0);
        appendLe16(gif, 4);
        appendLe16(gif, 4);
        gif.append('\0');
        gif.append((char)2);  // minimum code size
        const QByteArray lzw = gifSolidLzw(i == 0 ? 0 : 1, 16);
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
    image.colorSpace(Magick::CMYKColorspace);
    image.quality(95);
    image.magick("JPEG");
    Magick::Blob blob;
    image.write(&blob);
    return toBytes(blob);
}

} // namespace

QByteArray craftPng(quint32 width, quint32 height, int bit_depth, int color_type, const QByteArray& raw_rows)
{
    QByteArray png = pngHeader(width, height, bit_depth, color_type);
    appendChunk(png, "IDAT", deflateBytes(raw_rows));
    appendChunk(png, "IEND", QByteArray());
    return png;
}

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

QByteArray gradientImage(int width, int height, const char* format, int quality)
{
    Magick::Image image(Magick::Geometry(width, height), Magick::Color(0, 0, 0));
    image.type(Magick::TrueColorType);
    image.modifyImage();
    Magick::PixelPacket* px = image.getPixels(0, 0, width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            Magick::PixelPacket& p = px[(size_t)y * width + x];
            p.red = (Magick::Quantum)(x * 65535 / std::max(1, width - 1));
            p.green = (Magick::Quantum)(y * 65535 / std::max(1, height - 1));
            p.blue = (Magick::Quantum)(((x ^ y) & 0xff) * 257);
            p.opacity = 0;
        }
    image.syncPixels();
    image.depth(8);
    image.quality(quality);
    image.magick(format);
    Magick::Blob blob;
    image.write(&blob);
    return toBytes(blob);
}

bool writeBytes(const QString& path, const QByteArray& bytes, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return fail(error, "cannot write " + path);
    return true;
}

QStringList oddNames()
{
    return {
        "frame[1].png",
        "scene%d.png",
        "list@file.png",
        "png:prefixed.png",
        "@leading_at.png",
        QString::fromUtf8("\xc3\xb1" "ame_" "\xe6\x97\xa5\xe6\x9c\xac" "_\xc3\xa9t\xc3\xa9.png"),
    };
}

QColor oddNameColor(int index)
{
    return QColor::fromHsv((index * 53) % 360, 200, 220);
}

bool writeAll(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir))
        return fail(error, "cannot create " + dir);
    const QDir d(dir);
    auto put = [&](const char* name, const QByteArray& bytes) {
        return writeBytes(d.filePath(QString::fromUtf8(name)), bytes, error);
    };

    try {
        const QByteArray png = gradientImage(256, 192, "PNG");
        const QByteArray jpeg = gradientImage(256, 192, "JPEG");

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
            && put(kZtxtBomb, pngZtxtBomb());
        if (!ok)
            return false;

        const QStringList odd = oddNames();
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

bool writeXmlSeeds(const QString& dir, QString* error)
{
    if (!QDir().mkpath(dir))
        return fail(error, "cannot create " + dir);
    const QDir d(dir);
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
             return QByteArray(reinterpret_cast<const char*>(s.utf16()), s.size() * 2);
         }()},
    };
    for (const Seed& s : seeds)
        if (!writeBytes(d.filePath(s.name), s.bytes, error))
            return false;
    return true;
}

} // namespace bad_fixtures

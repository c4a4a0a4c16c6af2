// Decoding into planes: values, orientation, colour conversion, divisors,
// and hostile or broken inputs failing quickly and cleanly.

// POSIX
#include <sys/stat.h>
#include <sys/types.h>

// Qt
#include <QtTest>

// Local
#include "mokimglib.h"
#include "tweyn_test_support.h"

using tweyn_test::Rgb16;
using tweyn_test::v8;

namespace {

// Quadrants as shown: top-left, top-right, bottom-left, bottom-right.
tweyn_test::PixelFn quadrants(int w, int h, Rgb16 tl, Rgb16 tr, Rgb16 bl, Rgb16 br)
{
    // The lambda copies the size and the colours, so it stays valid after this call returns. For 8
    // x 6 the right half starts at x = 4 and the bottom half at y = 3; with an odd size the extra
    // column or row goes to the right or bottom.
    return [=](int x, int y) {
        const bool right = x >= w / 2;
        const bool bottom = y >= h / 2;
        return bottom ? (right ? br : bl) : (right ? tr : tl);
    };
}

// These colours go into the 8-bit fixtures; decodes_data() expects them back as 255, 200, 100 and
// 50 once the samples are divided by 257.
const Rgb16 kRed{v8(255), 0, 0};
const Rgb16 kGreen{0, v8(255), 0};
const Rgb16 kBlue{0, 0, v8(255)};
const Rgb16 kOrange{v8(200), v8(100), v8(50)};

// Writes through Magick++ with a set-up step before the write.
bool writeWith(const QString& path, int w, int h, const tweyn_test::PixelFn& fn,
               const std::function<void(Magick::Image&)>& setup)
{
    try {
        Magick::Image image(Magick::Geometry(w, h), Magick::Color(0, 0, 0));
        // Direct pixel writes need a true-colour image that shares its data with no other Image,
        // so both the type and modifyImage() come before getPixels().
        image.type(Magick::TrueColorType);
        image.modifyImage();
        Magick::PixelPacket* px = image.getPixels(0, 0, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb16 c = fn(x, y);
                // The pixel buffer is row-major with w pixels to a line, so pixel (x, y) sits at y
                // * w + x.
                px[y * w + x].red = c.r;
                px[y * w + x].green = c.g;
                px[y * w + x].blue = c.b;
                // In this pixel type 0 means fully opaque, and larger values are more transparent.
                px[y * w + x].opacity = 0;
            }
        // The pixels must be stored before setup runs, because setup may convert the type or the
        // colour space and has to work on the finished picture. It also names the file format for
        // most fixtures.
        image.syncPixels();
        setup(image);
        image.write(path.toStdString());
        return true;
    } catch (const Magick::Exception& e) {
        // A Magick++ error becomes a warning and a false result, so the QVERIFY around the call
        // fails at the fixture that could not be written.
        qWarning("fixture %s: %s", qPrintable(path), e.what());
        return false;
    }
}

// QVERIFY expands to a plain return, so this helper has to return void. A failed open marks the
// test as failed but leaves only this function; the caller goes on. The file is flushed and closed
// when f goes out of scope, so it can be read back straight after the call.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A file that can't be opened gives an empty array, the same result as an empty file.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Computes the checksum that PNG puts after each chunk, bit by bit with the reflected polynomial.
// The register starts as all ones and is inverted at the end, so empty data gives 0.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (char ch : data) {
        // The cast stops a negative char from being sign-extended: 0x89 must change the low eight
        // bits only, not the upper 24 as well.
        crc ^= (quint8)ch;
        // The term 0 - (crc & 1) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied without a branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// PNG stores its integers with the most significant byte first, so 2 becomes 00 00 00 02 on any
// host.
void putBig32(QByteArray& out, quint32 v)
{
    out.append((char)(v >> 24)).append((char)(v >> 16)).append((char)(v >> 8)).append((char)v);
}

void pngChunk(QByteArray& out, const char* type, const QByteArray& data)
{
    // The length counts the data alone, while the checksum covers the type and the data. A 13-byte
    // IHDR therefore declares 13 and takes 25 bytes in the file. The type must have at least four
    // characters, since exactly four are copied.
    putBig32(out, (quint32)data.size());
    const QByteArray body = QByteArray(type, 4) + data;
    out += body;
    putBig32(out, crc32(body));
}

// A PNG whose header declares w x h and whose data is a little zlib stream
// of zeros: a decompression bomb unless the header is refused.
QByteArray pngBomb(quint32 w, quint32 h)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    putBig32(ihdr, w);
    putBig32(ihdr, h);
    // Completes the 13 header bytes: 8 bits per sample, colour type 2 (RGB), then the standard
    // compression and filter methods and no interlacing.
    ihdr.append((char)8).append((char)2).append((char)0).append((char)0).append((char)0);
    pngChunk(png, "IHDR", ihdr);
    // qCompress() puts a four-byte length before the zlib stream, which PNG doesn't expect, so
    // mid(4) removes it. The stream inflates to 1 MiB; at 16000 pixels a row takes 48001 bytes, so
    // that is fewer than 22 of the 16000 rows.
    pngChunk(png, "IDAT", qCompress(QByteArray(1 << 20, '\0'), 9).mid(4));
    pngChunk(png, "IEND", QByteArray());
    return png;
}

// A 2 x 2 white PNG with an extra chunk before the image data.
QByteArray pngWithChunk(const char* type, const QByteArray& data)
{
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    QByteArray ihdr;
    putBig32(ihdr, 2);
    putBig32(ihdr, 2);
    ihdr.append((char)8).append((char)2).append((char)0).append((char)0).append((char)0);
    pngChunk(png, "IHDR", ihdr);
    // A null type leaves the extra chunk out and gives a plain valid PNG, which rejects_data()
    // uses as the base for its own damage.
    if (type)
        pngChunk(png, type, data);
    // Each row is a filter byte of 0 and two RGB pixels of 0xff, seven bytes in all. Both rows go
    // into one zlib stream, again without the length that qCompress() adds.
    const QByteArray row = QByteArray(1, '\0') + QByteArray(6, '\xff');
    pngChunk(png, "IDAT", qCompress(row + row, 9).mid(4));
    pngChunk(png, "IEND", QByteArray());
    return png;
}

// Little-endian 32-bit float RGB TIFF, 3 x 1 pixels.
QByteArray floatTiff(const float (&rgb)[9])
{
    QByteArray t;
    auto u16 = [&t](quint16 v) { t.append((char)(v & 0xff)).append((char)(v >> 8)); };
    auto u32 = [&t](quint32 v) { for (int i = 0; i < 4; ++i) t.append((char)((v >> (8 * i)) & 0xff)); };
    // Writes one 12-byte directory entry. A single SHORT (type 3) fills the first two bytes of the
    // value field and is padded with zeros; other entries hold a 32-bit number there, either the
    // value itself or the offset of an array too long to fit.
    auto entry = [&](quint16 tag, quint16 type, quint32 count, quint32 value) {
        u16(tag); u16(type); u32(count);
        if (type == 3 && count == 1) { u16((quint16)value); u16(0); } else u32(value);
    };
    // The length is given because the fourth byte of the signature is a zero, which would
    // otherwise end the string. The directory follows at offset 8.
    t.append("II*\0", 4);
    u32(8);
    // The offsets are worked out before anything is written: 8 header bytes, 2 for the entry
    // count, 11 entries of 12 bytes and 4 for the next directory make 146. The format array then
    // starts at 152 and the pixels at 158. Adding an entry means changing the 11 here and in the
    // count below.
    const quint32 bits_at = 8 + 2 + 11 * 12 + 4;
    const quint32 format_at = bits_at + 6;
    const quint32 data_at = format_at + 6;
    u16(11);
    // TIFF wants the entries in rising order of tag, so a new one has to go in at its place.
    entry(256, 3, 1, 3);          // width
    entry(257, 3, 1, 1);          // height
    entry(258, 3, 3, bits_at);    // bits per sample
    entry(259, 3, 1, 1);          // no compression
    entry(262, 3, 1, 2);          // RGB
    entry(273, 4, 1, data_at);    // strip offset
    entry(277, 3, 1, 3);          // samples per pixel
    entry(278, 3, 1, 1);          // rows per strip
    entry(279, 4, 1, 36);         // strip bytes
    entry(284, 3, 1, 1);          // chunky
    entry(339, 3, 3, format_at);  // IEEE floating point
    // An offset of 0 says that no further directory follows.
    u32(0);
    // These two arrays and the pixels must be written in exactly this order and size, because the
    // entries above already point at 146, 152 and 158.
    u16(32); u16(32); u16(32);
    u16(3); u16(3); u16(3);
    for (float f : rgb) {
        quint32 bits;
        // Copying the bytes gives the bit pattern of the float without breaking the aliasing
        // rules; u32() then writes it in little-endian order whatever the host uses.
        std::memcpy(&bits, &f, 4);
        u32(bits);
    }
    return t;
}

} // namespace

// Qt Test runs initTestCase() before the other slots, and each _data() slot before the test of the
// same name. The tests rely on this, since the shared fixtures are written once into dir and read
// from there.
class tst_decode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void decodes_data();
    void decodes();
    void rejects_data();
    void rejects();
    void partialJpegStillShows();
    void compressedMetadataSkipped();
    void firstFrameOnly();
    void formatsAndFilter();

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // The directory and all the files in it are removed when the test object is destroyed.
    QTemporaryDir dir;
};

void tst_decode::initTestCase()
{
    tweyn_test::initEnvironment();
    QVERIFY(dir.isValid());
    const int w = 8, h = 6;
    const auto colours = quadrants(w, h, kRed, kGreen, kBlue, kOrange);
    QVERIFY(tweyn_test::writeImage(path("rgb8.png"), w, h, 8, colours));
    // Values such as 1234 are not multiples of 257 (4 * 257 = 1028), so a path that cut the
    // samples down to 8 bits could not return them exactly.
    QVERIFY(tweyn_test::writeImage(path("rgb16.png"), w, h, 16,
                                   quadrants(w, h, {1234, 54321, 777}, {65535, 0, 1}, {2, 3, 4}, {40000, 30000, 20000})));
    QVERIFY(writeWith(path("grey.png"), w, h,
                      quadrants(w, h, {v8(30), v8(30), v8(30)}, {v8(90), v8(90), v8(90)},
                                {v8(150), v8(150), v8(150)}, {v8(240), v8(240), v8(240)}),
                      [](Magick::Image& i) { i.type(Magick::GrayscaleType); i.depth(8); i.magick("PNG"); }));
    QVERIFY(writeWith(path("palette.png"), w, h, colours,
                      [](Magick::Image& i) { i.type(Magick::PaletteType); i.depth(8); i.magick("PNG"); }));
    QVERIFY(writeWith(path("palette.gif"), w, h, colours, [](Magick::Image& i) { i.magick("GIF"); }));
    QVERIFY(writeWith(path("alpha.png"), w, h, colours, [](Magick::Image& i) {
        i.type(Magick::TrueColorMatteType);
        i.matte(true);
        // setup runs after the colours are stored, so this second pass changes only the opacity
        // and has to sync again. With a partly transparent picture, the "alpha dropped" row shows
        // that the colours come back unblended.
        Magick::PixelPacket* px = i.getPixels(0, 0, i.columns(), i.rows());
        for (size_t k = 0; k < i.columns() * i.rows(); ++k)
            px[k].opacity = 40000;
        i.syncPixels();
        i.depth(8);
        i.magick("PNG");
    }));
    // 32 x 32 so that each quadrant covers whole JPEG blocks.
    const auto big = quadrants(32, 32, kRed, kGreen, kBlue, kOrange);
    // Quality 100 keeps the JPEG loss small enough for the tolerance of 4 that the table allows.
    QVERIFY(writeWith(path("cmyk.jpg"), 32, 32, big, [](Magick::Image& i) {
        i.colorSpace(Magick::CMYKColorspace); i.quality(100); i.magick("JPEG"); }));
    QVERIFY(writeWith(path("cmyk.tif"), w, h, colours, [](Magick::Image& i) {
        i.colorSpace(Magick::CMYKColorspace); i.type(Magick::ColorSeparationType); i.depth(8); i.magick("TIFF"); }));
    QVERIFY(writeWith(path("rgb.jpg"), 32, 32, big, [](Magick::Image& i) { i.quality(100); i.magick("JPEG"); }));
    QVERIFY(writeWith(path("rgb.ppm"), w, h, colours, [](Magick::Image& i) { i.depth(8); i.magick("PPM"); }));
    QVERIFY(writeWith(path("rgb.exr"), w, h, colours, [](Magick::Image& i) { i.magick("EXR"); }));
    // Names that ImageMagick's own name parsing would act on.
    QFile::copy(path("rgb8.png"), path("png-named.jpg"));
    // ImageMagick would take "msl:" as the name of a coder and "[1]" as a frame number.
    QFile::copy(path("rgb8.png"), path("msl:frame[1].png"));
    // ImageMagick treats a leading "|" as a command whose output is to be read.
    QFile::copy(path("rgb8.png"), path("|true.png"));
    // The first pixel has one value above 1 and one below 0, which must be clamped to 65535 and 0.
    // Its 0.5 lands between 32767 and 32768, hence the tolerance of 1 in that row.
    const float rgb[9] = {2.0f, 0.5f, -1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
    writeBytes(path("float.tif"), floatTiff(rgb));
}

void tst_decode::decodes_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("divisor");
    QTest::addColumn<QString>("colour_type");  // part of the name; "" when the writer picks
    QTest::addColumn<int>("x");      // from the left
    QTest::addColumn<int>("y_top");  // from the top as shown
    QTest::addColumn<int>("r");      // shown values (after the divisor)
    QTest::addColumn<int>("g");
    QTest::addColumn<int>("b");
    // Largest difference allowed per channel: 0 for most files, 1 or 4 where a lossy format, a
    // colour conversion or rounding gets in between.
    QTest::addColumn<int>("tolerance");
    QTest::addColumn<bool>("clamped");

    QTest::newRow("8-bit top-left") << "rgb8.png" << 8 << 6 << 257 << "" << 0 << 0 << 255 << 0 << 0 << 0 << false;
    QTest::newRow("8-bit bottom-right") << "rgb8.png" << 8 << 6 << 257 << "" << 7 << 5 << 200 << 100 << 50 << 0 << false;
    QTest::newRow("8-bit bottom-left") << "rgb8.png" << 8 << 6 << 257 << "" << 0 << 5 << 0 << 0 << 255 << 0 << false;
    QTest::newRow("16-bit top-left") << "rgb16.png" << 8 << 6 << 1 << "TrueColor" << 1 << 1 << 1234 << 54321 << 777 << 0 << false;
    QTest::newRow("16-bit top-right") << "rgb16.png" << 8 << 6 << 1 << "TrueColor" << 6 << 0 << 65535 << 0 << 1 << 0 << false;
    // Pixel (5, 4) lies in the bottom-right quadrant, because 5 >= 4 and 4 >= 3.
    QTest::newRow("16-bit bottom-right") << "rgb16.png" << 8 << 6 << 1 << "TrueColor" << 5 << 4 << 40000 << 30000 << 20000 << 0 << false;
    QTest::newRow("grey") << "grey.png" << 8 << 6 << 257 << "Gray" << 7 << 0 << 90 << 90 << 90 << 0 << false;
    QTest::newRow("palette png") << "palette.png" << 8 << 6 << 257 << "" << 6 << 5 << 200 << 100 << 50 << 0 << false;
    QTest::newRow("palette gif") << "palette.gif" << 8 << 6 << 257 << "Palette" << 0 << 5 << 0 << 0 << 255 << 0 << false;
    QTest::newRow("alpha dropped") << "alpha.png" << 8 << 6 << 257 << "Alpha" << 7 << 0 << 0 << 255 << 0 << 0 << false;
    QTest::newRow("cmyk jpeg") << "cmyk.jpg" << 32 << 32 << 257 << "CMYK" << 4 << 4 << 255 << 0 << 0 << 4 << false;
    QTest::newRow("cmyk jpeg bottom") << "cmyk.jpg" << 32 << 32 << 257 << "CMYK" << 28 << 28 << 200 << 100 << 50 << 4 << false;
    QTest::newRow("cmyk tiff") << "cmyk.tif" << 8 << 6 << 257 << "CMYK" << 7 << 5 << 200 << 100 << 50 << 1 << false;
    QTest::newRow("rgb jpeg") << "rgb.jpg" << 32 << 32 << 257 << "TrueColor" << 20 << 4 << 0 << 255 << 0 << 4 << false;
    QTest::newRow("ppm") << "rgb.ppm" << 8 << 6 << 257 << "TrueColor" << 0 << 5 << 0 << 0 << 255 << 0 << false;
    QTest::newRow("exr") << "rgb.exr" << 8 << 6 << 1 << "" << 0 << 0 << 65535 << 0 << 0 << 0 << true;
    QTest::newRow("png named jpg") << "png-named.jpg" << 8 << 6 << 257 << "" << 0 << 0 << 255 << 0 << 0 << 0 << false;
    QTest::newRow("coder prefix in name") << "msl:frame[1].png" << 8 << 6 << 257 << "" << 0 << 0 << 255 << 0 << 0 << 0 << false;
    QTest::newRow("pipe in name") << "|true.png" << 8 << 6 << 257 << "" << 0 << 0 << 255 << 0 << 0 << 0 << false;
    QTest::newRow("float tiff clamped") << "float.tif" << 3 << 1 << 1 << "" << 0 << 0 << 65535 << 32768 << 0 << 1 << true;
    // The pixel itself is in range, yet clamped is expected, because the flag speaks for the whole
    // image and the first pixel was clamped.
    QTest::newRow("float tiff in range") << "float.tif" << 3 << 1 << 1 << "" << 2 << 0 << 65535 << 65535 << 65535 << 0 << true;
}

void tst_decode::decodes()
{
    QFETCH(QString, file);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, divisor);
    QFETCH(QString, colour_type);
    QFETCH(int, x);
    QFETCH(int, y_top);
    QFETCH(int, r);
    QFETCH(int, g);
    QFETCH(int, b);
    QFETCH(int, tolerance);
    QFETCH(bool, clamped);

    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
    QString error;
    QElapsedTimer timer;
    // The timer covers the load alone, so the limit below is not used up by setting up the row.
    timer.start();
    QVERIFY2(magickLoadImage_MI(path(file), &info, &planes[0], &planes[1], &planes[2], &error), qPrintable(error));
    QVERIFY2(timer.elapsed() < tweyn_test::kHangMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(info.loaded);
    QCOMPARE(info.width, width);
    QCOMPARE(info.height, height);
    QCOMPARE(info.value_divisor, divisor);
    QCOMPARE(info.clamped, clamped);
    QVERIFY2(info.color_type.contains(colour_type), qPrintable(info.color_type));
    QCOMPARE(info.file_size, QFileInfo(path(file)).size());
    QVERIFY(info.modified.isValid());
    for (const auto& p : planes) {
        QCOMPARE(p.rows, height);
        QCOMPARE(p.columns, width);
    }
    // Plane row 0 is the bottom line as shown.
    const int row = height - 1 - y_top;
    const int want[3] = {r, g, b};
    for (int c = 0; c < 3; ++c) {
        // The planes hold undivided samples: a stored 51400 with a divisor of 257 is shown as 200.
        // The division drops any remainder.
        const int shown = planes[c].Get(row, x) / info.value_divisor;
        QVERIFY2(qAbs(shown - want[c]) <= tolerance,
                 qPrintable(QString("channel %1: %2, expected %3").arg(c).arg(shown).arg(want[c])));
    }
}

void tst_decode::rejects_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content");  // written unless the case makes its own entry

    // The damaged files are cut from fixtures that initTestCase() has already written and checked,
    // so each one starts out as a valid image.
    const QByteArray png = readBytes(path("rgb8.png"));
    QTest::newRow("missing") << "missing.png" << QByteArray();
    QTest::newRow("zero bytes") << "empty.png" << QByteArray("");
    QTest::newRow("truncated png") << "cut.png" << png.left(png.size() / 2);
    QTest::newRow("signature only") << "sig.png" << png.left(8);
    QTest::newRow("text named png") << "text.png" << QByteArray("hello, this is not an image\n");
    // This and the next two are drawing or script formats that can name other files to read. The
    // .png name must not lead to their being interpreted.
    QTest::newRow("mvg named png") << "draw.png" << QByteArray("push graphic-context\nviewbox 0 0 10 10\nimage over 0,0 0,0 'msl:/etc/passwd'\npop graphic-context\n");
    QTest::newRow("svg named png") << "pic.png" << QByteArray("<?xml version=\"1.0\"?><svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><image href=\"file:///etc/passwd\"/></svg>");
    QTest::newRow("msl named png") << "script.png" << QByteArray("<?xml version=\"1.0\"?><image><read filename=\"/etc/passwd\"/></image>");
    const QByteArray exr = readBytes(path("rgb.exr"));
    QTest::newRow("exr chunks cut off") << "cut.exr" << exr.left(exr.size() - 40);
    QTest::newRow("exr header only") << "head.exr" << exr.left(exr.size() / 10);
    // The header promises 4000 * 4000 * 3 floats, 192,000,000 bytes, and not one of them follows.
    QTest::newRow("pfm header only") << "head.pfm" << QByteArray("PF\n4000 4000\n-1.0\n");
    // The header calls for 100 * 100 * 3 = 30000 bytes and only 100 are there.
    QTest::newRow("ppm short data") << "short.ppm" << QByteArray("P6\n100 100\n255\n") + QByteArray(100, '\x7f');
    QByteArray past_end = pngWithChunk(nullptr, QByteArray());
    // The closing IEND chunk takes 12 bytes, so this goes in just before it. The 15 bytes are a
    // length, the type and seven data bytes; the length claims 0x7e000025, over two billion, far
    // past the end of the file.
    past_end.insert(past_end.size() - 12, QByteArray("\x7e\x00\x00\x25tEXtComment", 15));
    QTest::newRow("png chunk past the end") << "long.png" << past_end;
    // A capital first letter marks a PNG chunk as critical, and a decoder that doesn't know such a
    // chunk may not skip it.
    QTest::newRow("png unknown critical chunk") << "crit.png" << pngWithChunk("CRIT", QByteArray(4, 'x'));
    QTest::newRow("png bomb wide") << "wide.png" << pngBomb(100000, 100000);
    QTest::newRow("png bomb over budget") << "budget.png" << pngBomb(16000, 16000);
    // The content of this row and the next two is ignored; rejects() makes these entries itself.
    QTest::newRow("directory") << "dir.png" << QByteArray();
    QTest::newRow("fifo") << "pipe.png" << QByteArray();
    QTest::newRow("link to /dev/zero") << "zero.png" << QByteArray();
}

void tst_decode::rejects()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    const QString p = path(file);
    // The row names select how the entry is made, so renaming one of these rows in rejects_data()
    // means changing the text here too. A "missing" file is simply not created.
    const QString tag = QTest::currentDataTag();
    if (tag == "directory")
        QVERIFY(QDir().mkpath(p));
    else if (tag == "fifo")
        QVERIFY(::mkfifo(QFile::encodeName(p).constData(), 0600) == 0 || QFileInfo(p).exists());
    else if (tag == "link to /dev/zero")
        QVERIFY(QFile::link("/dev/zero", p) || QFileInfo(p).isSymLink());
    else if (tag != "missing")
        writeBytes(p, content);

    // A previous good load, to see the failure clear it.
    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
    QVERIFY(magickLoadImage_MI(path("rgb8.png"), &info, &planes[0], &planes[1], &planes[2]));

    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY(!magickLoadImage_MI(p, &info, &planes[0], &planes[1], &planes[2], &error));
    QVERIFY2(timer.elapsed() < tweyn_test::kHangMs, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!error.isEmpty());
    QVERIFY(!info.loaded);
    // After a failure the divisor is 1 and not 0, so code that divides by it without looking at
    // loaded still gets a defined result.
    QCOMPARE(info.value_divisor, 1);
    QCOMPARE(info.width, 0);
    for (const auto& m : planes)
        QVERIFY(m.IsEmpty() && m.data == nullptr);
}

void tst_decode::partialJpegStillShows()
{
    const QString full = path("noise.jpg");
    QVERIFY(writeWith(full, 256, 256, [](int x, int y) {
        // Multiplying the coordinates by large constants, with unsigned wrap-around, gives
        // neighbouring pixels unrelated colours. Such noise compresses badly, so the picture data
        // far outweighs the headers and the cut at 60 % falls inside it.
        const quint32 h = (quint32)(x * 73856093u) ^ (quint32)(y * 19349663u);
        return Rgb16{(unsigned short)(h & 0xffff), (unsigned short)((h >> 8) & 0xffff), (unsigned short)(h >> 16)};
    }, [](Magick::Image& i) { i.quality(90); i.magick("JPEG"); }));
    const QByteArray bytes = readBytes(full);
    writeBytes(path("premature.jpg"), bytes.left(bytes.size() * 6 / 10));

    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(magickLoadImage_MI(path("premature.jpg"), &info, &planes[0], &planes[1], &planes[2], &error), qPrintable(error));
    QVERIFY2(timer.elapsed() < tweyn_test::kHangMs, qPrintable(QString::number(timer.elapsed())));
    // A cut JPEG counts as a success with partial set and a warning, unlike the cut PNG in
    // rejects_data(). The planes keep the full declared size although the end of the data is
    // absent.
    QVERIFY(info.partial);
    QVERIFY(!info.warning.isEmpty());
    QCOMPARE(planes[0].rows, 256);
    QCOMPARE(planes[0].columns, 256);
}

void tst_decode::compressedMetadataSkipped()
{
    // 256 MB of zeros in a zTXt chunk: decoding must not inflate it.
    const QString file = path("ztxt.png");
    // The nine bytes are the keyword, the zero that ends it and compression method 0; the length
    // is passed because of the zeros. The zlib stream follows without the size that qCompress()
    // puts in front.
    writeBytes(file, pngWithChunk("zTXt", QByteArray("Comment\0\0", 9)
                                              + qCompress(QByteArray(256 << 20, '\0'), 9).mid(4)));
    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(magickLoadImage_MI(file, &info, &planes[0], &planes[1], &planes[2], &error), qPrintable(error));
    QVERIFY2(timer.elapsed() < tweyn_test::kHangMs, qPrintable(QString::number(timer.elapsed())));
    // Leaving the text chunk unread is not damage, so the load must not be reported as partial.
    QVERIFY(!info.partial);
    QCOMPARE(planes[0].Get(1, 1) / info.value_divisor, 255);
}

void tst_decode::firstFrameOnly()
{
    // 2000 frames of 1 x 1 pixel: red first, blue in every later frame.
    QByteArray gif("GIF89a", 6);
    gif += QByteArray("\x01\x00\x01\x00\x80\x00\x00", 7);       // 1 x 1, 2-colour table
    gif += QByteArray("\xff\x00\x00\x00\x00\xff", 6);             // red, blue
    for (int i = 0; i < 2000; ++i) {
        // Each frame adds a 10-byte descriptor and 5 bytes of pixel data, so the file is only
        // about 30 KB although it holds 2000 frames.
        gif += QByteArray("\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00", 10);
        gif += i == 0 ? QByteArray("\x02\x02\x44\x01\x00", 5)   // index 0
                      : QByteArray("\x02\x02\x4c\x01\x00", 5);  // index 1
    }
    gif += ';';
    const QString file = path("frames.gif");
    writeBytes(file, gif);

    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
    QString error;
    QElapsedTimer timer;
    timer.start();
    QVERIFY2(magickLoadImage_MI(file, &info, &planes[0], &planes[1], &planes[2], &error), qPrintable(error));
    QVERIFY2(timer.elapsed() < tweyn_test::kHangMs, qPrintable(QString::number(timer.elapsed())));
    QCOMPARE(planes[0].rows, 1);
    // Full red and no blue shows that the first frame was kept and not overwritten by a later one.
    QCOMPARE(planes[0].Get(0, 0) / info.value_divisor, 255);
    QCOMPARE(planes[2].Get(0, 0) / info.value_divisor, 0);
}

void tst_decode::formatsAndFilter()
{
    QStringList ext, desc;
    QList<bool> readable, writable, multi;
    // The five lists run in parallel: the entries at one index describe one format, so their sizes
    // must agree.
    listSupportedFormat_MI(&ext, &desc, &readable, &writable, &multi);
    QVERIFY(ext.contains("PNG") && ext.contains("JPG") && ext.contains("TIFF"));
    QCOMPARE(desc.size(), ext.size());
    QCOMPARE(readable.size(), ext.size());
    QCOMPARE(writable.size(), ext.size());
    QCOMPARE(multi.size(), ext.size());
    // These are formats whose files can hold scripts, text or references to other files; none may
    // be offered.
    for (const char* never : {"SVG", "MVG", "MSL", "TXT", "PS", "PDF", "HTML", "URL"})
        QVERIFY2(!ext.contains(never), never);

    QString filter;
    // The filter has the form of a Qt file dialog, with ";;" between the entries.
    imageMagickFileFilter_MI(true, filter);
    QVERIFY(filter.startsWith("Images ("));
    QVERIFY(filter.contains("*.png") && filter.contains("*.jpg"));
    QVERIFY(filter.endsWith(";;All files (*)"));
    QVERIFY(readableImageExtensions_MI().contains("tiff"));

    // The format is told from the bytes alone. The name is "JPEG" here although the extension list
    // has "JPG", and unknown content gives an empty string.
    QCOMPARE(sniffImageFormat_MI(readBytes(path("rgb8.png"))), QString("PNG"));
    QCOMPARE(sniffImageFormat_MI(readBytes(path("cmyk.jpg"))), QString("JPEG"));
    QCOMPARE(sniffImageFormat_MI(QByteArray("<svg")), QString());
}

// Provides main() with a QCoreApplication, so the test needs no display. The .moc include is
// needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(tst_decode)
#include "tst_decode.moc"

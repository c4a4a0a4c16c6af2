// Differential fuzzer of the direct PNG and JPEG decoders: every input is
// loaded through the byte-level entry twice, with the direct decoders and
// with ImageMagick only, and the two results must agree: both fail with the
// same error, or both succeed with the same image information and the same
// planes, sample for sample. A difference aborts, so libFuzzer keeps the
// input.

// std
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Qt
#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// Magick++
#include <Magick++.h>

// Local
#include "decode/mok_decode_p.h"
#include "mok_decode.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"

namespace {

// ImageMagick's side limit for the run (see fuzz_loader.cpp); inputs that
// declare more are skipped, since only ImageMagick would refuse them.
constexpr unsigned kRunSideLimit = 4096;

[[noreturn]] void differs(const char* what, const QString& a, const QString& b)
{
    std::fprintf(stderr, "decoders differ in %s: direct '%s', ImageMagick '%s'\n", what, qPrintable(a),
                 qPrintable(b));
    std::abort();
}

unsigned be16(const uint8_t* p)
{
    return ((unsigned)p[0] << 8) | p[1];
}

// The width and height a PNG or JPEG header declares, or false when none
// is found.
bool declaredSize(const uint8_t* d, size_t n, unsigned* w, unsigned* h)
{
    if (n >= 24 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) {
        *w = ((unsigned)d[16] << 24) | ((unsigned)d[17] << 16) | ((unsigned)d[18] << 8) | d[19];
        *h = ((unsigned)d[20] << 24) | ((unsigned)d[21] << 16) | ((unsigned)d[22] << 8) | d[23];
        return true;
    }
    if (n < 4 || d[0] != 0xff || d[1] != 0xd8)
        return false;
    size_t at = 2;
    while (at + 9 <= n) {
        if (d[at] != 0xff) {
            ++at;
            continue;
        }
        const unsigned marker = d[at + 1];
        if (marker == 0xff || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            at += marker == 0xff ? 1 : 2;
            continue;
        }
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            *h = be16(d + at + 5);
            *w = be16(d + at + 7);
            return true;
        }
        at += 2 + be16(d + at + 2);
    }
    return false;
}

void compareInfo(const mokq_ImageInfo& a, const mokq_ImageInfo& b)
{
    auto same = [](const char* what, const QString& x, const QString& y) {
        if (x != y)
            differs(what, x, y);
    };
    auto number = [&](const char* what, qint64 x, qint64 y) { same(what, QString::number(x), QString::number(y)); };
    number("loaded", a.loaded, b.loaded);
    same("format", a.format, b.format);
    same("format description", a.format_description, b.format_description);
    number("width", a.width, b.width);
    number("height", a.height, b.height);
    number("depth", a.depth, b.depth);
    same("colour type", a.color_type, b.color_type);
    number("orientation", a.orientation, b.orientation);
    number("alpha", a.had_alpha, b.had_alpha);
    number("value divisor", a.value_divisor, b.value_divisor);
    number("partial", a.partial, b.partial);
    number("clamped", a.clamped, b.clamped);
    same("warning", a.warning, b.warning);
    number("file size", a.file_size, b.file_size);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    static QCoreApplication app(*argc, *argv);
    Magick::InitializeMagick((*argv)[0]);
    initImageLibSecurity_MI();
    Magick::ResourceLimits::width(kRunSideLimit);
    Magick::ResourceLimits::height(kRunSideLimit);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    unsigned w = 0, h = 0;
    if (!declaredSize(data, size, &w, &h))
        return 0;  // neither PNG nor JPEG: both paths are ImageMagick's
    if (w > kRunSideLimit || h > kRunSideLimit)
        return 0;
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), (int)size);

    mokq_ImageInfo info[2];
    mokq_ImageMatrix planes[2][3];
    QString error[2];
    bool direct = false;
    const bool ok[2] = {
        mok_decode::loadImageBytes(bytes, mok_decode::DecoderChoice::Direct, &info[0], &planes[0][0],
                                   &planes[0][1], &planes[0][2], &error[0], &direct),
        mok_decode::loadImageBytes(bytes, mok_decode::DecoderChoice::MagickOnly, &info[1], &planes[1][0],
                                   &planes[1][1], &planes[1][2], &error[1]),
    };
    if (ok[0] != ok[1])
        differs("success", ok[0] ? "loaded" : error[0], ok[1] ? "loaded" : error[1]);
    if (!ok[0]) {
        if (error[0] != error[1])
            differs("error", error[0], error[1]);
        return 0;
    }
    compareInfo(info[0], info[1]);
    for (int c = 0; c < 3; ++c) {
        const mokq_ImageMatrix& a = planes[0][c];
        const mokq_ImageMatrix& b = planes[1][c];
        if (a.rows != b.rows || a.columns != b.columns)
            differs("plane size", QString("%1x%2").arg(a.columns).arg(a.rows), QString("%1x%2").arg(b.columns).arg(b.rows));
        for (size_t k = 0; k < a.Count(); ++k)
            if (a.data[k] != b.data[k])
                differs(direct ? "samples (direct decoder used)" : "samples (both ImageMagick)",
                        QString("plane %1 sample %2: %3").arg(c).arg(k).arg(a.data[k]), QString::number(b.data[k]));
    }
    return 0;
}

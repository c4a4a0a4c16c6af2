// Decoding of one image file into three sRGB planes of 16-bit samples.
//
// The input is treated as hostile: only regular files under the size cap
// are read, the bytes are read here and handed to ImageMagick as a blob,
// the coder is recognised from the leading bytes and pinned (no automatic
// detection, no file-name syntax), only allowed raster coders may run, and
// the header is pinged against the pixel budget before anything is decoded.
// PNG and JPEG files that libpng or libjpeg take without a complaint are
// decoded by them directly (decode_png.cpp, decode_jpeg.cpp), to the same
// planes and information. This file is the entry: file read, format
// recognition, the PNG chunk walk, then a decoder path.

// std
#include <algorithm>

// Qt
#include <QFileInfo>

// Local
#include "mok_decode.h"
#include "mok_decode_p.h"
#include "mok_stage_timer.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"

namespace mok_decode {

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

bool withinBudget(qint64 w, qint64 h, QString* error)
{
    if (w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels)
        return true;
    setError(error, QStringLiteral("Image too large: %1 x %2").arg(w).arg(h));
    return false;
}

void failCleanup(mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                 mokq_ImageMatrix* blue)
{
    if (info)
        info->clear();
    for (mokq_ImageMatrix* m : {red, green, blue})
        if (m)
            m->Free();
}

} // namespace mok_decode

using namespace mok_decode;

namespace {

// The door every load goes through once the bytes are in memory and the
// coder is known: the PNG chunk walk, then a direct decoder when one takes
// the file, else the ImageMagick path.
bool decodeBytes(const char* data, size_t size, const QString& coder, DecoderChoice choice,
                 mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                 mokq_ImageMatrix* blue, mokq_StageTimer* decode_timer, QString* error,
                 bool* used_direct, mokq_ImageMatrix* alpha = nullptr)
{
    QByteArray cleaned;
    if (coder == "PNG") {
        bool skipped = false;
        if (!checkPngChunks(data, size, &cleaned, &skipped, error))
            return false;
        if (skipped) {
            data = cleaned.constData();
            size = (size_t)cleaned.size();
        }
    }
    if (choice == DecoderChoice::Direct && !alpha) {
        const bool direct = coder == "PNG"    ? pngDirectDecode(data, size, info, red, green, blue)
                            : coder == "JPEG" ? jpegDirectDecode(data, size, info, red, green, blue)
                                              : false;
        if (direct) {
            decode_timer->stop();
            if (used_direct)
                *used_direct = true;
            return true;
        }
    }
    return magickDecode(data, size, coder, info, red, green, blue, decode_timer, error, alpha);
}

// What both entries do first: checks the targets and clears the
// information. The planes keep their storage for the new image; they are
// freed only when the load fails.
bool beginLoad(mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
               mokq_ImageMatrix* blue, QString* error, bool* used_direct)
{
    if (used_direct)
        *used_direct = false;
    if (!info || !red || !green || !blue) {
        failCleanup(info, red, green, blue);
        setError(error, QStringLiteral("No target"));
        return false;
    }
    info->clear();
    initImageLibSecurity_MI();
    return true;
}

} // namespace

namespace mok_decode {

bool loadImageFile(const QString& path, DecoderChoice choice, mokq_ImageInfo* info,
                   mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                   QString* error, bool* used_direct, mokq_ImageMatrix* alpha)
{
    if (!beginLoad(info, red, green, blue, error, used_direct))
        return false;
    mokq_StageTimer decode_timer(mokq_Stage::Decode);
    thread_local FileBuffer buffer;
    const char* data = nullptr;
    qint64 size = 0;
    QDateTime modified;
    bool ok = readRegularFile(path, buffer, &data, &size, &modified, error);
    QString coder;
    if (ok) {
        // Sniffing needs the whole file for formats whose completeness it checks.
        coder = sniffImageFormat_MI(QByteArray::fromRawData(data, (int)std::min<qint64>(size, 0x7fffffff)));
        if (coder.isEmpty()) {
            setError(error, QStringLiteral("Unknown or unsupported image format"));
            ok = false;
        }
    }
    ok = ok && decodeBytes(data, (size_t)size, coder, choice, info, red, green, blue, &decode_timer, error,
                           used_direct, alpha);
    decode_timer.stop();
    buffer.trim();
    if (!ok) {
        failCleanup(info, red, green, blue);
        return false;
    }
    const QFileInfo fi(path);
    info->file_path = fi.absoluteFilePath();
    info->file_size = size;
    info->modified = modified;
    return true;
}

bool loadImageBytes(const QByteArray& bytes, DecoderChoice choice, mokq_ImageInfo* info,
                    mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                    QString* error, bool* used_direct)
{
    if (!beginLoad(info, red, green, blue, error, used_direct))
        return false;
    QString reason;
    const QString coder = bytes.isEmpty() ? QString() : sniffImageFormat_MI(bytes);
    if (bytes.isEmpty())
        reason = QStringLiteral("Empty file");
    else if (bytes.size() > kMaxImageFileBytes)
        reason = QStringLiteral("File too large");
    else if (coder.isEmpty())
        reason = QStringLiteral("Unknown or unsupported image format");
    if (!reason.isEmpty()) {
        failCleanup(info, red, green, blue);
        setError(error, reason);
        return false;
    }
    mokq_StageTimer decode_timer(mokq_Stage::Decode);
    if (!decodeBytes(bytes.constData(), (size_t)bytes.size(), coder, choice, info, red, green, blue,
                     &decode_timer, error, used_direct)) {
        failCleanup(info, red, green, blue);
        return false;
    }
    info->file_size = bytes.size();
    return true;
}

} // namespace mok_decode

bool magickLoadImage_MI(const QString& path, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                        mokq_ImageMatrix* green, mokq_ImageMatrix* blue, QString* error)
{
    return loadImageFile(path, DecoderChoice::Direct, info, red, green, blue, error);
}

bool magickLoadImageBytes_MI(const QByteArray& bytes, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                             mokq_ImageMatrix* green, mokq_ImageMatrix* blue, QString* error)
{
    return loadImageBytes(bytes, DecoderChoice::Direct, info, red, green, blue, error);
}

bool magickLoadAlpha_MI(const QString& path, mokq_ImageMatrix* alpha, QString* error)
{
    if (!alpha) {
        setError(error, QStringLiteral("No target"));
        return false;
    }
    mokq_ImageInfo info;
    mokq_ImageMatrix colour[3];
    if (!loadImageFile(path, DecoderChoice::MagickOnly, &info, &colour[0], &colour[1], &colour[2], error, nullptr,
                       alpha)) {
        alpha->Free();
        return false;
    }
    return true;
}

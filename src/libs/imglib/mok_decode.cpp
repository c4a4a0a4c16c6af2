// Decoding of one image file into three sRGB planes of 16-bit samples.
//
// The input is treated as hostile: only regular files under the size cap
// are read, the bytes are read here and handed to ImageMagick as a blob,
// the coder is recognised from the leading bytes and pinned (no automatic
// detection, no file-name syntax), only allowed raster coders may run, and
// the header is pinged against the pixel budget before anything is decoded.

// std
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

// POSIX
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt
#include <QFile>
#include <QFileInfo>

// Magick++
#include <Magick++.h>
#include <magick/policy.h>

// Local
#include "mok_decode.h"
#include "mok_formats_p.h"
#include "mok_stage_timer.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"

namespace {

// Largest width or height a header may declare.
constexpr int kMaxImageSide = 16384;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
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

// ---------------------------------------------------------------------------
// Netpbm headers: the reader in this ImageMagick version mishandles some
// files whose data is missing, so a header is accepted only when all the
// samples it declares are present.

struct PnmCursor {
    const unsigned char* p;
    const unsigned char* end;

    void skipSpaceAndComments()
    {
        while (p < end) {
            if (*p == '#') {
                while (p < end && *p != '\n' && *p != '\r')
                    ++p;
            } else if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f') {
                ++p;
            } else {
                break;
            }
        }
    }

    // Decimal integer; false on a missing number or overflow past 2^31.
    bool number(qint64* value)
    {
        skipSpaceAndComments();
        if (p >= end || *p < '0' || *p > '9')
            return false;
        qint64 v = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            v = v * 10 + (*p - '0');
            if (v > 0x7fffffff)
                return false;
            ++p;
        }
        *value = v;
        return true;
    }

    // Floating-point scale of a PFM header (sign, digits, point, exponent).
    bool real()
    {
        skipSpaceAndComments();
        const unsigned char* start = p;
        while (p < end && (std::strchr("+-.0123456789eE", *p) != nullptr) && *p != '\0')
            ++p;
        return p > start;
    }

    // One whitespace byte ends a binary header.
    bool singleSpace()
    {
        if (p >= end)
            return false;
        if (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')
            ++p;
        else
            return false;
        return true;
    }
};

// The Netpbm header is the whole budget check: pinging these files leaks in
// this ImageMagick version, so the decoder does not ping them.
bool pnmSizeOk(qint64 w, qint64 h)
{
    return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide && w * h <= kMaxImagePixels;
}

bool isNetpbm(const QString& coder)
{
    return coder == "PBM" || coder == "PGM" || coder == "PPM" || coder == "PAM" || coder == "PFM";
}

// Coder of a complete Netpbm file ("PBM", "PGM", "PPM", "PAM", "PFM"), or "".
QString sniffPnm(const QByteArray& bytes)
{
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.constData());
    if (bytes.size() < 3 || data[0] != 'P')
        return QString();
    const char kind = (char)data[1];
    PnmCursor c{data + 2, data + bytes.size()};
    qint64 w = 0, h = 0, maxval = 1;
    auto remaining = [&c]() { return (qint64)(c.end - c.p); };

    switch (kind) {
    case '1': case '2': case '3': case '4': case '5': case '6': {
        if (!c.number(&w) || !c.number(&h) || !pnmSizeOk(w, h))
            return QString();
        if (kind != '1' && kind != '4') {
            if (!c.number(&maxval) || maxval < 1 || maxval > 65535)
                return QString();
        }
        const qint64 channels = (kind == '3' || kind == '6') ? 3 : 1;
        const qint64 samples = w * h * channels;
        if (kind >= '4') {
            if (!c.singleSpace())
                return QString();
            const qint64 need = kind == '4' ? ((w + 7) / 8) * h
                                            : samples * (maxval > 255 ? 2 : 1);
            if (remaining() < need)
                return QString();
        } else {
            // Plain text: P1 digits may touch, the others need a separator.
            const qint64 need = kind == '1' ? samples : 2 * samples - 1;
            if (remaining() < need)
                return QString();
        }
        return kind == '1' || kind == '4' ? QStringLiteral("PBM")
             : kind == '2' || kind == '5' ? QStringLiteral("PGM")
                                          : QStringLiteral("PPM");
    }
    case 'F': case 'f': {
        if (!c.number(&w) || !c.number(&h) || !pnmSizeOk(w, h) || !c.real() || !c.singleSpace())
            return QString();
        const qint64 need = w * h * (kind == 'F' ? 3 : 1) * 4;
        return remaining() >= need ? QStringLiteral("PFM") : QString();
    }
    case '7': {
        qint64 depth = 0;
        bool ended = false;
        for (int lines = 0; lines < 64 && !ended; ++lines) {
            c.skipSpaceAndComments();
            const unsigned char* word = c.p;
            while (c.p < c.end && *c.p > ' ')
                ++c.p;
            const QByteArray key(reinterpret_cast<const char*>(word), (int)(c.p - word));
            if (key == "WIDTH") {
                if (!c.number(&w)) return QString();
            } else if (key == "HEIGHT") {
                if (!c.number(&h)) return QString();
            } else if (key == "DEPTH") {
                if (!c.number(&depth)) return QString();
            } else if (key == "MAXVAL") {
                if (!c.number(&maxval)) return QString();
            } else if (key == "TUPLTYPE") {
                while (c.p < c.end && *c.p != '\n')
                    ++c.p;
            } else if (key == "ENDHDR") {
                if (c.p < c.end && *c.p == '\r') ++c.p;
                if (c.p >= c.end || *c.p != '\n') return QString();
                ++c.p;
                ended = true;
            } else {
                return QString();
            }
        }
        if (!ended || !pnmSizeOk(w, h) || depth < 1 || depth > 4 || maxval < 1 || maxval > 65535)
            return QString();
        const qint64 need = w * h * depth * (maxval > 255 ? 2 : 1);
        return remaining() >= need ? QStringLiteral("PAM") : QString();
    }
    default:
        return QString();
    }
}

// Truevision TGA has no signature; accept only a plausible, complete header.
QString sniffTga(const QByteArray& bytes)
{
    if (bytes.size() < 18)
        return QString();
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    const int id_length = d[0];
    const int map_type = d[1];
    const int image_type = d[2];
    const int map_length = d[5] | (d[6] << 8);
    const int map_bits = d[7];
    const int w = d[12] | (d[13] << 8);
    const int h = d[14] | (d[15] << 8);
    const int bits = d[16];
    if (map_type > 1)
        return QString();
    const bool mapped = image_type == 1 || image_type == 9;
    if (!(image_type == 1 || image_type == 2 || image_type == 3 || image_type == 9
          || image_type == 10 || image_type == 11))
        return QString();
    if (mapped != (map_type == 1))
        return QString();
    if (mapped && !(map_bits == 15 || map_bits == 16 || map_bits == 24 || map_bits == 32))
        return QString();
    if (!(bits == 8 || bits == 15 || bits == 16 || bits == 24 || bits == 32))
        return QString();
    if (w < 1 || h < 1)
        return QString();
    const qint64 header = 18 + id_length + (map_type ? (qint64)map_length * ((map_bits + 7) / 8) : 0);
    const qint64 raw = (qint64)w * h * ((bits + 7) / 8);
    // Uncompressed data must be complete; run-length data needs at least
    // one byte per run packet.
    const qint64 need = header + (image_type >= 9 ? 2 : raw);
    return bytes.size() >= need ? QStringLiteral("TGA") : QString();
}

// OpenEXR: the reader of this ImageMagick version shows a file whose pixel
// chunks are cut off as a complete image (of zeros), so a scan-line file is
// accepted only when its offset table and every chunk it names are present.
QString sniffExr(const QByteArray& bytes)
{
    const auto* d = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qint64 n = bytes.size();
    if (n < 8)
        return QString();
    auto le32 = [d](qint64 at) {
        return (quint32)d[at] | ((quint32)d[at + 1] << 8) | ((quint32)d[at + 2] << 16) | ((quint32)d[at + 3] << 24);
    };
    const bool tiled = d[5] & 0x02;
    const bool deep_or_multipart = d[5] & 0x18;
    qint64 at = 8;
    qint32 box[4] = {0, 0, -1, -1};
    bool have_box = false;
    int compression = -1;
    // Attributes: name\0 type\0 size value; an empty name ends the header.
    for (int attributes = 0;; ++attributes) {
        if (at >= n || attributes > 1024)
            return QString();
        if (d[at] == 0) {
            ++at;
            break;
        }
        const qint64 name_at = at;
        while (at < n && d[at] != 0 && at - name_at < 256)
            ++at;
        if (at >= n || d[at] != 0)
            return QString();
        const QByteArray name(reinterpret_cast<const char*>(d + name_at), (int)(at - name_at));
        ++at;
        const qint64 type_at = at;
        while (at < n && d[at] != 0 && at - type_at < 256)
            ++at;
        if (at >= n || d[at] != 0)
            return QString();
        ++at;
        if (at + 4 > n)
            return QString();
        const qint64 size = le32(at);
        at += 4;
        if (size < 0 || at + size > n)
            return QString();
        if (name == "dataWindow" && size == 16) {
            for (int k = 0; k < 4; ++k)
                box[k] = (qint32)le32(at + 4 * k);
            have_box = true;
        } else if (name == "compression" && size == 1) {
            compression = d[at];
        }
        at += size;
    }
    if (!have_box)
        return QString();
    const qint64 w = (qint64)box[2] - box[0] + 1;
    const qint64 h = (qint64)box[3] - box[1] + 1;
    if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide)
        return QString();
    if (tiled || deep_or_multipart)
        return QStringLiteral("EXR");  // chunk layout not checked
    static const int kLinesPerChunk[10] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    if (compression < 0 || compression > 9)
        return QString();
    const qint64 chunks = (h + kLinesPerChunk[compression] - 1) / kLinesPerChunk[compression];
    const qint64 table_end = at + chunks * 8;
    if (table_end > n)
        return QString();
    for (qint64 c = 0; c < chunks; ++c) {
        const qint64 lo = le32(at + 8 * c);
        const qint64 hi = le32(at + 8 * c + 4);
        if (hi != 0)
            return QString();  // offsets past 4 GiB exceed the file cap anyway
        if (lo < table_end || lo + 8 > n)
            return QString();
        const qint64 data_size = le32(lo + 4);
        if (lo + 8 + data_size > n)
            return QString();
    }
    return QStringLiteral("EXR");
}

// PNG: the chunks are walked before decoding. A chunk that runs past the
// end of the file, an unknown critical chunk, a missing IHDR, IDAT or IEND,
// or an IHDR over the budget refuses the file (the decoder would otherwise
// allocate what a damaged length declares). Compressed metadata (zTXt, iTXt,
// iCCP) can inflate to gigabytes and is not needed for the pixels, so those
// chunks are left out of the bytes handed to the decoder.
bool checkPngChunks(const char* bytes, size_t size, QByteArray* cleaned, bool* skipped,
                    QString* error)
{
    const auto* d = reinterpret_cast<const unsigned char*>(bytes);
    auto be32 = [d](size_t at) {
        return ((quint32)d[at] << 24) | ((quint32)d[at + 1] << 16) | ((quint32)d[at + 2] << 8) | (quint32)d[at + 3];
    };
    *skipped = false;
    std::vector<std::pair<size_t, size_t>> kept;  // byte ranges of the chunks to keep
    bool seen_idat = false, seen_iend = false;
    size_t at = 8;
    for (int index = 0; at + 12 <= size; ++index) {
        const quint32 length = be32(at);
        const char* type = bytes + at + 4;
        if (length > 0x7fffffffu || (size_t)length > size - at - 12) {
            setError(error, QStringLiteral("PNG chunk runs past the end of the file"));
            return false;
        }
        const size_t chunk = 12 + (size_t)length;
        const bool critical = (type[0] & 0x20) == 0;
        if (index == 0) {
            if (std::memcmp(type, "IHDR", 4) != 0 || length != 13) {
                setError(error, QStringLiteral("PNG without a header chunk"));
                return false;
            }
            const qint64 w = be32(at + 8);
            const qint64 h = be32(at + 12);
            if (w < 1 || h < 1 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
                setError(error, QStringLiteral("Image too large (%1 x %2)").arg(w).arg(h));
                return false;
            }
        }
        if (std::memcmp(type, "IDAT", 4) == 0)
            seen_idat = true;
        if (critical && std::memcmp(type, "IHDR", 4) != 0 && std::memcmp(type, "PLTE", 4) != 0
            && std::memcmp(type, "IDAT", 4) != 0 && std::memcmp(type, "IEND", 4) != 0) {
            setError(error, QStringLiteral("Unknown critical PNG chunk"));
            return false;
        }
        if (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0
            || std::memcmp(type, "iCCP", 4) == 0) {
            *skipped = true;
        } else {
            kept.emplace_back(at, chunk);
        }
        at += chunk;
        if (std::memcmp(type, "IEND", 4) == 0) {
            seen_iend = true;
            break;
        }
    }
    if (!seen_idat || !seen_iend) {
        setError(error, QStringLiteral("Truncated PNG"));
        return false;
    }
    if (*skipped) {
        size_t total = 8;
        for (const auto& range : kept)
            total += range.second;
        cleaned->resize((int)total);
        char* out = cleaned->data();
        std::memcpy(out, bytes, 8);
        out += 8;
        for (const auto& range : kept) {
            std::memcpy(out, bytes + range.first, range.second);
            out += range.second;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The allow-list and the resource limits, installed once per process.

QByteArray securityPolicyXml()
{
    // XC (a constant colour) only ever comes from program code: decoding
    // pins the coder and never passes a file name to ImageMagick.
    QByteArray xml = "<policymap>"
                     "<policy domain=\"delegate\" rights=\"none\" pattern=\"*\"/>"
                     "<policy domain=\"coder\" rights=\"none\" pattern=\"*\"/>"
                     "<policy domain=\"path\" rights=\"none\" pattern=\"@*\"/>";
    xml += "<policy domain=\"coder\" rights=\"read|write\" pattern=\"{";
    xml += allowedCoderNames_P().join(',').toLatin1();
    xml += ",XC}\"/>";
    xml += "</policymap>";
    return xml;
}

} // namespace

void initImageLibSecurity_MI()
{
    static std::once_flag once;
    std::call_once(once, []() {
        const QByteArray xml = securityPolicyXml();
        MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
        MagickCore::SetMagickSecurityPolicy(xml.constData(), exception);
        MagickCore::DestroyExceptionInfo(exception);
        // Limits only tighten what the system policy allows. The time
        // resource is never set: reaching it ends the process.
        Magick::ResourceLimits::width(kMaxImageSide);
        Magick::ResourceLimits::height(kMaxImageSide);
        Magick::ResourceLimits::area((MagickCore::MagickSizeType)kMaxImagePixels);
        Magick::ResourceLimits::listLength(64);
        Magick::ResourceLimits::disk((MagickCore::MagickSizeType)2 * 1024 * 1024 * 1024);
    });
}

QString sniffImageFormat_MI(const QByteArray& head)
{
    const auto* d = reinterpret_cast<const unsigned char*>(head.constData());
    const int n = head.size();
    auto starts = [&](const char* magic, int len) {
        return n >= len && std::memcmp(d, magic, (size_t)len) == 0;
    };
    QString coder;
    if (starts("\x89PNG\r\n\x1a\n", 8))
        coder = "PNG";
    else if (starts("\xff\xd8\xff", 3))
        coder = "JPEG";
    else if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
        coder = "TIFF";
    else if (starts("GIF87a", 6) || starts("GIF89a", 6))
        coder = "GIF";
    else if (starts("BM", 2) && n >= 26)
        coder = "BMP";
    else if (n >= 12 && starts("RIFF", 4) && std::memcmp(d + 8, "WEBP", 4) == 0)
        coder = "WEBP";
    else if (starts("SDPX", 4) || starts("XPDS", 4))
        coder = "DPX";
    else if (starts("\x76\x2f\x31\x01", 4))
        coder = sniffExr(head);
    else if (starts("#?RADIANCE", 10) || starts("#?RGBE", 6))
        coder = "HDR";
    else if (n >= 2 && d[0] == 'P')
        coder = sniffPnm(head);
    else
        coder = sniffTga(head);
    if (coder.isEmpty() || !coderAvailable_P(coder))
        return QString();
    return coder;
}

namespace {

QString colourTypeName(const MagickCore::Image* image, bool cmyk)
{
    QString name;
    if (cmyk)
        name = "CMYK";
    else if (image->type == MagickCore::BilevelType)
        name = "Bilevel";
    else if ((image->colorspace == MagickCore::GRAYColorspace || image->colorspace == MagickCore::LinearGRAYColorspace)
             || image->type == MagickCore::GrayscaleType || image->type == MagickCore::GrayscaleMatteType)
        name = "Grayscale";
    else if (image->storage_class == MagickCore::PseudoClass
             || image->type == MagickCore::PaletteType || image->type == MagickCore::PaletteMatteType)
        name = "Palette";
    else
        name = "TrueColor";
    if (image->matte)
        name += "Alpha";
    return name;
}

bool isFloatingPoint(const Magick::Image& image, const QString& coder)
{
    if (coder == "PFM" || coder == "EXR" || coder == "HDR")
        return true;
    const char* format = MagickCore::GetImageProperty(image.constImage(), "quantum:format");
    return format && std::strcmp(format, "floating-point") == 0;
}

// Copies the decoded pixels into the planes, flipping rows so that plane
// row 0 is the bottom line as shown.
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

int valueDivisor(int depth)
{
    if (depth <= 0 || depth >= 16)
        return 1;
    return std::max(1, 65535 / ((1 << depth) - 1));
}

// One ImageMagick call on bytes in memory, with the coder pinned and only
// the first frame. The bytes are not copied. Returns the image (or null)
// and sorts the exception: an error fails, a warning is reported.
struct CoreResult {
    MagickCore::Image* image = nullptr;
    bool failed = false;
    bool corrupt_warning = false;
    QString message;
};

CoreResult coreDecode(const char* data, size_t size, const std::string& magick, bool ping)
{
    CoreResult result;
    MagickCore::ImageInfo* image_info = MagickCore::AcquireImageInfo();
    MagickCore::ExceptionInfo* exception = MagickCore::AcquireExceptionInfo();
    // "CODER:" pins the coder: no detection from the bytes or the name.
    MagickCore::CopyMagickString(image_info->magick, magick.c_str(), MaxTextExtent);
    MagickCore::CopyMagickString(image_info->filename, (magick + ":").c_str(), MaxTextExtent);
    image_info->affirm = MagickCore::MagickTrue;
    image_info->scene = 0;
    image_info->number_scenes = 1;
    MagickCore::Image* image = ping ? MagickCore::PingBlob(image_info, data, size, exception)
                                    : MagickCore::BlobToImage(image_info, data, size, exception);
    // Only the first frame counts, whatever a coder read beyond it.
    if (image && image->next) {
        MagickCore::Image* rest = image->next;
        image->next = nullptr;
        rest->previous = nullptr;
        MagickCore::DestroyImageList(rest);
    }
    // Coders report into the call's exception or into the image's own one;
    // the more severe of the two counts.
    const MagickCore::ExceptionInfo* worst = exception;
    if (image && image->exception.severity > worst->severity)
        worst = &image->exception;
    const MagickCore::ExceptionType severity = worst->severity;
    if (severity != MagickCore::UndefinedException) {
        result.message = QString::fromLocal8Bit(worst->reason ? worst->reason : "");
        if (worst->description)
            result.message += QStringLiteral(" (") + QString::fromLocal8Bit(worst->description) + QLatin1Char(')');
    }
    if (severity >= MagickCore::ErrorException) {
        result.failed = true;
        if (image)
            MagickCore::DestroyImageList(image);
        image = nullptr;
    } else if (severity == MagickCore::CorruptImageWarning) {
        result.corrupt_warning = true;
    }
    if (!image && result.message.isEmpty())
        result.message = QStringLiteral("No image was loaded");
    result.image = image;
    MagickCore::DestroyExceptionInfo(exception);
    MagickCore::DestroyImageInfo(image_info);
    return result;
}

// Reads only the header and refuses a size over the budget.
bool pingWithinBudget(const char* data, size_t size, const std::string& magick, QString* warning, QString* error)
{
    CoreResult probe = coreDecode(data, size, magick, true);
    if (!probe.image) {
        setError(error, QStringLiteral("Cannot read the image header: ") + probe.message);
        return false;
    }
    const qint64 pw = (qint64)probe.image->columns;
    const qint64 ph = (qint64)probe.image->rows;
    MagickCore::DestroyImageList(probe.image);
    if (!probe.message.isEmpty())
        *warning = probe.message;
    if (pw < 1 || ph < 1) {
        setError(error, QStringLiteral("No image in the file"));
        return false;
    }
    if (pw > kMaxImageSide || ph > kMaxImageSide || pw * ph > kMaxImagePixels) {
        setError(error, QStringLiteral("Image too large (%1 x %2)").arg(pw).arg(ph));
        return false;
    }
    return true;
}

bool decodeBytes(const char* data, size_t size, const QString& coder, mokq_ImageInfo* info,
                 mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                 mokq_StageTimer* decode_timer, QString* error)
{
    const std::string magick = coder.toStdString();
    QString warning;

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

    // Header first: the declared size must fit the budget (Netpbm headers
    // were checked by the sniffer).
    if (!isNetpbm(coder) && !pingWithinBudget(data, size, magick, &warning, error))
        return false;

    // A decoder warning keeps what was decoded ("Premature end of JPEG
    // file"); only a corrupt-image warning marks the image as partly decoded.
    CoreResult decoded = coreDecode(data, size, magick, false);
    if (!decoded.image) {
        setError(error, decoded.message);
        return false;
    }
    if (!decoded.message.isEmpty())
        warning = decoded.message;
    try {
        // Owns the image from here; it dies with this scope, so no pixel
        // cache outlives the load.
        Magick::Image image(decoded.image);
        const int w = (int)image.columns();
        const int h = (int)image.rows();
        if (!image.isValid() || w < 1 || h < 1) {
            setError(error, warning.isEmpty() ? QStringLiteral("No image was decoded") : warning);
            return false;
        }
        if ((qint64)w > kMaxImageSide || (qint64)h > kMaxImageSide || (qint64)w * h > kMaxImagePixels) {
            setError(error, QStringLiteral("Image too large (%1 x %2)").arg(w).arg(h));
            return false;
        }
        const MagickCore::Image* core = image.constImage();
        const MagickCore::ColorspaceType cs = core->colorspace;
        const bool cmyk = cs == MagickCore::CMYKColorspace;
        const QString colour_type = colourTypeName(core, cmyk);
        const int depth = (int)core->depth;
        const bool had_alpha = core->matte != MagickCore::MagickFalse;
        const bool floating = isFloatingPoint(image, coder);

        // Anything but RGB-like or grey samples goes to sRGB first.
        if (!(cs == MagickCore::sRGBColorspace || cs == MagickCore::RGBColorspace
              || cs == MagickCore::GRAYColorspace || cs == MagickCore::LinearGRAYColorspace
              || cs == MagickCore::UndefinedColorspace
              || cs == MagickCore::TransparentColorspace || cs == MagickCore::Rec601LumaColorspace
              || cs == MagickCore::Rec709LumaColorspace)) {
            image.colorSpace(Magick::sRGBColorspace);
        }
        decode_timer->stop();
        const mokq_StageTimer extraction_timer(mokq_Stage::Extraction);
        if (!extractPlanes(image, w, h, red, green, blue)) {
            setError(error, QStringLiteral("Out of memory"));
            return false;
        }

        info->loaded = true;
        info->format = coder;
        info->format_description = coderDescription_P(coder);
        info->width = w;
        info->height = h;
        info->depth = depth;
        info->color_type = colour_type;
        info->had_alpha = had_alpha;
        info->value_divisor = floating ? 1 : valueDivisor(depth);
        info->partial = decoded.corrupt_warning;
        info->clamped = floating;
        info->warning = warning;
        info->attachPlanes(red, green, blue);
        return true;
    } catch (const Magick::Exception& e) {
        setError(error, QString::fromLocal8Bit(e.what()));
        return false;
    } catch (const std::bad_alloc&) {
        setError(error, QStringLiteral("Out of memory"));
        return false;
    }
}

// The bytes of the file being decoded. The buffer is kept for the next
// frame (files of a sequence have similar sizes, and a fresh buffer costs
// page faults on every load) unless it grew beyond kKeptBufferBytes.
class FileBuffer
{
public:
    ~FileBuffer() { std::free(data); }
    char* reserve(size_t bytes)
    {
        if (bytes > capacity) {
            std::free(data);
            data = nullptr;
            capacity = 0;
            constexpr size_t kHugePage = (size_t)2 << 20;
            const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
            void* p = nullptr;
            if (posix_memalign(&p, kHugePage, rounded) != 0)
                return nullptr;
            madvise(p, rounded, MADV_HUGEPAGE);
            data = static_cast<char*>(p);
            capacity = rounded;
        }
        return data;
    }
    void trim()
    {
        if (capacity > kKeptBufferBytes) {
            std::free(data);
            data = nullptr;
            capacity = 0;
        }
    }

private:
    static constexpr size_t kKeptBufferBytes = (size_t)128 << 20;
    char* data = nullptr;
    size_t capacity = 0;
};

// Reads a whole regular file without blocking on special files.
bool readRegularFile(const QString& path, FileBuffer& buffer, const char** data, qint64* size,
                     QDateTime* modified, QString* error)
{
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty()) {
        setError(error, QStringLiteral("No file name"));
        return false;
    }
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        setError(error, QStringLiteral("Cannot open the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, QStringLiteral("Not a regular file"));
        return false;
    }
    if (st.st_size <= 0) {
        ::close(fd);
        setError(error, QStringLiteral("Empty file"));
        return false;
    }
    if (st.st_size > kMaxImageFileBytes) {
        ::close(fd);
        setError(error, QStringLiteral("File too large"));
        return false;
    }
    char* target = buffer.reserve((size_t)st.st_size);
    if (!target) {
        ::close(fd);
        setError(error, QStringLiteral("Out of memory"));
        return false;
    }
    // A file that shrinks while it is read is decoded as far as it goes.
    qint64 done = 0;
    while (done < st.st_size) {
        const ssize_t got = ::read(fd, target + done, (size_t)(st.st_size - done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += got;
    }
    ::close(fd);
    if (done <= 0) {
        setError(error, QStringLiteral("Cannot read the file"));
        return false;
    }
    *data = target;
    *size = done;
    *modified = QDateTime::fromSecsSinceEpoch((qint64)st.st_mtim.tv_sec)
                    .addMSecs(st.st_mtim.tv_nsec / 1000000);
    return true;
}

} // namespace

bool magickLoadImage_MI(const QString& path, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                        mokq_ImageMatrix* green, mokq_ImageMatrix* blue, QString* error)
{
    if (!info || !red || !green || !blue) {
        failCleanup(info, red, green, blue);
        setError(error, QStringLiteral("No target"));
        return false;
    }
    // The planes keep their storage for the new image; they are freed only
    // when the load fails.
    info->clear();
    initImageLibSecurity_MI();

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
    ok = ok && decodeBytes(data, (size_t)size, coder, info, red, green, blue, &decode_timer, error);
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

bool magickLoadImageBytes_MI(const QByteArray& bytes, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                             mokq_ImageMatrix* green, mokq_ImageMatrix* blue, QString* error)
{
    if (!info || !red || !green || !blue) {
        failCleanup(info, red, green, blue);
        setError(error, QStringLiteral("No target"));
        return false;
    }
    info->clear();
    initImageLibSecurity_MI();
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
    if (!decodeBytes(bytes.constData(), (size_t)bytes.size(), coder, info, red, green, blue, &decode_timer, error)) {
        failCleanup(info, red, green, blue);
        return false;
    }
    info->file_size = bytes.size();
    return true;
}

// Format checks made on the file's bytes before any decoder sees them:
// completeness of Netpbm, TGA and OpenEXR data, and the PNG chunk walk.

// std
#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

// zlib
#include <zlib.h>

// Local
#include "mok_decode.h"
#include "mok_decode_p.h"

namespace mok_decode {

namespace {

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

} // namespace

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
QString sniffTga(const QByteArray& bytes, qint64 file_size)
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
    return (file_size < 0 ? bytes.size() : file_size) >= need ? QStringLiteral("TGA") : QString();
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
// chunks are left out of the bytes handed to the decoder, except a zTXt
// profile small enough to read (smallRawProfile): its Exif may turn the
// picture.
quint32 pngChunkCrc(const unsigned char* chunk, size_t length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const unsigned char* p = chunk + 4;
    size_t left = length + 4;
    while (left > 0) {
        const uInt n = (uInt)std::min<size_t>(left, 1u << 30);
        crc = crc32(crc, p, n);
        p += n;
        left -= n;
    }
    return (quint32)crc;
}

namespace {

// Largest inflated text of a zTXt profile kept for the decoder.
constexpr size_t kMaxProfileTextBytes = 1 << 20;

// A zTXt chunk (`data` of `length` bytes) keyed "Raw profile type NAME"
// whose text inflates completely to at most kMaxProfileTextBytes.
bool smallRawProfile(const unsigned char* data, size_t length)
{
    static const char kKey[] = "Raw profile type ";
    const size_t key_length = sizeof kKey - 1;
    if (length < key_length + 2 || std::memcmp(data, kKey, key_length) != 0)
        return false;
    const void* end = std::memchr(data, 0, std::min<size_t>(length, 80));
    if (!end)
        return false;
    size_t at = (size_t)(static_cast<const unsigned char*>(end) - data) + 1;
    if (at >= length || data[at] != 0)  // compression method: deflate
        return false;
    ++at;
    z_stream z = {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = const_cast<Bytef*>(data + at);
    z.avail_in = (uInt)std::min<size_t>(length - at, 1u << 30);
    unsigned char out[16384];
    size_t total = 0;
    int status = Z_OK;
    while (status == Z_OK && total <= kMaxProfileTextBytes) {
        z.next_out = out;
        z.avail_out = sizeof out;
        status = inflate(&z, Z_NO_FLUSH);  // Z_BUF_ERROR: the input ends early
        total += sizeof out - z.avail_out;
    }
    inflateEnd(&z);
    return status == Z_STREAM_END && total <= kMaxProfileTextBytes;
}

} // namespace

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
            if (w < 1 || h < 1) {
                setError(error, QStringLiteral("Image too large: %1 x %2").arg(w).arg(h));
                return false;
            }
            if (!withinBudget(w, h, error))
                return false;
        }
        if (std::memcmp(type, "IDAT", 4) == 0)
            seen_idat = true;
        if (critical && std::memcmp(type, "IHDR", 4) != 0 && std::memcmp(type, "PLTE", 4) != 0
            && std::memcmp(type, "IDAT", 4) != 0 && std::memcmp(type, "IEND", 4) != 0) {
            setError(error, QStringLiteral("Unknown critical PNG chunk"));
            return false;
        }
        const bool kept_profile = std::memcmp(type, "zTXt", 4) == 0
            && smallRawProfile(d + at + 8, length);
        if (!kept_profile
            && (std::memcmp(type, "zTXt", 4) == 0 || std::memcmp(type, "iTXt", 4) == 0
                || std::memcmp(type, "iCCP", 4) == 0)) {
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

namespace {

// The IHDR chunk that must follow the PNG signature: length 13, a sound
// CRC, a size within the budget, and a bit depth allowed for the colour type.
bool pngHeaderSound(const unsigned char* d, qint64 n, QString* error)
{
    auto be32 = [d](int at) {
        return ((quint32)d[at] << 24) | ((quint32)d[at + 1] << 16) | ((quint32)d[at + 2] << 8) | (quint32)d[at + 3];
    };
    if (n < 33 || be32(8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0 || pngChunkCrc(d + 8, 13) != be32(29)) {
        setError(error, QStringLiteral("Damaged PNG header"));
        return false;
    }
    const qint64 w = be32(16), h = be32(20);
    const int depth = d[24], type = d[25];
    const bool depth_ok = (type == 0 && (depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16))
        || (type == 3 && (depth == 1 || depth == 2 || depth == 4 || depth == 8))
        || ((type == 2 || type == 4 || type == 6) && (depth == 8 || depth == 16));
    if (w < 1 || h < 1 || !depth_ok || d[26] != 0 || d[27] != 0 || d[28] > 1) {
        setError(error, QStringLiteral("Damaged PNG header"));
        return false;
    }
    return withinBudget(w, h, error);
}

// The chunks after IHDR up to the first IDAT, as far as the head holds
// their headers, walked as checkPngChunks walks them in the whole file of
// `file_size` bytes: a chunk running past the end, an unknown critical
// chunk or an IEND before any IDAT refuse the file with its reason.
bool pngChunksBeforeDataSound(const unsigned char* d, qint64 head_size, qint64 file_size, QString* error)
{
    auto be32 = [d](qint64 at) {
        return ((quint32)d[at] << 24) | ((quint32)d[at + 1] << 16) | ((quint32)d[at + 2] << 8) | (quint32)d[at + 3];
    };
    qint64 at = 8 + 12 + 13;  // past the signature and IHDR
    while (at + 8 <= head_size && at + 12 <= file_size) {
        const quint32 length = be32(at);
        const unsigned char* type = d + at + 4;
        if (length > 0x7fffffffu || (qint64)length > file_size - at - 12) {
            setError(error, QStringLiteral("PNG chunk runs past the end of the file"));
            return false;
        }
        if (std::memcmp(type, "IDAT", 4) == 0)
            return true;
        if (std::memcmp(type, "IEND", 4) == 0) {
            setError(error, QStringLiteral("Truncated PNG"));
            return false;
        }
        if ((type[0] & 0x20) == 0 && std::memcmp(type, "IHDR", 4) != 0 && std::memcmp(type, "PLTE", 4) != 0) {
            setError(error, QStringLiteral("Unknown critical PNG chunk"));
            return false;
        }
        at += 12 + (qint64)length;
    }
    return true;
}

// The first frame header (SOFn) of a JPEG whose markers before it lie in
// the head: a width or height over the budget refuses the file.
bool jpegFrameWithinBudget(const unsigned char* d, qint64 head_size, QString* error)
{
    qint64 at = 2;
    while (at + 9 <= head_size) {
        if (d[at] != 0xff)
            return true;  // not a marker: left to the decoder
        const unsigned marker = d[at + 1];
        if (marker == 0xff) {
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) {
            at += 2;
            continue;
        }
        if (marker == 0xda || marker == 0xd9)
            return true;
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
            const qint64 h = ((qint64)d[at + 5] << 8) | d[at + 6];
            const qint64 w = ((qint64)d[at + 7] << 8) | d[at + 8];
            return w < 1 || h < 1 || withinBudget(w, h, error);
        }
        at += 2 + (((qint64)d[at + 2] << 8) | d[at + 3]);
    }
    return true;
}

} // namespace

bool checkFileHead(const char* head, qint64 head_size, qint64 file_size, QString* error)
{
    const auto* d = reinterpret_cast<const unsigned char*>(head);
    auto starts = [&](const char* magic, int len) {
        return head_size >= len && std::memcmp(d, magic, (size_t)len) == 0;
    };
    if (starts("\x89PNG\r\n\x1a\n", 8))
        return pngHeaderSound(d, head_size, error) && pngChunksBeforeDataSound(d, head_size, file_size, error);
    if (starts("\xff\xd8\xff", 3) && !jpegFrameWithinBudget(d, head_size, error))
        return false;
    // Formats with a signature are checked by their decoder's header read;
    // Netpbm and OpenEXR completeness needs the whole file.
    if (starts("\xff\xd8\xff", 3) || starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4)
        || starts("MM\0+", 4) || starts("GIF87a", 6) || starts("GIF89a", 6) || starts("BM", 2)
        || starts("RIFF", 4) || starts("SDPX", 4) || starts("XPDS", 4) || starts("\x76\x2f\x31\x01", 4)
        || starts("#?RADIANCE", 10) || starts("#?RGBE", 6) || starts("P", 1))
        return true;
    const QByteArray bytes = QByteArray::fromRawData(head, (int)head_size);
    if (sniffTga(bytes, file_size).isEmpty()) {
        setError(error, QStringLiteral("Unknown or unsupported image format"));
        return false;
    }
    return true;
}

} // namespace mok_decode

#pragma once

// Shared pieces of the decoder: reading the file, recognising and checking
// the format from its bytes, the ImageMagick path and the copy of decoded
// pixels into the planes. Private to the image library.

// std
#include <cstddef>
#include <cstdlib>
#include <string>

// Qt
#include <QByteArray>
#include <QDateTime>
#include <QString>

class mokq_ImageInfo;
class mokq_ImageMatrix;
class mokq_StageTimer;
namespace Magick {
class Image;
}

namespace mok_decode {

// Largest width or height a header may declare.
constexpr int kMaxImageSide = 16384;

void setError(QString* error, const QString& text);

// True when a picture of w x h fits the pixel budget (each side up to
// kMaxImageSide, at most kMaxImagePixels); else false with "Image too large".
bool withinBudget(qint64 w, qint64 h, QString* error);

// Clears the information and frees the planes of a failed load.
void failCleanup(mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                 mokq_ImageMatrix* blue);

// ---- Reading (decode_read.cpp)

// The bytes of the file being decoded. A small buffer is kept for the
// next file (a fresh one costs page faults on every load); one beyond
// kKeptBufferBytes goes back to the system after the decode, so that no
// worker thread holds a large file's bytes between frames.
class FileBuffer
{
public:
    FileBuffer() = default;
    FileBuffer(const FileBuffer&) = delete;
    FileBuffer& operator=(const FileBuffer&) = delete;
    ~FileBuffer();
    char* reserve(size_t bytes);
    // Gives the storage back when it is larger than kKeptBufferBytes.
    void trim();

private:
    void release();

    static constexpr size_t kKeptBufferBytes = (size_t)8 << 20;
    char* data = nullptr;
    size_t capacity = 0;
};

// Bytes read and checked before the rest of a file (checkFileHead).
constexpr qint64 kFileHeadBytes = 64 * 1024;

// Reads a whole regular file without blocking on special files. The first
// kFileHeadBytes are checked with checkFileHead first: a file refused by
// its header is not read further.
bool readRegularFile(const QString& path, FileBuffer& buffer, const char** data, qint64* size,
                     QDateTime* modified, QString* error);

// ---- Header checks (decode_headers.cpp)

bool isNetpbm(const QString& coder);
// Coder of a complete Netpbm file ("PBM", "PGM", "PPM", "PAM", "PFM"), or "".
QString sniffPnm(const QByteArray& bytes);
// "TGA" for a plausible, complete Truevision header, or "". The data is
// complete when the file holds `file_size` bytes (-1: the size of `bytes`).
QString sniffTga(const QByteArray& bytes, qint64 file_size = -1);
// False, with a reason, when the first `head_size` bytes of a file of
// `file_size` bytes already show that it cannot be decoded: no allowed
// format starts so, a PNG whose IHDR is damaged or over the budget or whose
// chunks before the first IDAT refuse it, or a JPEG whose frame header is
// over the budget.
bool checkFileHead(const char* head, qint64 head_size, qint64 file_size, QString* error);
// "EXR" for an OpenEXR file whose scan-line chunks are all present, or "".
QString sniffExr(const QByteArray& bytes);
// CRC of a PNG chunk's type and data, as stored after them; `chunk`
// points at the chunk's length field, `length` is its data length.
quint32 pngChunkCrc(const unsigned char* chunk, size_t length);
// Walks the PNG chunks; see the definition for what refuses a file. When
// chunks are left out, `skipped` is set and `cleaned` holds the bytes to decode.
bool checkPngChunks(const char* bytes, size_t size, QByteArray* cleaned, bool* skipped,
                    QString* error);

// ---- The ImageMagick path (decode_magick.cpp)

// Decodes bytes of a recognised coder (PNG chunks already checked) into the
// planes and fills `info`, except the file fields. Stops `decode_timer`
// when the pixels are decoded.
bool magickDecode(const char* data, size_t size, const QString& coder, mokq_ImageInfo* info,
                  mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                  mokq_StageTimer* decode_timer, QString* error, mokq_ImageMatrix* alpha = nullptr);

// ---- Direct decoders (decode_png.cpp, decode_jpeg.cpp)

// libpng and libjpeg called directly, for the files whose result is known
// to equal the ImageMagick path's: the same planes and the same image
// information. Each declines (returns false, `info` untouched) any file it
// does not take, including every file on which its library warns or fails;
// the caller then uses the ImageMagick path, which reports the fault. The
// planes may have been resized by a declined attempt.
bool pngDirectDecode(const char* data, size_t size, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                     mokq_ImageMatrix* green, mokq_ImageMatrix* blue);
// The PNG files of pngDirectDecode that are 8- or 16-bit grey, grey and
// alpha, RGB or RGBA and not interlaced, inflated on a helper thread while
// the calling thread unfilters (decode_png_threaded.cpp). The same result
// as libpng's, or false for the libpng path to run.
bool pngThreadedDecode(const char* data, size_t size, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                       mokq_ImageMatrix* green, mokq_ImageMatrix* blue);
// PNGs pngThreadedDecode took since the process started.
int threadedPngDecodes();
// libpng's reading of a whole (small) PNG without a warning or an error;
// its bit depth, colour type and whether it has tRNS.
bool pngHeaderChunksClean(const unsigned char* png, size_t size, int* bit_depth, int* colour_type, bool* trns);
// The image information the ImageMagick path gives a PNG of this header.
void fillPngInfo(mokq_ImageInfo* info, int width, int height, int bit_depth, int colour_type, bool trns);
bool jpegDirectDecode(const char* data, size_t size, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                      mokq_ImageMatrix* green, mokq_ImageMatrix* blue);

// Which decoders a load may use. Direct is what the public entries do; the
// ImageMagick-only choice is the reference the direct decoders are compared
// with (tests, fuzzing, benchmarks).
enum class DecoderChoice { Direct, MagickOnly };

// The public entries with the decoder choice. `used_direct`, when given,
// tells whether a direct decoder produced the result.
// With `alpha`, the ImageMagick path runs and also fills the alpha plane.
bool loadImageFile(const QString& path, DecoderChoice choice, mokq_ImageInfo* info,
                   mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                   QString* error, bool* used_direct = nullptr, mokq_ImageMatrix* alpha = nullptr);
bool loadImageBytes(const QByteArray& bytes, DecoderChoice choice, mokq_ImageInfo* info,
                    mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                    QString* error, bool* used_direct = nullptr);

// ---- Plane extraction (decode_planes.cpp)

// Copies the decoded pixels into the planes, flipping rows so that plane
// row 0 is the bottom line as shown. False when memory runs out.
bool extractPlanes(const Magick::Image& image, int w, int h, mokq_ImageMatrix* red,
                   mokq_ImageMatrix* green, mokq_ImageMatrix* blue);

// One decoded row of `channels` interleaved samples (1 grey, 2 grey and
// alpha, 3 RGB, 4 RGBA; alpha is dropped) into plane rows of 16-bit values:
// 8-bit samples are scaled by 257, 16-bit samples are big-endian.
void rowToPlanes8(const unsigned char* src, int channels, int width, unsigned short* red,
                  unsigned short* green, unsigned short* blue);
void rowToPlanes16(const unsigned char* src, int channels, int width, unsigned short* red,
                   unsigned short* green, unsigned short* blue);

// The factor from samples of `depth` bits to 16 bits (1 for 16 and more).
int valueDivisor(int depth);

} // namespace mok_decode

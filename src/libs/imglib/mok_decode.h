#pragma once

// Qt
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class mokq_ImageInfo;
class mokq_ImageMatrix;

// Decodes the first frame of an image file into three sRGB planes of
// 16-bit samples (row 0 at the bottom). Only regular files under the size
// cap are read; the coder is chosen from the file's first bytes and only
// allowed raster coders run. On failure returns false, frees the planes,
// clears `info` and, when given, writes a reason to `error`.
bool magickLoadImage_MI(const QString& path, mokq_ImageInfo* info,
                        mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                        QString* error = nullptr);

// The same from bytes already in memory (the loader's byte-level entry).
bool magickLoadImageBytes_MI(const QByteArray& bytes, mokq_ImageInfo* info,
                             mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                             QString* error = nullptr);

// The alpha plane of an image file (65535 opaque, 0 transparent, row 0 at
// the bottom, oriented and placed as the colour planes of the same file):
// for files whose information says had_alpha. All opaque for a file
// without alpha. It decodes the file again through ImageMagick.
bool magickLoadAlpha_MI(const QString& path, mokq_ImageMatrix* alpha, QString* error = nullptr);

// Coder name recognised from the leading bytes ("PNG", "JPEG", ...), or ""
// when the bytes belong to no allowed format. For Netpbm, TGA and scan-line
// OpenEXR files the declared data must be present too, so pass the whole
// file for those.
QString sniffImageFormat_MI(const QByteArray& head);

// Installs the coder allow-list and the resource limits once; called by the
// loaders, safe to call again.
void initImageLibSecurity_MI();

// Largest file read, in bytes, and the pixel budget for one image (the
// header is refused beyond it; 16384 is the largest side).
constexpr qint64 kMaxImageFileBytes = 1024LL * 1024 * 1024;
constexpr qint64 kMaxImagePixels = 8192LL * 8192;

// Qt file-dialog filter, "Images (*.png *.jpg ...);;All files (*)", from the
// allowed formats this build can read (readable) or write.
void imageMagickFileFilter_MI(bool readable, QString& filter);

// The allowed formats of this build: extension, description and flags.
void listSupportedFormat_MI(QStringList* extensions, QStringList* descriptions,
                            QList<bool>* readable, QList<bool>* writable, QList<bool>* multi_frame);

// Lower-case extensions (no dot) that name a readable allowed format.
QStringList readableImageExtensions_MI();

namespace MokImgLib {
// The library's own labels in English (any language but 59) and Japanese (59).
// Class "ImageCommon": "Red", "Green", "Blue", and the property and
// statistics row names. Unknown IDs give the label ID.
QString getImageLibLabel(const QString& class_id, const QString& label_id, int language);
}

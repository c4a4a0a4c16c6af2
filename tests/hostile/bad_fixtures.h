#pragma once

// Hostile and broken image files written at test time: crafted bytes for
// headers that lie, Magick++ for the real images they are cut from. Used by
// the bad-file table and by make_bad_fixtures (the fuzzer's seed corpus).

// Qt
#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

namespace bad_fixtures {

// File names inside the fixture directory.
inline const char* const kZeroByte = "zero_byte.png";
inline const char* const kTruncatedPng = "truncated.png";        // 256 x 192, cut at half
inline const char* const kTruncatedJpeg = "truncated.jpg";       // 256 x 192, cut at 60 %
inline const char* const kTextAsPng = "text.png";
inline const char* const kMvgAsPng = "mvg.png";
inline const char* const kMslAsPng = "msl.png";
inline const char* const kSvgAsPng = "svg.png";
inline const char* const kPngAsJpeg = "png_named.jpg";           // 24 x 16 of kPngAsJpegColor
inline const char* const kHugePgmHeader = "huge_header.pgm";     // 60000 x 60000 in 21 bytes
inline const char* const kPngBomb = "bomb.png";                  // 16000 x 16000, 1-bit
inline const char* const kShortData = "short_data.png";          // 8000 x 8000, ten rows of data
inline const char* const kManyFramesGif = "frames2000.gif";      // 2000 frames of 4 x 4
inline const char* const kCmykJpeg = "cmyk.jpg";                 // 32 x 32 of kCmykColor
inline const char* const kFloatTiff = "float.tif";               // 8 x 4, see kFloatColumns
inline const char* const kPfmHeader = "header9.pfm";             // 9 bytes
// 6 x 4 RGB PNG whose tEXt chunk after the image data declares 2 GB in a
// file of a hundred bytes.
inline const char* const kHugeTextChunk = "huge_text_chunk.png";
// Complete 6 x 4 RGB PNG of kDamagedChunkColor with a zTXt chunk of
// 768 kB that inflates to 768 MB of text.
inline const char* const kZtxtBomb = "ztxt_bomb.png";
// The same with a "Raw profile type exif" zTXt chunk that inflates to
// 64 MB.
inline const char* const kZtxtProfileBomb = "ztxt_profile_bomb.png";
// Complete 6 x 4 RGB PNG of kDamagedChunkColor whose tEXt chunk has a
// wrong CRC: the decoder warns, yet every pixel is there.
inline const char* const kDamagedTextChunk = "damaged_text_chunk.png";
// Complete 24 x 16 JPEG of kDamagedChunkColor whose XMP packet ends in
// the middle of a tag: ImageMagick drops the profile with a warning, yet
// every pixel is there.
inline const char* const kJpegDamagedXmp = "jpeg_damaged_xmp.jpg";
// Old-style JPEG TIFF of 24 x 16 (top-left block kTiffBlockColor) whose
// YCbCrSubsampling tag has one value instead of two: decoded with a
// warning of invalid data.
inline const char* const kTiffBadSubsamplingCount = "tiff_bad_subsampling_count.tif";
// New-style JPEG TIFF whose JPEGTables are unreadable: no pixel data.
inline const char* const kTiffUnreadableJpegTables = "tiff_unreadable_jpeg_tables.tif";
inline const QColor kTiffBlockColor(255, 0, 0);
// Uncompressed RGB TIFFs of kShortRowsWidth x kShortRowsHeight in
// kShortStripsColor, five strips of eight rows, of which only the first
// two are all there: the file ends after them, or StripByteCounts gives
// the third half its size and the last two none.
inline const char* const kTiffFileShorterThanStrips = "tiff_file_shorter_than_strips.tif";
inline const char* const kTiffShortStripByteCounts = "tiff_short_strip_byte_counts.tif";
inline const QColor kShortStripsColor(0, 200, 0);
inline const int kShortRowsWidth = 48;
inline const int kShortRowsHeight = 40;
// The name written by the MSL script if a decoder ever ran it.
inline const char* const kMslWriteTarget = "msl_was_run.png";

// Valid PNGs with names that ImageMagick would read as syntax if it were
// handed the name: subimage "[1]", scene "%d", list "@", coder prefix
// "png:", and non-ASCII. Each is 8 x 8 of oddNameColor(i).
QStringList oddNames();
QColor oddNameColor(int index);

inline const QColor kPngAsJpegColor(40, 200, 90);
inline const QColor kDamagedChunkColor(200, 50, 25);
// The CMYK JPEG holds C 0, M 50 %, Y 100 %, K 0, which is this in sRGB.
inline const QColor kCmykColor(255, 128, 0);
// First frame of the GIF; every later frame is kGifLaterColor.
inline const QColor kGifFirstColor(255, 0, 0);
inline const QColor kGifLaterColor(0, 0, 255);

// Float TIFF: 8 columns x 4 rows, RGB float32; columns 2c and 2c+1 hold
// kFloatColumns[c] in all three channels (values outside 0..1 included).
inline const float kFloatColumns[4] = {2.0f, -0.5f, 0.5f, 1.0f};

// Files of kShortRowsWidth x kShortRowsHeight in one colour that deliver
// fewer rows than they declare, in the ways each decoder stops early: the
// file ends in the pixel data, or the data itself ends (short strips, a
// GIF frame's codes, a PNG's zlib stream). `name` says how, `suffix` is the
// format's file name suffix.
struct ShortRowsKind {
    QString name;
    QString suffix;
};
QList<ShortRowsKind> shortRowsKinds();
// The file of `kind` in `colour`, or with `whole` the same file with every
// row there (read by the same decoder).
QByteArray shortRowsFile(const QString& kind, const QColor& colour, bool whole);

// Writes every crafted fixture above into `dir` (created when missing).
// False with a reason when a file cannot be written.
bool writeAll(const QString& dir, QString* error);

// Small valid images in several formats and depths (seeds for the fuzzer
// and partners for the table). Includes "good.png", 16 x 16.
bool writeGoodImages(const QString& dir, QString* error);

// Version and catalogue XML in the shapes the application reads, plus
// damaged variants (wrong root, wrong version, truncated, entity tricks).
bool writeXmlSeeds(const QString& dir, QString* error);

// Encoded images in memory (Magick++).
QByteArray solidImage(int width, int height, const QColor& color, const char* format, int depth = 8);
QByteArray gradientImage(int width, int height, const char* format, int quality = 92);

// A PNG from raw parts: IHDR of the given size and type, and one IDAT
// holding `raw_rows` (filter byte + samples per row) deflated with zlib.
QByteArray craftPng(quint32 width, quint32 height, int bit_depth, int color_type,
                    const QByteArray& raw_rows);

// An 8-bit grey PNG of side x side zero samples, deflated (tens of kB for 8192).
QByteArray zeroGreyPng(quint32 side);

// A file as another program writes it, with the picture it describes.
struct PictureFixture {
    QString name;
    QByteArray bytes;
    QImage shown;          // ARGB32, top row first, as the file means it shown
    int tolerance = 0;     // 8-bit units: 0 for lossless data
    int divisor = 257;     // value units the samples are shown in
    int depth = 0;         // Bit Depth the file declares; 0 when not checked
    QString colour_type;   // colour type shown; empty when not checked
    int orientation = 1;   // orientation applied (the TIFF/EXIF codes 1..8)
};

// TGAs of every origin (raw and run-length; truecolour, colour-mapped,
// greyscale), JPEGs with an EXIF orientation and TIFFs with an Orientation
// tag in all eight values (plain, old-style and new-style JPEG), a TIFF
// placed on its page, palette images of several index and entry depths,
// bilevel images and GIFs whose first frame covers part of the logical
// screen.
QList<PictureFixture> pictureFixtures();
// Writes every picture fixture into `dir` under its name.
bool writePictures(const QString& dir, QString* error);

// Writes `bytes` at `path`, truncating what was there; the name is taken
// literally (no ImageMagick filename syntax).
bool writeBytes(const QString& path, const QByteArray& bytes, QString* error = nullptr);

} // namespace bad_fixtures

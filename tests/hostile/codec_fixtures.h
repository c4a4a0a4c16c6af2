#pragma once

// PNG and JPEG files written by libpng and libjpeg, as most programs write
// them, in every layout the direct decoders meet: bit depths, colour types,
// palettes, transparency, interlacing, chroma subsampling, progressive and
// arithmetic coding, restart markers, Exif orientation, extra chunks and
// markers. Used by the decoder comparison table and as fuzzer seeds.

// Qt
#include <QByteArray>
#include <QList>
#include <QString>

namespace codec_fixtures {

struct Case {
    QString name;      // also a usable file name
    QByteArray bytes;
    bool direct;       // a direct decoder is expected to take it
};

// Every case; pseudo-random pixels, the same on every run.
QList<Case> cases();

// A PNG written by libpng: `colour_type` and `bit_depth` as in IHDR,
// Adam7 when `interlaced`, a tRNS chunk when `trns`; `filters` (PNG_FILTER_*
// bits) are the row filters libpng may choose from, 0 for its default.
QByteArray libpngImage(int width, int height, int bit_depth, int colour_type, bool interlaced,
                       bool trns, unsigned seed, int filters = 0);

// The PNG with one more chunk right after IHDR (correct CRC).
QByteArray withPngChunk(const QByteArray& png, const char* type, const QByteArray& data);

// Writes every case into `dir` (created when missing).
bool writeAll(const QString& dir, QString* error);

} // namespace codec_fixtures

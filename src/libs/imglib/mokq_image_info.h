#pragma once

// Qt
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class mokq_Properties;
class mokq_ImageMatrix;

// What is known of the image last loaded for one side: file, format,
// size, depth, the value divisor, and statistics computed on demand.
class mokq_ImageInfo
{
public:
    mokq_ImageInfo();

    void clear();

    // Property rows in the language of `properties`: file name, directory,
    // format, width, height, bit depth, colour type, file size,
    // modification time, value divisor (and a note when partly decoded or
    // clamped). The first form clears and fills `names` and `values`; the
    // second appends this image's values to `values` and one alignment per
    // row to `alignments` (names are left as the first form made them).
    void setPropsList(QStringList* names, QStringList* values, const mokq_Properties* properties);
    void setPropsList(QStringList* names, QStringList* values, QList<int>* alignments,
                      const mokq_Properties* properties);
    // Statistics rows: per channel a heading row named
    // MokImgLib::getImageLibLabel("ImageCommon", "Red"|"Green"|"Blue", language)
    // then mean, standard deviation, minimum, median and maximum in shown
    // units (after the divisor), over the image's own pixels only.
    void setStatList(QStringList* names, QStringList* values, const mokq_Properties* properties);
    void setStatList(QStringList* names, QStringList* values, QList<int>* alignments,
                     const mokq_Properties* properties);

    // Values of 16-bit planes are divided by this before they are shown:
    // 65535 / (2^depth - 1). Never 0; 1 when cleared.
    int value_divisor = 1;

    bool loaded = false;
    QString file_path;
    QString format;          // coder name, e.g. "PNG"
    QString format_description;
    int width = 0;           // of the image itself, before any padding
    int height = 0;
    int depth = 0;           // bits per sample as decoded
    QString color_type;      // e.g. "TrueColor", "Grayscale", "Palette", "CMYK"
    bool had_alpha = false;
    qint64 file_size = 0;
    QDateTime modified;
    bool partial = false;    // decoder warned and the image may be incomplete
    bool clamped = false;    // floating-point samples were clamped to 0..1
    QString warning;         // decoder warning text, when any

    // Planes the image was loaded into; statistics read rows
    // [rows - height, rows) and columns [0, width) of them.
    const mokq_ImageMatrix* planes[3] = {nullptr, nullptr, nullptr};

private:
    void computeStats();
    bool stats_ready = false;
    double stat_values[3][5];  // per channel: mean, stddev, min, median, max (shown units)
};

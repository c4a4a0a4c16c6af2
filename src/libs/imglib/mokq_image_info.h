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
    // format, width and height as shown, the orientation applied, bit
    // depth, colour type, file size, modification time, value divisor and
    // how completely it decoded. The
    // first form clears and fills `names` and `values`; the second fills
    // `values` and `alignments` with exactly one entry per row of `names`
    // (names are left as the first form made them, or made when they do
    // not match). Numbers are right-aligned, texts left-aligned.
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
    int width = 0;           // of the image as shown, before any padding
    int height = 0;
    int depth = 0;           // bits per sample as decoded
    QString color_type;      // e.g. "TrueColor", "Grayscale", "Palette", "CMYK"
    bool had_alpha = false;  // alpha channel, or canvas the first frame leaves uncovered
    int orientation = 1;     // how the stored picture was turned to be shown (TIFF/EXIF codes 1..8)
    qint64 file_size = 0;
    QDateTime modified;
    bool partial = false;    // decoder warned and the image may be incomplete
    bool clamped = false;    // floating-point samples were clamped to 0..1
    QString warning;         // decoder warning text, when any

    // Frames of a video file: which frame, its time and the stream's
    // description. `video` is false for image files.
    bool video = false;
    int frame_index = -1;    // 0-based, in presentation order
    QString time_stamp;      // "HH:MM:SS.mmm" from frame 0
    QString time_code;       // "HH:MM:SS:FF"
    QString codec;           // e.g. "h264"
    QString pixel_format;    // e.g. "yuv420p10le"
    double frame_rate = 0;   // frames per second, 0 when unknown
    QString colour_matrix;   // "BT.601", "BT.709", "BT.2020", or "RGB"
    bool full_range = false;
    QString transfer;        // as the stream declares it, "" when it does not
    bool colour_assumed = false;  // matrix or range not declared by the stream

    // Planes the image was loaded into; statistics read rows
    // [rows - height, rows) and columns [0, width) of them.
    const mokq_ImageMatrix* planes[3] = {nullptr, nullptr, nullptr};

    // Points the information at the planes just decoded and notes a few of
    // their samples, so that statistics requested later are refused when
    // the planes no longer hold this image.
    void attachPlanes(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                      const mokq_ImageMatrix* blue);
    // Points the information at other planes that hold the same samples
    // (planes moved into place), keeping statistics already computed.
    void rebindPlanes(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                      const mokq_ImageMatrix* blue);
    // The full pass over the image's pixels behind the statistics rows,
    // done now (on any thread that owns this object) instead of at the
    // first setStatList.
    void prepareStatistics();

private:
    void computeStats();
    bool planesStillHoldImage() const;
    bool stats_ready = false;
    bool stats_valid[3] = {false, false, false};
    double stat_values[3][5];  // per channel: mean, stddev, min, median, max (shown units)
    // Samples at fixed positions of the image area, counted from its top-left
    // corner as shown, per channel.
    QList<unsigned short> fingerprint[3];
};

// Properties and statistics of the image last loaded for one side.

// std
#include <cmath>
#include <vector>

// Qt
#include <QDir>
#include <QFileInfo>

// Local
#include "mok_decode.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"
#include "mokq_properties.h"

namespace {

// Turns what is kept about one loaded image into rows of labels and values, in two forms: names
// and values, or those with alignments. Property rows come straight from the fields; statistic
// rows come from per-channel histograms, computed on demand and kept until attachPlanes starts
// over. The planes are held as pointers beside a few sampled values, and statistics are computed
// only if the planes still give the same samples. Width and height must be set before
// attachPlanes, which uses them to place the samples. Values of an image that is not loaded, and
// channels without statistics, show as "****".
constexpr int kAlignLeft = 0x0001 | 0x0080;    // Qt::AlignLeft | Qt::AlignVCenter
constexpr int kAlignRight = 0x0002 | 0x0080;   // Qt::AlignRight | Qt::AlignVCenter
constexpr int kAlignCentre = 0x0004 | 0x0080;  // Qt::AlignHCenter | Qt::AlignVCenter
// Must stay at least 2, since takeFingerprint divides by this value less one.
constexpr int kFingerprintSide = 8;            // 8 x 8 samples per channel

const QString kMissing = QStringLiteral("****");

int languageOf(const mokq_Properties* properties)
{
    return properties ? properties->language.getInteger() : 31;
}

QString label(const char* id, int language)
{
    return MokImgLib::getImageLibLabel(QStringLiteral("ImageCommon"), QString::fromLatin1(id), language);
}

struct Row {
    QString name;
    QString value;
    int alignment;
};

// Keeps names, values and alignments of the second form the same length:
// names are replaced when they do not match these rows.
void fillSecondForm(const QList<Row>& rows, QStringList* names, QStringList* values, QList<int>* alignments)
{
    // A names list that already holds these labels is left untouched; another row count or a label
    // in another language makes it be rewritten. A null list counts as no match and is then
    // skipped.
    bool names_match = names && names->size() == rows.size();
    for (int i = 0; names_match && i < rows.size(); ++i)
        names_match = names->at(i) == rows[i].name;
    if (names && !names_match) {
        names->clear();
        for (const Row& r : rows)
            names->append(r.name);
    }
    if (values) {
        values->clear();
        for (const Row& r : rows)
            values->append(r.value);
    }
    if (alignments) {
        alignments->clear();
        for (const Row& r : rows)
            alignments->append(r.alignment);
    }
}

void fillFirstForm(const QList<Row>& rows, QStringList* names, QStringList* values)
{
    if (names)
        names->clear();
    if (values)
        values->clear();
    for (const Row& r : rows) {
        if (names)
            names->append(r.name);
        if (values)
            values->append(r.value);
    }
}

} // namespace

mokq_ImageInfo::mokq_ImageInfo()
{
    for (auto& channel : stat_values)
        for (double& v : channel)
            v = 0.0;
}

// Assigns a freshly constructed object, so a new field needs only its own initial value, not a
// line here.
void mokq_ImageInfo::clear()
{
    *this = mokq_ImageInfo();
}

namespace {

// kFingerprintSide x kFingerprintSide samples spread over the width x height
// image at the top-left of the plane as shown (the highest rows); empty when
// the plane cannot hold such an image.
QList<unsigned short> takeFingerprint(const mokq_ImageMatrix* m, int width, int height)
{
    QList<unsigned short> samples;
    if (!m || m->IsEmpty() || width < 1 || height < 1 || m->rows < height || m->columns < width)
        return samples;
    samples.reserve(kFingerprintSide * kFingerprintSide);
    for (int j = 0; j < kFingerprintSide; ++j)
        for (int i = 0; i < kFingerprintSide; ++i) {
            // Spreads the samples from edge to edge: for a width of 100, i = 1 gives 99 * 1 / 7 =
            // 14 and i = 7 gives 99. Images narrower than 8 repeat positions. The product is taken
            // in 64 bits so that it cannot overflow.
            const int x = (int)((qint64)(width - 1) * i / (kFingerprintSide - 1));
            const int y = (int)((qint64)(height - 1) * j / (kFingerprintSide - 1));
            // The top of the shown image is the highest row, so y = 0 reads row m->rows - 1.
            // Counting from there keeps the positions valid when rows are added below the image.
            samples.append(m->Get(m->rows - 1 - y, x));
        }
    return samples;
}

} // namespace

// Starts over for new pixel data: marks old statistics as stale and records the samples that later
// checks compare with. Only the pointers are stored, so the planes must stay alive until they are
// replaced or no longer read.
void mokq_ImageInfo::attachPlanes(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                                  const mokq_ImageMatrix* blue)
{
    planes[0] = red;
    planes[1] = green;
    planes[2] = blue;
    stats_ready = false;
    for (int c = 0; c < 3; ++c)
        fingerprint[c] = takeFingerprint(planes[c], width, height);
}

// Changes the pointers only. Finished statistics stay as they are, and pending ones are computed
// only if the new planes match the fingerprints attachPlanes took, so this suits planes that were
// moved or padded, not new content.
void mokq_ImageInfo::rebindPlanes(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                                  const mokq_ImageMatrix* blue)
{
    planes[0] = red;
    planes[1] = green;
    planes[2] = blue;
}

void mokq_ImageInfo::prepareStatistics()
{
    if (!stats_ready)
        computeStats();
}

// True when every plane still holds this image at its top-left corner as
// shown (padding by Expand keeps it there).
bool mokq_ImageInfo::planesStillHoldImage() const
{
    for (int c = 0; c < 3; ++c) {
        // The test for empty is needed because two empty fingerprints compare equal, so null or
        // too small planes would otherwise pass.
        if (fingerprint[c].isEmpty() || takeFingerprint(planes[c], width, height) != fingerprint[c])
            return false;
    }
    return true;
}

void mokq_ImageInfo::computeStats()
{
    // Set before the checks so that a failure is remembered too: the rows then show "****", and no
    // later request tries again until the flag is cleared.
    stats_ready = true;
    for (bool& v : stats_valid)
        v = false;
    if (!loaded || !planesStillHoldImage())
        return;
    const int divisor = value_divisor > 0 ? value_divisor : 1;
    std::vector<quint32> histogram(65536);
    for (int c = 0; c < 3; ++c) {
        const mokq_ImageMatrix* m = planes[c];
        std::fill(histogram.begin(), histogram.end(), 0u);
        // The image takes the top height rows and the first width columns, so padding is not
        // counted. planesStillHoldImage has already made sure that the plane is large enough for
        // this range.
        for (int row = m->rows - height; row < m->rows; ++row) {
            const unsigned short* p = m->Row(row);
            for (int x = 0; x < width; ++x)
                ++histogram[p[x]];
        }
        // Moments, order statistics in shown units (integer division, as
        // the pixel readout shows values).
        const double n = (double)width * (double)height;
        // Zero-based rank of the lower median: with 4 pixels it is 3 / 2 = 1, so shown values 10,
        // 20, 30 and 40 give 20, the first bin at which seen exceeds 1.
        const quint64 median_rank = ((quint64)width * (quint64)height - 1) / 2;
        double sum = 0.0, sum_sq = 0.0;
        int minimum = -1, maximum = 0, median = 0;
        quint64 seen = 0;
        bool median_found = false;
        for (int v = 0; v < 65536; ++v) {
            const quint32 count = histogram[(size_t)v];
            if (!count)
                continue;
            // With a divisor of 257, bin 65535 shows as 255 and bins 0 to 256 all show as 0, so
            // several bins can add to one shown value.
            const int shown = v / divisor;
            if (minimum < 0)
                minimum = shown;
            maximum = shown;
            sum += (double)shown * count;
            sum_sq += (double)shown * shown * count;
            seen += count;
            if (!median_found && seen > median_rank) {
                median = shown;
                median_found = true;
            }
        }
        const double mean = sum / n;
        // Rounding can leave the difference slightly below zero for a flat image, and sqrt would
        // then give NaN.
        const double variance = std::max(0.0, sum_sq / n - mean * mean);
        // The order of these five slots must match kStats in statisticRows, which reads them by
        // index.
        stat_values[c][0] = mean;
        stat_values[c][1] = std::sqrt(variance);
        stat_values[c][2] = minimum < 0 ? 0 : minimum;
        stat_values[c][3] = median;
        stat_values[c][4] = maximum;
        stats_valid[c] = true;
    }
}

namespace {

// Label of the orientation code applied (1..8; others read as 1).
const char* orientationId(int orientation)
{
    static const char* const kIds[8] = {"Orientation1", "Orientation2", "Orientation3", "Orientation4",
                                        "Orientation5", "Orientation6", "Orientation7", "Orientation8"};
    return kIds[orientation >= 1 && orientation <= 8 ? orientation - 1 : 0];
}

// The first twelve rows are present even when nothing is loaded, with "****" as their values; the
// video rows are added only for a loaded video.
QList<Row> propertyRows(const mokq_ImageInfo& info, int language)
{
    const bool ok = info.loaded;
    const QFileInfo fi(info.file_path);
    auto text = [ok](const QString& v) { return ok ? v : kMissing; };
    auto number = [ok](qint64 v) { return ok ? QString::number(v) : kMissing; };
    QString decoding = label("Complete", language);
    if (info.partial)
        decoding = label("Partial", language);
    else if (info.clamped)
        decoding = label("Clamped", language);
    QString format = info.format;
    if (!info.format_description.isEmpty())
        format += QStringLiteral(" (") + info.format_description + QLatin1Char(')');
    QList<Row> rows = {
        {label("FileName", language), text(info.file_path.isEmpty() ? QString() : fi.fileName()), kAlignLeft},
        {label("Directory", language), text(info.file_path.isEmpty() ? QString() : QDir::toNativeSeparators(fi.absolutePath())), kAlignLeft},
        {label("Format", language), text(format), kAlignLeft},
        {label("Width", language), number(info.width), kAlignRight},
        {label("Height", language), number(info.height), kAlignRight},
        {label("Orientation", language), text(label(orientationId(info.orientation), language)), kAlignLeft},
        {label("BitDepth", language), number(info.depth), kAlignRight},
        {label("ColorType", language), text(info.color_type), kAlignLeft},
        {label("FileSize", language), number(info.file_size), kAlignRight},
        {label("Modified", language), text(info.modified.isValid() ? info.modified.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")) : QString()), kAlignLeft},
        {label("ValueDivisor", language), number(info.value_divisor), kAlignRight},
        {label("Decoding", language), text(decoding), kAlignLeft},
    };
    if (ok && info.video) {
        // Carries its own leading space, so it can be appended to the matrix and range texts
        // directly, and is empty when the colour values were not assumed.
        const QString assumed = info.colour_assumed ? QLatin1Char(' ') + label("Assumed", language) : QString();
        rows += {
            {label("Codec", language), info.codec, kAlignLeft},
            {label("PixelFormat", language), info.pixel_format, kAlignLeft},
            {label("FrameRate", language), info.frame_rate > 0 ? QString::number(info.frame_rate, 'f', 3) : label("Unknown", language), kAlignRight},
            {label("TimeStamp", language), info.time_stamp, kAlignLeft},
            {label("TimeCode", language), info.time_code, kAlignLeft},
            {label("ColourMatrix", language), info.colour_matrix + assumed, kAlignLeft},
            {label("Range", language), label(info.full_range ? "FullRange" : "LimitedRange", language) + assumed, kAlignLeft},
            {label("Transfer", language), info.transfer.isEmpty() ? label("Unknown", language) : info.transfer, kAlignLeft},
        };
    }
    return rows;
}

} // namespace

void mokq_ImageInfo::setPropsList(QStringList* names, QStringList* values, const mokq_Properties* properties)
{
    fillFirstForm(propertyRows(*this, languageOf(properties)), names, values);
}

void mokq_ImageInfo::setPropsList(QStringList* names, QStringList* values, QList<int>* alignments,
                                  const mokq_Properties* properties)
{
    fillSecondForm(propertyRows(*this, languageOf(properties)), names, values, alignments);
}

namespace {

// Each channel gives a heading row with an empty value and then five statistics, 18 rows in all.
// An invalid channel keeps its rows, so the layout does not depend on the image.
QList<Row> statisticRows(const double values[3][5], const bool valid[3], int language)
{
    static const char* const kChannels[3] = {"Red", "Green", "Blue"};
    static const char* const kStats[5] = {"Mean", "StdDev", "Minimum", "Median", "Maximum"};
    QList<Row> rows;
    for (int c = 0; c < 3; ++c) {
        rows.append({label(kChannels[c], language), QString(), kAlignCentre});
        for (int s = 0; s < 5; ++s) {
            QString v = kMissing;
            if (valid[c])
                v = s < 2 ? QString::number(values[c][s], 'f', 3) : QString::number((qint64)values[c][s]);
            rows.append({label(kStats[s], language), v, kAlignRight});
        }
    }
    return rows;
}

} // namespace

void mokq_ImageInfo::setStatList(QStringList* names, QStringList* values, const mokq_Properties* properties)
{
    if (!stats_ready)
        computeStats();
    fillFirstForm(statisticRows(stat_values, stats_valid, languageOf(properties)), names, values);
}

void mokq_ImageInfo::setStatList(QStringList* names, QStringList* values, QList<int>* alignments,
                                 const mokq_Properties* properties)
{
    if (!stats_ready)
        computeStats();
    fillSecondForm(statisticRows(stat_values, stats_valid, languageOf(properties)), names, values, alignments);
}

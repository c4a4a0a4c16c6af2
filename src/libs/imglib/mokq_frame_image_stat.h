#pragma once

// Qt
#include <QVector>

class mokq_ImageMatrix;

// Pixel samples of the current frame pair and their histograms. List index
// for channel c (0 red, 1 green, 2 blue) and side s (0 first, 1 second) is
// 2 * c + s: red 1, red 2, green 1, green 2, blue 1, blue 2.
class mokq_FrameImageStat
{
public:
    mokq_FrameImageStat();

    void Init();   // empties every list and the positions
    // Picks min(n, rows * columns) distinct positions spread over the image,
    // the same ones for the same size and count. False for an empty image
    // or n < 1.
    bool SetSamplePosition(int rows, int columns, int n);
    // Reads the planes at the positions into that side's three lists. With
    // an image size (pixels), only the positions on the side's own image
    // are read: it lies at the top-left of its planes as shown (columns
    // [0, width), rows [rows - height, rows) counted from the bottom), the
    // rest is padding against the other image. 0 takes the planes' size.
    bool CreatePixelSample(int side, const mokq_ImageMatrix* red,
                           const mokq_ImageMatrix* green, const mokq_ImageMatrix* blue,
                           int image_width = 0, int image_height = 0);
    // The samples of `channel` at the positions read on both sides, side 0
    // in xs and side 1 in ys, for the correlation. Lists filled by hand
    // (no `taken`) pair index by index when their lengths agree.
    void pairedSamples(int channel, QVector<unsigned short>* xs, QVector<unsigned short>* ys) const;
    // 256 bins over 0..65535 and the six count lists. False when no samples.
    bool CreateSampleHistogram();

    int getColorMaxFrequency(int channel) const; // largest count of a channel, both sides
    int GetSideMaxFrequency(int side) const;     // largest count of a side, three channels

    static int listIndex(int channel, int side) { return 2 * channel + side; }

    QVector<unsigned short> samples[6];
    QVector<int> counts[6];
    QVector<double> bin_lower;  // lower edge of each bin, sample units
    QVector<double> bin_upper;  // upper edge of each bin
    // Sample positions as offsets row * columns + column, ascending.
    QVector<quint32> positions;
    // Per side, the indices into positions of its samples, ascending.
    QVector<int> taken[2];
    int sample_rows = 0;
    int sample_columns = 0;
};

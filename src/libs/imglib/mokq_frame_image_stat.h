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
    // Reads the planes at the positions into that side's three lists.
    bool CreatePixelSample(int side, const mokq_ImageMatrix* red,
                           const mokq_ImageMatrix* green, const mokq_ImageMatrix* blue);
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
    int sample_rows = 0;
    int sample_columns = 0;
};

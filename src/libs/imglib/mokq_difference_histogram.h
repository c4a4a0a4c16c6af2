#pragma once

// Qt
#include <QString>
#include <QVector>

// Local
#include "mokq_image_compare.h"

// Distribution of the signed per-pixel differences, first minus second, of
// two images over their common area (the top-left part both have, as
// compareImages_MI compares), per colour channel, in the comparison's
// units (8-bit when both files have 8 bits or fewer, else 16-bit).
struct mokq_DifferenceHistogram {
    int unit_bits = 16;
    int peak = 65535;
    int unit_scale = 1;                // plane value of one unit
    qint64 compared_pixels = 0;
    // Smallest and largest difference found over the three channels, in
    // units; the bins span [low, high] and always hold 0.
    int low = 0;
    int high = 0;
    int bin_width = 1;                 // units per bin
    // counts[c][b]: pixels whose channel c difference lies in
    // [low + b * bin_width, low + (b + 1) * bin_width).
    QVector<qint64> counts[3];

    int bins() const { return counts[0].size(); }
    double binLower(int b) const { return double(low) + double(b) * bin_width; }
    // Bin of a difference in units, or -1 outside [low, high].
    int binOf(int difference) const;
    qint64 largestCount() const;
};

// Counts every compared pixel into at most `max_bins` bins of whole units.
// False, with a reason in `error`, as compareImages_MI.
bool differenceHistogram_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                            mokq_DifferenceHistogram* result, int max_bins = 512, QString* error = nullptr);

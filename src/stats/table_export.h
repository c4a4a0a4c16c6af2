#pragma once

// Qt
#include <QString>
#include <QVector>

// Local
#include "frame_measure.h"

// The Differences table's rows as CSV in tweyn-compare's columns (its
// header and cell formats, src/cli/compare_row.cpp), with its SSIM and
// Delta E columns, and max_alpha where a row compared alpha: one line per
// row, the header first. Status: "differs" where the pair differs at `threshold`
// (sizes included), "identical" where every sample agrees, "within"
// otherwise; "missing" for a frame without both files and "error" for one
// that failed to load.
QString differencesCsv(const QVector<const frame_difference*>& rows, int threshold);

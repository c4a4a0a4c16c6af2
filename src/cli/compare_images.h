#pragma once

// Qt
#include <QImage>
#include <QString>

// Local
#include "compare_options.h"
#include "mokq_image_compare.h"
#include "mokq_matrix.h"

// Images tweyn-compare writes: difference images and 8-bit copies of the
// inputs, top row first (the planes hold the bottom row first).

// The difference image of a compared frame from its per-channel absolute
// difference planes (16-bit plane values): the compared area at the top-left,
// mid-grey where only one image has pixels.
//   Gain: each channel's difference times gain / 257.
//   Mask: white where a channel differs beyond the threshold, else black.
//   Heat: the largest channel difference times the gain on a ramp from
//         black through blue, red and yellow to white; black where equal.
//   Ssim: `diff` holds the SSIM map (1 - SSIM at full range, per channel):
//         as it stands, or with `heat` the mean of the channels on the ramp.
//   DeltaE: diff[0] holds the Delta E map (Delta E / 100 at full range):
//         grey times the gain, or with `heat` on the ramp.
// A null image when there is no memory for it.
QImage differenceImage(compare_options::DiffStyle style, double gain, const mokq_ImageDifference& d,
                       const mokq_ImageMatrix diff[3], bool heat = false);

// An image's planes as 8-bit RGB.
QImage planesImage(const mokq_ImageMatrix planes[3]);

// Writes a PNG through a temporary file; false with the reason.
bool savePng(const QImage& image, const QString& path, QString* error);

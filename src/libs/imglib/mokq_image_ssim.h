#pragma once

// Local
#include "mokq_image_compare.h"

// Structural similarity (Wang, Bovik, Sheikh and Simoncelli, 2004) of two
// images, per colour channel on the planes: an 11 x 11 Gaussian window of
// sigma 1.5, K1 = 0.01, K2 = 0.03, population variances and covariance,
// and L the peak of the comparison's units (255 for two 8-bit images,
// 65535 otherwise; the figure is the same in plane values, where 8-bit
// samples are scaled by 257). A channel's figure is the mean of its map
// over the window positions lying wholly inside the compared area (no
// padding); the overall figure is the mean of the three channels.
//
// Options: alpha Premultiply multiplies colour by alpha first (the other
// modes use colour as it is); a mask leaves out the window positions whose
// centre pixel it leaves out. Threads as in compareImages_MI.

// Side length of the window, and the smallest image side with an SSIM.
constexpr int kSsimWindow = 11;

struct mokq_SsimResult {
    // False when the compared area is smaller than the window in either
    // direction, or the mask leaves out every window position: no SSIM.
    bool valid = false;
    double channels[3] = {0, 0, 0};  // red, green, blue
    double overall = 0;
    qint64 windows = 0;              // window positions averaged
};

// SSIM of the compared area (the common top-left area of the two images).
// With `map` (three planes, or nullptr), writes per channel 1 - SSIM at
// each window centre, clamped to 0..1 and scaled to 0..65535, into planes
// of the larger width and height of the two images, row 0 at the bottom,
// as differencePlanes_MI lays them out; pixels without a whole window
// inside the area, and pixels the mask leaves out, hold 0, and those
// outside the area hold `fill`. False, with a reason, as compareImages_MI
// or with no memory; an image too small is not an error (valid is false).
bool computeSsim_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                    const mokq_CompareOptions& options, mokq_SsimResult* result,
                    mokq_ImageMatrix* const map[3] = nullptr, unsigned short fill = 0x7fff,
                    QString* error = nullptr);

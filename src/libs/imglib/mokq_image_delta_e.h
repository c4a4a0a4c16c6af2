#pragma once

// Local
#include "mokq_image_compare.h"

// CIEDE2000 colour difference (kL = kC = kH = 1) of two images, per pixel,
// with the images' values taken as sRGB: the sRGB transfer function (by
// table), the sRGB primaries, D65 white and CIE L*a*b*. Options as for
// computeSsim_MI: alpha Premultiply multiplies colour by alpha first (on
// black), a mask leaves pixels out.

// A common just-noticeable difference: the default tolerance of the share.
constexpr double kDeltaEDefaultTolerance = 2.3;
// Delta E at which the map reaches its full value (the L* range).
constexpr double kDeltaEMapRange = 100.0;

struct mokq_DeltaEResult {
    bool valid = false;        // false when no pixel was compared
    double mean = 0;           // mean Delta E 2000 over the compared pixels
    double max = 0;            // largest
    double tolerance = kDeltaEDefaultTolerance;
    qint64 above = 0;          // pixels whose Delta E exceeds the tolerance
    double share = 0;          // above / pixels, 0..1
    qint64 pixels = 0;         // compared pixels
};

// CIE L*a*b* (D65) of an sRGB colour given as 16-bit plane values.
void srgbToLab_MI(unsigned short red, unsigned short green, unsigned short blue, double lab[3]);

// CIEDE2000 difference of two L*a*b* colours.
double deltaE2000_MI(const double lab1[3], const double lab2[3]);

// The same for n pairs of colours given as rows of L*, a* and b* (the
// first colours, then the second), into `out`: in float, within 1e-3 of
// deltaE2000_MI for colours of the sRGB gamut (1e-4 where the difference is
// below 10). The images' Delta E.
void deltaE2000Row_MI(const float* L1, const float* a1, const float* b1, const float* L2, const float* a2,
                      const float* b2, int n, float* out);

// Whether the row loops may use AVX2 with FMA where the processor has them
// (the default); returns whether they now do. For tests of both builds.
bool allowWideDeltaELanes_MI(bool allowed);

// Delta E of the compared area (the common top-left area). With `map`,
// writes Delta E / kDeltaEMapRange, clamped to 0..1 and scaled to
// 0..65535, into a plane laid out as differencePlanes_MI's: pixels the
// mask leaves out hold 0 and those outside the area `fill`. False, with a
// reason, as compareImages_MI or with no memory.
bool computeDeltaE_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                      const mokq_CompareOptions& options, double tolerance, mokq_DeltaEResult* result,
                      mokq_ImageMatrix* map = nullptr, unsigned short fill = 0x7fff,
                      QString* error = nullptr);

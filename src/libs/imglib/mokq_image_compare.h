#pragma once

// std
#include <cstdint>
#include <limits>

// Qt
#include <QString>

// Local
#include "mokq_compare_mask.h"

class mokq_ImageMatrix;

// Measured differences of two decoded images: per channel and overall
// largest and mean absolute difference, mean squared error, RMSE, PSNR,
// the pixels that differ beyond a threshold and their bounding box.
//
// Exact over every pixel: sums are 64-bit integers (an 8192 x 8192 16-bit
// image sums at most 2.9e17 per channel), the figures are derived from them
// in double. Rows are split across threads; the result does not depend on
// the thread count.
//
// Geometry. The loader's planes hold row 0 at the bottom of the image. An
// image sits at the top-left of its planes as shown (the highest rows, the
// lowest columns), as mokq_Matrix::Expand leaves it, so two images of
// different sizes are compared over their common top-left area. Every
// position in a result (the bounding box) is in image pixels with x from
// the left edge and y from the TOP edge (row 0 of the file, as image files
// and ImageMagick count); the plane row of y is rows - 1 - y.

// One side: three planes (red, green, blue) of equal size and the size of
// the image inside them. Planes enlarged to a common size (the viewer's)
// are passed with the image's own width and height. An image with alpha
// also passes its alpha plane (same size, 65535 opaque, 0 transparent);
// without one the image is opaque.
struct mokq_CompareSide {
    const mokq_ImageMatrix* planes[3] = {nullptr, nullptr, nullptr};
    const mokq_ImageMatrix* alpha = nullptr;
    int width = 0;   // image width in pixels; 0: the planes' column count
    int height = 0;  // image height in pixels; 0: the planes' row count
    int depth = 16;  // bits per sample of the file (mokq_ImageInfo::depth); 8 or less counts as 8-bit

    mokq_CompareSide() = default;
    mokq_CompareSide(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                     const mokq_ImageMatrix* blue, int depth_bits = 16, int image_width = 0,
                     int image_height = 0)
        : planes{red, green, blue}, width(image_width), height(image_height), depth(depth_bits)
    {
    }
};

// How a frame whose images have alpha is compared. Frames where neither
// side has an alpha plane compare colour alone whatever the mode.
enum class mokq_AlphaMode {
    // Colour multiplied by alpha, and alpha as a fourth channel: colour
    // under alpha 0 never differs, an alpha-only change always does.
    Premultiply,
    // Colour and alpha as four independent channels.
    Compare,
    // Colour alone; alpha is not looked at.
    Ignore,
};

struct mokq_CompareOptions {
    // A pixel differs in a channel when the absolute difference there
    // exceeds this, in the comparison's units (see mokq_ImageDifference).
    int threshold = 0;
    // Worker threads: 0 one per core, 1 the calling thread only.
    int threads = 0;
    mokq_AlphaMode alpha = mokq_AlphaMode::Premultiply;
    // Pixels left out of every figure; nullptr compares all. It must cover
    // the compared area (its top-left part is used).
    const mokq_CompareMask* mask = nullptr;
};

// Figures of one channel, or of the three together (overall), in the
// comparison's units.
struct mokq_ChannelDifference {
    int max_abs = 0;                // largest absolute difference (rounded to units)
    double mean_abs = 0;            // mean absolute difference (MAE)
    double mse = 0;                 // mean squared difference, units squared
    double rmse = 0;                // square root of mse
    // 10 log10(peak^2 / mse) in dB; +infinity when the channel is identical.
    double psnr = std::numeric_limits<double>::infinity();
    qint64 differing = 0;           // pixels whose difference exceeds the threshold
    double differing_share = 0;     // differing / compared pixels, 0..1
};

struct mokq_ImageDifference {
    int width[2] = {0, 0};          // the two images' own sizes, first and second
    int height[2] = {0, 0};
    bool size_differs = false;

    // The common area (smaller width x smaller height) is compared; the
    // pixels of each image outside it (its padding against the other) are
    // counted here and nowhere else. compared_pixels leaves out the pixels
    // a mask takes out of that area.
    int compared_width = 0;
    int compared_height = 0;
    qint64 compared_pixels = 0;
    qint64 padding_pixels[2] = {0, 0};

    // Units: 8-bit (peak 255) when both files have 8 bits or fewer per
    // sample, else 16-bit (peak 65535) with 8-bit samples scaled by 257, as
    // the loader stores them. unit_scale is the plane value of one unit.
    int unit_bits = 16;
    int peak = 65535;
    int unit_scale = 1;
    int threshold = 0;              // as given, in units

    mokq_ChannelDifference channels[3];  // red, green, blue (premultiplied in that mode)
    // Alpha as a fourth channel, filled when alpha_compared.
    bool alpha_compared = false;
    mokq_ChannelDifference alpha;
    // Overall: largest of the colour channel maxima, means of their means
    // and squares (PSNR and RMSE from that mean MSE), as ImageMagick's
    // compare gives them for images with alpha too; and the pixels that
    // differ beyond the threshold in any channel, alpha included when it is
    // compared (so an alpha-only change of a black pixel differs here,
    // where compare's AE does not count it).
    mokq_ChannelDifference overall;

    // Bounding box of the pixels counted in overall.differing, in image
    // pixels, x from the left, y from the top; empty (all 0) when none.
    int box_x = 0;
    int box_y = 0;
    int box_width = 0;
    int box_height = 0;

    // True when every compared sample is equal (in plane values), alpha
    // included when it is compared.
    bool identical = true;
    // Largest absolute difference per channel in 16-bit plane values
    // (red, green, blue, alpha).
    int max_abs_plane[4] = {0, 0, 0, 0};
};

// Compares two images. False, with a reason in `error` when given, when a
// side has no planes, planes of unequal sizes, or an image size larger than
// its planes.
bool compareImages_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                      const mokq_CompareOptions& options, mokq_ImageDifference* result,
                      QString* error = nullptr);

// Per-channel absolute differences in 16-bit plane values, written into
// three planes of the larger width and larger height of the two images
// (the viewer's common size), row 0 at the bottom; the compared area lies
// at their top-left and the rest holds `fill`. A mask or a gain is the
// caller's: a pixel counts as differing where a channel exceeds
// threshold * unit_scale. False as compareImages_MI, or with no memory.
bool differencePlanes_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                         mokq_ImageMatrix* red, mokq_ImageMatrix* green, mokq_ImageMatrix* blue,
                         unsigned short fill = 0x7fff, int threads = 0, QString* error = nullptr);

// The same with the alpha mode and mask of `options`: colour premultiplied
// in that mode, and pixels the mask leaves out hold 0. The alpha channel's
// difference is not drawn.
bool differencePlanes_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                         const mokq_CompareOptions& options, mokq_ImageMatrix* red,
                         mokq_ImageMatrix* green, mokq_ImageMatrix* blue, unsigned short fill = 0x7fff,
                         QString* error = nullptr);

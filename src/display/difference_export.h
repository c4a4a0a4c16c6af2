#pragma once

// Qt
#include <QColor>
#include <QImage>
#include <QRect>
#include <QString>

// std
#include <vector>

// Local
#include "difference_view.h"

class mokq_ImageMatrix;

// The difference view as an image at the images' full size (the planes'
// common size), pixel for pixel what the fragment program draws for each
// image pixel: the style, its scale, the channel, the marks and the hatch
// where only one image has a pixel. Row 0 of the result is the top.
struct difference_picture {
    const mokq_ImageMatrix* planes[6] = {};  // side 0 red, green, blue, then side 1
    QRect areas[2];                          // each side's own pixels, plane texels (y from the bottom)
    difference_view::Drawing drawing;
    int channel = 0;                         // 0 RGB, 1..3 that plane alone
    QColor marker;
    // A map style's values per plane texel (difference_view::mapValues).
    const std::vector<float>* map = nullptr;
    // 16 bits per sample (QImage::Format_RGBX64) instead of 8.
    bool deep = false;
};

QImage renderDifference(const difference_picture& picture);

// Writes `image` as a PNG at `path` (16-bit when the image is). False, with
// a reason in `error`, when it cannot be written.
bool writeDifferencePng(const QImage& image, const QString& path, QString* error);

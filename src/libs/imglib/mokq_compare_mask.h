#pragma once

// std
#include <cstdint>
#include <vector>

// Qt
#include <QtGlobal>

class mokq_ImageMatrix;

// Which pixels of a frame the comparison looks at: one byte per image
// pixel, x from the left, y from the TOP, 0xff compared and 0 left out.
// Left-out pixels count in no figure, no box and no difference image.
class mokq_CompareMask
{
public:
    // Every pixel of a width x height image compared. False for a size
    // below 1 or no memory.
    bool reset(int width, int height);

    // Leaves out the rectangle at (x, y) of w x h image pixels, y from the
    // top, clipped to the image. False (nothing changed) when no part of it
    // lies inside the image or w or h is below 1.
    bool ignoreRegion(int x, int y, int w, int h);

    // Leaves out the pixels that are black (0 in all three planes) in a
    // mask image of exactly this size, given as planes with row 0 at the
    // bottom. False when the planes' size is not the mask's.
    bool leaveOutBlack(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                       const mokq_ImageMatrix* blue);

    // Pixels compared.
    qint64 count() const;

    const uint8_t* row(int y) const { return on.data() + (size_t)y * (size_t)width; }
    bool compared(int x, int y) const { return on[(size_t)y * (size_t)width + (size_t)x] != 0; }

    int width = 0;
    int height = 0;

private:
    std::vector<uint8_t> on;
};

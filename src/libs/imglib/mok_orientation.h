#pragma once

class mokq_ImageMatrix;

// Turns three planes that hold a picture as stored (plane row 0 the last
// stored row, column 0 the first stored column) into the picture as shown.
// `orientation` is the TIFF/EXIF code: 1 as stored, 2 mirrored left to
// right, 3 turned 180 degrees, 4 mirrored top to bottom, 5 transposed, 6
// turned 90 degrees clockwise, 7 transversed, 8 turned 90 degrees
// counter-clockwise; 5 to 8 swap width and height. Other codes leave the
// planes alone. False (planes unchanged) when memory runs out.
bool orientPlanes_MI(int orientation, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                     mokq_ImageMatrix* blue);

// The same for one plane (an alpha plane beside the colour planes).
bool orientPlane_MI(int orientation, mokq_ImageMatrix* plane);

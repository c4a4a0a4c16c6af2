#pragma once

// Qt
#include <QString>

// Local
#include "mokq_image_compare.h"

class mokq_ImageInfo;
class mokq_ImageMatrix;

// The engine's alpha mode of the window's options (0 premultiply,
// 1 compare, 2 ignore; anything else premultiply).
mokq_AlphaMode alphaModeOption(int value);

// The alpha plane of one side of a decoded pair, as the engine takes it:
// read again from `path` (through ImageMagick, as tweyn-compare reads it)
// only when the file has alpha and `mode` looks at alpha, then enlarged to
// the pair's planes (`rows` x `columns`, the image at the top-left as the
// colour planes hold it, the rest opaque). Leaves `alpha` empty and returns
// true when no alpha is needed; false, with the reason, when the file
// cannot be read again or its alpha does not fit its colour planes.
bool loadComparedAlpha(const QString& path, const mokq_ImageInfo& info, int rows, int columns, mokq_AlphaMode mode,
                       mokq_ImageMatrix* alpha, QString* error = nullptr);

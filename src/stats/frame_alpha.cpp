// Alpha planes for the window's comparisons.

// Local
#include "frame_alpha.h"
#include "mok_decode.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"

// Unknown values fall back to Premultiply, so a stray stored option still gives a usable mode.
mokq_AlphaMode alphaModeOption(int value)
{
    switch (value) {
    case 1: return mokq_AlphaMode::Compare;
    case 2: return mokq_AlphaMode::Ignore;
    default: return mokq_AlphaMode::Premultiply;
    }
}

bool loadComparedAlpha(const QString& path, const mokq_ImageInfo& info, int rows, int columns, mokq_AlphaMode mode,
                       mokq_ImageMatrix* alpha, QString* error)
{
    // Emptied first, so the early return below can't leave a plane from an earlier pair.
    alpha->Free();
    if (mode == mokq_AlphaMode::Ignore || !info.loaded || !info.had_alpha || path.isEmpty())
        return true;
    if (!magickLoadAlpha_MI(path, alpha, error))
        return false;
    // The colour planes may come from another decoder; their image must be
    // the alpha plane's.
    if (alpha->rows != info.height || alpha->columns != info.width || rows < alpha->rows || columns < alpha->columns) {
        // A plane that doesn't fit is dropped, so the caller never gets one with a false result
        // here.
        alpha->Free();
        if (error)
            *error = QStringLiteral("alpha plane of another size than the image");
        return false;
    }
    // The fill value 65535 is full opacity: a 100-row plane for a 120-row pair gains 20 opaque
    // rows.
    if (!alpha->Expand(rows, columns, 65535, false)) {
        alpha->Free();
        if (error)
            *error = QStringLiteral("Out of memory");
        return false;
    }
    return true;
}

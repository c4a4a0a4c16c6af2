// CSV of the Differences table.

// Local
#include "compare_row.h"
#include "compare_writers.h"
#include "table_export.h"

QString differencesCsv(const QVector<const frame_difference*>& rows, int threshold)
{
    // The window measures SSIM and Delta E of every frame: their columns
    // follow, as tweyn-compare --ssim --delta-e writes them.
    compare_extra_columns extra;
    extra.ssim = true;
    extra.delta_e = true;
    // Alpha's largest difference where a row compared alpha, as with
    // tweyn-compare --alpha.
    for (const frame_difference* f : rows)
        extra.alpha = extra.alpha || (f->loaded && f->result.alpha_compared);
    QString text = csvHeaderLine(extra) + QLatin1Char('\n');
    for (const frame_difference* f : rows) {
        compare_row row;
        row.frame = f->frame + 1;
        for (int side = 0; side < 2; ++side) {
            row.names[side] = f->files[side];
            row.paths[side] = f->files[side];
        }
        if (f->loaded) {
            row.compared = true;
            row.difference = f->result;
            row.ssim_measured = true;
            row.ssim = f->ssim;
            row.delta_e_measured = true;
            row.delta_e = f->delta_e;
            row.status = frame_measure::pairDiffers(f->result, threshold) ? compare_status::Differs
                : f->result.identical                                     ? compare_status::Identical
                                                                          : compare_status::Within;
        } else {
            row.status = f->failure.isEmpty() ? compare_status::Missing : compare_status::Error;
        }
        text += csvRowLine(row, extra) + QLatin1Char('\n');
    }
    return text;
}

// CSV of the Differences table.

// Local
#include "compare_row.h"
#include "compare_writers.h"
#include "table_export.h"

QString differencesCsv(const QVector<const frame_difference*>& rows, int threshold)
{
    QString text = csvHeaderLine() + QLatin1Char('\n');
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
            row.status = frame_measure::pairDiffers(f->result, threshold) ? compare_status::Differs
                : f->result.identical                                     ? compare_status::Identical
                                                                          : compare_status::Within;
        } else {
            row.status = f->failure.isEmpty() ? compare_status::Missing : compare_status::Error;
        }
        text += csvRowLine(row) + QLatin1Char('\n');
    }
    return text;
}

#pragma once

// std
#include <functional>
#include <vector>

// Qt
#include <QString>
#include <QStringList>

// Local
#include "mokq_image_compare.h"
#include "mokq_image_delta_e.h"
#include "mokq_image_ssim.h"

// One frame's result, computed once and handed to every output writer.
// SizeDiffers: the images differ in size and were compared over their
// common area (--allow-size-change); it counts as beyond tolerance.
enum class compare_status { Identical, Within, Differs, Missing, Error, SizeDiffers };
constexpr int kCompareStatusCount = 6;
const char* compareStatusName(compare_status s);

struct compare_row {
    int frame = 0;                 // 1-based frame number
    QString paths[2];              // files as opened; empty where a side has no file
    QString names[2];              // as shown in the rows
    compare_status status = compare_status::Error;
    bool compared = false;         // `difference` holds the figures of this frame
    mokq_ImageDifference difference;
    bool ssim_measured = false;    // `ssim` was computed (it may still be invalid: too small)
    mokq_SsimResult ssim;
    bool delta_e_measured = false;
    mokq_DeltaEResult delta_e;
    QStringList messages;          // full lines for standard error, before the row
    double seconds = 0;            // time spent on the frame, decoding included
    QString images;                // report images' common path in the report folder; empty: none
};

// A cell of a row, before a writer formats it.
struct compare_cell {
    enum class Kind {
        Absent,    // not measured for this row: CSV empty, JSON key left out
        Null,      // no value: CSV empty, JSON null
        Integer,
        Real,      // `decimals` after the point; infinite: CSV "inf", JSON null
        Text,
    };
    Kind kind = Kind::Absent;
    qint64 integer = 0;
    double real = 0;
    int decimals = 0;
    QString text;
    bool file_name = false;  // Text that is a file name (CSV: --csv-safe guards it)

    static compare_cell absent() { return compare_cell(); }
    static compare_cell null();
    static compare_cell ofInt(qint64 v);
    static compare_cell ofReal(double v, int decimals);
    static compare_cell ofText(const QString& s);
    static compare_cell ofFileName(const QString& s);
};

// One column of the rows. Adding a column is one entry in
// compareColumns(): its CSV header name, its place in JSON, and how it is
// read from a row.
//
// JSON: a column without `json_group` is the member `name` of the row's
// object. Consecutive columns of one `json_group` form one member of that
// name: an array of their values when `json_member` is null, else an object
// with those member names; the member is null when every value is Null and
// left out when every value is Absent.
struct compare_column {
    const char* name;
    const char* json_group;
    const char* json_member;
    std::function<compare_cell(const compare_row&)> value;
};

const std::vector<compare_column>& compareColumns();

// Columns a run adds after those of compareColumns(), in this order.
struct compare_extra_columns {
    bool compared_pixels = false;  // "compared": pixels left after masks and ignore regions
    bool alpha = false;            // "max_alpha": alpha's largest difference, where alpha is compared
    bool ssim = false;             // "ssim_red", "ssim_green", "ssim_blue", "ssim"
    bool delta_e = false;          // "delta_e_mean", "delta_e_max", "delta_e_share"
};
std::vector<compare_column> compareColumns(const compare_extra_columns& extra);

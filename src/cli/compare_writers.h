#pragma once

// std
#include <cstdio>
#include <memory>

// Local
#include "compare_row.h"

// Figures of a whole run, for the writers that need more than the rows.
struct compare_summary {
    int frames = 0;
    int counts[kCompareStatusCount] = {};  // indexed by compare_status
    int count(compare_status s) const { return counts[(int)s]; }
    int beyond() const { return count(compare_status::Differs) + count(compare_status::SizeDiffers); }
};

// What every writer learns before the first row.
struct compare_run_info {
    QString listing;  // digest of the whole listing (before sharding); empty for two files
    QString pairing;  // the rule that paired two directories; empty for two files
    QStringList arguments;  // the command line after the program name, names shown escaped
    // The columns of this run's rows; empty: compareColumns().
    std::vector<compare_column> columns;
    // Members of the first JSON row's "options" object (the settings that
    // change what a row means), as "key":value text; empty: no object.
    QStringList options_json;
};

// An output format. The runner calls begin() once, row() for every frame in
// frame order, then finish() once.
class compare_writer
{
public:
    virtual ~compare_writer() = default;
    // False, with the reason in `error`, when the output cannot be started.
    virtual bool begin(const compare_run_info& info, QString* error)
    {
        (void)info;
        (void)error;
        return true;
    }
    virtual void row(const compare_row& row) = 0;
    virtual bool finish(const compare_summary& summary, QString* error)
    {
        (void)summary;
        (void)error;
        return true;
    }
};

// Comma-separated values, one line per frame after an optional header line
// of the column names. With `safe`, a file name starting with "=", "+", "-"
// or "@" gets a leading "'" so that a spreadsheet does not run it as a
// formula; off by default, so that the cells are the exact names.
std::unique_ptr<compare_writer> makeCsvWriter(FILE* out, bool header, bool safe = false);
// JSON lines: one object per frame; the first also carries "listing".
std::unique_ptr<compare_writer> makeJsonWriter(FILE* out);

// JUnit XML written to `path` when the run ends: one test suite, one test
// case per frame, a failure for a frame beyond tolerance or without a
// partner (the figures in its message), an error for a frame that failed.
std::unique_ptr<compare_writer> makeJunitWriter(const QString& path);

// The columns of the run's rows.
const std::vector<compare_column>& runColumns(const compare_run_info& info);
// The CSV writer's header line and one row's line, without the line end,
// with the columns of compareColumns(extra).
QString csvHeaderLine(const compare_extra_columns& extra = {});
QString csvRowLine(const compare_row& r, const compare_extra_columns& extra = {});

// Cell formatting shared by the writers.
QString csvField(const QString& s);
QString jsonString(const QString& s);

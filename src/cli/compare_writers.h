#pragma once

// std
#include <cstdio>
#include <memory>

// Local
#include "compare_row.h"

// Figures of a whole run, for the writers that need more than the rows.
struct compare_summary {
    int frames = 0;
    int counts[5] = {0, 0, 0, 0, 0};  // indexed by compare_status
    int count(compare_status s) const { return counts[(int)s]; }
};

// What every writer learns before the first row.
struct compare_run_info {
    QString listing;  // digest of the whole listing (before sharding); empty for two files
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
// of the column names.
std::unique_ptr<compare_writer> makeCsvWriter(FILE* out, bool header);
// JSON lines: one object per frame; the first also carries "listing".
std::unique_ptr<compare_writer> makeJsonWriter(FILE* out);

// The CSV writer's header line and one row's line, without the line end.
QString csvHeaderLine();
QString csvRowLine(const compare_row& r);

// Cell formatting shared by the writers.
QString csvField(const QString& s);
QString jsonString(const QString& s);

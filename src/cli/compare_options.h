#pragma once

// Qt
#include <QString>
#include <QStringList>

// std
#include <vector>

// Qt
#include <QRect>

// Local
#include "mok_frame_listing.h"
#include "mokq_image_compare.h"

// Options of tweyn-compare, as read from its command line.
struct compare_options {
    enum class Format { Csv, Json };
    enum class DiffStyle { Gain, Mask, Heat, Ssim, DeltaE };

    QString first;                 // image file or directory; empty with from_plan
    QString second;
    bool write_plan = false;       // write the pairing as a plan instead of comparing
    QString from_plan;             // compare the frames of this plan file
    Format format = Format::Csv;
    bool header = true;            // CSV header row
    bool csv_safe = false;         // guard file names against spreadsheet formulas
    int threshold = 0;             // per-channel difference that counts a pixel, image units
    // Differing pixels a frame may have and still be within tolerance:
    // a count, or with max_differing_percent a share of the compared pixels.
    // Negative: no limit. Default 0 unless only --min-psnr is given.
    double max_differing = 0;
    bool max_differing_percent = false;
    bool max_differing_given = false;
    double min_psnr = -1;          // dB; negative: no limit
    bool ssim = false;             // SSIM columns
    bool min_ssim_given = false;
    double min_ssim = 0;           // a frame fails below this overall SSIM
    bool delta_e = false;          // Delta E 2000 columns
    double delta_e_tolerance = 2.3;  // Delta E above which a pixel counts in delta_e_share
    double max_delta_e = -1;       // a frame fails when its mean Delta E is above; negative: no limit
    mokq_AlphaMode alpha = mokq_AlphaMode::Premultiply;  // for frames with alpha
    bool alpha_given = false;
    std::vector<QRect> ignore;     // regions left out, image pixels from the top left
    QString mask;                  // mask image: black pixels are left out
    bool allow_size_change = false;
    QString diff_dir;              // empty: no difference images
    DiffStyle diff_style = DiffStyle::Gain;
    bool diff_heat = false;        // ssim and delta-e styles on the heat ramp
    double gain = 10;              // difference image brightness factor
    int jobs = 0;                  // 0: one per core
    int shard_index = 0;           // compare frames whose number % shard_count == shard_index
    int shard_count = 1;
    mok_PairRule pair = mok_PairRule::Auto;  // how two directories pair into frames
    QString junit;                 // JUnit XML file; empty: none
    QString report_dir;            // HTML report folder; empty: none
    int report_thumbnails = 500;   // failing frames that get images in the report
    QStringList arguments;         // as given, for the reports
    int progress = -1;             // progress bar: 1 on, 0 off, -1 when standard error is a terminal
    bool quiet = false;            // no progress bar and no summary
};

// Outcome of reading the command line.
enum class compare_parse { Run, Help, Version, Bad };

// Reads the arguments after the program name. On Bad, `error` holds the
// message (without the program name).
compare_parse parseCompareOptions(const QStringList& args, compare_options* options, QString* error);

// The --help text and the short usage lines printed after a bad argument.
QString compareHelpText();
QString compareUsageText();

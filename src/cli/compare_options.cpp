// Command line of tweyn-compare: GNU-style long options with "--name value"
// or "--name=value", a few short forms, and "--" ending the options.

// std
#include <cmath>

// Local
#include "compare_options.h"

namespace {

// Parses as 64 bits and checks the range before narrowing, so 3000000000 is refused instead of
// wrapping to a negative int. Both bounds are inclusive, and *out keeps its value on failure.
bool toInt(const QString& text, int min, int max, int* out)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok);
    if (!ok || v < min || v > max)
        return false;
    *out = (int)v;
    return true;
}

bool toDouble(const QString& text, double min, double* out)
{
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v) || v < min)
        return false;
    *out = v;
    return true;
}

} // namespace

// Goes through the arguments once, writing options straight into *o and gathering operands in
// `paths`, then checks how the two fit together. A repeated option overrides its earlier value,
// except --ignore, which adds a region each time. After Bad, *o may be partly filled and *error
// holds the reason. Help and Version return as soon as they are met, so later arguments are not
// checked, but a bad argument before them still gives Bad.
compare_parse parseCompareOptions(const QStringList& args, compare_options* o, QString* error)
{
    QStringList paths;
    // Done before parsing, so the record is complete even when the loop returns early. Only this
    // copy is escaped; the operands and option values are used as given.
    for (const QString& a : args)
        o->arguments << escapedFileName_MI(a);
    bool options_end = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString arg = args[i];
        // Operands may stand between options, as in "a.png -q b.png". A lone "-" and an empty
        // argument count as operands, and after "--" so does a name such as "-x.png".
        if (options_end || arg == "-" || !arg.startsWith('-')) {
            paths << arg;
            continue;
        }
        if (arg == "--") {
            options_end = true;
            continue;
        }
        QString name = arg, value;
        bool inline_value = false;
        // Split at the first '=' only, so "--mask=a=b.png" names the file a=b.png.
        if (arg.startsWith("--") && arg.contains('=')) {
            name = arg.left(arg.indexOf('='));
            value = arg.mid(arg.indexOf('=') + 1);
            inline_value = true;
        } else if (!arg.startsWith("--") && arg.size() > 2) {
            // A short option with its value attached: "-j4".
            name = arg.left(2);
            // Short options cannot be bundled: "-qf" is read as -q with the value "f", which
            // flag() then refuses. An equals sign is not skipped either, so "-t=5" has the value
            // "=5" and fails as a threshold.
            value = arg.mid(2);
            inline_value = true;
        }
        // Options that take a value read it inline or from the next argument.
        auto takeValue = [&]() -> bool {
            // An empty inline value, as in "--junit=", still counts as given. Options that cannot
            // use an empty text must refuse it themselves.
            if (inline_value)
                return true;
            if (i + 1 >= args.size()) {
                *error = QStringLiteral("option '%1' requires an argument").arg(name);
                return false;
            }
            // The next argument is taken whatever it looks like, so "--min-ssim -0.5" works and
            // "--mask -q" names a file "-q". Advancing i keeps the outer loop from reading it
            // again as an option or operand.
            value = args[++i];
            return true;
        };
        // Returns Bad so that a branch can report and leave in one statement. It captures `value`
        // by reference and therefore shows what takeValue() fetched. Both texts go through one
        // arg() call, so a "%1" typed by the user stays as it is.
        auto bad = [&](const QString& what) {
            *error = QStringLiteral("invalid %1 '%2'").arg(what, value);
            return compare_parse::Bad;
        };
        // Every option without a value must call this first; otherwise "--quiet=no" would be taken
        // as --quiet. "--quiet=" is refused as well.
        auto flag = [&]() {
            if (inline_value) {
                *error = QStringLiteral("option '%1' doesn't allow an argument").arg(name);
                return false;
            }
            return true;
        };

        // Names are compared whole and case matters, so a shortened form such as "--thresh" ends
        // in the unrecognized branch.
        if (name == "-h" || name == "--help") {
            if (!flag())
                return compare_parse::Bad;
            return compare_parse::Help;
        } else if (name == "--version") {
            if (!flag())
                return compare_parse::Bad;
            return compare_parse::Version;
        } else if (name == "-q" || name == "--quiet") {
            if (!flag())
                return compare_parse::Bad;
            o->quiet = true;
        } else if (name == "--progress" || name == "--no-progress") {
            if (!flag())
                return compare_parse::Bad;
            // Kept apart from `quiet`, so "-q --progress" and "--progress -q" leave the same
            // settings. Between --progress and --no-progress the last one wins, and with neither
            // the field keeps its initial value.
            o->progress = name == "--progress" ? 1 : 0;
        } else if (name == "--no-header") {
            if (!flag())
                return compare_parse::Bad;
            o->header = false;
        } else if (name == "--csv-safe") {
            if (!flag())
                return compare_parse::Bad;
            o->csv_safe = true;
        } else if (name == "--allow-size-change") {
            if (!flag())
                return compare_parse::Bad;
            o->allow_size_change = true;
        } else if (name == "-f" || name == "--format") {
            if (!takeValue())
                return compare_parse::Bad;
            if (value == "csv")
                o->format = compare_options::Format::Csv;
            else if (value == "json")
                o->format = compare_options::Format::Json;
            else
                return bad("format");
        } else if (name == "--plan") {
            if (!flag())
                return compare_parse::Bad;
            o->write_plan = true;
        } else if (name == "--from-plan") {
            if (!takeValue())
                return compare_parse::Bad;
            // An empty from_plan means "not given" in the check after the loop, so an empty value
            // has to be refused here. Otherwise "--from-plan=" would quietly fall through to the
            // mode with two operands.
            if (value.isEmpty())
                return bad("plan");
            o->from_plan = value;
        } else if (name == "--junit") {
            if (!takeValue())
                return compare_parse::Bad;
            if (value.isEmpty())
                return bad("file name");
            o->junit = value;
        } else if (name == "--report") {
            if (!takeValue())
                return compare_parse::Bad;
            if (value.isEmpty())
                return bad("directory");
            o->report_dir = value;
        } else if (name == "--report-thumbnails") {
            if (!takeValue())
                return compare_parse::Bad;
            // 0 is a valid count. The upper bound of 1 << 30 stays within int.
            if (!toInt(value, 0, 1 << 30, &o->report_thumbnails))
                return bad("thumbnail count");
        } else if (name == "--pair") {
            if (!takeValue())
                return compare_parse::Bad;
            if (!pairRuleFromName_MI(value, &o->pair))
                return bad("pairing");
        } else if (name == "-t" || name == "--threshold") {
            if (!takeValue())
                return compare_parse::Bad;
            // The images are not known yet, so the range is that of 16-bit units even if the pair
            // turns out to be 8-bit.
            if (!toInt(value, 0, 65535, &o->threshold))
                return bad("threshold");
        } else if (name == "--max-differing") {
            if (!takeValue())
                return compare_parse::Bad;
            QString number = value;
            // Assigned on every use, so a later "--max-differing=100" after "--max-differing=1%"
            // is a count again. "0.5%" is stored as 0.5 with this flag set, not as the fraction
            // 0.005.
            o->max_differing_percent = number.endsWith('%');
            if (o->max_differing_percent)
                number.chop(1);
            // Only a share has an upper limit. Negative input is refused, which keeps -1 free as
            // the mark of a lifted limit.
            if (!toDouble(number, 0, &o->max_differing) || (o->max_differing_percent && o->max_differing > 100))
                return bad("pixel limit");
            // A count is whole; "1.5" is most likely a share without "%".
            if (!o->max_differing_percent && o->max_differing != std::floor(o->max_differing)) {
                *error = QStringLiteral("invalid pixel limit '%1': a count of pixels, or a share with '%' (%1%)").arg(value);
                return compare_parse::Bad;
            }
            // Tells an explicit 0 from an untouched default: the test before the final return
            // lifts only a limit that was not given.
            o->max_differing_given = true;
        } else if (name == "--min-psnr") {
            if (!takeValue())
                return compare_parse::Bad;
            // The test before the final return takes 0 or more as "given", so negative input must
            // not get through. --max-delta-e relies on the same rule.
            if (!toDouble(value, 0, &o->min_psnr))
                return bad("PSNR");
        } else if (name == "--ssim") {
            if (!flag())
                return compare_parse::Bad;
            o->ssim = true;
        } else if (name == "--min-ssim") {
            if (!takeValue())
                return compare_parse::Bad;
            if (!toDouble(value, -1, &o->min_ssim) || o->min_ssim > 1)
                return bad("SSIM");
            // An SSIM limit may be negative, so its value cannot show whether it was given; that
            // needs a flag of its own.
            o->min_ssim_given = true;
            o->ssim = true;
        } else if (name == "--delta-e") {
            // The tolerance is optional and only given inline.
            if (inline_value && !toDouble(value, 0, &o->delta_e_tolerance))
                return bad("Delta E tolerance");
            // Only "--delta-e=3" sets the tolerance. In "--delta-e 3" the 3 becomes an operand,
            // and a plain --delta-e leaves the tolerance as it was, including one set by an
            // earlier use.
            o->delta_e = true;
        } else if (name == "--max-delta-e") {
            if (!takeValue())
                return compare_parse::Bad;
            if (!toDouble(value, 0, &o->max_delta_e))
                return bad("Delta E");
            // The limit needs the measure, so it switches it on without touching the tolerance.
            o->delta_e = true;
        } else if (name == "--alpha") {
            if (!takeValue())
                return compare_parse::Bad;
            if (value == "premultiply")
                o->alpha = mokq_AlphaMode::Premultiply;
            else if (value == "compare")
                o->alpha = mokq_AlphaMode::Compare;
            else if (value == "ignore")
                o->alpha = mokq_AlphaMode::Ignore;
            else
                return bad("alpha mode");
            // Set for the default mode too, so that naming it can be told from leaving the option
            // out.
            o->alpha_given = true;
        } else if (name == "--ignore") {
            if (!takeValue())
                return compare_parse::Bad;
            // The size test comes first because the others index four parts. "10,20,64,32" covers
            // 64 columns from 10 to 73 and 32 rows from 20 to 51. An offset may be 0, but width
            // and height must be at least 1.
            const QStringList parts = value.split(',');
            int v[4];
            if (parts.size() != 4 || !toInt(parts[0], 0, 1 << 30, &v[0]) || !toInt(parts[1], 0, 1 << 30, &v[1])
                || !toInt(parts[2], 1, 1 << 30, &v[2]) || !toInt(parts[3], 1, 1 << 30, &v[3]))
                return bad("region");
            o->ignore.push_back(QRect(v[0], v[1], v[2], v[3]));
        } else if (name == "--mask") {
            if (!takeValue())
                return compare_parse::Bad;
            if (value.isEmpty())
                return bad("mask");
            // One mask at most: a second --mask replaces the first, unlike --ignore.
            o->mask = value;
        } else if (name == "--diff-colour" || name == "--diff-color") {
            // Has an effect only with the ssim and delta-e styles, the ones for which
            // differenceImage() looks at `heat`. Both spellings of the option and of "grey" are
            // accepted.
            if (!takeValue())
                return compare_parse::Bad;
            if (value == "grey" || value == "gray")
                o->diff_heat = false;
            else if (value == "heat")
                o->diff_heat = true;
            else
                return bad("difference colour");
        } else if (name == "--diff-image") {
            if (!takeValue())
                return compare_parse::Bad;
            if (value.isEmpty())
                return bad("directory");
            o->diff_dir = value;
        } else if (name == "--diff-style") {
            if (!takeValue())
                return compare_parse::Bad;
            if (value == "gain")
                o->diff_style = compare_options::DiffStyle::Gain;
            else if (value == "mask")
                o->diff_style = compare_options::DiffStyle::Mask;
            else if (value == "heat")
                o->diff_style = compare_options::DiffStyle::Heat;
            else if (value == "ssim")
                o->diff_style = compare_options::DiffStyle::Ssim;
            else if (value == "delta-e")
                o->diff_style = compare_options::DiffStyle::DeltaE;
            else
                return bad("difference style");
        } else if (name == "--gain") {
            if (!takeValue())
                return compare_parse::Bad;
            if (!toDouble(value, 0, &o->gain) || o->gain == 0)
                return bad("gain");
        } else if (name == "-j" || name == "--jobs") {
            if (!takeValue())
                return compare_parse::Bad;
            if (!toInt(value, 1, 1024, &o->jobs))
                return bad("job count");
        } else if (name == "--shard") {
            if (!takeValue())
                return compare_parse::Bad;
            // The count is parsed before the index because it sets the index's upper bound: "3/4"
            // is accepted, while "4/4" and "0/0" are refused. The || chain fixes that order.
            const QStringList parts = value.split('/');
            if (parts.size() != 2 || !toInt(parts[1], 1, 1 << 30, &o->shard_count)
                || !toInt(parts[0], 0, o->shard_count - 1, &o->shard_index))
                return bad("shard");
        } else {
            *error = arg.startsWith("--") ? QStringLiteral("unrecognized option '%1'").arg(name)
                                          : QStringLiteral("invalid option -- '%1'").arg(arg.mid(1));
            // A long option is reported by name without its value, a short one with everything
            // after the dash: "-x5" gives 'x5'.
            return compare_parse::Bad;
        }
    }
    // A plan brings its own list of files, so it can be combined neither with operands nor with
    // writing a plan. These checks wait until after the loop because the options and operands may
    // come in any order.
    if (!o->from_plan.isEmpty()) {
        if (o->write_plan) {
            *error = QStringLiteral("--plan and --from-plan exclude each other");
            return compare_parse::Bad;
        }
        if (!paths.isEmpty()) {
            *error = QStringLiteral("extra operand '%1': --from-plan names the files").arg(escapedFileName_MI(paths[0]));
            return compare_parse::Bad;
        }
        return compare_parse::Run;
    }
    // Reached only without a plan, where exactly two operands are needed. With more, the message
    // names the third, the first one too many.
    if (paths.size() != 2) {
        *error = paths.size() < 2 ? QStringLiteral("missing operand") : QStringLiteral("extra operand '%1'").arg(escapedFileName_MI(paths[2]));
        return compare_parse::Bad;
    }
    o->first = paths[0];
    o->second = paths[1];
    // A limit on another figure, alone, lifts the differing-pixel limit.
    if (!o->max_differing_given && (o->min_psnr >= 0 || o->min_ssim_given || o->max_delta_e >= 0))
        o->max_differing = -1;
    // With --min-psnr=40 as the only limit, max_differing is now -1. Adding --max-differing=0
    // keeps it at 0 beside the PSNR limit.
    return compare_parse::Run;
}

// Shows the two forms that parseCompareOptions() accepts: two operands, or a plan with none.
QString compareUsageText()
{
    return QStringLiteral("Usage: tweyn-compare [OPTION]... A B\n"
                          "  or:  tweyn-compare [OPTION]... --from-plan=PLAN\n"
                          "Try 'tweyn-compare --help' for more information.\n");
}

// One fixed text, joined from adjacent literals, so each line has to end in its own \n. Nothing
// ties it to the parser: a new option, range or default must be entered here by hand as well. The
// defaults it quotes, such as the gain of 10 and the 500 thumbnails, are not set in
// parseCompareOptions(), which only overwrites what *o already holds. The spellings --diff-color
// and "gray" are accepted without being listed.
QString compareHelpText()
{
    return QStringLiteral(
        "Usage: tweyn-compare [OPTION]... A B\n"
        "  or:  tweyn-compare [OPTION]... --from-plan=PLAN\n"
        "Measure the differences between two images, or between the frames of two\n"
        "directories.\n"
        "Either side may be a video file instead, paired with a video or a directory\n"
        "frame by frame in presentation order; its frames are named FILE@HH:MM:SS.mmm.\n"
        "\n"
        "One row per frame goes to standard output: frame number, both file names,\n"
        "status, sizes, the largest difference per channel, differing pixels, PSNR,\n"
        "RMSE, MAE and the bounding box of the differing pixels (x from the left,\n"
        "y from the top). A summary goes to standard error.\n"
        "\n"
        "Output:\n"
        "  -f, --format=FORMAT        csv (default) or json (one object per line)\n"
        "      --no-header            leave out the CSV header row\n"
        "      --junit=FILE           also write JUnit XML: a test case per frame, a\n"
        "                             failure beyond tolerance, an error on errors\n"
        "      --csv-safe             start CSV file names beginning with = + - @\n"
        "                             with ' so that spreadsheets show them as text\n"
        "                             instead of running them as formulas (off by\n"
        "                             default: the cells are then the exact names)\n"
        "      --report=DIR           also write a static HTML report into DIR: the\n"
        "                             summary, a sortable, filterable table of every\n"
        "                             frame, and for frames beyond tolerance the two\n"
        "                             images and their difference with a wiper view;\n"
        "                             open DIR/index.html, no server or network\n"
        "      --report-thumbnails=N  images for the first N frames beyond tolerance;\n"
        "                             default 500\n"
        "      --progress             a progress bar on standard error (frames done,\n"
        "                             rate, time left), redrawn in place; the\n"
        "                             default when standard error is a terminal\n"
        "      --no-progress          no progress bar\n"
        "  -q, --quiet                no progress bar (unless --progress) and no\n"
        "                             summary; problems are still one line each\n"
        "\n"
        "Pairing of two directories:\n"
        "      --pair=RULE            name: files of the same name; number: the same\n"
        "                             frame number (the last run of digits in the\n"
        "                             name); position: the same place in natural\n"
        "                             order (frame2 before frame10); auto (default):\n"
        "                             name when the two share a name, else number\n"
        "                             when every file has one, else position. The\n"
        "                             summary says which was used. A file without a\n"
        "                             partner is a missing row naming it\n"
        "\n"
        "Tolerance:\n"
        "  -t, --threshold=N          a pixel differs when a channel differs by more\n"
        "                             than N, in the images' units (0..255 for two\n"
        "                             8-bit images, else 0..65535); default 0\n"
        "      --max-differing=N|P%   a frame may have up to N differing pixels, or\n"
        "                             P percent of its pixels; default 0\n"
        "      --min-psnr=DB          a frame needs a PSNR of at least DB; alone it\n"
        "                             lifts the differing-pixel limit\n"
        "      --allow-size-change    compare images of different sizes over their\n"
        "                             common top-left area instead of failing; such\n"
        "                             a frame is size-differs, beyond tolerance\n"
        "\n"
        "Perceptual measures (off unless asked for):\n"
        "      --ssim                 add the structural similarity per channel and\n"
        "                             overall (1 for equal images; n/a below 11 x 11)\n"
        "      --min-ssim=S           a frame needs an overall SSIM of at least S\n"
        "                             (-1..1); implies --ssim\n"
        "      --delta-e[=T]          add the mean and largest CIEDE2000 colour\n"
        "                             difference and the share of pixels above T\n"
        "                             (default 2.3, about one just-noticeable step)\n"
        "      --max-delta-e=D        a frame may have a mean Delta E of at most D;\n"
        "                             implies --delta-e\n"
        "                             Alone, --min-ssim or --max-delta-e lifts the\n"
        "                             differing-pixel limit, as --min-psnr does\n"
        "\n"
        "Alpha and masks:\n"
        "      --alpha=MODE           premultiply (default): colour times alpha, and\n"
        "                             alpha as a fourth channel; compare: colour and\n"
        "                             alpha independently; ignore: colour alone.\n"
        "                             PSNR, RMSE and MAE are of the colour channels;\n"
        "                             differing pixels include alpha changes\n"
        "      --ignore=X,Y,W,H       leave the region out of every figure (pixels\n"
        "                             from the top left; repeatable; clipped to the\n"
        "                             image, an error when wholly outside it)\n"
        "      --mask=FILE            leave out the pixels that are black in FILE,\n"
        "                             an image of the frames' size\n"
        "\n"
        "Difference images:\n"
        "      --diff-image=DIR       write a PNG per frame beyond tolerance into DIR\n"
        "      --diff-style=STYLE     gain (absolute difference times the gain,\n"
        "                             default), mask (white where a pixel differs)\n"
        "                             heat (the largest channel difference times\n"
        "                             the gain from black through blue, red and\n"
        "                             yellow to white), ssim (1 - SSIM per channel,\n"
        "                             white at SSIM 0) or delta-e (grey, white at a\n"
        "                             Delta E of 100 / gain, so 10 by default)\n"
        "      --diff-colour=COLOUR   grey (default) or heat: the ssim and delta-e\n"
        "                             maps on the heat ramp (1 - SSIM, or the mean\n"
        "                             of the channels, for ssim)\n"
        "      --gain=G               brightness factor of the gain style; default 10\n"
        "\n"
        "Work sharing:\n"
        "      --plan                 write the pairing of A and B (frame number,\n"
        "                             first path, second path) as a plan to standard\n"
        "                             output instead of comparing\n"
        "      --from-plan=PLAN       compare the frames of PLAN, no operands; every\n"
        "                             shard of one plan compares the same frames\n"
        "  -j, --jobs=N               compare N frames at a time; default: one per\n"
        "                             core this process may use\n"
        "      --shard=K/N            compare only frames whose number is K modulo N\n"
        "                             (0 <= K < N); the shards' rows together make\n"
        "                             the whole; the summary (and the first JSON\n"
        "                             row) carry a digest of the whole listing, the\n"
        "                             same in every shard that saw the same files\n"
        "\n"
        "  -h, --help                 display this help and exit\n"
        "      --version              output version information and exit\n"
        "\n"
        "Exit status:\n"
        " 0  every frame is within tolerance\n"
        " 1  a frame differs beyond tolerance (or in size), or one side lacks a\n"
        "    frame\n"
        " 2  an error: bad arguments, an unreadable or refused file, or images of\n"
        "    different sizes without --allow-size-change\n"
        "\n"
        "Full documentation: man tweyn-compare\n");
}

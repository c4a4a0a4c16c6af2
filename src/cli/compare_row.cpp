// The columns of tweyn-compare's rows, shared by every output format.

// Local
#include "compare_row.h"

// Turns a finished compare_row into typed cells, one per output column, so that the output formats
// share one list of names, order and precision. Each column holds a function from row to cell;
// measured(), box() and name() build such functions and settle whether a cell is Absent, Null or a
// value. compareColumns() without arguments returns a fixed list, and the overload copies it and
// appends the columns a run asks for. The functions only read the row, so the row must be complete
// before they are called.
const char* compareStatusName(compare_status s)
{
    switch (s) {
    case compare_status::Identical: return "identical";
    case compare_status::Within: return "within";
    case compare_status::Differs: return "differs";
    case compare_status::Missing: return "missing";
    case compare_status::Error: return "error";
    case compare_status::SizeDiffers: return "size-differs";
    }
    // Reached only by a value outside the enumeration. With no default case, a compiler can warn
    // when a new status has no name here.
    return "";
}

compare_cell compare_cell::null()
{
    // A new cell starts as Absent, so the kind has to be set even though no value goes with it.
    compare_cell c;
    c.kind = Kind::Null;
    return c;
}

compare_cell compare_cell::ofInt(qint64 v)
{
    compare_cell c;
    c.kind = Kind::Integer;
    c.integer = v;
    return c;
}

compare_cell compare_cell::ofReal(double v, int decimals)
{
    compare_cell c;
    c.kind = Kind::Real;
    c.real = v;
    c.decimals = decimals;
    return c;
}

compare_cell compare_cell::ofText(const QString& s)
{
    compare_cell c;
    c.kind = Kind::Text;
    c.text = s;
    return c;
}

compare_cell compare_cell::ofFileName(const QString& s)
{
    compare_cell c = ofText(s);
    // The flag is set on top of the Text kind, so a writer that ignores it still sees ordinary
    // text.
    c.file_name = true;
    return c;
}

namespace {

using Get = std::function<compare_cell(const mokq_ImageDifference&)>;

// A figure of the comparison: absent from rows whose frame was not compared.
std::function<compare_cell(const compare_row&)> measured(Get get)
{
    // The getter is captured by value because the returned function outlives this call. It runs
    // only for compared rows, so it need not check that the difference is filled.
    return [get](const compare_row& r) { return r.compared ? get(r.difference) : compare_cell::absent(); };
}

// A side of the bounding box: null when no pixel differs.
std::function<compare_cell(const compare_row&)> box(int mokq_ImageDifference::*member)
{
    return measured([member](const mokq_ImageDifference& d) {
        // The width decides for all four sides: a box_x of 0 is a real position at the left edge
        // and cannot itself mean that there is no box.
        return d.box_width > 0 ? compare_cell::ofInt(d.*member) : compare_cell::null();
    });
}

std::function<compare_cell(const compare_row&)> name(int side)
{
    return [side](const compare_row& r) {
        // The path tells whether the side has a file, while the cell shows the display name. A
        // missing side is Null, not Absent, so the JSON key stays.
        return r.paths[side].isEmpty() ? compare_cell::null() : compare_cell::ofFileName(r.names[side]);
    };
}

} // namespace

const std::vector<compare_column>& compareColumns()
{
    using D = const mokq_ImageDifference&;
    // Built on the first call and shared by reference afterwards. The max and box entries must
    // stay next to each other, since a JSON group is formed from consecutive columns.
    static const std::vector<compare_column> columns = {
        {"frame", nullptr, nullptr, [](const compare_row& r) { return compare_cell::ofInt(r.frame); }},
        {"first", nullptr, nullptr, name(0)},
        {"second", nullptr, nullptr, name(1)},
        {"status", nullptr, nullptr,
         [](const compare_row& r) { return compare_cell::ofText(QLatin1String(compareStatusName(r.status))); }},
        {"first_width", nullptr, nullptr, measured([](D d) { return compare_cell::ofInt(d.width[0]); })},
        {"first_height", nullptr, nullptr, measured([](D d) { return compare_cell::ofInt(d.height[0]); })},
        {"second_width", nullptr, nullptr, measured([](D d) { return compare_cell::ofInt(d.width[1]); })},
        {"second_height", nullptr, nullptr, measured([](D d) { return compare_cell::ofInt(d.height[1]); })},
        {"peak", nullptr, nullptr, measured([](D d) { return compare_cell::ofInt(d.peak); })},
        {"max_red", "max", nullptr, measured([](D d) { return compare_cell::ofInt(d.channels[0].max_abs); })},
        {"max_green", "max", nullptr, measured([](D d) { return compare_cell::ofInt(d.channels[1].max_abs); })},
        {"max_blue", "max", nullptr, measured([](D d) { return compare_cell::ofInt(d.channels[2].max_abs); })},
        {"differing", nullptr, nullptr, measured([](D d) { return compare_cell::ofInt(d.overall.differing); })},
        {"differing_share", nullptr, nullptr,
         measured([](D d) { return compare_cell::ofReal(d.overall.differing_share, 8); })},
        {"psnr", nullptr, nullptr, measured([](D d) { return compare_cell::ofReal(d.overall.psnr, 4); })},
        {"rmse", nullptr, nullptr, measured([](D d) { return compare_cell::ofReal(d.overall.rmse, 4); })},
        {"mae", nullptr, nullptr, measured([](D d) { return compare_cell::ofReal(d.overall.mean_abs, 4); })},
        {"box_x", "box", "x", box(&mokq_ImageDifference::box_x)},
        {"box_y", "box", "y", box(&mokq_ImageDifference::box_y)},
        {"box_width", "box", "width", box(&mokq_ImageDifference::box_width)},
        {"box_height", "box", "height", box(&mokq_ImageDifference::box_height)},
    };
    return columns;
}

std::vector<compare_column> compareColumns(const compare_extra_columns& extra)
{
    using D = const mokq_ImageDifference&;
    // A copy, so that the extra columns of one run do not enter the shared list.
    std::vector<compare_column> columns = compareColumns();
    if (extra.compared_pixels)
        columns.push_back({"compared", nullptr, nullptr,
                           measured([](D d) { return compare_cell::ofInt(d.compared_pixels); })});
    if (extra.alpha)
        columns.push_back({"max_alpha", nullptr, nullptr, measured([](D d) {
                               // Decided row by row: one run can mix frames with and without
                               // compared alpha.
                               return d.alpha_compared ? compare_cell::ofInt(d.alpha.max_abs) : compare_cell::absent();
                           })});
    if (extra.ssim) {
        // JSON: "ssim_channels": [red, green, blue] and "ssim"; null for
        // images smaller than the window.
        auto ssim = [](int channel) {
            // Channels 0 to 2 pick one entry of the array; 3, used by the last column, picks the
            // overall figure.
            return [channel](const compare_row& r) {
                if (!r.compared || !r.ssim_measured)
                    return compare_cell::absent();
                if (!r.ssim.valid)
                    return compare_cell::null();
                return compare_cell::ofReal(channel < 3 ? r.ssim.channels[channel] : r.ssim.overall, 6);
            };
        };
        // These three form one JSON array in the order they are added, so their order is part of
        // the output.
        columns.push_back({"ssim_red", "ssim_channels", nullptr, ssim(0)});
        columns.push_back({"ssim_green", "ssim_channels", nullptr, ssim(1)});
        columns.push_back({"ssim_blue", "ssim_channels", nullptr, ssim(2)});
        columns.push_back({"ssim", nullptr, nullptr, ssim(3)});
    }
    if (extra.delta_e) {
        // The member pointer selects the figure and decimals its precision: the share gets 8
        // places, the mean and maximum 4.
        auto delta_e = [](double mokq_DeltaEResult::*member, int decimals) {
            return [member, decimals](const compare_row& r) {
                if (!r.compared || !r.delta_e_measured)
                    return compare_cell::absent();
                if (!r.delta_e.valid)
                    return compare_cell::null();
                return compare_cell::ofReal(r.delta_e.*member, decimals);
            };
        };
        columns.push_back({"delta_e_mean", nullptr, nullptr, delta_e(&mokq_DeltaEResult::mean, 4)});
        columns.push_back({"delta_e_max", nullptr, nullptr, delta_e(&mokq_DeltaEResult::max, 4)});
        columns.push_back({"delta_e_share", nullptr, nullptr, delta_e(&mokq_DeltaEResult::share, 8)});
    }
    return columns;
}

// The columns of tweyn-compare's rows, shared by every output format.

// Local
#include "compare_row.h"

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
    return "";
}

compare_cell compare_cell::null()
{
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
    c.file_name = true;
    return c;
}

namespace {

using Get = std::function<compare_cell(const mokq_ImageDifference&)>;

// A figure of the comparison: absent from rows whose frame was not compared.
std::function<compare_cell(const compare_row&)> measured(Get get)
{
    return [get](const compare_row& r) { return r.compared ? get(r.difference) : compare_cell::absent(); };
}

// A side of the bounding box: null when no pixel differs.
std::function<compare_cell(const compare_row&)> box(int mokq_ImageDifference::*member)
{
    return measured([member](const mokq_ImageDifference& d) {
        return d.box_width > 0 ? compare_cell::ofInt(d.*member) : compare_cell::null();
    });
}

std::function<compare_cell(const compare_row&)> name(int side)
{
    return [side](const compare_row& r) {
        return r.paths[side].isEmpty() ? compare_cell::null() : compare_cell::ofFileName(r.names[side]);
    };
}

} // namespace

const std::vector<compare_column>& compareColumns()
{
    using D = const mokq_ImageDifference&;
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

// The histogram of signed differences of two decoded images.

// std
#include <algorithm>
#include <vector>

// Local
#include "mokq_difference_histogram.h"
#include "mokq_matrix.h"

namespace {

// Counts the signed differences of two images over their common top-left area and groups them into
// bins of whole units. Both sides are checked first; then one pass over the pixels fills an exact
// table per channel, with one entry per possible plane difference, and the bin range and width are
// derived from the entries in use. The pixels are therefore read once, however wide the range
// turns out to be.
bool checkSide(const mokq_CompareSide& side, const char* which, QString* error)
{
    auto fail = [&](const char* why) {
        if (error)
            *error = QStringLiteral("%1 image: %2").arg(QLatin1String(which), QLatin1String(why));
        return false;
    };
    for (const mokq_ImageMatrix* p : side.planes) {
        if (!p || p->IsEmpty())
            return fail("no image planes");
        if (p->rows != side.planes[0]->rows || p->columns != side.planes[0]->columns)
            return fail("planes of unequal sizes");
    }
    if (side.width < 0 || side.height < 0 || side.width > side.planes[0]->columns
        || side.height > side.planes[0]->rows)
        return fail("image size outside its planes");
    return true;
}

} // namespace

int mokq_DifferenceHistogram::binOf(int difference) const
{
    if (difference < low || difference > high || bin_width < 1)
        return -1;
    // With low = -100, high = 155 and a width of 3, a difference of 155 gives 255 / 3 = 85, the
    // last of 86 bins. The cap keeps the index inside the list.
    return std::min(bins() - 1, (difference - low) / bin_width);
}

qint64 mokq_DifferenceHistogram::largestCount() const
{
    qint64 best = 0;
    for (const QVector<qint64>& list : counts)
        for (qint64 v : list)
            best = std::max(best, v);
    return best;
}

bool differenceHistogram_MI(const mokq_CompareSide& first, const mokq_CompareSide& second,
                            mokq_DifferenceHistogram* result, int max_bins, QString* error)
{
    if (!result || !checkSide(first, "first", error) || !checkSide(second, "second", error))
        return false;
    // Built aside and copied at the end, so a failed check leaves the caller's result as it was.
    mokq_DifferenceHistogram out;
    const bool eight = first.depth > 0 && first.depth <= 8 && second.depth > 0 && second.depth <= 8;
    out.unit_bits = eight ? 8 : 16;
    out.peak = eight ? 255 : 65535;
    out.unit_scale = eight ? 257 : 1;
    const int w0 = first.width > 0 ? first.width : first.planes[0]->columns;
    const int h0 = first.height > 0 ? first.height : first.planes[0]->rows;
    const int w1 = second.width > 0 ? second.width : second.planes[0]->columns;
    const int h1 = second.height > 0 ? second.height : second.planes[0]->rows;
    const int width = std::min(w0, w1), height = std::min(h0, h1);
    const int rows0 = first.planes[0]->rows, rows1 = second.planes[0]->rows;

    // One count per possible difference in plane values, then in units.
    const int span = 2 * 65535 + 1;
    std::vector<qint64> exact[3];
    for (std::vector<qint64>& e : exact)
        e.assign(span, 0);
    for (int y = 0; y < height; ++y)   // from the top of both images
        for (int c = 0; c < 3; ++c) {
            const unsigned short* a = first.planes[c]->Row(rows0 - 1 - y);
            const unsigned short* b = second.planes[c]->Row(rows1 - 1 - y);
            // Points at the entry for difference 0, so the index may be negative: -65535 reaches
            // entry 0 and 65535 the last one.
            qint64* e = exact[c].data() + 65535;
            for (int x = 0; x < width; ++x)
                ++e[int(a[x]) - int(b[x])];
        }
    out.compared_pixels = qint64(width) * height;

    // Units: 8-bit differences are multiples of 257; rounding keeps any
    // other value of such a pair in its nearest unit.
    auto unitOf = [&out](int plane) {
        // Rounds on the magnitude, so both signs behave alike: at a scale of 257, 300 gives (300 +
        // 128) / 257 = 1 and -300 gives -1.
        return plane >= 0 ? (plane + out.unit_scale / 2) / out.unit_scale
                          : -((-plane + out.unit_scale / 2) / out.unit_scale);
    };
    int low = 0, high = 0;
    for (const std::vector<qint64>& e : exact)
        for (int i = 0; i < span; ++i)
            if (e[i]) {
                low = std::min(low, unitOf(i - 65535));
                high = std::max(high, unitOf(i - 65535));
            }
    // Equal images would leave a single unit; widening to [-1, 1] gives the range some width on
    // both sides of 0.
    if (low == 0 && high == 0) {
        low = -1;
        high = 1;
    }
    out.low = low;
    out.high = high;
    const int units = high - low + 1;
    const int bins_wanted = std::max(1, max_bins);
    // Both divisions round up, so the bins cover the whole range without passing max_bins: 256
    // units in at most 100 bins give a width of 355 / 100 = 3 and 258 / 3 = 86 bins.
    out.bin_width = (units + bins_wanted - 1) / bins_wanted;
    const int bins = (units + out.bin_width - 1) / out.bin_width;
    for (int c = 0; c < 3; ++c) {
        out.counts[c].fill(0, bins);
        for (int i = 0; i < span; ++i)
            if (exact[c][i])
                out.counts[c][out.binOf(unitOf(i - 65535))] += exact[c][i];
    }
    *result = out;
    return true;
}

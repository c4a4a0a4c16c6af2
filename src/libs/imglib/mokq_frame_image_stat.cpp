// Pixel samples of the current frame pair and their 256-bin histograms.

// std
#include <algorithm>

// Local
#include "mokq_frame_image_stat.h"
#include "mokq_matrix.h"

namespace {

// Samples two images at the same pixel positions and counts the values in 256 bins.
// SetSamplePosition() comes first, then CreatePixelSample() for each side with planes of exactly
// that size, then CreateSampleHistogram(), whose counts the two maximum queries read. The sides
// may keep different subsets of the positions; `taken` records which, and pairedSamples() uses it
// to match them. New positions do not clear samples already read, so both sides have to be read
// again after a change.
constexpr int kBins = 256;
constexpr int kBinWidth = 65536 / kBins;

// splitmix64: a small, fast, well-mixed generator; the same seed gives the
// same positions on every run and machine.
struct SplitMix64 {
    quint64 state;
    quint64 next()
    {
        quint64 z = (state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
};

} // namespace

mokq_FrameImageStat::mokq_FrameImageStat() = default;

void mokq_FrameImageStat::Init()
{
    for (int i = 0; i < 6; ++i) {
        samples[i].clear();
        counts[i].clear();
    }
    bin_lower.clear();
    bin_upper.clear();
    positions.clear();
    taken[0].clear();
    taken[1].clear();
    sample_rows = 0;
    sample_columns = 0;
}

bool mokq_FrameImageStat::SetSamplePosition(int rows, int columns, int n)
{
    positions.clear();
    sample_rows = 0;
    sample_columns = 0;
    if (rows < 1 || columns < 1 || n < 1)
        return false;
    const quint64 total = (quint64)rows * (quint64)columns;
    if (total > 0xffffffffULL)
        return false;  // offsets are 32-bit
    // Never more positions than pixels, so the strata below hold at least one pixel each and the
    // modulus cannot be 0.
    const quint64 k = std::min<quint64>((quint64)n, total);
    // One position in each of k equal strata of the memory order: distinct,
    // spread over the whole image and already ascending.
    SplitMix64 rng{((quint64)rows << 40) ^ ((quint64)columns << 20) ^ (quint64)n ^ 0x5eed5eedULL};
    positions.resize((int)k);
    quint32* out = positions.data();
    for (quint64 i = 0; i < k; ++i) {
        // With 10 pixels and 4 samples the strata are [0, 2), [2, 5), [5, 7) and [7, 10). The
        // product stays below 2^63, since k fits an int and total 32 bits.
        const quint64 lo = i * total / k;
        const quint64 hi = (i + 1) * total / k;
        out[i] = (quint32)(lo + rng.next() % (hi - lo));
    }
    sample_rows = rows;
    sample_columns = columns;
    return true;
}

bool mokq_FrameImageStat::CreatePixelSample(int side, const mokq_ImageMatrix* red,
                                            const mokq_ImageMatrix* green, const mokq_ImageMatrix* blue,
                                            int image_width, int image_height)
{
    if (side < 0 || side > 1)
        return false;
    const mokq_ImageMatrix* planes[3] = {red, green, blue};
    // Cleared before the checks, so a failed read leaves this side empty instead of holding
    // samples of an earlier frame.
    for (int c = 0; c < 3; ++c)
        samples[listIndex(c, side)].clear();
    taken[side].clear();
    if (positions.isEmpty())
        return false;
    for (const mokq_ImageMatrix* m : planes)
        if (!m || m->IsEmpty() || m->rows != sample_rows || m->columns != sample_columns)
            return false;
    const int width = image_width > 0 ? std::min(image_width, sample_columns) : sample_columns;
    const int height = image_height > 0 ? std::min(image_height, sample_rows) : sample_rows;
    // The image sits at the top of its planes and row 0 is at the bottom, so the padding takes the
    // lowest rows: an 80 row image in 100 plane rows begins at row 20.
    const quint32 first_row = quint32(sample_rows - height);
    const int k = positions.size();
    const quint32* pos = positions.constData();
    // Holds indices into `positions`, not offsets, so that both sides can be matched by comparing
    // these numbers.
    QVector<int>& kept = taken[side];
    kept.reserve(k);
    for (int i = 0; i < k; ++i)
        if (pos[i] / quint32(sample_columns) >= first_row && pos[i] % quint32(sample_columns) < quint32(width))
            kept.append(i);
    // One plane at a time, in memory order.
    for (int c = 0; c < 3; ++c) {
        QVector<unsigned short>& list = samples[listIndex(c, side)];
        list.resize(kept.size());
        unsigned short* out = list.data();
        const unsigned short* data = planes[c]->data;
        for (int j = 0; j < kept.size(); ++j)
            out[j] = data[pos[kept[j]]];
    }
    return true;
}

void mokq_FrameImageStat::pairedSamples(int channel, QVector<unsigned short>* xs,
                                        QVector<unsigned short>* ys) const
{
    xs->clear();
    ys->clear();
    if (channel < 0 || channel > 2)
        return;
    const QVector<unsigned short>& a = samples[listIndex(channel, 0)];
    const QVector<unsigned short>& b = samples[listIndex(channel, 1)];
    // The lists do not belong to `taken` when their lengths disagree or when no index was recorded
    // at all; they are then paired by index if equally long, and otherwise both outputs stay
    // empty.
    if (taken[0].size() != a.size() || taken[1].size() != b.size() || (taken[0].isEmpty() && taken[1].isEmpty())) {
        if (a.size() == b.size()) {
            *xs = a;
            *ys = b;
        }
        return;
    }
    // Both lists ascend in position index: walk them together.
    for (int i = 0, j = 0; i < a.size() && j < b.size();) {
        // The smaller index has no partner on the other side and is skipped. Indices 0, 2, 3
        // against 2, 3, 5 give two pairs, for 2 and 3.
        if (taken[0][i] < taken[1][j]) {
            ++i;
        } else if (taken[1][j] < taken[0][i]) {
            ++j;
        } else {
            xs->append(a[i++]);
            ys->append(b[j++]);
        }
    }
}

bool mokq_FrameImageStat::CreateSampleHistogram()
{
    bin_lower.resize(kBins);
    bin_upper.resize(kBins);
    for (int b = 0; b < kBins; ++b) {
        bin_lower[b] = (double)(b * kBinWidth);
        // The upper edge is the last value inside the bin: bin 0 is 0 to 255, bin 255 is 65280 to
        // 65535.
        bin_upper[b] = (double)(b * kBinWidth + kBinWidth - 1);
    }
    bool any = false;
    for (int i = 0; i < 6; ++i) {
        counts[i].fill(0, kBins);
        int* out = counts[i].data();
        for (unsigned short v : qAsConst(samples[i]))
            ++out[v / kBinWidth];
        any = any || !samples[i].isEmpty();
    }
    return any;
}

int mokq_FrameImageStat::getColorMaxFrequency(int channel) const
{
    if (channel < 0 || channel > 2)
        return 0;
    // Stays 0 while the count lists are still empty.
    int best = 0;
    for (int side = 0; side < 2; ++side)
        for (int v : counts[listIndex(channel, side)])
            best = std::max(best, v);
    return best;
}

int mokq_FrameImageStat::GetSideMaxFrequency(int side) const
{
    if (side < 0 || side > 1)
        return 0;
    int best = 0;
    for (int channel = 0; channel < 3; ++channel)
        for (int v : counts[listIndex(channel, side)])
            best = std::max(best, v);
    return best;
}

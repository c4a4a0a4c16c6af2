// Frame statistics: sample positions, samples and histograms.

// std
#include <algorithm>

// Qt
#include <QtTest>

// Local
#include "mokimglib.h"

namespace {

// Drives mokq_FrameImageStat through its steps: SetSamplePosition chooses pixel offsets,
// CreatePixelSample reads three planes of one side at those offsets, and CreateSampleHistogram
// counts the samples into bins. The results stay in the object's public vectors, where the tests
// check them against planes of known content, some built by fillPlane from a function of row and
// column. The steps have to run in that order, and a separate test expects the later ones to be
// refused when no positions are set. A last test times the whole sequence on a large frame.
void fillPlane(mokq_ImageMatrix& m, int rows, int columns, unsigned short (*fn)(int, int))
{
    QVERIFY(m.Alloc(rows, columns));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < columns; ++c)
            m.Put(r, c, fn(r, c));
}

} // namespace

class tst_frame_stat : public QObject
{
    Q_OBJECT

private slots:
    void positions_data();
    void positions();
    void refusesEmptyOrNone();
    void samplesAndHistograms();
    void fourKFrameIsCheap();
};

void tst_frame_stat::positions_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("n");
    QTest::newRow("4K, 10000") << 2160 << 3840 << 10000;
    // Only 15 pixels exist, so 100 requested samples come down to 15.
    QTest::newRow("more than pixels") << 3 << 5 << 100;
    QTest::newRow("all pixels") << 10 << 10 << 100;
    QTest::newRow("one") << 480 << 640 << 1;
    // One sample fewer than there are pixels: the average step is barely above one, where rounding
    // could easily produce a duplicate.
    QTest::newRow("one column") << 1000 << 1 << 999;
}

void tst_frame_stat::positions()
{
    QFETCH(int, rows);
    QFETCH(int, columns);
    QFETCH(int, n);
    mokq_FrameImageStat stat;
    QVERIFY(stat.SetSamplePosition(rows, columns, n));
    // This copy keeps its values when Init clears the object's own vector, so the second run has
    // something to be compared with.
    const QVector<quint32> first = stat.positions;
    const int total = rows * columns;
    QCOMPARE(first.size(), std::min(n, total));
    // Distinct and in memory order.
    for (int i = 1; i < first.size(); ++i)
        QVERIFY(first[i - 1] < first[i]);
    QVERIFY(first.last() < (quint32)total);
    // Spread: every tenth of the image holds its share of samples.
    if (first.size() >= 1000) {
        // Only the 4K row has enough samples to get here. Its 10000 samples should put 1000 in
        // each tenth, and the tolerance is 10000 / 100 + 1 = 101.
        QVector<int> tenths(10, 0);
        for (quint32 p : first)
            ++tenths[(int)((qint64)p * 10 / total)];
        for (int t : tenths)
            QVERIFY(qAbs(t - first.size() / 10) <= first.size() / 100 + 1);
    }
    // The same size and count give the same positions.
    stat.Init();
    // Positions must really be gone, otherwise the comparison after the next call could pass on
    // leftovers.
    QVERIFY(stat.positions.isEmpty());
    QVERIFY(stat.SetSamplePosition(rows, columns, n));
    QCOMPARE(stat.positions, first);
}

void tst_frame_stat::refusesEmptyOrNone()
{
    mokq_FrameImageStat stat;
    QVERIFY(!stat.SetSamplePosition(0, 10, 10));
    QVERIFY(!stat.SetSamplePosition(10, 10, 0));
    // Both calls above were refused, so there are no positions to work from; the maxima below must
    // then read 0.
    QVERIFY(!stat.CreateSampleHistogram());
    mokq_ImageMatrix r, g, b;
    QVERIFY(!stat.CreatePixelSample(0, &r, &g, &b));
    QCOMPARE(stat.getColorMaxFrequency(0), 0);
    QCOMPARE(stat.GetSideMaxFrequency(1), 0);
}

void tst_frame_stat::samplesAndHistograms()
{
    const int rows = 50, columns = 40;
    mokq_ImageMatrix p[6];
    // Values reach 49 * 1000 + 39 = 49039, which fits 16 bits, and differ for every pixel, so a
    // sample taken from the wrong place shows up.
    fillPlane(p[0], rows, columns, [](int r, int c) { return (unsigned short)(r * 1000 + c); });
    fillPlane(p[1], rows, columns, [](int, int) { return (unsigned short)65535; });
    // The left half of the columns is 0 and the right half 300, which gives two neighbouring bins
    // about equal shares.
    fillPlane(p[2], rows, columns, [](int, int c) { return (unsigned short)(c < 20 ? 0 : 300); });
    for (int i = 3; i < 6; ++i)
        fillPlane(p[i], rows, columns, [](int, int) { return (unsigned short)0x7fff; });

    mokq_FrameImageStat stat;
    QVERIFY(stat.SetSamplePosition(rows, columns, 500));
    QVERIFY(stat.CreatePixelSample(0, &p[0], &p[1], &p[2]));
    QVERIFY(stat.CreatePixelSample(1, &p[3], &p[4], &p[5]));
    // A plane of another size is refused for that side.
    mokq_ImageMatrix other;
    QVERIFY(other.Alloc(10, 10));
    QVERIFY(!stat.CreatePixelSample(1, &other, &p[4], &p[5]));
    // Side 1 is sampled again after the refusal, so the histogram does not depend on what the
    // refused call left behind.
    QVERIFY(stat.CreatePixelSample(1, &p[3], &p[4], &p[5]));
    QVERIFY(stat.CreateSampleHistogram());

    for (int i = 0; i < stat.positions.size(); ++i) {
        // Positions count row by row: with 40 columns, position 85 is row 2, column 5.
        const int r = (int)stat.positions[i] / columns, c = (int)stat.positions[i] % columns;
        QCOMPARE(stat.samples[mokq_FrameImageStat::listIndex(0, 0)][i], p[0].Get(r, c));
        QCOMPARE(stat.samples[mokq_FrameImageStat::listIndex(2, 1)][i], (unsigned short)0x7fff);
    }
    QCOMPARE(stat.bin_lower.size(), 256);
    QCOMPARE(stat.bin_upper.size(), 256);
    QCOMPARE(stat.bin_lower.first(), 0.0);
    QCOMPARE(stat.bin_upper.last(), 65535.0);
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(stat.counts[i].size(), 256);
        int sum = 0;
        for (int v : stat.counts[i])
            sum += v;
        // Each sample lands in exactly one bin, including the extreme values 0 and 65535.
        QCOMPARE(sum, 500);
    }
    // Green of side 0 is all 65535: one full bin; side 1 is all mid-grey.
    QCOMPARE(stat.counts[mokq_FrameImageStat::listIndex(1, 0)].last(), 500);
    // Bins are 256 values wide here, so 0x7fff, or 32767, falls in bin 127.
    QCOMPARE(stat.counts[mokq_FrameImageStat::listIndex(1, 1)][0x7fff / 256], 500);
    QCOMPARE(stat.getColorMaxFrequency(1), 500);
    QCOMPARE(stat.GetSideMaxFrequency(0), 500);
    const QVector<int>& blue = stat.counts[mokq_FrameImageStat::listIndex(2, 0)];
    QCOMPARE(blue[0] + blue[1], 500);  // 0 and 300 fall in the first two bins
    // An even spread gives about 250 each; the bound of 150 catches sampling that favours one half
    // of the columns.
    QVERIFY(blue[0] > 150 && blue[1] > 150);
    // Colours run from 0 to 2, so 3 is just past the end, and -1 is no side; both must give 0.
    QCOMPARE(stat.getColorMaxFrequency(3), 0);
    QCOMPARE(stat.GetSideMaxFrequency(-1), 0);
}

void tst_frame_stat::fourKFrameIsCheap()
{
    const int rows = 2160, columns = 3840;
    mokq_ImageMatrix p[6];
    for (auto& m : p) {
        QVERIFY(m.Alloc(rows, columns));
        m.Fill(1234);
    }
    mokq_FrameImageStat stat;
    QElapsedTimer timer;
    // About 1.07 seconds in nanoseconds, a start value far above the limit, so rounds that are all
    // slow still fail.
    qint64 best = 1 << 30;
    // The fastest of five rounds counts, which filters out interruptions by other processes. Init
    // comes before the timer starts, so each round computes its positions anew but clearing is not
    // timed.
    for (int round = 0; round < 5; ++round) {
        stat.Init();
        timer.start();
        QVERIFY(stat.SetSamplePosition(rows, columns, 10000));
        QVERIFY(stat.CreatePixelSample(0, &p[0], &p[1], &p[2]));
        QVERIFY(stat.CreatePixelSample(1, &p[3], &p[4], &p[5]));
        QVERIFY(stat.CreateSampleHistogram());
        best = std::min(best, timer.nsecsElapsed());
    }
    // Well under the 2 ms the viewer allows (the benchmark measures it
    // exactly); a loose bound keeps a busy machine from failing the test.
    QVERIFY2(best < 10 * 1000 * 1000, qPrintable(QString::number(best)));
}

QTEST_APPLESS_MAIN(tst_frame_stat)
#include "tst_frame_stat.moc"

// The comparison engine: exact figures against a plain reference and hand
// counts, orientation of the bounding box, no overflow at the largest image
// size, the difference planes, and agreement with ImageMagick's compare.

// std
#include <cmath>
#include <cstdint>
#include <random>

// Qt
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

// Local
#include "mokimglib.h"
#include "tweyn_test_support.h"

using tweyn_test::Rgb16;
using tweyn_test::v8;

namespace {

// Three planes of one image, row 0 at the bottom as the loader fills them.
struct Planes {
    mokq_ImageMatrix p[3];
    bool alloc(int w, int h)
    {
        return p[0].Alloc(h, w) && p[1].Alloc(h, w) && p[2].Alloc(h, w);
    }
    // Sample at (x, y from the top).
    unsigned short& at(int c, int x, int y) { return p[c].Row(p[c].rows - 1 - y)[x]; }
    mokq_CompareSide side(int depth = 16) const { return mokq_CompareSide(&p[0], &p[1], &p[2], depth); }
};

// Straightforward sums over the common top-left area.
struct Reference {
    uint64_t sum[3] = {}, square[3] = {}, count[3] = {}, any = 0;
    unsigned max[3] = {};
    int left = INT_MAX, right = -1, top = INT_MAX, bottom = -1;
};

Reference reference(Planes& a, Planes& b, unsigned limit)
{
    Reference r;
    const int w = std::min(a.p[0].columns, b.p[0].columns);
    const int h = std::min(a.p[0].rows, b.p[0].rows);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            bool beyond = false;
            for (int c = 0; c < 3; ++c) {
                const unsigned d = (unsigned)std::abs(a.at(c, x, y) - b.at(c, x, y));
                r.sum[c] += d;
                r.square[c] += (uint64_t)d * d;
                r.max[c] = std::max(r.max[c], d);
                r.count[c] += d > limit;
                beyond = beyond || d > limit;
            }
            if (beyond) {
                ++r.any;
                r.left = std::min(r.left, x);
                r.right = std::max(r.right, x);
                r.top = std::min(r.top, y);
                r.bottom = std::max(r.bottom, y);
            }
        }
    return r;
}

// Image written as a 16-bit or 8-bit PNG from the given planes.
bool writePng(const QString& path, Planes& planes, int depth)
{
    const int w = planes.p[0].columns, h = planes.p[0].rows;
    return tweyn_test::writeImage(path, w, h, depth, [&](int x, int y) {
        return Rgb16{planes.at(0, x, y), planes.at(1, x, y), planes.at(2, x, y)};
    });
}

// One figure from `compare -metric`: the raw value, or with `normalized`
// the value in parentheses. NaN when compare failed.
double imageMagickMetric(const QString& metric, const QString& a, const QString& b, bool normalized)
{
    QProcess p;
    p.start("compare", {"-precision", "15", "-metric", metric, "-fuzz", "0", a, b, "null:"});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() > 1)
        return std::nan("");
    const QString text = QString::fromLatin1(p.readAllStandardError()).trimmed();
    if (text == "inf")
        return std::numeric_limits<double>::infinity();
    const int open = text.indexOf('(');
    if (normalized)
        return open < 0 ? std::nan("") : text.mid(open + 1, text.indexOf(')') - open - 1).toDouble();
    bool ok = false;
    const double v = (open < 0 ? text : text.left(open)).trimmed().toDouble(&ok);
    return ok ? v : std::nan("");
}

} // namespace

class tst_image_compare : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(tmp.isValid());
    }

    // Random images against the plain sums: vector bodies, scalar tails,
    // thread bands, thresholds, 8-bit units and the common area of
    // unequal sizes.
    void matchesReference_data()
    {
        QTest::addColumn<int>("w1");
        QTest::addColumn<int>("h1");
        QTest::addColumn<int>("w2");
        QTest::addColumn<int>("h2");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("threshold");
        QTest::addColumn<int>("spread");   // largest difference planted, plane values
        QTest::addColumn<int>("threads");

        QTest::newRow("one pixel") << 1 << 1 << 1 << 1 << 16 << 0 << 65535 << 1;
        QTest::newRow("tails 7 and 9 wide") << 7 << 5 << 9 << 5 << 16 << 0 << 65535 << 1;
        QTest::newRow("full range, 4 bands") << 1031 << 517 << 1031 << 517 << 16 << 0 << 65535 << 4;
        QTest::newRow("threshold 1000") << 640 << 480 << 640 << 480 << 16 << 1000 << 4000 << 3;
        QTest::newRow("sizes differ") << 333 << 200 << 301 << 257 << 16 << 0 << 300 << 2;
        QTest::newRow("8-bit units, threshold 2") << 129 << 65 << 129 << 65 << 8 << 2 << 255 << 1;
        QTest::newRow("widest row") << 16384 << 3 << 16384 << 3 << 16 << 7 << 65535 << 1;
    }
    void matchesReference()
    {
        QFETCH(int, w1);
        QFETCH(int, h1);
        QFETCH(int, w2);
        QFETCH(int, h2);
        QFETCH(int, depth);
        QFETCH(int, threshold);
        QFETCH(int, spread);
        QFETCH(int, threads);

        std::mt19937 rng(w1 * 131 + h2);
        Planes a, b;
        QVERIFY(a.alloc(w1, h1) && b.alloc(w2, h2));
        const int scale = depth == 8 ? 257 : 1;
        for (int c = 0; c < 3; ++c) {
            for (size_t i = 0; i < a.p[c].Count(); ++i)
                a.p[c].data[i] = (unsigned short)((rng() % 65536) / scale * scale);
            for (size_t i = 0; i < b.p[c].Count(); ++i) {
                // Most samples equal where the areas overlap, some far apart.
                const int base = i < a.p[c].Count() ? a.p[c].data[i] : 0;
                const int d = rng() % 4 == 0 ? (int)(rng() % (spread / scale + 1)) * scale : 0;
                b.p[c].data[i] = (unsigned short)(base + d <= 65535 ? base + d : std::max(0, base - d));
            }
        }

        mokq_CompareOptions options;
        options.threshold = threshold;
        options.threads = threads;
        mokq_ImageDifference r;
        QVERIFY(compareImages_MI(a.side(depth), b.side(depth), options, &r));

        const Reference ref = reference(a, b, (unsigned)(threshold * scale));
        const double n = (double)std::min(w1, w2) * std::min(h1, h2);
        QCOMPARE(r.compared_pixels, (qint64)n);
        QCOMPARE(r.padding_pixels[0], (qint64)w1 * h1 - (qint64)n);
        QCOMPARE(r.padding_pixels[1], (qint64)w2 * h2 - (qint64)n);
        QCOMPARE(r.size_differs, w1 != w2 || h1 != h2);
        QCOMPARE(r.peak, depth == 8 ? 255 : 65535);
        uint64_t square = 0;
        for (int c = 0; c < 3; ++c) {
            const mokq_ChannelDifference& f = r.channels[c];
            QCOMPARE(r.max_abs_plane[c], (int)ref.max[c]);
            QCOMPARE(f.max_abs, (int)ref.max[c] / scale);
            QCOMPARE(f.differing, (qint64)ref.count[c]);
            QCOMPARE(f.mean_abs, (double)ref.sum[c] / n / scale);
            QCOMPARE(f.mse, (double)ref.square[c] / n / ((double)scale * scale));
            square += ref.square[c];
        }
        QCOMPARE(r.overall.mse, (double)square / (3 * n) / ((double)scale * scale));
        QCOMPARE(r.overall.differing, (qint64)ref.any);
        QCOMPARE(r.overall.differing_share, (double)ref.any / n);
        if (ref.any == 0) {
            QCOMPARE(r.box_width, 0);
        } else {
            QCOMPARE(r.box_x, ref.left);
            QCOMPARE(r.box_y, ref.top);
            QCOMPARE(r.box_width, ref.right - ref.left + 1);
            QCOMPARE(r.box_height, ref.bottom - ref.top + 1);
        }

        // Any thread count gives the same figures.
        options.threads = 1;
        mokq_ImageDifference single;
        QVERIFY(compareImages_MI(a.side(depth), b.side(depth), options, &single));
        QCOMPARE(single.overall.mse, r.overall.mse);
        QCOMPARE(single.overall.differing, r.overall.differing);
    }

    // Hand-counted 4 x 3 pair: figures, the box with y from the top, and
    // padding of a taller second image that sits below the compared area.
    void handCounted()
    {
        Planes a, b;
        QVERIFY(a.alloc(4, 3) && b.alloc(4, 5));
        for (int c = 0; c < 3; ++c) {
            a.p[c].Fill(1000);
            b.p[c].Fill(1000);
        }
        // Differences at (1, 0) red 300 and (2, 1) blue 40, y from the top;
        // the second image's extra rows 3 and 4 differ and are not compared.
        b.at(0, 1, 0) = 1300;
        b.at(2, 2, 1) = 960;
        for (int x = 0; x < 4; ++x)
            b.at(1, x, 4) = 0;

        mokq_ImageDifference r;
        mokq_CompareOptions options;
        options.threshold = 39;
        QVERIFY(compareImages_MI(a.side(), b.side(), options, &r));
        QCOMPARE(r.compared_width, 4);
        QCOMPARE(r.compared_height, 3);
        QCOMPARE(r.padding_pixels[0], qint64(0));
        QCOMPARE(r.padding_pixels[1], qint64(8));
        QCOMPARE(r.channels[0].max_abs, 300);
        QCOMPARE(r.channels[1].max_abs, 0);
        QCOMPARE(r.channels[2].max_abs, 40);
        QCOMPARE(r.overall.max_abs, 300);
        QCOMPARE(r.channels[0].mse, 300.0 * 300.0 / 12);
        QCOMPARE(r.overall.mse, (300.0 * 300.0 + 40.0 * 40.0) / 36);
        QCOMPARE(r.overall.mean_abs, 340.0 / 36);
        QCOMPARE(r.channels[1].psnr, std::numeric_limits<double>::infinity());
        QVERIFY(qAbs(r.channels[0].psnr - 10 * std::log10(65535.0 * 65535.0 * 12 / 90000.0)) < 1e-9);
        QCOMPARE(r.overall.differing, qint64(2));
        QCOMPARE(r.box_x, 1);
        QCOMPARE(r.box_y, 0);
        QCOMPARE(r.box_width, 2);
        QCOMPARE(r.box_height, 2);

        // A threshold of 40 leaves only the red pixel.
        options.threshold = 40;
        QVERIFY(compareImages_MI(a.side(), b.side(), options, &r));
        QCOMPARE(r.overall.differing, qint64(1));
        QCOMPARE(r.channels[2].differing, qint64(0));
        QCOMPARE(r.box_height, 1);

        // Planes enlarged to the common size, passed with the image's size,
        // give the same figures.
        QVERIFY(a.p[0].Expand(5, 4, 0x7fff, false) && a.p[1].Expand(5, 4, 0x7fff, false)
                && a.p[2].Expand(5, 4, 0x7fff, false));
        mokq_ImageDifference expanded;
        mokq_CompareSide first = a.side();
        first.width = 4;
        first.height = 3;
        QVERIFY(compareImages_MI(first, b.side(), options, &expanded));
        QCOMPARE(expanded.overall.mse, r.overall.mse);
        QCOMPARE(expanded.padding_pixels[1], qint64(8));
        QCOMPARE(expanded.box_y, 0);
    }

    void refusesBadSides()
    {
        Planes a, b;
        QVERIFY(a.alloc(4, 4) && b.alloc(4, 4));
        mokq_ImageDifference r;
        QString error;
        mokq_CompareSide missing = a.side();
        missing.planes[2] = nullptr;
        QVERIFY(!compareImages_MI(missing, b.side(), {}, &r, &error));
        QVERIFY(error.contains("first"));
        mokq_ImageMatrix narrow;
        QVERIFY(narrow.Alloc(4, 3));
        mokq_CompareSide unequal = b.side();
        unequal.planes[1] = &narrow;
        QVERIFY(!compareImages_MI(a.side(), unequal, {}, &r, &error));
        QVERIFY(error.contains("second"));
        mokq_CompareSide outside = a.side();
        outside.width = 5;
        QVERIFY(!compareImages_MI(outside, b.side(), {}, &r, &error));
    }

    // The largest image the loader accepts, every sample at full
    // difference: the sums reach 2.9e17 per channel and must stay exact.
    void largestImageDoesNotOverflow()
    {
        mokq_ImageMatrix black, white;
        QVERIFY(black.Alloc(8192, 8192) && white.Alloc(8192, 8192));
        black.Fill(0);
        white.Fill(65535);
        const mokq_CompareSide a(&black, &black, &black), b(&white, &white, &white);
        mokq_ImageDifference r;
        QVERIFY(compareImages_MI(a, b, {}, &r));
        QCOMPARE(r.overall.max_abs, 65535);
        QCOMPARE(r.overall.mean_abs, 65535.0);
        QCOMPARE(r.overall.mse, 65535.0 * 65535.0);
        QCOMPARE(r.overall.psnr, 0.0);
        QCOMPARE(r.overall.differing, qint64(8192) * 8192);
        QCOMPARE(r.overall.differing_share, 1.0);
        QCOMPARE(r.box_width, 8192);
        QCOMPARE(r.box_height, 8192);
    }

    // Absolute differences land at the top-left of planes of the common
    // size, padding elsewhere, rows counted from the bottom.
    void differencePlanes()
    {
        Planes a, b;
        QVERIFY(a.alloc(3, 2) && b.alloc(2, 3));
        for (int c = 0; c < 3; ++c) {
            a.p[c].Fill(500);
            b.p[c].Fill(500);
        }
        a.at(0, 0, 0) = 100;   // top-left red: 400
        b.at(2, 1, 1) = 65535; // blue at (1, 1): 65035
        mokq_ImageMatrix d[3];
        QVERIFY(differencePlanes_MI(a.side(), b.side(), &d[0], &d[1], &d[2], 7));
        QCOMPARE(d[0].rows, 3);
        QCOMPARE(d[0].columns, 3);
        QCOMPARE(d[0].Get(2, 0), (unsigned short)400);  // y 0 from the top is row 2
        QCOMPARE(d[2].Get(1, 1), (unsigned short)65035);
        QCOMPARE(d[1].Get(2, 1), (unsigned short)0);
        QCOMPARE(d[0].Get(2, 2), (unsigned short)7);     // only the first image is 3 wide
        QCOMPARE(d[0].Get(0, 0), (unsigned short)7);     // only the second is 3 tall
    }

    // Figures of ImageMagick's compare on the same files, decoded by the
    // loader: AE with -fuzz 0, PSNR, RMSE and MAE (normalised to the peak).
    void agreesWithImageMagick_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("depth1");
        QTest::addColumn<int>("depth2");
        QTest::newRow("16-bit noise, small offsets") << "noise" << 16 << 16;
        QTest::newRow("16-bit gradient, one pixel") << "pixel" << 16 << 16;
        QTest::newRow("16-bit, full-range flips") << "flips" << 16 << 16;
        QTest::newRow("8-bit noise") << "noise" << 8 << 8;
        QTest::newRow("8-bit against 16-bit") << "noise" << 8 << 16;
        QTest::newRow("identical") << "same" << 16 << 16;
    }
    void agreesWithImageMagick()
    {
        QFETCH(QString, kind);
        QFETCH(int, depth1);
        QFETCH(int, depth2);
        if (QStandardPaths::findExecutable("compare").isEmpty())
            QSKIP("ImageMagick's compare is not installed");

        const int w = 97, h = 61;
        Planes a, b;
        QVERIFY(a.alloc(w, h) && b.alloc(w, h));
        std::mt19937 rng(depth1 * 7 + depth2 + kind.size());
        for (int c = 0; c < 3; ++c)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int va = (x * 677 + y * 1031 + c * 20000) % 65536;
                    if (depth1 == 8)
                        va = va / 257 * 257;
                    int vb = va;
                    // The PNG writer stores 16-bit samples that are all
                    // multiples of 257 as 8-bit, so a 16-bit side gets others.
                    if (kind == "noise" && rng() % 3 == 0)
                        vb = std::min(65535, va + (int)(rng() % 40) * (depth2 == 16 ? 251 : 257));
                    else if (kind == "pixel" && x == 50 && y == 20 && c == 1)
                        vb = va > 30000 ? va - 30000 : va + 30000;
                    else if (kind == "flips" && (x + y + c) % 5 == 0)
                        vb = 65535 - va;
                    if (depth2 == 8)
                        vb = vb / 257 * 257;
                    a.at(c, x, y) = (unsigned short)va;
                    b.at(c, x, y) = (unsigned short)vb;
                }
        const QString pa = tmp.filePath(QString("%1_%2_%3_a.png").arg(kind).arg(depth1).arg(depth2));
        const QString pb = tmp.filePath(QString("%1_%2_%3_b.png").arg(kind).arg(depth1).arg(depth2));
        QVERIFY(writePng(pa, a, depth1) && writePng(pb, b, depth2));

        mokq_ImageInfo info[2];
        Planes da, db;
        QVERIFY(magickLoadImage_MI(pa, &info[0], &da.p[0], &da.p[1], &da.p[2]));
        QVERIFY(magickLoadImage_MI(pb, &info[1], &db.p[0], &db.p[1], &db.p[2]));
        mokq_ImageDifference r;
        QVERIFY(compareImages_MI(da.side(info[0].depth), db.side(info[1].depth), {}, &r));
        QCOMPARE(r.unit_bits, depth1 == 8 && depth2 == 8 ? 8 : 16);

        const double ae = imageMagickMetric("AE", pa, pb, false);
        const double psnr = imageMagickMetric("PSNR", pa, pb, false);
        const double rmse = imageMagickMetric("RMSE", pa, pb, true);
        const double mae = imageMagickMetric("MAE", pa, pb, true);
        QVERIFY2(!std::isnan(ae) && !std::isnan(psnr) && !std::isnan(rmse) && !std::isnan(mae),
                 "compare gave no figure");
        QCOMPARE((qint64)ae, r.overall.differing);
        if (r.identical)
            QCOMPARE(psnr, std::numeric_limits<double>::infinity());
        else
            QVERIFY2(qAbs(psnr - r.overall.psnr) < 1e-6, qPrintable(QString("%1 vs %2").arg(psnr).arg(r.overall.psnr)));
        QVERIFY2(qAbs(rmse - r.overall.rmse / r.peak) < 1e-9, qPrintable(QString("%1 vs %2").arg(rmse).arg(r.overall.rmse / r.peak)));
        QVERIFY2(qAbs(mae - r.overall.mean_abs / r.peak) < 1e-9, qPrintable(QString("%1 vs %2").arg(mae).arg(r.overall.mean_abs / r.peak)));
    }
};

QTEST_GUILESS_MAIN(tst_image_compare)
#include "tst_image_compare.moc"

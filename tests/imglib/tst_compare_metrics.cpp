// SSIM, CIEDE2000, alpha modes and masks of the comparison engine, against
// computations written straight from the formulas, the published CIEDE2000
// test pairs, and alpha fixtures written as raw PNG bytes.

// std
#include <cmath>
#include <array>
#include <random>

// Qt
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

// Local
#include "bad_fixtures.h"
#include "codec_fixtures.h"
#include "mokimglib.h"
#include "tweyn_test_support.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Planes of one image, row 0 at the bottom, with an optional alpha plane.
struct Planes {
    // Indices 0, 1 and 2 serve as red, green and blue wherever a test converts to L*a*b*. Samples
    // keep the 16-bit range whatever the depth says.
    mokq_ImageMatrix p[3];
    // Stays unallocated until alpha() is first called. side() passes it on only once has_alpha is
    // set, so an image without alpha hands over a null pointer.
    mokq_ImageMatrix a;
    bool has_alpha = false;
    // Travels with the planes into the compare side and rescales nothing here. A test that sets it
    // to 8 has to store multiples of 257 itself, for example 200 * 257 = 51400 for an 8-bit 200.
    int depth = 16;

    // Takes width first, while Alloc takes rows first, so the two arguments swap places below.
    // Filling the three planes with one value makes the starting image a uniform grey, black by
    // default.
    Planes(int w, int h, unsigned short value = 0)
    {
        for (mokq_ImageMatrix& m : p) {
            m.Alloc(h, w);
            m.Fill(value);
        }
    }
    int width() const { return p[0].columns; }
    int height() const { return p[0].rows; }
    // Sample at (x, y from the top).
    unsigned short& at(int c, int x, int y) { return p[c].Row(p[c].rows - 1 - y)[x]; }
    unsigned short get(int c, int x, int y) const { return p[c].Row(p[c].rows - 1 - y)[x]; }
    void set(int x, int y, unsigned short v)
    {
        for (int c = 0; c < 3; ++c)
            at(c, x, y) = v;
    }
    // The first call creates the plane and makes it opaque, so setting one pixel gives the whole
    // image an alpha channel with 65535 everywhere else. Even a call that only reads has this
    // effect.
    unsigned short& alpha(int x, int y)
    {
        if (!has_alpha) {
            a.Alloc(height(), width());
            a.Fill(65535);
            has_alpha = true;
        }
        return a.Row(a.rows - 1 - y)[x];
    }
    // The result is built from pointers to this object's planes, so the Planes must outlive the
    // side and any comparison that uses it. Build it after the alpha and depth have been set,
    // since both are picked up at this moment.
    mokq_CompareSide side() const
    {
        mokq_CompareSide s(&p[0], &p[1], &p[2], depth);
        s.alpha = has_alpha ? &a : nullptr;
        return s;
    }
};

// SSIM of one channel from the formula: 11 x 11 Gaussian (sigma 1.5)
// weights summed directly over each window lying inside the image, in
// double, values in units of the peak.
double referenceSsim(const Planes& x, const Planes& y, int c, const mokq_CompareMask* mask = nullptr)
{
    // The weights are stored unnormalised and their sum is kept in total. Dividing by total at
    // each use makes the 121 weights add up to 1, with the peak at index (5, 5), the window's
    // centre.
    double w[11][11], total = 0;
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 11; ++j)
            total += w[i][j] = std::exp(-((i - 5) * (i - 5) + (j - 5) * (j - 5)) / (2 * 1.5 * 1.5));
    // Samples are divided by 65535 below, so the dynamic range is 1 and the constants are plain
    // squares. They also keep the quotient defined when both windows are black or flat, where it
    // would otherwise be 0 / 0.
    const double c1 = 0.01 * 0.01, c2 = 0.03 * 0.03;
    double sum = 0;
    int n = 0;
    // Windows slide by one pixel and stay inside the image, giving (width - 10) * (height - 10)
    // positions: a 30 x 26 image has 20 * 16 = 320.
    for (int top = 0; top + 11 <= x.height(); ++top)
        for (int left = 0; left + 11 <= x.width(); ++left) {
            // The mask is asked about the centre pixel alone. A window that is kept still reads
            // samples of left-out pixels when they lie within 5 pixels of its centre.
            if (mask && !mask->compared(left + 5, top + 5))
                continue;
            // The means need a pass of their own, because the variances and the covariance below
            // are sums of deviations from the finished means.
            double mx = 0, my = 0;
            for (int i = 0; i < 11; ++i)
                for (int j = 0; j < 11; ++j) {
                    mx += w[i][j] / total * x.get(c, left + j, top + i) / 65535.0;
                    my += w[i][j] / total * y.get(c, left + j, top + i) / 65535.0;
                }
            double vx = 0, vy = 0, cov = 0;
            for (int i = 0; i < 11; ++i)
                for (int j = 0; j < 11; ++j) {
                    const double dx = x.get(c, left + j, top + i) / 65535.0 - mx;
                    const double dy = y.get(c, left + j, top + i) / 65535.0 - my;
                    vx += w[i][j] / total * dx * dx;
                    vy += w[i][j] / total * dy * dy;
                    cov += w[i][j] / total * dx * dy;
                }
            sum += (2 * mx * my + c1) * (2 * cov + c2) / ((mx * mx + my * my + c1) * (vx + vy + c2));
            ++n;
        }
    // At least one window must have been counted. An image below 11 pixels in either direction, or
    // a mask that leaves out every centre, would make this 0 / 0.
    return sum / n;
}

// L*a*b* of an sRGB colour (0..1) from the formulas, in double with pow.
void referenceLab(double r, double g, double b, double out[3])
{
    // The transfer curve has a straight piece near black: 8 / 255 = 0.0314 lies below 0.04045 and
    // is divided by 12.92, while 128 / 255 = 0.502 takes the power branch.
    auto linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    const double R = linear(r), G = linear(g), B = linear(b);
    // The divisors are the sums of their matrix rows, 0.4124 + 0.3576 + 0.1805 = 0.9505 and
    // likewise 1.0890, and the Y row already sums to 1. White therefore gives X = Y = Z = 1, and
    // any grey gives equal X, Y and Z, hence a* = b* = 0.
    const double X = (0.4124 * R + 0.3576 * G + 0.1805 * B) / 0.9505;
    const double Y = 0.2126 * R + 0.7152 * G + 0.0722 * B;
    const double Z = (0.0193 * R + 0.1192 * G + 0.9505 * B) / 1.0890;
    // Below (6/29)^3, about 0.00886, a straight line replaces the cube root. For black it returns
    // 4/29, and 116 * 4/29 - 16 = 0, so L* starts at exactly zero.
    auto f = [](double t) { return t > std::pow(6.0 / 29, 3) ? std::cbrt(t) : t / (3 * std::pow(6.0 / 29, 2)) + 4.0 / 29; };
    out[0] = 116 * f(Y) - 16;
    out[1] = 500 * (f(X) - f(Y));
    out[2] = 200 * (f(Y) - f(Z));
}

// Test rows carry these values as int columns and the test casts them back to Pattern.
enum Pattern { Constant, Checker, Edge, Noise };

// Fills a channel-varying pattern; `shift` moves it right by that many pixels.
void paint(Planes& im, Pattern pattern, unsigned short base, int shift, unsigned seed)
{
    // A generator seeded per call makes the image a function of its arguments: two Noise images
    // with the same seed and base are equal sample by sample, which the identical-image test
    // depends on. Only Noise draws numbers.
    std::mt19937 rng(seed);
    for (int y = 0; y < im.height(); ++y)
        for (int x = 0; x < im.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                int v = base;
                switch (pattern) {
                // The offset per channel keeps the channels apart, so a mix-up of channels shows:
                // base 20000 gives 20000, 23000 and 26000.
                case Constant: v = base + 3000 * c; break;
                case Checker: v = ((x + y) & 1) ? base + 8000 * (c + 1) : base; break;
                // Ignores base. The bright side starts at column width / 2 + shift: with width 24
                // and shift 2, columns 14 to 23 are bright and the rest hold 5000.
                case Edge: v = x - shift >= im.width() / 2 ? 60000 - 5000 * c : 5000; break;
                case Noise: v = base + (int)(rng() % 20000); break;
                }
                // The limit keeps a sum above the 16-bit range from wrapping round to a dark value
                // in the cast.
                im.at(c, x, y) = (unsigned short)std::min(65535, v);
            }
}

// One figure of ImageMagick's compare: the raw value, or with
// `normalized` the one in parentheses. NaN when compare failed.
double imageMagickMetric(const QString& metric, const QString& a, const QString& b, bool normalized)
{
    QProcess p;
    // The metric is what matters here, so null: discards the difference picture compare would
    // otherwise write. A fuzz of 0 makes the smallest difference count, and 15 digits keep the
    // printed figure from limiting the comparison.
    p.start("compare", {"-precision", "15", "-metric", metric, "-fuzz", "0", a, b, "null:"});
    // compare exits with 0 for similar images and 1 for differing ones, and both are usable
    // results. Only codes above 1 report an error, so testing for 0 would throw away most figures
    // wanted here.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() > 1)
        return std::nan("");
    // compare prints the metric on standard error, not on standard output.
    const QString text = QString::fromLatin1(p.readAllStandardError()).trimmed();
    if (text == "inf")
        return std::numeric_limits<double>::infinity();
    // A figure may be followed by its normalised form in parentheses. From "655.35 (0.01)" the
    // normalised request returns 0.01 and the raw one 655.35. Without parentheses the whole text
    // is the raw value and a normalised request gets NaN.
    const int open = text.indexOf('(');
    if (normalized)
        return open < 0 ? std::nan("") : text.mid(open + 1, text.indexOf(')') - open - 1).toDouble();
    bool ok = false;
    const double v = (open < 0 ? text : text.left(open)).trimmed().toDouble(&ok);
    return ok ? v : std::nan("");
}

} // namespace

// QtTest calls a slot ending in _data first and then runs the slot of the same name once per row
// it added. The names must therefore stay paired, and the column names and types must match the
// QFETCH lines.
class tst_compare_metrics : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { tweyn_test::initEnvironment(); }

    void ssimMatchesFormula_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("second");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("threads");
        // A constant pair (no variance: the luminance term alone), a pair
        // with a known variance against a constant, a shifted edge, noise
        // against noise, 8-bit values, and bands on several threads.
        QTest::newRow("constant pair") << 13 << 12 << (int)Constant << (int)Constant << 0 << 16 << 1;
        QTest::newRow("checker vs constant") << 16 << 14 << (int)Checker << (int)Constant << 0 << 16 << 1;
        QTest::newRow("shifted edge") << 24 << 15 << (int)Edge << (int)Edge << 2 << 16 << 1;
        QTest::newRow("noise") << 20 << 17 << (int)Noise << (int)Noise << 0 << 16 << 1;
        // Height 11 is exactly one window, so this row has a single line of windows: 9 * 1 = 9
        // positions.
        QTest::newRow("8-bit edge") << 19 << 11 << (int)Edge << (int)Edge << 1 << 8 << 1;
        QTest::newRow("threads") << 600 << 480 << (int)Noise << (int)Edge << 0 << 16 << 4;
    }

    void ssimMatchesFormula()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, first);
        QFETCH(int, second);
        QFETCH(int, shift);
        QFETCH(int, depth);
        QFETCH(int, threads);
        Planes a(width, height), b(width, height);
        // Different seeds give the two images independent noise, and different bases (20000 and
        // 26000) make the constant patterns differ in brightness.
        paint(a, (Pattern)first, 20000, 0, 1);
        paint(b, (Pattern)second, 26000, shift, 2);
        // Dividing and multiplying by 257 in integers rounds each sample down to one that an 8-bit
        // image can hold: 5000 becomes 19 * 257 = 4883. This runs before the reference reads the
        // planes, so both computations see the same samples.
        if (depth == 8)
            for (Planes* im : {&a, &b}) {
                im->depth = 8;
                for (mokq_ImageMatrix& m : im->p)
                    for (size_t i = 0; i < m.Count(); ++i)
                        m.data[i] = (unsigned short)(m.data[i] / 257 * 257);
            }
        mokq_CompareOptions options;
        options.threads = threads;
        mokq_SsimResult r;
        mokq_ImageMatrix map[3];
        mokq_ImageMatrix* const maps[3] = {&map[0], &map[1], &map[2]};
        QString error;
        QVERIFY2(computeSsim_MI(a.side(), b.side(), options, &r, maps, 0x7fff, &error), qPrintable(error));
        QVERIFY(r.valid);
        // The count follows from the size alone, as no mask is set: 13 x 12 gives 3 * 2 = 6
        // windows.
        QCOMPARE(r.windows, (qint64)(width - 10) * (height - 10));
        if (threads > 1) {
            // The threaded figure equals the one-thread figure; the formula
            // reference would take too long at this size.
            mokq_SsimResult single;
            // Only the thread count changes between the two calls. The allowance of 1e-9 leaves
            // room for sums that are added up in another order.
            options.threads = 1;
            QVERIFY(computeSsim_MI(a.side(), b.side(), options, &single));
            for (int c = 0; c < 3; ++c)
                QVERIFY(std::fabs(single.channels[c] - r.channels[c]) < 1e-9);
            // The rows with one thread cover the formula and the map, so the checks below are not
            // repeated at this size.
            return;
        }
        double mean = 0;
        for (int c = 0; c < 3; ++c) {
            const double expected = referenceSsim(a, b, c);
            QVERIFY2(std::fabs(r.channels[c] - expected) < 1e-4,
                     qPrintable(QString("channel %1: %2, formula %3").arg(c).arg(r.channels[c], 0, 'f', 7).arg(expected, 0, 'f', 7)));
            // The overall figure is expected to weigh the three channels equally, a third each.
            mean += expected / 3;
        }
        QVERIFY(std::fabs(r.overall - mean) < 1e-4);
        // The map holds 1 - SSIM at window centres and 0 at the border.
        QCOMPARE(map[0].rows, height);
        // Row height - 1 is the top one, so this is the top left corner, where no window can be
        // centred.
        QCOMPARE(map[0].Row(height - 1)[0], (unsigned short)0);
        // With two flat images every window yields the same SSIM, so the map at (5, 5), the first
        // window's centre, can be predicted from the channel figure. Channel 0 compares 20000 with
        // 26000: only the luminance term differs from 1, SSIM is about 0.967 and the map holds
        // about 2190. The margin of 8 covers rounding.
        if (first == Constant && second == Constant)
            for (int c = 0; c < 3; ++c)
                QVERIFY(std::abs(map[c].Row(height - 1 - 5)[5] - (int)std::lround((1 - r.channels[c]) * 65535)) <= 8);
    }

    void ssimOfIdenticalAndTooSmall()
    {
        Planes a(40, 30), b(40, 30);
        paint(a, Noise, 1000, 0, 7);
        paint(b, Noise, 1000, 0, 7);
        mokq_SsimResult r;
        QVERIFY(computeSsim_MI(a.side(), b.side(), mokq_CompareOptions(), &r));
        QVERIFY(r.valid);
        // QCOMPARE on doubles allows a tiny relative difference, so this asks for 1 up to
        // rounding, not for identical bits.
        QCOMPARE(r.overall, 1.0);
        // Below the window in one direction: no SSIM, and no error.
        for (QSize size : {QSize(10, 30), QSize(40, 10)}) {
            Planes c(size.width(), size.height()), d(size.width(), size.height());
            // Set to true on purpose: the check after the call then proves that computeSsim_MI
            // clears the flag itself instead of leaving an old result standing.
            r.valid = true;
            QVERIFY(computeSsim_MI(c.side(), d.side(), mokq_CompareOptions(), &r));
            QVERIFY(!r.valid);
        }
        // Exactly the window: one position.
        Planes e(11, 11), f(11, 11, 3000);
        QVERIFY(computeSsim_MI(e.side(), f.side(), mokq_CompareOptions(), &r));
        QVERIFY(r.valid);
        QCOMPARE(r.windows, (qint64)1);
    }

    void ssimLeavesOutMaskedWindows()
    {
        Planes a(30, 26), b(30, 26);
        paint(a, Noise, 1000, 0, 3);
        paint(b, Noise, 1000, 0, 4);
        mokq_CompareMask mask;
        QVERIFY(mask.reset(30, 26));
        // Covers columns 4 to 15 and rows 6 to 14. Window centres lie in columns 5 to 24 and rows
        // 5 to 20, so 11 * 9 = 99 of the 320 windows have a left-out centre and 221 remain.
        QVERIFY(mask.ignoreRegion(4, 6, 12, 9));
        mokq_CompareOptions options;
        options.mask = &mask;
        mokq_SsimResult r;
        QVERIFY(computeSsim_MI(a.side(), b.side(), options, &r));
        for (int c = 0; c < 3; ++c)
            QVERIFY(std::fabs(r.channels[c] - referenceSsim(a, b, c, &mask)) < 1e-4);
        // Guards against a mask that is ignored by both computations: unmasked, there would be 20
        // * 16 windows.
        QVERIFY(r.windows < (qint64)20 * 16);
    }

    // Sharma, Wu and Dalal (2005), Table 1: L*a*b* pairs and their
    // published Delta E 2000.
    void deltaEPublishedPairs_data()
    {
        QTest::addColumn<QVector<double>>("pair");
        QTest::addColumn<double>("expected");
        // A row holds L*, a*, b* of the first colour, the same of the second, then the expected
        // difference. Pairs 9 to 12 step across the point where the two hues are exactly opposite:
        // there the mean hue flips to the other side, and the result jumps from 7.1792 to 7.2195.
        const double t[][7] = {
            {50.0000, 2.6772, -79.7751, 50.0000, 0.0000, -82.7485, 2.0425},
            {50.0000, 3.1571, -77.2803, 50.0000, 0.0000, -82.7485, 2.8615},
            {50.0000, 2.8361, -74.0200, 50.0000, 0.0000, -82.7485, 3.4412},
            {50.0000, -1.3802, -84.2814, 50.0000, 0.0000, -82.7485, 1.0000},
            {50.0000, -1.1848, -84.8006, 50.0000, 0.0000, -82.7485, 1.0000},
            {50.0000, -0.9009, -85.5211, 50.0000, 0.0000, -82.7485, 1.0000},
            {50.0000, 0.0000, 0.0000, 50.0000, -1.0000, 2.0000, 2.3669},
            {50.0000, -1.0000, 2.0000, 50.0000, 0.0000, 0.0000, 2.3669},
            {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0009, 7.1792},
            {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0010, 7.1792},
            {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0011, 7.2195},
            {50.0000, 2.4900, -0.0010, 50.0000, -2.4900, 0.0012, 7.2195},
            {50.0000, -0.0010, 2.4900, 50.0000, 0.0009, -2.4900, 4.8045},
            {50.0000, -0.0010, 2.4900, 50.0000, 0.0010, -2.4900, 4.8045},
            {50.0000, -0.0010, 2.4900, 50.0000, 0.0011, -2.4900, 4.7461},
            {50.0000, 2.5000, 0.0000, 50.0000, 0.0000, -2.5000, 4.3065},
            {50.0000, 2.5000, 0.0000, 73.0000, 25.0000, -18.0000, 27.1492},
            {50.0000, 2.5000, 0.0000, 61.0000, -5.0000, 29.0000, 22.8977},
            {50.0000, 2.5000, 0.0000, 56.0000, -27.0000, -3.0000, 31.9030},
            {50.0000, 2.5000, 0.0000, 58.0000, 24.0000, 15.0000, 19.4535},
            {50.0000, 2.5000, 0.0000, 50.0000, 3.1736, 0.5854, 1.0000},
            {50.0000, 2.5000, 0.0000, 50.0000, 3.2972, 0.0000, 1.0000},
            {50.0000, 2.5000, 0.0000, 50.0000, 1.8634, 0.5757, 1.0000},
            {50.0000, 2.5000, 0.0000, 50.0000, 3.2592, 0.3350, 1.0000},
            {60.2574, -34.0099, 36.2677, 60.4626, -34.1751, 39.4387, 1.2644},
            {63.0109, -31.0961, -5.8663, 62.8187, -29.7946, -4.0864, 1.2630},
            {61.2901, 3.7196, -5.3901, 61.4292, 2.2480, -4.9620, 1.8731},
            {35.0831, -44.1164, 3.7933, 35.0232, -40.0716, 1.5901, 1.8645},
            {22.7233, 20.0904, -46.6940, 23.0331, 14.9730, -42.5619, 2.0373},
            {36.4612, 47.8580, 18.3852, 36.2715, 50.5065, 21.2231, 1.4146},
            {90.8027, -2.0831, 1.4410, 91.1528, -1.6435, 0.0447, 1.4441},
            {90.9257, -0.5406, -0.9208, 88.6381, -0.8985, -0.7239, 1.5381},
            {6.7747, -0.2908, -2.4247, 5.8714, -0.0985, -2.2286, 0.6377},
            {2.0776, 0.0795, -1.1350, 0.9033, -0.0636, -0.5514, 0.9082},
        };
        for (size_t i = 0; i < sizeof t / sizeof t[0]; ++i)
            QTest::newRow(qPrintable(QString("pair %1").arg(i + 1)))
                << QVector<double>(t[i], t[i] + 6) << t[i][6];
    }

    void deltaEPublishedPairs()
    {
        QFETCH(QVector<double>, pair);
        QFETCH(double, expected);
        // The pair is six consecutive doubles, so the second colour starts at offset 3.
        QVERIFY(std::fabs(deltaE2000_MI(pair.constData(), pair.constData() + 3) - expected) < 1e-3);
        // The difference is symmetric.
        QVERIFY(std::fabs(deltaE2000_MI(pair.constData() + 3, pair.constData()) - expected) < 1e-3);
        // The images' float rows, both orders in one call.
        float f[6][2];
        // Column 0 holds the pair as given and column 1 the same pair with the colours exchanged:
        // index 0, the first L*, goes to f[0][0] and to f[3][1]. Both results must then equal the
        // one expected value.
        for (int i = 0; i < 6; ++i) {
            f[i][0] = (float)pair[i];
            f[(i + 3) % 6][1] = (float)pair[i];
        }
        float row[2];
        deltaE2000Row_MI(f[0], f[1], f[2], f[3], f[4], f[5], 2, row);
        for (float e : row)
            QVERIFY2(std::fabs(e - expected) < 1e-3, qPrintable(QString::number(e, 'f', 5)));
    }

    // The images' float rows against the double formula over colour pairs of
    // the sRGB gamut: random pairs, near pairs (small differences, where hue
    // terms cancel), greys against colours, and pairs of nearly and exactly
    // opposite hues.
    void deltaERowAgainstDouble_data()
    {
        QTest::addColumn<bool>("wide");
        QTest::newRow("baseline lanes") << false;
        QTest::newRow("AVX2 lanes") << true;
    }

    void deltaERowAgainstDouble()
    {
        QFETCH(bool, wide);
        // The answer is compared with the request, so the AVX2 row is skipped where the wide lanes
        // cannot be switched on. Running it anyway would merely test the baseline lanes twice.
        if (allowWideDeltaELanes_MI(wide) != wide)
            QSKIP("this processor has no AVX2 with FMA");
        // The lane setting outlives this function. A failing QVERIFY returns early, so the
        // destructor is what guarantees that later tests get the wide lanes allowed again.
        struct Restore {
            ~Restore() { allowWideDeltaELanes_MI(true); }
        } restore;
        // The fixed seed gives both lane widths the same sequence of random numbers, which keeps
        // their results comparable.
        std::mt19937 rng(11);
        auto v = [&rng] { return (unsigned short)(rng() % 65536); };
        std::vector<std::array<double, 6>> pairs;
        for (int i = 0; i < 3000; ++i) {
            const unsigned short r = v(), g = v(), b = v();
            std::array<double, 6> p;
            srgbToLab_MI(r, g, b, p.data());
            // The four kinds take turns, so 3000 pairs give 750 of each.
            switch (i % 4) {
            case 0: srgbToLab_MI(v(), v(), v(), p.data() + 3); break;
            case 1: {
                // Moves a channel by -512 to +512, about two 8-bit steps at most, and clamps in
                // int before narrowing, so 65300 + 512 ends at 65535 instead of wrapping.
                auto near = [&rng](unsigned short c) { return (unsigned short)std::clamp((int)c + (int)(rng() % 1025) - 512, 0, 65535); };
                srgbToLab_MI(near(r), near(g), near(b), p.data() + 3);
                break;
            }
            // A grey has almost no chroma, so its hue angle is next to meaningless and must not
            // disturb the result.
            case 2: srgbToLab_MI(g, g, g, p.data() + 3); break;
            default: {
                // The hue turned by 180 degrees give or take up to a degree.
                const double turn = kPi + (int(rng() % 2001) - 1000) * 1e-3 * kPi / 180 * (i % 8 == 3 ? 0 : 1);
                // Stretches the chroma by 0.5 to 1.49 so that the second colour is not just the
                // mirror image of the first. Together with the lightness offset of -5 to 5, the
                // lightness and chroma terms take part as well.
                const double scale = 0.5 + (rng() % 100) / 100.0;
                p[3] = p[0] + (int(rng() % 11) - 5);
                p[4] = scale * (p[1] * std::cos(turn) - p[2] * std::sin(turn));
                p[5] = scale * (p[1] * std::sin(turn) + p[2] * std::cos(turn));
            }
            }
            pairs.push_back(p);
        }
        // The row function takes one array per component, so the pairs are turned from six values
        // per pair into six columns with one value per pair.
        std::vector<float> rows[6];
        for (const auto& p : pairs)
            for (int c = 0; c < 6; ++c)
                rows[c].push_back((float)p[c]);
        std::vector<float> out(pairs.size());
        deltaE2000Row_MI(rows[0].data(), rows[1].data(), rows[2].data(), rows[3].data(), rows[4].data(),
                         rows[5].data(), (int)pairs.size(), out.data());
        // Within 1e-3 everywhere, within 1e-4 for differences below 10 (the
        // range where tolerances are set).
        double worst = 0, worst_small = 0;
        for (size_t i = 0; i < pairs.size(); ++i) {
            // The double formula on the same float inputs.
            double p[6];
            // Widening the rounded floats back, instead of using the original doubles, keeps the
            // rounding of the input out of the measured error. What remains is the error of the
            // row function itself.
            for (int c = 0; c < 6; ++c)
                p[c] = rows[c][i];
            const double expected = deltaE2000_MI(p, p + 3);
            const double error = std::fabs(out[i] - expected);
            worst = std::max(worst, error);
            if (expected < 10)
                worst_small = std::max(worst_small, error);
        }
        QVERIFY2(worst < 1e-3, qPrintable(QString::number(worst, 'g', 3)));
        QVERIFY2(worst_small < 1e-4, qPrintable(QString::number(worst_small, 'g', 3)));
    }

    void srgbToLab_data()
    {
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("green");
        QTest::addColumn<int>("blue");
        QTest::newRow("white") << 255 << 255 << 255;
        QTest::newRow("black") << 0 << 0 << 0;
        // All three channels lie under 0.04045 of full scale, the largest being 8 / 255 = 0.031,
        // so only the straight piece of the transfer curve is used.
        QTest::newRow("dark, linear segment") << 8 << 5 << 2;
        QTest::newRow("red") << 255 << 0 << 0;
        QTest::newRow("blue") << 0 << 0 << 255;
        QTest::newRow("mid grey") << 128 << 128 << 128;
        QTest::newRow("skin") << 224 << 172 << 105;
    }

    void srgbToLab()
    {
        QFETCH(int, red);
        QFETCH(int, green);
        QFETCH(int, blue);
        double lab[3], expected[3];
        // Multiplying by 257 maps 0..255 onto 0..65535 exactly, so red * 257 / 65535 equals the
        // red / 255 given to the reference.
        srgbToLab_MI((unsigned short)(red * 257), (unsigned short)(green * 257), (unsigned short)(blue * 257), lab);
        referenceLab(red / 255.0, green / 255.0, blue / 255.0, expected);
        for (int i = 0; i < 3; ++i)
            QVERIFY2(std::fabs(lab[i] - expected[i]) < 1e-3,
                     qPrintable(QString("%1: %2, formula %3").arg(i).arg(lab[i]).arg(expected[i])));
        // Greys must come out neutral, which is checked against zero directly and not only against
        // the reference.
        if (red == green && green == blue)
            QVERIFY(std::fabs(lab[1]) < 1e-3 && std::fabs(lab[2]) < 1e-3);
    }

    // Mean, maximum and share above the tolerance over an image, against
    // Delta E of the formula's L*a*b* pixel by pixel; with a mask.
    void deltaEOverImage()
    {
        // A width of 37 is 4 * 8 + 5, so a row does not divide evenly into the eight floats of an
        // AVX2 register and the leftover pixels are tested too.
        Planes a(37, 9), b(37, 9);
        std::mt19937 rng(5);
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 37; ++x)
                for (int c = 0; c < 3; ++c) {
                    // The second image differs by -4 to 4 steps of 8 bits per channel, limited to
                    // 0..255. The differences stay small, where the tolerance of 1.5 has something
                    // to separate.
                    const int v = (int)(rng() % 256);
                    a.at(c, x, y) = (unsigned short)(v * 257);
                    b.at(c, x, y) = (unsigned short)(std::min(255, std::max(0, v + (int)(rng() % 9) - 4)) * 257);
                }
        mokq_CompareMask mask;
        QVERIFY(mask.reset(37, 9));
        // The rows are clipped as well, from -2..17 to 0..8. That leaves out 7 * 9 = 63 of the 333
        // pixels, so the second round of the loop below averages over 270.
        QVERIFY(mask.ignoreRegion(30, -2, 20, 20));  // clipped to columns 30..36
        for (const mokq_CompareMask* m : {(const mokq_CompareMask*)nullptr, (const mokq_CompareMask*)&mask}) {
            double sum = 0, max = 0;
            qint64 above = 0, n = 0;
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 37; ++x) {
                    if (m && !m->compared(x, y))
                        continue;
                    double p[3], q[3];
                    referenceLab(a.get(0, x, y) / 65535.0, a.get(1, x, y) / 65535.0, a.get(2, x, y) / 65535.0, p);
                    referenceLab(b.get(0, x, y) / 65535.0, b.get(1, x, y) / 65535.0, b.get(2, x, y) / 65535.0, q);
                    const double e = deltaE2000_MI(p, q);
                    sum += e;
                    max = std::max(max, e);
                    // Counts strictly greater differences only. The 1.5 has to stay equal to the
                    // tolerance passed to computeDeltaE_MI below.
                    above += e > 1.5;
                    ++n;
                }
            mokq_CompareOptions options;
            options.mask = m;
            mokq_DeltaEResult r;
            mokq_ImageMatrix map;
            QVERIFY(computeDeltaE_MI(a.side(), b.side(), options, 1.5, &r, &map));
            QVERIFY(r.valid);
            QCOMPARE(r.pixels, n);
            QVERIFY(std::fabs(r.mean - sum / n) < 1e-3);
            QVERIFY(std::fabs(r.max - max) < 1e-3);
            // Pixels near the tolerance may fall either side of it.
            QVERIFY(std::abs(r.above - above) <= 1);
            // Uses the engine's own count, not the reference's, so the one pixel of leeway above
            // does not blur this check of the division.
            QVERIFY(std::fabs(r.share - (double)r.above / n) < 1e-12);
            // Row 8 of 9 is the top row, and column 33 lies in the ignored region, so the map must
            // hold 0 there whatever the images contain.
            if (m)
                QCOMPARE(map.Row(8)[33], (unsigned short)0);
        }
    }

    // Threads share the rows of a large image: every row counted once, and
    // the figures those of one thread, to the last bit.
    void deltaEThreadsAsOne()
    {
        // 777 rows do not split evenly over 5 threads (5 * 155 + 2), so a row dropped or counted
        // twice at a boundary would show in the pixel count.
        Planes a(1024, 777), b(1024, 777);
        std::mt19937 rng(3);
        for (int c = 0; c < 3; ++c)
            for (size_t i = 0; i < a.p[c].Count(); ++i) {
                a.p[c].data[i] = (unsigned short)(rng() % 65536);
                b.p[c].data[i] = (unsigned short)(rng() % 65536);
            }
        mokq_CompareOptions options;
        options.threads = 1;
        mokq_DeltaEResult single, threaded;
        QVERIFY(computeDeltaE_MI(a.side(), b.side(), options, 2.3, &single));
        options.threads = 5;
        QVERIFY(computeDeltaE_MI(a.side(), b.side(), options, 2.3, &threaded));
        QCOMPARE(threaded.pixels, (qint64)1024 * 777);
        // Plain equality on purpose. Floating-point addition depends on its order, so this holds
        // only while the sum is built the same way for any number of threads; QCOMPARE would let
        // small deviations pass.
        QVERIFY(threaded.mean == single.mean);
        QVERIFY(threaded.max == single.max);
        QCOMPARE(threaded.above, single.above);
    }

    // Alpha modes on planes: what differs in each.
    void alphaModes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("alphaOnly");  // true: only alpha changes; false: colour under alpha 0 changes
        QTest::addColumn<int>("colour");      // 8-bit grey of both images
        QTest::addColumn<bool>("identical");
        QTest::addColumn<int>("alphaMax");    // -1: alpha not compared
        const int P = (int)mokq_AlphaMode::Premultiply, C = (int)mokq_AlphaMode::Compare, I = (int)mokq_AlphaMode::Ignore;
        // Alpha goes from 255 to 100, a difference of 155. The colour changes along with it: 200
        // stays 200 when opaque and becomes 200 * 100 / 255 = 78 after rounding, so the channels
        // differ by 122.
        QTest::newRow("premultiply, alpha only") << P << true << 200 << false << 155;
        // Black premultiplied by any alpha is still 0, so the colour channels agree and the alpha
        // plane alone reveals the change.
        QTest::newRow("premultiply, alpha only, black") << P << true << 0 << false << 155;
        QTest::newRow("compare, alpha only") << C << true << 200 << false << 155;
        QTest::newRow("ignore, alpha only") << I << true << 200 << true << -1;
        // Alpha 0 turns both 200 and 17 into 0, so the images count as identical. Alpha is still
        // compared, and its largest difference is 0 rather than the -1 that stands for not
        // compared.
        QTest::newRow("premultiply, colour under alpha 0") << P << false << 200 << true << 0;
        QTest::newRow("compare, colour under alpha 0") << C << false << 200 << false << 0;
        QTest::newRow("ignore, colour under alpha 0") << I << false << 200 << false << -1;
    }

    void alphaModes()
    {
        QFETCH(int, mode);
        QFETCH(bool, alphaOnly);
        QFETCH(int, colour);
        QFETCH(bool, identical);
        QFETCH(int, alphaMax);
        Planes a(6, 4, (unsigned short)(colour * 257)), b(6, 4, (unsigned short)(colour * 257));
        // At depth 8 the results are expected in 8-bit steps, which is why the table can say 155
        // although the planes hold 255 * 257 and 100 * 257.
        a.depth = b.depth = 8;
        a.alpha(0, 0) = 65535;
        b.alpha(0, 0) = 65535;
        if (alphaOnly) {
            a.alpha(2, 1) = 255 * 257;
            b.alpha(2, 1) = 100 * 257;
        } else {
            a.alpha(2, 1) = b.alpha(2, 1) = 0;
            b.set(2, 1, 17 * 257);
        }
        mokq_CompareOptions options;
        options.alpha = (mokq_AlphaMode)mode;
        mokq_ImageDifference d;
        QVERIFY(compareImages_MI(a.side(), b.side(), options, &d));
        QCOMPARE(d.identical, identical);
        QCOMPARE(d.alpha_compared, alphaMax >= 0);
        if (alphaMax >= 0)
            QCOMPARE(d.alpha.max_abs, alphaMax);
        // Counts pixels, not channels: the one changed pixel adds 1 even when its three colours
        // and its alpha all differ.
        QCOMPARE(d.overall.differing, identical ? 0 : 1);
        if (!identical) {
            QCOMPARE(d.box_x, 2);
            QCOMPARE(d.box_y, 1);
        }
        // Premultiplied, the colour of a half-transparent change scales.
        if (mode == (int)mokq_AlphaMode::Premultiply && alphaOnly)
            QCOMPARE(d.channels[0].max_abs, colour - (int)std::lround(colour * 100 / 255.0));
    }

    void masksAndIgnoreRegions()
    {
        Planes a(20, 10, 1000), b(20, 10, 1000);
        b.set(3, 2, 9000);    // inside the ignored region
        b.set(15, 8, 5000);   // outside it
        mokq_CompareMask mask;
        QVERIFY(mask.reset(20, 10));
        QVERIFY(mask.ignoreRegion(0, 0, 8, 5));
        // A region that covers no pixel is reported as false and must leave the mask as it was;
        // the count below would expose a change. The next line asks the same of a region with zero
        // width.
        QVERIFY(!mask.ignoreRegion(25, 0, 4, 4));  // wholly outside the image
        QVERIFY(!mask.ignoreRegion(2, 2, 0, 4));
        QCOMPARE(mask.count(), (qint64)(200 - 40));
        mokq_CompareOptions options;
        options.mask = &mask;
        mokq_ImageDifference d;
        QVERIFY(compareImages_MI(a.side(), b.side(), options, &d));
        QCOMPARE(d.compared_pixels, (qint64)160);
        QCOMPARE(d.overall.differing, (qint64)1);
        // 5000 - 1000 from the pixel outside the region. The larger difference of 8000 inside it
        // must not show up.
        QCOMPARE(d.channels[0].max_abs, 4000);
        // The mean divides by the 160 compared pixels, giving 25. Dividing by all 200 would give
        // 20.
        QVERIFY(std::fabs(d.channels[0].mean_abs - 4000.0 / 160) < 1e-9);
        QCOMPARE(d.box_x, 15);
        QCOMPARE(d.box_y, 8);
        QCOMPARE(d.box_width, 1);
        // Only the change inside: nothing differs.
        b.set(15, 8, 1000);
        QVERIFY(compareImages_MI(a.side(), b.side(), options, &d));
        QVERIFY(d.identical);
        QCOMPARE(d.overall.differing, (qint64)0);
        // Difference planes: left-out pixels hold 0.
        b.set(15, 8, 5000);
        mokq_ImageMatrix diff[3];
        QVERIFY(differencePlanes_MI(a.side(), b.side(), options, &diff[0], &diff[1], &diff[2]));
        // Row 7 is y = 2 from the top. The planes differ by 8000 at this pixel, so the 0 comes
        // from the mask.
        QCOMPARE(diff[0].Row(10 - 1 - 2)[3], (unsigned short)0);
        QCOMPARE(diff[0].Row(10 - 1 - 8)[15], (unsigned short)4000);

        // A mask image: black pixels are left out, any other colour compared.
        Planes image(20, 10, 0);
        // The smallest non-zero sample is enough to make a pixel count as not black.
        image.set(15, 8, 1);
        // Starts over from a mask that compares all 200 pixels. Without it the region ignored
        // earlier would still be left out.
        QVERIFY(mask.reset(20, 10));
        QVERIFY(mask.leaveOutBlack(&image.p[0], &image.p[1], &image.p[2]));
        QCOMPARE(mask.count(), (qint64)1);
        QVERIFY(compareImages_MI(a.side(), b.side(), options, &d));
        QCOMPARE(d.compared_pixels, (qint64)1);
        // The share refers to compared pixels as well: one of one differs.
        QCOMPARE(d.overall.differing_share, 1.0);
        Planes wrong(19, 10);
        QVERIFY(!mask.leaveOutBlack(&wrong.p[0], &wrong.p[1], &wrong.p[2]));
        // A mask smaller than the compared area is refused by every metric.
        mokq_CompareMask small;
        // One column short is enough to be refused; the mask is neither stretched nor treated as
        // compared beyond its edge.
        QVERIFY(small.reset(19, 10));
        options.mask = &small;
        QString error;
        QVERIFY(!compareImages_MI(a.side(), b.side(), options, &d, &error));
        QVERIFY(error.contains("mask"));
        mokq_SsimResult s;
        QVERIFY(!computeSsim_MI(a.side(), b.side(), options, &s));
        mokq_DeltaEResult e;
        QVERIFY(!computeDeltaE_MI(a.side(), b.side(), options, 2.3, &e));
    }

    // Alpha decoded from PNG files written byte by byte: RGBA, grey with
    // alpha and a palette with transparency, each against a copy that
    // changes only alpha and a copy that changes only colour under alpha 0.
    void alphaFromFiles_data()
    {
        QTest::addColumn<int>("colourType");
        QTest::newRow("rgba") << 6;
        QTest::newRow("grey+alpha") << 4;
        QTest::newRow("palette+tRNS") << 3;
    }

    void alphaFromFiles()
    {
        QFETCH(int, colourType);
        // Two rows of 3 pixels: (x, y) = (1, 0) is transparent, (2, 1) opaque or half.
        auto png = [&](int hidden, int alpha21) {
            QByteArray rows;
            for (int y = 0; y < 2; ++y) {
                // In a PNG each scanline begins with a filter byte, and 0 means the samples follow
                // unfiltered. Without it every sample would shift by one byte.
                rows.append('\0');
                for (int x = 0; x < 3; ++x) {
                    const int a = x == 1 && y == 0 ? 0 : x == 2 && y == 1 ? alpha21 : 255;
                    const int v = x == 1 && y == 0 ? hidden : 90;
                    if (colourType == 6)
                        rows.append((char)v).append((char)(v / 2)).append((char)30).append((char)a);
                    else if (colourType == 4)
                        rows.append((char)v).append((char)a);
                    else  // palette: index 0 opaque 90, 1 transparent `hidden`, 2 the alpha21 entry
                        rows.append((char)(x == 1 && y == 0 ? 1 : x == 2 && y == 1 ? 2 : 0));
                }
            }
            QByteArray bytes = bad_fixtures::craftPng(3, 2, 8, colourType, rows);
            if (colourType == 3) {
                // Three entries of three bytes each. The value `hidden` goes into the entry used
                // only by the transparent pixel, so changing it leaves the other pixels alone.
                const QByteArray plte = QByteArray("\x5a\x2d\x1e", 3) + QByteArray(1, (char)hidden)
                                        + QByteArray("\x00\x1e", 2) + QByteArray("\x5a\x2d\x1e", 3);
                // One alpha byte per palette entry, in palette order. Entries 0 and 2 share a
                // colour and are separate only so that alpha21 can apply to the single pixel that
                // uses entry 2.
                const QByteArray trns = QByteArray("\xff\x00", 2) + QByteArray(1, (char)alpha21);
                // PLTE then tRNS, both before IDAT.
                bytes = codec_fixtures::withPngChunk(codec_fixtures::withPngChunk(bytes, "tRNS", trns), "PLTE", plte);
            }
            return bytes;
        };
        QTemporaryDir dir;
        const QString base = dir.filePath("base.png"), alpha_only = dir.filePath("alpha.png"),
                      hidden = dir.filePath("hidden.png");
        QVERIFY(bad_fixtures::writeBytes(base, png(10, 255)));
        QVERIFY(bad_fixtures::writeBytes(alpha_only, png(10, 128)));
        QVERIFY(bad_fixtures::writeBytes(hidden, png(200, 255)));
        // Keeps the planes and the depth of one file together. side() reads info.depth and points
        // into this object, so it may be called only after the file has been loaded.
        struct Loaded {
            mokq_ImageMatrix p[3], a;
            mokq_ImageInfo info;
            mokq_CompareSide side() { mokq_CompareSide s(&p[0], &p[1], &p[2], info.depth); s.alpha = &a; return s; }
        } files[3];
        const QString paths[3] = {base, alpha_only, hidden};
        for (int i = 0; i < 3; ++i) {
            QString error;
            QVERIFY2(magickLoadImage_MI(paths[i], &files[i].info, &files[i].p[0], &files[i].p[1], &files[i].p[2], &error),
                     qPrintable(error));
            QVERIFY(files[i].info.had_alpha);
            QVERIFY2(magickLoadAlpha_MI(paths[i], &files[i].a, &error), qPrintable(error));
            QCOMPARE(files[i].a.Row(1)[1], (unsigned short)0);  // (1, 0): plane row 1 is the top
            QCOMPARE(files[i].a.Row(1)[0], (unsigned short)65535);
        }
        // An 8-bit alpha of 128 is widened by 257 to 32896. Plane row 0 is the bottom one, so this
        // is the pixel (2, 1).
        QCOMPARE(files[1].a.Row(0)[2], (unsigned short)(128 * 257));
        // `other` is an index into files; file 0, the base, is always the first image of the
        // comparison.
        struct Expect { int other; mokq_AlphaMode mode; bool identical; };
        const Expect cases[] = {
            {1, mokq_AlphaMode::Premultiply, false}, {1, mokq_AlphaMode::Compare, false},
            {1, mokq_AlphaMode::Ignore, true},       {2, mokq_AlphaMode::Premultiply, true},
            {2, mokq_AlphaMode::Compare, false},     {2, mokq_AlphaMode::Ignore, false},
        };
        for (const Expect& e : cases) {
            mokq_CompareOptions options;
            options.alpha = e.mode;
            mokq_ImageDifference d;
            QVERIFY(compareImages_MI(files[0].side(), files[e.other].side(), options, &d));
            QVERIFY2(d.identical == e.identical, qPrintable(QString("file %1, mode %2").arg(e.other).arg((int)e.mode)));
        }
    }

    // Premultiplied RGBA against ImageMagick's compare: AE, PSNR, RMSE
    // and MAE of 8-bit RGBA pairs, written byte by byte, whose second image
    // changes colour, alpha, both, and colour under alpha 0. compare leaves
    // alpha out of PSNR, RMSE and MAE, as the engine's overall figures do;
    // its AE misses only alpha-only changes of black, which the fixture
    // avoids (colour 0 is never drawn).
    void rgbaAgreesWithImageMagick()
    {
        // The test needs an external program, so a machine without it skips the test instead of
        // failing.
        if (QStandardPaths::findExecutable("compare").isEmpty())
            QSKIP("ImageMagick's compare is not installed");
        const int w = 23, h = 17;
        std::mt19937 rng(11);
        QByteArray rows[2];
        for (int y = 0; y < h; ++y) {
            // The filter byte again: both images need one at the start of each scanline.
            rows[0].append('\0');
            rows[1].append('\0');
            for (int x = 0; x < w; ++x) {
                // Colours run from 1 to 255 and so avoid 0. A quarter of the pixels is made fully
                // transparent up front, as alpha 0 would otherwise turn up only once in 256 draws.
                unsigned char px[4] = {(unsigned char)(1 + rng() % 255), (unsigned char)(1 + rng() % 255),
                                       (unsigned char)(1 + rng() % 255), (unsigned char)(rng() % 4 == 0 ? 0 : rng() % 256)};
                unsigned char qx[4] = {px[0], px[1], px[2], px[3]};
                // Values 3 and 4 leave the pixel unchanged, so about two in five stay equal.
                // Colour under alpha 0 has no case of its own: it arises when case 0 meets a
                // transparent pixel.
                switch (rng() % 5) {
                case 0: qx[0] = (unsigned char)(1 + rng() % 255); break;   // colour
                case 1: qx[3] = (unsigned char)(rng() % 256); break;       // alpha
                case 2: qx[1] = (unsigned char)(1 + rng() % 255); qx[3] = (unsigned char)(rng() % 256); break;
                default: break;
                }
                rows[0].append((const char*)px, 4);
                rows[1].append((const char*)qx, 4);
            }
        }
        QTemporaryDir dir;
        const QString paths[2] = {dir.filePath("a.png"), dir.filePath("b.png")};
        // Index 3 of each image is its alpha. The sides below point into this array, which
        // therefore has to live until the comparison is done.
        mokq_ImageMatrix planes[2][4];
        mokq_ImageInfo info[2];
        mokq_CompareSide sides[2];
        for (int i = 0; i < 2; ++i) {
            QVERIFY(bad_fixtures::writeBytes(paths[i], bad_fixtures::craftPng(w, h, 8, 6, rows[i])));
            QVERIFY(magickLoadImage_MI(paths[i], &info[i], &planes[i][0], &planes[i][1], &planes[i][2]));
            QVERIFY(magickLoadAlpha_MI(paths[i], &planes[i][3]));
            sides[i] = mokq_CompareSide(&planes[i][0], &planes[i][1], &planes[i][2], info[i].depth);
            sides[i].alpha = &planes[i][3];
        }
        mokq_ImageDifference r;
        QVERIFY(compareImages_MI(sides[0], sides[1], mokq_CompareOptions(), &r));
        QVERIFY(r.alpha_compared);
        // AE is a pixel count and PSNR a figure in decibels, so their raw values are used. RMSE
        // and MAE are taken normalised to 0..1, which is why the engine's figures are divided by
        // the peak before comparing.
        const double ae = imageMagickMetric("AE", paths[0], paths[1], false);
        // If compare fails, this becomes NaN. A comparison with NaN is false, so the check further
        // down fails rather than passing unnoticed.
        const double psnr = imageMagickMetric("PSNR", paths[0], paths[1], false);
        const double rmse = imageMagickMetric("RMSE", paths[0], paths[1], true);
        const double mae = imageMagickMetric("MAE", paths[0], paths[1], true);
        QCOMPARE((qint64)ae, r.overall.differing);
        // Premultiplied samples are rounded to 16 bits: within 1e-5 of the peak.
        QVERIFY(qAbs(psnr - r.overall.psnr) < 1e-3);
        QVERIFY(qAbs(rmse - r.overall.rmse / r.peak) < 1e-5);
        QVERIFY(qAbs(mae - r.overall.mean_abs / r.peak) < 1e-5);
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_compare_metrics)
#include "tst_compare_metrics.moc"

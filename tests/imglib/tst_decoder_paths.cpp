// The direct PNG and JPEG decoders against the ImageMagick path: for every
// decoder fixture the same planes, sample for sample, and the same image
// information; the direct decoders take the layouts they are meant to and
// leave the rest; loads of different files in two threads give what they
// give alone.

// std
#include <atomic>
#include <thread>

// Qt
#include <QtTest>

// Local
#include "bad_fixtures.h"
#include "codec_fixtures.h"
#include "decode/mok_decode_p.h"
#include "mokimglib.h"
#include "tweyn_test_support.h"

using mok_decode::DecoderChoice;

namespace {

// Holds everything one load gives back, so that difference() can set two loads side by side. The
// flag direct tells which path was taken and is left out of that comparison, because the two paths
// are meant to differ there.
struct Load {
    bool ok = false;
    bool direct = false;
    QString error;
    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
};

void load(const QString& path, DecoderChoice choice, Load* out)
{
    // The same Load may be passed in again, as concurrentLoads() does; the loader then has to
    // replace all of the earlier result, or difference() will find the leftovers.
    out->ok = mok_decode::loadImageFile(path, choice, &out->info, &out->planes[0], &out->planes[1],
                                        &out->planes[2], &out->error, &out->direct);
}

// Empty when the two loads agree, else what differs first.
QString difference(const Load& a, const Load& b)
{
    if (a.ok != b.ok)
        return QString("success %1 vs %2 (%3 / %4)").arg(a.ok).arg(b.ok).arg(a.error, b.error);
    // When both loads failed, only the error texts are compared, and the information and planes
    // are not looked at.
    if (!a.ok)
        return a.error == b.error ? QString() : QString("error '%1' vs '%2'").arg(a.error, b.error);
    const mokq_ImageInfo& x = a.info;
    const mokq_ImageInfo& y = b.info;
    // QVariant lets one helper compare and print numbers, flags and strings alike; an empty result
    // means the two values agree.
    auto field = [](const char* name, const QVariant& u, const QVariant& v) {
        return u == v ? QString() : QString("%1: %2 vs %3").arg(name, u.toString(), v.toString());
    };
    // The modification time is not among the fields compared. A new member of mokq_ImageInfo is
    // not checked until it is added here.
    const QString fields[] = {
        field("loaded", x.loaded, y.loaded), field("format", x.format, y.format),
        field("description", x.format_description, y.format_description),
        field("width", x.width, y.width), field("height", x.height, y.height),
        field("depth", x.depth, y.depth), field("colour type", x.color_type, y.color_type),
        field("orientation", x.orientation, y.orientation),
        field("alpha", x.had_alpha, y.had_alpha), field("divisor", x.value_divisor, y.value_divisor),
        field("partial", x.partial, y.partial), field("clamped", x.clamped, y.clamped),
        field("warning", x.warning, y.warning), field("file size", x.file_size, y.file_size),
        field("path", x.file_path, y.file_path),
    };
    for (const QString& f : fields)
        if (!f.isEmpty())
            return f;
    for (int c = 0; c < 3; ++c) {
        const mokq_ImageMatrix& p = a.planes[c];
        const mokq_ImageMatrix& q = b.planes[c];
        // The sizes must agree before the samples are compared, because the loop below uses one
        // index for both arrays.
        if (p.rows != q.rows || p.columns != q.columns)
            return QString("plane %1 is %2 x %3 vs %4 x %5").arg(c).arg(p.columns).arg(p.rows).arg(q.columns).arg(q.rows);
        for (size_t k = 0; k < p.Count(); ++k)
            if (p.data[k] != q.data[k])
                return QString("plane %1 row %2 column %3: %4 vs %5")
                    .arg(c).arg(k / p.columns).arg(k % p.columns).arg(p.data[k]).arg(q.data[k]);
    }
    return QString();
}

} // namespace

class tst_decoder_paths : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sameResult_data();
    void sameResult();
    void threadedPngPath_data();
    void threadedPngPath();
    void concurrentLoads();

private:
    QTemporaryDir dir;
    // Subdirectories of dir, set and filled by initTestCase(). The _data() slots build their paths
    // from them and so depend on it having run.
    QString bad_dir, good_dir, picture_dir, codec_dir;
};

void tst_decoder_paths::initTestCase()
{
    tweyn_test::initEnvironment();
    QVERIFY(dir.isValid());
    bad_dir = dir.filePath("bad");
    good_dir = dir.filePath("good");
    picture_dir = dir.filePath("pictures");
    codec_dir = dir.filePath("codec");
    QString error;
    QVERIFY2(bad_fixtures::writeAll(bad_dir, &error), qPrintable(error));
    QVERIFY2(bad_fixtures::writeGoodImages(good_dir, &error), qPrintable(error));
    QVERIFY2(bad_fixtures::writePictures(picture_dir, &error), qPrintable(error));
    QVERIFY2(codec_fixtures::writeAll(codec_dir, &error), qPrintable(error));
}

void tst_decoder_paths::sameResult_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("direct");  // 1 taken by a direct decoder, 0 left to ImageMagick, -1 either

    for (const QString& d : {bad_dir, good_dir, picture_dir})
        for (const QFileInfo& fi : QDir(d).entryInfoList(QDir::Files, QDir::Name))
            QTest::newRow(qPrintable(QDir(dir.path()).relativeFilePath(fi.filePath()))) << fi.filePath() << -1;
    // The codec fixtures say themselves whether a direct decoder should take them, so sameResult()
    // also checks the choice of path.
    for (const codec_fixtures::Case& c : codec_fixtures::cases())
        QTest::newRow(qPrintable(c.name)) << QDir(codec_dir).filePath(c.name) << (c.direct ? 1 : 0);
}

void tst_decoder_paths::sameResult()
{
    QFETCH(QString, file);
    QFETCH(int, direct);
    Load fast, reference;
    load(file, DecoderChoice::Direct, &fast);
    load(file, DecoderChoice::MagickOnly, &reference);
    // Without this check a reference that had gone through the direct decoder would be compared
    // with itself and agree every time.
    QVERIFY(!reference.direct);
    const QString diff = difference(fast, reference);
    QVERIFY2(diff.isEmpty(), qPrintable(diff));
    if (direct >= 0)
        QCOMPARE(fast.direct, direct == 1);
}

// The PNGs inflated on a helper thread are those it is meant for; the
// others reach libpng alone (the results are compared above).
void tst_decoder_paths::threadedPngPath_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("threaded");
    QTest::newRow("16-bit RGB in several IDATs") << "rgb16_300x200_idats.png" << true;
    QTest::newRow("8-bit grey and alpha, Paeth rows") << "greyalpha8_filter_paeth.png" << true;
    QTest::newRow("with tRNS") << "rgb8_trns.png" << true;
    QTest::newRow("with gAMA") << "gama_045.png" << true;
    QTest::newRow("interlaced") << "rgb8_adam7.png" << false;
    QTest::newRow("palette") << "palette8.png" << false;
    QTest::newRow("2-bit grey") << "grey2.png" << false;
    QTest::newRow("bytes after the stream") << "png_bytes_after_stream.png" << false;
    QTest::newRow("IDAT checksum wrong") << "png_idat_crc.png" << false;
}

void tst_decoder_paths::threadedPngPath()
{
    QFETCH(QString, name);
    QFETCH(bool, threaded);
    // The counter keeps running across rows, so only its growth during this one load counts:
    // exactly 1 when the helper thread was used, else 0.
    const int before = mok_decode::threadedPngDecodes();
    Load loaded;
    load(QDir(codec_dir).filePath(name), DecoderChoice::Direct, &loaded);
    QCOMPARE(mok_decode::threadedPngDecodes() - before, threaded ? 1 : 0);
}

void tst_decoder_paths::concurrentLoads()
{
    // A PNG and a JPEG through the direct decoders, a TIFF and a declined
    // PNG through ImageMagick: each thread loads its own pair over and over.
    const QStringList files[2] = {
        {QDir(codec_dir).filePath("rgb16_300x200_idats.png"), QDir(good_dir).filePath("small.tif")},
        {QDir(codec_dir).filePath("jpeg_1080p.jpg"), QDir(codec_dir).filePath("sbit.png")},
    };
    Load alone[2][2];
    for (int t = 0; t < 2; ++t)
        for (int f = 0; f < 2; ++f) {
            // These loads run one after the other before any thread starts and serve as the
            // reference. The threads later only read them, so they need no lock.
            load(files[t][f], DecoderChoice::Direct, &alone[t][f]);
            QVERIFY2(alone[t][f].ok, qPrintable(alone[t][f].error));
        }
    // Makes sure the four files still take the intended paths; otherwise the threads would no
    // longer exercise both kinds together.
    QVERIFY(alone[0][0].direct && !alone[0][1].direct && alone[1][0].direct && !alone[1][1].direct);

    std::atomic<int> mismatches{0};
    // One slot for each thread, so neither writes a string that the other one uses.
    QString first[2];
    auto run = [&](int t) {
        // One Load serves all rounds, so each result overwrites that of the other file, and
        // anything left over from it shows up as a difference.
        Load again;
        for (int round = 0; round < 12; ++round) {
            // Even rounds load the first file and odd rounds the second, which makes six loads of
            // each in a thread.
            const int f = round % 2;
            load(files[t][f], DecoderChoice::Direct, &again);
            const QString diff = difference(again, alone[t][f]);
            // The counter goes up only when there is a difference. The atomic increment returns
            // the old value, so just one mismatch over both threads sees 0 and records its text.
            if (!diff.isEmpty() && mismatches++ == 0)
                first[t] = files[t][f] + ": " + diff;
        }
    };
    std::thread a(run, 0), b(run, 1);
    // Both joins must come before the check, since it reads the strings the threads write. The
    // threads only count, and the verdict is given here on the main thread.
    a.join();
    b.join();
    QVERIFY2(mismatches == 0, qPrintable(first[0] + first[1]));
}

QTEST_GUILESS_MAIN(tst_decoder_paths)
#include "tst_decoder_paths.moc"

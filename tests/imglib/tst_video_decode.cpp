// The video reader: frames exact in any reading order (against its own
// sequential decode and against ffmpeg), colour matrices and ranges on
// synthetic clips of known YUV values, stream description, and refused files.

// std
#include <algorithm>
#include <cmath>
#include <thread>

// Qt
#include <QtTest>

// Local
#include "mokimglib.h"
#include "tweyn_test_support.h"
#include "video_fixtures.h"

namespace {

struct Planes {
    mokq_ImageMatrix p[3];
    mokq_ImageInfo info;
};

bool samePlanes(const Planes& a, const Planes& b)
{
    for (int c = 0; c < 3; ++c) {
        if (a.p[c].rows != b.p[c].rows || a.p[c].columns != b.p[c].columns
            || !std::equal(a.p[c].data, a.p[c].data + a.p[c].Count(), b.p[c].data))
            return false;
    }
    return true;
}

// Largest difference, in 8-bit levels, between planes and an ffmpeg frame
// (planar G, B, R, rows from the top).
int maxDifference(const Planes& planes, const QByteArray& reference)
{
    const int w = planes.p[0].columns, h = planes.p[0].rows;
    const mokq_ImageMatrix* order[3] = {&planes.p[1], &planes.p[2], &planes.p[0]};
    int worst = 0;
    for (int c = 0; c < 3; ++c)
        for (int y = 0; y < h; ++y) {
            const unsigned short* row = order[c]->Row(h - 1 - y);
            const uchar* ref = (const uchar*)reference.constData() + (size_t)c * w * h + (size_t)y * w;
            for (int x = 0; x < w; ++x)
                worst = std::max(worst, std::abs((row[x] + 128) / 257 - (int)ref[x]));
        }
    return worst;
}

// Raw planar YUV 4:4:4 frames of one colour each, `depth` bits, little-endian
// beyond 8 bits.
QByteArray uniformYuv(int w, int h, int depth, const QList<std::array<int, 3>>& frames)
{
    QByteArray bytes;
    for (const auto& yuv : frames)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < w * h; ++i) {
                bytes.append(char(yuv[c] & 0xff));
                if (depth > 8)
                    bytes.append(char(yuv[c] >> 8));
            }
    return bytes;
}

// RGB in 0..1 of one YUV sample triple by the textbook equations.
std::array<double, 3> expectedRgb(const std::array<int, 3>& yuv, int depth, double kr, double kb, bool full)
{
    const double scale = std::ldexp(1.0, depth - 8);
    double y, cb, cr;
    if (full) {
        const double max = std::ldexp(1.0, depth) - 1;
        y = yuv[0] / max;
        cb = (yuv[1] - std::ldexp(1.0, depth - 1)) / max;
        cr = (yuv[2] - std::ldexp(1.0, depth - 1)) / max;
    } else {
        y = (yuv[0] - 16 * scale) / (219 * scale);
        cb = (yuv[1] - 128 * scale) / (224 * scale);
        cr = (yuv[2] - 128 * scale) / (224 * scale);
    }
    const double kg = 1 - kr - kb;
    const double r = y + 2 * (1 - kr) * cr;
    const double b = y + 2 * (1 - kb) * cb;
    const double g = (y - kr * r - kb * b) / kg;
    auto clamp = [](double v) { return std::min(1.0, std::max(0.0, v)); };
    return {clamp(r), clamp(g), clamp(b)};
}

} // namespace

class tst_video_decode : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString clip(const QString& name, int frames, int gop, const QStringList& codec)
    {
        const QString path = dir.filePath(name);
        if (!QFile::exists(path)) {
            QString log;
            if (!tweyn_test::makeTestClip(path, frames, gop, codec, &log))
                qWarning("ffmpeg: %s", qPrintable(log));
        }
        return path;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString log;
        QVERIFY2(tweyn_test::runFfmpeg({"-version"}, &log), qPrintable(log));
    }

    void framesExactInAnyOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codec");
        // Key frames every 8 frames; B-frames reorder the pictures.
        QTest::newRow("h264 mp4, B-frames") << "bframes.mp4"
            << QStringList{"-c:v", "libx264", "-bf", "2", "-x264-params", "scenecut=0:min-keyint=8"};
        // x265 makes open groups: pictures shown before their key frame
        // that refer to the group before.
        QTest::newRow("hevc mkv, open groups") << "open.mkv"
            << QStringList{"-c:v", "libx265", "-x265-params", "log-level=none:open-gop=1:scenecut=0:min-keyint=8:bframes=3"};
        // AVI packets carry decoding times only.
        QTest::newRow("mpeg4 avi") << "part2.avi" << QStringList{"-c:v", "mpeg4", "-bf", "1", "-q:v", "3"};
        QTest::newRow("vp9 webm") << "vp9.webm" << QStringList{"-c:v", "libvpx-vp9", "-deadline", "realtime", "-b:v", "300k"};
    }

    // Frame n read after seeks, jumps and backward steps equals frame n of a
    // sequential decode bit for bit, and that is ffmpeg's frame n.
    void framesExactInAnyOrder()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codec);
        const int count = 30;
        const QString path = clip(name, count, 8, codec);
        QVERIFY(QFile::exists(path));

        mok_VideoReader reader;
        QString error;
        QVERIFY2(reader.open(path, &error), qPrintable(error));
        QCOMPARE(reader.frameCount(), count);
        std::vector<Planes> sequential((size_t)count);
        for (int n = 0; n < count; ++n)
            QVERIFY2(reader.readFrame(n, &sequential[n].info, &sequential[n].p[0], &sequential[n].p[1], &sequential[n].p[2], &error),
                     qPrintable(error));
        QCOMPARE(reader.seeks(), 1);  // the first read starts decoding, the rest follow on

        const std::vector<QByteArray> reference = tweyn_test::referenceFrames(path, 320, 240, &error);
        QCOMPARE((int)reference.size(), count);
        for (int n = 0; n < count; ++n) {
            const int own = maxDifference(sequential[n], reference[n]);
            QVERIFY2(own <= 2, qPrintable(QStringLiteral("frame %1 differs from ffmpeg's by %2").arg(n).arg(own)));
            if (n > 0)
                QVERIFY2(maxDifference(sequential[n], reference[n - 1]) > 8, "neighbouring frames must differ");
        }

        // Both sides of every key frame, backwards, and jumps across groups,
        // on a reader that keeps its state and on fresh readers.
        const int order[] = {29, 0, 17, 16, 15, 8, 7, 9, 24, 23, 1, 25, 3, 2, 28};
        mok_VideoReader fresh;
        for (int n : order) {
            Planes kept, once;
            QVERIFY2(reader.readFrame(n, &kept.info, &kept.p[0], &kept.p[1], &kept.p[2], &error), qPrintable(error));
            QVERIFY2(samePlanes(kept, sequential[n]), qPrintable(QStringLiteral("frame %1 after a jump").arg(n)));
            QVERIFY(fresh.open(path, &error));
            QVERIFY2(fresh.readFrame(n, &once.info, &once.p[0], &once.p[1], &once.p[2], &error), qPrintable(error));
            QVERIFY2(samePlanes(once, sequential[n]), qPrintable(QStringLiteral("frame %1 on a fresh reader").arg(n)));
            QCOMPARE(once.info.frame_index, n);
        }
    }

    void picturesConvertedLater_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("codec");
        QTest::addColumn<int>("threads");
        const QStringList h264{"-c:v", "libx264", "-bf", "2", "-x264-params", "scenecut=0:min-keyint=8"};
        const QStringList hevc10{"-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params",
                                 "log-level=none:scenecut=0:min-keyint=8"};
        QTest::newRow("h264 8-bit, one thread") << "bframes.mp4" << h264 << 1;
        QTest::newRow("h264 8-bit, row slices") << "bframes.mp4" << h264 << 3;
        QTest::newRow("hevc 10-bit, row slices") << "deep.mkv" << hevc10 << 4;
    }

    // Pictures decoded one after the other and turned into RGB afterwards,
    // in another order and on other threads, give the planes and frame
    // fields of readFrame(), whatever the number of conversion threads: a
    // picture keeps its own buffers while the decoder goes on.
    void picturesConvertedLater()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, codec);
        QFETCH(int, threads);
        const int count = 12;
        const QString path = clip(name, count, 8, codec);
        QVERIFY(QFile::exists(path));
        QString error;
        mok_VideoReader whole;
        QVERIFY2(whole.open(path, &error), qPrintable(error));
        whole.setConversionThreads(1);
        std::vector<Planes> expected((size_t)count);
        for (int n = 0; n < count; ++n)
            QVERIFY2(whole.readFrame(n, &expected[n].info, &expected[n].p[0], &expected[n].p[1], &expected[n].p[2],
                                     &error),
                     qPrintable(error));

        mok_VideoReader reader;
        QVERIFY2(reader.open(path, &error), qPrintable(error));
        reader.setConversionThreads(threads);
        std::vector<mok_VideoPicture> pictures((size_t)count);
        for (int n = 0; n < count; ++n) {
            QVERIFY2(reader.decodePicture(n, &pictures[n], &error), qPrintable(error));
            QCOMPARE(pictures[n].frame(), n);
        }
        std::vector<Planes> converted((size_t)count);
        std::vector<QString> errors((size_t)count);
        std::vector<std::thread> workers;
        for (int n = count - 1; n >= 0; --n)
            workers.emplace_back([&, n] {
                mok_VideoReader::convertPicture(pictures[n], &converted[n].info, &converted[n].p[0],
                                                &converted[n].p[1], &converted[n].p[2], &errors[n]);
            });
        for (std::thread& worker : workers)
            worker.join();
        for (int n = 0; n < count; ++n) {
            QVERIFY2(errors[n].isEmpty(), qPrintable(errors[n]));
            QVERIFY2(samePlanes(converted[n], expected[n]), qPrintable(QStringLiteral("frame %1").arg(n)));
            QCOMPARE(converted[n].info.frame_index, n);
            QCOMPARE(converted[n].info.time_stamp, expected[n].info.time_stamp);
            QCOMPARE(converted[n].info.depth, expected[n].info.depth);
        }
        QVERIFY(!mok_VideoReader::convertPicture(mok_VideoPicture(), &converted[0].info, &converted[0].p[0],
                                                 &converted[0].p[1], &converted[0].p[2], &error));
        QVERIFY(converted[0].p[0].IsEmpty());
        QVERIFY(!converted[0].info.loaded);
    }

    void colourMatrices_data()
    {
        QTest::addColumn<QString>("space");   // ffmpeg's -colorspace, "" for none
        QTest::addColumn<QString>("range");   // -color_range, "" for none
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("width");
        QTest::addColumn<QString>("matrix");
        QTest::addColumn<bool>("full");
        QTest::addColumn<bool>("assumed");
        QTest::newRow("BT.709 limited 8-bit") << "bt709" << "tv" << 8 << 64 << "BT.709" << false << false;
        QTest::newRow("BT.601 full 8-bit") << "bt470bg" << "pc" << 8 << 64 << "BT.601" << true << false;
        QTest::newRow("BT.2020 limited 10-bit") << "bt2020nc" << "tv" << 10 << 64 << "BT.2020" << false << false;
        QTest::newRow("BT.601 limited 12-bit") << "smpte170m" << "tv" << 12 << 64 << "BT.601" << false << false;
        QTest::newRow("undeclared, small: BT.601") << "" << "" << 8 << 64 << "BT.601" << false << true;
        QTest::newRow("undeclared, HD: BT.709") << "" << "" << 10 << 1280 << "BT.709" << false << true;
    }

    // Lossless clips of uniform frames with known YUV samples: the RGB the
    // reader gives is the textbook conversion for the declared (or assumed)
    // matrix and range, at the stream's depth.
    void colourMatrices()
    {
        QFETCH(QString, space);
        QFETCH(QString, range);
        QFETCH(int, depth);
        QFETCH(int, width);
        QFETCH(QString, matrix);
        QFETCH(bool, full);
        QFETCH(bool, assumed);
        const int height = width * 9 / 16;
        const int s = 1 << (depth - 8);
        // Saturated colours far apart under the three matrices, and grey.
        const QList<std::array<int, 3>> yuv = {{100 * s, 90 * s, 200 * s}, {150 * s, 200 * s, 60 * s}, {128 * s, 128 * s, 128 * s}};
        const QString raw = dir.filePath(QStringLiteral("uniform-%1.yuv").arg(QTest::currentDataTag()).replace(' ', '_'));
        QFile file(raw);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(uniformYuv(width, height, depth, yuv));
        file.close();
        const QString format = depth == 8 ? "yuv444p" : QStringLiteral("yuv444p%1le").arg(depth);
        const QString path = raw + ".mkv";
        QStringList args{"-f", "rawvideo", "-pix_fmt", format, "-s", QStringLiteral("%1x%2").arg(width).arg(height),
                         "-r", "25", "-i", raw, "-c:v", "ffv1"};
        if (!space.isEmpty())
            args << "-colorspace" << space;
        if (!range.isEmpty())
            args << "-color_range" << range;
        QString log;
        QVERIFY2(tweyn_test::runFfmpeg(args << path, &log), qPrintable(log));

        mok_VideoReader reader;
        QVERIFY2(reader.open(path, &log), qPrintable(log));
        QCOMPARE(reader.stream().matrix, matrix);
        QCOMPARE(reader.stream().full_range, full);
        QCOMPARE(reader.stream().matrix_assumed || reader.stream().range_assumed, assumed);
        const double kr = matrix == "BT.709" ? 0.2126 : matrix == "BT.2020" ? 0.2627 : 0.299;
        const double kb = matrix == "BT.709" ? 0.0722 : matrix == "BT.2020" ? 0.0593 : 0.114;
        for (int n = 0; n < yuv.size(); ++n) {
            Planes f;
            QVERIFY2(reader.readFrame(n, &f.info, &f.p[0], &f.p[1], &f.p[2], &log), qPrintable(log));
            QCOMPARE(f.info.depth, depth);
            QCOMPARE(f.info.value_divisor, 65535 / ((1 << depth) - 1));
            QCOMPARE(f.info.colour_assumed, assumed);
            const std::array<double, 3> want = expectedRgb(yuv[n], depth, kr, kb, full);
            const double levels = (1 << depth) - 1;
            for (int c = 0; c < 3; ++c) {
                const double got = f.p[c].Get(height / 2, width / 2) / 65535.0 * levels;
                QVERIFY2(std::abs(got - want[c] * levels) <= 1.0 * s,
                         qPrintable(QStringLiteral("frame %1 channel %2: %3, want %4").arg(n).arg(c).arg(got).arg(want[c] * levels)));
            }
            // Samples keep the depth: each is a whole step of that depth.
            const unsigned v = f.p[0].Get(0, 0);
            QCOMPARE((unsigned)std::lround(std::lround(v / 65535.0 * levels) * 65535.0 / levels), v);
        }
    }

    // The stream's own description and clock: codec, pixel format, rate,
    // time stamps and the container's start time code counted on.
    void streamDescription()
    {
        const QString path = dir.filePath("timecode.mov");
        QString log;
        QVERIFY2(tweyn_test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "30",
                                        "-pix_fmt", "yuv422p10le", "-c:v", "prores_ks", "-timecode", "01:00:00:00", path},
                                       &log),
                 qPrintable(log));
        mok_VideoReader reader;
        QVERIFY2(reader.open(path, &log), qPrintable(log));
        const mok_VideoStreamInfo& s = reader.stream();
        QCOMPARE(s.codec, QStringLiteral("prores"));
        QCOMPARE(s.pixel_format, QStringLiteral("yuv422p10le"));
        QCOMPARE(s.depth, 10);
        QCOMPARE(s.frameRate(), 25.0);
        QCOMPARE(reader.frameCount(), 30);
        QCOMPARE(reader.timeStamp(25), QStringLiteral("00:00:01.000"));
        QCOMPARE(reader.timeCode(0), QStringLiteral("01:00:00:00"));
        QCOMPARE(reader.timeCode(27), QStringLiteral("01:00:01:02"));
        Planes f;
        QVERIFY(reader.readFrame(27, &f.info, &f.p[0], &f.p[1], &f.p[2], &log));
        QCOMPARE(f.info.time_code, QStringLiteral("01:00:01:02"));
        QCOMPARE(f.info.width, 160);
        QCOMPARE(f.info.height, 120);
        QVERIFY(f.info.video);
        // The Properties rows name what the stream declares.
        QStringList names, values;
        f.info.setPropsList(&names, &values, nullptr);
        QVERIFY(values.contains(QStringLiteral("yuv422p10le")));
        QVERIFY(values.contains(QStringLiteral("25.000")));
        QVERIFY(values.contains(QStringLiteral("01:00:01:02")));
        QVERIFY(values.contains(QStringLiteral("BT.601 (assumed)")));
    }

    void refusedFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("bytes of no container") << "garbage" << "not a video";
        QTest::newRow("sound only") << "audio" << "no video stream";
        QTest::newRow("cut before its index") << "truncated" << "not a video";
        QTest::newRow("directory") << "directory" << "not a regular file";
        QTest::newRow("no file") << "missing" << "No such file";
    }

    // Files the reader cannot use are refused at open with the reason, and
    // leave the reader closed; none of them is taken for a video by
    // looksLikeVideo unless its name says so.
    void refusedFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QString path = dir.filePath(kind + ".mp4");
        QString log;
        if (kind == "garbage") {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray("\x00\x00\x00\x0c" "junk" "\x01\x02\x03\x04", 12).repeated(200));
        } else if (kind == "audio") {
            path = dir.filePath("audio.wav");
            QVERIFY2(tweyn_test::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", path}, &log), qPrintable(log));
        } else if (kind == "truncated") {
            const QString whole = clip("whole.mp4", 10, 5, {"-c:v", "libx264"});
            QFile in(whole);
            QVERIFY(in.open(QIODevice::ReadOnly));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(in.read(in.size() / 2));  // the index (moov) is at the end
        } else if (kind == "directory") {
            QVERIFY(QDir(dir.path()).mkpath(kind + ".mp4"));
        }
        mok_VideoReader reader;
        QVERIFY(!reader.open(path, &log));
        QVERIFY2(log.contains(reason), qPrintable(log));
        QVERIFY(!reader.isOpen());
        QCOMPARE(reader.frameCount(), 0);
        Planes f;
        QVERIFY(!reader.readFrame(0, &f.info, &f.p[0], &f.p[1], &f.p[2], &log));
        QVERIFY(!f.info.loaded);
    }

    // What is a video: by content or by the container's name, never an
    // image file the image decoders read.
    void recognisesVideos()
    {
        const QString video = clip("short.mp4", 3, 3, {"-c:v", "libx264"});
        const QString renamed = dir.filePath("short.bin");
        QVERIFY(QFile::copy(video, renamed));
        const QString png = dir.filePath("still.mp4");
        QVERIFY(tweyn_test::writeImage(png, 8, 8, 8, [](int, int) { return tweyn_test::Rgb16{0, 0, 0}; }, "PNG"));
        QVERIFY(mok_VideoReader::looksLikeVideo(video));
        QVERIFY(mok_VideoReader::looksLikeVideo(renamed));
        QVERIFY(!mok_VideoReader::looksLikeVideo(png));
        QVERIFY(!mok_VideoReader::looksLikeVideo(dir.path()));
    }
};

int main(int argc, char** argv)
{
    tweyn_test::initEnvironment(argv[0]);
    QCoreApplication app(argc, argv);
    tst_video_decode test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_video_decode.moc"

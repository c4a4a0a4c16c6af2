// Frame sources: a video read from several threads at once gives the
// frames of a sequential decode, a video replaced on disk is read anew,
// directories list their images in natural order, and unusable paths are
// refused with their name and the reason.

// std
#include <atomic>
#include <thread>

// Qt
#include <QtTest>

// Local
#include "frame_source.h"
#include "mokimglib.h"
#include "tweyn_test_support.h"
#include "video_fixtures.h"

namespace {

// Checks that frame sources deliver exact pixels, notice a replaced file and name or refuse paths
// as expected. A 24-frame H.264 clip is made once; a plain reader decodes it in order as the
// reference, and five threads then fetch the same frames through one shared source. The
// replacement case swaps the file under an open source and decodes again, while the directory case
// uses tiny PNGs. initTestCase() has to succeed first, because both video cases need its clip.
struct Planes {
    mokq_ImageMatrix p[3];
    mokq_ImageInfo info;
    // The counts are compared first because std::equal reads as many values from the other plane.
    // Only pixels decide; info takes no part.
    bool operator==(const Planes& o) const
    {
        for (int c = 0; c < 3; ++c)
            if (p[c].Count() != o.p[c].Count() || !std::equal(p[c].data, p[c].data + p[c].Count(), o.p[c].data))
                return false;
        return true;
    }
};

} // namespace

class tst_frame_source : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        QString log;
        // B-frames are stored in another order than they are shown, so a reader that confuses the
        // two orders returns wrong frames.
        QVERIFY2(tweyn_test::makeTestClip(dir.filePath("clip.mp4"), 24, 6, {"-c:v", "libx264", "-bf", "2"}, &log), qPrintable(log));
    }

    // Threads reading interleaved and backwards each get frame n exactly.
    void videoFromSeveralThreads()
    {
        QString error;
        const auto source = frame_source::open(dir.filePath("clip.mp4"), &error);
        QVERIFY2(source, qPrintable(error));
        QVERIFY(source->isVideo());
        QCOMPARE(source->frameCount(), 24);
        QCOMPARE(source->frameRate(), 25.0);
        // At 25 frames per second frame 5 starts at 5 / 25 = 0.2 s, while the time code counts it
        // as frame 05 of second 0.
        QCOMPARE(source->frameName(5), QStringLiteral("clip.mp4@00:00:00.200"));
        QCOMPARE(source->timeCode(5), QStringLiteral("00:00:00:05"));
        mok_VideoReader reader;
        QVERIFY(reader.open(dir.filePath("clip.mp4"), &error));
        std::vector<Planes> sequential(24);
        for (int n = 0; n < 24; ++n)
            QVERIFY(reader.readFrame(n, &sequential[n].info, &sequential[n].p[0], &sequential[n].p[1], &sequential[n].p[2]));

        source->setConcurrency(3, 1, video_frame_source::kFollowFrames);
        // The threads only count mismatches; the check happens on the test's own thread after all
        // of them have been joined.
        std::atomic<int> wrong{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 5; ++t)
            threads.emplace_back([&, t] {
                Planes f;
                for (int i = 0; i < 24; ++i) {
                    // 5 and 24 share no factor, so each thread visits all 24 frames once. Thread 1
                    // begins 7, 12, 17, 22, 3; thread 4 runs from 23 down to 0.
                    const int n = t == 4 ? 23 - i : (i * 5 + t * 7) % 24;
                    QString reason;
                    if (!source->decode(n, &f.info, &f.p[0], &f.p[1], &f.p[2], &reason) || !(f == sequential[n])
                        || f.info.frame_index != n)
                        ++wrong;
                }
            });
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(wrong.load(), 0);
    }

    // A video replaced by another is read anew, never from readers opened
    // on the old file.
    void videoReplacedOnDisk()
    {
        const QString path = dir.filePath("replaced.mp4");
        QVERIFY(QFile::copy(dir.filePath("clip.mp4"), path));
        QString error;
        const auto source = frame_source::open(path, &error);
        QVERIFY(source);
        Planes before, after;
        // Decoding before the swap makes the source read the old file, so stale readers could show
        // up afterwards.
        QVERIFY(source->decode(3, &before.info, &before.p[0], &before.p[1], &before.p[2], &error));
        const QString other = dir.filePath("other.mp4");
        QVERIFY(tweyn_test::runFfmpeg({"-i", dir.filePath("clip.mp4"), "-vf", "negate", "-c:v", "libx264", other}, &error));
        // QFile::copy() does not overwrite an existing file, so the old one has to go first.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(other, path));
        QFile touched(path);
        QVERIFY(touched.open(QIODevice::ReadWrite));
        // Moves the modification time ahead, so the change is visible even if both copies fall
        // within one tick of the file system's clock.
        QVERIFY(touched.setFileTime(QDateTime::currentDateTime().addSecs(10), QFileDevice::FileModificationTime));
        touched.close();
        QVERIFY2(source->decode(3, &after.info, &after.p[0], &after.p[1], &after.p[2], &error), qPrintable(error));
        // A damaged frame would differ too, so the sum of old and new sample must also lie within
        // 8 * 257 = 2056 of 65535, which leaves room for lossy encoding.
        QVERIFY(!(after == before));
        // Negated: dark where it was light.
        QVERIFY(std::abs((int)after.p[1].Get(10, 10) + (int)before.p[1].Get(10, 10) - 65535) < 8 * 257);
    }

    void directoriesAndRefusals()
    {
        const QString frames = dir.filePath("frames");
        QVERIFY(QDir().mkpath(frames));
        // Plain text order would give f1, f10, f2; natural order puts f10.png last, at index 2.
        for (const QString& name : {"f10.png", "f2.png", "f1.png"})
            QVERIFY(tweyn_test::writeImage(QDir(frames).filePath(name), 4, 4, 8, [](int, int) { return tweyn_test::Rgb16{0, 0, 0}; }));
        QString error;
        const auto source = frame_source::open(frames, &error);
        QVERIFY(source);
        QVERIFY(!source->isVideo());
        QCOMPARE(source->frameCount(), 3);
        QCOMPARE(source->frameName(2), QStringLiteral("f10.png"));
        QCOMPARE(source->timeStamp(2), QString());
        QCOMPARE(source->frameRate(), 0.0);

        const QString empty = dir.filePath("empty");
        QVERIFY(QDir().mkpath(empty));
        QVERIFY(!frame_source::open(empty, &error));
        QVERIFY2(error.startsWith(empty + ": cannot read the directory"), qPrintable(error));
        // A single still image is no source either; the message again begins with the path.
        QVERIFY(!frame_source::open(QDir(frames).filePath("f1.png"), &error));
        QVERIFY2(error.startsWith(QDir(frames).filePath("f1.png") + ": "), qPrintable(error));
    }
};

int main(int argc, char** argv)
{
    tweyn_test::initEnvironment(argv[0]);
    QCoreApplication app(argc, argv);
    tst_frame_source test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_frame_source.moc"

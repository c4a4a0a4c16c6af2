// tweyn-compare with a video on either side: one row per frame named by
// file and time stamp, figures equal to those of the same frames exported
// to PNG by ffmpeg, pairing with directories by position, and refusals.

// Qt
#include <QDir>
#include <QProcess>
#include <QtTest>

// Local
#include "tweyn_test_support.h"
#include "video_fixtures.h"

namespace {

struct Run {
    int status = -1;
    QStringList rows;
    QStringList err;
};

Run runCompare(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(TWEYN_COMPARE), args);
    Run r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.rows = QString::fromUtf8(p.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    r.err = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return r;
}

// The figures of a CSV row: everything after the frame number and names.
QString figures(const QString& row)
{
    return row.section(',', 3);
}

QString names(const QString& row)
{
    return row.section(',', 0, 2);
}

} // namespace

class tst_compare_videos : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    QString path(const QString& name) const { return tmp.filePath(name); }

    // ffmpeg's own decode of a video into numbered PNG files.
    bool exportPngs(const QString& video, const QString& dir)
    {
        QDir().mkpath(dir);
        QString log;
        const bool ok = tweyn_test::runFfmpeg(QStringList{"-i", video} + tweyn_test::referenceScalerFlags()
                                                  + QStringList{"-pix_fmt", "rgb24", QDir(dir).filePath("f%03d.png")},
                                              &log);
        if (!ok)
            qWarning("ffmpeg: %s", qPrintable(log));
        return ok;
    }

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(tmp.isValid());
        QString log;
        // A source and its encode at a low quality, B-frames and key frames
        // every 6 frames in both.
        QVERIFY2(tweyn_test::makeTestClip(path("source.mp4"), 20, 6, {"-c:v", "libx264", "-bf", "2", "-crf", "10"}, &log), qPrintable(log));
        QVERIFY2(tweyn_test::runFfmpeg({"-i", path("source.mp4"), "-c:v", "libx264", "-bf", "2", "-g", "6", "-crf", "35", path("encode.mkv")}, &log),
                 qPrintable(log));
        QVERIFY(exportPngs(path("source.mp4"), path("source_png")));
        QVERIFY(exportPngs(path("encode.mkv"), path("encode_png")));
        QDir().mkpath(path("short"));
        for (const QString& name : {"f001.png", "f002.png", "f003.png"})
            QVERIFY(QFile::copy(path("source_png/" + name), path("short/" + name)));
    }

    void pairs_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("first_name");   // of frame 13
        QTest::addColumn<QString>("second_name");
        QTest::newRow("two videos") << "source.mp4" << "encode.mkv" << "source.mp4@00:00:00.480" << "encode.mkv@00:00:00.480";
        QTest::newRow("directory, video") << "source_png" << "encode.mkv" << "f013.png" << "encode.mkv@00:00:00.480";
        QTest::newRow("video, directory") << "source.mp4" << "encode_png" << "source.mp4@00:00:00.480" << "f013.png";
    }

    // Every frame's figures equal those of ffmpeg's PNG export of the same
    // two frames, whatever the job count; rows name the frames.
    void pairs()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, first_name);
        QFETCH(QString, second_name);
        const Run images = runCompare({"-q", path("source_png"), path("encode_png")});
        QCOMPARE(images.rows.size(), 21);
        for (const QString& jobs : {"1", "5"}) {
            const Run r = runCompare({"-q", "-j", jobs, path(first), path(second)});
            QCOMPARE(r.status, 1);
            QCOMPARE(r.rows.size(), 21);
            QCOMPARE(r.rows[0], images.rows[0]);
            for (int i = 1; i < r.rows.size(); ++i)
                QCOMPARE(figures(r.rows[i]), figures(images.rows[i]));
            QCOMPARE(names(r.rows[13]), QStringLiteral("13,%1,%2").arg(first_name, second_name));
        }
        // The encode differs from its source in every frame.
        QVERIFY(figures(images.rows[5]).startsWith("differs,"));
    }

    // A directory shorter than the video leaves the video's extra frames
    // unpaired; a video compared with itself is identical in every frame.
    void pairingByPosition()
    {
        const Run r = runCompare({"-q", path("short"), path("source.mp4")});
        QCOMPARE(r.status, 1);
        QCOMPARE(r.rows.size(), 21);
        QVERIFY(r.rows[3].startsWith("3,f003.png,source.mp4@00:00:00.080,identical,"));
        QVERIFY(r.rows[4].startsWith("4,,source.mp4@00:00:00.120,missing,,"));
        const Run same = runCompare({"-q", path("source.mp4"), path("source.mp4")});
        QCOMPARE(same.status, 0);
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("message");
        QTest::newRow("video and one image") << "source.mp4" << "short/f001.png"
            << QStringLiteral("tweyn-compare: %1: an image file, but the other operand is a video");
        QTest::newRow("unreadable video") << "broken.mp4" << "source.mp4" << QStringLiteral("tweyn-compare: %1: not a video");
        QTest::newRow("sound only") << "tone.wav" << "source.mp4" << QStringLiteral("tweyn-compare: %1: no video stream");
    }

    // Operands that cannot be compared end with status 2 and one message
    // naming the file and the reason; no row is written.
    void refusals()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, message);
        QFile broken(path("broken.mp4"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, '\x5a'));
        broken.close();
        if (!QFile::exists(path("tone.wav"))) {
            QString log;
            QVERIFY2(tweyn_test::runFfmpeg({"-f", "lavfi", "-i", "sine=duration=0.2", path("tone.wav")}, &log), qPrintable(log));
        }
        const Run r = runCompare({"-q", path(first), path(second)});
        QCOMPARE(r.status, 2);
        QCOMPARE(r.rows, QStringList());
        QCOMPARE(r.err.size(), 1);
        const QString named = path(first == "source.mp4" ? second : first);
        QVERIFY2(r.err[0].startsWith(message.arg(named)), qPrintable(r.err[0]));
    }
};

QTEST_GUILESS_MAIN(tst_compare_videos)
#include "tst_compare_videos.moc"

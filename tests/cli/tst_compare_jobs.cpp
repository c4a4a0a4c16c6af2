// The default number of frames tweyn-compare compares at a time, from the
// image sizes in the headers, the cores and the available memory.

// Qt
#include <QTemporaryDir>
#include <QtTest>

// Local
#include "compare_jobs.h"

namespace {

// A PNG that holds only its signature and header chunk: enough for the size.
bool writePngHeader(const QString& path, quint32 width, quint32 height)
{
    QByteArray b("\x89PNG\r\n\x1a\n", 8);
    b += QByteArray("\0\0\0\x0dIHDR", 8);
    for (quint32 v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8)
            b += char((v >> shift) & 0xFF);
    b += QByteArray("\x10\x02\0\0\0\0\0\0\0", 9);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

// A JPEG start and a baseline frame header.
bool writeJpegHeader(const QString& path, int width, int height)
{
    QByteArray b("\xFF\xD8\xFF\xE0\x00\x04\x00\x00\xFF\xC0\x00\x11\x08", 13);
    b += char(height >> 8);
    b += char(height & 0xFF);
    b += char(width >> 8);
    b += char(width & 0xFF);
    b += QByteArray(12, '\0');
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(b) == b.size();
}

} // namespace

class tst_compare_jobs : public QObject
{
    Q_OBJECT

private slots:
    void defaults_data()
    {
        QTest::addColumn<QString>("kind");   // png, jpeg or other
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("cores");
        QTest::addColumn<qint64>("available");
        QTest::addColumn<int>("jobs");
        const qint64 plenty = 64LL << 30;
        QTest::newRow("small frames: one per core") << "png" << 640 << 480 << 15 << plenty << 15;
        QTest::newRow("memory unknown") << "png" << 640 << 480 << 15 << qint64(-1) << 15;
        QTest::newRow("4K PNG: a quarter of the cores") << "png" << 3840 << 2160 << 15 << plenty << 4;
        QTest::newRow("4K JPEG likewise") << "jpeg" << 3840 << 2160 << 15 << plenty << 4;
        QTest::newRow("4K on 2 cores") << "png" << 3840 << 2160 << 2 << plenty << 1;
        // A 4K pair with its difference: about 282 MB; half of 1.2 GB holds two.
        QTest::newRow("memory for two 4K frames") << "png" << 3840 << 2160 << 15 << qint64(1200000000) << 2;
        QTest::newRow("memory for less than one") << "png" << 3840 << 2160 << 15 << qint64(100000000) << 1;
        // 1080p: 2 megapixels less a little; memory decides alone.
        QTest::newRow("1080p, memory for five") << "png" << 1920 << 1080 << 15 << qint64(800000000) << 5;
        QTest::newRow("unknown format: size from the file") << "other" << 0 << 0 << 15 << plenty << 15;
    }
    void defaults()
    {
        QFETCH(QString, kind);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, cores);
        QFETCH(qint64, available);
        QFETCH(int, jobs);
        QTemporaryDir dir;
        std::vector<compare_row> frames(3);
        for (size_t i = 0; i < frames.size(); ++i) {
            for (int s = 0; s < 2; ++s) {
                const QString path = dir.filePath(QString("f%1_%2.%3").arg(i).arg(s).arg(kind));
                if (kind == "png")
                    QVERIFY(writePngHeader(path, width, height));
                else if (kind == "jpeg")
                    QVERIFY(writeJpegHeader(path, width, height));
                else {
                    QFile f(path);
                    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(QByteArray(1 << 20, 'x')) == (1 << 20));
                }
                frames[i].paths[s] = path;
            }
        }
        QCOMPARE(defaultCompareJobs(frames, cores, available), jobs);
    }
};

QTEST_GUILESS_MAIN(tst_compare_jobs)
#include "tst_compare_jobs.moc"

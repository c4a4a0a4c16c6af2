// Broken, hostile and odd files through the real window: each one either
// loads with what it holds or is refused with "Failed to Load Image: " and
// its path, and nothing hangs or is written.

// std
#include <atomic>
#include <thread>

// POSIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Local
#include "bad_fixtures.h"
#include "resources_init.h"
#include "scope_table.h"
#include "scope_window.h"
#include "tweyn_test_support.h"

namespace {

// What singleFile() expects of a load. Refused needs a false result and one matching warning,
// LoadsPartly needs the partial flag and the "Partial" label, and Loads needs the flag unset. The
// table carries the value as a plain int, hence the int() casts in the rows.
enum Outcome { Loads, LoadsPartly, Refused };

const QString kFailed = QStringLiteral("Failed to Load Image: ");
using tweyn_test::kHangMs;

// How long a reader may block on a FIFO before the watchdog writes (ms).
// Loaders that check the file type hold it open for a moment; the grace
// outlasts the loads even on a loaded machine, so that such a moment is
// not taken for a block.
constexpr int kFifoGraceMs = 10000;

// Opens a FIFO for writing once a reader has blocked on it for longer than
// `grace_ms`, so that a loader stuck in open() returns and the test can
// report the block instead of hanging.
class FifoWatchdog
{
public:
    // The thread starts in the initialiser list and polls until the destructor stops it. An empty
    // path gives an idle watchdog, so a test can create one unconditionally. The grace is counted
    // from construction, so build it just before the loads it is to guard.
    FifoWatchdog(const QString& fifo, int grace_ms)
        : path(QFile::encodeName(fifo))
        , thread([this, grace_ms] {
              QElapsedTimer clock;
              clock.start();
              while (!stop) {
                  if (!path.isEmpty() && clock.elapsed() > grace_ms) {
                      // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody has
                      // it open for reading. A success therefore means a reader is there, and
                      // closing the descriptor again gives that reader end of file.
                      const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK);
                      if (fd >= 0) {  // succeeds only while someone reads
                          unblocked = true;
                          ::close(fd);
                      }
                  }
                  // The poll interval also bounds how long the destructor waits in join(): about
                  // 50 ms when the thread has just gone to sleep.
                  std::this_thread::sleep_for(std::chrono::milliseconds(50));
              }
          })
    {
    }
    ~FifoWatchdog()
    {
        // The flag has to be set before the join, since the loop ends on nothing else.
        stop = true;
        thread.join();
    }

    // Written by the watchdog thread and read by the test after its loads, hence atomic. It stays
    // true once set.
    std::atomic<bool> unblocked{false};

private:
    QByteArray path;
    std::atomic<bool> stop{false};
    // Declared last on purpose: members are initialised in order of declaration, and the thread
    // reads `path`, `stop` and `unblocked` as soon as it runs. Moved further up, it could use them
    // before they exist.
    std::thread thread;
};

// Resets the process's peak resident size (VmHWM) to the current one.
bool resetPeakRss()
{
    // Linux only. Where the file is missing or not writable the function returns false, and the
    // callers then skip their memory limit instead of failing.
    const int fd = ::open("/proc/self/clear_refs", O_WRONLY);
    if (fd < 0)
        return false;
    // Writing "5" to clear_refs is the kernel's request to reset the peak; other digits clear page
    // reference bits instead.
    const bool ok = ::write(fd, "5", 1) == 1;
    ::close(fd);
    return ok;
}

// A "kB" line of /proc/self/status, in kB; -1 when absent.
qint64 statusKb(const char* key)
{
    // `key` includes the colon, as in "VmRSS:". A line "VmRSS:   123456 kB" loses the key, is
    // trimmed to "123456 kB" and split at the space, which gives 123456.
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid((int)strlen(key)).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Reads one pixel from three consecutive planes (red, green, blue) of 16-bit samples. Dividing by
// 257 maps 0..65535 onto 0..255: 65535 becomes 255 and 51400 becomes 200. Remainders are dropped,
// so a sample slightly under a multiple of 257 reads one lower.
QColor planeColor(const mokq_ImageMatrix* planes, int row, int column)
{
    return QColor(planes[0].Get(row, column) / 257, planes[1].Get(row, column) / 257,
                  planes[2].Get(row, column) / 257);
}

// Compares channel by channel, so all three may be off by `tolerance` at once. A tolerance of 0
// demands equality.
bool near(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
        && qAbs(a.blue() - b.blue()) <= tolerance;
}

// True when `c` lies within `tolerance` of a blend from `from` towards
// `to` (a little past either end included: smoothing overshoots).
bool nearBlend(const QColor& c, const QColor& from, const QColor& to, int tolerance)
{
    // Projects `c` onto the line through both colours: t is 0 at `from` and 1 at `to`. From grey
    // (128, 128, 128) to (0, 200, 0), d is (-128, 72, -128). The colour (64, 164, 64) has v =
    // (-64, 36, -64), so t = 18976 / 37952 = 0.5 and nothing is left over.
    const double d[3] = {double(to.red() - from.red()), double(to.green() - from.green()), double(to.blue() - from.blue())};
    const double v[3] = {double(c.red() - from.red()), double(c.green() - from.green()), double(c.blue() - from.blue())};
    const double length2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    // With equal end colours the length is 0. Then t is set to 0 instead of dividing, and the loop
    // below simply compares `c` with `from`.
    const double t = length2 > 0 ? (v[0] * d[0] + v[1] * d[1] + v[2] * d[2]) / length2 : 0;
    if (t < -0.4 || t > 1.2)
        return false;
    // What remains after taking away the part along the line is the distance from it, checked per
    // channel. A colour of the right brightness but another hue fails here.
    for (int i = 0; i < 3; ++i)
        if (qAbs(v[i] - t * d[i]) > tolerance)
            return false;
    return true;
}

QString describe(const QColor& c)
{
    return QString("(%1, %2, %3)").arg(c.red()).arg(c.green()).arg(c.blue());
}

} // namespace

// Drives one scope_window through all tests. initTestCase() writes the fixtures and opens the
// window, whose warning hook collects messages in `warnings`. A test then loads a pair or two
// frame directories and reads the result from the window's matrices, image infos and the collected
// warnings. Because the window lives on between tests, each load starts from whatever the previous
// one left, and a test that changes a setting must put it back. The bad file should land on side 0
// wherever its pixels or infos are checked.
class tst_bad_files : public QObject
{
    Q_OBJECT

private:
    // Root of the fixtures and of the directories made by mkdir(). QTemporaryDir deletes the whole
    // tree when the test object is destroyed.
    QTemporaryDir tmp;
    QString bad_dir;
    QString good_path;
    scope_window* window = nullptr;
    // Filled by the window's warning hook. It grows until a test clears it, so clear it right
    // before the action whose messages are to be checked.
    QStringList warnings;

    // Opens `path` against the good image and times it.
    bool openAgainstGood(const QString& path, qint64* elapsed_ms)
    {
        // refusedWith() insists on exactly one warning, so messages of earlier loads have to go
        // first.
        warnings.clear();
        QElapsedTimer clock;
        clock.start();
        const bool ok = window->openImagePair(path, good_path);
        *elapsed_ms = clock.elapsed();
        return ok;
    }

    // The window holds six planes, three for each side. Both sides are enlarged to a common size,
    // so all six must have the same rows and columns even when the two images differ.
    bool planesAgree() const
    {
        for (int i = 1; i < 6; ++i)
            if (window->image_matrices[i].rows != window->image_matrices[0].rows
                || window->image_matrices[i].columns != window->image_matrices[0].columns
                || window->image_matrices[i].IsEmpty())
                return false;
        return true;
    }

    // One warning: the message, the path and, in parentheses, `reason`
    // (only its start when it ends in ": "; any reason when empty).
    bool refusedWith(const QString& path, const QString& reason = QString()) const
    {
        // More than one warning counts as a failure too: a refused file is to be reported once.
        if (warnings.size() != 1 || !warnings[0].endsWith(QLatin1Char(')')))
            return false;
        const QString start = kFailed + path + QStringLiteral(" (") + reason;
        // For example, the reason "Empty file" must match the whole text up to the closing
        // parenthesis, while "Cannot open the file: " matches whatever system message follows. An
        // empty reason checks the message and the path alone.
        return reason.endsWith(QLatin1String(": ")) || reason.isEmpty() ? warnings[0].startsWith(start)
                                                                          : warnings[0] == start + QLatin1Char(')');
    }

    // Looks the label up in the window's current language, so the comparison with propertyValues()
    // holds whichever language is set.
    QString decodingLabel(const char* id) const
    {
        return MokImgLib::getImageLibLabel("ImageCommon", id, window->properties->language.getInteger());
    }

    // Collects the texts of the property list for one side (0 or 1). The names are fetched along
    // with them, as setPropsList() fills both lists, and then dropped.
    QStringList propertyValues(int side) const
    {
        QStringList names, values;
        window->image_infos[side]->setPropsList(&names, &values, window->properties);
        return values;
    }

    // Creates the directory under `tmp` with its parents, so "special/one" works in one call. An
    // existing directory is kept with its contents, which lets several data rows share one.
    QString mkdir(const QString& name)
    {
        const QString path = tmp.filePath(name);
        QDir().mkpath(path);
        return path;
    }

private slots:
    void initTestCase()
    {
        // Environment and resources are set up before the window is created, and the fixtures are
        // on disk before any test asks for them.
        tweyn_test::initEnvironment();
        initTweynResources();
        QVERIFY(tmp.isValid());
        bad_dir = tmp.filePath("bad");
        QString error;
        QVERIFY2(bad_fixtures::writeAll(bad_dir, &error), qPrintable(error));
        // "good" sorts after "bad": the fixture is always side 0.
        QVERIFY2(bad_fixtures::writeGoodImages(tmp.filePath("good"), &error), qPrintable(error));
        good_path = tmp.filePath("good/good.png");

        window = new scope_window;
        // Gathers the warnings as text, which is what openAgainstGood() and refusedWith() work on.
        // The lambda captures `this`, so the window must not outlive the test object;
        // cleanupTestCase() deletes it.
        window->warning_hook = [this](const QString& text) { warnings << text; };
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    void cleanupTestCase()
    {
        delete window;
    }

    void singleFile_data()
    {
        // Columns are fetched by name in singleFile(), and the values of a row follow the order in
        // which the columns are added here. A new column therefore needs a value in every row
        // below.
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QColor>("top_left");     // invalid: not checked
        QTest::addColumn<int>("tolerance");       // 8-bit units
        QTest::addColumn<QString>("format");      // empty: not checked
        QTest::addColumn<bool>("clamped");
        QTest::addColumn<QVector<int>>("top_row_red");  // 16-bit, from the left
        QTest::addColumn<int>("memory_mb");       // peak growth of resident memory
        QTest::addColumn<QString>("reason");      // the loader's, shown after the path; ": " ends a prefix

        using namespace bad_fixtures;
        // A default QColor is invalid and an empty vector has no columns to compare, so rows using
        // these two skip the pixel checks.
        const QColor none;
        const QVector<int> no_row;
        QTest::newRow("zero bytes") << kZeroByte << int(Refused) << none << 0 << "" << false << no_row << 300 << "Empty file";
        QTest::newRow("truncated PNG") << kTruncatedPng << int(Refused) << none << 0 << "" << false << no_row << 300 << "PNG chunk runs past the end of the file";
        // Black with a tolerance of 16 leaves room for JPEG loss. The top-left pixel is taken
        // because the data is cut at the end, after the first rows.
        QTest::newRow("truncated JPEG shows what decoded")
            << kTruncatedJpeg << int(LoadsPartly) << QColor(0, 0, 0) << 16 << "JPEG" << false << no_row << 300 << "";
        QTest::newRow("text named .png") << kTextAsPng << int(Refused) << none << 0 << "" << false << no_row << 300 << "Unknown or unsupported image format";
        QTest::newRow("MVG named .png") << kMvgAsPng << int(Refused) << none << 0 << "" << false << no_row << 300 << "Unknown or unsupported image format";
        QTest::newRow("MSL named .png") << kMslAsPng << int(Refused) << none << 0 << "" << false << no_row << 300 << "Unknown or unsupported image format";
        QTest::newRow("SVG named .png") << kSvgAsPng << int(Refused) << none << 0 << "" << false << no_row << 300 << "Unknown or unsupported image format";
        QTest::newRow("PNG named .jpg decodes as PNG")
            << kPngAsJpeg << int(Loads) << kPngAsJpegColor << 0 << "PNG" << false << no_row << 300 << "";
        // The expected reason is the format, not the size: the file is turned away for what it is,
        // whatever dimensions its header declares.
        QTest::newRow("PGM header of 60000 x 60000")
            << kHugePgmHeader << int(Refused) << none << 0 << "" << false << no_row << 300 << "Unknown or unsupported image format";
        // 16000 x 16000 is 256 million pixels. At a single 16-bit sample each that is already
        // about 488 MB, so staying below 300 MB shows that the refusal comes before room is made
        // for the pixels.
        QTest::newRow("PNG bomb of 16000 x 16000")
            << kPngBomb << int(Refused) << none << 0 << "" << false << no_row << 300 << "Image too large: 16000 x 16000";
        // ImageMagick sets up the whole 8000 x 8000 cache before it finds
        // the data short.
        QTest::newRow("8000 x 8000 header with ten rows")
            << kShortData << int(Refused) << none << 0 << "" << false << no_row << 800 << "No pixel data could be read: ";
        QTest::newRow("GIF of 2000 frames gives the first")
            << kManyFramesGif << int(Loads) << kGifFirstColor << 0 << "GIF" << false << no_row << 300 << "";
        QTest::newRow("CMYK JPEG in sRGB")
            << kCmykJpeg << int(Loads) << kCmykColor << 6 << "JPEG" << false << no_row << 300 << "";
        // The expected samples come in pairs of columns: full, zero, half and full again. Half of
        // 65535 rounds to 32768, and the comparison allows 2 units either way.
        QTest::newRow("float TIFF clamped to 0..1")
            << kFloatTiff << int(Loads) << none << 0 << "TIFF" << true
            << QVector<int>{65535, 65535, 0, 0, 32768, 32768, 65535, 65535} << 300 << "";
        QTest::newRow("complete PNG with a damaged text chunk is not partial")
            << kDamagedTextChunk << int(Loads) << kDamagedChunkColor << 0 << "PNG" << false << no_row << 300 << "";
        QTest::newRow("complete JPEG with a damaged XMP packet is not partial")
            << kJpegDamagedXmp << int(Loads) << kDamagedChunkColor << 2 << "JPEG" << false << no_row << 300 << "";
        QTest::newRow("PNG declaring a 2 GB text chunk")
            << kHugeTextChunk << int(Refused) << none << 0 << "" << false << no_row << 300 << "PNG chunk runs past the end of the file";
        QTest::newRow("PNG with a zTXt bomb loads without it")
            << kZtxtBomb << int(Loads) << kDamagedChunkColor << 0 << "PNG" << false << no_row << 300 << "";
        QTest::newRow("PNG with a zTXt profile bomb loads without it")
            << kZtxtProfileBomb << int(Loads) << kDamagedChunkColor << 0 << "PNG" << false << no_row << 300 << "";
        QTest::newRow("PFM header of 9 bytes") << kPfmHeader << int(Refused) << none << 0 << "" << false << no_row << 300 << "Unknown or unsupported image format";
        QTest::newRow("TIFF with a bad subsampling count is partial")
            << kTiffBadSubsamplingCount << int(LoadsPartly) << kTiffBlockColor << 6 << "TIFF" << false << no_row << 300 << "";
        // The reason ends in ": ", so only this prefix is compared; the words after it come from
        // ImageMagick.
        QTest::newRow("TIFF with unreadable JPEG tables")
            << kTiffUnreadableJpegTables << int(Refused) << none << 0 << "" << false << no_row << 300 << "No pixel data could be read: ";
        // No fixture has this name, so the path points into `bad_dir` at nothing and the open
        // itself fails.
        QTest::newRow("missing file") << "not_there.png" << int(Refused) << none << 0 << "" << false << no_row << 300 << "Cannot open the file: No such file or directory";
    }

    void singleFile()
    {
        QFETCH(QString, file);
        QFETCH(int, outcome);
        QFETCH(QColor, top_left);
        QFETCH(int, tolerance);
        QFETCH(QString, format);
        QFETCH(bool, clamped);
        QFETCH(QVector<int>, top_row_red);
        QFETCH(int, memory_mb);
        QFETCH(QString, reason);

        const QString path = QDir(bad_dir).filePath(file);
        // The peak is reset right before the load, and the growth is the new peak minus the
        // resident size at that moment. Without a reset the peak would still hold that of earlier
        // rows, so the limit is then skipped and the log shows -1.
        const bool measured = resetPeakRss();
        const qint64 rss_before = statusKb("VmRSS:");
        qint64 ms = 0;
        const bool ok = openAgainstGood(path, &ms);
        const qint64 growth_mb = (statusKb("VmHWM:") - rss_before) / 1024;
        qInfo("%s: %s in %lld ms, peak memory +%lld MB", qPrintable(file), ok ? "loaded" : "refused", ms,
              measured ? growth_mb : -1);
        // Checked once the load has returned, so this catches slow loads; it cannot interrupt one
        // that never comes back.
        QVERIFY2(ms < kHangMs, qPrintable(QString("took %1 ms: hung").arg(ms)));
        if (measured)
            QVERIFY2(growth_mb < memory_mb, qPrintable(QString("peak memory grew by %1 MB, limit %2 MB")
                                                            .arg(growth_mb).arg(memory_mb)));
        // Tested after every row, not just the MSL one, because any row's decoder might be led to
        // run the script. The target file must not exist in the fixture directory beforehand.
        QVERIFY2(!QFile::exists(QDir(bad_dir).filePath(bad_fixtures::kMslWriteTarget)),
                 "a decoder ran the MSL script");

        // A refused file ends the test here: the window's planes and infos do not describe it, so
        // the checks below would look at something else.
        if (outcome == Refused) {
            QVERIFY(!ok);
            QVERIFY2(refusedWith(path, reason), qPrintable(warnings.join("; ")));
            return;
        }

        QVERIFY2(ok, qPrintable(warnings.join("; ")));
        QCOMPARE(warnings, QStringList());
        QVERIFY(planesAgree());
        const mokq_ImageInfo* info = window->image_infos[0];
        QVERIFY(info->loaded);
        QCOMPARE(info->file_path, path);
        QCOMPARE(info->partial, outcome == LoadsPartly);
        QCOMPARE(info->clamped, clamped);
        if (!format.isEmpty())
            QCOMPARE(info->format, format);
        // The property list states one decoding result. Partial is looked for first, then clamped,
        // and a file that is neither must say complete.
        if (outcome == LoadsPartly)
            QVERIFY2(propertyValues(0).contains(decodingLabel("Partial")), qPrintable(propertyValues(0).join("|")));
        else if (clamped)
            QVERIFY2(propertyValues(0).contains(decodingLabel("Clamped")), qPrintable(propertyValues(0).join("|")));
        else
            QVERIFY(propertyValues(0).contains(decodingLabel("Complete")));

        // Row rows-1 is the top line as shown; the image sits at the top-left
        // of planes enlarged to the good image's size.
        const mokq_ImageMatrix* side0 = window->image_matrices;
        const int top = side0[0].rows - 1;
        if (top_left.isValid()) {
            const QColor got = planeColor(side0, top, 0);
            QVERIFY2(near(got, top_left, tolerance),
                     qPrintable("top-left " + describe(got) + ", expected " + describe(top_left)));
        }
        // Compares the red plane in 16-bit units, without the reduction to 8 bits done by
        // planeColor(), so small clamping errors stay visible.
        for (int x = 0; x < top_row_red.size(); ++x)
            QVERIFY2(qAbs(side0[0].Get(top, x) - top_row_red[x]) <= 2,
                     qPrintable(QString("column %1: %2, expected %3").arg(x).arg(side0[0].Get(top, x)).arg(top_row_red[x])));
    }

    void rowsNeverWrittenAreZero_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("suffix");
        for (const bad_fixtures::ShortRowsKind& k : bad_fixtures::shortRowsKinds())
            QTest::newRow(qPrintable(k.name)) << k.name << k.suffix;
    }

    // Loaded right after the whole picture in another colour (same size,
    // same decoder): the file is refused, or shows partial with every
    // sample either its own colour or zero, never what the picture before
    // left behind. JPEG decoders fill the blocks they never got with
    // mid-grey, which progressive block smoothing blends with the blocks
    // they got.
    void rowsNeverWrittenAreZero()
    {
        QFETCH(QString, kind);
        QFETCH(QString, suffix);
        using namespace bad_fixtures;
        const QString dir = mkdir("a_short_rows");  // sorts before "good": side 0
        // Writes the whole picture in the given colour, loads it and reports the colour the planes
        // really show. Reading it back matters for lossy formats, where the decoded colour is not
        // quite the one that was encoded.
        auto shownColour = [&](const QColor& colour, QColor* shown) {
            const QString path = dir + "/whole." + suffix;
            if (!writeBytes(path, shortRowsFile(kind, colour, true)) || !window->openImagePair(path, good_path))
                return false;
            *shown = planeColor(window->image_matrices, 0, 0);
            return true;
        };
        QColor own, before;
        // The order counts: the picture in the other colour must be the last one loaded before the
        // short file, so that memory reused without clearing would still hold that colour.
        QVERIFY(shownColour(QColor(0, 200, 0), &own));
        QVERIFY(shownColour(QColor(200, 60, 250), &before));
        // Guards the test itself. If the earlier colour looked like the own colour, like black or
        // like the grey fill, leftover samples would pass for allowed ones and the loop below
        // would prove nothing.
        QVERIFY2(!near(own, before, 40) && !near(before, QColor(0, 0, 0), 40) && !near(before, QColor(128, 128, 128), 60),
                 qPrintable(describe(own) + " after " + describe(before)));
        const QString path = dir + "/short." + suffix;
        QVERIFY(writeBytes(path, shortRowsFile(kind, QColor(0, 200, 0), false)));
        warnings.clear();
        if (!window->openImagePair(path, good_path)) {
            // Refusal is a valid result for any kind, and the reason is left open since it differs
            // between decoders.
            QVERIFY2(refusedWith(path), qPrintable(warnings.join("; ")));
            return;
        }
        const mokq_ImageInfo* info = window->image_infos[0];
        QVERIFY(info->partial);
        QCOMPARE(QSize(info->width, info->height), QSize(kShortRowsWidth, kShortRowsHeight));
        const mokq_ImageMatrix* side0 = window->image_matrices;
        // The planes have exactly the size of the picture, so there is no padding around it and
        // the loop may hold every sample to the rule.
        QCOMPARE(QSize(side0[0].columns, side0[0].rows), QSize(kShortRowsWidth, kShortRowsHeight));
        const bool jpeg = suffix == "jpg";
        int own_pixels = 0;
        for (int row = 0; row < kShortRowsHeight; ++row)
            for (int x = 0; x < kShortRowsWidth; ++x) {
                const QColor got = planeColor(side0, row, x);
                // `own` was read back through the same decoder, so lossless formats must match it
                // exactly; JPEG gets 3 units of play.
                const bool mine = near(got, own, jpeg ? 3 : 0);
                own_pixels += mine;
                const bool ok = mine || got == QColor(0, 0, 0) || (jpeg && nearBlend(got, QColor(128, 128, 128), own, 16));
                QVERIFY2(ok, qPrintable(QString("row %1 (from the bottom) column %2: %3 (own %4, before %5)")
                                            .arg(row).arg(x).arg(describe(got), describe(own), describe(before))));
            }
        // An entirely black picture would satisfy the loop. A file shown as partial must also
        // contain something that was decoded.
        QVERIFY(own_pixels > 0);
    }

    void reasonInBothLanguages_data()
    {
        QTest::addColumn<int>("language");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("reason");
        using namespace bad_fixtures;
        // The first value is the language setting, 31 for the English rows and 59 for the Japanese
        // ones. It is passed straight to the window's language property.
        QTest::newRow("English, the loader's own") << 31 << kPngBomb << "Image too large: 16000 x 16000";
        QTest::newRow("Japanese, the loader's own") << 59 << kPngBomb << "画像が大きすぎます: 16000 x 16000";
        QTest::newRow("Japanese, the system's words kept")
            << 59 << "not_there.png" << "ファイルを開けません: No such file or directory";
        QTest::newRow("Japanese, ImageMagick's words kept")
            << 59 << kTiffUnreadableJpegTables << "画素データを読めませんでした: ";
    }

    // The message stays the fixed English text and the path; the reason
    // after it follows the language.
    void reasonInBothLanguages()
    {
        QFETCH(int, language);
        QFETCH(QString, file);
        QFETCH(QString, reason);
        const int before = window->properties->language.getInteger();
        window->properties->language.Set(language);
        const QString path = QDir(bad_dir).filePath(file);
        qint64 ms = 0;
        const bool ok = openAgainstGood(path, &ms);
        // Restored before the checks, because a failing QVERIFY returns at once and would leave
        // the following tests with reasons in the wrong language. The warning was already
        // collected during the load.
        window->properties->language.Set(before);
        QVERIFY(!ok);
        QVERIFY2(refusedWith(path, reason), qPrintable(warnings.join("; ")));
    }

    void directoryNamedPng()
    {
        // Created inside `bad_dir`, so it is opened the same way as the broken files, by a path
        // that ends in .png.
        const QString path = mkdir("bad/folder.png");
        qint64 ms = 0;
        QVERIFY(!openAgainstGood(path, &ms));
        QVERIFY2(ms < kHangMs, qPrintable(QString("took %1 ms: hung").arg(ms)));
        QVERIFY2(refusedWith(path, "Not a regular file"), qPrintable(warnings.join("; ")));
    }

    void specialFileAsPair_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("FIFO") << "fifo" << "Not a regular file";
        QTest::newRow("link to /dev/zero") << "zero" << "Not a regular file";
        QTest::newRow("symlink to itself") << "loop" << "Cannot open the file: ";
        QTest::newRow("dangling symlink") << "dangling" << "Cannot open the file: No such file or directory";
        QTest::newRow("sparse 2 GB file starting as a PNG") << "sparse" << "File too large";
        QTest::newRow("sparse 1 GB file: PNG signature, damaged header") << "bad_header" << "Damaged PNG header";
        QTest::newRow("sparse 1 GB file of text") << "text" << "Unknown or unsupported image format";
        QTest::newRow("sparse 1 GB file: PNG with an unknown critical chunk")
            << "critical_chunk" << "Unknown critical PNG chunk";
        QTest::newRow("sparse 1 GB file: PNG with a chunk past the end")
            << "long_chunk" << "PNG chunk runs past the end of the file";
        QTest::newRow("sparse 1 GB file: JPEG frame of 20000 x 20000")
            << "huge_jpeg" << "Image too large: 20000 x 20000";
    }

    // Opened directly as one of the pair: refused with the message without
    // blocking on the FIFO, reading /dev/zero or 2 GB of holes, or
    // reading a file under the size cap whose first bytes refuse it.
    void specialFileAsPair()
    {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        // Every kind gets the .png ending, also the text and the JPEG, so the name gives no hint.
        // Which side the file lands on does not matter here, as only the refusal is checked.
        const QString path = mkdir("pair_special") + "/" + kind + ".png";
        const QByteArray name = QFile::encodeName(path);
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(name.constData(), 0644), 0);
        } else if (kind == "zero") {
            QCOMPARE(::symlink("/dev/zero", name.constData()), 0);
        } else if (kind == "loop") {
            // The link names itself, so following it fails in the system call. The table gives
            // only the prefix of the reason, leaving the system's words open.
            QCOMPARE(::symlink(name.constData(), name.constData()), 0);
        } else if (kind == "dangling") {
            QCOMPARE(::symlink("nowhere.png", name.constData()), 0);
        } else if (kind == "sparse") {
            QVERIFY(bad_fixtures::writeBytes(path, bad_fixtures::solidImage(4, 4, Qt::red, "PNG")));
            // truncate() extends the file with a hole that takes no disk space. The cast comes
            // first because 2 * 1024 * 1024 * 1024 does not fit in an int.
            QCOMPARE(::truncate(name.constData(), (off_t)2 * 1024 * 1024 * 1024 + 1), 0);
        } else {
            // Holes up to just under the 1 GiB cap behind the first bytes.
            QByteArray start = kind == "text" ? QByteArray("Notes, not a picture.\n")
                : kind == "huge_jpeg"         ? bad_fixtures::solidImage(8, 8, Qt::red, "JPEG")
                                              : bad_fixtures::solidImage(4, 4, Qt::red, "PNG");
            // A PNG starts with 8 signature bytes, then 4 of length and 4 of type, so the IHDR
            // width is at offset 16 and the height at 20. The stored CRC at offset 29 is left as
            // it was.
            if (kind == "bad_header")
                start[20] = '\x7f';  // IHDR height, so that its CRC fails
            // A chunk after IHDR: critical and unknown ("ABCD"), or
            // declaring more bytes than the file holds.
            if (kind == "critical_chunk")
                start.insert(33, QByteArray("\0\0\0\0ABCD\0\0\0\0", 12));
            // Offset 33 is the end of IHDR: 8 signature bytes plus a chunk of 4 + 4 + 13 + 4. The
            // length 0x7f000000 is 2130706432, about twice the file's size. The explicit byte
            // count is needed because the literal contains zeros.
            if (kind == "long_chunk")
                start.insert(33, QByteArray("\x7f\0\0\0teXt", 8));
            if (kind == "huge_jpeg") {
                // FF C0 opens the baseline frame header. Two length bytes and one precision byte
                // follow the marker, so height and width are the four bytes from offset 5; 0x4e20
                // is 20000. A position of 0 is ruled out because the file begins with its start
                // marker.
                const int sof = start.indexOf("\xff\xc0");
                QVERIFY(sof > 0);
                start.replace(sof + 5, 4, QByteArray("\x4e\x20\x4e\x20", 4));  // height and width 20000
            }
            QVERIFY(bad_fixtures::writeBytes(path, start));
            QCOMPARE(::truncate(name.constData(), (off_t)1024 * 1024 * 1024 - 1), 0);
        }
        // Started once the file exists and just before the load. Its destructor also runs when a
        // check below fails and returns, so the thread is joined on every way out.
        FifoWatchdog watchdog(kind == "fifo" ? path : QString(), kFifoGraceMs);
        const bool measured = resetPeakRss();
        const qint64 rss_before = statusKb("VmRSS:");
        qint64 ms = 0;
        const bool ok = openAgainstGood(path, &ms);
        const qint64 growth_mb = (statusKb("VmHWM:") - rss_before) / 1024;
        // Removed before the checks, since a failing one returns and would leave the entry behind.
        // For the symlinks this deletes the link, not what it points to.
        QFile::remove(path);
        if (measured)
            QVERIFY2(growth_mb < 300, qPrintable(QString("peak memory grew by %1 MB").arg(growth_mb)));
        // Asked before the time limit, because a blocked open shows up as a slow load as well and
        // this message names the cause.
        QVERIFY2(!watchdog.unblocked, "the load blocked on the FIFO until a writer came");
        QVERIFY2(ms < kHangMs, qPrintable(QString("took %1 ms: hung").arg(ms)));
        QVERIFY(!ok);
        QVERIFY2(refusedWith(path, reason), qPrintable(warnings.join("; ")));
    }

    void oddNames_data()
    {
        // The row carries the index and not the name, since oddNameColor() finds the expected
        // colour by the same index.
        QTest::addColumn<int>("index");
        const QStringList names = bad_fixtures::oddNames();
        for (int i = 0; i < names.size(); ++i)
            QTest::newRow(qPrintable(names[i])) << i;
    }

    // Names that ImageMagick would parse as syntax load as plain files.
    void oddNames()
    {
        QFETCH(int, index);
        const QString path = QDir(bad_dir).filePath(bad_fixtures::oddNames()[index]);
        qint64 ms = 0;
        QVERIFY2(openAgainstGood(path, &ms), qPrintable(warnings.join("; ")));
        QVERIFY2(ms < kHangMs, qPrintable(QString("took %1 ms: hung").arg(ms)));
        QCOMPARE(warnings, QStringList());
        QCOMPARE(window->image_infos[0]->file_path, path);
        // The width comes from the image info, which keeps the file's own size, while the planes
        // may be enlarged to fit the other image.
        QCOMPARE(window->image_infos[0]->width, 8);
        const mokq_ImageMatrix* side0 = window->image_matrices;
        const QColor got = planeColor(side0, side0[0].rows - 1, 0);
        QVERIFY2(near(got, bad_fixtures::oddNameColor(index), 1), qPrintable(describe(got)));
    }

    // A FIFO, a link to /dev/zero, a directory named .png and symlink loops
    // among the frames: never opened as images, never blocking; the regular
    // frames around them still load.
    void specialEntriesInFrameDir()
    {
        const QString dir1 = mkdir("special/one");
        const QString dir2 = mkdir("special/two");
        const QByteArray png = bad_fixtures::solidImage(8, 8, QColor(200, 10, 10), "PNG");
        // Side 1 has a regular f1 to f8, so a failure to load a frame can only come from its
        // partner in dir1.
        for (int i = 1; i <= 8; ++i)
            QVERIFY(bad_fixtures::writeBytes(QString("%1/f%2.png").arg(dir2).arg(i), png));
        QVERIFY(bad_fixtures::writeBytes(dir1 + "/f1.png", png));
        QVERIFY(bad_fixtures::writeBytes(dir1 + "/f8.png", png));
        const QString fifo = dir1 + "/f2.png";
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
        QVERIFY(QFile::link("/dev/zero", dir1 + "/f3.png"));
        QVERIFY(QDir().mkdir(dir1 + "/f4.png"));
        QCOMPARE(::symlink("f5.png", QFile::encodeName(dir1 + "/f5.png").constData()), 0);
        // f6 and f7 point at each other, a loop over two links where f5 needs just one. The link
        // named "loop" leads back to its own directory and would trap a listing that descends
        // through links.
        QCOMPARE(::symlink("f7.png", QFile::encodeName(dir1 + "/f6.png").constData()), 0);
        QCOMPARE(::symlink("f6.png", QFile::encodeName(dir1 + "/f7.png").constData()), 0);
        QCOMPARE(::symlink(".", QFile::encodeName(dir1 + "/loop").constData()), 0);

        // Covers the listing as well as the loads: opening the directories must not block on the
        // FIFO either.
        FifoWatchdog watchdog(fifo, kFifoGraceMs);
        warnings.clear();
        QElapsedTimer clock;
        clock.start();
        QVERIFY(window->openImageDirs(dir1, dir2));
        QVERIFY2(clock.elapsed() < kHangMs, qPrintable(QString("open took %1 ms: hung").arg(clock.elapsed())));

        QStringList listed;
        for (int i = 0; i < window->dual_set->getFilesSize(0); ++i) {
            QString path;
            QVERIFY(window->dual_set->getFrameFile(0, i, &path));
            listed << QFileInfo(path).fileName();
        }
        qInfo("listed on side 0: %s", qPrintable(listed.join(" ")));
        // Only the two regular files are required in the list. Whether the special entries are
        // left out or kept as failing frames is open, and the loop below handles both.
        QVERIFY2(listed.contains("f1.png") && listed.contains("f8.png"), qPrintable(listed.join(" ")));

        for (int i = 0; i < window->dual_set->getFilesSize(); ++i) {
            warnings.clear();
            clock.restart();
            // Frame 0 is already current after opening, so going there need not load anything; the
            // reload makes sure it is really read in this round.
            const bool ok = window->gotoFrame(i) && (i > 0 || window->reloadFrame());
            const qint64 ms = clock.elapsed();
            QString path;
            QVERIFY(window->dual_set->getCurrentFile(0, path));
            QVERIFY2(ms < kHangMs, qPrintable(QString("frame %1 (%2) took %3 ms: hung").arg(i).arg(path).arg(ms)));
            const QFileInfo fi(path);
            // An empty path means that side 0 has no file at this frame, which must load without a
            // warning. isFile() follows links, so the link to /dev/zero and the loops count as not
            // regular.
            const bool regular = path.isEmpty() || fi.isFile();
            if (regular) {
                QVERIFY2(ok, qPrintable(path + ": " + warnings.join("; ")));
                QCOMPARE(warnings, QStringList());
            } else {
                QVERIFY2(!ok, qPrintable(path + " loaded"));
                QVERIFY2(refusedWith(path), qPrintable(warnings.join("; ")));
            }
        }
        QVERIFY2(!watchdog.unblocked, "a load blocked on the FIFO until a writer came");
    }

    // Entries that cannot be followed or read are frames that fail by name,
    // so the frames after them keep their partners.
    void unfollowableEntriesKeepTheirPlaces()
    {
        const QString dir1 = mkdir("unfollowable/one");
        const QString dir2 = mkdir("unfollowable/two");
        // A different colour for each number, the same in both directories: f1 is (40, 170, 7) and
        // f5 is (200, 50, 35). A frame that slipped out of place would show the wrong one.
        auto colour = [](int i) { return QColor(40 * i, 200 - 30 * i, 7 * i); };
        for (int i = 1; i <= 5; ++i)
            QVERIFY(bad_fixtures::writeBytes(QString("%1/f%2.png").arg(dir2).arg(i),
                                             bad_fixtures::solidImage(8, 8, colour(i), "PNG")));
        for (int i : {1, 4, 5})
            QVERIFY(bad_fixtures::writeBytes(QString("%1/f%2.png").arg(dir1).arg(i),
                                             bad_fixtures::solidImage(8, 8, colour(i), "PNG")));
        QCOMPARE(::symlink("f2.png", QFile::encodeName(dir1 + "/f2.png").constData()), 0);   // a loop
        QCOMPARE(::symlink("gone.png", QFile::encodeName(dir1 + "/f3.png").constData()), 0); // dangling
        QVERIFY(QFile::setPermissions(dir1 + "/f4.png", QFileDevice::Permissions()));
        // Root may read a file without any permission bits. Probing it here keeps the test valid
        // for both kinds of user: frame 3 is expected to fail only when this open fails.
        const bool root_reads = QFile(dir1 + "/f4.png").open(QIODevice::ReadOnly);

        QVERIFY(window->openImageDirs(dir1, dir2));
        // All five names must be listed, including the loop, the dangling link and the unreadable
        // file. Dropping one would pair f4 with f3 and so on.
        QCOMPARE(window->dual_set->getFilesSize(0), 5);
        for (int i = 0; i < 5; ++i) {
            warnings.clear();
            const bool ok = window->gotoFrame(i) || (i == 0 && window->reloadFrame());
            QString path, other;
            QVERIFY(window->dual_set->getCurrentFile(0, path));
            QVERIFY(window->dual_set->getCurrentFile(1, other));
            // The pairing is checked for failing frames too, since both names are known even when
            // one side cannot be read.
            QCOMPARE(QFileInfo(path).fileName(), QFileInfo(other).fileName());
            // Frame numbers count from 0: 1 is the looping f2, 2 the dangling f3 and 3 the
            // unreadable f4.
            const bool fails = i == 1 || i == 2 || (i == 3 && !root_reads);
            QCOMPARE(ok, !fails);
            if (fails) {
                QVERIFY2(refusedWith(path, "Cannot open the file: "), qPrintable(warnings.join("; ")));
            } else {
                const mokq_ImageMatrix* side0 = window->image_matrices;
                QCOMPARE(planeColor(side0, 0, 0), colour(i + 1));
            }
        }
        QFile::setPermissions(dir1 + "/f4.png", QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    void fileRemovedBetweenListingAndLoading()
    {
        const QString dir1 = mkdir("removed/one");
        const QString dir2 = mkdir("removed/two");
        const QByteArray png = bad_fixtures::solidImage(8, 8, QColor(1, 2, 3), "PNG");
        for (const QString& d : {dir1, dir2})
            for (int i = 1; i <= 2; ++i)
                QVERIFY(bad_fixtures::writeBytes(QString("%1/f%2.png").arg(d).arg(i), png));
        QVERIFY(window->openImageDirs(dir1, dir2));
        // Deleted after the directories were listed, so the frame still exists in the list and its
        // absence shows when stepping to it.
        QVERIFY(QFile::remove(dir1 + "/f2.png"));
        warnings.clear();
        QVERIFY(!window->shiftFrame(1));
        QVERIFY2(refusedWith(dir1 + "/f2.png", "Cannot open the file: No such file or directory"),
                 qPrintable(warnings.join("; ")));
    }

    // Ten thousand frames open in natural order; a step marks the file
    // list's row instead of rebuilding the list.
    void tenThousandFrames()
    {
        const QString dir1 = mkdir("many/one");
        const QString dir2 = mkdir("many/two");
        const QByteArray png = bad_fixtures::solidImage(4, 4, QColor(9, 9, 9), "PNG");
        for (int i = 1; i <= 10000; ++i) {
            QVERIFY(bad_fixtures::writeBytes(QString("%1/f%2.png").arg(dir1).arg(i), png));
            QVERIFY(bad_fixtures::writeBytes(QString("%1/f%2.png").arg(dir2).arg(i), png));
        }
        warnings.clear();
        QVERIFY(window->openImageDirs(dir1, dir2));
        QCOMPARE(warnings, QStringList());
        QCOMPARE(window->dual_set->getFilesSize(), 10000);
        // Plain text order would put f10.png right behind f1.png, at index 1. Natural order
        // compares the numbers, so it comes at index 9, after f9.png.
        const QList<QPair<int, QString>> expected = {
            {0, "f1.png"}, {1, "f2.png"}, {8, "f9.png"}, {9, "f10.png"}, {99, "f100.png"}, {9999, "f10000.png"}};
        for (const auto& e : expected) {
            QString path;
            QVERIFY(window->dual_set->getFrameFile(0, e.first, &path));
            QCOMPARE(QFileInfo(path).fileName(), e.second);
        }
        scope_table* table = window->table;
        // The file list has to be the table's current kind and visible before its rows are counted
        // and one of its items is remembered.
        table->setTableKind(scope_table::Files);
        QTRY_VERIFY(table->isVisible());
        QCOMPARE(table->rowCount(), 10000);
        // Row 1 is the one the step moves to. Finding the same item object there afterwards shows
        // that the row was kept and merely selected.
        QTableWidgetItem* row_item = table->item(1, 1);
        QVERIFY(window->shiftFrame(1));
        QCOMPARE(table->item(1, 1), row_item);
        QCOMPARE(table->currentRow(), 1);
        QVERIFY(table->item(1, 1)->isSelected());
    }

    // A file rewritten (truncated, then written in two pieces) again and
    // again while the frame is reloaded: every reload shows one whole
    // version or is refused with the message; none mixes the two.
    void rewrittenWhileReloading()
    {
        const QString dir1 = mkdir("rewritten/one");
        const QString dir2 = mkdir("rewritten/two");
        const QString path = dir1 + "/f1.png";
        struct Version { QSize size; QColor color; QByteArray bytes; };
        // The versions differ in both size and colour, so a picture with the size of one and the
        // colour of the other reveals a mix.
        Version v[2] = {{QSize(64, 48), QColor(250, 0, 0), {}}, {QSize(40, 80), QColor(0, 0, 250), {}}};
        for (Version& x : v)
            x.bytes = bad_fixtures::solidImage(x.size.width(), x.size.height(), x.color, "PNG");
        QVERIFY(bad_fixtures::writeBytes(path, v[0].bytes));
        QVERIFY(bad_fixtures::writeBytes(dir2 + "/f1.png", v[0].bytes));
        QVERIFY(window->openImageDirs(dir1, dir2));

        std::atomic<bool> stop{false};
        // The writer uses `stop`, `path` and `v` by reference, so it must be joined before this
        // method ends. Destroying a std::thread that is still joinable terminates the program.
        std::thread writer([&] {
            const QByteArray name = QFile::encodeName(path);
            for (int n = 0; !stop; ++n) {
                const QByteArray& bytes = v[n % 2].bytes;
                // O_TRUNC empties the file at once, so a reload may find it empty, half written or
                // whole. The two sleeps keep both the half-written and the finished state around
                // long enough to be met.
                const int fd = ::open(name.constData(), O_WRONLY | O_TRUNC);
                if (fd < 0)
                    continue;
                const int half = bytes.size() / 2;
                (void)!::write(fd, bytes.constData(), half);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                (void)!::write(fd, bytes.constData() + half, bytes.size() - half);
                ::close(fd);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
        });

        int loaded = 0, refused = 0;
        for (int i = 0; i < 40; ++i) {
            warnings.clear();
            QElapsedTimer clock;
            clock.start();
            const bool ok = window->reloadFrame();
            if (clock.elapsed() >= kHangMs) {
                // QFAIL returns from the method, so each failing exit has to stop and join the
                // writer first. The same two steps stand before the other failures below.
                stop = true;
                writer.join();
                QFAIL(qPrintable(QString("reload %1 took %2 ms: hung").arg(i).arg(clock.elapsed())));
            }
            if (!ok) {
                ++refused;
                // The reason is left open: it depends on the moment at which the file was read.
                if (!refusedWith(path)) {
                    stop = true;
                    writer.join();
                    QFAIL(qPrintable("refused with: " + warnings.join("; ")));
                }
                continue;
            }
            ++loaded;
            const mokq_ImageInfo* info = window->image_infos[0];
            // A partial picture is announced as such, so its pixels are not held to either
            // version.
            if (info->partial)
                continue;
            const QSize size(info->width, info->height);
            // -1 stands for a size that belongs to neither version. It is tested first below, so
            // `v` is not indexed with it.
            const int which = size == v[0].size ? 0 : size == v[1].size ? 1 : -1;
            const mokq_ImageMatrix* side0 = window->image_matrices;
            // The top-left pixel belongs to the picture even when the planes are enlarged, as when
            // the 40 x 80 version stands beside the 64 x 48 file of side 1.
            const QColor got = planeColor(side0, side0[0].rows - 1, 0);
            if (which < 0 || !near(got, v[which].color, 1) || !planesAgree()) {
                stop = true;
                writer.join();
                QFAIL(qPrintable(QString("reload %1: %2x%3 showing %4").arg(i).arg(size.width())
                                     .arg(size.height()).arg(describe(got))));
            }
        }
        stop = true;
        writer.join();
        // The two counts are logged without a limit, since timing alone decides how many reloads
        // meet a finished file.
        qInfo("rewritten file: %d reloads showed a version, %d were refused", loaded, refused);
    }

    // A frame of 8192 x 8192 beside small ones: once smaller frames follow,
    // the planes, pooled blocks and textures sized for it go back to the
    // system (resident set near what it was before it).
    void memoryGivenBackAfterLargeFrame()
    {
        // A directory of its own, so the large files are deleted when this test ends instead of
        // staying until the last one.
        QTemporaryDir dirs;
        QVERIFY(dirs.isValid());
        const QByteArray small = bad_fixtures::solidImage(800, 600, QColor(90, 120, 30), "PNG");
        const QByteArray large = bad_fixtures::zeroGreyPng(8192);
        for (const char* side : {"a", "b"}) {
            QVERIFY(QDir(dirs.path()).mkpath(side));
            for (int i = 0; i < 6; ++i) {
                const QString path = dirs.filePath(QString("%1/%2.png").arg(side).arg(i));
                // Only frame 3 of side a is large. Its partner is small, but the planes of both
                // sides share one size, so that frame enlarges all six.
                QVERIFY(bad_fixtures::writeBytes(path, i == 3 && side[0] == 'a' ? large : small));
            }
        }
        QVERIFY(window->openImageDirs(dirs.filePath("a"), dirs.filePath("b")));
        // The baseline is taken when background work has finished and pending events have run.
        // Measured earlier, it could be too low and make the limit below unfairly tight.
        QTRY_VERIFY(!window->frames->busy());
        QTest::qWait(0);
        const qint64 before_kb = statusKb("VmRSS:");
        QVERIFY(window->gotoFrame(3));
        QTRY_VERIFY(!window->frames->busy());
        QCOMPARE(window->image_infos[0]->width, 8192);
        // Going back to a small frame is what allows the release. The width check that follows
        // makes sure the small image is really the one shown before memory is judged.
        QVERIFY(window->gotoFrame(1));
        QTRY_VERIFY(!window->frames->busy());
        QCOMPARE(window->image_infos[0]->width, 800);
        // Within 1.25 x: the large frame's planes alone are hundreds of MB.
        QTRY_VERIFY2_WITH_TIMEOUT(statusKb("VmRSS:") <= before_kb * 5 / 4,
                                  qPrintable(QString("resident %1 MB, %2 MB before the large frame")
                                                 .arg(statusKb("VmRSS:") / 1024).arg(before_kb / 1024)),
                                  10000);
    }
};

// Runs initTestCase() first, then the tests in order of declaration with one run for each data
// row, and cleanupTestCase() last. The class is defined in this .cpp, so its moc output has to be
// included below it.
QTEST_MAIN(tst_bad_files)
#include "tst_bad_files.moc"

// tweyn-compare as scripts run it: exit status, rows and messages,
// tolerances, difference images, frame order whatever the job count, shards
// through GNU parallel, and the bad-file table.

// Qt
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QtTest>

// Local
#include "bad_fixtures.h"
#include "tweyn_test_support.h"

using tweyn_test::Rgb16;
using tweyn_test::v8;

namespace {

// Debian's Python, which has python3-websocket.
const QString kPython = QFile::exists("/usr/bin/python3") ? QStringLiteral("/usr/bin/python3") : QStringLiteral("python3");

// The result of one finished program run. A status of -1 stands for a run that did not start,
// crashed or ran out of time, and so cannot match the exit codes 0, 1 and 2 that the tests expect.
struct Run {
    int status = -1;
    QString out;
    QStringList err;  // lines
    qint64 ms = 0;
};

// Runs the program to its end and collects what it wrote. Arguments go to the process directly,
// without a shell, so spaces and special characters in paths need no quoting. An empty cwd leaves
// the test's own working directory in force.
Run runCompare(const QStringList& args, const QString& cwd = QString())
{
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    QElapsedTimer clock;
    clock.start();
    p.start(QStringLiteral(TWEYN_COMPARE), args);
    Run r;
    // Also false when the program could not be started. The early return leaves the defaults in
    // place: status -1, no output, 0 ms.
    if (!p.waitForFinished(120000)) {
        p.kill();
        // Waits for the killed child, so that the QProcess is not destroyed while its process
        // still runs.
        p.waitForFinished();
        return r;
    }
    r.ms = clock.elapsed();
    // An exit code means something only after a normal exit; a crash is mapped to -1.
    r.status = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    // Dropping empty parts removes the piece after the last newline, so err.size() is the number
    // of messages.
    r.err = QString::fromUtf8(p.readAllStandardError()).split('\n', Qt::SkipEmptyParts);
    return r;
}

// A 12 x 8 8-bit image of one grey, with `spots` pixels of the given
// difference at (x, 2), y from the top.
bool writeSpotted(const QString& path, int grey, int spots, int difference, int w = 12, int h = 8)
{
    // Only red changes, in row 2 from x = 0 on. With grey 100, 3 spots and a difference of 5,
    // pixels (0..2, 2) get red 105, which gives 3 differing pixels, a largest red difference of 5
    // and the box 0,2,3,1.
    return tweyn_test::writeImage(path, w, h, 8, [=](int x, int y) {
        const int v = (y == 2 && x < spots) ? grey + difference : grey;
        return Rgb16{v8(v), v8(grey), v8(grey)};
    });
}

QString csvQuoted(const QString& s)
{
    // Quotes for a comma only, which is enough for the names in csvSafe_data; a quote character
    // inside a name is not doubled.
    return s.contains(',') ? '"' + s + '"' : s;
}

// The header line counts as a row here unless the run was given --no-header.
QStringList rows(const QString& csv)
{
    return csv.split('\n', Qt::SkipEmptyParts);
}

// Cells of a CSV row by header name.
QMap<QString, QString> cellsByName(const QString& csv)
{
    // Reads the first data row only and splits at each comma, so it suits output whose paths
    // contain none.
    const QStringList lines = rows(csv);
    QMap<QString, QString> cells;
    // Without a data row the map is empty, and looking up a cell then gives an empty string.
    if (lines.size() < 2)
        return cells;
    const QStringList names = lines[0].split(','), values = lines[1].split(',');
    // Stops at the shorter line, so a column without a value is left out of the map instead of
    // being read past the end.
    for (int i = 0; i < names.size() && i < values.size(); ++i)
        cells[names[i]] = values[i];
    return cells;
}

// An 8-bit RGBA PNG of 12 x 8 written byte by byte: colour (90, 45, 30)
// opaque, except (3, 2) with the given colour and alpha.
QByteArray rgbaPng(int red, int alpha)
{
    QByteArray raw;
    for (int y = 0; y < 8; ++y) {
        // Each PNG scanline begins with its filter type; 0 means the bytes follow unfiltered. A
        // line is therefore 1 + 12 * 4 = 49 bytes.
        raw.append('\0');
        for (int x = 0; x < 12; ++x) {
            const bool spot = x == 3 && y == 2;
            raw.append((char)(spot ? red : 90)).append((char)45).append((char)30).append((char)(spot ? alpha : 255));
        }
    }
    // In PNG, colour type 6 with bit depth 8 is RGBA at four bytes a pixel, matching the four
    // appends above.
    return bad_fixtures::craftPng(12, 8, 8, 6, raw);
}

} // namespace

// Runs the built program as a child process and judges it by exit status, standard output,
// standard error and the files it leaves. The fixtures come from initTestCase and are shared by
// later tests, so a test that changes a shared directory has to restore it: mergeChecksListings
// adds a file to seq_a and removes it again. Tests that need other files make their own folders
// under tmp. A slot ending in _data supplies the rows for the slot of the same name.
class tst_compare_cli : public QObject
{
    Q_OBJECT

private:
    // Holds all fixtures and results, and is removed together with the test object.
    QTemporaryDir tmp;
    QString path(const QString& name) const { return tmp.filePath(name); }

private slots:
    // Qt Test calls this once before the other slots, and skips them if a check here fails, so no
    // test runs on half-made fixtures.
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(tmp.isValid());
        QVERIFY(writeSpotted(path("base.png"), 100, 0, 0));
        QVERIFY(writeSpotted(path("same.png"), 100, 0, 0));
        QVERIFY(writeSpotted(path("three_by_5.png"), 100, 3, 5));   // 3 pixels differ by 5
        QVERIFY(writeSpotted(path("one_by_60.png"), 100, 1, 60));   // 1 pixel differs by 60
        // The same grey as base.png but 14 wide, so the pair differs in size and in nothing else.
        QVERIFY(writeSpotted(path("wider.png"), 100, 0, 0, 14, 8));
        // Alpha: a reference, an alpha-only change and a colour change under alpha 0.
        QVERIFY(bad_fixtures::writeBytes(path("rgba_hidden_a.png"), rgbaPng(10, 0)));
        // Differs from rgba_hidden_a.png only in the red of a fully transparent pixel, 200 against
        // 10.
        QVERIFY(bad_fixtures::writeBytes(path("rgba_hidden_b.png"), rgbaPng(200, 0)));
        QVERIFY(bad_fixtures::writeBytes(path("rgba_opaque.png"), rgbaPng(10, 255)));
        // Keeps the colour of rgba_opaque.png and lowers alpha from 255 to 128, a difference of
        // 127 at (3, 2).
        QVERIFY(bad_fixtures::writeBytes(path("rgba_half.png"), rgbaPng(10, 128)));
        // 24 x 16 pairs for SSIM and Delta E: a gradient and a copy with a
        // brighter block at (14..19, 4..9).
        auto gradient = [](bool block) {
            // Captured by value, because the returned function outlives the parameter it uses.
            return [block](int x, int y) {
                // Stays within 8 bits: the largest value is 40 + 7 * 23 + 3 * 15 = 246, and inside
                // the block 40 + 133 + 27 + 30 = 230. Green falls as red rises, so the block
                // changes both, while blue stays equal.
                const int v = 40 + 7 * x + 3 * y + (block && x >= 14 && x < 20 && y >= 4 && y < 10 ? 30 : 0);
                return Rgb16{v8(v), v8(255 - v), v8(100)};
            };
        };
        QVERIFY(tweyn_test::writeImage(path("grad.png"), 24, 16, 8, gradient(false)));
        QVERIFY(tweyn_test::writeImage(path("grad_block.png"), 24, 16, 8, gradient(true)));
        // Mask images: black over the block, and one of another size.
        QVERIFY(tweyn_test::writeImage(path("mask_block.png"), 24, 16, 8, [](int x, int y) {
            // Covers the block with a margin of two pixels on each side: 10 x 10 = 100 hidden
            // pixels, leaving 284 of 384.
            const bool hide = x >= 12 && x < 22 && y >= 2 && y < 12;
            return hide ? Rgb16{0, 0, 0} : Rgb16{v8(255), v8(255), v8(255)};
        }));
        // Four columns narrower than the gradients, for the case where a mask does not fit the
        // image.
        QVERIFY(tweyn_test::writeSolid(path("mask_small.png"), 20, 16, Rgb16{v8(255), v8(255), v8(255)}));


        // Two sequences: frame 3 differs, frame 5 has no second file, and
        // natural order puts f10 last.
        QDir().mkpath(path("seq_a"));
        QDir().mkpath(path("seq_b"));
        // A plain text sort would put f10.png straight after f1.png and shift the pairs that
        // follow.
        const QStringList names_a = {"f1.png", "f2.png", "f3.png", "f4.png", "f10.png"};
        const QStringList names_b = {"g1.png", "g2.png", "g3.png", "g4.png"};
        for (int i = 0; i < 5; ++i)
            QVERIFY(writeSpotted(path("seq_a/" + names_a[i]), 50 + i, 0, 0));
        // Frame i has the same grey on both sides, so pairs made in the right order are equal
        // except for frame 3, where 4 pixels differ by 9.
        for (int i = 0; i < 4; ++i)
            QVERIFY(writeSpotted(path("seq_b/" + names_b[i]), 50 + i, i == 2 ? 4 : 0, 9));

        // 24 frames: those of a number that is no multiple of 3 differ,
        // multiples of 7 cannot be read.
        QDir().mkpath(path("many_a"));
        QDir().mkpath(path("many_b"));
        // Frame i gets i % 3 spots of difference 2. Frames 7, 14 and 21 are unreadable, 14 others
        // differ and the remaining 7 are identical. The grey level follows the number, so a wrong
        // pairing would show as a difference too.
        for (int i = 1; i <= 24; ++i) {
            const QString name = QString("frame%1.png").arg(i);
            QVERIFY(writeSpotted(path("many_a/" + name), i, 0, 0, 64, 48));
            if (i % 7 == 0)
                QVERIFY(bad_fixtures::writeBytes(path("many_b/" + name), "not an image"));
            else
                QVERIFY(writeSpotted(path("many_b/" + name), i, i % 3, 2, 64, 48));
        }
    }

    // The two images have to be the last arguments of a row, because statusAndRow reads them from
    // the end of the list.
    void statusAndRow_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("row");  // expected second line, from column 4 (status) on

        const QString a = path("base.png");
        // Equal images have no error to divide by, hence the PSNR of inf, and the four box cells
        // stay empty.
        QTest::newRow("identical") << QStringList{a, path("same.png")} << 0
                                   << "identical,12,8,12,8,255,0,0,0,0,0.00000000,inf,0.0000,0.0000,,,,";
        // 3 of 96 pixels give the share 0.03125. The error figures run over all 288 channel
        // values: the mean square is 3 * 25 / 288 = 0.2604, so the root is 0.5103 and the PSNR
        // 53.9741 dB, and the mean is 15 / 288 = 0.0521.
        QTest::newRow("differs") << QStringList{a, path("three_by_5.png")} << 1
                                 << "differs,12,8,12,8,255,5,0,0,3,0.03125000,53.9741,0.5103,0.0521,0,2,3,1";
        // A difference equal to the threshold is within it. The differing count drops to 0 and the
        // box empties, but the largest difference and the error figures still describe the real
        // change.
        QTest::newRow("threshold covers it") << QStringList{"--threshold", "5", a, path("three_by_5.png")} << 0
                                             << "within,12,8,12,8,255,5,0,0,0,0.00000000,53.9741,0.5103,0.0521,,,,";
        QTest::newRow("threshold attached") << QStringList{"-t5", a, path("three_by_5.png")} << 0
                                            << "within,12,8,12,8,255,5,0,0,0,0.00000000,53.9741,0.5103,0.0521,,,,";
        QTest::newRow("threshold below it") << QStringList{"-t", "4", a, path("three_by_5.png")} << 1
                                            << "differs,12,8,12,8,255,5,0,0,3,0.03125000,53.9741,0.5103,0.0521,0,2,3,1";
        // Unlike a threshold, an allowance of pixels changes the verdict and leaves the count and
        // the box as they were.
        QTest::newRow("three pixels allowed") << QStringList{"--max-differing=3", a, path("three_by_5.png")} << 0
                                              << "within,12,8,12,8,255,5,0,0,3,0.03125000,53.9741,0.5103,0.0521,0,2,3,1";
        // 3 % of 96 pixels is 2.88, so 3 differing pixels, 3.125 %, are too many.
        QTest::newRow("3 % allowed of 3.1 %") << QStringList{"--max-differing", "3%", a, path("three_by_5.png")} << 1
                                              << "differs,12,8,12,8,255,5,0,0,3,0.03125000,53.9741,0.5103,0.0521,0,2,3,1";
        // One pixel off by 60 gives a mean square of 3600 / 288 = 12.5, which is 37.1617 dB. That
        // passes a minimum of 30 although a pixel differs, and fails the minimum of 38 in the next
        // row.
        QTest::newRow("PSNR alone lifts the pixel limit") << QStringList{"--min-psnr", "30", a, path("one_by_60.png")} << 0
                                                          << "within,12,8,12,8,255,60,0,0,1,0.01041667,37.1617,3.5355,0.2083,0,2,1,1";
        QTest::newRow("PSNR below the minimum") << QStringList{"--min-psnr", "38", a, path("one_by_60.png")} << 1
                                                << "differs,12,8,12,8,255,60,0,0,1,0.01041667,37.1617,3.5355,0.2083,0,2,1,1";
        // The shared 12 x 8 area is equal, yet the exit status is still 1.
        QTest::newRow("size change allowed, never identical") << QStringList{"--allow-size-change", a, path("wider.png")} << 1
                                             << "size-differs,12,8,14,8,255,0,0,0,0,0.00000000,inf,0.0000,0.0000,,,,";
    }
    void statusAndRow()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, row);
        const Run r = runCompare(args);
        QCOMPARE(r.status, status);
        const QStringList lines = rows(r.out);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].startsWith("frame,first,second,status,"));
        // The first three cells hold paths under the temporary directory, so they are checked
        // apart from the fixed figures.
        QCOMPARE(lines[1].section(',', 3), row);
        QCOMPARE(lines[1].section(',', 0, 2), "1," + args[args.size() - 2] + "," + args.last());
        QCOMPARE(r.err.size(), row.startsWith("size-differs") ? 2 : 1);  // the summary, after the size message
        // 12 of the second image's 14 columns are compared: 12 / 14 = 85.71 %.
        if (row.startsWith("size-differs"))
            QVERIFY2(r.err[0].contains("compared the top-left 12x8: 100.00 % of the first image, 85.71 % of the second"),
                     qPrintable(r.err[0]));
    }

    // Errors exit 2 with one line naming the cause; bad arguments also
    // print the usage and write nothing to standard output.
    void errors_data()
    {
        // The usage column separates mistakes in the arguments from runs that fail on their files,
        // which give a single line and no usage text.
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("named");   // text the first message holds
        QTest::addColumn<bool>("usage");
        const QString a = path("base.png");
        QTest::newRow("size differs") << QStringList{"-q", a, path("wider.png")} << path("wider.png") << false;
        QTest::newRow("no such file") << QStringList{"-q", a, path("nothing.png")} << path("nothing.png") << false;
        // The plain file is the operand that the message has to name, not the directory.
        QTest::newRow("file against directory") << QStringList{"-q", a, path("seq_b")} << a << false;
        QTest::newRow("one operand") << QStringList{a} << "missing operand" << true;
        QTest::newRow("unknown option") << QStringList{"--frobnicate", a, a} << "--frobnicate" << true;
        QTest::newRow("a flag with a value attached") << QStringList{"-qx", a, a} << "'-q' doesn't allow an argument" << true;
        // Shards count from 0, so 2/3 is the last of three.
        QTest::newRow("shard out of range") << QStringList{"--shard", "3/3", a, a} << "3/3" << true;
        QTest::newRow("negative threshold") << QStringList{"--threshold=-1", a, a} << "-1" << true;
        QTest::newRow("percent over 100") << QStringList{"--max-differing", "101%", a, a} << "101%" << true;
        QTest::newRow("format") << QStringList{"--format", "xml", a, a} << "xml" << true;
        // Without a percent sign the limit is a number of pixels, and that has to be whole.
        QTest::newRow("a fraction without %") << QStringList{"--max-differing", "1.5", a, a} << "'1.5'" << true;
        QTest::newRow("pairing") << QStringList{"--pair=date", a, a} << "date" << true;
        QTest::newRow("diff images among the inputs") << QStringList{"--diff-image", tmp.path(), a, a} << "holds the input" << false;
        // The path leads back to seq_a through a folder that does not exist, so comparing it as
        // plain text with the input directory would not find the match.
        QTest::newRow("diff images in an input directory, by another way")
            << QStringList{"--diff-image", path("seq_b/../seq_a/new/.."), path("seq_a"), path("seq_b")} << "holds the input" << false;
        QTest::newRow("SSIM above 1") << QStringList{"--min-ssim", "2", a, a} << "'2'" << true;
        QTest::newRow("negative Delta E") << QStringList{"--max-delta-e=-1", a, a} << "'-1'" << true;
        QTest::newRow("Delta E tolerance") << QStringList{"--delta-e=much", a, a} << "much" << true;
        QTest::newRow("alpha mode") << QStringList{"--alpha=blend", a, a} << "blend" << true;
        QTest::newRow("difference colour") << QStringList{"--diff-colour=pink", a, a} << "pink" << true;
        QTest::newRow("region of three numbers") << QStringList{"--ignore=1,2,3", a, a} << "1,2,3" << true;
        QTest::newRow("region of no width") << QStringList{"--ignore=1,2,0,3", a, a} << "1,2,0,3" << true;
        // The image's columns are 0 to 11, so this region holds no pixel at all. One that reaches
        // only partly beyond the edge is clipped instead, as masksAndIgnoreRegions_data has it.
        QTest::newRow("region outside the image")
            << QStringList{"-q", "--ignore=12,0,4,4", a, a} << "--ignore=12,0,4,4 lies outside" << false;
        QTest::newRow("mask of another size")
            << QStringList{"-q", "--mask", path("mask_small.png"), path("grad.png"), path("grad_block.png")}
            << path("mask_small.png") + ": mask of 20x16, but " << false;
        QTest::newRow("unreadable mask") << QStringList{"-q", "--mask", path("nothing.png"), a, a} << path("nothing.png") << false;
    }
    void errors()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, named);
        QFETCH(bool, usage);
        const Run r = runCompare(args);
        QCOMPARE(r.status, 2);
        QVERIFY(!r.err.isEmpty());
        // The failure text joins all messages, so a wrong one can be read in the test log.
        QVERIFY2(r.err[0].startsWith("tweyn-compare: ") && r.err[0].contains(named), qPrintable(r.err.join('|')));
        if (usage) {
            QVERIFY(r.err.join('\n').contains("Usage: tweyn-compare"));
            QCOMPARE(r.out, QString());
        } else {
            // Exactly one line: the cause, with no summary after it.
            QCOMPARE(r.err.size(), 1);
        }
    }

    // File names that a spreadsheet would run as formulas get a leading '
    // only when asked.
    void csvSafe_data()
    {
        // The name is used on both sides, so the two name cells of the row have to look alike.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");  // with --csv-safe
        QTest::newRow("=") << "=cmd.png" << "'=cmd.png";
        QTest::newRow("+") << "+1.png" << "'+1.png";
        QTest::newRow("-") << "-x.png" << "'-x.png";
        QTest::newRow("@") << "@sum.png" << "'@sum.png";
        QTest::newRow("plain") << "x=1.png" << "x=1.png";
        // The apostrophe goes inside the quotes, since a reader removes the quotes before it sees
        // the cell's first character.
        QTest::newRow("quoted as well") << "=a,b.png" << "\"'=a,b.png\"";
    }
    void csvSafe()
    {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        // Each data row gets its own folder, because a file left by another row would add a frame
        // to the listing.
        const QString dir = path("csvsafe_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        QDir().mkpath(dir + "/a");
        QDir().mkpath(dir + "/b");
        QVERIFY(writeSpotted(dir + "/a/" + name, 10, 0, 0));
        QVERIFY(writeSpotted(dir + "/b/" + name, 10, 0, 0));
        // value(0) gives an empty string when there is no output, so the check below fails with a
        // message instead of reading past the end.
        const QString plain = rows(runCompare({"-q", "--no-header", dir + "/a", dir + "/b"}).out).value(0);
        // Without the option the name comes out as it is, quoted only where it holds a comma.
        QVERIFY2(plain.startsWith("1," + csvQuoted(name) + "," + csvQuoted(name) + ",identical,"), qPrintable(plain));
        const QString safe = rows(runCompare({"-q", "--no-header", "--csv-safe", dir + "/a", dir + "/b"}).out).value(0);
        QVERIFY2(safe.startsWith("1," + shown + "," + shown + ",identical,"), qPrintable(safe));
    }

    void helpAndVersion()
    {
        const Run help = runCompare({"--help"});
        // Help that was asked for is a success and goes to standard output, unlike the usage text
        // after a mistake.
        QCOMPARE(help.status, 0);
        for (const char* option : {"--threshold", "--max-differing", "--min-psnr", "--allow-size-change",
                                   "--diff-image", "--jobs", "--shard", "--format", "--quiet"})
            QVERIFY2(help.out.contains(option), option);
        QCOMPARE(runCompare({"--version"}).status, 0);
    }

    // Directories pair in natural order; a side without a file is reported,
    // not compared; JSON carries the same figures.
    void directories()
    {
        const Run r = runCompare({"-q", path("seq_a"), path("seq_b")});
        QCOMPARE(r.status, 1);
        const QStringList lines = rows(r.out);
        // The header and five frames; the frame with no second file still has its row.
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines[3].startsWith("3,f3.png,g3.png,differs,"));
        QVERIFY(lines[4].startsWith("4,f4.png,g4.png,identical,"));
        // The cells that need both images stay empty but keep their commas, so the columns line up
        // with the other rows.
        QCOMPARE(lines[5], QString("5,f10.png,,missing,,,,,,,,,,,,,,,,,"));

        const Run json = runCompare({"-q", "--format", "json", path("seq_a"), path("seq_b")});
        QCOMPARE(json.status, 1);
        const QStringList objects = rows(json.out);
        // One object a line and no header, so index 2 is frame 3 here, while it was index 3 in the
        // CSV.
        QCOMPARE(objects.size(), 5);
        const QJsonObject third = QJsonDocument::fromJson(objects[2].toUtf8()).object();
        QCOMPARE(third["status"].toString(), QString("differs"));
        QCOMPARE(third["differing"].toInt(), 4);
        // The largest differences come as one number for each channel, red first.
        QCOMPARE(third["max"].toArray().at(0).toInt(), 9);
        QCOMPARE(third["box"].toObject()["width"].toInt(), 4);
        const QJsonObject first = QJsonDocument::fromJson(objects[0].toUtf8()).object();
        // JSON has no infinity, so the inf of the CSV row becomes null.
        QVERIFY(first["psnr"].isNull());
        const QJsonObject last = QJsonDocument::fromJson(objects[4].toUtf8()).object();
        QVERIFY(last["second"].isNull());
    }

    // Two directories pair by name, frame number or position; a file
    // without a partner is a missing row naming it, on standard error too.
    void pairing_data()
    {
        QTest::addColumn<QStringList>("first");   // file names; "!" prefix: different content
        QTest::addColumn<QStringList>("second");
        QTest::addColumn<QString>("pair");        // --pair value, empty: the default
        QTest::addColumn<QStringList>("expected");  // rows as "frame,first,second,status"
        QTest::addColumn<QString>("used");
        QTest::addColumn<int>("status");

        // f3.png is missing on this side only. By name that leaves one gap; by position f4.png
        // meets f3.png and the last reference file is left over.
        const QStringList render = {"f1.png", "f2.png", "f4.png"};
        const QStringList ref = {"f1.png", "f2.png", "f3.png", "f4.png"};
        QTest::newRow("auto by name: the gap is named")
            << render << ref << "" << QStringList{"1,f1.png,f1.png,identical", "2,f2.png,f2.png,identical",
                                                  "3,,f3.png,missing", "4,f4.png,f4.png,identical"}
            << "name" << 1;
        QTest::newRow("position shifts after the gap")
            << render << ref << "position"
            << QStringList{"1,f1.png,f1.png,identical", "2,f2.png,f2.png,identical", "3,f4.png,f3.png,differs",
                           "4,,f4.png,missing"}
            << "position" << 1;
        // No name is shared, so the default goes by number. The rows follow the numbers 7 and 10,
        // although text order would list out.10.png before out.7.png.
        QTest::newRow("auto by number")
            << QStringList{"ref_0007.png", "ref_0010.png"} << QStringList{"out.10.png", "out.7.png"} << ""
            << QStringList{"1,ref_0007.png,out.7.png,identical", "2,ref_0010.png,out.10.png,identical"}
            << "number" << 0;
        QTest::newRow("name asked, none shared")
            << QStringList{"a1.png"} << QStringList{"b1.png"} << "name"
            << QStringList{"1,a1.png,,missing", "2,,b1.png,missing"} << "name" << 1;
    }
    void pairing()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(QString, pair);
        QFETCH(QStringList, expected);
        QFETCH(QString, used);
        QFETCH(int, status);
        const QString root = path(QString("pair_") + QTest::currentDataTag());
        QDir().mkpath(root + "/a");
        QDir().mkpath(root + "/b");
        // Content follows the name's last number, so pairs by number match.
        auto content = [](const QString& name) {
            // Drops the extension and joins the digits that remain: ref_0007.png and out.7.png
            // both give 7 and so grey 17. The remainder keeps the grey at 209 or below.
            const QString digits = name.section('.', 0, -2).remove(QRegularExpression("[^0-9]"));
            return 10 + digits.toInt() % 200;
        };
        for (const QString& n : first)
            QVERIFY(writeSpotted(root + "/a/" + n, content(n), 0, 0));
        for (const QString& n : second)
            QVERIFY(writeSpotted(root + "/b/" + n, content(n), 0, 0));
        QStringList args;
        if (!pair.isEmpty())
            args << "--pair=" + pair;
        // Run without -q, because the checks below read the summary and the messages about missing
        // files.
        const Run r = runCompare(args << "--no-header" << root + "/a" << root + "/b");
        QCOMPARE(r.status, status);
        QStringList got;
        // The first four cells are frame, first, second and status, the form in which the expected
        // rows are written.
        for (const QString& line : rows(r.out))
            got << line.section(',', 0, 3);
        QCOMPARE(got, expected);
        // The summary is the last line and says which way of pairing was used, also when the
        // program chose it.
        QVERIFY2(r.err.last().contains("paired by " + used), qPrintable(r.err.last()));
        for (const QString& row : expected) {
            if (!row.endsWith(",missing"))
                continue;
            // An empty first name means that the file exists only on the second side, so its full
            // path lies under b.
            const QString named = row.section(',', 1, 1).isEmpty() ? root + "/b/" + row.section(',', 2, 2)
                                                                   : root + "/a/" + row.section(',', 1, 1);
            // Exactly one message may hold the path, so a file reported twice fails as well.
            QVERIFY2(r.err.filter(named).size() == 1, qPrintable(r.err.join('|')));
        }
    }

    void duplicateFrameNumbers()
    {
        const QString root = path("dup");
        QDir().mkpath(root + "/a");
        QDir().mkpath(root + "/b");
        // 07 and 7 are the same number, which leaves z7.png with two possible partners in a.
        for (const QString& n : {"a/x_07.png", "a/y_7.png", "b/z7.png"})
            QVERIFY(writeSpotted(root + "/" + n, 10, 0, 0));
        const Run r = runCompare({"--pair", "number", root + "/a", root + "/b"});
        QCOMPARE(r.status, 2);
        // The clash is found before any row is written, so a script cannot take part of a result
        // for the whole.
        QCOMPARE(r.out, QString());
        QCOMPARE(r.err.size(), 1);
        QVERIFY2(r.err[0].contains("x_07.png") && r.err[0].contains("y_7.png"), qPrintable(r.err[0]));
    }

    // File names are bytes: names that are not UTF-8 are listed, opened and
    // shown as \xNN, in directories and as operands; entries that cannot be
    // read are error rows naming them.
    void byteNamesAndUnreadableEntries()
    {
        const QString root = path("bytes");
        QDir().mkpath(root + "/a");
        QDir().mkpath(root + "/b");
        QProcess make;
        make.setWorkingDirectory(root);
        // The shell makes the names because printf can put out the single byte 0xE9 (octal 351),
        // which is not valid UTF-8 by itself. With sh -c the first extra argument is $0, here
        // base.png. In a, f3.png is a link to itself and f4.png points to nothing, while b holds
        // good copies of both.
        make.start("sh", {"-c", "for d in a b; do cp \"$0\" \"$d/$(printf 'caf\\351_1.png')\"; cp \"$0\" \"$d/f2.png\"; done;"
                                " ln -s f3.png a/f3.png; ln -s gone.png a/f4.png; cp \"$0\" b/f3.png; cp \"$0\" b/f4.png",
                                path("base.png")});
        QVERIFY(make.waitForFinished());
        QCOMPARE(make.exitCode(), 0);
        const Run csv = runCompare({"--no-header", root + "/a", root + "/b"});
        QCOMPARE(csv.status, 2);
        QStringList got;
        for (const QString& line : rows(csv.out))
            got << line.section(',', 0, 3);
        // The entries that cannot be read keep their places and their partners, so the frame
        // numbers stay as they would be with good files.
        QCOMPARE(got, QStringList({"1,caf\\xE9_1.png,caf\\xE9_1.png,identical",
                                              "2,f2.png,f2.png,identical", "3,f3.png,f3.png,error",
                                              "4,f4.png,f4.png,error"}));
        // One message for each unreadable entry, then the summary.
        QCOMPARE(csv.err.size(), 3);
        QVERIFY(csv.err[0].startsWith("tweyn-compare: " + root + "/a/f3.png: "));
        QVERIFY(csv.err[1].startsWith("tweyn-compare: " + root + "/a/f4.png: "));

        const Run json = runCompare({"-q", "-f", "json", root + "/a", root + "/b"});
        const QJsonObject first = QJsonDocument::fromJson(rows(json.out).value(0).toUtf8()).object();
        // The backslash is itself escaped in the JSON text, so the decoded string shows the same
        // four characters as the CSV.
        QCOMPARE(first["first"].toString(), QString("caf\\xE9_1.png"));

        // The name as an operand, passed as raw bytes by the shell.
        QProcess p;
        // printf turns the octal escape in $1 into the raw byte, and exec replaces the shell, so
        // the exit code read below is the program's own.
        p.start("sh", {"-c", "exec \"$0\" -q \"$(printf \"$1\")\" \"$2\"", TWEYN_COMPARE,
                       root + "/a/caf\\351_1.png", root + "/b/f2.png"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()).split('\n').value(1).section(',', 0, 3),
                 "1," + root + "/a/caf\\xE9_1.png," + root + "/b/f2.png,identical");
    }

    // One plan for all shards: the shards of a plan compare its frames even
    // when a file arrives between their starts; without a plan the summary's
    // listing digest shows the change.
    void planForShards()
    {
        const QString root = path("plan");
        QDir().mkpath(root + "/a");
        QDir().mkpath(root + "/b\tx");  // a tab in a path survives the plan
        for (int i = 1; i <= 6; ++i) {
            QVERIFY(writeSpotted(root + QString("/a/f%1.png").arg(i), 30 + i, 0, 0));
            // The comparison gives 0 or 1 spots, so frames 3 and 6 each have one pixel that
            // differs by 3.
            QVERIFY(writeSpotted(root + QString("/b\tx/f%1.png").arg(i), 30 + i, i % 3 == 0, 3));  // 3 and 6 differ
        }
        const QString a = root + "/a", b = root + "/b\tx", plan = root + "/plan.tsv";
        const Run written = runCompare({"--plan", a, b});
        // Status 0 although two frames differ: writing a plan gives no verdict on the images.
        QCOMPARE(written.status, 0);
        QVERIFY(written.err.isEmpty());
        QFile file(plan);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(written.out.toUtf8());
        // Closed before the next run, so that the program finds the whole plan on disk and not a
        // part still in the buffer.
        file.close();
        QVERIFY(written.out.contains("\n# pair\tauto\tname\n"));
        // The tab separates the plan's columns, so the one in the directory name is written as
        // \x09.
        QVERIFY(written.out.contains("\n1\t" + a + "/f1.png\t" + root + "/b\\x09x/f1.png\n"));

        const Run whole = runCompare({"--no-header", a, b});
        // Compared while the directories still match the plan; f7.png is added further down.
        QCOMPARE(runCompare({"--no-header", "--from-plan", plan}).out, whole.out);

        // Takes the word after "listing " in the summary, the last line on standard error, so it
        // needs a run without -q.
        auto digestOf = [](const Run& r) { return r.err.last().section("listing ", 1).section(' ', 0, 0); };
        const Run before = runCompare({"--no-header", "--shard", "0/2", a, b});
        // Arrives between the starts of two shards, as it might on a cluster. One run lists six
        // pairs and the other seven, and the digests have to tell them apart.
        QVERIFY(writeSpotted(root + "/a/f7.png", 1, 0, 0));
        QVERIFY(writeSpotted(root + "/b\tx/f7.png", 1, 0, 0));
        const Run after = runCompare({"--no-header", "--shard", "1/2", a, b});
        // An empty digest would differ from a real one and let the next check pass without proof.
        QVERIFY(!digestOf(before).isEmpty());
        QVERIFY(digestOf(before) != digestOf(after));

        QString merged;
        QStringList digests;
        for (const char* shard : {"0/2", "1/2"}) {
            const Run r = runCompare({"--no-header", "--shard", shard, "--from-plan", plan});
            // Each shard has one of the two differing frames, so each exits with 1.
            QCOMPARE(r.status, 1);
            merged += r.out;
            digests << digestOf(r);
            const Run json = runCompare({"-q", "-f", "json", "--shard", shard, "--from-plan", plan});
            // Only a shard's first JSON row carries the digest, and it is the one that the CSV
            // run's summary showed.
            QCOMPARE(QJsonDocument::fromJson(rows(json.out)[0].toUtf8()).object()["listing"].toString(), digests.last());
            QVERIFY(!QJsonDocument::fromJson(rows(json.out)[1].toUtf8()).object().contains("listing"));
        }
        QStringList sorted = rows(merged);
        // Sorts by frame number as a number, since the shards' rows were appended one shard after
        // the other.
        std::sort(sorted.begin(), sorted.end(), [](const QString& x, const QString& y) {
            return x.section(',', 0, 0).toInt() < y.section(',', 0, 0).toInt();
        });
        // f7.png now lies in both directories, yet the merged rows equal those of the run made
        // before it came: the plan decides the frames.
        QCOMPARE(sorted, rows(whole.out));
        QCOMPARE(digests[0], digests[1]);
        // The digest covers the whole listing and not a shard's share, so both shards, the plan
        // and the earlier run agree on it.
        QCOMPARE(digests[0], digestOf(before));
        QVERIFY(written.out.contains("# listing\t" + digests[0] + "\n"));
    }

    void badPlans_data()
    {
        QTest::addColumn<QString>("edit");   // sed script applied to a good plan; empty: no such file
        QTest::addColumn<QStringList>("extra");
        QTest::addColumn<QString>("named");
        QTest::newRow("not a plan") << "1s/.*/frame,first,second/" << QStringList() << ":1: not a tweyn-compare plan";
        // The changed row is still well formed, so only the digest can reveal it.
        QTest::newRow("a row changed") << "s/f3.png/f9.png/" << QStringList() << "do not match the listing digest";
        // Deletes the last line, as a copy that broke off would.
        QTest::newRow("cut short") << "$d" << QStringList() << "do not match the listing digest";
        // After the C++ string and sed have each taken their backslashes the name holds \xZ3, and
        // Z is no hexadecimal digit.
        QTest::newRow("bad escape") << "s/f3.png/f\\\\xZ3.png/" << QStringList() << ": bad row";
        QTest::newRow("no such plan") << "" << QStringList() << "No such file";
        // The script p only doubles the plan's lines. The message expected is the one about the
        // operand, ahead of any about the plan's contents.
        QTest::newRow("operands beside the plan") << "p" << QStringList{"x", "y"} << "extra operand 'x'";
    }
    void badPlans()
    {
        QFETCH(QString, edit);
        QFETCH(QStringList, extra);
        QFETCH(QString, named);
        const QString plan = path(QString("bad_plan_%1.tsv").arg(QTest::currentDataTag()).replace(' ', '_'));
        // With no script the plan is not made, which is the case of a missing file.
        if (!edit.isEmpty()) {
            QProcess p;
            p.setStandardOutputFile(plan);
            // $0 to $3 are the program, the two directories and the sed script. The script travels
            // as an argument, so the shell does not interpret its characters.
            p.start("sh", {"-c", "\"$0\" --plan \"$1\" \"$2\" | sed \"$3\"", TWEYN_COMPARE, path("seq_a"), path("seq_b"), edit});
            QVERIFY(p.waitForFinished());
        }
        const Run r = runCompare(QStringList{"--from-plan", plan} + extra);
        QCOMPARE(r.status, 2);
        QCOMPARE(r.out, QString());
        QVERIFY2(r.err.value(0).contains(named), qPrintable(r.err.join('|')));
    }

    // JUnit XML as CI systems read it: valid against the schema, one test
    // case per frame named by its files, failures with the figures, errors
    // for frames that could not be compared.
    void junit()
    {
        const QString root = path("junit");
        QDir().mkpath(root + "/a");
        QDir().mkpath(root + "/b");
        for (const QString& side : {"a", "b"}) {
            // The characters &, < and the double quote have a meaning in XML, so this name comes
            // back intact only if the report escapes it.
            QVERIFY(writeSpotted(root + "/" + side + "/x&<\"1.png", 10, 0, 0));
            QVERIFY(writeSpotted(root + "/" + side + "/f2.png", 10, side == QLatin1String("b") ? 3 : 0, 4));
        }
        QVERIFY(writeSpotted(root + "/a/f3.png", 10, 0, 0));
        QVERIFY(bad_fixtures::writeBytes(root + "/b/f3.png", "not an image"));
        // Has no partner in a, which gives the missing frame of the report.
        QVERIFY(writeSpotted(root + "/b/f4.png", 10, 0, 0));
        const QString xml = root + "/report.xml";
        const Run r = runCompare({"-q", "--junit", xml, root + "/a", root + "/b"});
        // The unreadable f3.png decides the status: an error outranks the frames that merely
        // differ.
        QCOMPARE(r.status, 2);

        QProcess lint;
        // xmllint checks the structure against the schema; the values are left to the Python
        // script below.
        lint.start("xmllint", {"--noout", "--schema", QFINDTESTDATA("junit.xsd"), xml});
        QVERIFY(lint.waitForFinished());
        QVERIFY2(lint.exitCode() == 0, lint.readAllStandardError().constData());

        QProcess py;
        // Prints the suite's counts, then one line for each test case with its first child's tag
        // and message. Reading through an XML parser undoes the escaping, so the names can be
        // compared as they are on disk.
        py.start("python3", {"-c",
                             "import sys, xml.etree.ElementTree as ET\n"
                             "root = ET.parse(sys.argv[1]).getroot()\n"
                             "suites = root.findall('testsuite')\n"
                             "s = suites[0]\n"
                             "print(len(suites), s.get('tests'), s.get('failures'), s.get('errors'))\n"
                             "for c in s.findall('testcase'):\n"
                             "    p = list(c)\n"
                             "    print(c.get('name') + '|' + (p[0].tag + '|' + p[0].get('message') if p else 'pass'))\n",
                             xml});
        QVERIFY(py.waitForFinished());
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        const QStringList lines = QString::fromUtf8(py.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 5);
        // One suite with 4 tests: f2.png differs and f4.png has no partner, which makes 2
        // failures, and f3.png is the one error.
        QCOMPARE(lines[0], QString("1 4 2 1"));
        // 3 pixels off by 4 give a mean square of 48 / 288 = 0.1667 and so 55.9123 dB.
        QCOMPARE(lines[1], QString("1: f2.png / f2.png|failure|3 of 96 pixels differ (3.1250 %), "
                                   "largest difference 4/0/0 of 255, PSNR 55.9123 dB"));
        QVERIFY2(lines[2].startsWith("2: f3.png / f3.png|error|" + root + "/b/f3.png: "), qPrintable(lines[2]));
        QCOMPARE(lines[3], "3: (none) / f4.png|failure|" + root + "/b/f4.png: no file to pair with on the first side");
        QCOMPARE(lines[4], QString("4: x&<\"1.png / x&<\"1.png|pass"));
    }

    // The HTML report in a real browser: every frame a row, thumbnails of
    // the failing frames at their size, sorting, the full-size view's wiper
    // and toggle, nothing from the network; screenshots kept as artifacts.
    void reportInChromium()
    {
        QVERIFY2(!QStandardPaths::findExecutable("chromium").isEmpty(),
                 "Debian's chromium is needed (scripts/install-deps.sh installs it)");
        const QString root = path("report");
        QDir().mkpath(root + "/a");
        QDir().mkpath(root + "/b");
        // Only three files are written to b below, so frame 4 is the missing one.
        for (int i = 1; i <= 4; ++i)
            QVERIFY(writeSpotted(root + QString("/a/f%1.png").arg(i), 60, 0, 0, 200, 100));
        QVERIFY(writeSpotted(root + "/b/f1.png", 60, 0, 0, 200, 100));
        QVERIFY(writeSpotted(root + "/b/f2.png", 60, 3, 9, 200, 100));
        // A larger change than in frame 2, so the two frames have different PSNR values and
        // sorting has an order to show.
        QVERIFY(writeSpotted(root + "/b/f3.png", 60, 50, 40, 200, 100));
        const QString report = root + "/out";
        const Run r = runCompare({"-q", "--report", report, root + "/a", root + "/b"});
        QCOMPARE(r.status, 1);

        QDir().mkpath(TWEYN_ARTIFACTS);
        const QString shots = QString(TWEYN_ARTIFACTS) + "/tweyn-compare-report";
        QProcess py;
        // The script opens the report in the browser and prints what it saw as one JSON object,
        // which the checks below read.
        py.start(kPython, {QFINDTESTDATA("check_report.py"), report, shots});
        QVERIFY(py.waitForFinished(120000));
        QVERIFY2(py.exitCode() == 0, py.readAllStandardError().constData());
        const QJsonObject seen = QJsonDocument::fromJson(py.readAllStandardOutput()).object();
        QCOMPARE(seen["rows"].toInt(), 4);
        // Frames 2 and 3 are beyond tolerance; frame 4 is counted as missing and not among them.
        QCOMPARE(seen["summary"].toObject()["beyond"].toString(), QString("2"));
        QCOMPARE(seen["summary"].toObject()["missing"].toString(), QString("1"));
        const QJsonArray thumbs = seen["thumbs"].toArray();
        QCOMPARE(thumbs.size(), 6);  // first, second and difference of frames 2 and 3
        for (const QJsonValue& t : thumbs) {
            const QJsonArray a = t.toArray();
            QVERIFY(a[0].toInt() == 2 || a[0].toInt() == 3);
            // 200 x 100 scaled down to 160 x 80 keeps the proportions.
            QCOMPARE(a[2].toInt(), 160);
            QCOMPARE(a[3].toInt(), 80);
        }
        // PSNR ascending: no value first, the infinite one last.
        QCOMPARE(seen["by_psnr"].toArray(), QJsonArray({4, 3, 2, 1}));
        // The exact reverse, so the frame without a value moves to the end.
        QCOMPARE(seen["by_psnr_descending"].toArray(), QJsonArray({1, 2, 3, 4}));
        QCOMPARE(seen["differs_only"].toArray(), QJsonArray({2, 3}));
        QCOMPARE(seen["viewer_title"].toString(), QString("frame 2: f2.png / f2.png (differs)"));
        QCOMPARE(seen["full_size"].toArray(), QJsonArray({200, 100}));
        QCOMPARE(seen["wiper_before"].toInt(), 100);
        QCOMPARE(seen["wiper_after"].toInt(), 50);
        QCOMPARE(seen["toggle"].toArray(), QJsonArray({"first:false", "second:true", "first:false"}));
        QVERIFY(seen["diff_shown"].toBool());
        // The page has to work from its own folder, with no request to any other place.
        QCOMPARE(seen["network"].toArray(), QJsonArray());
        for (const char* shot : {"-table.png", "-wiper.png"})
            QCOMPARE(QImage(shots + shot).width(), 1280);

        // The difference is in the heat style: black where equal.
        const QImage diff(report + "/img/000002-diff.png");
        // Lies outside the 50 changed columns of frame 3 as well, while (1, 2) in the next check
        // is one of frame 2's three spots.
        QCOMPARE(diff.pixel(150, 50), qRgb(0, 0, 0));
        QVERIFY(diff.pixel(1, 2) != qRgb(0, 0, 0));

        // 100000 rows stay usable: a page at a time, filtering over all.
        QProcess large;
        large.start(kPython, {QFINDTESTDATA("check_report.py"), report, shots, "--large"});
        QVERIFY(large.waitForFinished(120000));
        QVERIFY2(large.exitCode() == 0, large.readAllStandardError().constData());
        const QJsonObject big = QJsonDocument::fromJson(large.readAllStandardOutput()).object();
        QCOMPARE(big["rows"].toInt(), 100);
        // 100000 rows at 100 a page make 1000 pages, and the second page begins with frame 101.
        QCOMPARE(big["page"].toString(), QString("page 1 of 1000"));
        QCOMPARE(big["second_page"].toArray(), QJsonArray({101, 102}));
        QCOMPARE(big["filtered"].toString(), QString("10 of 100000 frames"));
    }

    // Images only for the first N failing frames in frame order, whatever
    // the job count; the others' images are not left behind.
    void reportThumbnailLimit()
    {
        const QString report = path("report_limit");
        // With eight jobs a later frame may finish before frame 1, so the limit has to follow
        // frame numbers and not the order of finishing.
        const Run r = runCompare({"-q", "-j", "8", "--report-thumbnails", "2", "--report", report,
                                  path("many_a"), path("many_b")});
        QCOMPARE(r.status, 2);
        // Frames 1, 2, 4, 5, ... differ; 7, 14 and 21 fail to load.
        QStringList firsts = QDir(report + "/img").entryList({"*-first.png"});
        QCOMPARE(firsts, QStringList({"000001-first.png", "000002-first.png"}));
        // Six files for each of the two frames kept; a file left by another frame would raise the
        // count.
        QCOMPARE(QDir(report + "/img").entryList(QDir::Files).size(), 12);
        QFile data(report + "/data.js");
        QVERIFY(data.open(QIODevice::ReadOnly));
        QVERIFY(data.readAll().contains("\"images\":{\"1\":\"img/000001\",\n\"2\":\"img/000002\"},"));
    }

    void reportNeverAmongInputs()
    {
        const Run r = runCompare({"-q", "--report", path("seq_a"), path("seq_a"), path("seq_b")});
        QCOMPARE(r.status, 2);
        QVERIFY2(r.err.value(0).contains("the report folder holds the input"), qPrintable(r.err.join('|')));
        // Still the five frames of the fixture, so nothing was written before the refusal.
        QCOMPARE(QDir(path("seq_a")).entryList(QDir::Files).size(), 5);
    }

    // Rows and messages come in frame order whatever the job count, also
    // when some frames cannot be read.
    void jobCountKeepsOrder()
    {
        const Run one = runCompare({"--jobs", "1", path("many_a"), path("many_b")});
        const Run eight = runCompare({"-j", "8", path("many_a"), path("many_b")});
        QCOMPARE(one.status, 2);
        QCOMPARE(eight.status, 2);
        // Compares the whole text, so a row out of place or a figure that changes with the job
        // count fails here.
        QCOMPARE(eight.out, one.out);
        QCOMPARE(eight.err, one.err);
        QCOMPARE(one.err.size(), 4);  // frames 7, 14 and 21, then the summary
        QVERIFY(one.err[1].contains(path("many_b/frame14.png")));
        // Index 7 is frame 7 because the header takes index 0.
        QVERIFY(rows(one.out)[7].startsWith("7,frame7.png,frame7.png,error,"));
    }

    // The progress bar redraws one line in place; each problem is still a
    // whole line of its own, the same as without the bar.
    void progress()
    {
        const QStringList args = {"-j", "1", path("many_a"), path("many_b")};
        // The same arguments without the bar give the text that has to remain once the bar is
        // taken out.
        const Run plain = runCompare(args);
        QProcess p;
        p.start(TWEYN_COMPARE, QStringList{"--progress"} + args);
        QVERIFY(p.waitForFinished(60000));
        const QString raw = QString::fromUtf8(p.readAllStandardError());
        // The last state drawn: all 30 places filled and every frame done. The rate depends on the
        // machine, so any number is accepted.
        QVERIFY2(raw.contains(QRegularExpression("\\[#{30}\\] 24/24 frames, [0-9.]+ frames/s, 0:00 left")), qPrintable(raw.right(200)));
        // The first state, drawn before a frame is done, when there is no rate to estimate the
        // time from.
        QVERIFY(raw.contains("] 0/24 frames, 0.0 frames/s, --:-- left"));
        QString cleaned = raw;
        // Removes each return with its erase sequence (ESC [K), and the bar's text where it
        // follows. The bar starts with a bracket after the program's name, which a message naming
        // a file does not, so messages stay. The text part is optional because an erase may come
        // directly before a message.
        cleaned.remove(QRegularExpression("\r\x1b\\[K(tweyn-compare: \\[[^\r\n]*)?"));
        QCOMPARE(cleaned.split('\n', Qt::SkipEmptyParts), plain.err);
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), plain.out);
    }

    // Difference images only for frames beyond tolerance: the mask is white
    // where a pixel differs, the gain style scales the difference.
    // SSIM and Delta E columns, their limits, and what an image too small
    // for the SSIM window gives.
    void perceptualColumns_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("ssim");     // expected "ssim" cell, or a comparison "<0.99"
        QTest::addColumn<QString>("deltaE");   // expected "delta_e_mean" cell, or a comparison
        const QString a = path("grad.png"), b = path("grad_block.png");
        // Equal images give the exact ends of both scales, so these cells are compared as text.
        QTest::newRow("equal images") << QStringList{"--ssim", "--delta-e", a, a} << 0 << "1.000000" << "0.0000";
        QTest::newRow("a block brighter") << QStringList{"--ssim", "--delta-e", a, b} << 1 << "<0.99" << ">0.5";
        // A minimum SSIM turns on its own columns without --ssim. Given alone, it also decides the
        // status: pixels differ here and the run still exits with 0.
        QTest::newRow("SSIM above its minimum, alone") << QStringList{"--min-ssim=0.5", a, b} << 0 << "<0.99" << "absent";
        QTest::newRow("SSIM below its minimum") << QStringList{"--min-ssim=0.99", a, b} << 1 << "<0.99" << "absent";
        // The same for Delta E: the limit brings its columns and replaces the demand for equal
        // pixels.
        QTest::newRow("mean Delta E within, alone") << QStringList{"--max-delta-e=20", a, b} << 0 << "absent" << ">0.5";
        QTest::newRow("mean Delta E beyond") << QStringList{"--max-delta-e=0.5", a, b} << 1 << "absent" << ">0.5";
        // base.png is only 8 pixels high. The column is there with an empty cell, and having no
        // value does not count as falling below the minimum.
        QTest::newRow("no SSIM below 11 pixels")
            << QStringList{"--min-ssim=0.99", path("base.png"), path("base.png")} << 0 << "" << "absent";
    }
    void perceptualColumns()
    {
        QFETCH(QStringList, args);
        QFETCH(int, status);
        QFETCH(QString, ssim);
        QFETCH(QString, deltaE);
        const Run r = runCompare(args);
        QCOMPARE(r.status, status);
        const QMap<QString, QString> cells = cellsByName(r.out);
        auto check = [&](const QString& name, const QString& expected) {
            if (expected == "absent")
                return !cells.contains(name);
            if (!cells.contains(name))
                return false;
            if (expected.startsWith('<'))
                return cells[name].toDouble() < expected.mid(1).toDouble();
            if (expected.startsWith('>'))
                return cells[name].toDouble() > expected.mid(1).toDouble();
            return cells[name] == expected;
        };
        QVERIFY2(check("ssim", ssim), qPrintable(r.out));
        QVERIFY2(check("delta_e_mean", deltaE), qPrintable(r.out));
        const QStringList header = rows(r.out)[0].split(',');
        if (ssim != "absent") {
            QCOMPARE(header.mid(header.indexOf("ssim_red"), 4), (QStringList{"ssim_red", "ssim_green", "ssim_blue", "ssim"}));
            // The block changes green as well as red, so the expectation for the whole also holds
            // for this channel.
            QVERIFY(check("ssim_green", ssim));
        }
        // The Delta E columns come at the end of the header.
        if (deltaE != "absent")
            QCOMPARE(header.mid(header.size() - 3), (QStringList{"delta_e_mean", "delta_e_max", "delta_e_share"}));
    }

    // The JSON rows: "ssim" and "ssim_channels" (null for a small image),
    // Delta E keys, and the first row's "options" saying how the rows were
    // made; the summary says the same.
    void perceptualJsonAndSettings()
    {
        QDir().mkpath(path("pairs_a"));
        QDir().mkpath(path("pairs_b"));
        // p1 is the pair with the brighter block, and p2 an equal pair too small for SSIM, so one
        // run shows both forms of a row.
        QVERIFY(QFile::copy(path("grad.png"), path("pairs_a/p1.png")));
        QVERIFY(QFile::copy(path("grad_block.png"), path("pairs_b/p1.png")));
        QVERIFY(QFile::copy(path("base.png"), path("pairs_a/p2.png")));
        QVERIFY(QFile::copy(path("base.png"), path("pairs_b/p2.png")));
        const Run r = runCompare({"-f", "json", "--delta-e=5", "--min-ssim=0.3", "--ignore=0,0,2,2",
                                  "--ignore=1,1,3,3", path("pairs_a"), path("pairs_b")});
        // The block differs, but its SSIM is above 0.3 and that is the limit in force.
        QCOMPARE(r.status, 0);
        const QStringList lines = rows(r.out);
        QCOMPARE(lines.size(), 2);
        const QJsonObject first = QJsonDocument::fromJson(lines[0].toUtf8()).object();
        const QJsonObject second = QJsonDocument::fromJson(lines[1].toUtf8()).object();
        QCOMPARE(first["ssim_channels"].toArray().size(), 3);
        QVERIFY(first["ssim"].toDouble() < 0.99 && first["ssim"].toDouble() > 0.3);
        QVERIFY(first["delta_e_max"].toDouble() >= first["delta_e_mean"].toDouble());
        QVERIFY(first.contains("delta_e_share"));
        // Regions of 4 and 9 pixels share the pixel (1, 1), so 12 are left out and 372 of 384 are
        // compared.
        QCOMPARE(first["compared"].toInt(), 24 * 16 - 12);  // the two regions overlap in one pixel
        QVERIFY(second["ssim"].isNull() && second.contains("ssim"));
        QVERIFY(second["ssim_channels"].isNull() && second.contains("ssim_channels"));
        const QJsonObject options = first["options"].toObject();
        QCOMPARE(options["alpha"].toString(), QString("premultiply"));
        QCOMPARE(options["threshold"].toInt(), 0);
        QCOMPARE(options["delta_e"].toDouble(), 5.0);
        QCOMPARE(options["min_ssim"].toDouble(), 0.3);
        QCOMPARE(options["ignore"].toArray().size(), 2);
        // The regions are listed in the order in which they were given.
        QCOMPARE(options["ignore"].toArray()[1].toArray(), (QJsonArray{1, 1, 3, 3}));
        QVERIFY(options["mask"].isNull());
        // The settings hold for the whole run, so they stand in its first row only.
        QVERIFY(!second.contains("options"));
        const QString summary = r.err.last();
        for (const char* part : {"threshold 0", "alpha premultiply", "SSIM at least 0.3", "Delta E share above 5",
                                 "ignore 0,0,2,2", "ignore 1,1,3,3"})
            QVERIFY2(summary.contains(part), qPrintable(summary));
    }

    // Alpha modes on RGBA files: an alpha-only change and colour under
    // alpha 0, with the alpha column where alpha is compared.
    void alphaModes_data()
    {
        QTest::addColumn<QString>("mode");     // empty: the default
        QTest::addColumn<QString>("second");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("maxAlpha");  // expected max_alpha cell; "absent": no column
        // Alpha takes part by default through the colours it is multiplied into, so the change is
        // found although the CSV has no alpha column.
        QTest::newRow("default, alpha only") << "" << "rgba_half.png" << 1 << "absent";
        // Naming the mode adds the column, even though it is the default mode; the figure is 255 -
        // 128 = 127.
        QTest::newRow("premultiply, alpha only") << "premultiply" << "rgba_half.png" << 1 << "127";
        QTest::newRow("compare, alpha only") << "compare" << "rgba_half.png" << 1 << "127";
        // The stored colours are equal, so nothing remains to be found once alpha is ignored.
        QTest::newRow("ignore, alpha only") << "ignore" << "rgba_half.png" << 0 << "absent";
        // Multiplied by an alpha of 0, red 10 and red 200 both become 0.
        QTest::newRow("default, colour under alpha 0") << "" << "rgba_hidden_b.png" << 0 << "absent";
        // Here the stored colours count, 10 against 200, while alpha is equal and its largest
        // difference is 0.
        QTest::newRow("compare, colour under alpha 0") << "compare" << "rgba_hidden_b.png" << 1 << "0";
        QTest::newRow("ignore, colour under alpha 0") << "ignore" << "rgba_hidden_b.png" << 1 << "absent";
    }
    void alphaModes()
    {
        QFETCH(QString, mode);
        QFETCH(QString, second);
        QFETCH(int, status);
        QFETCH(QString, maxAlpha);
        // Each second file has its own reference, which differs from it in alpha alone or in
        // hidden colour alone.
        const QString first = second == "rgba_half.png" ? path("rgba_opaque.png") : path("rgba_hidden_a.png");
        QStringList args{"-q", first, path(second)};
        if (!mode.isEmpty())
            args.prepend("--alpha=" + mode);
        const Run r = runCompare(args);
        QCOMPARE(r.status, status);
        const QMap<QString, QString> cells = cellsByName(r.out);
        QCOMPARE(cells.contains("max_alpha"), maxAlpha != "absent");
        if (maxAlpha != "absent")
            QCOMPARE(cells["max_alpha"], maxAlpha);
        // The two files differ in one pixel, so the box has to start there.
        if (status == 1)
            QCOMPARE(cells["box_x"] + "," + cells["box_y"], QString("3,2"));
        // JSON rows carry the alpha figure wherever alpha is compared.
        const Run json = runCompare(QStringList{"-f", "json"} + args);
        const QJsonObject row = QJsonDocument::fromJson(rows(json.out)[0].toUtf8()).object();
        // Unlike the CSV, the JSON row has the figure in the default mode too.
        QCOMPARE(row.contains("max_alpha"), mode != "ignore");
    }

    // Ignore regions and masks take pixels out of every figure: a change
    // inside counts 0, one outside counts; the difference image is black
    // where pixels are left out.
    void masksAndIgnoreRegions_data()
    {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("compared");
        // The region is the block itself: 384 - 36 = 348 pixels remain, all of them equal.
        QTest::newRow("region over the block") << QStringList{"--ignore=14,4,6,6"} << 0 << "348";
        // Cut at the right and lower edges to 10 x 12 = 120 pixels, leaving 264.
        QTest::newRow("region clipped at the edge") << QStringList{"--ignore=14,4,60,60"} << 0 << "264";
        // Takes out the 14 columns left of the block, 224 pixels, and leaves the whole change in
        // the 160 compared.
        QTest::newRow("region beside the block") << QStringList{"--ignore=0,0,14,16"} << 1 << "160";
        // Hides the block's columns 14 to 16, 18 pixels, so its other half is still found.
        QTest::newRow("region over half of it") << QStringList{"--ignore=14,4,3,6"} << 1 << "366";
        QTest::newRow("mask black over the block") << QStringList{"--mask", path("mask_block.png")} << 0 << "284";
    }
    void masksAndIgnoreRegions()
    {
        QFETCH(QStringList, options);
        QFETCH(int, status);
        QFETCH(QString, compared);
        const QString dir = path("masked_" + QString(QTest::currentDataTag()).replace(' ', '_'));
        const Run r = runCompare(QStringList{"-q", "--ssim", "--delta-e", "--diff-image", dir} + options
                                 + QStringList{path("grad.png"), path("grad_block.png")});
        QCOMPARE(r.status, status);
        const QMap<QString, QString> cells = cellsByName(r.out);
        QCOMPARE(cells["compared"], compared);
        // With the block left out the pair counts as identical, not merely as within tolerance,
        // and there is no difference image to look at.
        if (status == 0) {
            QCOMPARE(cells["status"], QString("identical"));
            QCOMPARE(cells["differing"], QString("0"));
            QCOMPARE(cells["delta_e_max"], QString("0.0000"));
            return;
        }
        QVERIFY(cells["differing"].toInt() > 0);
        QImage diff(QDir(dir).filePath("000001-grad.png"));
        QCOMPARE(diff.size(), QSize(24, 16));
        // This is the last pixel of the block, which neither of the two regions that reach this
        // point covers.
        QVERIFY(qRed(diff.pixel(19, 9)) > 0);  // inside the block, outside the region
        QCOMPARE(diff.pixel(1, 1), qRgb(0, 0, 0));
    }

    void differenceImages()
    {
        const QString dir = path("diffs");
        Run r = runCompare({"-q", "--diff-image", dir, "--diff-style", "mask", path("seq_a"), path("seq_b")});
        QCOMPARE(r.status, 1);
        // Named by the six-digit frame number and the first file's name. Frame 5 has no second
        // file and gets no image.
        QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList{"000003-f3.png"});
        QImage mask(QDir(dir).filePath("000003-f3.png"));
        QCOMPARE(mask.size(), QSize(12, 8));
        // The four spots cover x = 0 to 3 in row 2. The pixels just beside and below them are
        // checked as well, so a mask shifted by one would fail.
        QCOMPARE(qRed(mask.pixel(3, 2)), 255);
        QCOMPARE(qRed(mask.pixel(4, 2)), 0);
        QCOMPARE(qRed(mask.pixel(0, 3)), 0);

        const QString gain_dir = path("gain");
        r = runCompare({"-q", "--diff-image", gain_dir, "--gain", "4", "--allow-size-change",
                        path("three_by_5.png"), path("wider.png")});
        QCOMPARE(r.status, 1);
        QImage gain(QDir(gain_dir).filePath("000001-three_by_5.png"));
        QCOMPARE(gain.size(), QSize(14, 8));
        // A red difference of 5 times the gain of 4 is 20.
        QCOMPARE(gain.pixel(1, 2), qRgb(20, 0, 0));
        QCOMPARE(gain.pixel(5, 2), qRgb(0, 0, 0));
        // The result is as large as the two images together, and columns 12 and 13, which have
        // nothing to be compared with, are filled with grey.
        QCOMPARE(gain.pixel(13, 0), qRgb(128, 128, 128));  // only the wider image has it

        // The SSIM map (1 - SSIM, full range) is dark away from the block
        // and bright at its edge; the Delta E map is grey, black where the
        // colours are equal and brighter with the gain.
        for (const QString& style : {QString("ssim"), QString("delta-e")}) {
            const QString map_dir = path("map_" + style);
            r = runCompare({"-q", "--diff-image", map_dir, "--diff-style", style, path("grad.png"), path("grad_block.png")});
            QCOMPARE(r.status, 1);
            QImage map(QDir(map_dir).filePath("000001-grad.png"));
            QCOMPARE(map.size(), QSize(24, 16));
            QCOMPARE(map.pixel(2, 13), qRgb(0, 0, 0));
            // On the left edge of the block, where both measures react; (2, 13) above is far
            // enough away to stay black.
            QVERIFY2(qRed(map.pixel(14, 5)) > 40, qPrintable(QString::number(qRed(map.pixel(14, 5)))));
            if (style == "delta-e")
                QVERIFY(qRed(map.pixel(16, 6)) == qGreen(map.pixel(16, 6)) && qRed(map.pixel(16, 6)) > 0);
            // On the heat ramp: black where equal, a colour (not a grey) at the block.
            const QString heat_dir = path("heat_" + style);
            r = runCompare({"-q", "--diff-image", heat_dir, "--diff-style", style, "--diff-colour=heat",
                            path("grad.png"), path("grad_block.png")});
            QCOMPARE(r.status, 1);
            QImage heat(QDir(heat_dir).filePath("000001-grad.png"));
            QCOMPARE(heat.pixel(2, 13), qRgb(0, 0, 0));
            // Each map is probed where its change shows: SSIM at the block's edge, where the
            // structure breaks, and Delta E inside the block.
            const QRgb hot = heat.pixel(style == "ssim" ? 14 : 16, style == "ssim" ? 5 : 6);
            QVERIFY2(qRed(hot) != qGreen(hot) || qGreen(hot) != qBlue(hot), qPrintable(QString::number(hot, 16)));
        }
    }

    // The README's GNU parallel example, run on this host with 4 jobs:
    // its merge gives the rows of one run and its status is the worst
    // shard's. Each shard holds only its own frames.
    void shardsThroughParallel()
    {
        QVERIFY2(!QStandardPaths::findExecutable("parallel").isEmpty(),
                 "GNU parallel is needed (scripts/install-deps.sh installs it)");
        // The rows of a single run, against which the merged shards are compared.
        const Run whole = runCompare({"-q", "--no-header", path("many_a"), path("many_b")});
        QCOMPARE(whole.status, 2);
        QProcess p;
        // Starts from the test's own environment, because the one set on the process replaces it
        // whole and the script needs PATH to find its tools.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TWEYN_COMPARE", TWEYN_COMPARE);
        env.insert("JOBS", "4");
        p.setProcessEnvironment(env);
        p.start(QString(TWEYN_SOURCE_DIR) + "/examples/parallel/compare.sh", {path("many_a"), path("many_b"), "3", ":"});
        QVERIFY(p.waitForFinished(120000));
        // The unreadable frames 7, 14 and 21 give the worst status, 2, which has to come through
        // the merge.
        QVERIFY2(p.exitCode() == 2, p.readAllStandardError().constData());
        QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()), whole.out);
        QCOMPARE(rows(whole.out).size(), 24);

        const Run second = runCompare({"-q", "--no-header", "--shard", "1/3", path("many_a"), path("many_b")});
        const QStringList lines = rows(second.out);
        // Shard 1 of 3 takes the frames whose number leaves 1 when divided by 3: 1, 4, 7 and so on
        // to 22, eight of the 24.
        QCOMPARE(lines.size(), 8);
        for (const QString& line : lines)
            QCOMPARE(line.section(',', 0, 0).toInt() % 3, 1);
    }

    // The merge of the job-array example refuses shards that saw different
    // listings, and a shard that is missing.
    void mergeChecksListings()
    {
        const QString dir = path("merge");
        QDir().mkpath(dir);
        const QString a = path("seq_a"), b = path("seq_b");
        // Runs shard k of 2 with its rows and messages going to files, as the job array would.
        // Without -q the .err file also holds the summary with the listing digest. The result says
        // only that the run ended: frames differ, so its exit status need not be 0.
        auto shard = [&](int k) {
            QProcess p;
            p.setStandardOutputFile(dir + QString("/shard.%1.csv").arg(k));
            p.setStandardErrorFile(dir + QString("/shard.%1.err").arg(k));
            p.start(TWEYN_COMPARE, {"--no-header", "--shard", QString("%1/2").arg(k), a, b});
            return p.waitForFinished();
        };
        // Gives the script's exit status and hands back its output, also when the merge is
        // refused.
        auto merge = [&](const QString& count, QString* out) {
            QProcess p;
            p.start(QString(TWEYN_SOURCE_DIR) + "/examples/slurm/merge.sh", {dir, count});
            p.waitForFinished();
            *out = QString::fromUtf8(p.readAllStandardOutput());
            return p.exitCode();
        };
        QVERIFY(shard(0));
        QVERIFY(shard(1));
        QString out;
        QCOMPARE(merge("2", &out), 0);
        QCOMPARE(out, runCompare({"-q", "--no-header", a, b}).out);
        // Only shards 0 and 1 have files, so a count of 3 asks for one that was not run.
        QCOMPARE(merge("3", &out), 2);
        QVERIFY(writeSpotted(a + "/f11.png", 1, 0, 0));  // a frame arrives before shard 1 starts
        // Overwrites shard 1's files with a run that saw f11.png, while those of shard 0 come from
        // the earlier listing.
        QVERIFY(shard(1));
        // Gives seq_a its five frames back, since other tests share the directory.
        QVERIFY(QFile::remove(a + "/f11.png"));
        QCOMPARE(merge("2", &out), 2);
        // A refused merge writes no rows at all, so part of a result cannot pass for the whole.
        QCOMPARE(out, QString());
    }

    // Every file of the bad-file table against a good image: exit 2, one
    // message naming the file, no hang, and nothing written anywhere.
    void badFiles_data()
    {
        QTest::addColumn<QString>("file");
        using namespace bad_fixtures;
        const char* files[] = {kZeroByte, kTruncatedPng, kTruncatedJpeg, kTextAsPng, kMvgAsPng, kMslAsPng,
                               kSvgAsPng, kPngAsJpeg, kHugePgmHeader, kManyFramesGif, kCmykJpeg, kFloatTiff,
                               kDamagedTextChunk, kHugeTextChunk, kZtxtBomb, kPfmHeader, kPngBomb, kShortData,
                               "not_there.png"};
        // The file name serves as the row's tag too, so a failure names its fixture.
        for (const char* f : files)
            QTest::newRow(f) << QString(f);
    }
    void badFiles()
    {
        QFETCH(QString, file);
        // Static, so the fixtures are written for the first row only and shared by the others.
        static QString bad_dir;
        if (bad_dir.isEmpty()) {
            bad_dir = path("bad");
            QString error;
            QVERIFY2(bad_fixtures::writeAll(bad_dir, &error), qPrintable(error));
        }
        // An empty working directory for each file, so that anything the program drops there
        // stands out.
        const QString cwd = path("bad_cwd_" + file);
        const QString diffs = path("bad_diffs_" + file);
        QDir().mkpath(cwd);
        // Taken before the run, to show below that no file appeared beside the input or was
        // removed.
        const QStringList before = QDir(bad_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        const QString bad = QDir(bad_dir).filePath(file);
        const Run r = runCompare({"-q", "--diff-image", diffs, bad, path("base.png")}, cwd);
        QCOMPARE(r.status, 2);
        QCOMPARE(r.err.size(), 1);
        QVERIFY2(r.err[0].startsWith("tweyn-compare: " + bad), qPrintable(r.err[0]));
        // The time comes from runCompare. A run that was killed there has already failed the
        // status check above.
        QVERIFY2(r.ms < tweyn_test::kHangMs, qPrintable(QString("took %1 ms: hung").arg(r.ms)));
        QCOMPARE(QDir(cwd).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        // The listing is also empty when the folder was not created, so either outcome passes as
        // long as no image was written.
        QCOMPARE(QDir(diffs).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        QCOMPARE(QDir(bad_dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), before);
    }
};

// Sets up a core application without a GUI, so the tests need no display; QImage works without
// one.
QTEST_GUILESS_MAIN(tst_compare_cli)
#include "tst_compare_cli.moc"

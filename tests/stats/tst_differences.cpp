// The Differences table and the measurement of the whole sequence through
// the real window: the current pair's figures against the engine, the
// bounding-box zoom, a background run with its results, cancelling it,
// closing the set during it, a frame that fails to load, sorting, and the
// next/previous differing frame at the ends of the sequence.

// std
#include <memory>

// Qt
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QPushButton>
#include <QHeaderView>
#include <QLabel>
#include <QSpinBox>
#include <QProgressBar>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Local
#include "bad_fixtures.h"
#include "frame_measure.h"
#include "mok_decode.h"
#include "mokq_image_compare.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"
#include "resources_init.h"
#include "scope_pane.h"
#include "scope_table.h"
#include "scope_window.h"
#include "table_export.h"
#include "tweyn_test_support.h"

namespace {

constexpr int kW = 64;
constexpr int kH = 48;
constexpr int kFrames = 6;
// Frame 1: a 10 x 10 block of +20 at x 30, y 10 (from the top). Frame 3:
// one pixel +1 at (5, 5). Frame 5: the first file is no image. The rest
// agree.
const QRect kBlock(30, 10, 10, 10);

tweyn_test::Rgb16 grey(int v)
{
    return {tweyn_test::v8(v), tweyn_test::v8(v), tweyn_test::v8(v)};
}

QString psnrText(double psnr)
{
    return QString::asprintf("%.2f", psnr);
}

QStringList rowTexts(const QTableWidget& table, int row)
{
    QStringList texts;
    for (int c = 0; c < table.columnCount(); ++c)
        texts << (table.item(row, c) ? table.item(row, c)->text() : QString());
    return texts;
}

// Row of the Differences table whose first cell says `name`, or -1.
int rowNamed(const QTableWidget& table, const QString& name)
{
    for (int r = 0; r < table.rowCount(); ++r)
        if (table.item(r, 0) && table.item(r, 0)->text() == name)
            return r;
    return -1;
}

// The per-frame rows: 0-based frame index of each, top to bottom.
QList<int> frameRows(const QTableWidget& table)
{
    QList<int> frames;
    for (int r = 0; r < table.rowCount(); ++r)
        if (table.item(r, 0) && table.item(r, 0)->data(scope_table::kRowRole).toInt() == scope_table::FrameRow)
            frames << table.item(r, 0)->data(scope_table::kFrameRole).toInt();
    return frames;
}

// An 8-bit RGBA PNG of 16 x 12 written byte by byte: colour (90, 45, 30)
// opaque, except a 3 x 2 patch at x 4, y 3 (from the top) with the given
// red and alpha.
QByteArray rgbaPng(int red, int alpha)
{
    QByteArray raw;
    for (int y = 0; y < 12; ++y) {
        raw.append('\0');
        for (int x = 0; x < 16; ++x) {
            const bool patch = x >= 4 && x < 7 && y >= 3 && y < 5;
            raw.append((char)(patch ? red : 90)).append((char)45).append((char)30).append((char)(patch ? alpha : 255));
        }
    }
    return bad_fixtures::craftPng(16, 12, 8, 6, raw);
}

// Sets the alpha mode in the Options dialog, once it is up, and accepts it.
void chooseAlphaModeInNextDialog(int mode, bool* seen)
{
    QTimer::singleShot(20, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            chooseAlphaModeInNextDialog(mode, seen);
            return;
        }
        if (auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("diff_alpha_combo"))) {
            combo->setCurrentIndex(mode);
            *seen = true;
        }
        dialog->findChild<QDialogButtonBox*>(QStringLiteral("button_box"))->button(QDialogButtonBox::Ok)->click();
    });
}

} // namespace

class tst_differences : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString first_dir, second_dir, long_first, long_second, sized_first, sized_second, alpha_first, alpha_second;
    std::unique_ptr<scope_window> window;
    QStringList warnings;

    QAction* action(const char* name) { return window->findChild<QAction*>(QLatin1String(name)); }

    scope_table& table() { return *window->table; }

    void doubleClickRow(int row, int column = 0)
    {
        scope_table& t = table();
        t.scrollToItem(t.item(row, column));
        const QPoint at = t.visualItemRect(t.item(row, column)).center();
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(t.viewport(), Qt::LeftButton, {}, at);
    }

    void clickCell(int row, int column)
    {
        scope_table& t = table();
        t.scrollToItem(t.item(row, column));
        QTest::mouseClick(t.viewport(), Qt::LeftButton, {}, t.visualItemRect(t.item(row, column)).center());
    }

    // The heading row of the measured frames, and the row of a frame.
    int headingRow()
    {
        for (int r = 0; r < table().rowCount(); ++r)
            if (table().item(r, 0) && table().item(r, 0)->data(scope_table::kRowRole).toInt() == scope_table::FrameHeadingRow)
                return r;
        return -1;
    }

    int rowOfFrame(int frame)
    {
        for (int r = 0; r < table().rowCount(); ++r)
            if (table().item(r, 0) && table().item(r, 0)->data(scope_table::kRowRole).toInt() == scope_table::FrameRow
                && table().item(r, 0)->data(scope_table::kFrameRole).toInt() == frame)
                return r;
        return -1;
    }

    // Starts a run unless one is going on, and waits for it to end.
    bool measureAll()
    {
        action("action_data_measure_all_frames")->trigger();
        if (!window->measure->running())
            return false;
        QElapsedTimer clock;
        clock.start();
        while (window->measure->running() && clock.elapsed() < 30000)
            QTest::qWait(10);
        return !window->measure->running() && window->measure->measuredCount() == window->dual_set->getFilesSize();
    }

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        initTweynResources();
        first_dir = dir.filePath(QStringLiteral("first"));
        second_dir = dir.filePath(QStringLiteral("second"));
        for (const QString& d : {first_dir, second_dir})
            QVERIFY(QDir().mkpath(d));
        for (int i = 0; i < kFrames; ++i) {
            const QString name = QString::asprintf("/f%d.png", i + 1);
            if (i == 5) {
                QFile bad(first_dir + name);
                QVERIFY(bad.open(QIODevice::WriteOnly));
                bad.write("not an image, whatever the name says\n");
            } else {
                QVERIFY(tweyn_test::writeSolid(first_dir + name, kW, kH, grey(50)));
            }
            QVERIFY(tweyn_test::writeImage(second_dir + name, kW, kH, 8, [i](int x, int y) {
                if (i == 1 && kBlock.contains(x, y))
                    return grey(70);
                if (i == 3 && x == 5 && y == 5)
                    return grey(51);
                return grey(50);
            }));
        }
        // Two frames alike in their common area; frame 2's second image is
        // 6 pixels wider.
        sized_first = dir.filePath(QStringLiteral("sized_first"));
        sized_second = dir.filePath(QStringLiteral("sized_second"));
        for (const QString& d : {sized_first, sized_second}) {
            QVERIFY(QDir().mkpath(d));
            for (int i = 0; i < 2; ++i)
                QVERIFY(tweyn_test::writeSolid(d + QString::asprintf("/s%d.png", i),
                                               i == 1 && d == sized_second ? kW + 6 : kW, kH, grey(50)));
        }
        // RGBA pairs: frame 1 an alpha-only change (opaque against half
        // transparent), frame 2 a colour change under alpha 0.
        alpha_first = dir.filePath(QStringLiteral("alpha_first"));
        alpha_second = dir.filePath(QStringLiteral("alpha_second"));
        for (const QString& d : {alpha_first, alpha_second})
            QVERIFY(QDir().mkpath(d));
        QVERIFY(bad_fixtures::writeBytes(alpha_first + "/a1.png", rgbaPng(10, 255)));
        QVERIFY(bad_fixtures::writeBytes(alpha_second + "/a1.png", rgbaPng(10, 128)));
        QVERIFY(bad_fixtures::writeBytes(alpha_first + "/a2.png", rgbaPng(10, 0)));
        QVERIFY(bad_fixtures::writeBytes(alpha_second + "/a2.png", rgbaPng(200, 0)));
        // A longer sequence for stopping and closing while a run goes on.
        long_first = dir.filePath(QStringLiteral("long_first"));
        long_second = dir.filePath(QStringLiteral("long_second"));
        for (const QString& d : {long_first, long_second}) {
            QVERIFY(QDir().mkpath(d));
            for (int i = 0; i < 60; ++i)
                QVERIFY(tweyn_test::writeImage(d + QString::asprintf("/g%02d.png", i), 400, 300, 16,
                                               [d, i](int x, int y) {
                                                   const int v = (x * 131 + y * 71 + i) % 65536;
                                                   return tweyn_test::Rgb16{(unsigned short)v, (unsigned short)(v ^ 0x5555),
                                                                            (unsigned short)(d.endsWith("second") ? v / 2 : v)};
                                               }));
        }
    }

    void init()
    {
        window.reset(new scope_window);
        warnings.clear();
        window->warning_hook = [this](const QString& text) { warnings << text; };
        window->properties->language.Set(31);
        window->properties->diffThreshold.Set(0);
        window->properties->diffAlpha.Set(0);
        window->resize(1200, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QVERIFY(window->openImageDirs(first_dir, second_dir));
        action("action_data_differences")->trigger();
        QCOMPARE(table().kind(), scope_table::Diffs);
        QVERIFY(action("action_data_differences")->isChecked());
    }

    void cleanup() { window.reset(); }

    // Every figure cell of the current pair against the engine run on the
    // files themselves.
    void currentPairAgainstTheEngine()
    {
        QVERIFY(window->gotoFrame(1));
        mokq_ImageMatrix planes[2][3];
        mokq_ImageInfo infos[2];
        const QString files[2] = {first_dir + "/f2.png", second_dir + "/f2.png"};
        for (int s = 0; s < 2; ++s)
            QVERIFY(magickLoadImage_MI(files[s], &infos[s], &planes[s][0], &planes[s][1], &planes[s][2]));
        mokq_ImageDifference expected;
        QVERIFY(compareImages_MI({&planes[0][0], &planes[0][1], &planes[0][2], infos[0].depth},
                                 {&planes[1][0], &planes[1][1], &planes[1][2], infos[1].depth}, {}, &expected));
        QCOMPARE(expected.overall.differing, qint64(100));

        const scope_table& t = table();
        const mokq_ChannelDifference* columns[4] = {&expected.channels[0], &expected.channels[1],
                                                    &expected.channels[2], &expected.overall};
        const struct {
            const char* row;
            double (*value)(const mokq_ChannelDifference&);
        } figures[] = {
            {"Largest difference", [](const mokq_ChannelDifference& f) { return double(f.max_abs); }},
            {"Mean absolute difference", [](const mokq_ChannelDifference& f) { return f.mean_abs; }},
            {"RMSE", [](const mokq_ChannelDifference& f) { return f.rmse; }},
            {"PSNR (dB)", [](const mokq_ChannelDifference& f) { return f.psnr; }},
            {"Differing pixels", [](const mokq_ChannelDifference& f) { return double(f.differing); }},
            {"Differing share (%)", [](const mokq_ChannelDifference& f) { return 100 * f.differing_share; }},
        };
        for (const auto& figure : figures) {
            const int r = rowNamed(t, QLatin1String(figure.row));
            QVERIFY2(r >= 0, figure.row);
            for (int c = 0; c < 4; ++c) {
                const double shown = t.item(r, c + 1)->text().toDouble();
                QVERIFY2(qAbs(shown - figure.value(*columns[c])) < 0.01,
                         qPrintable(QString("%1 column %2: %3").arg(figure.row).arg(c).arg(t.item(r, c + 1)->text())));
            }
        }
        QCOMPARE(rowTexts(t, rowNamed(t, "Units")).at(1), QString("8-bit"));
        QCOMPARE(rowTexts(t, rowNamed(t, "Bounding box (x, y, w x h)")).at(1), QString("30, 10, 10 x 10"));

        // The next frame refreshes the table: frame 3 is identical.
        QVERIFY(window->gotoFrame(2));
        QCOMPARE(rowTexts(t, rowNamed(t, "Differing pixels")).mid(1, 4), QStringList({"0", "0", "0", "0"}));
        QCOMPARE(rowTexts(t, rowNamed(t, "PSNR (dB)")).at(4), QString("inf"));
        QCOMPARE(rowTexts(t, rowNamed(t, "Bounding box (x, y, w x h)")).at(1), QString("identical"));
    }

    // SSIM and Delta E of the current pair and of the measured frames equal
    // tweyn-compare's for the same files, to the digits the table shows.
    void ssimAndDeltaEAsTheCommandLine()
    {
        QVERIFY(window->gotoFrame(1));
        const QString files[2] = {first_dir + "/f2.png", second_dir + "/f2.png"};
        QProcess cli;
        cli.start(QStringLiteral(TWEYN_COMPARE), {"-q", "--ssim", "--delta-e", files[0], files[1]});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), 1);
        const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QStringList names = lines[0].split(','), values = lines[1].split(',');
        auto cell = [&](const char* name) { return values.value(names.indexOf(QLatin1String(name))).toDouble(); };
        QVERIFY(cell("ssim") < 0.99);
        QVERIFY(cell("delta_e_mean") > 0);

        const scope_table& t = table();
        const QStringList ssim = rowTexts(t, rowNamed(t, "SSIM (structural similarity)"));
        const char* channels[4] = {"ssim_red", "ssim_green", "ssim_blue", "ssim"};
        for (int c = 0; c < 4; ++c)
            QCOMPARE(ssim.at(c + 1), QString::asprintf("%.4f", cell(channels[c])));
        const QString delta_e = QString::asprintf("%.3f / %.3f", cell("delta_e_mean"), cell("delta_e_max"));
        QCOMPARE(rowTexts(t, rowNamed(t, "Delta E 2000 (mean / max)")).at(1), delta_e);

        QVERIFY(measureAll());
        QTRY_COMPARE(frameRows(table()), (QList<int>{0, 1, 2, 3, 4, 5}));
        const QStringList row = rowTexts(table(), rowOfFrame(1));
        QCOMPARE(row.at(scope_table::SsimColumn), QString::asprintf("%.4f", cell("ssim")));
        QCOMPARE(row.at(scope_table::DeltaEColumn), delta_e);
        // An identical frame: SSIM 1 and no colour difference.
        const QStringList same = rowTexts(table(), rowOfFrame(0));
        QCOMPARE(same.at(scope_table::SsimColumn), QString("1.0000"));
        QCOMPARE(same.at(scope_table::DeltaEColumn), QString("0.000 / 0.000"));
    }

    // RGBA pairs in each alpha mode: the table of the current pair and the
    // measured frames show tweyn-compare's figures for the same files and
    // mode, the alpha channel's largest difference where alpha is compared.
    void alphaModesAsTheCommandLine_data()
    {
        QTest::addColumn<int>("mode");   // the option's index
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("differs");
        const char* const names[3] = {"premultiply", "compare", "ignore"};
        const bool alpha_only_differs[3] = {true, true, false};
        const bool hidden_colour_differs[3] = {false, true, true};
        for (int mode = 0; mode < 3; ++mode) {
            QTest::addRow("%s, alpha-only change", names[mode]) << mode << 0 << alpha_only_differs[mode];
            QTest::addRow("%s, colour under alpha 0", names[mode]) << mode << 1 << hidden_colour_differs[mode];
        }
    }

    void alphaModesAsTheCommandLine()
    {
        QFETCH(int, mode);
        QFETCH(int, frame);
        QFETCH(bool, differs);
        const char* const names[3] = {"premultiply", "compare", "ignore"};
        QVERIFY(window->properties->diffAlpha.Set(mode));
        QVERIFY(window->openImageDirs(alpha_first, alpha_second));
        QVERIFY(window->gotoFrame(frame));

        const QString name = QString::asprintf("/a%d.png", frame + 1);
        QProcess cli;
        cli.start(QStringLiteral(TWEYN_COMPARE), {"-q", "--alpha=" + QLatin1String(names[mode]), "--ssim", "--delta-e",
                                                  alpha_first + name, alpha_second + name});
        QVERIFY(cli.waitForFinished(60000));
        QCOMPARE(cli.exitCode(), differs ? 1 : 0);
        const QStringList lines = QString::fromUtf8(cli.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QStringList names_row = lines[0].split(','), values = lines[1].split(',');
        auto cell = [&](const char* column) { return values.value(names_row.indexOf(QLatin1String(column))); };

        const scope_table& t = table();
        QCOMPARE(rowTexts(t, rowNamed(t, "Status")).at(1), QString(differs ? "differs" : "identical"));
        QCOMPARE(rowTexts(t, rowNamed(t, "Largest difference")).mid(1, 3),
                 QStringList({cell("max_red"), cell("max_green"), cell("max_blue")}));
        QCOMPARE(rowTexts(t, rowNamed(t, "Differing pixels")).at(4), cell("differing"));
        QCOMPARE(rowTexts(t, rowNamed(t, "Mean absolute difference")).at(4),
                 QString::asprintf("%.3f", cell("mae").toDouble()));
        const QString psnr = cell("psnr") == "inf" ? cell("psnr") : QString::asprintf("%.2f", cell("psnr").toDouble());
        QCOMPARE(rowTexts(t, rowNamed(t, "PSNR (dB)")).at(4), psnr);
        const QStringList ssim = rowTexts(t, rowNamed(t, "SSIM (structural similarity)"));
        QCOMPARE(ssim.at(4), QString::asprintf("%.4f", cell("ssim").toDouble()));
        const QString delta_e =
            QString::asprintf("%.3f / %.3f", cell("delta_e_mean").toDouble(), cell("delta_e_max").toDouble());
        QCOMPARE(rowTexts(t, rowNamed(t, "Delta E 2000 (mean / max)")).at(1), delta_e);
        const QString alpha = rowTexts(t, rowNamed(t, "Alpha")).at(1);
        if (mode == 2) {
            QCOMPARE(cell("max_alpha"), QString());
            QCOMPARE(alpha, QString("ignored (colour alone)"));
        } else {
            QVERIFY(!cell("max_alpha").isEmpty());
            QVERIFY2(alpha.endsWith("largest alpha difference " + cell("max_alpha")), qPrintable(alpha));
        }

        // Measure All Frames gives the same row.
        QVERIFY(measureAll());
        QTRY_COMPARE(frameRows(table()), (QList<int>{0, 1}));
        const QStringList row = rowTexts(table(), rowOfFrame(frame));
        QCOMPARE(row.at(scope_table::StatusColumn), QString(differs ? "differs" : "identical"));
        QCOMPARE(row.at(scope_table::SsimColumn), ssim.at(4));
        QCOMPARE(row.at(scope_table::DeltaEColumn), delta_e);
        QCOMPARE(row.at(scope_table::MaxColumn).section(' ', 1),
                 mode == 2 ? QString() : QString("(alpha %1)").arg(cell("max_alpha")));
        QCOMPARE(window->measure->frameDiffers(window->measure->frames()[frame]), differs);
        // The table's CSV row is the command line's, from the status on.
        const QStringList csv = differencesCsv({&window->measure->frames()[frame]}, 0).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(csv.size(), 2);
        QCOMPARE(csv[0], lines[0]);
        QCOMPARE(csv[1].section(',', 3), lines[1].section(',', 3));
    }

    // A new mode chosen in the Options dialog measures the current pair and
    // the measured frames again.
    void alphaModeFromTheDialogMeasuresAgain()
    {
        QVERIFY(window->openImageDirs(alpha_first, alpha_second));
        QVERIFY(window->gotoFrame(1));
        QVERIFY(measureAll());
        const scope_table& t = table();
        QCOMPARE(rowTexts(t, rowNamed(t, "Status")).at(1), QString("identical"));
        QCOMPARE(window->measure->differingCount(), 1);

        bool seen = false;
        chooseAlphaModeInNextDialog(1, &seen);
        QVERIFY(window->runPropertiesDialog());
        QVERIFY(seen);
        QCOMPARE(window->properties->diffAlpha.getInteger(), 1);
        QCOMPARE(rowTexts(t, rowNamed(t, "Status")).at(1), QString("differs"));
        // The rows say they are old until their new results arrive.
        QVERIFY(window->measure->running());
        QVERIFY(rowTexts(t, rowOfFrame(0)).at(scope_table::StatusColumn).endsWith("(measured with another alpha mode, measuring again)"));
        QTRY_VERIFY(!window->measure->running());
        QTRY_VERIFY(!rowTexts(t, rowOfFrame(0)).at(scope_table::StatusColumn).contains("alpha mode"));
        QCOMPARE(window->measure->differingCount(), 2);
    }

    // A threshold of 20 (units) leaves frame 2's block below it.
    void thresholdFromTheOptions()
    {
        QVERIFY(window->properties->diffThreshold.Set(19));
        QVERIFY(window->gotoFrame(1));
        QCOMPARE(rowTexts(table(), rowNamed(table(), "Differing pixels")).at(4), QString("100"));
        QVERIFY(window->properties->diffThreshold.Set(20));
        QVERIFY(window->reloadFrame());
        QCOMPARE(rowTexts(table(), rowNamed(table(), "Differing pixels")).at(4), QString("0"));
        QCOMPARE(rowTexts(table(), rowNamed(table(), "Bounding box (x, y, w x h)")).at(1), QString("none"));
    }

    void boundingBoxRowZoomsOntoTheBox()
    {
        QVERIFY(window->gotoFrame(1));
        const double fitted = window->screen_para->zoom;
        doubleClickRow(rowNamed(table(), "Bounding box (x, y, w x h)"));
        const mokq_ScreenPara& view = *window->screen_para;
        QVERIFY(view.zoom > 3 * fitted);
        // The box centre (35, 15 from the top) is at the pane centre.
        QCOMPARE(view.center_x, 35.0);
        QCOMPARE(view.center_y, double(kH - 15));
    }

    void measureAllFrames()
    {
        QVERIFY(!action("action_data_stop_measuring")->isEnabled());
        QVERIFY(action("action_data_measure_all_frames")->isEnabled());
        QVERIFY(measureAll());
        QVERIFY(!window->findChild<QProgressBar*>("measure_progress")->isVisible());
        const QVector<frame_difference>& frames = window->measure->frames();
        QCOMPARE(frames.size(), kFrames);
        const qint64 differing[5] = {0, 100, 0, 1, 0};
        for (int i = 0; i < 5; ++i) {
            QVERIFY2(frames[i].loaded, qPrintable(frames[i].failure));
            QCOMPARE(frames[i].result.overall.differing, differing[i]);
        }
        // The failing frame gives a row that says so; the run went on.
        QVERIFY(!frames[5].loaded);
        QCOMPARE(frames[5].failure, first_dir + "/f6.png");

        QTRY_COMPARE(frameRows(table()), (QList<int>{0, 1, 2, 3, 4, 5}));
        int failed_row = -1;
        for (int r = 0; r < table().rowCount(); ++r)
            if (table().item(r, 0) && table().item(r, 0)->text() == "6")
                failed_row = r;
        QVERIFY(failed_row > 0);
        QCOMPARE(rowTexts(table(), failed_row).at(1), "Failed to load: " + first_dir + "/f6.png");
        QCOMPARE(table().item(failed_row, 0)->toolTip(), QString("f6.png / f6.png"));
        QVERIFY(warnings.isEmpty());
        // Each part has its own headings, the frames' with the threshold.
        QVERIFY(rowNamed(table(), "Current pair") == 0);
        QVERIFY(rowNamed(table(), "Measured frames (threshold 0)") > 0);
        const int frame_1 = rowOfFrame(1);
        QCOMPARE(rowTexts(table(), frame_1).mid(1),
                 QStringList({"differs", "20", "100 (3.26%)", psnrText(frames[1].result.overall.psnr),
                              "30, 10, 10 x 10", QString::asprintf("%.4f", frames[1].ssim.overall),
                              QString::asprintf("%.3f / %.3f", frames[1].delta_e.mean, frames[1].delta_e.max)}));

        // Every figure of the frame rows shows whole: no cell is narrower
        // than its text.
        for (int c = 1; c < table().columnCount(); ++c) {
            const QTableWidgetItem* cell = table().item(frame_1, c);
            QVERIFY(cell);
            QVERIFY2(table().fontMetrics().horizontalAdvance(cell->text()) < table().columnWidth(c),
                     qPrintable(cell->text()));
        }

        // Sorting by what a heading says, then the other way round.
        const QStringList headings = rowTexts(table(), headingRow());
        QCOMPARE(headings, QStringList({"Frame \u25b2", "Status", "Max", "Differing (share)", "PSNR (dB)",
                                        "Box (x, y, w x h)", "SSIM", "Delta E mean / max"}));
        clickCell(headingRow(), scope_table::SsimColumn);
        QCOMPARE(frameRows(table()), (QList<int>{5, 1, 3, 0, 2, 4}));
        clickCell(headingRow(), scope_table::DeltaEColumn);
        QCOMPARE(frameRows(table()), (QList<int>{5, 0, 2, 4, 3, 1}));
        clickCell(headingRow(), scope_table::DifferingColumn);
        QCOMPARE(frameRows(table()), (QList<int>{5, 0, 2, 4, 3, 1}));
        clickCell(headingRow(), scope_table::DifferingColumn);
        QCOMPARE(frameRows(table()), (QList<int>{1, 3, 0, 2, 4, 5}));
        clickCell(headingRow(), scope_table::MaxColumn);
        QCOMPARE(frameRows(table()), (QList<int>{5, 0, 2, 4, 3, 1}));
        clickCell(headingRow(), scope_table::FrameColumn);
        QCOMPARE(frameRows(table()), (QList<int>{0, 1, 2, 3, 4, 5}));

        // A double click on a frame row goes to that frame; on its box it
        // also zooms onto the box.
        const double fitted = window->screen_para->zoom;
        doubleClickRow(rowOfFrame(3));
        QTRY_COMPARE(window->currentFrameIndex(), 3);
        QCOMPARE(window->screen_para->zoom, fitted);
        doubleClickRow(rowOfFrame(1), scope_table::BoxColumn);
        QTRY_COMPARE(window->currentFrameIndex(), 1);
        QVERIFY(window->screen_para->zoom > 3 * fitted);
        QCOMPARE(window->screen_para->center_x, 35.0);
        QCOMPARE(window->screen_para->center_y, double(kH - 15));

        // The Image List marks the differing frames; the status bar counts them.
        QCOMPARE(window->findChild<QLabel*>("measure_summary")->text(), QString("2 of 6 frames differ"));
        action("action_data_image_files")->trigger();
        QList<int> marked;
        for (int r = 0; r < table().rowCount(); ++r)
            if (table().item(r, 1)->data(scope_table::kDiffersRole).toBool())
                marked << r;
        QCOMPARE(marked, (QList<int>{1, 3}));
        QVERIFY(table().item(1, 1)->background() != table().item(0, 1)->background());
    }

    // The threshold changed in the window: the marks, the current pair's
    // row and the measured rows follow, and Ctrl+Right with them.
    void thresholdInTheWindow()
    {
        QVERIFY(measureAll());
        QVERIFY(window->gotoFrame(1));
        QAction* up = action("action_view_threshold_up");
        QCOMPARE(up->shortcut(), QKeySequence("}"));
        QCOMPARE(action("action_view_threshold_down")->shortcut(), QKeySequence("{"));
        // The key Shift+] gives (X's key mapper also offers it without Shift).
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window->first_pane, Qt::Key_BraceRight);
        QCOMPARE(window->properties->diffThreshold.getInteger(), 1);
        QSpinBox* spin = window->findChild<QSpinBox*>("threshold_spin");
        QCOMPARE(spin->value(), 1);
        QCOMPARE(rowTexts(table(), rowNamed(table(), "Threshold (units)")).at(1), QString("1"));
        // Frame 4's single +1 no longer differs, at once and after the re-run.
        QCOMPARE(window->measure->differingCount(), 1);
        QTRY_VERIFY(!window->measure->running());
        QCOMPARE(window->measure->frames()[3].result.threshold, 1);
        QCOMPARE(window->measure->frames()[3].result.overall.differing, qint64(0));
        QTRY_COMPARE(window->findChild<QLabel*>("measure_summary")->text(), QString("1 of 6 frames differ"));
        QVERIFY(rowNamed(table(), "Measured frames (threshold 1)") > 0);
        QTRY_COMPARE(rowTexts(table(), rowOfFrame(3)).value(1), QString("identical"));

        // The spin box: 20 leaves frame 2's block (+20) within it.
        spin->setValue(20);
        QCOMPARE(window->properties->diffThreshold.getInteger(), 20);
        QCOMPARE(rowTexts(table(), rowNamed(table(), "Differing pixels")).at(4), QString("0"));
        QVERIFY(window->gotoFrame(0));
        action("action_frame_next_difference")->trigger();
        QCOMPARE(window->currentFrameIndex(), 0);
        QCOMPARE(window->findChild<QLabel*>("measure_summary")->text(), QString("No differing frame after this one"));
        // Rows measured before the change say so until measured again.
        int stale = 0;
        for (int r = 0; r < table().rowCount(); ++r)
            stale += table().item(r, 1) && table().item(r, 1)->text().contains("measured with threshold 1") ? 1 : 0;
        QVERIFY(stale > 0 || !window->measure->running());
        QTRY_VERIFY(!window->measure->running());
        QCOMPARE(window->measure->differingCount(), 0);
        action("action_view_threshold_down")->trigger();
        QCOMPARE(spin->value(), 19);
        action("action_frame_next_difference")->trigger();
        QCOMPARE(window->currentFrameIndex(), 1);
        action("action_frame_prev_difference")->trigger();
        QCOMPARE(window->findChild<QLabel*>("measure_summary")->text(), QString("No differing frame before this one"));
    }

    // The rows as CSV in tweyn-compare's columns: Export Table... writes
    // every measured frame, Ctrl+C copies the rows selected.
    void tableAsCsv()
    {
        QVERIFY(measureAll());
        QTRY_VERIFY(rowOfFrame(5) > 0);
        const QString header = "frame,first,second,status,first_width,first_height,second_width,second_height,"
                               "peak,max_red,max_green,max_blue,differing,differing_share,psnr,rmse,mae,"
                               "box_x,box_y,box_width,box_height,ssim_red,ssim_green,ssim_blue,ssim,"
                               "delta_e_mean,delta_e_max,delta_e_share";
        const QString path = dir.filePath("table.csv");
        window->save_file_dialog = [&path](QWidget*, const QString&, const QString&, const QString&) { return path; };
        QVERIFY(table().exportTable());
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1 + kFrames);
        QCOMPARE(lines[0], header);
        const mokq_ImageDifference& d = window->measure->frames()[1].result;
        QCOMPARE(lines[2].section(',', 0, 20),
                 QString("2,f2.png,f2.png,differs,64,48,64,48,255,20,20,20,100,%1,%2,%3,%4,30,10,10,10")
                               .arg(d.overall.differing_share, 0, 'f', 8)
                               .arg(d.overall.psnr, 0, 'f', 4)
                               .arg(d.overall.rmse, 0, 'f', 4)
                               .arg(d.overall.mean_abs, 0, 'f', 4));
        QVERIFY(lines[3].startsWith("3,f3.png,f3.png,identical,64,48,64,48,255,0,0,0,0,0.00000000,inf,"));
        QCOMPARE(lines[6], QString("6,f6.png,f6.png,error") + QString(",").repeated(24));
        // SSIM and Delta E as the engine measured the frame.
        const frame_difference& f2 = window->measure->frames()[1];
        QCOMPARE(lines[2].section(',', 24, 24), QString::number(f2.ssim.overall, 'f', 6));
        QCOMPARE(lines[2].section(',', 25, 25), QString::number(f2.delta_e.mean, 'f', 4));

        // Two frame rows selected, then Ctrl+C.
        table().setFocus();
        table().clearSelection();
        table().selectionModel()->select(table().model()->index(rowOfFrame(3), 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table().selectionModel()->select(table().model()->index(rowOfFrame(1), 0),
                                         QItemSelectionModel::Select | QItemSelectionModel::Rows);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(table().viewport(), Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text().split('\n', Qt::SkipEmptyParts),
                 (QStringList{header, lines[2], lines[4]}));
    }

    // Images of different sizes differ, whatever their common area holds.
    void differentSizesNeverIdentical()
    {
        QVERIFY(window->openImageDirs(sized_first, sized_second));
        QVERIFY(window->gotoFrame(1));
        const scope_table& t = table();
        QCOMPARE(rowTexts(t, rowNamed(t, "Status")).at(1), QString("sizes differ"));
        QCOMPARE(rowTexts(t, rowNamed(t, "Sizes (first / second)")).at(1), QString("64 x 48 / 70 x 48 *"));
        QCOMPARE(rowTexts(t, rowNamed(t, "Bounding box (x, y, w x h)")).at(1), QString("sizes differ"));
        QVERIFY(window->gotoFrame(0));
        QCOMPARE(rowTexts(t, rowNamed(t, "Status")).at(1), QString("identical"));
        QVERIFY(measureAll());
        QTRY_COMPARE(rowTexts(t, rowOfFrame(1)).value(1), QString("sizes differ 64 x 48 / 70 x 48"));
        action("action_frame_next_difference")->trigger();
        QCOMPARE(window->currentFrameIndex(), 1);
    }

    void nextAndPreviousDifferingFrame_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("keys");     // R next, L previous
        QTest::addColumn<QList<int>>("frames"); // current frame after each key
        QTest::newRow("forward to the last differing") << 0 << "RRR" << QList<int>{1, 3, 3};
        QTest::newRow("back to the first differing") << 4 << "LLL" << QList<int>{3, 1, 1};
        QTest::newRow("from the last frame") << 5 << "RL" << QList<int>{5, 3};
        QTest::newRow("from the first frame") << 0 << "L" << QList<int>{0};
    }

    void nextAndPreviousDifferingFrame()
    {
        QFETCH(int, start);
        QFETCH(QString, keys);
        QFETCH(QList<int>, frames);
        QCOMPARE(action("action_frame_next_difference")->shortcut(), QKeySequence("Ctrl+Right"));
        QCOMPARE(action("action_frame_prev_difference")->shortcut(), QKeySequence("Ctrl+Left"));
        QVERIFY(measureAll());
        QVERIFY(window->gotoFrame(start) || start == 5);
        QCOMPARE(window->currentFrameIndex(), start);
        QList<int> seen;
        for (QChar key : keys) {
            action(key == 'R' ? "action_frame_next_difference" : "action_frame_prev_difference")->trigger();
            seen << window->currentFrameIndex();
        }
        QCOMPARE(seen, frames);
    }

    // The criterion of the options: any pixel (frames 1 and 3 differ), an
    // SSIM below a limit or a mean Delta E above one (frame 3's one pixel
    // of +1 passes both).
    void differingFrameCriterion_data()
    {
        QTest::addColumn<int>("criterion");
        QTest::addColumn<int>("limit");  // SSIM in ten-thousandths, Delta E in hundredths
        QTest::addColumn<QList<int>>("frames");  // after Next, Next, Previous from frame 0
        QTest::newRow("any pixel") << 0 << 0 << QList<int>{1, 3, 1};
        QTest::newRow("SSIM below 0.99") << 1 << 9900 << QList<int>{1, 1, 1};
        QTest::newRow("SSIM below 0.5") << 1 << 5000 << QList<int>{0, 0, 0};
        QTest::newRow("mean Delta E above 0.01") << 2 << 1 << QList<int>{1, 1, 1};
        QTest::newRow("mean Delta E above 0") << 2 << 0 << QList<int>{1, 3, 1};
    }
    void differingFrameCriterion()
    {
        QFETCH(int, criterion);
        QFETCH(int, limit);
        QFETCH(QList<int>, frames);
        QVERIFY(window->properties->diffCriterion.Set(criterion));
        QVERIFY(window->properties->diffMinSsim.Set(criterion == 1 ? limit : 9900));
        QVERIFY(window->properties->diffMaxDeltaE.Set(criterion == 2 ? limit : 230));
        QVERIFY(measureAll());
        QVERIFY(window->gotoFrame(0));
        QList<int> seen;
        for (const char* name : {"action_frame_next_difference", "action_frame_next_difference",
                                 "action_frame_prev_difference"}) {
            action(name)->trigger();
            seen << window->currentFrameIndex();
        }
        QCOMPARE(seen, frames);
    }

    // Without results nothing is known to differ: the commands stay put.
    void nextWithoutMeasurement()
    {
        action("action_frame_next_difference")->trigger();
        QCOMPARE(window->currentFrameIndex(), 0);
    }

    void stopMeasuring()
    {
        QVERIFY(window->openImageDirs(long_first, long_second));
        action("action_data_measure_all_frames")->trigger();
        QVERIFY(window->measure->running());
        QVERIFY(action("action_data_stop_measuring")->isEnabled());
        QVERIFY(!action("action_data_measure_all_frames")->isEnabled());
        QVERIFY(window->findChild<QProgressBar*>("measure_progress")->isVisible());
        // Stopped before any result was taken: none arrives later either,
        // whatever the workers had finished.
        action("action_data_stop_measuring")->trigger();
        QVERIFY(!window->measure->running());
        QVERIFY(!action("action_data_stop_measuring")->isEnabled());
        QVERIFY(action("action_data_measure_all_frames")->isEnabled());
        QVERIFY(!window->findChild<QProgressBar*>("measure_progress")->isVisible());
        QTest::qWait(500);
        QCOMPARE(window->measure->measuredCount(), 0);
        QCOMPARE(frameRows(table()), QList<int>());
        // Escape keeps its meaning: it neither starts nor stops anything.
        QTest::keyClick(static_cast<QWidget*>(window->first_pane), Qt::Key_Escape);
        QVERIFY(!window->measure->running());

        // A new run starts over; the window stays usable meanwhile.
        action("action_data_measure_all_frames")->trigger();
        QVERIFY(window->measure->running());
        action("action_frame_next")->trigger();
        QCOMPARE(window->currentFrameIndex(), 1);
        // Waits for it (or, had it ended already, measures again).
        QVERIFY(measureAll());
    }

    void setClosedWhileMeasuring()
    {
        QVERIFY(window->openImageDirs(long_first, long_second));
        action("action_data_measure_all_frames")->trigger();
        QVERIFY(window->measure->running());
        window->clearImageSet();
        QVERIFY(!window->measure->running());
        QVERIFY(window->measure->frames().isEmpty());
        QVERIFY(window->openImagePair(first_dir + "/f2.png", second_dir + "/f2.png"));
        QVERIFY(window->measure->frames().isEmpty());
        QVERIFY(!action("action_data_measure_all_frames")->isEnabled());   // a pair, not two directories
        QTest::qWait(500);
        QVERIFY(window->measure->frames().isEmpty());
        QCOMPARE(frameRows(table()), QList<int>());
        // The pair's own figures are there.
        QTRY_COMPARE(rowTexts(table(), rowNamed(table(), "Differing pixels")).at(4), QString("100"));
    }

    // Closing the window during a run ends the workers with it.
    void windowClosedWhileMeasuring()
    {
        QVERIFY(window->openImageDirs(long_first, long_second));
        action("action_data_measure_all_frames")->trigger();
        QVERIFY(window->measure->running());
        window.reset();
    }
};

QTEST_MAIN(tst_differences)
#include "tst_differences.moc"

// Loading a frame pair into planes and textures: the common size and its
// padding, a side without a file, failed files, statistics, filtering.

// Qt
#include <QImage>
#include <QLabel>
#include <qopengl.h>

// Local
#include "chart_pane.h"
#include "mok_stage_timer.h"
#include "frames_fixture.h"
#include "scope_pane.h"

using namespace frames_test;
using tweyn_test::Rgb16;

namespace {

// Drives one shown window through opening, stepping, reloading and clearing image pairs, then
// reads back its planes, labels, statistics, textures and drawn pixels. Small solid-colour files
// are written once, and every case works on that same window, so each sets up the image set it
// needs and init puts the changed settings back. Most expectations follow from the fixture sizes
// and colours. kGrey, 32767 of 65535, is the level expected in every channel wherever a side has
// no pixel of its own.
constexpr int kGrey = 0x7fff;

} // namespace

class tst_frame_loading : public QObject
{
    Q_OBJECT

private:
    QString path(const QString& name) const { return dir.filePath(name); }
    // Opens the two wide files of different shape; false when the window refuses them.
    bool openPadded();

    // Declared before the window fixture and so destroyed after it: the files outlast the window.
    QTemporaryDir dir;
    // Shared by all cases, because the window is created only once. What a case leaves open is
    // still there when the next one starts.
    WindowFixture fx;

private slots:
    // Qt Test runs the cases in the order they are declared here, and a function ending in _data
    // supplies the rows for the case of the same name.
    void initTestCase();
    void cleanupTestCase();
    void init();

    void padsToCommonSize_data();
    void padsToCommonSize();
    void sideWithoutFileIsGrey();
    void failedFirstFile_data();
    void failedFirstFile();
    void statistics_data();
    void statistics();
    void textureFiltering_data();
    void textureFiltering();
    void channelRebuildReadsNoFiles();
    void clearEmptiesEverything();
    void texturesSharedByPanes_data();
    void texturesSharedByPanes();
    void clearRepaintsThePanes();
};

// Writes all the shared files before the window is created. Each colour has channels at either 0
// or full, so a swapped side or channel shows up as a plainly wrong value.
void tst_frame_loading::initTestCase()
{
    tweyn_test::initEnvironment();
    QVERIFY(dir.isValid());
    const unsigned short full = 65535;
    // The wide files each win in one direction, 640 x 480 against 800 x 400, so the common size
    // 800 x 480 matches neither and both sides need padding.
    QVERIFY(tweyn_test::writeSolid(path("wide_a.png"), 640, 480, Rgb16{full, 0, 0}));
    QVERIFY(tweyn_test::writeSolid(path("wide_b.png"), 800, 400, Rgb16{0, 0, full}));
    QVERIFY(tweyn_test::writeSolid(path("small_a.png"), 40, 30, Rgb16{full, full, 0}));
    QVERIFY(tweyn_test::writeSolid(path("small_b.png"), 40, 30, Rgb16{0, full, full}));
    QVERIFY(writeGarbage(path("b_garbage.png")));
    QVERIFY(writeGarbage(path("a_garbage.png")));
    const QDir root(dir.path());
    QVERIFY(root.mkpath("five") && root.mkpath("three"));
    // The red or green level encodes the file number, so a plane sample tells which frame was
    // loaded. Folder three stops at f3.png, which leaves frames 4 and 5 with one side only.
    for (int i = 1; i <= 5; ++i) {
        const QString name = QStringLiteral("f%1.png").arg(i);
        QVERIFY(tweyn_test::writeSolid(path("five/" + name), 6, 4, Rgb16{tweyn_test::v8(10 * i), 0, 0}));
        if (i <= 3)
            QVERIFY(tweyn_test::writeSolid(path("three/" + name), 6, 4, Rgb16{0, tweyn_test::v8(10 * i), 0}));
    }
    QVERIFY(fx.create());
}

// Frees the window while the fixture's warning list still exists. The window's hook writes to that
// list, which would otherwise be destroyed first, being declared after the window.
void tst_frame_loading::cleanupTestCase()
{
    fx.destroy();
}

// Runs before every data row, not just every case. It undoes the settings that statistics and
// textureFiltering change but leaves the image set open, so cases that need a fresh start call
// clearImageSet themselves.
void tst_frame_loading::init()
{
    fx.warnings.clear();
    fx.window->properties->statSampleCount.Set(1000);
    fx.window->properties->textureSmoothing.Set(0);
}

bool tst_frame_loading::openPadded()
{
    fx.window->clearImageSet();
    // The names go in as b, a, yet wide_a is expected on side 0. Other cases pass a, b and expect
    // a there too, so the side follows the name and not the argument order.
    return fx.window->openImagePair(path("wide_b.png"), path("wide_a.png"));
}

void tst_frame_loading::padsToCommonSize_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("row");  // from the bottom
    QTest::addColumn<int>("red");
    QTest::addColumn<int>("green");
    QTest::addColumn<int>("blue");

    // Side 0 is 640 x 480 red: it gains 160 columns at the right.
    QTest::newRow("first, bottom-left") << 0 << 0 << 0 << 65535 << 0 << 0;
    QTest::newRow("first, last own pixel") << 0 << 639 << 479 << 65535 << 0 << 0;
    // Own columns are 0 to 639, so 640 is the first added one; together with the row before, this
    // pins the edge to the pixel.
    QTest::newRow("first, added column") << 0 << 640 << 0 << kGrey << kGrey << kGrey;
    QTest::newRow("first, top-right") << 0 << 799 << 479 << kGrey << kGrey << kGrey;
    // Side 1 is 800 x 400 blue, kept at the top-left: it gains 80 rows at the bottom.
    QTest::newRow("second, top-left") << 1 << 0 << 479 << 0 << 0 << 65535;
    // Rows count from the bottom: 480 - 400 = 80 added rows take 0 to 79, and the image's own
    // lowest row lands on 80.
    QTest::newRow("second, lowest own row") << 1 << 799 << 80 << 0 << 0 << 65535;
    QTest::newRow("second, added row") << 1 << 0 << 79 << kGrey << kGrey << kGrey;
    QTest::newRow("second, bottom-right") << 1 << 799 << 0 << kGrey << kGrey << kGrey;
}

void tst_frame_loading::padsToCommonSize()
{
    QFETCH(int, side);
    QFETCH(int, column);
    QFETCH(int, row);
    QFETCH(int, red);
    QFETCH(int, green);
    QFETCH(int, blue);

    QVERIFY(openPadded());
    scope_window& w = *fx.window;
    QCOMPARE(fx.warnings, QStringList());
    // All six planes, three channels for each of two sides, must have the common size, whichever
    // side the data row samples.
    for (const mokq_ImageMatrix& plane : w.image_matrices) {
        QCOMPARE(plane.columns, 800);
        QCOMPARE(plane.rows, 480);
    }
    // A position outside the plane would give -1, which matches no expected value, so a plane that
    // is too small fails here as well.
    QCOMPARE(sample(w, side, 0, column, row), red);
    QCOMPARE(sample(w, side, 1, column, row), green);
    QCOMPARE(sample(w, side, 2, column, row), blue);

    for (scope_pane* pane : {w.first_pane, w.second_pane}) {
        QVERIFY(pane->pane_texture.isValid(Rgb, 0));
        QVERIFY(pane->pane_texture.isValid(Rgb, 1));
    }
    // Only side 0 is checked for the index pane, as that is the side it draws.
    QVERIFY(w.index_pane->pane_texture.isValid(Rgb, 0));
    QCOMPARE(w.screen_para->image_width, 800.0);
    QCOMPARE(w.screen_para->image_height, 480.0);
    QCOMPARE(w.flip_para->image_w, 800.0);
    QCOMPARE(w.flip_para->image_h, 480.0);
    // A finished load must leave no busy state behind: both flags down and the wait cursor taken
    // off.
    QVERIFY(!w.frameLoading);
    QVERIFY(!w.screen_para->switching);
    QVERIFY(!QApplication::overrideCursor());
}

// Steps to a frame that only one of the two folders has, and checks that the other side becomes a
// grey image of the same size instead of an error.
void tst_frame_loading::sideWithoutFileIsGrey()
{
    scope_window& w = *fx.window;
    w.clearImageSet();
    QVERIFY(w.openImageDirs(path("three"), path("five")));
    // Folder five is on side 0 although it is passed second, so the side running out of files is
    // side 1.
    QCOMPARE(sideFile(w, 0), path("five/f1.png"));
    // Frames count from 0, so 3 means f4.png, one past the last file of folder three.
    QVERIFY(w.gotoFrame(3));

    QCOMPARE(fx.warnings, QStringList());
    QCOMPARE(sideFile(w, 1), QString());
    QCOMPARE(w.second_label->text(), QStringLiteral("********"));
    QVERIFY(w.first_label->text().endsWith(QStringLiteral("f4.png")));
    // f4.png was written with the 8-bit level 10 * 4 = 40, and widening to 16 bits multiplies by
    // 257, since 255 * 257 = 65535. The sample is 10280.
    QCOMPARE(sample(w, 0, 0, 0, 0), 40 * 257);
    // Planes 3 to 5 are red, green and blue of side 1. They take the 6 x 4 size of the side that
    // has a file.
    for (int c = 3; c < 6; ++c) {
        const mokq_ImageMatrix& plane = w.image_matrices[c];
        QCOMPARE(plane.columns, 6);
        QCOMPARE(plane.rows, 4);
        for (int row = 0; row < plane.rows; ++row)
            for (int column = 0; column < plane.columns; ++column)
                QCOMPARE((int)plane.Get(row, column), kGrey);
    }
    QVERIFY(w.first_pane->pane_texture.isValid(Rgb, 1));
    // No description of an earlier image is left for the empty side.
    QVERIFY(!w.image_infos[1]->loaded);
    // The empty side still needs a divisor of at least 1, so that dividing by it cannot mean
    // dividing by zero.
    QVERIFY(w.image_infos[1]->value_divisor >= 1);
}

void tst_frame_loading::failedFirstFile_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::addColumn<QString>("reason");

    QTest::newRow("missing") << "a_missing.png" << "b_garbage.png" << "Cannot open the file: No such file or directory";
    QTest::newRow("not an image") << "a_garbage.png" << "b_garbage.png" << "Unknown or unsupported image format";
}

// A pair whose side 0 cannot be read must be refused with one warning, leave no set open and not
// hinder the next load.
void tst_frame_loading::failedFirstFile()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(QString, reason);

    scope_window& w = *fx.window;
    // Loads a good pair first, so the later checks for an empty state run on a window that has
    // already held images.
    QVERIFY(w.openImagePair(path("small_a.png"), path("small_b.png")));
    w.clearImageSet();
    // The second file is bad as well: reading it would add a second warning.
    QVERIFY(!w.openImagePair(path(second), path(first)));
    // Comparing the whole list checks the number of warnings as well as the text.
    QCOMPARE(fx.warnings, QStringList{QStringLiteral("Failed to Load Image: ") + path(first) + " (" + reason + ")"});
    QVERIFY(!w.image_infos[1]->loaded);
    QVERIFY(!w.frameLoading);
    QVERIFY(!w.screen_para->switching);
    QVERIFY(!QApplication::overrideCursor());
    // With no set open before, none is left open, and nothing names the
    // refused files.
    QVERIFY(!w.hasImageSet());
    // QCOMPARE takes two values of one type, hence the cast of the enumerator.
    QCOMPARE(w.display_mode, (short)NoImage);
    QCOMPARE(w.first_label->text(), QStringLiteral("First Image"));

    // The window stays usable: the next good pair loads.
    fx.warnings.clear();
    w.clearImageSet();
    QVERIFY(w.openImagePair(path("small_b.png"), path("small_a.png")));
    QCOMPARE(fx.warnings, QStringList());
    QCOMPARE(w.image_matrices[3].columns, 40);
    // Red is full in small_a and 0 in small_b, so this also confirms that small_a is on side 0
    // despite being passed second.
    QCOMPARE(sample(w, 0, 0, 5, 5), 65535);
}

void tst_frame_loading::statistics_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("preset");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("samples");

    QTest::newRow("off") << 0 << (int)chart_pane::None << (int)chart_pane::None << 0;
    QTest::newRow("off keeps the kind") << 0 << (int)chart_pane::CorRed << (int)chart_pane::CorRed << 0;
    QTest::newRow("first histogram") << 500 << (int)chart_pane::None << (int)chart_pane::Histogram1 << 500;
    QTest::newRow("kind kept") << 500 << (int)chart_pane::HistogramRed << (int)chart_pane::HistogramRed << 500;
    // The images have 40 * 30 = 1200 pixels, so asking for 5000 samples yields 1200: the count is
    // capped at one sample per pixel.
    QTest::newRow("more than the pixels") << 5000 << (int)chart_pane::None << (int)chart_pane::Histogram1 << 1200;
}

void tst_frame_loading::statistics()
{
    QFETCH(int, count);
    QFETCH(int, preset);
    QFETCH(int, kind);
    QFETCH(int, samples);

    scope_window& w = *fx.window;
    w.clearImageSet();
    // Clearing the set also resets the chart, so the kind found after the load was chosen by that
    // load and not by the previous row.
    QCOMPARE(w.chart->kind(), (int)chart_pane::None);
    w.properties->statSampleCount.Set(count);

    // A new set starts without a chart; a chart chosen later stays over
    // the loads of that set.
    QVERIFY(w.openImagePair(path("small_a.png"), path("small_b.png")));
    // Without a preset the kind comes from the first load alone: None with statistics off, the
    // first histogram otherwise. With a preset, the reload must keep the choice, even at a count
    // of 0.
    if (preset != chart_pane::None) {
        w.chart->setChartKind(preset);
        QVERIFY(w.reloadFrame());
    }
    QCOMPARE(w.chart->kind(), kind);
    for (const QVector<unsigned short>& list : w.frame_stat->samples)
        QCOMPARE(list.size(), samples);
}

void tst_frame_loading::textureFiltering_data()
{
    QTest::addColumn<int>("smoothing");
    QTest::addColumn<int>("filter");

    QTest::newRow("nearest") << 0 << (int)GL_NEAREST;
    QTest::newRow("linear") << 1 << (int)GL_LINEAR;
}

void tst_frame_loading::textureFiltering()
{
    QFETCH(int, smoothing);
    QFETCH(int, filter);

    scope_window& w = *fx.window;
    // Set before the pair is opened, so the textures are created with the filter under test.
    w.properties->textureSmoothing.Set(smoothing);
    w.clearImageSet();
    QVERIFY(w.openImagePair(path("small_a.png"), path("small_b.png")));

    for (scope_pane* pane : {w.first_pane, w.second_pane, w.index_pane}) {
        // Texture names and GL queries refer to the current context, so each pane's own context is
        // selected before its texture is bound.
        pane->makeCurrent();
        glBindTexture(GL_TEXTURE_RECTANGLE, pane->pane_texture.textureName(Rgb, 0));
        // Zero is neither GL_NEAREST nor GL_LINEAR, so a query that writes nothing cannot pass for
        // a match.
        GLint min = 0, mag = 0, wrap_s = 0, wrap_t = 0;
        glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, &min);
        glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, &mag);
        glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, &wrap_s);
        glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, &wrap_t);
        QCOMPARE(glGetError(), (GLenum)GL_NO_ERROR);
        QCOMPARE(min, filter);
        QCOMPARE(mag, filter);
        // Either clamping mode is accepted, but both directions must use the same one. On failure
        // the value is printed in hex, as GL headers list it.
        QVERIFY2(wrap_s == GL_CLAMP || wrap_s == GL_CLAMP_TO_EDGE, QByteArray::number(wrap_s, 16));
        QCOMPARE(wrap_t, wrap_s);
    }
}

// Switching the channel must work from the planes in memory: the files are deleted after loading,
// so reading them again could not succeed.
void tst_frame_loading::channelRebuildReadsNoFiles()
{
    scope_window& w = *fx.window;
    const QString a = path("gone_a.png");
    const QString b = path("gone_b.png");
    QVERIFY(tweyn_test::writeSolid(a, 12, 8, Rgb16{100, 200, 300}, 16));
    QVERIFY(tweyn_test::writeSolid(b, 12, 8, Rgb16{400, 500, 600}, 16));
    w.clearImageSet();
    QVERIFY(w.openImagePair(a, b));
    QVERIFY(QFile::remove(a) && QFile::remove(b));

    // The channel is set directly on the panes, which leaves the texture work to the
    // rebuildPaneTextures call below. The next case's clearImageSet brings the panes back to Rgb.
    w.first_pane->channel = Green;
    w.second_pane->channel = Green;
    QVERIFY(w.rebuildPaneTextures());
    for (scope_pane* pane : {w.first_pane, w.second_pane}) {
        QVERIFY(pane->pane_texture.isValid(Green, 0));
        QVERIFY(pane->pane_texture.isValid(Green, 1));
    }
    // The index pane stays in colour, so it has no use for a green texture.
    QVERIFY(!w.index_pane->pane_texture.isValid(Green, 0));
    QCOMPARE(fx.warnings, QStringList());
}

void tst_frame_loading::clearEmptiesEverything()
{
    scope_window& w = *fx.window;
    QVERIFY(openPadded());
    // Moves the panes off Rgb and gives them single-channel textures, so that the channel reset
    // and the emptied slots checked below are real changes.
    w.first_pane->channel = Blue;
    w.second_pane->channel = Blue;
    QVERIFY(w.rebuildPaneTextures());

    w.clearImageSet();
    QCOMPARE(w.display_mode, (short)NoImage);
    QVERIFY(!w.dual_set->Valid());
    for (const mokq_ImageMatrix& plane : w.image_matrices)
        QVERIFY(plane.IsEmpty());
    QVERIFY(!w.image_infos[0]->loaded && !w.image_infos[1]->loaded);
    for (scope_pane* pane : {w.first_pane, w.second_pane, w.index_pane}) {
        QCOMPARE(pane->channel, Rgb);
        for (int channel = 0; channel < 4; ++channel)
            for (int side = 0; side < 2; ++side)
                QVERIFY(!pane->pane_texture.isValid(channel, side));
    }
    QCOMPARE(w.chart->kind(), (int)chart_pane::None);
    QVERIFY(w.frame_stat->samples[0].isEmpty());
    QVERIFY(!w.frameLoading);
    // Frame operations need a set again.
    QVERIFY(!w.reloadFrame());
    QCOMPARE(w.currentFrameIndex(), -1);
}

void tst_frame_loading::texturesSharedByPanes_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("uploads");
    QTest::addColumn<QColor>("first");
    QTest::addColumn<QColor>("second");

    // Side 0 is yellow, side 1 cyan.
    QTest::newRow("colour: each side once") << (int)Rgb << 2 << QColor(255, 255, 0) << QColor(0, 255, 255);
    // Red needs three uploads: the red of side 0, the red of side 1, and side 0 in colour. Yellow
    // has full red and is drawn white; cyan has none and is drawn black.
    QTest::newRow("red: and side 0 in colour for the index")
        << (int)Red << 3 << QColor(255, 255, 255) << QColor(0, 0, 0);
}

// A frame is uploaded once per side and every pane draws from it: the
// split panes show their own side, the index pane side 0 in colour.
void tst_frame_loading::texturesSharedByPanes()
{
    QFETCH(int, channel);
    QFETCH(int, uploads);
    QFETCH(QColor, first);
    QFETCH(QColor, second);

    scope_window& w = *fx.window;
    if (!w.second_pane->isSharing())
        QSKIP("this GL implementation does not share textures between contexts");
    w.clearImageSet();
    QVERIFY(w.openImagePair(path("small_a.png"), path("small_b.png")));
    w.switchDisplayMode(SplitHorizontally);
    w.setColorChannel(ColorChannel(channel));

    // Reset only after opening, switching the view and choosing the channel, so that the count
    // covers the uploads of this one reload.
    resetStageTotals_MI();
    QVERIFY(w.reloadFrame());
    QCOMPARE((int)stageTotals_MI().sections[(int)mokq_Stage::Textures], uploads);

    auto centre = [](scope_pane* pane) {
        const QImage picture = pane->grabFrameBuffer();
        return picture.pixelColor(picture.width() / 2, picture.height() / 2);
    };
    // Painting may follow the load by some events, so these checks retry while events run instead
    // of reading the pane once.
    QTRY_COMPARE(centre(w.first_pane), first);
    QTRY_COMPARE(centre(w.second_pane), second);
    QTRY_COMPARE(centre(w.index_pane), QColor(255, 255, 0));
    // The window is shared, so the colour view and the wiper mode are put back for the next case.
    w.setColorChannel(Rgb);
    w.switchDisplayMode(Wiper);
}

namespace {
// Grey level of the pane centre, or -1 when it is not grey.
int centreGrey(scope_pane* pane)
{
    const QImage picture = pane->grabFrameBuffer();
    const QColor c = picture.pixelColor(picture.width() / 2, picture.height() / 2);
    // The -1 lies well away from the blank levels 122 and 71, so a coloured centre cannot pass the
    // tolerance of 1 used below.
    return c.red() == c.green() && c.green() == c.blue() ? c.red() : -1;
}
} // namespace

// The panes drop the old pictures at once: each is drawn again, blank.
void tst_frame_loading::clearRepaintsThePanes()
{
    scope_window& w = *fx.window;
    QVERIFY(openPadded());
    // Waits until pictures are really on screen, or blank panes that were never painted would
    // pass. The centre of the 800 x 480 frame lies in both images' own area, red or blue, never in
    // the grey padding.
    QTRY_COMPARE(centreGrey(w.index_pane), -1);
    QTRY_COMPARE(centreGrey(w.first_pane), -1);
    w.clearImageSet();
    // The blank panes: 0.48 grey for the image pane, 0.28 for the index.
    QTRY_VERIFY(qAbs(centreGrey(w.first_pane) - 122) <= 1);
    // 0.28 * 255 = 71.4 and, for the image pane, 0.48 * 255 = 122.4; the tolerance of 1 allows for
    // either way of rounding.
    QTRY_VERIFY(qAbs(centreGrey(w.index_pane) - 71) <= 1);
}

QTEST_MAIN(tst_frame_loading)
#include "tst_frame_loading.moc"

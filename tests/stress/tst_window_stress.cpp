// The shown window under a seeded random stream of commands for a fixed
// time: steps, jumps, reloads, mode and channel changes, opening a new set,
// closing it, cancelled selections and whole-sequence measurement, while a
// second thread rewrites, deletes and truncates the frame files. Afterwards
// the window is idle, shows the frame last asked for with the pixels of a
// fresh decode of its files, and, beyond what its frame cache holds, holds
// at most 10 % more memory than at rest after a warm-up (plain builds).
//
//   tst_window_stress [--seconds N] [--seed S] [QtTest options]
//
// 20 s by default (TWEYN_STRESS_SECONDS overrides); the same seed issues
// the same commands, whatever the timing of loads and file changes.

// std
#include <array>
#include <cstdio>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <random>

// Qt
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QLoggingCategory>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

// Local
#include "mok_decode.h"
#include "resources_init.h"
#include "scope_pane.h"
#include "scope_table.h"
#include "frame_cache.h"
#include "scope_window.h"
#include "memory_picture.h"
#include "stress_corpus.h"
#include "tweyn_test_support.h"

#if defined(__SANITIZE_THREAD__)
#define TWEYN_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TWEYN_TSAN 1
#endif
#endif
#ifdef TWEYN_TSAN
#include <sanitizer/allocator_interface.h>
#endif

using namespace stress_test;

namespace {

stress_test::RunOptions g_options;

const std::array<const char*, 7> kModes = {
    "action_view_first_image", "action_view_second_image", "action_view_wiper",
    "action_view_input_in_scope", "action_view_output_in_scope", "action_view_split_vertically",
    "action_view_split_horizontally"};
const std::array<const char*, 4> kChannels = {"action_view_rgb", "action_view_red_channel",
                                              "action_view_green_channel", "action_view_blue_channel"};
// The difference view's styles; the timed run reaches the view through the
// mode cycle.
const std::array<const char*, 6> kDifferenceStyles = {
    "action_view_style_gain",     "action_view_style_auto",     "action_view_style_signed",
    "action_view_style_heat_map", "action_view_style_ssim_map", "action_view_style_delta_e_map"};

// Memory in use in bytes. Under TSan the sanitizer's allocator counts the
// live blocks (reported, not checked). Otherwise the resident set once the allocator has handed
// its free pages back (main() keeps it to two arenas, so that freed blocks
// do not stay behind in one arena per thread that ever allocated).
size_t heapInUse()
{
#ifdef TWEYN_TSAN
    return __sanitizer_get_current_allocated_bytes();
#else
    malloc_trim(0);
    size_t pages = 0;
    size_t resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%zu %zu", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * (size_t)sysconf(_SC_PAGESIZE);
#endif
}

// What the window was last asked to show: the frame and the frame count of
// the open set, -1 without one.
struct Expected {
    int frame = -1;
    int frames = 0;
};

} // namespace

class tst_window_stress : public QObject
{
    Q_OBJECT

private:
    QAction* action(const char* name) const
    {
        return window->findChild<QAction*>(QLatin1String(name));
    }
    void trigger(const char* name)
    {
        if (QAction* a = action(name))
            a->trigger();
    }
    // Nothing requested, decoding or read ahead, no load waiting, and the
    // busy cursor gone.
    bool idle() const
    {
        return !window->frames->busy() && !window->frames->readingAhead() && !window->load_waiting
               && !window->frameLoading && !QApplication::overrideCursor();
    }
    bool waitIdle(int ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        while (!idle() && timer.elapsed() < ms)
            QTest::qWait(5);
        return idle();
    }
    void openDirs(int set);
    void openPair(int set);
    void cancelSelection(bool at_second);
    void jump(int frame);
    void measure(bool start);
    void afterOpen();
    void runOne(std::mt19937& rng);
    void tick();
    void timedRun(unsigned seed, qint64 ms);
    void checkShownFrame();
    void settleAndCheck();
    // The memory of the window at rest on the first pair of set 0, shown
    // in colour as the first image with the Files table, without what the
    // frame cache holds; false when the window stays busy. Prints what the
    // resident set is made of, headed by `stage`.
    bool memoryAtRest(const char* stage, size_t* bytes);

    Corpus corpus;
    std::unique_ptr<scope_window> window;
    QStringList dialog_answers;  // next answers of the dialog seams, front first
    Expected expected;
    bool open_unresolved = false;  // an open's frame count is still to be read
    QString open_first;            // frame 0's first file of the set opened last
    std::map<QString, int> operations;
    int warnings = 0;
    // The timed run: commands come from timers, so that one fires while an
    // earlier command still waits for its frame, as keys do.
    std::mt19937 run_rng;
    QElapsedTimer run_clock;
    qint64 run_ms = 0;
    int depth = 0;       // commands running, the outermost included
    int nested = 0;      // commands issued while another was running
    int total = 0;
    bool run_over = false;

private slots:
    void initTestCase();
    void cleanupTestCase();
    void randomCommandsWhileFilesChange();
};

void tst_window_stress::initTestCase()
{
    tweyn_test::initEnvironment();
    initTweynResources();
    QVERIFY(corpus.create({7, 4}, {QSize(480, 320), QSize(400, 300)}));

    window.reset(new scope_window);
    window->warning_hook = [this](const QString&) { ++warnings; };
    auto answer = [this]() { return dialog_answers.isEmpty() ? QString() : dialog_answers.takeFirst(); };
    window->open_dir_dialog = [answer](QWidget*, const QString&, const QString&) { return answer(); };
    window->open_files_dialog = [answer](QWidget*, const QString&, const QString&, const QString&,
                                         QString*) {
        const QString file = answer();
        return file.isEmpty() ? QStringList() : QStringList{file};
    };
    window->properties->language.Set(31);
    window->properties->statSampleCount.Set(1000);
    window->properties->textureSmoothing.Set(0);
    window->resize(1000, 700);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
}

void tst_window_stress::cleanupTestCase()
{
    window.reset();
}

// The set opened last is listed once its selection is done; a command
// issued while the open still waits for its first frame resolves it first.
void tst_window_stress::afterOpen()
{
    if (!open_unresolved)
        return;
    open_unresolved = false;
    if (window->hasImageSet() && window->dual_set->getFilesSize() > 0) {
        // A refused pair gives back the set open before it, at its frame.
        QString shown;
        window->dual_set->getCurrentFile(0, shown);
        expected.frame = shown == open_first ? 0 : window->currentFrameIndex();
        expected.frames = window->dual_set->getFilesSize();
    } else {
        expected = Expected();
    }
}

void tst_window_stress::openDirs(int set)
{
    dialog_answers = corpus.set_dirs.at(set);
    open_first = QDir(corpus.set_dirs.at(set).at(0)).filePath(QStringLiteral("frame0.png"));
    open_unresolved = true;
    trigger("action_file_select_two_dir");
    afterOpen();
}

// The pair is frame 0 of a set, chosen one file per dialog.
void tst_window_stress::openPair(int set)
{
    dialog_answers.clear();
    for (int side = 0; side < 2; ++side)
        dialog_answers << QDir(corpus.set_dirs.at(set).at(side)).filePath(QStringLiteral("frame0.png"));
    open_first = dialog_answers.at(0);
    open_unresolved = true;
    trigger("action_file_select_image_pair");
    afterOpen();
    // Commands run during the pair's wait were modelled on the pair; a
    // refused pair then gives back the set before it, at its frame, or
    // leaves none when that set's frame fails too.
    if (!window->hasImageSet() || window->dual_set->getFilesSize() == 0) {
        expected = Expected();
        return;
    }
    QString shown;
    window->dual_set->getCurrentFile(0, shown);
    if (shown != open_first || expected.frame < 0) {
        expected.frame = window->currentFrameIndex();
        expected.frames = window->dual_set->getFilesSize();
    }
}

// A cancelled selection may keep the open set or empty the window; either
// way the window must stay consistent with what it reports.
void tst_window_stress::cancelSelection(bool at_second)
{
    dialog_answers.clear();
    if (at_second)
        dialog_answers << corpus.set_dirs.at(0).at(0);
    trigger("action_file_select_two_dir");
    if (!window->hasImageSet())
        expected = Expected();
}

// Through the Files table when it lists the set, as a double-click.
void tst_window_stress::jump(int frame)
{
    scope_table* table = window->table;
    if (table->isVisible() && table->rowCount() == expected.frames && table->columnCount() > 0) {
        table->setCurrentCell(frame, 0);
        table->scrollToItem(table->item(frame, 0));
        const QRect cell = table->visualItemRect(table->item(frame, 0));
        if (table->viewport()->rect().contains(cell.center())) {
            expected.frame = frame;
            QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, cell.center());
            return;
        }
    }
    expected.frame = frame;
    window->gotoFrame(frame);
}

// Whole-sequence measurement, when the window offers it.
void tst_window_stress::measure(bool start)
{
    trigger(start ? "action_data_measure_all_frames" : "action_data_stop_measuring");
}

void tst_window_stress::runOne(std::mt19937& rng)
{
    afterOpen();
    const int roll = (int)(rng() % 100);
    const bool open = expected.frame >= 0;
    QString name;
    if (roll < 16) {
        name = QStringLiteral("next");
        // The model moves first: commands fired during this one's wait
        // come after it.
        if (open)
            expected.frame = qMin(expected.frame + 1, expected.frames - 1);
        trigger("action_frame_next");
    } else if (roll < 28) {
        name = QStringLiteral("previous");
        if (open)
            expected.frame = qMax(expected.frame - 1, 0);
        trigger("action_frame_prev");
    } else if (roll < 36) {
        name = QStringLiteral("jump");
        if (open)
            jump((int)(rng() % expected.frames));
    } else if (roll < 44) {
        name = QStringLiteral("reload");
        trigger("action_frame_reload");
    } else if (roll < 52) {
        name = QStringLiteral("mode");
        trigger(rng() % 8 ? kModes[rng() % kModes.size()] : "action_view_rotate_mode");
    } else if (roll < 60) {
        name = QStringLiteral("channel");
        trigger(rng() % 5 ? kChannels[rng() % kChannels.size()] : "action_view_rotate_color");
    } else if (roll < 66) {
        name = QStringLiteral("open directories");
        openDirs((int)(rng() % corpus.set_dirs.size()));
    } else if (roll < 69) {
        name = QStringLiteral("open pair");
        openPair((int)(rng() % corpus.set_dirs.size()));
    } else if (roll < 72) {
        name = QStringLiteral("close");
        window->clearImageSet();
        expected = Expected();
    } else if (roll < 76) {
        name = QStringLiteral("cancel");
        cancelSelection(rng() % 2);
    } else if (roll < 82) {
        name = QStringLiteral("measure");
        measure(true);
    } else if (roll < 86) {
        name = QStringLiteral("stop measuring");
        measure(false);
    } else if (roll < 90) {
        name = QStringLiteral("files table");
        trigger("action_data_image_files");
    } else if (roll < 93) {
        name = QStringLiteral("statistics table");
        trigger("action_data_image_stat");
    } else {
        name = QStringLiteral("wait idle");
        // Inside another command's wait this would wait for itself.
        if (depth <= 1)
            waitIdle();
    }
    ++operations[name];
}

// Commands from `seed` for `ms` milliseconds, back from the last one.
void tst_window_stress::timedRun(unsigned seed, qint64 ms)
{
    run_rng.seed(seed);
    run_ms = ms;
    run_over = false;
    run_clock.start();
    QTimer::singleShot(0, this, [this] { tick(); });
    while (!run_over || depth > 0)
        QTest::qWait(10);
}

// One command; the next one is already timed (0-11 ms), so it may fire
// while this one waits for a frame.
void tst_window_stress::tick()
{
    if (run_clock.elapsed() >= run_ms) {
        run_over = true;
        return;
    }
    QTimer::singleShot((int)(run_rng() % 12), this, [this] { tick(); });
    if (depth > 0)
        ++nested;
    ++depth;
    runOne(run_rng);
    --depth;
    ++total;
}

// The same state at both points measured: the frame cache's frames (within
// its budget, and whichever the last commands left) are taken out, and the
// view is the same, so that the textures kept per channel and side are.
bool tst_window_stress::memoryAtRest(const char* stage, size_t* bytes)
{
    trigger("action_view_rgb");
    trigger("action_view_first_image");
    window->clearImageSet();
    openDirs(0);
    trigger("action_data_image_files");
    if (!waitIdle())
        return false;
    // Timers the last commands started (the flicker, the status tips) run
    // out; objects they dropped are deleted.
    QTest::qWait(200);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    const size_t cached = window->cache->bytesHeld();
    const size_t resident = heapInUse();
    *bytes = resident > cached ? resident - cached : 0;
    qInfo("stress: memory %s %.1f MiB without %.1f MiB of cached frames; %s", stage, *bytes / 1048576.0,
          cached / 1048576.0, takeMemoryPicture().line().c_str());
    return true;
}

// After a timed run: the window idle on the frame asked for last, which,
// with the files back as written, shows them.
void tst_window_stress::settleAndCheck()
{
    afterOpen();
    QVERIFY2(waitIdle(), "the window is still busy a minute after the last command");
    trigger("action_data_stop_measuring");
    QVERIFY(waitIdle());
    QCOMPARE(window->hasImageSet(), expected.frame >= 0);
    if (expected.frame >= 0)
        QCOMPARE(window->currentFrameIndex(), expected.frame);
    QVERIFY(corpus.restore());
    if (expected.frame < 0)
        openDirs(1);
    trigger("action_frame_reload");
    QVERIFY(waitIdle());
    checkShownFrame();
}

// The current frame's planes against a fresh decode of its files, and the
// first and the second image in the pane against the planes.
void tst_window_stress::checkShownFrame()
{
    QCOMPARE(window->currentFrameIndex(), expected.frame);
    int sample[2] = {-1, -1};
    for (int side = 0; side < 2; ++side) {
        QString path;
        QVERIFY(window->currentFile(side, path));
        const mokq_ImageMatrix* planes = &window->image_matrices[3 * side];
        QVERIFY(!planes[0].IsEmpty());
        if (path.isEmpty()) {
            sample[side] = planes[0].Get(0, 0);
            continue;
        }
        mokq_ImageInfo info;
        mokq_ImageMatrix fresh[3];
        QVERIFY2(magickLoadImage_MI(path, &info, &fresh[0], &fresh[1], &fresh[2]), qPrintable(path));
        for (int c = 0; c < 3; ++c) {
            QVERIFY(fresh[c].rows <= planes[c].rows && fresh[c].columns <= planes[c].columns);
            // A smaller image keeps the top rows and the left columns.
            const int top = planes[c].rows - fresh[c].rows;
            for (int row = 0; row < fresh[c].rows; ++row)
                QVERIFY2(std::equal(fresh[c].Row(row), fresh[c].Row(row) + fresh[c].columns,
                                    planes[c].Row(row + top)),
                         qPrintable(QStringLiteral("%1 channel %2 row %3").arg(path).arg(c).arg(row)));
        }
        sample[side] = fresh[0].Get(0, 0);
    }

    trigger("action_view_rgb");
    for (int side = 0; side < 2; ++side) {
        trigger(side ? "action_view_second_image" : "action_view_first_image");
        trigger("action_zoom_recneter");
        QVERIFY(waitIdle());
        // The pane draws on its next paint event.
        const int want = (sample[side] + 128) / 257;
        int shown = -1;
        QElapsedTimer timer;
        timer.start();
        do {
            QTest::qWait(20);
            const QImage picture = window->first_pane->grabFrameBuffer();
            shown = picture.pixelColor(picture.width() / 2, picture.height() / 2).red();
        } while (qAbs(shown - want) > 1 && timer.elapsed() < 5000);
        QVERIFY2(qAbs(shown - want) <= 1,
                 qPrintable(QStringLiteral("side %1 shows red %2, its planes hold %3")
                                .arg(side).arg(shown).arg(sample[side])));
    }
}

void tst_window_stress::randomCommandsWhileFilesChange()
{
    // Every command once first, so that what the window builds once (the
    // second pane's context, the tables, the other frame size) is in the
    // level measured after the first frame; then that frame with the Files
    // table shown.
    openDirs(1);
    for (const char* name : {"action_view_split_vertically", "action_view_split_horizontally",
                             "action_view_input_in_scope", "action_view_output_in_scope",
                             "action_view_first_image", "action_view_second_image", "action_view_red_channel",
                             "action_view_rgb", "action_view_wiper", "action_data_image_stat",
                             "action_data_image_files", "action_frame_next", "action_frame_reload"}) {
        trigger(name);
        QVERIFY(waitIdle());
    }
    measure(true);
    measure(false);
    // Each kind of damage once: what the decoders set up on their first
    // failure stays for the process.
    const CorpusFile& victim = corpus.files.front();
    openDirs(0);
    for (int damage = 0; damage < 4; ++damage) {
        if (damage == 0)
            QVERIFY(::truncate(victim.path.c_str(), (off_t)victim.good.size() / 2) == 0);
        else if (damage == 1)
            QVERIFY(std::remove(victim.path.c_str()) == 0);
        else
            QVERIFY(writeAll(victim.path, damage == 2 ? victim.other : victim.good));
        trigger("action_frame_reload");
        QVERIFY(waitIdle());
    }
    openPair(0);
    // Every mode in every channel, and the difference view in each style,
    // drawn with 8-bit textures (frame 0) and 16-bit ones (frame 1): the GL
    // driver keeps what it compiles for each drawing state for the life of
    // the process (the difference view's program alone holds some MiB).
    openDirs(0);
    for (int frame = 0; frame < 2; ++frame) {
        if (frame > 0) {
            QVERIFY(window->shiftFrame(+1));
            QVERIFY(waitIdle());
        }
        for (const char* mode : kModes)
            for (const char* channel : kChannels) {
                trigger(mode);
                trigger(channel);
                QVERIFY(waitIdle());
                QTest::qWait(20);
            }
        trigger("action_view_difference");
        for (const char* style : kDifferenceStyles) {
            trigger(style);
            QVERIFY(waitIdle());
            QTest::qWait(20);
        }
    }
    // A few seconds of the timed run with its own seed: the threads, pools
    // and caches that the first concurrent commands bring up stay for the
    // process and belong to the level measured. Then what follows the run
    // at the end, once: a decode on this thread (its read buffer), planes
    // uploaded by the GUI thread (its strip buffers), both sides in colour.
    {
        FileMutator prelude(corpus);
        prelude.start(g_options.seed * 7919u + 2);
        timedRun(g_options.seed + 1000003u, 4000);
        prelude.stop();
        settleAndCheck();
        if (QTest::currentTestFailed())
            return;
    }
    operations.clear();
    total = nested = warnings = 0;

    // The baseline: every piece the window starts on first use started
    // (the second pane's context and the texture uploader's, the decode and
    // read-ahead workers, the measuring, the tables, both frame sizes and
    // sample depths, every mode in every channel, each kind of damaged
    // file), measured at rest as the end is.
    size_t baseline = 0;
    QVERIFY(memoryAtRest("at rest after the warm-up", &baseline));

    FileMutator mutator(corpus);
    mutator.start(g_options.seed * 7919u + 1);
    timedRun(g_options.seed, g_options.seconds * 1000LL);
    mutator.stop();
    const qint64 elapsed = run_clock.elapsed();
    settleAndCheck();
    if (QTest::currentTestFailed())
        return;

    QString summary;
    for (const auto& entry : operations)
        summary += QStringLiteral(" %1 %2,").arg(entry.first).arg(entry.second);
    qInfo("stress: seed %u, %d commands in %.1f s, %d of them during another (%s), %llu file changes, "
          "%d warnings, %d pairs decoded, %d from the read-ahead",
          g_options.seed, total, elapsed / 1000.0, nested, qPrintable(summary.left(summary.size() - 1)),
          mutator.changes(), warnings, window->frames->decodes(), window->frames->cacheHits());

    size_t after = 0;
    QVERIFY(memoryAtRest("at the end", &after));
    qInfo("stress: memory at rest after the warm-up %.1f MiB, at the end %.1f MiB (%+.1f %%)",
          baseline / 1048576.0, after / 1048576.0, 100.0 * ((double)after - (double)baseline) / (double)baseline);
#ifdef TWEYN_TSAN
    // The sanitizer's allocator and the TSan build's OpenMP runtime are not
    // the ones users run; the plain build checks the memory.
    return;
#endif
    QVERIFY2(after <= baseline + baseline / 10,
             qPrintable(QStringLiteral("memory beyond the cached frames grew from %1 to %2 bytes")
                            .arg(baseline).arg(after)));
}

int main(int argc, char** argv)
{
    g_options = stress_test::takeRunOptions(&argc, argv, 20);
#ifndef TWEYN_TSAN
    mallopt(M_ARENA_MAX, 2);
#endif
    QApplication app(argc, argv);
    // The panes' debug line for every paint skipped during a load.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    app.setAttribute(Qt::AA_Use96Dpi, true);
    tst_window_stress test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_window_stress.moc"

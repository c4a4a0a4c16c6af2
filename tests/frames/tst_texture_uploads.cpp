// Frame textures made on the uploader's thread against those made on the
// GUI thread: the same pictures in every pane, and no texture of a frame
// that was replaced while its upload ran; the same for the back textures
// filled for the frame read ahead and swapped in by the step onto it.

// std
#include <atomic>

// Qt
#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTimer>

// Local
#include "frame_pipeline.h"
#include "frames_fixture.h"
#include "mok_stage_timer.h"
#include "mokq_texture.h"
#include "scope_pane.h"
#include "texture_uploader.h"

using namespace frames_test;
using tweyn_test::Rgb16;

namespace {

// Paints the pane now and reads its picture.
QImage grab(scope_pane* pane)
{
    pane->repaint();
    QCoreApplication::processEvents();
    return pane->grabFrameBuffer().convertToFormat(QImage::Format_RGB32);
}

// First differing pixel of the image pane's and the index pane's pictures
// (the second pane is folded away in the window's first layout), or ""
// when they match.
QString differs(scope_window& a, scope_window& b)
{
    scope_pane* const left[2] = {a.first_pane, a.index_pane};
    scope_pane* const right[2] = {b.first_pane, b.index_pane};
    for (int p = 0; p < 2; ++p) {
        const QImage x = grab(left[p]);
        const QImage y = grab(right[p]);
        if (x.size() != y.size())
            return QStringLiteral("pane %1 sizes differ").arg(p);
        for (int row = 0; row < x.height(); ++row)
            for (int col = 0; col < x.width(); ++col)
                if (x.pixel(col, row) != y.pixel(col, row))
                    return QStringLiteral("pane %1 at (%2, %3): %4 vs %5")
                        .arg(p).arg(col).arg(row)
                        .arg(x.pixel(col, row) & 0xffffff, 6, 16)
                        .arg(y.pixel(col, row) & 0xffffff, 6, 16);
        if (x.pixel(x.width() / 2, x.height() / 2) == 0xff000000)
            return QStringLiteral("pane %1 shows no image").arg(p);
    }
    return QString();
}

// The texture of (channel, side) in first_pane has immutable storage: the
// uploader made it.
bool madeByUploader(scope_window& window, int channel, int side)
{
    window.first_pane->makeCurrent();
    glBindTexture(GL_TEXTURE_RECTANGLE, window.first_pane->pane_texture.textureName(channel, side));
    const bool immutable = boundTextureImmutable_MI();
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    return immutable;
}

// Colour fixtures of w x h: 8-bit values or 16-bit ones a display of 8
// bits tells apart only in their high bytes.
bool writeFixture(const QString& path, int w, int h, int depth, int seed)
{
    return tweyn_test::writeImage(path, w, h, depth, [=](int x, int y) {
        if (depth == 8)
            return Rgb16{tweyn_test::v8((x * 7 + seed) & 0xff), tweyn_test::v8((y * 5 + seed * 3) & 0xff),
                         tweyn_test::v8(((x ^ y) + seed) & 0xff)};
        return Rgb16{(unsigned short)(x * 311 + seed * 1000), (unsigned short)(y * 517 + seed),
                     (unsigned short)((x * y * 13) ^ (seed * 77))};
    });
}

struct Pair
{
    QString a, b;
};

} // namespace

class tst_texture_uploads : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(tmp.isValid());
    }

    void cleanup()
    {
        uploads.destroy();
        gui.destroy();
    }

    void sameAsGuiThread_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("second");
        QTest::newRow("8-bit") << 8 << QSize(160, 100) << QSize(160, 100);
        QTest::newRow("16-bit") << 16 << QSize(150, 90) << QSize(150, 90);
        QTest::newRow("padded second side") << 8 << QSize(170, 110) << QSize(90, 130);
        QTest::newRow("16-bit padded first side") << 16 << QSize(60, 50) << QSize(140, 120);
    }

    // A frame shown through the uploader looks as one made on the GUI
    // thread, in all three panes.
    void sameAsGuiThread()
    {
        QFETCH(int, depth);
        QFETCH(QSize, first);
        QFETCH(QSize, second);
        const Pair pair = write(QTest::currentDataTag(), depth, first, second);
        openBoth(pair);
        QVERIFY2(uploads.window->uploader, "no uploader on this platform");
        QVERIFY(madeByUploader(*uploads.window, Rgb, 0));
        QVERIFY(madeByUploader(*uploads.window, Rgb, 1));
        QVERIFY(!gui.window->uploader);
        QVERIFY(!madeByUploader(*gui.window, Rgb, 0));
        QString difference = differs(*uploads.window, *gui.window);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
        // The second image inside the first: both sides in one pane.
        for (scope_window* w : {uploads.window.get(), gui.window.get()})
            w->findChild<QAction*>(QStringLiteral("action_view_output_in_scope"))->trigger();
        difference = differs(*uploads.window, *gui.window);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A channel change, a reload, a new size in a single channel and the
    // way back to colour show what the GUI thread's textures show.
    void channelReloadAndNewSize()
    {
        const Pair small = write("channel small", 16, QSize(120, 80), QSize(120, 80));
        const Pair large = write("channel large", 8, QSize(200, 150), QSize(180, 150));
        openBoth(small);
        auto both = [&](const char* name) {
            for (scope_window* w : {uploads.window.get(), gui.window.get()}) {
                QAction* act = w->findChild<QAction*>(QLatin1String(name));
                QVERIFY2(act && act->isEnabled(), name);
                act->trigger();
            }
        };
        auto same = [&](const char* step) {
            const QString difference = differs(*uploads.window, *gui.window);
            QVERIFY2(difference.isEmpty(), qPrintable(QString::fromLatin1(step) + ": " + difference));
        };
        both("action_view_red_channel");
        same("red channel");
        both("action_frame_reload");
        QTRY_VERIFY_WITH_TIMEOUT(!uploads.window->frames->busy() && !gui.window->frames->busy(), 5000);
        same("reload");
        QVERIFY(uploads.window->openImagePair(large.a, large.b));
        QVERIFY(gui.window->openImagePair(large.a, large.b));
        QCOMPARE(uploads.window->first_pane->channel, gui.window->first_pane->channel);
        if (uploads.window->first_pane->channel == Red) {
            QVERIFY(madeByUploader(*uploads.window, Red, 1));
            QVERIFY(madeByUploader(*uploads.window, Rgb, 0));
        }
        same("new size");
        both("action_view_rgb");
        same("back to colour");
    }

    // A set opened while the upload of the one before is held on the
    // uploader's thread shows its own pictures once that upload ends.
    void newSetDuringUpload()
    {
        const Pair warm = write("held warm", 8, QSize(64, 48), QSize(64, 48));
        const Pair held = write("held first", 8, QSize(100, 70), QSize(100, 70));
        const Pair next = write("held next", 8, QSize(130, 90), QSize(130, 90));
        QVERIFY(uploads.create());
        QVERIFY(gui.create());
        gui.window->texture_uploads = false;
        QVERIFY(uploads.window->openImagePair(warm.a, warm.b));
        QVERIFY2(uploads.window->uploader, "no uploader on this platform");
        QVERIFY(gui.window->openImagePair(next.a, next.b));

        QSemaphore entered, gate;
        std::atomic<bool> hold{true};
        uploads.window->uploader->setTaskHook([&] {
            if (hold.exchange(false)) {
                entered.release();
                gate.acquire();
            }
        });
        bool opened_next = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!entered.tryAcquire())
                return;
            poll.stop();
            // Let the held upload end once the next set's request is made.
            QTimer::singleShot(0, [&] { gate.release(); });
            opened_next = uploads.window->openImagePair(next.a, next.b);
        });
        poll.start();
        uploads.window->openImagePair(held.a, held.b);
        QTRY_VERIFY_WITH_TIMEOUT(opened_next, tweyn_test::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(!uploads.window->frames->busy(), 5000);
        uploads.window->uploader->setTaskHook(nullptr);
        QCOMPARE(sideFile(*uploads.window, 0), next.a);
        const QString difference = differs(*uploads.window, *gui.window);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // While a key repeats, the request started behind a decode can end
    // while the frame before it is still at the uploader: it is shown once
    // that frame was, and the pipeline comes to rest.
    void nextEndsDuringUpload()
    {
        const Pair warm = write("next warm", 8, QSize(64, 48), QSize(64, 48));
        const Pair small = writeSequence("next small", 8, QSize(64, 48), QSize(64, 48), 4);
        const QString slow = tmp.filePath(QStringLiteral("next_slow.png"));
        QVERIFY(frames_test::writeSlowPng(slow, 1200));
        QVERIFY(uploads.create());
        QVERIFY(uploads.window->openImagePair(warm.a, warm.b));
        QVERIFY2(uploads.window->uploader, "no uploader on this platform");

        frame_pipeline pipeline;
        qint64 now = 1000;
        pipeline.clock = [&now] { return now; };
        pipeline.setUploader(uploads.window->uploader, nullptr);
        std::vector<int> shown;
        connect(&pipeline, &frame_pipeline::frameReady, this, [&] {
            const std::unique_ptr<frame_pipeline::Frame> frame = pipeline.takeFrame();
            shown.push_back(frame && frame->ok ? frame->source.frame : -1);
        });
        QSemaphore entered, gate;
        std::atomic<bool> hold{true};
        uploads.window->uploader->setTaskHook([&] {
            if (hold.exchange(false)) {
                entered.release();
                gate.acquire();
            }
        });
        // A failed check leaves no upload held.
        const auto let_go = qScopeGuard([&] {
            hold = false;
            gate.release(2);
            uploads.window->uploader->setTaskHook(nullptr);
            uploads.window->uploader->waitForIdle();
        });
        resetStageTotals_MI();
        // Frame 1 decodes for a good part of a second; 2 and 3 come as
        // repeats 33 ms apart, 3 starting on the workers as 1 ends.
        frame_pipeline::Source source;
        source.set = 1;
        for (int frame = 1; frame <= 3; ++frame) {
            source.frame = frame;
            source.paths[0] = frame == 1 ? slow : QStringLiteral("%1/f%2.png").arg(small.a).arg(frame);
            source.paths[1] = frame == 1 ? slow : QStringLiteral("%1/f%2.png").arg(small.b).arg(frame);
            pipeline.request(source, false, false);
            now += 33;
        }
        // No events run until frame 3's decode started behind frame 1's on
        // the workers and ended: then frame 1's upload is held until frame
        // 3 came back.
        QCOMPARE(frames_test::waitForDecodedSides(4), 4);
        QTRY_VERIFY_WITH_TIMEOUT(entered.available() > 0, tweyn_test::kHangMs);
        // Frame 3's end, posted by its worker, is taken meanwhile (nothing
        // outside the pipeline shows it; taken later, the race is missed
        // and the test passes without it).
        QTest::qWait(100);
        gate.release();
        QTRY_VERIFY_WITH_TIMEOUT(!pipeline.busy(), 10000);
        QCOMPARE(shown, (std::vector<int>{1, 3}));
    }

    void stepOntoBackSet_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<QSize>("first");
        QTest::addColumn<QSize>("second");
        QTest::addColumn<QString>("view");  // an action triggered after the set opens
        QTest::newRow("8-bit") << 8 << QSize(160, 100) << QSize(160, 100) << QString();
        QTest::newRow("16-bit") << 16 << QSize(150, 90) << QSize(150, 90) << QString();
        QTest::newRow("padded side") << 8 << QSize(170, 110) << QSize(90, 130) << QString();
        QTest::newRow("16-bit red channel") << 16 << QSize(120, 80) << QSize(120, 80)
                                            << QStringLiteral("action_view_red_channel");
        QTest::newRow("difference view") << 16 << QSize(120, 80) << QSize(120, 80)
                                         << QStringLiteral("action_view_difference");
    }

    // A step onto the frame read ahead swaps in the back textures the
    // uploader filled meanwhile, and shows what the GUI thread's textures
    // show; so does the step after it, which fills names shown before.
    void stepOntoBackSet()
    {
        QFETCH(int, depth);
        QFETCH(QSize, first);
        QFETCH(QSize, second);
        QFETCH(QString, view);
        const Pair dirs = writeSequence(QTest::currentDataTag(), depth, first, second, 4);
        openDirsBoth(dirs);
        QVERIFY2(uploads.window->uploader, "no uploader on this platform");
        if (!view.isEmpty())
            both(qPrintable(view));
        // The first step reads ahead in the channel shown.
        both("action_frame_next");
        for (int step = 2; step <= 3; ++step) {
            QTRY_VERIFY_WITH_TIMEOUT(uploads.window->frames->aheadTexturesReady(), 5000);
            const int taken = uploads.window->uploader->backTaken();
            both("action_frame_next");
            QCOMPARE(uploads.window->currentFrameIndex(), step);
            QCOMPARE(uploads.window->uploader->backTaken(), taken + 2);
            const QString difference = differs(*uploads.window, *gui.window);
            QVERIFY2(difference.isEmpty(), qPrintable(QStringLiteral("frame %1: ").arg(step) + difference));
        }
    }

    // Playing swaps in back textures (the frame read ahead's, or one's
    // filled on its way), and the frame it stops at looks as the GUI
    // thread's textures show it.
    void playbackThroughBackSet()
    {
        const Pair dirs = writeSequence(QStringLiteral("playing"), 8, QSize(140, 90), QSize(140, 90), 6);
        openDirsBoth(dirs);
        QVERIFY2(uploads.window->uploader, "no uploader on this platform");
        scope_window& w = *uploads.window;
        const int taken = w.uploader->backTaken();
        w.properties->playRate.Set(8);
        w.properties->playLoop.Set(false);
        QAction* play = w.findChild<QAction*>(QStringLiteral("action_frame_play"));
        QVERIFY(play && play->isEnabled());
        play->trigger();
        QVERIFY(w.playing());
        QTRY_VERIFY_WITH_TIMEOUT(!w.playing() && !w.frames->busy(), tweyn_test::kHangMs);
        QVERIFY(w.currentFrameIndex() > 0);
        QVERIFY2(w.uploader->backTaken() > taken, "no back texture swapped in while playing");
        QVERIFY(gui.window->gotoFrame(w.currentFrameIndex()));
        const QString difference = differs(w, *gui.window);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    void changeBeforeStep_data()
    {
        QTest::addColumn<QString>("change");
        QTest::newRow("channel") << QStringLiteral("channel");
        QTest::newRow("reload") << QStringLiteral("reload");
        QTest::newRow("next file changed on disk") << QStringLiteral("file");
    }

    // A channel change, a reload or a new file on disk between the fill of
    // the back textures and the step shows the right pictures.
    void changeBeforeStep()
    {
        QFETCH(QString, change);
        const Pair dirs = writeSequence(QStringLiteral("change ") + change, 16, QSize(130, 90), QSize(130, 90), 3);
        openDirsBoth(dirs);
        QVERIFY2(uploads.window->uploader, "no uploader on this platform");
        QTRY_VERIFY_WITH_TIMEOUT(uploads.window->frames->aheadTexturesReady(), 5000);
        const int taken = uploads.window->uploader->backTaken();
        if (change == "channel") {
            both("action_view_green_channel");
        } else if (change == "reload") {
            both("action_frame_reload");
            QTRY_VERIFY_WITH_TIMEOUT(!uploads.window->frames->busy() && !gui.window->frames->busy(), 5000);
        } else {
            // Frame 1 of the first side, another picture of the same size.
            const QString path = dirs.a + "/f1.png";
            QVERIFY(writeFixture(path, 130, 90, 16, 55));
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(30), QFileDevice::FileModificationTime));
        }
        both("action_frame_next");
        QCOMPARE(uploads.window->currentFrameIndex(), 1);
        if (change != "reload")
            QCOMPARE(uploads.window->uploader->backTaken(), taken);
        const QString difference = differs(*uploads.window, *gui.window);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

    // A set opened while the fill of the back textures is held on the
    // uploader's thread shows its own pictures; the fill of the set before
    // is never used.
    void newSetDuringFill()
    {
        const Pair dirs = writeSequence(QStringLiteral("fill held"), 8, QSize(100, 70), QSize(100, 70), 3);
        const Pair next = write("fill next", 8, QSize(100, 70), QSize(100, 70));
        QVERIFY(uploads.create());
        QVERIFY(gui.create());
        gui.window->texture_uploads = false;
        QVERIFY(gui.window->openImagePair(next.a, next.b));
        QSemaphore entered, gate;
        std::atomic<bool> hold{false};
        bool opened_next = false;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!entered.tryAcquire())
                return;
            poll.stop();
            QTimer::singleShot(0, [&] { gate.release(); });
            opened_next = uploads.window->openImagePair(next.a, next.b);
        });
        QVERIFY(uploads.window->openImageDirs(dirs.a, dirs.b));
        QVERIFY2(uploads.window->uploader, "no uploader on this platform");
        // The next task is the fill of frame 1 (read ahead behind the paint).
        uploads.window->uploader->setTaskHook([&] {
            if (hold.exchange(false)) {
                entered.release();
                gate.acquire();
            }
        });
        hold = true;
        poll.start();
        QTRY_VERIFY_WITH_TIMEOUT(opened_next, tweyn_test::kHangMs);
        QTRY_VERIFY_WITH_TIMEOUT(!uploads.window->frames->busy(), 5000);
        uploads.window->uploader->setTaskHook(nullptr);
        QVERIFY(!uploads.window->frames->aheadTexturesReady());
        QCOMPARE(sideFile(*uploads.window, 0), next.a);
        const QString difference = differs(*uploads.window, *gui.window);
        QVERIFY2(difference.isEmpty(), qPrintable(difference));
    }

private:
    // Triggers the action `name` in both windows.
    void both(const char* name)
    {
        for (scope_window* w : {uploads.window.get(), gui.window.get()}) {
            QAction* act = w->findChild<QAction*>(QLatin1String(name));
            QVERIFY2(act && act->isEnabled(), name);
            act->trigger();
        }
    }

    // Two directories of `frames` frames f0.png, f1.png, ... (each its own
    // picture); Pair holds the directories.
    Pair writeSequence(const QString& tag, int depth, QSize first, QSize second, int frames)
    {
        const QString dir = tmp.filePath(QString(tag).replace(' ', '_'));
        Pair dirs{dir + "/a", dir + "/b"};
        QDir().mkpath(dirs.a);
        QDir().mkpath(dirs.b);
        const int seed = (int)qHash(tag) & 0x3f;
        for (int n = 0; n < frames; ++n)
            if (!writeFixture(QStringLiteral("%1/f%2.png").arg(dirs.a).arg(n), first.width(), first.height(), depth,
                              seed + 11 * n)
                || !writeFixture(QStringLiteral("%1/f%2.png").arg(dirs.b).arg(n), second.width(), second.height(),
                                 depth, seed + 11 * n + 5))
                qFatal("fixture not written");
        return dirs;
    }

    // Both windows show the directories `dirs`, as openBoth does a pair.
    void openDirsBoth(const Pair& dirs)
    {
        openBoth(dirs, &scope_window::openImageDirs);
    }

    Pair write(const QString& tag, int depth, QSize first, QSize second)
    {
        const QString dir = tmp.filePath(QString(tag).replace(' ', '_'));
        QDir().mkpath(dir);
        Pair pair{dir + "/a.png", dir + "/b.png"};
        const int seed = (int)qHash(tag) & 0x3f;
        if (!writeFixture(pair.a, first.width(), first.height(), depth, seed)
            || !writeFixture(pair.b, second.width(), second.height(), depth, seed + 9))
            qFatal("fixture not written");
        return pair;
    }

    // Both windows show `pair` (opened by `open`): uploads through the
    // uploader, gui without.
    void openBoth(const Pair& pair,
                  bool (scope_window::*open)(QString, QString) = &scope_window::openImagePair)
    {
        QVERIFY(uploads.create());
        QVERIFY(gui.create());
        gui.window->texture_uploads = false;
        QVERIFY((uploads.window.get()->*open)(pair.a, pair.b));
        QVERIFY((gui.window.get()->*open)(pair.a, pair.b));
    }

    QTemporaryDir tmp;
    WindowFixture uploads, gui;
};

QTEST_MAIN(tst_texture_uploads)
#include "tst_texture_uploads.moc"

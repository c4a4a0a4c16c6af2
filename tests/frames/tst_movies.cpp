// Movies in the window: File > Select Two Movies..., drops of two videos or
// a video and a directory, frames exact whatever the way there (steps,
// jumps, Reload), time stamps in the Image List and the time code in the
// status bar, the stream rows of the Properties table, and refused videos
// keeping the open set.

// Qt
#include <QDragEnterEvent>
#include <QLabel>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QtTest>

// Local
#include "frames_fixture.h"
#include "scope_table.h"
#include "video_fixtures.h"

namespace {

// The three planes of one side as the window holds them.
QList<QByteArray> sidePlanes(const scope_window& w, int side)
{
    QList<QByteArray> planes;
    for (int c = 0; c < 3; ++c) {
        const mokq_ImageMatrix& m = w.image_matrices[3 * side + c];
        planes << QByteArray((const char*)m.data, (int)(m.Count() * sizeof(unsigned short)));
    }
    return planes;
}

QList<QByteArray> readerPlanes(mok_VideoReader& reader, int n)
{
    mokq_ImageMatrix m[3];
    mokq_ImageInfo info;
    QList<QByteArray> planes;
    if (!reader.readFrame(n, &info, &m[0], &m[1], &m[2]))
        return planes;
    for (int c = 0; c < 3; ++c)
        planes << QByteArray((const char*)m[c].data, (int)(m[c].Count() * sizeof(unsigned short)));
    return planes;
}

} // namespace

class tst_movies : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir tmp;
    frames_test::WindowFixture fx;
    QString path(const QString& name) const { return tmp.filePath(name); }

    void answerDialog(const QStringList& files)
    {
        fx.window->open_files_dialog = [files](QWidget*, const QString&, const QString&, const QString&, QString*) {
            return files;
        };
    }

    void drop(const QStringList& names)
    {
        QList<QUrl> urls;
        for (const QString& name : names)
            urls << QUrl::fromLocalFile(path(name));
        QMimeData mime;
        mime.setUrls(urls);
        QDragEnterEvent enter(QPoint(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(fx.window.get(), &enter);
        QDropEvent event(QPointF(20, 20), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(fx.window.get(), &event);
    }

    QAction* action(const char* name) { return fx.window->findChild<QAction*>(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(tmp.isValid());
        QString log;
        // Key frames every 5 frames, B-frames between.
        QVERIFY2(tweyn_test::makeTestClip(path("a.mp4"), 16, 5, {"-c:v", "libx264", "-bf", "2", "-timecode", "10:00:00:00"}, &log),
                 qPrintable(log));
        QVERIFY2(tweyn_test::runFfmpeg({"-i", path("a.mp4"), "-c:v", "libx264", "-crf", "38", "-g", "5", path("b.mkv")}, &log),
                 qPrintable(log));
        QDir().mkpath(path("frames"));
        QVERIFY2(tweyn_test::runFfmpeg({"-i", path("a.mp4"), "-frames:v", "12", "-pix_fmt", "rgb48be", path("frames/f%02d.png")}, &log),
                 qPrintable(log));
        QFile broken(path("broken.mov"));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(2048, '\x11'));
    }

    void init() { QVERIFY(fx.create()); }
    void cleanup()
    {
        fx.destroy();
        fx.warnings.clear();
    }

    // The command is back in the File menu with its icon, labelled in
    // both languages.
    void commandInFileMenu()
    {
        QAction* movie = action("action_file_select_movie_pair");
        QVERIFY(movie);
        QVERIFY(fx.window->findChild<QMenu*>("menuFile")->actions().contains(movie));
        QVERIFY(!movie->icon().isNull());
        QCOMPARE(movie->text(), QStringLiteral("Select Two Movies..."));
        fx.window->properties->language.Set(59);
        fx.window->applyMenuLabels();
        QCOMPARE(movie->text(), QStringLiteral("2つの動画を選択..."));
    }

    // Frame n shows the same pixels reached by steps, by a jump from
    // either side of a key frame, or by Reload, and they are the reader's
    // frame n; the status bar and the Image List name the frame's time.
    void framesExactInTheWindow()
    {
        answerDialog({path("b.mkv"), path("a.mp4")});
        action("action_file_select_movie_pair")->trigger();
        scope_window& w = *fx.window;
        QVERIFY(w.hasImageSet());
        QCOMPARE(fx.warnings, QStringList());
        QCOMPARE(w.dual_set->getFilesSize(), 16);
        QCOMPARE(w.first_label->text(), QStringLiteral("a.mp4"));   // sorted: side 0 is a.mp4

        mok_VideoReader reader;
        QVERIFY(reader.open(path("a.mp4")));
        for (int i = 0; i < 6; ++i)
            action("action_frame_next")->trigger();
        QCOMPARE(w.currentFrameIndex(), 6);
        const QList<QByteArray> stepped = sidePlanes(w, 0);
        QCOMPARE(stepped, readerPlanes(reader, 6));
        QCOMPARE(w.frame_label->text(), QStringLiteral("7 / 16  10:00:00:06"));
        QVERIFY(w.image_infos[0]->video);
        QCOMPARE(w.image_infos[0]->time_stamp, QStringLiteral("00:00:00.240"));

        for (int there : {14, 4, 5, 0}) {
            QVERIFY(w.gotoFrame(there));
            QVERIFY(w.gotoFrame(6));
            QCOMPARE(sidePlanes(w, 0), stepped);
        }
        action("action_frame_prev")->trigger();
        action("action_frame_next")->trigger();
        QCOMPARE(sidePlanes(w, 0), stepped);
        action("action_frame_reload")->trigger();
        QCOMPARE(sidePlanes(w, 0), stepped);

        w.table->setTableKind(scope_table::Files);
        QCOMPARE(w.table->rowCount(), 16);
        QCOMPARE(w.table->item(6, 1)->text(), QStringLiteral("00:00:00.240"));
        QCOMPARE(w.table->item(6, 2)->text(), QStringLiteral("00:00:00.240"));
        w.table->setTableKind(scope_table::Prop);
        bool codec_row = false;
        for (int r = 0; r < w.table->rowCount(); ++r)
            codec_row = codec_row || (w.table->item(r, 0)->text() == "Codec" && w.table->item(r, 1)->text() == "h264");
        QVERIFY(codec_row);
    }

    // A directory dropped with a video pairs by position; its frames past
    // the directory's end show the video against no file.
    void videoAndDirectoryDropped()
    {
        drop({"frames", "a.mp4"});
        scope_window& w = *fx.window;
        QVERIFY(w.hasImageSet());
        QCOMPARE(fx.warnings, QStringList());
        QCOMPARE(w.dual_set->getFilesSize(), 16);
        QVERIFY(w.gotoFrame(3));
        // ffmpeg's PNG of frame 3 beside the reader's frame 3.
        mok_VideoReader reader;
        QVERIFY(reader.open(path("a.mp4")));
        QCOMPARE(sidePlanes(w, 0), readerPlanes(reader, 3));   // "a.mp4" sorts before "frames"
        QCOMPARE(w.image_infos[1]->file_path, path("frames/f04.png"));
        QVERIFY(w.gotoFrame(13));
        QCOMPARE(frames_test::sideFile(w, 1), QString());
        QCOMPARE(w.second_label->text(), QStringLiteral("********"));
    }

    void refusedMovies_data()
    {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("chosen") << QStringList{"a.mp4", "broken.mov"} << false;
        QTest::newRow("dropped") << QStringList{"broken.mov", "b.mkv"} << true;
    }

    // A video that cannot be read is named with the reason; the open set
    // stays as it was.
    void refusedMovies()
    {
        QFETCH(QStringList, files);
        QFETCH(bool, dropped);
        drop({"frames", "b.mkv"});
        scope_window& w = *fx.window;
        QVERIFY(w.gotoFrame(2));
        const QList<QByteArray> before = sidePlanes(w, 0);
        if (dropped) {
            drop(files);
        } else {
            answerDialog({path(files[0]), path(files[1])});
            action("action_file_select_movie_pair")->trigger();
        }
        QCOMPARE(fx.warnings.size(), 1);
        QVERIFY2(fx.warnings[0].startsWith("Cannot open the movie: " + path("broken.mov") + ": not a video"),
                 qPrintable(fx.warnings[0]));
        QVERIFY(w.hasImageSet());
        QCOMPARE(w.currentFrameIndex(), 2);
        QCOMPARE(sidePlanes(w, 0), before);
        QCOMPARE(w.dual_set->getImgDir(0), path("b.mkv"));
    }
};

QTEST_MAIN(tst_movies)
#include "tst_movies.moc"

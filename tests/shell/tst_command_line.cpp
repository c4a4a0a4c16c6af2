// `tweyn [A B]`: the real executable's help, version and refusals, and the
// window opening what the command line names.

// Qt
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QtTest>

// Local
#include "command_line.h"
#include "resources_init.h"
#include "scope_window.h"
#include "tweyn_test_support.h"
#include "video_fixtures.h"

// Checks the program from two sides. process() runs the built executable as a child and judges it
// by exit status and output alone, while opens() calls parseViewerArguments() and
// openViewerArguments() in the test process and looks at the resulting window. initTestCase()
// first creates the images, folders and clips in one temporary directory. The data tables refer to
// them by short names, which the test functions turn into full paths before use.
class tst_command_line : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(dir.isValid());
        // The folder none stays empty for the row about directories without images.
        QVERIFY(QDir(dir.path()).mkpath("seq_a") && QDir(dir.path()).mkpath("seq_b") && QDir(dir.path()).mkpath("none"));
        for (const char* name : {"a.png", "b.png", "seq_a/f1.png", "seq_b/f1.png"})
            QVERIFY(tweyn_test::writeSolid(path(name), 6, 4, tweyn_test::Rgb16{tweyn_test::v8(30), 0, 0}));
        // Has the extension of an image but holds plain text, so loading it fails because of its
        // content.
        QFile broken(path("broken.png"));
        QVERIFY(broken.open(QIODevice::WriteOnly) && broken.write("not an image\n") > 0);
        QString log;
        for (const char* name : {"clip.mp4", "other.mkv"})
            QVERIFY2(tweyn_test::makeTestClip(path(name), 3, 3, {"-c:v", "libx264"}, &log, "64x48"), qPrintable(log));
    }

    void process_data()
    {
        QTest::addColumn<QStringList>("arguments");  // names in the fixture folder get its path
        QTest::addColumn<bool>("display");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("out");   // expected start of standard output
        QTest::addColumn<QString>("err");   // expected part of standard error ("" for none)

        const QString usage = "Usage: tweyn [options] [A B]";
        QTest::newRow("--help") << QStringList{"--help"} << true << 0 << usage << "";
        // A GUI application needs a platform to start on, so status 0 in this row requires that
        // help is answered without one. The -v row asks the same of the version.
        QTest::newRow("-h without a display") << QStringList{"-h"} << false << 0 << usage << "";
        // TWEYN_VERSION is a string literal that the compiler joins with its neighbours. process()
        // compares only the start of the output, and the newline makes sure that nothing follows
        // the version number on that line.
        QTest::newRow("--version") << QStringList{"--version"} << true << 0 << "tweyn " TWEYN_VERSION "\n" << "";
        QTest::newRow("-v without a display") << QStringList{"-v"} << false << 0 << "tweyn " TWEYN_VERSION "\n" << "";
        // Both images exist, so the option is the only thing left to refuse.
        QTest::newRow("unknown option") << QStringList{"--bogus", "a.png", "b.png"} << true << 2 << ""
                                        << "tweyn: Unknown option 'bogus'.";
        // Qt's own options are Qt's: only the unknown one is refused.
        QTest::newRow("Qt's options pass") << QStringList{"-style", "fusion", "-platform", "offscreen", "-x"}
                                           << true << 2 << "" << "tweyn: Unknown option 'x'.";
        QTest::newRow("one path without a display") << QStringList{"a.png"} << false << 2 << ""
                                  << "tweyn: give two image files or two directories, not 1 path";
        QTest::newRow("three paths") << QStringList{"a.png", "b.png", "a.png"} << true << 2 << ""
                                     << "not 3 paths";
        QTest::newRow("missing file") << QStringList{"a.png", "gone.png"} << true << 2 << ""
                                      << "gone.png: no such file or directory";
        QTest::newRow("file and directory") << QStringList{"a.png", "seq_b"} << true << 2 << ""
                                            << "Select two images or two directories";
    }

    // Help and version print and exit; a bad argument is refused with one
    // message on standard error and status 2 before any window is made.
    void process()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, display);
        QFETCH(int, status);
        QFETCH(QString, out);
        QFETCH(QString, err);

        // A .png name is expanded even if no such file exists, so gone.png reaches the program as
        // a path in the fixture folder. Options and their values match neither condition and pass
        // unchanged.
        for (QString& a : arguments)
            if (QFileInfo::exists(path(a)) || a.endsWith(".png"))
                a = path(a);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // QT_QPA_PLATFORM has to go as well: set to offscreen, it would let a GUI application
        // start without any display.
        if (!display) {
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("QT_QPA_PLATFORM");
        }
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TWEYN_EXECUTABLE), arguments);
        // The time limit turns a program that opens a window and keeps running into a failed test
        // instead of an endless wait.
        QVERIFY(p.waitForFinished(int(tweyn_test::kHangMs)));
        const QString stdout_text = QString::fromLocal8Bit(p.readAllStandardOutput());
        const QString stderr_text = QString::fromLocal8Bit(p.readAllStandardError());
        // Comes before the exit code, which means nothing after a crash.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QVERIFY2(p.exitCode() == status, qPrintable(stderr_text));
        // An empty expectation demands an empty stream; it does not mean that the output is
        // ignored.
        if (out.isEmpty())
            QCOMPARE(stdout_text, QString());
        else
            QVERIFY2(stdout_text.startsWith(out), qPrintable(stdout_text));
        // The hint has to be the last line, so a refusal cannot be followed by further output.
        if (err.isEmpty())
            QCOMPARE(stderr_text, QString());
        else
            QVERIFY2(stderr_text.contains(err) && stderr_text.endsWith("Try 'tweyn --help' for more information.\n"),
                     qPrintable(stderr_text));
    }

    void opens_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<bool>("opened");
        QTest::addColumn<QString>("shown");     // side 0's file afterwards ("" none)
        QTest::addColumn<QStringList>("warnings");

        // The names are given in reverse order, and a.png on side 0 shows that the pair was
        // sorted.
        QTest::newRow("two images, sorted") << "b.png" << "a.png" << true << "a.png" << QStringList();
        QTest::newRow("two directories") << "seq_b" << "seq_a" << true << "seq_a/f1.png" << QStringList();
        // With no set shown before, a refused pair leaves none.
        QTest::newRow("an image that fails") << "a.png" << "broken.png" << false << ""
                                              << QStringList{"Failed to Load Image: %broken.png (Unknown or unsupported image format)"};
        // A video may stand beside a directory, whereas process_data() expects a still image
        // beside one to be refused.
        QTest::newRow("a video and a directory") << "clip.mp4" << "seq_a" << true << "clip.mp4" << QStringList();
        QTest::newRow("two videos") << "other.mkv" << "clip.mp4" << true << "clip.mp4" << QStringList();
        QTest::newRow("directories without images") << "none" << "none" << false << ""
                                                     << QStringList{"This dorectory contains no image"};
    }

    // What the command line names opens as by the menus: sorted, with the
    // menus' warnings, remembered only when opened.
    void opens()
    {
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(bool, opened);
        QFETCH(QString, shown);
        QFETCH(QStringList, warnings);

        // The first entry takes the place of the program name, as in argv.
        const viewer_arguments arguments = parseViewerArguments({"tweyn", path(first), path(second)});
        QCOMPARE(int(arguments.outcome), int(viewer_arguments::Run));
        initTweynResources();
        scope_window window;
        QStringList seen;
        // Set before anything is opened, so that the list holds the warnings of the whole call for
        // the comparison below.
        window.warning_hook = [&seen](const QString& text) { seen << text; };
        // Fixes the language in which the expected warnings are written, whatever the locale or
        // the stored settings say.
        window.properties->language.Set(31);
        // Emptied first, so that a directory found here at the end can only have been remembered
        // by this call.
        window.properties->lastImageDir1.Set(QString());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(openViewerArguments(window, arguments), opened);
        QString side0;
        window.dual_set->getCurrentFile(0, side0);
        QCOMPARE(side0, shown.isEmpty() ? QString() : path(shown));
        // The % stands for the fixture folder, whose name is known only at run time: "%broken.png"
        // becomes the full path of that file.
        for (QString& w : warnings)
            w.replace('%', dir.path() + '/');
        // A refusal's message ends with the loader's reason.
        QCOMPARE(seen.size(), warnings.size());
        // The size comparison above leaves the function on a mismatch, so the index is valid in
        // both lists.
        for (int i = 0; i < seen.size(); ++i)
            QVERIFY2(seen.at(i).startsWith(warnings.at(i)), qPrintable(seen.at(i)));
        // The folder is remembered only for a pair that opened and was not taken as directories.
        // After a refusal, or with arguments.dirs set, the value stays empty.
        QCOMPARE(window.properties->lastImageDir1.getString(),
                 opened && !arguments.dirs ? dir.path() : QString());
    }
};

// opens() shows a real window, so this test needs the full application object that QTEST_MAIN
// creates.
QTEST_MAIN(tst_command_line)
#include "tst_command_line.moc"

// Damaged, truncated and mistyped settings, and a settings location that
// cannot be written: the window starts with the default where a value is
// bad, keeps every good value, stores a sound file again and never crashes.

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QtTest>

// Local
#include "resources_init.h"
#include "scope_window.h"
#include "scope_dock.h"
#include "tweyn_test_support.h"

namespace {

// The option items this test looks at, as text ("" for a default).
struct Values {
    QString texture_smoothing, stat_sample_count, show_line, wiper_color, scope_half_size,
        language, last_image_dir1;
};

QStringList snapshot(const mokq_Properties* p)
{
    return {QString::number(p->textureSmoothing.getInteger()), QString::number(p->statSampleCount.getInteger()),
            p->showWiperScopeLine.getBool() ? "true" : "false", p->wiperScopeColor.getColor().name(),
            QString::number(p->scopeHalfSize.getInteger()), QString::number(p->language.getInteger()),
            p->lastImageDir1.getString()};
}

// `v` with every empty entry replaced by the default.
QStringList withDefaults(const Values& v)
{
    const mokq_Properties defaults;
    const QStringList d = snapshot(&defaults);
    const QStringList given = {v.texture_smoothing, v.stat_sample_count, v.show_line, v.wiper_color,
                               v.scope_half_size, v.language, v.last_image_dir1};
    QStringList out;
    for (int i = 0; i < given.size(); ++i)
        out << (given[i].isEmpty() ? d[i] : given[i]);
    return out;
}

} // namespace

Q_DECLARE_METATYPE(Values)

class tst_bad_settings : public QObject
{
    Q_OBJECT

private:
    QString settings_path;
    QTemporaryDir images;
    QString first_png, second_png;

    void removeSettings()
    {
        QFileInfo fi(settings_path);
        if (fi.isDir())
            QDir(settings_path).removeRecursively();
        else
            QFile::remove(settings_path);
        const QFileInfo parent(fi.path());
        if (parent.exists() && !parent.isDir())
            QFile::remove(parent.filePath());
    }

    void writeSettings(const QByteArray& content)
    {
        removeSettings();
        QVERIFY(QDir().mkpath(QFileInfo(settings_path).path()));
        QFile file(settings_path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(content), qint64(content.size()));
    }

    // A window opened on the current settings, with warnings recorded.
    struct Session {
        scope_window window;
        QStringList warnings;
        Session()
        {
            window.warning_hook = [this](const QString& text) { warnings << text; };
        }
    };

    // Shows the window, opens a pair (which stores the items) and closes
    // it (which stores geometry and state).
    void exercise(Session& s)
    {
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QVERIFY(s.window.openImagePair(first_png, second_png));
        QVERIFY(s.window.close());
        QCOMPARE(s.warnings, QStringList());
    }

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        initTweynResources();
        settings_path = QSettings("Korvane", "Tweyn").fileName();
        QVERIFY2(settings_path.contains(".qttest"), qPrintable(settings_path));
        QVERIFY(images.isValid());
        first_png = images.filePath("a.png");
        second_png = images.filePath("b.png");
        QVERIFY(tweyn_test::writeSolid(first_png, 8, 8, {1000, 2000, 3000}));
        QVERIFY(tweyn_test::writeSolid(second_png, 8, 8, {3000, 2000, 1000}));
    }

    void cleanup()
    {
        removeSettings();
    }

    void settingsFile_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Values>("expected");

        QTest::newRow("sound file")
            << QByteArray("[Properties]\ntextureSmoothing=1\nstatSampleCount=500\nshowWiperScopeLine=false\n"
                          "wiperScopeColor=#00ff00\nscopeHalfSize=100\nlanguage=59\nlastImageDir1=/tmp/keep\n")
            << Values{"1", "500", "false", "#00ff00", "100", "59", "/tmp/keep"};
        QTest::newRow("wrong types")
            << QByteArray("[Properties]\ntextureSmoothing=linear\nstatSampleCount=12abc\nshowWiperScopeLine=maybe\n"
                          "wiperScopeColor=not a colour\nscopeHalfSize=@Variant(\\0\\0\\0\\x1\\x1)\n"
                          "language=@ByteArray(\\xff\\xfe)\nlastImageDir1=/tmp/keep\n")
            << Values{"", "", "", "", "", "", "/tmp/keep"};
        QTest::newRow("out of range")
            << QByteArray("[Properties]\ntextureSmoothing=7\nstatSampleCount=-1\nscopeHalfSize=99999999999999999999\n"
                          "language=-5\nshowWiperScopeLine=false\n")
            << Values{"", "", "false", "", "", "", ""};
        QTest::newRow("damaged lines around good ones")
            << QByteArray("\0\xff\xfe\x01", 4) + QByteArray(" garbage without equals\n"
                                                        "[Properties]\n"
                                                        "scopeHalfSize=100\n"
                                                        "statSampleCount=\x01\x02\x03\n"
                                                        "=no key\n"
                                                        "showWiperScopeLine=false\n"
                                                        "@@@\n"
                                                        "wiperScopeColor=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5QRect\\xff)\n"
                                                        "language=59\n"
                                                        "[\n")
            << Values{"", "", "false", "", "100", "59", ""};
        QTest::newRow("truncated inside a value")
            << QByteArray("[Properties]\nscopeHalfSize=100\nshowWiperScopeLine=false\nwiperScopeColor=#ff00")
            << Values{"", "", "false", "", "100", "", ""};
        QTest::newRow("truncated inside a group name")
            << QByteArray("[Properties]\nscopeHalfSize=100\n[Prop")
            << Values{"", "", "", "", "100", "", ""};
        QTest::newRow("not text at all")
            << QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x02\0\0\0\x90wS\xde", 33)
            << Values{};
        QTest::newRow("empty file") << QByteArray() << Values{};
    }

    void settingsFile()
    {
        QFETCH(QByteArray, content);
        QFETCH(Values, expected);
        writeSettings(content);
        const QStringList want = withDefaults(expected);
        QStringList first_run;
        {
            Session s;
            QCOMPARE(snapshot(s.window.properties), want);
            exercise(s);
            first_run = snapshot(s.window.properties);
        }
        // What the first window stored gives the same values, good ones kept.
        Session again;
        QStringList stored = snapshot(again.window.properties);
        QCOMPARE(stored.mid(0, 6), first_run.mid(0, 6));
        QCOMPARE(stored.mid(0, 6), want.mid(0, 6));
    }

    // Geometry and state that are not what saveGeometry/saveState wrote:
    // the window takes the place and size of a first start and keeps its
    // docks.
    void garbageGeometryAndState_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("random bytes")
            << QByteArray("[General]\ngeometry=@ByteArray(\\x1\\xd9\\xd0\\xcb\\0\\x3\\0\\0\\xff\\xff\\xff\\xff)\n"
                          "windowState=@ByteArray(\\0\\0\\0\\xff\\0\\0\\0\\0\\xfd\\0\\0\\0\\x1)\n");
        QTest::newRow("wrong types")
            << QByteArray("[General]\ngeometry=12\nwindowState=@Variant(\\0\\0\\0\\x7f\\0\\0\\0\\x5QRect)\n");
    }

    void garbageGeometryAndState()
    {
        QFETCH(QByteArray, content);
        removeSettings();
        QSize first_start;
        {
            scope_window fresh;
            fresh.show();
            QVERIFY(QTest::qWaitForWindowExposed(&fresh));
            first_start = fresh.size();
        }
        writeSettings(content);
        Session s;
        s.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&s.window));
        QCOMPARE(s.window.size(), first_start);
        QVERIFY(s.window.index_dock->isVisible());
        QVERIFY(s.window.chart_dock->isVisible());
        QVERIFY(s.window.stat_dock->isVisible());
        QVERIFY(s.window.close());
    }

    // The file's place is taken by a directory, or its folder by a file:
    // nothing can be read or written there, and the window works with
    // defaults all the same.
    void unwritableLocation_data()
    {
        QTest::addColumn<bool>("folder_is_file");
        QTest::newRow("settings file is a directory") << false;
        QTest::newRow("settings folder is a file") << true;
    }

    void unwritableLocation()
    {
        QFETCH(bool, folder_is_file);
        removeSettings();
        const QString folder = QFileInfo(settings_path).path();
        if (folder_is_file) {
            QDir(folder).removeRecursively();
            QDir().mkpath(QFileInfo(folder).path());
            QFile blocker(folder);
            QVERIFY(blocker.open(QIODevice::WriteOnly));
        } else {
            QVERIFY(QDir().mkpath(settings_path));
        }

        // Only the option items are compared: the last directories may come
        // from this process's own earlier writes, which QSettings keeps in
        // memory when the file cannot be read.
        const mokq_Properties defaults;
        for (int run = 0; run < 2; ++run) {
            Session s;
            QCOMPARE(snapshot(s.window.properties).mid(0, 6), snapshot(&defaults).mid(0, 6));
            exercise(s);
        }
        if (folder_is_file)
            QVERIFY(QFileInfo(folder).isFile());
        else
            QVERIFY(QFileInfo(settings_path).isDir());
        if (folder_is_file)
            QFile::remove(folder);
    }
};

QTEST_MAIN(tst_bad_settings)
#include "tst_bad_settings.moc"

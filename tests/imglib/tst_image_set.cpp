// Image sets: natural order, pairing of two directories, frame stepping
// and the directories that are refused.

// POSIX
#include <sys/stat.h>

// Qt
#include <QtTest>

// Local
#include "mokimglib.h"
#include "tweyn_test_support.h"

namespace {

// Fills mokq_ImageDualSet from a pair of paths or from two directories, and checks its static
// naturalLess on tables of names. Each directory test builds its own QTemporaryDir, so the tests
// do not depend on one another. The files made by touch hold a single byte, so a listing has to go
// by name and file kind, not by picture content. A set keeps a current frame that SetCurrentFrame
// and ShiftCurrentFrame move, while getFrameFile looks up a frame by index and leaves the current
// one alone.
void touch(const QString& path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("x");
}

} // namespace

class tst_image_set : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { tweyn_test::initEnvironment(); }
    void naturalOrder_data();
    void naturalOrder();
    void naturalOrderIsStrictWeak();
    void pairIsOneFrame();
    void directoriesOfFiveAndThree();
    void listsOnlyVisibleImageFiles();
    void refusedDirectories_data();
    void refusedDirectories();
    void tenThousandFramesListed();
};

void tst_image_set::naturalOrder_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");
    QTest::newRow("2 before 10") << "frame2.png" << "frame10.png" << true;
    QTest::newRow("10 after 9") << "frame10.png" << "frame9.png" << false;
    QTest::newRow("leading zeros") << "f007.png" << "f10.png" << true;
    // These runs exceed a 64-bit integer, so the order has to come from the digits themselves.
    QTest::newRow("long runs") << "f99999999999999999999.png" << "f100000000000000000000.png" << true;
    QTest::newRow("prefix first") << "shot" << "shot1" << true;
    // By character code B comes before a, which would give true; with case folded, b follows a.
    QTest::newRow("case folded") << "B1.png" << "a2.png" << false;
    QTest::newRow("second number") << "s1_f2.png" << "s1_f10.png" << true;
    QTest::newRow("irreflexive") << "same.png" << "same.png" << false;
    // Other scripts' digits are text, so they never join a number run.
    QTest::newRow("Arabic-Indic digit is text") << "11" << QString::fromUtf8("\u0661") << true;
    // Read as the number 2 it would sort before 10; as text, U+FF12 comes after the character 1.
    QTest::newRow("fullwidth digit is text") << QString::fromUtf8("f\uff12") << "f10" << false;
}

void tst_image_set::naturalOrder()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, less);
    QCOMPARE(mokq_ImageDualSet::naturalLess(a, b), less);
    // The reverse is checked only for true rows, because a false row may hold equal names, as
    // same.png does.
    if (less)
        QVERIFY(!mokq_ImageDualSet::naturalLess(b, a));
}

// std::sort needs a strict weak order: on names that mix number runs,
// leading zeros, case and other scripts' digits, no pair is ordered both
// ways and no three names form a cycle.
void tst_image_set::naturalOrderIsStrictWeak()
{
    // The list has near twins, such as 2 and 02 or a and A, and an empty name. The underscore lies
    // between upper and lower case letters in ASCII, so comparing folded in one place and unfolded
    // in another could form a cycle around it.
    const QStringList names = {"a", "A", "11", "2", "02", "a1", "a01", "a10", "a1b", "_1", "~1",
                               QString::fromUtf8("\u0661"), QString::fromUtf8("\u0661\u0662"),
                               QString::fromUtf8("\uff11"), QString::fromUtf8("a\u0661"), ""};
    auto less = &mokq_ImageDualSet::naturalLess;
    for (const QString& x : names) {
        QVERIFY(!less(x, x));
        for (const QString& y : names) {
            QVERIFY2(!(less(x, y) && less(y, x)), qPrintable(x + " / " + y));
            // 16 names give 4096 triples. If x < y < z requires x < z, the pair check above
            // already forbids z < x, so no cycle of three can remain.
            for (const QString& z : names)
                if (less(x, y) && less(y, z))
                    QVERIFY2(less(x, z), qPrintable(x + " < " + y + " < " + z));
        }
    }
}

void tst_image_set::pairIsOneFrame()
{
    mokq_ImageDualSet set;
    // The test creates neither file, so setImagePair has to accept paths without opening them.
    set.setImagePair("/data/a/left.png", "/data/b/right.png");
    QVERIFY(set.Valid());
    QCOMPARE(set.getFilesSize(), 1);
    QCOMPARE(set.GetFrameString(), QString("1 / 1"));
    QString path, first, second;
    QVERIFY(set.getCurrentFile(1, path));
    QCOMPARE(path, QString("/data/b/right.png"));
    // getCurrentFiles gives bare file names, whereas getCurrentFile gives the full path of one
    // side, 0 or 1.
    QVERIFY(set.getCurrentFiles(first, second));
    QCOMPARE(first, QString("left.png"));
    QCOMPARE(second, QString("right.png"));
    QVERIFY(!set.getCurrentFile(2, path));
    QVERIFY(!set.ShiftCurrentFrame(1));
    QVERIFY(!set.ShiftCurrentFrame(-1));
    set.Clear();
    QVERIFY(!set.Valid());
    QVERIFY(!set.getCurrentFile(0, path));
    QCOMPARE(set.GetFrameString(), QString());
}

void tst_image_set::directoriesOfFiveAndThree()
{
    QTemporaryDir root;
    const QString d1 = root.filePath("one"), d2 = root.filePath("two");
    QDir().mkpath(d1);
    QDir().mkpath(d2);
    // Created out of order, so that neither creation order nor plain text order (f1, f10, f2, f3,
    // f30) matches the expected list.
    for (int i : {10, 2, 1, 30, 3})
        touch(d1 + QString("/f%1.png").arg(i));
    for (int i : {9, 1, 10})
        touch(d2 + QString("/g%1.PNG").arg(i));

    mokq_ImageDualSet set;
    QVERIFY(set.setImageDirs(d1, d2));
    QCOMPARE(set.getFilesSize(), 5);
    QCOMPARE(set.getFilesSize(0), 5);
    QCOMPARE(set.getFilesSize(1), 3);
    QCOMPARE(set.getImgDir(0), QDir(d1).absolutePath());
    QString path;
    const char* order[5] = {"f1.png", "f2.png", "f3.png", "f10.png", "f30.png"};
    for (int i = 0; i < 5; ++i) {
        QVERIFY(set.getFrameFile(0, i, &path));
        QCOMPARE(QFileInfo(path).fileName(), QString(order[i]));
    }
    // The second side sorts to g1, g9, g10. Text order would put g9 at index 2.
    QVERIFY(set.getFrameFile(1, 2, &path));
    QCOMPARE(QFileInfo(path).fileName(), QString("g10.PNG"));
    // Index 3 is a frame of the set, but getFrameFile checks against the length of the side asked
    // for.
    QVERIFY(!set.getFrameFile(1, 3, &path));

    // Stepping: no wrap at either end.
    QVERIFY(!set.ShiftCurrentFrame(-1));
    QCOMPARE(set.current_frame, 0);
    // Frames count from 0 in the calls and from 1 in the text, so frame 2 reads "3 / 5".
    QVERIFY(set.SetCurrentFrame(2));
    QCOMPARE(set.GetFrameString(), QString("3 / 5"));
    QVERIFY(set.ShiftCurrentFrame(1));
    QString first, second;
    QVERIFY(set.getCurrentFiles(first, second));
    QCOMPARE(first, QString("f10.png"));
    QCOMPARE(second, QString());           // the shorter side has no file here
    // A side that has run out of files still succeeds, with an empty path; false is kept for a bad
    // side number or a cleared set.
    QVERIFY(set.getCurrentFile(1, path));
    QVERIFY(path.isEmpty());
    QVERIFY(set.ShiftCurrentFrame(1));
    QVERIFY(!set.ShiftCurrentFrame(1));
    QCOMPARE(set.GetFrameString(), QString("5 / 5"));
    QVERIFY(!set.SetCurrentFrame(5));
    QVERIFY(!set.SetCurrentFrame(-1));
    // Refused moves leave the current frame where it was.
    QCOMPARE(set.current_frame, 4);
}

void tst_image_set::listsOnlyVisibleImageFiles()
{
    QTemporaryDir root;
    const QString d = root.path();
    touch(d + "/a1.png");
    touch(d + "/A2.JpG");
    touch(d + "/.hidden3.png");
    touch(d + "/notes4.txt");
    touch(d + "/noext5");
    // A directory with an image name must not be listed, and the file inside it shows that
    // subdirectories are not searched.
    QDir().mkpath(d + "/sub6.png");
    touch(d + "/sub6.png/inner7.png");
    QFile::link(d + "/loop8.png", d + "/loop8.png");      // a link to itself: a frame that fails
    // The device and the pipe made next are not regular files. Reading /dev/zero never ends, and
    // opening a pipe without a writer blocks, so listing either could hang a later load.
    QFile::link("/dev/zero", d + "/zero9.png");
    ::mkfifo(QFile::encodeName(d + "/pipe10.png").constData(), 0600);
    QFile::link(d + "/a1.png", d + "/link11.png");         // a link to a file counts

    mokq_ImageDualSet set;
    QVERIFY(set.setImageDirs(d, d));
    QStringList names;
    QString path;
    // getFrameFile returns false past the last file, which ends the loop without asking for the
    // size.
    for (int i = 0; set.getFrameFile(0, i, &path); ++i)
        names << QFileInfo(path).fileName();
    // link11 precedes loop8 because the letters i and o already decide, before the numbers are
    // reached.
    QCOMPARE(names, QStringList({"a1.png", "A2.JpG", "link11.png", "loop8.png"}));  // the loop fails to load by name
}

void tst_image_set::refusedDirectories_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("missing") << "missing";
    QTest::newRow("empty") << "empty";
    QTest::newRow("no image files") << "text";
    QTest::newRow("a file, not a directory") << "file";
    QTest::newRow("unreadable") << "unreadable";
}

// The bad directory is tried on either side of a good one; a refusal must leave no files from the
// good side behind. The kind "missing" has no branch below, as bad is then simply never created.
void tst_image_set::refusedDirectories()
{
    QFETCH(QString, kind);
    QTemporaryDir root;
    const QString good = root.filePath("good");
    QDir().mkpath(good);
    touch(good + "/x.png");
    QString bad = root.filePath("bad");
    if (kind == "empty" || kind == "text" || kind == "unreadable")
        QDir().mkpath(bad);
    if (kind == "text")
        touch(bad + "/readme.txt");
    if (kind == "file") {
        bad = good + "/x.png";
    }
    if (kind == "unreadable") {
        // With an image inside, the refusal must come from the permissions and not from an empty
        // listing.
        touch(bad + "/y.png");
        QFile::setPermissions(bad, QFileDevice::WriteOwner);
        // An account such as root reads the directory despite its mode, so the case cannot be set
        // up there.
        if (QFileInfo(bad).isReadable())
            QSKIP("running with privileges that read any directory");
    }
    mokq_ImageDualSet set;
    QVERIFY(!set.setImageDirs(good, bad));
    QVERIFY(!set.Valid());
    QVERIFY(!set.setImageDirs(bad, good));
    QCOMPARE(set.getFilesSize(), 0);
    // Gives the owner access again, so that QTemporaryDir can delete the contents when root goes
    // out of scope.
    QFile::setPermissions(bad, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void tst_image_set::tenThousandFramesListed()
{
    QTemporaryDir root;
    for (int i = 0; i < 10000; ++i)
        touch(root.path() + QString("/frame%1.png").arg(i));
    mokq_ImageDualSet set;
    QVERIFY(set.setImageDirs(root.path(), root.path()));
    QCOMPARE(set.getFilesSize(), 10000);
    QString path;
    QVERIFY(set.getFrameFile(0, 9999, &path));
    QCOMPARE(QFileInfo(path).fileName(), QString("frame9999.png"));
    // Numbering starts at 0, so index and number agree. In text order frame10.png would come
    // third, right after frame1.png.
    QVERIFY(set.getFrameFile(0, 10, &path));
    QCOMPARE(QFileInfo(path).fileName(), QString("frame10.png"));
}

QTEST_GUILESS_MAIN(tst_image_set)
#include "tst_image_set.moc"

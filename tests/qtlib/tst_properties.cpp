// POSIX
#include <unistd.h>

// Qt
#include <QFile>
#include <QLocale>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

// Local
#include "mokq_properties.h"
#include "tweyn_test_support.h"

namespace {

// Checks how mokq_Properties loads, validates and stores its items through QSettings, and how a
// single mokq_EnvItem accepts or refuses text. Each test starts without a settings file, inside a
// temporary directory to which the user scope is redirected. From there a test either writes raw
// bytes with writeFile() and loads them with InitEnv(), or stores one object with setRegEnv() and
// loads the result into a second one. Company and application together select the file, so the
// writer, the loader and settingsFile() have to use the same pair.
const QString company = QStringLiteral("Korvane");
const QString application = QStringLiteral("Tweyn");

// A complete, valid set of non-default values, as the file would hold them.
const QList<QPair<QString, QString>> good_values = {
    {"textureSmoothing", "1"},
    {"statSampleCount", "2500"},
    {"showWiperScopeLine", "false"},
    {"wiperScopeColor", "#102030"},
    {"wiperScopeFixedColor", "#a0b0c0"},
    {"scopeHalfSize", "100"},
    {"language", "42"},
    {"lastImageDir1", "/data/first"},
    {"lastImageDir2", "/data/second"},
    {"lastFrameDir1", "/frames/a"},
    {"lastFrameDir2", "/frames/b"},
    {"diffThreshold", "12"},
    {"diffGain", "64"},
    {"diffMarkPixels", "true"},
    {"diffMarkerColor", "#00ff80"},
    {"flickerRate", "5"},
    {"diffStyle", "3"},
    {"diffLogScale", "true"},
    {"diffAlpha", "2"},
};

// The path comes from QSettings itself, so it follows the last setPath() call. Called before the
// redirect, it would name the settings file of the user running the tests.
QString settingsFile()
{
    return QSettings(company, application).fileName();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    // QFile does not create parent directories, and below a new temporary directory the company
    // folder does not exist yet, so the open would fail without this.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // A short write counts as failure too. The file is closed and flushed when the function
    // returns, so a QSettings object made afterwards reads the full content.
    return file.write(bytes) == bytes.size();
}

// Puts raw in place of the value of replaced_key, byte for byte and without quoting or escaping.
// goodFileText("diffGain", "48") gives the line diffGain=48 among otherwise valid ones. Called
// without arguments it matches no key and returns the valid file.
QByteArray goodFileText(const QString& replaced_key = QString(), const QByteArray& raw = QByteArray())
{
    // QSettings keeps keys that belong to no group under [General] in its INI format, so geometry
    // stands beside the properties here and not among them.
    QByteArray text = "[General]\ngeometry=@ByteArray(abc)\n\n[Properties]\n";
    for (const auto& kv : good_values)
        text += kv.first.toUtf8() + '=' + (kv.first == replaced_key ? raw : kv.second.toUtf8()) + '\n';
    return text;
}

// Returns nullptr for an unknown key. The callers use the result unchecked, so a key in
// good_values or in a data row has to be the key of an existing item.
mokq_EnvItem* itemByKey(mokq_Properties& p, const QString& key)
{
    for (mokq_EnvItem* item : p.items())
        if (item->key == key)
            return item;
    return nullptr;
}

// Every item holds a value that its own rules accept.
bool allItemsValid(mokq_Properties& p)
{
    for (mokq_EnvItem* item : p.items()) {
        // Set() runs on a copy, so the check leaves the item in p as it was.
        mokq_EnvItem probe = *item;
        // Acceptance alone would not be enough, because Set() may change what it takes: a colour
        // given as #80ff0000 is kept as #ff0000. A valid value has to come back as the same text.
        if (!probe.Set(item->getString()) || probe.getString() != item->getString())
            return false;
    }
    return true;
}

} // namespace

class tst_properties : public QObject
{
    Q_OBJECT
private:
    // Belongs to the test object, so the directory lasts through all the tests and is removed at
    // the end.
    QTemporaryDir config_dir;

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        QVERIFY(config_dir.isValid());
        // QSettings picks its path when it is constructed, so the redirect has to come before any
        // object for this company and application is made.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_dir.path());
    }

    // Runs before each test function and again before each data row. The path is set anew because
    // unwritableLocation() points it below a regular file, and the file is removed so that no row
    // sees values stored by an earlier one.
    void init()
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config_dir.path());
        QFile::remove(settingsFile());
    }

    void defaults()
    {
        mokq_Properties p;
        p.InitEnv(company, application);   // no file yet
        // The default language follows the system locale, so the expected number is worked out on
        // the machine that runs the test: 59 for Japanese, 31 for anything else.
        const int language = QLocale::system().language() == QLocale::Japanese ? 59 : 31;
        QCOMPARE(p.language.getInteger(), language);
        QCOMPARE(p.textureSmoothing.getInteger(), 0);
        QCOMPARE(p.statSampleCount.getInteger(), 10000);
        QCOMPARE(p.showWiperScopeLine.getBool(), true);
        QCOMPARE(p.scopeHalfSize.getInteger(), 64);
        QVERIFY(p.wiperScopeColor.getColor().isValid());
        QVERIFY(p.wiperScopeFixedColor.getColor().isValid());
        QVERIFY(p.wiperScopeColor.getColor() != p.wiperScopeFixedColor.getColor());
        for (mokq_EnvItem* dir : {&p.lastImageDir1, &p.lastImageDir2, &p.lastFrameDir1, &p.lastFrameDir2})
            QVERIFY(dir->getString().isEmpty());
        QCOMPARE(p.diffThreshold.getInteger(), 0);
        QCOMPARE(p.diffGain.getInteger(), 1);
        QCOMPARE(p.diffMarkPixels.getBool(), false);
        QVERIFY(p.diffMarkerColor.getColor().isValid());
        QCOMPARE(p.flickerRate.getInteger(), 2);
        QCOMPARE(p.diffCriterion.getInteger(), 0);
        QCOMPARE(p.diffMinSsim.getInteger(), 9900);
        QCOMPARE(p.diffMaxDeltaE.getInteger(), 230);
        QCOMPARE(p.diffAlpha.getInteger(), 0);
        QCOMPARE(p.playRate.getInteger(), 0);
        QCOMPARE(p.playLoop.getBool(), true);
        // A quarter of the physical memory, in MiB.
        const qint64 memory = (qint64)sysconf(_SC_PHYS_PAGES) * sysconf(_SC_PAGE_SIZE);
        // Pages times page size gives bytes. With 16 GiB that is 17179869184 / 4 / 1048576 = 4096.
        // The lower limit of 64 takes over on machines with less than 256 MiB.
        QCOMPARE((qint64)p.cacheBudget.getInteger(), std::max<qint64>(64, memory / 4 / (1024 * 1024)));
        // An added or removed item fails here until the number is adjusted. The 19 keys of
        // good_values are among the 25; the others keep their defaults in the file-based tests.
        QCOMPARE(p.items().size(), 25);
    }

    void roundTrip()
    {
        mokq_Properties stored;
        // Since these values differ from the defaults, an item lost while storing or loading shows
        // up as a difference in the comparison below.
        for (const auto& kv : good_values)
            QVERIFY2(itemByKey(stored, kv.first)->Set(kv.second), qPrintable(kv.first));
        // Replaces the plain path from good_values. An unquoted comma in an INI value makes
        // QSettings read a list, so this path survives only if it is quoted on writing, and its
        // Japanese characters only if the encoding is undone on reading.
        QVERIFY(stored.lastImageDir1.Set(QStringLiteral("/data/with, comma/日本語")));
        stored.setRegEnv(company, application);

        mokq_Properties loaded;
        loaded.InitEnv(company, application);
        // Comparing by index relies on items() giving the same order for both objects.
        for (int i = 0; i < loaded.items().size(); ++i)
            QCOMPARE(loaded.items().at(i)->getString(), stored.items().at(i)->getString());
        QCOMPARE(loaded.wiperScopeColor.getColor(), QColor(0x10, 0x20, 0x30));
    }

    // One item stored badly; it alone falls back to its default.
    void storedValue_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("expected");   // "default": the item's default

        QTest::newRow("integer as text") << "statSampleCount" << QByteArray("many") << "default";
        QTest::newRow("integer fraction") << "statSampleCount" << QByteArray("12.5") << "default";
        // The four range rows bracket the limits: 0 and 1000000 are kept, while their outer
        // neighbours -1 and 1000001 fall back to the default.
        QTest::newRow("integer below range") << "statSampleCount" << QByteArray("-1") << "default";
        QTest::newRow("integer above range") << "statSampleCount" << QByteArray("1000001") << "default";
        QTest::newRow("integer at top of range") << "statSampleCount" << QByteArray("1000000") << "1000000";
        QTest::newRow("integer at bottom of range") << "statSampleCount" << QByteArray("0") << "0";
        QTest::newRow("smoothing 2") << "textureSmoothing" << QByteArray("2") << "default";
        QTest::newRow("scope too small") << "scopeHalfSize" << QByteArray("3") << "default";
        QTest::newRow("scope too large") << "scopeHalfSize" << QByteArray("2049") << "default";
        QTest::newRow("scope smallest") << "scopeHalfSize" << QByteArray("4") << "4";
        QTest::newRow("language above enumeration") << "language" << QByteArray("401") << "default";
        QTest::newRow("language Japanese") << "language" << QByteArray("59") << "59";
        QTest::newRow("bool as word") << "showWiperScopeLine" << QByteArray("maybe") << "default";
        // A number is accepted for a bool but comes back in text form, so the expected value is
        // "false" and not the "0" in the file.
        QTest::newRow("bool as number") << "showWiperScopeLine" << QByteArray("0") << "false";
        QTest::newRow("colour not a colour") << "wiperScopeColor" << QByteArray("blurple") << "default";
        // goodFileText() writes the commas unquoted, so QSettings delivers a list of three strings
        // instead of one. The directory row below does the same with two.
        QTest::newRow("colour as list") << "wiperScopeFixedColor" << QByteArray("1, 2, 3") << "default";
        QTest::newRow("directory as list") << "lastFrameDir2" << QByteArray("a, b") << "default";
        QTest::newRow("empty integer") << "scopeHalfSize" << QByteArray("") << "default";
        // The gain has to be one of certain steps, not just lie within a range: 48 is refused
        // although the smaller 1 and the larger 64 are both accepted.
        QTest::newRow("gain not a step") << "diffGain" << QByteArray("48") << "default";
        QTest::newRow("gain 8-bit top") << "diffGain" << QByteArray("255") << "255";
        QTest::newRow("gain 16-bit top") << "diffGain" << QByteArray("65535") << "65535";
        QTest::newRow("style unknown") << "diffStyle" << QByteArray("64") << "default";
        QTest::newRow("threshold negative") << "diffThreshold" << QByteArray("-3") << "default";
        QTest::newRow("threshold 16-bit top") << "diffThreshold" << QByteArray("65535") << "65535";
        QTest::newRow("flicker rate 0") << "flickerRate" << QByteArray("0") << "default";
        QTest::newRow("flicker rate too fast") << "flickerRate" << QByteArray("21") << "default";
        QTest::newRow("alpha mode unknown") << "diffAlpha" << QByteArray("3") << "default";
        QTest::newRow("marker not a colour") << "diffMarkerColor" << QByteArray("glow") << "default";
        // The doubled backslashes put the escape sequences into the file as text. QSettings
        // decodes them and tries to rebuild a QVariant from the bytes, and whatever comes of that
        // must end in the default.
        QTest::newRow("broken variant") << "statSampleCount" << QByteArray("@Variant(\\0\\0\\0\\x7f)") << "default";
    }

    void storedValue()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, raw);
        QFETCH(QString, expected);

        QVERIFY(writeFile(settingsFile(), goodFileText(key, raw)));
        mokq_Properties p;
        p.InitEnv(company, application);

        // An object that never ran InitEnv() still holds its defaults, so the rows can say
        // "default" without repeating the value.
        mokq_Properties fresh;
        const QString wanted = expected == QLatin1String("default") ? itemByKey(fresh, key)->getString()
                                                                   : expected;
        QCOMPARE(itemByKey(p, key)->getString(), wanted);
        // The other 18 keys must keep what the file says. The comparison is by text, so
        // good_values has to use the form that getString() returns, such as lower-case hex digits
        // in colours.
        for (const auto& kv : good_values)
            if (kv.first != key)
                QCOMPARE(itemByKey(p, kv.first)->getString(), kv.second);
    }

    // A damaged file never stops the start, whatever survives is valid, and
    // storing afterwards gives a readable file again.
    void damagedFile_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray good = goodFileText();
        QTest::newRow("truncated mid-file") << good.left(good.size() / 2);
        // Five characters from the start of the header leave "[Prop", a group name without its
        // closing bracket.
        QTest::newRow("truncated mid-group") << good.left(good.indexOf("[Properties]") + 5);
        // The length is given because the data starts with a zero byte; without it QByteArray
        // would stop there and the row would repeat the empty file.
        QTest::newRow("binary garbage") << QByteArray("\x00\xff\xfe[\x01=\x02\n\x00\x00", 11);
        QTest::newRow("line without value") << good + "statSampleCount\n[Properties\nx";
        QTest::newRow("empty file") << QByteArray();
    }

    void damagedFile()
    {
        QFETCH(QByteArray, bytes);
        QVERIFY(writeFile(settingsFile(), bytes));

        mokq_Properties p;
        p.InitEnv(company, application);
        // Which values survive depends on the damage, so the test asks only that each one is
        // valid, not what it is.
        QVERIFY(allItemsValid(p));

        // 300 is neither the default of 64 nor the 100 in the good file, so reading it back proves
        // that this store reached the file.
        QVERIFY(p.scopeHalfSize.Set(300));
        p.setRegEnv(company, application);
        mokq_Properties reread;
        reread.InitEnv(company, application);
        QCOMPARE(reread.scopeHalfSize.getInteger(), 300);
    }

    // The settings cannot be created (their directory would lie under a
    // regular file, which stops root too): nothing crashes, the values in
    // memory stay, and a later start gets the defaults.
    void unwritableLocation()
    {
        QTemporaryDir dir;
        const QString blocker = dir.filePath(QStringLiteral("regular_file"));
        QVERIFY(writeFile(blocker, "not a directory"));
        // Creating the directory config below a regular file fails whatever the permissions are.
        // The path stays like this until init() resets it for the next test.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, blocker + QStringLiteral("/config"));

        mokq_Properties p;
        p.InitEnv(company, application);
        QVERIFY(p.statSampleCount.Set(1234));
        p.setRegEnv(company, application);
        QCOMPARE(p.statSampleCount.getInteger(), 1234);
        {
            // Proves that the location really refuses writes; otherwise the test could pass
            // without ever meeting the failure. setValue() changes only memory, so sync() is
            // needed before status() can report the error.
            QSettings probe(company, application);
            probe.setValue(QStringLiteral("probe"), 1);
            probe.sync();
            QCOMPARE(probe.status(), QSettings::AccessError);
        }
        mokq_Properties later;
        later.InitEnv(company, application);
        // The default shows that 1234 stayed in the first object and was not handed on to a later
        // one.
        QCOMPARE(later.statSampleCount.getInteger(), 10000);
    }

    void windowStateUntouched()
    {
        const QByteArray geometry("\x01\xd9\xd0\xcb\x00\x03geometry", 14);
        const QByteArray state("\x00\x00\x00\xffstate", 9);
        {
            // The inner scope destroys the QSettings object, which writes both values out before
            // the properties are loaded and stored.
            QSettings s(company, application);
            s.setValue(QStringLiteral("geometry"), geometry);
            s.setValue(QStringLiteral("windowState"), state);
        }
        mokq_Properties p;
        p.InitEnv(company, application);
        QVERIFY(p.lastImageDir1.Set(QStringLiteral("/somewhere")));
        p.setRegEnv(company, application);

        QSettings s(company, application);
        QCOMPARE(s.value(QStringLiteral("geometry")).toByteArray(), geometry);
        QCOMPARE(s.value(QStringLiteral("windowState")).toByteArray(), state);
        // childKeys() lists only keys outside any group, so this also fails if a property is
        // written beside the window state instead of into its own group.
        QCOMPARE(s.childKeys(), QStringList({QStringLiteral("geometry"), QStringLiteral("windowState")}));
        QCOMPARE(s.childGroups(), QStringList(QStringLiteral("Properties")));
    }

    void setText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QString>("after");   // value as text after the call

        // Items start at: integer 5 (range 1..10), bool true, colour #112233, string "start".
        QTest::newRow("integer in range") << int(mokq_EnvItem::Integer) << "10" << true << "10";
        // A refused text leaves the old value in place: 11 is above the maximum of 10, so Set()
        // returns false and 5 remains.
        QTest::newRow("integer out of range") << int(mokq_EnvItem::Integer) << "11" << false << "5";
        QTest::newRow("integer with junk") << int(mokq_EnvItem::Integer) << "7px" << false << "5";
        QTest::newRow("bool false") << int(mokq_EnvItem::Bool) << "False" << true << "false";
        QTest::newRow("bool junk") << int(mokq_EnvItem::Bool) << "yes" << false << "true";
        QTest::newRow("colour name") << int(mokq_EnvItem::Color) << "red" << true << "#ff0000";
        QTest::newRow("colour junk") << int(mokq_EnvItem::Color) << "#12345" << false << "#112233";
        // The first two of eight hex digits are the alpha value, which is dropped: #80ff0000
        // becomes #ff0000. The name "transparent" is black with alpha 0 and so turns into #000000.
        QTest::newRow("colour with alpha") << int(mokq_EnvItem::Color) << "#80ff0000" << true << "#ff0000";
        QTest::newRow("colour transparent") << int(mokq_EnvItem::Color) << "transparent" << true << "#000000";
        QTest::newRow("string") << int(mokq_EnvItem::String) << "/tmp/x" << true << "/tmp/x";
    }

    void setText()
    {
        QFETCH(int, kind);
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QFETCH(QString, after);

        // Indexed by the number of the kind, so the entries have to stand in the order of
        // mokq_EnvItem::Kind. A reordered enumeration would give items a start value of the wrong
        // type.
        const QVariant start[] = {true, 5, QColor(0x11, 0x22, 0x33), QStringLiteral("start")};
        mokq_EnvItem item(QStringLiteral("k"), mokq_EnvItem::Kind(kind), start[kind], 1, 10);
        QCOMPARE(item.Set(text), accepted);
        QCOMPARE(item.getString(), after);
        // The colour in use is the one that is stored (stored colours are opaque).
        if (kind == mokq_EnvItem::Color)
            QCOMPARE(item.getColor(), QColor(after));
    }

    // A string literal reaches the text form, not Set(bool).
    void setLiteral()
    {
        mokq_EnvItem dir(QStringLiteral("d"), mokq_EnvItem::String, QString());
        // In C++ a pointer converts to bool by a standard conversion, which wins over the
        // user-defined conversion to QString. Without an overload that takes the literal itself,
        // this call would pick Set(bool).
        QVERIFY(dir.Set("/images"));
        QCOMPARE(dir.getString(), QStringLiteral("/images"));
        mokq_EnvItem number(QStringLiteral("n"), mokq_EnvItem::Integer, 3, 0, 9);
        QVERIFY(!number.Set("true"));
        QCOMPARE(number.getInteger(), 3);
    }
};

// Runs with a QCoreApplication and so needs no display; QColor works without a GUI application.
QTEST_GUILESS_MAIN(tst_properties)
#include "tst_properties.moc"

// Listing a frame directory with byte-exact names, and pairing two listings
// by name, frame number or position.

// POSIX
#include <fcntl.h>
#include <unistd.h>

// Qt
#include <QTemporaryDir>
#include <QtTest>

// Local
#include "mok_frame_listing.h"
#include "mokq_image_dual_set.h"

// Runs a table of pairings through pairFrameLists_MI, then takes raw byte names to disk and back.
// Each row of pairing_data feeds pairing, which sorts both lists, pairs them and compares the
// frames, flattened to text by describe, with the row. byteNames stands apart from the table: it
// creates files through touchBytes, reads them with listImageFiles_MI and checks the decoded,
// escaped and re-encoded forms. The metatype declaration lets the rule enum travel through test
// columns and QFETCH.
Q_DECLARE_METATYPE(mok_PairRule)

namespace {

// "a.png|b.png" against "a.png|" style: frames as "first/second" with "-"
// for a side without a file.
QStringList describe(const std::vector<mok_FramePair>& frames)
{
    // An empty name marks the missing side, so "f2.png" with an empty partner becomes "f2.png/-".
    // A slash cannot occur in a file name, which keeps the two halves apart.
    QStringList out;
    for (const mok_FramePair& f : frames)
        out << (f.names[0].isEmpty() ? QStringLiteral("-") : f.names[0]) + QLatin1Char('/')
                   + (f.names[1].isEmpty() ? QStringLiteral("-") : f.names[1]);
    return out;
}

bool touchBytes(const QByteArray& path)
{
    // Plain open() takes the bytes as they are, with no QString conversion in between. An existing
    // file is truncated, and the result is an empty file.
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

} // namespace

class tst_frame_listing : public QObject
{
    Q_OBJECT

private slots:
    void pairing_data()
    {
        QTest::addColumn<QStringList>("first");
        QTest::addColumn<QStringList>("second");
        // The rule asked for and the rule reported back differ only in the auto rows.
        QTest::addColumn<mok_PairRule>("rule");
        QTest::addColumn<mok_PairRule>("used");
        QTest::addColumn<QStringList>("frames");  // empty with `error` set: refused
        QTest::addColumn<QString>("error");       // text the refusal holds

        // Both lists share f1, f4 and f10 and differ in one entry. In natural order f10 comes
        // last; plain text order would put it before f2.
        const QStringList a = {"f1.png", "f2.png", "f4.png", "f10.png"};
        const QStringList b = {"f1.png", "f3.png", "f4.png", "f10.png"};
        QTest::newRow("name: one side only is its own frame")
            << a << b << mok_PairRule::Name << mok_PairRule::Name
            << QStringList{"f1.png/f1.png", "f2.png/-", "-/f3.png", "f4.png/f4.png", "f10.png/f10.png"} << "";
        QTest::newRow("name: extension included")
            << QStringList{"x.png"} << QStringList{"x.tif"} << mok_PairRule::Name << mok_PairRule::Name
            << QStringList{"x.png/-", "-/x.tif"} << "";
        // Both lists hold four names, so the second entries, f2 and f3, meet although their names
        // differ.
        QTest::newRow("position shifts after a gap")
            << a << b << mok_PairRule::Position << mok_PairRule::Position
            << QStringList{"f1.png/f1.png", "f2.png/f3.png", "f4.png/f4.png", "f10.png/f10.png"} << "";
        // In ref2_0007 the run that counts is 0007, not the 2, and it equals the 7 of out.7.
        // Frames follow the numeric order 7, 8, 9, 100, whichever side has the file.
        QTest::newRow("number: last digit run, leading zeros and extensions apart")
            << QStringList{"ref2_0007.exr", "ref2_0008.exr", "ref2_0100.exr"}
            << QStringList{"out.7.png", "out.100.png", "out.9.png"} << mok_PairRule::Number << mok_PairRule::Number
            << QStringList{"ref2_0007.exr/out.7.png", "ref2_0008.exr/-", "-/out.9.png", "ref2_0100.exr/out.100.png"} << "";
        // 07 and 7 are the same number within one list, so neither file can be chosen and the
        // whole pairing is refused.
        QTest::newRow("number: duplicate names both files")
            << QStringList{"a_07.png", "b_7.png"} << QStringList{"c7.png"} << mok_PairRule::Number << mok_PairRule::Number
            << QStringList() << "a_07.png and b_7.png";
        QTest::newRow("number: a name without one")
            << QStringList{"a1.png", "plain.png"} << QStringList{"b1.png"} << mok_PairRule::Number
            << mok_PairRule::Number << QStringList() << "plain.png";
        // The long number has 21 digits, while the largest unsigned 64-bit value has 20. The
        // leading zero on the second side must not hinder the match, and 9 still sorts first.
        QTest::newRow("number: beyond 64 bits")
            << QStringList{"a123456789012345678901.png", "a9.png"} << QStringList{"b0123456789012345678901.png"}
            << mok_PairRule::Number << mok_PairRule::Number
            << QStringList{"a9.png/-", "a123456789012345678901.png/b0123456789012345678901.png"} << "";
        QTest::newRow("auto: a shared name means name")
            << a << b << mok_PairRule::Auto << mok_PairRule::Name
            << QStringList{"f1.png/f1.png", "f2.png/-", "-/f3.png", "f4.png/f4.png", "f10.png/f10.png"} << "";
        QTest::newRow("auto: no shared name, all numbered means number")
            << QStringList{"ref_0001.png", "ref_0003.png"} << QStringList{"out.3.png", "out.1.png"}
            << mok_PairRule::Auto << mok_PairRule::Number
            << QStringList{"ref_0001.png/out.1.png", "ref_0003.png/out.3.png"} << "";
        // last.png has no digits, which rules out numbers for the whole pair of lists. It sorts
        // before ref_1.png and so meets out_1.png.
        QTest::newRow("auto: a name without a number means position")
            << QStringList{"ref_1.png", "last.png"} << QStringList{"out_1.png", "out_2.png"}
            << mok_PairRule::Auto << mok_PairRule::Position
            << QStringList{"last.png/out_1.png", "ref_1.png/out_2.png"} << "";
    }
    void pairing()
    {
        QFETCH(QStringList, first);
        QFETCH(QStringList, second);
        QFETCH(mok_PairRule, rule);
        QFETCH(mok_PairRule, used);
        QFETCH(QStringList, frames);
        QFETCH(QString, error);
        // Rows may give names in any order, and pairing by position depends on this sort: out.3
        // before out.1 in a row becomes out.1, out.3 here.
        std::sort(first.begin(), first.end(), &mokq_ImageDualSet::naturalLess);
        std::sort(second.begin(), second.end(), &mokq_ImageDualSet::naturalLess);
        std::vector<mok_FramePair> got;
        // No row expects Auto back, so a call that leaves this untouched fails the comparison
        // below.
        mok_PairRule got_rule = mok_PairRule::Auto;
        QString got_error;
        const bool ok = pairFrameLists_MI(first, second, rule, &got, &got_rule, &got_error);
        QCOMPARE(ok, error.isEmpty());
        // Compared before the branch, so a refused pairing must report its rule too.
        QCOMPARE(got_rule, used);
        if (ok)
            QCOMPARE(describe(got), frames);
        else
            QVERIFY2(got_error.contains(error), qPrintable(got_error));
    }

    // Names that are not UTF-8 survive the listing and come back as the
    // same bytes; shown, those bytes read \xNN.
    void byteNames()
    {
        // A lone E9 and the bytes FF FE are not valid UTF-8, C3 A9 is a valid two-byte character,
        // and ED A0 80 would encode a surrogate, which UTF-8 forbids.
        const QByteArray raw[] = {QByteArray("caf\xe9_2.png"), QByteArray("\xff\xfe_1.png"),
                                  QByteArray("ok_\xc3\xa9_3.png"), QByteArray("\xed\xa0\x80_4.png")};
        for (const QByteArray& r : raw)
            QCOMPARE(encodeFileName_MI(decodeFileName_MI(r)), r);
        QCOMPARE(escapedFileName_MI(decodeFileName_MI(raw[0])), QString("caf\\xE9_2.png"));
        // Valid UTF-8 stays readable; only bytes that do not decode are escaped.
        QCOMPARE(escapedFileName_MI(decodeFileName_MI(raw[2])), QString::fromUtf8("ok_\xc3\xa9_3.png"));
        QCOMPARE(escapedFileName_MI(decodeFileName_MI(raw[3])), QString("\\xED\\xA0\\x80_4.png"));

        QTemporaryDir dir;
        // The directory is turned into bytes once, and raw names are appended to it as bytes.
        const QByteArray base = QFile::encodeName(dir.path()) + '/';
        for (const QByteArray& r : raw)
            QVERIFY(touchBytes(base + r));
        QStringList names;
        QVERIFY(listImageFiles_MI(dir.path(), &names));
        QStringList shown;
        for (const QString& n : names)
            shown << escapedFileName_MI(n);
        // Escaped bytes sort after ASCII, as the bytes do.
        QCOMPARE(shown, QStringList({"caf\\xE9_2.png", QString::fromUtf8("ok_\xc3\xa9_3.png"), "\\xED\\xA0\\x80_4.png",
                                     "\\xFF\\xFE_1.png"}));
        // Encoding a listed name again must lead to a file that exists, which shows the listing
        // lost no byte.
        for (const QString& n : names)
            QVERIFY(::access((base + encodeFileName_MI(n)).constData(), F_OK) == 0);
    }
};

QTEST_GUILESS_MAIN(tst_frame_listing)
#include "tst_frame_listing.moc"

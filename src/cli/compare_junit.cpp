// The JUnit XML writer of tweyn-compare: one test suite per run, one test
// case per frame named by its files.

// std
#include <cmath>

// Qt
#include <QDateTime>
#include <QSaveFile>

// Local
#include "compare_writers.h"

namespace {

QString xmlText(const QString& s)
{
    QString out;
    out.reserve(s.size());
    for (const QChar c : s) {
        const ushort u = c.unicode();
        if (c == QLatin1Char('&'))
            out += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            out += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            out += QLatin1String("&gt;");
        else if (c == QLatin1Char('"'))
            out += QLatin1String("&quot;");
        else if (u == '\t' || u == '\n' || u == '\r')
            out += QStringLiteral("&#%1;").arg(u);
        else if (u < 0x20 || (u >= 0xD800 && u <= 0xDFFF) || u == 0xFFFE || u == 0xFFFF)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));  // not allowed in XML 1.0
        else
            out += c;
    }
    return out;
}

// A message line without the program name in front.
QString bare(const QString& line)
{
    const QString prefix = QStringLiteral("tweyn-compare: ");
    return line.startsWith(prefix) ? line.mid(prefix.size()) : line;
}

QString figures(const compare_row& r)
{
    const mokq_ImageDifference& d = r.difference;
    // differing_share is a fraction, so 0.0125 prints as 1.2500 %. The channel maxima are to be
    // read against the peak printed after them.
    QString s = QStringLiteral("%1 of %2 pixels differ (%3 %), largest difference %4/%5/%6 of %7, PSNR %8 dB")
                    .arg(d.overall.differing).arg(d.compared_pixels)
                    .arg(QString::number(100.0 * d.overall.differing_share, 'f', 4))
                    .arg(d.channels[0].max_abs).arg(d.channels[1].max_abs).arg(d.channels[2].max_abs).arg(d.peak)
                    .arg(std::isinf(d.overall.psnr) ? QStringLiteral("inf") : QString::number(d.overall.psnr, 'f', 4));
    if (d.size_differs)
        s = QStringLiteral("sizes %1x%2 and %3x%4, compared over %5x%6; ")
                .arg(d.width[0]).arg(d.height[0]).arg(d.width[1]).arg(d.height[1])
                .arg(d.compared_width).arg(d.compared_height)
            + s;
    return s;
}

// Collects the run in memory and writes it in one go: begin() keeps the run's details, row()
// appends one test case to `cases`, and finish() wraps them in the suite. The opening tags carry
// the totals, so nothing can be written before the last row. Cases appear in the order of the
// row() calls. The path is first opened in finish(), so an unwritable one is reported only at the
// end of the run.
class JunitWriter : public compare_writer
{
public:
    explicit JunitWriter(const QString& path)
        : path(path)
    {
    }

    bool begin(const compare_run_info& info, QString*) override
    {
        run = info;
        started = QDateTime::currentDateTime();
        return true;
    }

    void row(const compare_row& r) override
    {
        // A side without a file has an empty path; the placeholder keeps the test name in the same
        // form for every frame.
        const QString first = r.paths[0].isEmpty() ? QStringLiteral("(none)") : r.names[0];
        const QString second = r.paths[1].isEmpty() ? QStringLiteral("(none)") : r.names[1];
        // The three texts go through one arg() call, which fills its places in a single pass.
        // Chained calls would treat a "%4" inside a file name as a placeholder. The element stays
        // open here, and each status below closes it in its own way.
        QString c = QStringLiteral("    <testcase classname=\"tweyn-compare\" name=\"%1: %2 / %3\" time=\"%4\"")
                        .arg(r.frame).arg(xmlText(first), xmlText(second), QString::number(r.seconds, 'f', 3));
        switch (r.status) {
        // A case without a child element counts as passed.
        case compare_status::Identical:
        case compare_status::Within:
            c += QLatin1String("/>\n");
            break;
        case compare_status::Differs:
        case compare_status::SizeDiffers:
            c += QStringLiteral(">\n      <failure type=\"%1\" message=\"%2\"/>\n    </testcase>\n")
                     .arg(QLatin1String(compareStatusName(r.status)), xmlText(figures(r)));
            break;
        // A missing partner is a failure, not an error, and finish() counts it the same way. Only
        // the first message is used, with a fixed text when there is none.
        case compare_status::Missing:
            c += QStringLiteral(">\n      <failure type=\"missing\" message=\"%1\"/>\n    </testcase>\n")
                     .arg(xmlText(bare(r.messages.value(0, QStringLiteral("one side has no file")))));
            break;
        case compare_status::Error:
            // An error may carry several messages; all of them are joined into the one attribute.
            QStringList lines;
            for (const QString& m : r.messages)
                lines << bare(m);
            c += QStringLiteral(">\n      <error type=\"error\" message=\"%1\"/>\n    </testcase>\n")
                     .arg(xmlText(lines.join(QLatin1String("; "))));
            break;
        }
        cases += c;
        // The suite's time is the sum of the rows' seconds, not the time passed since begin().
        total_seconds += r.seconds;
    }

    bool finish(const compare_summary& summary, QString* error) override
    {
        // These totals come from the summary and not from the cases written. They agree only while
        // beyond() covers Differs and SizeDiffers, the other two statuses that row() writes as
        // failures.
        const int failures = summary.beyond() + summary.count(compare_status::Missing);
        const int errors = summary.count(compare_status::Error);
        QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
        x += QStringLiteral("<testsuites name=\"tweyn-compare\" tests=\"%1\" failures=\"%2\" errors=\"%3\" time=\"%4\">\n")
                 .arg(summary.frames).arg(failures).arg(errors).arg(QString::number(total_seconds, 'f', 3));
        x += QStringLiteral("  <testsuite name=\"tweyn-compare\" tests=\"%1\" failures=\"%2\" errors=\"%3\" skipped=\"0\" "
                            "time=\"%4\" timestamp=\"%5\" hostname=\"localhost\">\n")
                 .arg(summary.frames).arg(failures).arg(errors).arg(QString::number(total_seconds, 'f', 3))
                 .arg(started.toString(Qt::ISODate));
        x += QLatin1String("    <properties>\n");
        auto property = [&](const QString& name, const QString& value) {
            x += QStringLiteral("      <property name=\"%1\" value=\"%2\"/>\n").arg(xmlText(name), xmlText(value));
        };
        property(QStringLiteral("arguments"), run.arguments.join(QLatin1Char(' ')));
        // The pairing is recorded only together with a listing; without one, the arguments are the
        // only property.
        if (!run.listing.isEmpty()) {
            property(QStringLiteral("pairing"), run.pairing);
            property(QStringLiteral("listing"), run.listing);
        }
        x += QLatin1String("    </properties>\n");
        x += cases;
        x += QLatin1String("  </testsuite>\n</testsuites>\n");
        QSaveFile file(path);
        // toUtf8() matches the encoding declared in the first line. Nothing replaces an earlier
        // report until commit() succeeds.
        if (!file.open(QIODevice::WriteOnly) || file.write(x.toUtf8()) < 0 || !file.commit()) {
            *error = QStringLiteral("%1: %2").arg(path, file.errorString());
            return false;
        }
        return true;
    }

private:
    QString path;
    compare_run_info run;
    QDateTime started;
    QString cases;
    double total_seconds = 0;
};

} // namespace

// The caller owns the writer and sees it only through the compare_writer interface. Nothing is
// opened here, so this step does not report a bad path.
std::unique_ptr<compare_writer> makeJunitWriter(const QString& path)
{
    return std::unique_ptr<compare_writer>(new JunitWriter(path));
}

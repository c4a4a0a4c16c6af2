// Writing and reading the plan of tweyn-compare.

// std
#include <cerrno>
#include <cstring>

// POSIX
#include <fcntl.h>
#include <unistd.h>

// Qt
#include <QCryptographicHash>

// Local
#include "compare_plan.h"

namespace {

// Writes the pairing of a run as tab-separated text and reads it back, with a digest that ties the
// rows to their listing. writePlan escapes the paths, so that tabs and line feeds in the text are
// only separators. readPlan loads the whole file, undoes the escapes, rebuilds the shown names
// from the paths and runs listingDigest over them again; a mismatch rejects the plan. Both
// directions share the two lines below, so a format change has to be made on both sides.
const char kMagic[] = "# tweyn-compare plan 1";
const char kColumns[] = "frame\tfirst\tsecond";

// Appends without clearing, so bytes has to come in empty; after a read error it may hold part of
// the file.
bool readAll(const QString& path, QByteArray* bytes, QString* error)
{
    const int fd = ::open(encodeFileName_MI(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = QStringLiteral("%1: %2").arg(escapedFileName_MI(path), QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        // The message is made before close, which may set errno itself.
        if (n < 0) {
            *error = QStringLiteral("%1: %2").arg(escapedFileName_MI(path), QString::fromLocal8Bit(std::strerror(errno)));
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes->append(buffer, (int)n);
    }
    ::close(fd);
    return true;
}

QString lastComponent(const QString& path)
{
    // Without a slash lastIndexOf gives -1, so the cut starts at 0 and keeps the whole path.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

} // namespace

QString planEscape(const QString& path)
{
    const QByteArray bytes = encodeFileName_MI(path);
    QString plain = decodeFileName_MI(bytes);  // the same string, split into valid and escaped parts
    QString out;
    for (const QChar c : plain) {
        const ushort u = c.unicode();
        // The backslash has to be escaped too: a file really named "\x41" becomes "\x5Cx41", and
        // would otherwise be read back as "A".
        if (u == '\\' || u == '\t' || u == '\n' || u == '\r')
            out += QString::asprintf("\\x%02X", u);
        else if (u >= 0xDC80 && u <= 0xDCFF)
            out += QString::asprintf("\\x%02X", uint(u - 0xDC80 + 0x80));
        else
            out += c;
    }
    return out;
}

bool planUnescape(const QString& text, QString* path)
{
    // Bytes are gathered first and decoded together, because one character may be spread over
    // several escapes.
    QByteArray bytes;
    for (int i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\\')) {
            const int start = i;
            while (i < text.size() && text.at(i) != QLatin1Char('\\'))
                ++i;
            bytes += text.mid(start, i - start).toUtf8();
            // Steps back so that the loop's own increment lands on the backslash that ended the
            // run.
            --i;
            continue;
        }
        bool ok = false;
        const uint value = text.mid(i + 2, 2).toUInt(&ok, 16);
        // The size check refuses an escape cut to one digit, such as "\x4" at the end, which
        // toUInt alone would accept.
        if (text.mid(i, 2) != QLatin1String("\\x") || text.mid(i + 2, 2).size() != 2 || !ok)
            return false;
        bytes += char(value);
        // In "a\x09b" the backslash is at 1; 3 more and the loop's increment lead to 5, the "b".
        i += 3;
    }
    *path = decodeFileName_MI(bytes);
    return true;
}

QString listingDigest(const std::vector<compare_row>& frames)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const compare_row& f : frames) {
        // The two names go in through one arg call: with chained calls a "%3" inside the first
        // name would be replaced by the second.
        const QString line = QStringLiteral("%1\t%2\t%3\n").arg(f.frame).arg(planEscape(f.names[0]), planEscape(f.names[1]));
        hash.addData(line.toUtf8());
    }
    return QString::fromLatin1(hash.result().toHex().left(16));
}

void writePlan(FILE* out, const compare_plan& plan)
{
    QString text = QLatin1String(kMagic) + QLatin1Char('\n');
    text += QStringLiteral("# first\t%1\n# second\t%2\n").arg(planEscape(plan.operands[0]), planEscape(plan.operands[1]));
    text += QStringLiteral("# pair\t%1\t%2\n").arg(QLatin1String(pairRuleName_MI(plan.requested)),
                                                    QLatin1String(pairRuleName_MI(plan.used)));
    text += QStringLiteral("# listing\t%1\n").arg(listingDigest(plan.frames));
    text += QLatin1String(kColumns) + QLatin1Char('\n');
    for (const compare_row& f : plan.frames)
        text += QStringLiteral("%1\t%2\t%3\n").arg(f.frame).arg(planEscape(f.paths[0]), planEscape(f.paths[1]));
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, (size_t)bytes.size(), out);
    std::fflush(out);
}

// Fills plan while reading, so it may be partly filled on failure. Pass a fresh one: rows are
// appended, and frames already there would enter the digest.
bool readPlan(const QString& path, compare_plan* plan, QString* error)
{
    QByteArray bytes;
    if (!readAll(path, &bytes, error))
        return false;
    const QString shown = escapedFileName_MI(path);
    const QStringList lines = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
    auto fail = [&](int line, const QString& why) {
        *error = QStringLiteral("%1:%2: %3").arg(shown).arg(line + 1).arg(why);
        return false;
    };
    if (lines.isEmpty() || lines[0] != QLatin1String(kMagic))
        return fail(0, QStringLiteral("not a tweyn-compare plan"));
    QString digest;
    bool columns = false;
    int last = 0;
    for (int i = 1; i < lines.size(); ++i) {
        const QString& line = lines[i];
        // A final line feed leaves one empty element after the split; an empty line elsewhere is
        // an error.
        if (line.isEmpty()) {
            if (i == lines.size() - 1)
                break;
            return fail(i, QStringLiteral("empty line"));
        }
        const QStringList cells = line.split(QLatin1Char('\t'));
        // Header lines may come in any order, but only before the column line. The rows need the
        // operands to choose their shown names.
        if (!columns && line.startsWith(QLatin1Char('#'))) {
            if (cells[0] == QLatin1String("# first") && cells.size() == 2 && planUnescape(cells[1], &plan->operands[0]))
                continue;
            if (cells[0] == QLatin1String("# second") && cells.size() == 2 && planUnescape(cells[1], &plan->operands[1]))
                continue;
            if (cells[0] == QLatin1String("# pair") && cells.size() == 3 && pairRuleFromName_MI(cells[1], &plan->requested)
                && pairRuleFromName_MI(cells[2], &plan->used))
                continue;
            if (cells[0] == QLatin1String("# listing") && cells.size() == 2) {
                digest = cells[1];
                continue;
            }
            return fail(i, QStringLiteral("unknown header line"));
        }
        if (!columns) {
            if (line != QLatin1String(kColumns))
                return fail(i, QStringLiteral("no column line"));
            columns = true;
            continue;
        }
        compare_row f;
        bool ok = cells.size() == 3;
        if (ok)
            f.frame = cells[0].toInt(&ok);
        // Frame numbers start at 1 or above and must rise, with gaps allowed: 1, 4, 9 passes, 1,
        // 4, 4 does not. One path may be empty, not both.
        ok = ok && f.frame > last && planUnescape(cells[1], &f.paths[0]) && planUnescape(cells[2], &f.paths[1])
             && !(f.paths[0].isEmpty() && f.paths[1].isEmpty());
        if (!ok)
            return fail(i, QStringLiteral("bad row"));
        last = f.frame;
        // A plan of two files shows the operands as given, like a run on them.
        for (int s = 0; s < 2; ++s)
            f.names[s] = escapedFileName_MI(f.paths[s] == plan->operands[s] ? f.paths[s] : lastComponent(f.paths[s]));
        plan->frames.push_back(f);
    }
    if (!columns || plan->frames.empty())
        return fail(lines.size() - 1, QStringLiteral("no frames"));
    // A plan without a "# listing" line is refused here as well.
    if (digest.isEmpty() || digest != listingDigest(plan->frames))
        return fail(lines.size() - 1, QStringLiteral("the rows do not match the listing digest; the plan was changed or cut short"));
    return true;
}

// The CSV and JSON-lines writers of tweyn-compare.

// std
#include <cmath>

// Local
#include "compare_writers.h"

// Turns compared rows into CSV lines or JSON objects and writes them as UTF-8 to a stream that the
// caller opens and closes. Both writers copy the run's column list in begin(), so begin() must
// come before row(). For each row they ask each column for a cell, whose kind decides the text,
// and finish() flushes the stream. The header and row line functions build CSV text from
// compareColumns(extra) instead, without a writer.
QString csvField(const QString& s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))
        && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    // Inner quotes are doubled before the outer pair is added, or that pair would be doubled too:
    // a"b,c becomes "a""b,c".
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// The result includes its surrounding quotes, so callers add none. The loop goes by UTF-16 unit;
// both halves of a surrogate pair pass unchanged and stay together.
QString jsonString(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (const QChar ch : s) {
        const ushort u = ch.unicode();
        if (ch == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (ch == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (u < 0x20)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    return out + QLatin1Char('"');
}

// The reference may point into info, so it must not outlive it; the writers keep a copy.
const std::vector<compare_column>& runColumns(const compare_run_info& info)
{
    return info.columns.empty() ? compareColumns() : info.columns;
}

namespace {

void writeText(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, (size_t)bytes.size(), stream);
}

// The caller passes its format's word for infinity, since JSON has no such number. Other values
// get fixed decimals: 0.5 with three gives 0.500.
QString realText(const compare_cell& c, const char* infinite)
{
    return std::isinf(c.real) ? QLatin1String(infinite) : QString::number(c.real, 'f', c.decimals);
}

QString csvCellText(const compare_cell& c)
{
    // Absent and null cells still yield an empty field, so later cells stay under their headings.
    // Numbers skip csvField because QString::number ignores the locale and writes no comma.
    switch (c.kind) {
    case compare_cell::Kind::Absent:
    case compare_cell::Kind::Null: return QString();
    case compare_cell::Kind::Integer: return QString::number(c.integer);
    case compare_cell::Kind::Real: return realText(c, "inf");
    case compare_cell::Kind::Text: return csvField(c.text);
    }
    return QString();
}

} // namespace

QString csvHeaderLine(const compare_extra_columns& extra)
{
    QStringList names;
    for (const compare_column& c : compareColumns(extra))
        names << QLatin1String(c.name);
    return names.join(QLatin1Char(','));
}

// Pass the same extra as for csvHeaderLine, or cells and names no longer line up.
QString csvRowLine(const compare_row& r, const compare_extra_columns& extra)
{
    QStringList cells;
    for (const compare_column& column : compareColumns(extra))
        cells << csvCellText(column.value(r));
    return cells.join(QLatin1Char(','));
}

namespace {

class CsvWriter : public compare_writer
{
public:
    CsvWriter(FILE* out, bool header, bool safe)
        : out(out)
        , header(header)
        , safe(safe)
    {
    }

    bool begin(const compare_run_info& info, QString*) override
    {
        columns = runColumns(info);
        if (header) {
            QStringList names;
            for (const compare_column& c : columns)
                names << QLatin1String(c.name);
            writeText(out, names.join(QLatin1Char(',')) + QLatin1Char('\n'));
        }
        return true;
    }

    void row(const compare_row& r) override
    {
        QStringList cells;
        for (const compare_column& column : columns)
            cells << cellText(column.value(r), safe);
        writeText(out, cells.join(QLatin1Char(',')) + QLatin1Char('\n'));
    }

    bool finish(const compare_summary&, QString*) override
    {
        std::fflush(out);
        return true;
    }

private:
    // With --csv-safe, a file name that a spreadsheet would take for a
    // formula gets a leading quote.
    static QString cellText(const compare_cell& c, bool safe)
    {
        // The emptiness test must precede at(0). The prefix goes in before quoting, so =a,b ends
        // up as "'=a,b".
        if (safe && c.kind == compare_cell::Kind::Text && c.file_name && !c.text.isEmpty()
            && QStringLiteral("=+-@").contains(c.text.at(0)))
            return csvField(QLatin1Char('\'') + c.text);
        return csvCellText(c);
    }

    FILE* out;
    bool header;
    bool safe;
    std::vector<compare_column> columns;
};

class JsonWriter : public compare_writer
{
public:
    explicit JsonWriter(FILE* out)
        : out(out)
    {
    }

    bool begin(const compare_run_info& info, QString*) override
    {
        listing = info.listing;
        options = info.options_json;
        columns = runColumns(info);
        return true;
    }

    void row(const compare_row& r) override
    {
        QString s = QStringLiteral("{");
        bool first = true;
        // The value must already be JSON text, and the key is written unescaped.
        auto member = [&](const char* key, const QString& value) {
            if (!first)
                s += QLatin1Char(',');
            first = false;
            s += QLatin1Char('"') + QLatin1String(key) + QLatin1String("\":") + value;
        };
        // The body advances i: by one for a lone column, to the end of the run for a group.
        for (size_t i = 0; i < columns.size();) {
            const compare_column& column = columns[i];
            if (!column.json_group) {
                const compare_cell c = column.value(r);
                // An absent cell drops its key, while a null cell keeps it with the value null.
                if (c.kind != compare_cell::Kind::Absent)
                    member(column.name, valueText(c));
                ++i;
                continue;
            }
            // A run of columns of one group.
            size_t end = i;
            // Names are compared by content, not by pointer. Only neighbouring columns merge, so a
            // group's columns must be adjacent or its key would appear twice.
            while (end < columns.size() && columns[end].json_group
                   && qstrcmp(columns[end].json_group, column.json_group) == 0)
                ++end;
            // Absent also counts as null here, so all_absent has to be tested first. Absent with
            // null gives one null for the group; null with 3 in an unnamed group gives [null,3].
            bool all_absent = true, all_null = true;
            QStringList parts;
            for (size_t k = i; k < end; ++k) {
                const compare_cell c = columns[k].value(r);
                all_absent = all_absent && c.kind == compare_cell::Kind::Absent;
                all_null = all_null && (c.kind == compare_cell::Kind::Null || c.kind == compare_cell::Kind::Absent);
                const QString v = valueText(c);
                parts << (columns[k].json_member ? QLatin1Char('"') + QLatin1String(columns[k].json_member)
                                                       + QLatin1String("\":") + v
                                                 : v);
            }
            if (!all_absent) {
                // The run's first column chooses object or array, so the columns of a group must
                // all have a json_member or all lack one.
                if (all_null)
                    member(column.json_group, QStringLiteral("null"));
                else if (column.json_member)
                    member(column.json_group, QLatin1Char('{') + parts.join(QLatin1Char(',')) + QLatin1Char('}'));
                else
                    member(column.json_group, QLatin1Char('[') + parts.join(QLatin1Char(',')) + QLatin1Char(']'));
            }
            i = end;
        }
        if (!listing.isEmpty())
            member("listing", jsonString(listing));
        // Clearing after the write keeps the listing, and likewise the options below, out of later
        // rows.
        listing.clear();
        if (!options.isEmpty())
            member("options", QLatin1Char('{') + options.join(QLatin1Char(',')) + QLatin1Char('}'));
        options.clear();
        writeText(out, s + QLatin1String("}\n"));
    }

    bool finish(const compare_summary&, QString*) override
    {
        std::fflush(out);
        return true;
    }

private:
    static QString valueText(const compare_cell& c)
    {
        switch (c.kind) {
        case compare_cell::Kind::Absent:
        case compare_cell::Kind::Null: return QStringLiteral("null");
        case compare_cell::Kind::Integer: return QString::number(c.integer);
        case compare_cell::Kind::Real: return realText(c, "null");
        case compare_cell::Kind::Text: return jsonString(c.text);
        }
        return QString();
    }

    FILE* out;
    QString listing;  // still to be written, in the first row
    QStringList options;  // likewise
    std::vector<compare_column> columns;
};

} // namespace

std::unique_ptr<compare_writer> makeCsvWriter(FILE* out, bool header, bool safe)
{
    return std::unique_ptr<compare_writer>(new CsvWriter(out, header, safe));
}

// The caller owns the writer, which only borrows the stream; the stream must stay open until
// finish() has flushed it.
std::unique_ptr<compare_writer> makeJsonWriter(FILE* out)
{
    return std::unique_ptr<compare_writer>(new JsonWriter(out));
}

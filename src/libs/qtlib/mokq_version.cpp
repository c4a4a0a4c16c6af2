// Qt
#include <QFile>
#include <QXmlStreamReader>

// Local
#include "mokq_version.h"

namespace {

// One unsigned 16-bit attribute. An absent or empty attribute counts as 0;
// text that is not a decimal number in 0..65535 fails.
bool readNumber(const QXmlStreamAttributes& attributes, const char* name, quint16* out)
{
    // Trimming comes before the empty test, so " 7 " reads as 7 and an attribute of blanks counts
    // as 0.
    const QString text = attributes.value(QLatin1String(name)).toString().trimmed();
    if (text.isEmpty()) {
        *out = 0;
        return true;
    }
    bool ok = false;
    // Parsing into a wide type lets the range test see the true number: 65536 is refused here,
    // whereas a direct cast to 16 bits would turn it into 0. A negative number already fails the
    // conversion.
    const qulonglong number = text.toULongLong(&ok, 10);
    if (!ok || number > 65535)
        return false;
    *out = quint16(number);
    return true;
}

} // namespace

mokq_Version::mokq_Version() = default;

bool mokq_Version::ReadXml(const QString& path)
{
    QFile file(path);
    // ReadXmlData is not reached on this path, so the object has to be cleared here to keep the
    // promise that a failed read leaves nothing of the old values.
    if (!file.open(QIODevice::ReadOnly)) {
        Clear();
        return false;
    }
    return ReadXmlData(file.readAll());
}

bool mokq_Version::ReadXmlData(const QByteArray& xml)
{
    // Clearing first and filling a separate object means that each failing return below leaves
    // this object empty, never half filled.
    Clear();
    mokq_Version parsed;
    bool found = false;

    QXmlStreamReader reader(xml);
    // The order matters: the name and attributes describe the root only once
    // readNextStartElement() has succeeded. Empty input fails at that first test.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("korvane")
        || reader.attributes().value(QLatin1String("version")) != QLatin1String("1.0"))
        return false;

    // Reads the whole document so that malformed XML after the Version
    // element is still rejected. The first Version element counts.
    while (!reader.atEnd()) {
        reader.readNext();
        // Only the element name is compared, not its depth, so a Version nested inside another
        // element is accepted too.
        if (!reader.isStartElement() || reader.name() != QLatin1String("Version") || found)
            continue;
        const QXmlStreamAttributes a = reader.attributes();
        parsed.company = a.value(QLatin1String("company")).toString();
        parsed.product = a.value(QLatin1String("product")).toString();
        parsed.application = a.value(QLatin1String("application")).toString();
        parsed.jp_description = a.value(QLatin1String("jp_description")).toString();
        parsed.en_description = a.value(QLatin1String("en_description")).toString();
        parsed.module = a.value(QLatin1String("module")).toString();
        parsed.platform = a.value(QLatin1String("platform")).toString();
        parsed.contact = a.value(QLatin1String("contact")).toString();
        parsed.website = a.value(QLatin1String("website")).toString();
        parsed.devblog = a.value(QLatin1String("devblog")).toString();
        // The first bad number ends the whole read. For example, month="x" rejects the file even
        // though company and product were read.
        if (!readNumber(a, "major", &parsed.major_version)
            || !readNumber(a, "minor", &parsed.minor_version)
            || !readNumber(a, "release", &parsed.release_version)
            || !readNumber(a, "year", &parsed.year)
            || !readNumber(a, "month", &parsed.month)
            || !readNumber(a, "day", &parsed.day))
            return false;
        found = true;
    }
    // A syntax error also makes atEnd() true, so the loop can end early after a good Version
    // element. This test is what rejects that document.
    if (reader.hasError() || !found)
        return false;

    *this = parsed;
    // The assignment replaces every field, loaded_flag included, so a caller that sets the flag
    // must do so after reading.
    return true;
}

void mokq_Version::Clear()
{
    *this = mokq_Version();
}

void mokq_Version::SetCompany(const QString& company_name)
{
    company = company_name;
}

void mokq_Version::SetProductName(const QString& product_name)
{
    product = product_name;
}

QString mokq_Version::GetCompany() const
{
    return company;
}

QString mokq_Version::GetApplication() const
{
    return application.isEmpty() ? product : application;
}

QString mokq_Version::GetDescription(int language) const
{
    // Japanese without a Japanese description falls back to the English one, which may itself be
    // empty.
    if (language == 59 && !jp_description.isEmpty())
        return jp_description;
    return en_description;
}

QString mokq_Version::versionText() const
{
    // Each arg() fills the lowest numbered marker left, so the calls must stay in this order: 2, 5
    // and 13 give "2.5.13".
    return QStringLiteral("%1.%2.%3").arg(major_version).arg(minor_version).arg(release_version);
}

// Qt
// std
#include <algorithm>

// POSIX
#include <unistd.h>

#include <QLocale>
#include <QSettings>

// Local
#include "mokq_properties.h"

namespace {

// Typed options live in memory, convert between text, number, flag and colour, and are read from
// and written to QSettings in one sweep. InitEnv hands each stored value to load, which resets the
// item and then takes only what fits its kind; setRegEnv writes back what toStored returns. Both
// go through items() and this group name, so another name here would leave options stored earlier
// unread.
const char* const group_name = "Properties";

// Trims and lower-cases first, so " TRUE " gives true, while "yes" returns false and leaves *out
// untouched.
bool parseBool(const QString& text, bool* out)
{
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("true") || t == QLatin1String("1")) {
        *out = true;
        return true;
    }
    if (t == QLatin1String("false") || t == QLatin1String("0")) {
        *out = false;
        return true;
    }
    return false;
}

// Goes by the type the variant holds, not by whether it could convert. A double is not included,
// so load keeps the default for one.
bool isIntegerType(int type)
{
    return type == QMetaType::Int || type == QMetaType::UInt || type == QMetaType::LongLong
        || type == QMetaType::ULongLong || type == QMetaType::Short || type == QMetaType::UShort;
}

// INI settings hand numbers and flags back as text, so load accepts these types for more than
// String items.
bool isTextType(int type)
{
    return type == QMetaType::QString || type == QMetaType::QByteArray;
}

int systemLanguage()
{
    return QLocale::system().language() == QLocale::Japanese ? int(QLocale::Japanese)
                                                             : int(QLocale::English);
}

} // namespace

// The value starts equal to the default, which is not checked against the limits, so the caller
// must pass one that fits. The limits count for Integer items only.
mokq_EnvItem::mokq_EnvItem(const QString& item_key, Kind item_kind, const QVariant& default_value,
                           int min, int max)
    : key(item_key), kind(item_kind), def(default_value), value(default_value),
      min_value(min), max_value(max)
{
}

bool mokq_EnvItem::getBool() const
{
    switch (kind) {
    case Bool: return value.toBool();
    case Integer: return value.toInt() != 0;
    case Color: return value.value<QColor>().isValid();
    case String: return !value.toString().isEmpty();
    }
    return false;
}

int mokq_EnvItem::getInteger() const
{
    switch (kind) {
    case Bool: return value.toBool() ? 1 : 0;
    case Integer: return value.toInt();
    // The mask removes the alpha byte and leaves 0xRRGGBB, so yellow (255, 255, 0) gives 0xffff00,
    // which is 16776960.
    case Color: return int(value.value<QColor>().rgb() & 0xffffff);
    case String: return value.toString().toInt();
    }
    return 0;
}

QColor mokq_EnvItem::getColor() const
{
    if (kind == Color)
        return value.value<QColor>();
    if (kind == String && QColor::isValidColor(value.toString()))
        return QColor(value.toString());
    return QColor();
}

QString mokq_EnvItem::getString() const
{
    switch (kind) {
    case Bool: return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case Integer: return QString::number(value.toInt());
    case Color: return value.value<QColor>().name();
    case String: return value.toString();
    }
    return QString();
}

bool mokq_EnvItem::Set(const QString& text)
{
    switch (kind) {
    case Bool: {
        bool b = false;
        if (!parseBool(text, &b))
            return false;
        value = b;
        return true;
    }
    case Integer: {
        bool ok = false;
        // Parsed as 64 bits and compared before narrowing: 4294967297 cut to an int would be 1 and
        // pass a range of 1..20, but here it is refused.
        const qlonglong n = text.trimmed().toLongLong(&ok, 10);
        // A non-empty choices list narrows the range further: for diffGain, 3 lies in 1..65535 but
        // is not listed, so it is refused.
        if (!ok || n < min_value || n > max_value || (!choices.isEmpty() && !choices.contains(int(n))))
            return false;
        value = int(n);
        return true;
    }
    case Color: {
        const QString t = text.trimmed();
        if (!QColor::isValidColor(t))
            return false;
        return Set(QColor(t));   // opaque, as it is stored
    }
    case String:
        value = text;
        return true;
    }
    return false;
}

bool mokq_EnvItem::Set(const char* text)
{
    return Set(QString::fromUtf8(text));
}

bool mokq_EnvItem::Set(int number)
{
    if (kind == Integer) {
        if (number < min_value || number > max_value || (!choices.isEmpty() && !choices.contains(number)))
            return false;
        value = number;
        return true;
    }
    // Other kinds take the number as text: a Bool accepts just 0 and 1, a String keeps the
    // decimal, and a Color refuses it, since bare digits name no colour.
    return Set(QString::number(number));
}

bool mokq_EnvItem::Set(bool flag)
{
    switch (kind) {
    case Bool: value = flag; return true;
    // The 1 or 0 still has to pass range and choices, so scopeHalfSize (4..2048) refuses both.
    case Integer: return Set(flag ? 1 : 0);
    case String: value = flag ? QStringLiteral("true") : QStringLiteral("false"); return true;
    case Color: return false;
    }
    return false;
}

bool mokq_EnvItem::Set(const QColor& colour)
{
    if (!colour.isValid())
        return false;
    if (kind == Color) {
        value = QColor(colour.rgb());    // opaque; stored as "#rrggbb"
        return true;
    }
    if (kind == String) {
        value = colour.name();
        return true;
    }
    return false;
}

void mokq_EnvItem::reset()
{
    value = def;
}

void mokq_EnvItem::load(const QVariant& stored)
{
    // Resetting first means that a refusal below, where the result of Set is ignored, ends at the
    // default and not at the earlier value. A cacheBudget stored as 32 is under its minimum of 64
    // and so gives the default.
    reset();
    if (!stored.isValid())
        return;
    const int type = stored.userType();
    switch (kind) {
    case Bool:
        if (type == QMetaType::Bool)
            value = stored.toBool();
        else if (isTextType(type) || isIntegerType(type))
            Set(stored.toString());
        break;
    case Integer:
        if (isIntegerType(type) || isTextType(type))
            Set(stored.toString());
        break;
    case Color:
        if (type == QMetaType::QColor)
            Set(stored.value<QColor>());
        else if (isTextType(type))
            Set(stored.toString());
        break;
    case String:
        // A path with an unquoted comma in an INI file arrives as a string list, not a QString,
        // and so gives the default.
        if (type == QMetaType::QString)
            value = stored.toString();
        break;
    }
}

QVariant mokq_EnvItem::toStored() const
{
    switch (kind) {
    case Bool: return value.toBool();
    case Integer: return value.toInt();
    // Kept as text, which load parses again; a QColor variant would be written by QSettings in
    // serialized form.
    case Color: return value.value<QColor>().name();
    case String: return value.toString();
    }
    return QVariant();
}

namespace {

// A quarter of the physical memory in MiB, within 64..1048576.
int quarterOfMemoryMiB()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGE_SIZE);
    // sysconf returns -1 when it cannot tell.
    if (pages <= 0 || page <= 0)
        return 1024;
    // Widened before multiplying, as the byte count can exceed a 32-bit long. With 4194304 pages
    // of 4096 bytes (16 GiB) the result is 4096.
    const long long mib = (long long)pages * page / 4 / (1024 * 1024);
    // These bounds must agree with the limits of cacheBudget, because an item does not check its
    // default.
    return (int)std::min<long long>(1048576, std::max<long long>(64, mib));
}

} // namespace

// The key strings name the entries in the settings, so changing one loses the value stored under
// it. A new option needs a member, an initializer here and an entry in items().
mokq_Properties::mokq_Properties()
    : textureSmoothing("textureSmoothing", mokq_EnvItem::Integer, 0, 0, 1),
      statSampleCount("statSampleCount", mokq_EnvItem::Integer, 10000, 0, 1000000),
      showWiperScopeLine("showWiperScopeLine", mokq_EnvItem::Bool, true),
      wiperScopeColor("wiperScopeColor", mokq_EnvItem::Color, QColor(255, 255, 0)),
      wiperScopeFixedColor("wiperScopeFixedColor", mokq_EnvItem::Color, QColor(255, 0, 255)),
      scopeHalfSize("scopeHalfSize", mokq_EnvItem::Integer, 64, 4, 2048),
      language("language", mokq_EnvItem::Integer, systemLanguage(), 0, 400),
      lastImageDir1("lastImageDir1", mokq_EnvItem::String, QString()),
      lastImageDir2("lastImageDir2", mokq_EnvItem::String, QString()),
      lastFrameDir1("lastFrameDir1", mokq_EnvItem::String, QString()),
      lastFrameDir2("lastFrameDir2", mokq_EnvItem::String, QString()),
      diffThreshold("diffThreshold", mokq_EnvItem::Integer, 0, 0, 65535),
      diffGain("diffGain", mokq_EnvItem::Integer, 1, 1, 65535),
      diffMarkPixels("diffMarkPixels", mokq_EnvItem::Bool, false),
      diffMarkerColor("diffMarkerColor", mokq_EnvItem::Color, QColor(255, 0, 0)),
      flickerRate("flickerRate", mokq_EnvItem::Integer, 2, 1, 20),
      diffStyle("diffStyle", mokq_EnvItem::Integer, 0, 0, 63),
      diffLogScale("diffLogScale", mokq_EnvItem::Bool, false),
      diffCriterion("diffCriterion", mokq_EnvItem::Integer, 0, 0, 2),
      diffMinSsim("diffMinSsim", mokq_EnvItem::Integer, 9900, 0, 10000),
      diffMaxDeltaE("diffMaxDeltaE", mokq_EnvItem::Integer, 230, 0, 10000),
      diffAlpha("diffAlpha", mokq_EnvItem::Integer, 0, 0, 2),
      playRate("playRate", mokq_EnvItem::Integer, 0, 0, 120),
      playLoop("playLoop", mokq_EnvItem::Bool, true),
      cacheBudget("cacheBudget", mokq_EnvItem::Integer, quarterOfMemoryMiB(), 64, 1048576)
{
    // The gain steps of 8-bit and of 16-bit pairs.
    for (int gain = 1; gain <= 32768; gain *= 2)
        diffGain.choices << gain << (gain == 128 ? 255 : 0);
    // The loop puts a 0 after each gain except 128, which is followed by 255. Dropping the zeros
    // leaves 1, 2, 4 and so on to 128, then 255, 256 and on to 32768.
    diffGain.choices.removeAll(0);
    diffGain.choices << 65535;
}

// Every item is validated on its own, so a damaged file (QSettings reports
// FormatError but keeps what it could parse) still yields the good values.
void mokq_Properties::InitEnv(const QString& company, const QString& application)
{
    QSettings settings(company, application);
    settings.beginGroup(QLatin1String(group_name));
    // An absent key resets its item too, so values set in memory before this call do not remain.
    for (mokq_EnvItem* item : items())
        item->load(settings.value(item->key));
    settings.endGroup();
}

// Writes into the own group only; other keys of the file ("geometry",
// "windowState") are kept by QSettings. Storage errors (an unwritable
// location) leave the file as it was and are not reported.
void mokq_Properties::setRegEnv(const QString& company, const QString& application)
{
    QSettings settings(company, application);
    settings.beginGroup(QLatin1String(group_name));
    // Items still at their default are written as well, so a later change of a default does not
    // reach users who already have stored options.
    for (mokq_EnvItem* item : items())
        settings.setValue(item->key, item->toStored());
    settings.endGroup();
    settings.sync();
}

// The pointers lead into this object and are valid only while it lives. InitEnv and setRegEnv work
// from this list alone, so an item left out would neither load nor save.
QList<mokq_EnvItem*> mokq_Properties::items()
{
    return {&textureSmoothing, &statSampleCount, &showWiperScopeLine, &wiperScopeColor,
            &wiperScopeFixedColor, &scopeHalfSize, &language, &lastImageDir1, &lastImageDir2,
            &lastFrameDir1, &lastFrameDir2, &diffThreshold, &diffGain, &diffMarkPixels,
            &diffMarkerColor, &flickerRate, &diffStyle, &diffLogScale, &diffCriterion, &diffMinSsim,
            &diffMaxDeltaE, &diffAlpha, &playRate, &playLoop, &cacheBudget};
}

// Directory listing with byte-exact names, and the pairing of two listings
// into frames.

// std
#include <algorithm>
#include <map>

// POSIX
#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>

// Qt
#include <QSet>

// Local
#include "mok_decode.h"
#include "mok_frame_listing.h"
#include "mokq_image_dual_set.h"

namespace {

// Reads a directory into naturally sorted image names and joins two such lists into frames. Names
// arrive as raw bytes and are decoded one UTF-8 sequence at a time; a byte that fits no valid
// sequence becomes a single code unit from 0xDC80 to 0xDCFF, which encoding turns back into a byte
// for system calls and the display form prints as hex. Pairing works on the decoded names: it
// first settles the rule, then builds frames by position, by name or by frame number. Its position
// rule relies on both lists already being sorted.
const ushort kEscapeBase = 0xDC80;

// Length of the valid UTF-8 sequence at p (at most `left` bytes), 0 when
// the bytes there are not one: overlong forms, surrogates and values above
// U+10FFFF are not valid.
int utf8Sequence(const uchar* p, int left)
{
    const uchar c = p[0];
    if (c < 0x80)
        return 1;
    int n;
    uint value;
    // The lead byte fixes the length and supplies the top bits. 0xC0 and 0xC1 could only start
    // overlong forms, and 0xF5 upwards would exceed U+10FFFF, so they fall through to 0.
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        value = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        value = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        value = c & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which would otherwise read past the end of a name cut off inside
    // a sequence.
    if (left < n)
        return 0;
    for (int k = 1; k < n; ++k) {
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        // Each continuation byte adds six bits: E3 81 82 gives 3, then 0xC1, then 0x3042.
        value = (value << 6) | (p[k] & 0x3F);
    }
    // E0 80 80 yields 0 and is refused as overlong. Refusing surrogates also keeps ED B2 80, which
    // would decode to 0xDC80, from passing for an escaped byte; its three bytes are escaped
    // separately instead.
    if ((n == 3 && value < 0x800) || (n == 4 && (value < 0x10000 || value > 0x10FFFF))
        || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    return n;
}

bool isEscapedByte(QChar c)
{
    return c.unicode() >= kEscapeBase && c.unicode() <= kEscapeBase + 0x7F;
}

} // namespace

QString decodeFileName_MI(const QByteArray& bytes)
{
    QString out;
    out.reserve(bytes.size());
    const uchar* p = reinterpret_cast<const uchar*>(bytes.constData());
    const int size = bytes.size();
    for (int i = 0; i < size;) {
        const int n = utf8Sequence(p + i, size - i);
        if (n == 0) {
            // Only bytes from 0x80 up get here, since ASCII is always a valid sequence, so the
            // subtraction cannot go negative. 0xE9 becomes 0xDC80 + 0x69 = 0xDCE9. Advancing by a
            // single byte lets decoding resume at the very next one.
            out += QChar(ushort(kEscapeBase + (p[i] - 0x80)));
            ++i;
        } else {
            out += QString::fromUtf8(reinterpret_cast<const char*>(p + i), n);
            i += n;
        }
    }
    return out;
}

// Splits the name at escape units, converting the text between them as UTF-8 and each unit to its
// byte. The loop runs one step past the end so that the last stretch of text is flushed too.
QByteArray encodeFileName_MI(const QString& name)
{
    QByteArray out;
    out.reserve(name.size());
    int start = 0;
    for (int i = 0; i <= name.size(); ++i) {
        if (i < name.size() && !isEscapedByte(name.at(i)))
            continue;
        out += name.mid(start, i - start).toUtf8();
        if (i < name.size())
            out += char(name.at(i).unicode() - kEscapeBase + 0x80);
        start = i + 1;
    }
    return out;
}

QString escapedFileName_MI(const QString& name)
{
    bool plain = true;
    for (const QChar c : name)
        plain = plain && !isEscapedByte(c);
    if (plain)
        return name;
    QString out;
    for (const QChar c : name) {
        // 0xDCE9 gives 0xE9 and is shown as the four characters \xE9.
        if (isEscapedByte(c))
            out += QString::asprintf("\\x%02X", uint(c.unicode() - kEscapeBase + 0x80));
        else
            out += c;
    }
    return out;
}

// The output list is cleared before the directory is opened, so a failure leaves it empty.
bool listImageFiles_MI(const QString& dir, QStringList* names)
{
    names->clear();
    const QByteArray native = encodeFileName_MI(dir);
    DIR* d = ::opendir(native.isEmpty() ? "." : native.constData());
    if (!d)
        return false;
    QStringList extensions;
    for (const QString& ext : readableImageExtensions_MI())
        extensions << QLatin1Char('.') + ext.toLower();
    const QByteArray prefix = native + '/';
    while (struct dirent* entry = ::readdir(d)) {
        const QByteArray bytes(entry->d_name);
        if (bytes.startsWith('.'))
            continue;
        const QString name = decodeFileName_MI(bytes);
        const QString lower = name.toLower();
        bool image = false;
        for (const QString& ext : extensions)
            image = image || (lower.endsWith(ext) && lower.size() > ext.size());
        if (!image)
            continue;
        // Uses the bytes readdir returned rather than the decoded name, so the lookup hits exactly
        // this entry.
        const QByteArray full = prefix + bytes;
        struct stat st;
        if (::lstat(full.constData(), &st) != 0)
            continue;  // gone since readdir
        // lstat reports the link itself, so a second call that follows it is needed to drop links
        // to directories or devices.
        if (S_ISLNK(st.st_mode)) {
            struct stat target;
            // A link that cannot be followed stays: it fails to load by name.
            if (::stat(full.constData(), &target) == 0 && !S_ISREG(target.st_mode))
                continue;
        } else if (!S_ISREG(st.st_mode)) {
            continue;
        }
        *names << name;
    }
    ::closedir(d);
    // readdir gives no useful order, and pairing by position depends on this one.
    std::sort(names->begin(), names->end(), &mokq_ImageDualSet::naturalLess);
    return true;
}

const char* pairRuleName_MI(mok_PairRule rule)
{
    switch (rule) {
    case mok_PairRule::Auto: return "auto";
    case mok_PairRule::Name: return "name";
    case mok_PairRule::Number: return "number";
    case mok_PairRule::Position: return "position";
    }
    return "";
}

// Compares with the names pairRuleName_MI gives, so the spelling lives in one place. The match is
// case-sensitive, and `rule` is untouched when nothing matches.
bool pairRuleFromName_MI(const QString& name, mok_PairRule* rule)
{
    for (mok_PairRule r : {mok_PairRule::Auto, mok_PairRule::Name, mok_PairRule::Number, mok_PairRule::Position}) {
        if (name == QLatin1String(pairRuleName_MI(r))) {
            *rule = r;
            return true;
        }
    }
    return false;
}

// Scans back from the end to the last digit, then to the start of that run: "shot2_0010.png" finds
// "0010" and returns "10". Zero stripping stops before the final digit, so "000" gives "0".
QString frameNumberOf_MI(const QString& name)
{
    int end = name.size();
    while (end > 0 && !(name.at(end - 1).unicode() >= '0' && name.at(end - 1).unicode() <= '9'))
        --end;
    if (end == 0)
        return QString();
    int start = end;
    while (start > 0 && name.at(start - 1).unicode() >= '0' && name.at(start - 1).unicode() <= '9')
        --start;
    while (start < end - 1 && name.at(start) == QLatin1Char('0'))
        ++start;
    return name.mid(start, end - start);
}

namespace {

// Frame numbers as digit strings without leading zeros order by length,
// then by digits.
struct NumberLess {
    // "9" sorts before "10" because it is shorter. Comparing text avoids converting to an integer,
    // so long digit runs cannot overflow.
    bool operator()(const QString& a, const QString& b) const
    {
        return a.size() != b.size() ? a.size() < b.size() : a < b;
    }
};

} // namespace

bool pairFrameLists_MI(const QStringList& first, const QStringList& second, mok_PairRule rule,
                       std::vector<mok_FramePair>* frames, mok_PairRule* used, QString* error)
{
    frames->clear();
    const QStringList* sides[2] = {&first, &second};
    if (rule == mok_PairRule::Auto) {
        const QSet<QString> names(first.begin(), first.end());
        bool shared = false;
        for (const QString& n : second)
            shared = shared || names.contains(n);
        bool numbered = true;
        for (const QStringList* side : sides)
            for (const QString& n : *side)
                numbered = numbered && !frameNumberOf_MI(n).isEmpty();
        // One shared name is enough to choose Name, even if the other files then stand alone. Two
        // empty lists count as numbered and give no frames.
        rule = shared ? mok_PairRule::Name : numbered ? mok_PairRule::Number : mok_PairRule::Position;
    }
    *used = rule;

    if (rule == mok_PairRule::Position) {
        const int count = std::max(first.size(), second.size());
        frames->resize((size_t)count);
        for (int i = 0; i < count; ++i)
            for (int s = 0; s < 2; ++s)
                (*frames)[(size_t)i].names[s] = sides[s]->value(i);
        return true;
    }

    if (rule == mok_PairRule::Name) {
        QStringList all = first + second;
        std::sort(all.begin(), all.end(), &mokq_ImageDualSet::naturalLess);
        // std::unique removes only neighbouring equals, so the sort has to come first.
        all.erase(std::unique(all.begin(), all.end()), all.end());
        const QSet<QString> present[2] = {QSet<QString>(first.begin(), first.end()),
                                          QSet<QString>(second.begin(), second.end())};
        for (const QString& n : all) {
            mok_FramePair f;
            for (int s = 0; s < 2; ++s)
                if (present[s].contains(n))
                    f.names[s] = n;
            frames->push_back(f);
        }
        return true;
    }

    // Number: one file per number and side.
    std::map<QString, mok_FramePair, NumberLess> byNumber;
    for (int s = 0; s < 2; ++s) {
        for (const QString& n : *sides[s]) {
            const QString number = frameNumberOf_MI(n);
            if (number.isEmpty()) {
                if (error)
                    *error = QStringLiteral("%1: no frame number in the name").arg(escapedFileName_MI(n));
                return false;
            }
            // Creates the frame on first sight of a number; the second side then fills its slot in
            // the same entry, and a number found on one side leaves the other name empty.
            mok_FramePair& f = byNumber[number];
            // A filled slot means this side already used the number, as "a1.png" and "b001.png"
            // both do with "1".
            if (!f.names[s].isEmpty()) {
                if (error)
                    *error = QStringLiteral("%1 and %2: the same frame number %3")
                                 .arg(escapedFileName_MI(f.names[s]), escapedFileName_MI(n), number);
                frames->clear();
                return false;
            }
            f.names[s] = n;
        }
    }
    // The map iterates in NumberLess order, so frames come out by increasing number.
    for (auto& entry : byNumber)
        frames->push_back(entry.second);
    return true;
}

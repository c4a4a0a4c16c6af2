// The raster formats the viewer opens: an allow-list intersected with the
// coders this ImageMagick build has.

// std
#include <mutex>

// Qt
#include <QHash>

// Magick++
#include <Magick++.h>

// Local
#include "mok_decode.h"
#include "mok_formats_p.h"

namespace {

// Keeps one table of permitted file extensions and the ImageMagick coder behind each, and answers
// the format questions from it. The coder names come straight from the table, whereas
// availability, descriptions, listings and the dialog filter also depend on a cache that asks
// ImageMagick about each coder on first use. Filling that cache is guarded by a once flag and
// nothing changes it afterwards, so later callers can read the shared hash without a lock. Results
// that follow the table keep its order.
struct FormatEntry {
    const char* extension;  // lower case, no dot
    const char* coder;      // ImageMagick coder name
};

// In the order the formats table shows them.
const FormatEntry kFormats[] = {
    {"png", "PNG"},   {"jpg", "JPEG"},  {"jpeg", "JPEG"}, {"jpe", "JPEG"},
    {"tif", "TIFF"},  {"tiff", "TIFF"}, {"gif", "GIF"},   {"bmp", "BMP"},
    {"pbm", "PBM"},   {"pgm", "PGM"},   {"ppm", "PPM"},   {"pnm", "PNM"},
    {"pam", "PAM"},   {"pfm", "PFM"},   {"tga", "TGA"},   {"webp", "WEBP"},
    {"dpx", "DPX"},   {"exr", "EXR"},   {"hdr", "HDR"},
};

// The defaults describe a coder this build does not know: not present, with no abilities and an
// empty description.
struct CoderFacts {
    bool present = false;
    bool readable = false;
    bool writable = false;
    bool multi_frame = false;
    QString description;
};

// Coder facts of this build, looked up once.
const QHash<QString, CoderFacts>& coderFacts()
{
    static QHash<QString, CoderFacts> facts;
    static std::once_flag once;
    // Concurrent first callers wait here until the table is filled, so none of them sees it half
    // built.
    std::call_once(once, []() {
        for (const FormatEntry& e : kFormats) {
            const QString coder = QString::fromLatin1(e.coder);
            // Several extensions share a coder: jpg, jpeg and jpe all lead to JPEG, which is
            // queried once.
            if (facts.contains(coder))
                continue;
            CoderFacts f;
            // CoderInfo throws when ImageMagick has no such coder. The catch turns that into an
            // entry marked not present, so one missing coder does not stop the loop.
            try {
                const Magick::CoderInfo info(e.coder);
                f.present = true;
                f.readable = info.isReadable();
                f.writable = info.isWritable();
                f.multi_frame = info.isMultiFrame();
                f.description = QString::fromLocal8Bit(info.description().c_str());
            } catch (const Magick::Exception&) {
                f.present = false;
            }
            facts.insert(coder, f);
        }
    });
    return facts;
}

} // namespace

// Works from the table alone, so a coder this build lacks is still named. Repeats are dropped at
// their second appearance, which keeps table order: 19 extensions give 16 names.
QStringList allowedCoderNames_P()
{
    QStringList names;
    for (const FormatEntry& e : kFormats) {
        const QString coder = QString::fromLatin1(e.coder);
        if (!names.contains(coder))
            names << coder;
    }
    return names;
}

// A coder outside the table has no entry in the cache and gives false, even if ImageMagick could
// read it.
bool coderAvailable_P(const QString& coder)
{
    const auto& facts = coderFacts();
    const auto it = facts.constFind(coder);
    return it != facts.constEnd() && it->present && it->readable;
}

QString coderDescription_P(const QString& coder)
{
    return coderFacts().value(coder).description;
}

// The lists run in parallel, one element per extension, so index i means the same format in each.
// A null pointer skips that list. A coder that is present but cannot be read or written still gets
// its row, with the flags telling so.
void listSupportedFormat_MI(QStringList* extensions, QStringList* descriptions,
                            QList<bool>* readable, QList<bool>* writable, QList<bool>* multi_frame)
{
    if (extensions) extensions->clear();
    if (descriptions) descriptions->clear();
    if (readable) readable->clear();
    if (writable) writable->clear();
    if (multi_frame) multi_frame->clear();
    const auto& facts = coderFacts();
    for (const FormatEntry& e : kFormats) {
        const CoderFacts f = facts.value(QString::fromLatin1(e.coder));
        if (!f.present)
            continue;
        if (extensions) extensions->append(QString::fromLatin1(e.extension).toUpper());
        if (descriptions) descriptions->append(f.description);
        if (readable) readable->append(f.readable);
        if (writable) writable->append(f.writable);
        if (multi_frame) multi_frame->append(f.multi_frame);
    }
}

QStringList readableImageExtensions_MI()
{
    QStringList out;
    const auto& facts = coderFacts();
    for (const FormatEntry& e : kFormats) {
        const CoderFacts f = facts.value(QString::fromLatin1(e.coder));
        if (f.present && f.readable)
            out << QString::fromLatin1(e.extension);
    }
    return out;
}

// The old content of `filter` is replaced. Each extension appears in lower and upper case for
// dialogs that match case, so png alone would give "Images (*.png *.PNG);;All files (*)". With no
// usable format only the "All files" entry remains.
void imageMagickFileFilter_MI(bool readable, QString& filter)
{
    QStringList patterns;
    const auto& facts = coderFacts();
    for (const FormatEntry& e : kFormats) {
        const CoderFacts f = facts.value(QString::fromLatin1(e.coder));
        if (f.present && (readable ? f.readable : f.writable))
            patterns << QStringLiteral("*.") + QString::fromLatin1(e.extension)
                     << QStringLiteral("*.") + QString::fromLatin1(e.extension).toUpper();
    }
    filter.clear();
    if (!patterns.isEmpty())
        filter = QStringLiteral("Images (") + patterns.join(' ') + QStringLiteral(");;");
    filter += QStringLiteral("All files (*)");
}

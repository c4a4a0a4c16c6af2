/*
 * Turns the loader's English reason into a bracketed suffix in the current language. The reason is
 * matched against a table of leading phrases, and the caller's label function supplies the text
 * for the ID found.
 */
#include "load_reason.h"

namespace {

// The loader's leading phrases and their catalogue IDs.
struct Phrase {
    const char* english;
    const char* label_id;
};

// No phrase here begins another one, so the order of the entries does not affect the result.
const Phrase kPhrases[] = {
    {"Image too large", "ImageTooLarge"},
    {"File too large", "FileTooLarge"},
    {"Empty file", "EmptyFile"},
    {"Not a regular file", "NotRegularFile"},
    {"Cannot open the file", "CannotOpen"},
    {"Cannot read the file", "CannotRead"},
    {"No file name", "NoFileName"},
    {"Unknown or unsupported image format", "UnknownFormat"},
    {"Out of memory", "OutOfMemory"},
    {"Truncated PNG", "TruncatedPng"},
    {"Damaged PNG header", "DamagedPngHeader"},
    {"Unknown critical PNG chunk", "UnknownPngChunk"},
    {"PNG without a header chunk", "NoPngHeader"},
    {"PNG chunk runs past the end of the file", "PngChunkPastEnd"},
    {"No image in the file", "NoImageInFile"},
    {"No image was decoded", "NothingDecoded"},
    {"No pixel data could be read", "NoPixelData"},
    {"Cannot read the image header", "CannotReadHeader"},
};

} // namespace

QString loadReasonSuffix(const QString& reason, const std::function<QString(const QString&)>& label)
{
    if (reason.isEmpty())
        return QString();
    // Stays in English when no phrase matches.
    QString shown = reason;
    for (const Phrase& phrase : kPhrases) {
        const QString english = QLatin1String(phrase.english);
        if (!reason.startsWith(english))
            continue;
        const QString rest = reason.mid(english.size());
        // The phrase must end the reason or be followed by a colon, so "Empty files" does not
        // match "Empty file". The colon stays in rest and joins the label to the details.
        if (!rest.isEmpty() && !rest.startsWith(QLatin1Char(':')))
            continue;
        shown = label(QLatin1String(phrase.label_id)) + rest;
        break;
    }
    return QStringLiteral(" (") + shown + QLatin1Char(')');
}

#pragma once

// std
#include <vector>

// Qt
#include <QByteArray>
#include <QString>
#include <QStringList>

// File names are bytes. They are held in a QString without loss: valid
// UTF-8 decodes as usual, and each byte outside valid UTF-8 becomes the lone
// surrogate U+DC80 + byte, which encodeFileName_MI turns back into that byte.
QString decodeFileName_MI(const QByteArray& bytes);
QByteArray encodeFileName_MI(const QString& name);
// The name for display: each byte outside valid UTF-8 as "\xNN" (two
// upper-case hex digits); everything else as it stands.
QString escapedFileName_MI(const QString& name);

// Lists the image files of a directory (by extension, in any case) in
// natural order, as bare names. Hidden names, directories, devices, FIFOs
// and sockets (and links to them) are left out; regular files are kept
// whether or not they can be read, and so are links that cannot be
// followed (loops, dangling links): they are frames that fail to load, so
// that the frames after them keep their places. False when the directory
// cannot be read.
bool listImageFiles_MI(const QString& dir, QStringList* names);

// How the files of two directories pair into frames.
enum class mok_PairRule {
    Auto,      // Name when the sides share a name, else Number when every file has one, else Position
    Name,      // same file name (extension included)
    Number,    // same frame number: the value of the last run of ASCII digits in the name
    Position,  // same place in natural order
};
const char* pairRuleName_MI(mok_PairRule rule);
bool pairRuleFromName_MI(const QString& name, mok_PairRule* rule);

// One frame of a pairing: the bare names on each side, empty where that
// side has no file for the frame.
struct mok_FramePair {
    QString names[2];
};

// Pairs two listings (each in natural order) by `rule`; `used` is the rule
// applied (never Auto). Frames come in natural order of the names (Name),
// of the frame numbers (Number) or of the positions. False, with the reason
// naming the files, when two files of one side have the same frame number.
bool pairFrameLists_MI(const QStringList& first, const QStringList& second, mok_PairRule rule,
                       std::vector<mok_FramePair>* frames, mok_PairRule* used, QString* error);

// The frame number's digits of a name without leading zeros ("0" for all
// zeros); empty when the name has no digit.
QString frameNumberOf_MI(const QString& name);

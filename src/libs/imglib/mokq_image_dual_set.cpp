// The two files or two directories of frames under comparison.

// std
#include <algorithm>

// POSIX
#include <sys/stat.h>

// Qt
#include <QDir>
#include <QFile>
#include <QFileInfo>

// Local
#include "mok_decode.h"
#include "mok_frame_listing.h"
#include "mokq_image_dual_set.h"

// Holds two lists of file paths, one per side, and a single frame index shared by both, so a frame
// pairs the entries at the same position. The calls that load a set begin with Clear() and mark it
// valid only once there is something in it; while it is invalid the accessors give empty results
// or false. The set is as long as its longer side, and a position past the end of the shorter side
// is a legal frame with an empty path there.
mokq_ImageDualSet::mokq_ImageDualSet() = default;

void mokq_ImageDualSet::Clear()
{
    valid = false;
    from_dirs = false;
    current_frame = 0;
    for (int s = 0; s < 2; ++s) {
        dirs[s].clear();
        files[s].clear();
    }
}

// One side may be empty: the set is still valid, with one frame in which that side has no file.
// Paths are made absolute, but whether the files exist is not tested.
void mokq_ImageDualSet::setImagePair(const QString& first, const QString& second)
{
    Clear();
    const QString paths[2] = {first, second};
    for (int s = 0; s < 2; ++s) {
        if (paths[s].isEmpty())
            continue;
        const QFileInfo fi(paths[s]);
        files[s] << fi.absoluteFilePath();
        dirs[s] = fi.absolutePath();
    }
    valid = !files[0].isEmpty() || !files[1].isEmpty();
}

namespace {

// Image files of one directory in natural order, as full paths (see
// listImageFiles_MI for which entries count). Empty when the directory
// cannot be read.
QStringList listFrames(const QString& dir_path, QString* absolute)
{
    struct stat st;
    // stat() follows symbolic links, so a link to a directory passes. A missing path or a plain
    // file gives an empty list and leaves *absolute untouched.
    if (dir_path.isEmpty() || ::stat(encodeFileName_MI(dir_path).constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return {};
    QStringList names;
    if (!listImageFiles_MI(dir_path, &names))
        return {};
    *absolute = QDir::cleanPath(QDir(dir_path).absolutePath());
    QStringList paths;
    paths.reserve(names.size());
    // The root already ends in a slash; adding another would give "//name" instead of "/name".
    const QString prefix = *absolute == QLatin1String("/") ? *absolute : *absolute + QLatin1Char('/');
    for (const QString& n : names)
        paths << prefix + n;
    return paths;
}

} // namespace

bool mokq_ImageDualSet::setImageDirs(const QString& first, const QString& second)
{
    Clear();
    const QString paths[2] = {first, second};
    for (int s = 0; s < 2; ++s) {
        files[s] = listFrames(paths[s], &dirs[s]);
        if (files[s].isEmpty()) {
            // Drops the first side too when the second fails, so no half-loaded set remains.
            Clear();
            return false;
        }
    }
    from_dirs = true;
    valid = true;
    return true;
}

// Stores locations and lists exactly as passed, without sorting them or making paths absolute, so
// the caller's order decides which frames are paired.
bool mokq_ImageDualSet::setFrameLists(const QString& first_location, const QStringList& first_files,
                                      const QString& second_location, const QStringList& second_files)
{
    Clear();
    if (first_files.isEmpty() || second_files.isEmpty())
        return false;
    dirs[0] = first_location;
    dirs[1] = second_location;
    files[0] = first_files;
    files[1] = second_files;
    from_dirs = true;
    valid = true;
    return true;
}

bool mokq_ImageDualSet::Valid() const
{
    return valid;
}

int mokq_ImageDualSet::getFilesSize() const
{
    if (!valid)
        return 0;
    return std::max(files[0].size(), files[1].size());
}

int mokq_ImageDualSet::getFilesSize(int side) const
{
    if (!valid || side < 0 || side > 1)
        return 0;
    return files[side].size();
}

bool mokq_ImageDualSet::getCurrentFile(int side, QString& path) const
{
    path.clear();
    // current_frame is public and can be changed without a check, so its range is tested on each
    // read. The limit is the longer side, not this one.
    if (!valid || side < 0 || side > 1 || current_frame < 0 || current_frame >= getFilesSize())
        return false;
    // value() gives an empty string past the end: with 5 and 3 files, frame 4 has a path on side 0
    // and an empty one on side 1, and both calls return true.
    path = files[side].value(current_frame);
    return true;
}

bool mokq_ImageDualSet::getCurrentFiles(QString& first, QString& second) const
{
    QString paths[2];
    if (!getCurrentFile(0, paths[0]) || !getCurrentFile(1, paths[1])) {
        first.clear();
        second.clear();
        return false;
    }
    first = paths[0].isEmpty() ? QString() : QFileInfo(paths[0]).fileName();
    second = paths[1].isEmpty() ? QString() : QFileInfo(paths[1]).fileName();
    return true;
}

// Unlike getCurrentFile, an index past the end of this side's own list fails, even when the other
// side is longer. With a null path the call only tests whether the entry exists.
bool mokq_ImageDualSet::getFrameFile(int side, int index, QString* path) const
{
    if (path)
        path->clear();
    if (!valid || side < 0 || side > 1 || index < 0 || index >= files[side].size())
        return false;
    if (path)
        *path = files[side].at(index);
    return true;
}

QString mokq_ImageDualSet::getImgDir(int side) const
{
    if (!valid || side < 0 || side > 1)
        return QString();
    return dirs[side];
}

QString mokq_ImageDualSet::GetFrameString() const
{
    if (!valid)
        return QString();
    return QStringLiteral("%1 / %2").arg(current_frame + 1).arg(getFilesSize());
}

bool mokq_ImageDualSet::ShiftCurrentFrame(int delta)
{
    if (!valid || delta == 0)
        return false;
    // Added in 64 bits so that a large delta cannot overflow int before the range test.
    const qint64 target = (qint64)current_frame + delta;
    if (target < 0 || target >= getFilesSize())
        return false;
    current_frame = (int)target;
    return true;
}

bool mokq_ImageDualSet::SetCurrentFrame(int index)
{
    if (!valid || index < 0 || index >= getFilesSize())
        return false;
    current_frame = index;
    return true;
}

namespace {

// Only ASCII digits form number runs. Other scripts' digits compare as text:
// mixing them into runs would make the order cyclic (and std::sort unsafe).
bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

} // namespace

bool mokq_ImageDualSet::naturalLess(const QString& a, const QString& b)
{
    const int na = a.size();
    const int nb = b.size();
    int i = 0, j = 0;
    while (i < na && j < nb) {
        const QChar ca = a.at(i);
        const QChar cb = b.at(j);
        if (isAsciiDigit(ca) && isAsciiDigit(cb)) {
            // Compare the two digit runs by value: skip leading zeros, then
            // the longer run is larger, else the first differing digit.
            int si = i, sj = j;
            while (si < na && a.at(si) == QLatin1Char('0'))
                ++si;
            while (sj < nb && b.at(sj) == QLatin1Char('0'))
                ++sj;
            int ei = si, ej = sj;
            while (ei < na && isAsciiDigit(a.at(ei)))
                ++ei;
            while (ej < nb && isAsciiDigit(b.at(ej)))
                ++ej;
            // With leading zeros skipped, more digits mean a larger value, and no number is
            // converted that could overflow: "2" against "10" is 1 digit against 2, so "frame2"
            // comes first. A run of zeros only has length 0 here.
            if (ei - si != ej - sj)
                return ei - si < ej - sj;
            for (int k = 0; k < ei - si; ++k) {
                const ushort da = a.at(si + k).unicode();
                const ushort db = b.at(sj + k).unicode();
                if (da != db)
                    return da < db;
            }
            i = ei;
            j = ej;
            continue;
        }
        const QChar fa = ca.toCaseFolded();
        const QChar fb = cb.toCaseFolded();
        if (fa != fb)
            return fa.unicode() < fb.unicode();
        ++i;
        ++j;
    }
    if ((i < na) != (j < nb))
        return i >= na;  // the one that ran out first is a prefix
    // Equal in natural order ("a01" and "a1", "A" and "a"): fall back to
    // code units so that the order is total.
    return a < b;
}

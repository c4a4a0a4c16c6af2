// The default number of frames tweyn-compare compares at a time.

// std
#include <algorithm>
#include <cmath>
#include <cstring>

// POSIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt
#include <QFile>

// Local
#include "compare_jobs.h"
#include "mok_frame_listing.h"

namespace {

// Width and height from a PNG's IHDR or a JPEG's frame header; false for
// other formats or a file that cannot be read.
bool headerSize(const QString& path, qint64* width, qint64* height)
{
    // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer.
    const int fd = ::open(encodeFileName_MI(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray head(65536, 0);
    const ssize_t n = ::read(fd, head.data(), (size_t)head.size());
    ::close(fd);
    // A PNG's height ends at byte 24, so fewer bytes are no use; a failed read (-1) ends here too.
    if (n < 24)
        return false;
    const uchar* b = reinterpret_cast<const uchar*>(head.constData());
    auto be32 = [&](int at) { return (qint64)b[at] << 24 | (qint64)b[at + 1] << 16 | (qint64)b[at + 2] << 8 | b[at + 3]; };
    if (std::memcmp(b, "\x89PNG\r\n\x1a\n", 8) == 0 && std::memcmp(b + 12, "IHDR", 4) == 0) {
        *width = be32(16);
        *height = be32(20);
        return true;
    }
    if (b[0] == 0xFF && b[1] == 0xD8) {
        // Walks the segments from the one after the start marker. A length counts its own two
        // bytes but not the marker's, so a 16-byte segment at 2 leads to 20. Even a length of 0
        // advances by 2, so the loop ends.
        for (ssize_t at = 2; at + 9 < n;) {
            if (b[at] != 0xFF)
                return false;
            const uchar marker = b[at + 1];
            const int length = b[at + 2] << 8 | b[at + 3];
            // C0 to CF are frame headers except C4 (Huffman tables), C8 (reserved) and CC
            // (arithmetic coding conditions).
            if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
                *height = b[at + 5] << 8 | b[at + 6];
                *width = b[at + 7] << 8 | b[at + 8];
                return true;
            }
            at += 2 + length;
        }
    }
    // Also reached when long metadata pushes the frame header beyond the bytes read; the caller
    // then estimates from the file size.
    return false;
}

} // namespace

qint64 availableMemory()
{
    QFile file(QStringLiteral("/proc/meminfo"));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    // The figure is in units of 1024 bytes, hence the factor.
    for (const QByteArray& line : file.readAll().split('\n'))
        if (line.startsWith("MemAvailable:"))
            return line.mid(13).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

int defaultCompareJobs(const std::vector<compare_row>& frames, int cores, qint64 available)
{
    if (frames.empty())
        return cores;
    qint64 frame_bytes = 0, pixels = 0;
    // With one or two frames some indexes repeat, which does not matter because only maxima are
    // kept.
    for (size_t i : {(size_t)0, frames.size() / 2, frames.size() - 1}) {
        qint64 bytes = 0, most = 0;
        for (const QString& path : frames[i].paths) {
            qint64 w = 0, h = 0;
            struct stat st;
            if (path.isEmpty() || ::stat(encodeFileName_MI(path).constData(), &st) != 0)
                continue;
            if (!headerSize(path, &w, &h))
                w = h = (qint64)std::sqrt((double)st.st_size);  // unknown format: about one byte a pixel
            // Two 1920 x 1080 sides come to about 58 MB here, and the difference planes below add
            // 12 MB, besides the files.
            bytes += st.st_size + w * h * (6 + 8);
            most = std::max(most, w * h);
        }
        frame_bytes = std::max(frame_bytes, bytes + most * 6);
        pixels = std::max(pixels, most);
    }
    // At least one job remains even when a single frame exceeds half the memory. An `available` of
    // 0 sets no bound either.
    int jobs = cores;
    if (available > 0 && frame_bytes > 0)
        jobs = (int)std::max<qint64>(1, std::min<qint64>(jobs, available / 2 / frame_bytes));
    // 1920 x 1080 is just under this limit and 3840 x 2160 over it. The quarter is rounded up: 6
    // cores give 2 jobs.
    if (pixels >= 2 * 1024 * 1024)
        jobs = std::min(jobs, std::max(1, (cores + 3) / 4));
    return jobs;
}


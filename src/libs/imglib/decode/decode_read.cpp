// Reading the file and recognising its format from the leading bytes.

// std
#include <algorithm>
#include <cerrno>
#include <cstring>

// POSIX
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt
#include <QFile>

// Local
#include "mok_decode.h"
#include "mok_decode_p.h"
#include "mok_frame_listing.h"
#include "mok_formats_p.h"
#include "mokq_matrix.h"

namespace mok_decode {

// Loads a whole image file into a reusable memory block and names an image format from its leading
// bytes. readRegularFile() checks the opened file, has FileBuffer::reserve() provide room for its
// full size, and lets checkFileHead() reject a larger file before the rest is read. The pointer it
// hands out belongs to the buffer, so it dies when the buffer grows, is released or is destroyed.
// sniffImageFormat_MI() shares no state with this and looks only at the bytes it is given.
FileBuffer::~FileBuffer()
{
    release();
}

void FileBuffer::release()
{
    // Both kinds of block from reserve() end here, so capacity must hold the rounded size that was
    // mapped, not the size asked for.
    if (data)
        mokq_matrix_detail::unmapBlock(data, capacity);
    // Clearing both fields makes a second release, such as the destructor's after trim(), do
    // nothing.
    data = nullptr;
    capacity = 0;
}

char* FileBuffer::reserve(size_t bytes)
{
    // A block that is large enough is reused as it is, old bytes included. Growing drops the old
    // block first, so its contents are lost, and a failed mapping leaves the buffer empty.
    if (bytes > capacity) {
        release();
        constexpr size_t kHugePage = mokq_matrix_detail::kHugePage;
        if (bytes < kHugePage) {
            // Ordinary pages below one huge page: a huge page is resident
            // whole, and every thread that ever read a small file would
            // keep one.
            constexpr size_t kPage = 4096;
            // Rounds up to whole pages: 5000 bytes give 9095 with the low 12 bits cleared, which
            // is 8192.
            const size_t rounded = (bytes + kPage - 1) & ~(kPage - 1);
            void* p = ::mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (p == MAP_FAILED)
                return nullptr;
            data = static_cast<char*>(p);
            capacity = rounded;
            return data;
        }
        const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
        data = static_cast<char*>(mokq_matrix_detail::mapBlock(rounded));
        if (!data)
            return nullptr;
        capacity = rounded;
    }
    return data;
}

void FileBuffer::trim()
{
    // A block up to this size stays mapped for the next file.
    if (capacity > kKeptBufferBytes)
        release();
}

bool readRegularFile(const QString& path, FileBuffer& buffer, const char** data, qint64* size,
                     QDateTime* modified, QString* error)
{
    const QByteArray native = encodeFileName_MI(path);
    if (native.isEmpty()) {
        setError(error, QStringLiteral("No file name"));
        return false;
    }
    // O_NONBLOCK keeps the open from waiting on a FIFO that has no writer; the check for a regular
    // file then turns it away.
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        setError(error, QStringLiteral("Cannot open the file: %1").arg(QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    struct stat st;
    // Asking the descriptor rather than the path ties these checks to the very file that is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        setError(error, QStringLiteral("Not a regular file"));
        return false;
    }
    if (st.st_size <= 0) {
        ::close(fd);
        setError(error, QStringLiteral("Empty file"));
        return false;
    }
    if (st.st_size > kMaxImageFileBytes) {
        ::close(fd);
        setError(error, QStringLiteral("File too large"));
        return false;
    }
    char* target = buffer.reserve((size_t)st.st_size);
    if (!target) {
        ::close(fd);
        setError(error, QStringLiteral("Out of memory"));
        return false;
    }
    // The header first, then the rest; a file that shrinks while it is
    // read is decoded as far as it goes.
    qint64 done = 0;
    // True only once `end` is reached; at end of file or on an error `done` still counts the bytes
    // that arrived.
    auto read_up_to = [&](qint64 end) {
        while (done < end) {
            const ssize_t got = ::read(fd, target + done, (size_t)(end - done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            done += got;
        }
        return true;
    };
    // A file that fits within the head is complete after the first read and skips checkFileHead().
    if (read_up_to(std::min<qint64>(st.st_size, kFileHeadBytes)) && done < st.st_size) {
        if (!checkFileHead(target, done, st.st_size, error)) {
            ::close(fd);
            return false;
        }
        read_up_to(st.st_size);
    }
    ::close(fd);
    if (done <= 0) {
        setError(error, QStringLiteral("Cannot read the file"));
        return false;
    }
    *data = target;
    *size = done;
    *modified = QDateTime::fromSecsSinceEpoch((qint64)st.st_mtim.tv_sec)
                    .addMSecs(st.st_mtim.tv_nsec / 1000000);
    return true;
}

} // namespace mok_decode

using namespace mok_decode;

QString sniffImageFormat_MI(const QByteArray& head)
{
    const auto* d = reinterpret_cast<const unsigned char*>(head.constData());
    const int n = head.size();
    // The length is tested first, so a short head is never read past its end; it is passed
    // explicitly because some signatures contain zero bytes.
    auto starts = [&](const char* magic, int len) {
        return n >= len && std::memcmp(d, magic, (size_t)len) == 0;
    };
    QString coder;
    if (starts("\x89PNG\r\n\x1a\n", 8))
        coder = "PNG";
    else if (starts("\xff\xd8\xff", 3))
        coder = "JPEG";
    else if (starts("II*\0", 4) || starts("MM\0*", 4) || starts("II+\0", 4) || starts("MM\0+", 4))
        coder = "TIFF";
    else if (starts("GIF87a", 6) || starts("GIF89a", 6))
        coder = "GIF";
    else if (starts("BM", 2) && n >= 26)
        coder = "BMP";
    else if (n >= 12 && starts("RIFF", 4) && std::memcmp(d + 8, "WEBP", 4) == 0)
        coder = "WEBP";
    else if (starts("SDPX", 4) || starts("XPDS", 4))
        coder = "DPX";
    else if (starts("\x76\x2f\x31\x01", 4))
        coder = sniffExr(head);
    else if (starts("#?RADIANCE", 10) || starts("#?RGBE", 6))
        coder = "HDR";
    else if (n >= 2 && d[0] == 'P')
        coder = sniffPnm(head);
    else
        coder = sniffTga(head);
    // A recognised format without an available coder gives the same empty result as an unknown
    // one.
    if (coder.isEmpty() || !coderAvailable_P(coder))
        return QString();
    return coder;
}

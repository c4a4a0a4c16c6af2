/*
 * Gives a sequence comparison its frames, from a directory's image files or from one video, behind
 * one interface. open() picks the kind and returns a source that is ready to decode. A directory
 * frame is loaded from its own file by each decode() call. A video keeps a pool of readers under
 * `lock`: decode() borrows one through takeReader(), decodes on it with the lock released, returns
 * it through giveBack(), and converts the picture afterwards. setConcurrency() sizes that pool, so
 * it comes before decoding.
 */
#include "frame_source.h"

// std
#include <algorithm>

// Qt
#include <QDir>
#include <QFileInfo>

// Local
#include "mokimglib.h"

QString frame_source::timeStamp(int) const
{
    return QString();
}

QString frame_source::timeCode(int) const
{
    return QString();
}

double frame_source::frameRate() const
{
    return 0;
}

void frame_source::setConcurrency(int, int, int)
{
}

size_t frame_source::memoryBytes() const
{
    return 0;
}

size_t video_frame_source::memoryBytes() const
{
    // Counts idle readers and those lent out alike. With one of each, 4 decoder threads and 8-bit
    // 1920x1080 pictures of 3,110,400 bytes, it gives 2 * (4 + 6) * 3,110,400 = 62,208,000 bytes.
    // A setting of 0 threads, the decoder's choice, is reckoned as kDefaultDecoderThreads.
    std::lock_guard<std::mutex> guard(lock);
    const int threads = decoder_threads > 0 ? decoder_threads : kDefaultDecoderThreads;
    return (size_t)(idle.size() + (size_t)readers_out) * (size_t)(threads + kPicturesHeld) * picture_bytes;
}

void video_frame_source::setConcurrency(int threads, int threads_each, int follow_frames)
{
    // At least one reader must be allowed: with none, a thread that finds nothing idle would wait
    // in takeReader() with nobody to wake it.
    max_readers = std::max(1, threads);
    decoder_threads = std::max(0, threads_each);
    follow = std::max(0, follow_frames);
}

void frame_source::fileStamp(int n, qint64* size, qint64* time) const
{
    const QString path = framePath(n);
    const QFileInfo file(path);
    if (path.isEmpty() || !file.exists()) {
        *size = -1;
        *time = 0;
        return;
    }
    *size = file.size();
    *time = file.lastModified().toMSecsSinceEpoch();
}

bool frame_source::isVideoFile(const QString& path)
{
    return mok_VideoReader::looksLikeVideo(path);
}

std::shared_ptr<frame_source> frame_source::open(const QString& path, QString* error)
{
    const QFileInfo info(path);
    if (info.isDir()) {
        auto source = std::make_shared<directory_frame_source>();
        if (source->openDirectory(path))
            return source;
        if (error)
            *error = QStringLiteral("%1: cannot read the directory, or it holds no image file").arg(path);
        return nullptr;
    }
    if (info.isFile() && !isVideoFile(path)) {
        if (error)
            *error = QStringLiteral("%1: an image file, not a video or a directory").arg(path);
        return nullptr;
    }
    auto source = std::make_shared<video_frame_source>();
    QString reason;
    if (source->openVideo(path, &reason))
        return source;
    if (error)
        *error = QStringLiteral("%1: %2").arg(path, reason);
    return nullptr;
}

bool directory_frame_source::openDirectory(const QString& path)
{
    // The set is given the same directory for both sides and only side 0 is read from it. The
    // members change after it succeeds, so a failed call leaves an earlier list as it was.
    mokq_ImageDualSet set;
    if (!set.setImageDirs(path, path))
        return false;
    directory = path;
    files.clear();
    for (int i = 0; i < set.getFilesSize(0); ++i) {
        QString file;
        set.getFrameFile(0, i, &file);
        files << file;
    }
    return true;
}

QString directory_frame_source::framePath(int n) const
{
    return n >= 0 && n < files.size() ? files[n] : QString();
}

QString directory_frame_source::frameName(int n) const
{
    return n >= 0 && n < files.size() ? QFileInfo(files[n]).fileName() : QString();
}

bool directory_frame_source::decode(int n, mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                                    mokq_ImageMatrix* blue, QString* error)
{
    const QString path = framePath(n);
    if (path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no frame %1").arg(n + 1);
        return false;
    }
    return magickLoadImage_MI(path, info, red, green, blue, error);
}

video_frame_source::video_frame_source() = default;

// Defined here, where mok_VideoReader is complete: the header only declares it, and destroying the
// unique_ptr in each Reader needs the full type.
video_frame_source::~video_frame_source() = default;

bool video_frame_source::openVideo(const QString& path, QString* error)
{
    auto reader = std::make_unique<mok_VideoReader>();
    reader->setDecoderThreads(decoder_threads);
    if (!reader->open(path, error))
        return false;
    file = path;
    frame_count = reader->frameCount();
    rate = reader->stream().frameRate();
    const mok_VideoStreamInfo& stream = reader->stream();
    // 4:2:0 stores one and a half samples per pixel, in two bytes each above 8 bits: 1920x1080
    // takes 3,110,400 bytes at 8 bits and 6,220,800 at 10.
    picture_bytes = (size_t)stream.width * (size_t)stream.height * 3 / 2 * (stream.depth > 8 ? 2 : 1);
    time_stamps.clear();
    time_codes.clear();
    for (int n = 0; n < frame_count; ++n) {
        time_stamps << reader->timeStamp(n);
        time_codes << reader->timeCode(n);
    }
    const QFileInfo info(path);
    std::lock_guard<std::mutex> guard(lock);
    opened_size = info.size();
    opened_time = info.lastModified().toMSecsSinceEpoch();
    idle.clear();
    // The reader used for probing becomes the first idle one. The raised generation marks readers
    // lent out before this call as stale, and giveBack() does not keep them.
    idle.push_back(Reader{std::move(reader), ++generation});
    return true;
}

QString video_frame_source::framePath(int n) const
{
    return n >= 0 && n < frame_count ? file : QString();
}

QString video_frame_source::frameName(int n) const
{
    if (n < 0 || n >= frame_count)
        return QString();
    return QFileInfo(file).fileName() + QLatin1Char('@') + time_stamps[n];
}

QString video_frame_source::timeStamp(int n) const
{
    return n >= 0 && n < frame_count ? time_stamps[n] : QString();
}

QString video_frame_source::timeCode(int n) const
{
    return n >= 0 && n < frame_count ? time_codes[n] : QString();
}

// The idle reader standing nearest before frame n, else any idle one, else
// a new one while fewer than max_readers are open; waits otherwise. Readers
// of a file since changed on disk are closed first.
video_frame_source::Reader video_frame_source::takeReader(int n, QString* error)
{
    const QFileInfo info(file);
    const qint64 size = info.size(), time = info.lastModified().toMSecsSinceEpoch();
    std::unique_lock<std::mutex> guard(lock);
    if (size != opened_size || time != opened_time) {
        idle.clear();
        opened_size = size;
        opened_time = time;
        ++generation;
    }
    for (;;) {
        // The idle reader standing nearest before n.
        size_t best = 0;
        // -1 means that no idle reader stands before n; `best` then stays 0 and any idle one
        // serves. For n = 60 and readers at 10, 50 and 90 the gaps are 50, 10 and none, so the one
        // at 50 is chosen.
        int best_gap = -1;
        for (size_t i = 0; i < idle.size(); ++i) {
            const int position = idle[i].reader->position();
            const int gap = position >= 0 && position < n ? n - position : -1;
            if (gap > 0 && (best_gap < 0 || gap < best_gap)) {
                best = i;
                best_gap = gap;
            }
        }
        // A busy reader that will stand nearer before n: decoding on from it
        // beats a seek (and the decode from a key frame) on another.
        int busy_gap = -1;
        // With n = 100 and the default reach of 32, a reader busy on frame 95 gives a gap of 5 and
        // beats an idle one at 90, so the thread waits. One busy on 60 is 40 frames off and is
        // passed over.
        for (int target : targets_out)
            if (target < n && n - target <= follow && (busy_gap < 0 || n - target < busy_gap))
                busy_gap = n - target;
        bool follow = busy_gap > 0 && (best_gap < 0 || busy_gap < best_gap);
        // A thread waiting for a frame between that reader and n goes
        // first: it decodes on from there, and n after it.
        if (best_gap > 0)
            for (int waiting : targets_waiting)
                follow = follow || (waiting < n && n - waiting < best_gap);
        if (!follow && !idle.empty()) {
            Reader taken = std::move(idle[best]);
            idle.erase(idle.begin() + (ptrdiff_t)best);
            ++readers_out;
            targets_out.push_back(n);
            return taken;
        }
        // Without `follow`, this is reached only when nothing is idle, so readers_out is the
        // number open. The slot is taken before the lock is let go, so threads arriving during the
        // open cannot exceed max_readers.
        if (!follow && readers_out < max_readers) {
            ++readers_out;
            targets_out.push_back(n);
            const int opened_generation = generation;
            guard.unlock();
            Reader made{std::make_unique<mok_VideoReader>(), opened_generation};
            made.reader->setDecoderThreads(decoder_threads);
            if (!made.reader->open(file, error)) {
                guard.lock();
                --readers_out;
                targets_out.erase(std::find(targets_out.begin(), targets_out.end(), n));
                reader_returned.notify_all();
                return Reader();
            }
            return made;
        }
        // Listing n lets threads after later frames hold back for this one. After a wake the whole
        // choice is made again, as idle readers and targets may have changed; find() removes a
        // single entry, since two threads may want the same frame.
        targets_waiting.push_back(n);
        reader_returned.wait(guard);
        targets_waiting.erase(std::find(targets_waiting.begin(), targets_waiting.end(), n));
    }
}

void video_frame_source::giveBack(Reader reader, int n)
{
    std::lock_guard<std::mutex> guard(lock);
    --readers_out;
    const auto target = std::find(targets_out.begin(), targets_out.end(), n);
    if (target != targets_out.end())
        targets_out.erase(target);
    if (reader.reader && reader.generation == generation)
        idle.push_back(std::move(reader));
    // All are woken, as each waiter wants its own frame: a single one might look, decide to wait
    // on, and leave a usable reader unclaimed.
    reader_returned.notify_all();
}

bool video_frame_source::decode(int n, mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                                mokq_ImageMatrix* blue, QString* error)
{
    if (n < 0 || n >= frame_count) {
        if (error)
            *error = QStringLiteral("no frame %1 (the video has %2)").arg(n + 1).arg(frame_count);
        return false;
    }
    Reader reader = takeReader(n, error);
    if (!reader.reader)
        return false;
    // The reader goes back once the frame is decoded: the next frame
    // decodes on it while this one turns into RGB.
    mok_VideoPicture picture;
    const bool decoded = reader.reader->decodePicture(n, &picture, error);
    giveBack(std::move(reader), n);
    if (!decoded) {
        // An empty picture frees the planes and clears `info`, as a failed read does.
        mok_VideoReader::convertPicture(mok_VideoPicture(), info, red, green, blue);
        return false;
    }
    return mok_VideoReader::convertPicture(picture, info, red, green, blue, error);
}

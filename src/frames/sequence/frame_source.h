#pragma once

// std
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Qt
#include <QDateTime>
#include <QString>
#include <QStringList>

class mokq_ImageInfo;
class mokq_ImageMatrix;
class mok_VideoReader;

// The frames of one side of a sequence comparison: the image files of a
// directory in natural order, or the frames of a video file in
// presentation order. Frame numbers are 0-based. decode() may be called
// from several threads at once.
class frame_source
{
public:
    virtual ~frame_source() = default;

    virtual bool isVideo() const = 0;
    virtual int frameCount() const = 0;
    // The file frame n is read from; "" outside the sequence.
    virtual QString framePath(int n) const = 0;
    // The name listed for frame n: the file name, or for a video its file
    // name and the frame's time stamp.
    virtual QString frameName(int n) const = 0;
    // "HH:MM:SS.mmm" from frame 0 for video frames, "" for files.
    virtual QString timeStamp(int n) const;
    // "HH:MM:SS:FF" for video frames, "" for files.
    virtual QString timeCode(int n) const;
    // The sequence's own rate in frames per second, 0 when it has none.
    virtual double frameRate() const;
    // The directory, or the video file.
    virtual QString location() const = 0;
    // Threads that will decode at once, the decoder threads each may use
    // (0: the decoder's choice), and how far after a frame being read a
    // thread waits for that decode to go on from rather than seeking on
    // its own (0: never waits). Set before decoding starts.
    virtual void setConcurrency(int threads, int decoder_threads, int follow_frames);

    // Bytes the source holds for decoding (a video's readers and their
    // pictures), an estimate; 0 for files read one by one.
    virtual size_t memoryBytes() const;

    // Size and modification time (ms since the epoch) of frame n's file
    // now: what a cached frame is checked against. -1 and 0 when absent.
    void fileStamp(int n, qint64* size, qint64* time) const;

    // Decodes frame n into the planes; false with a reason on failure.
    virtual bool decode(int n, mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                        mokq_ImageMatrix* blue, QString* error) = 0;

    // The source of a directory of image files or of a video file; null
    // with a reason naming the path when it is neither or unreadable.
    static std::shared_ptr<frame_source> open(const QString& path, QString* error);
    // True when `path` is taken as a video rather than an image.
    static bool isVideoFile(const QString& path);
};

class directory_frame_source : public frame_source
{
public:
    // False when the directory cannot be read or holds no image file.
    bool openDirectory(const QString& path);

    bool isVideo() const override { return false; }
    int frameCount() const override { return files.size(); }
    QString framePath(int n) const override;
    QString frameName(int n) const override;
    QString location() const override { return directory; }
    bool decode(int n, mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                mokq_ImageMatrix* blue, QString* error) override;

private:
    QString directory;
    QStringList files;
};

// Keeps a few readers of the file open, so that threads reading at
// different places each decode forward from where their reader stands.
// A file changed on disk is opened again before its next frame is read.
class video_frame_source : public frame_source
{
public:
    video_frame_source();
    ~video_frame_source() override;

    bool openVideo(const QString& path, QString* error);

    bool isVideo() const override { return true; }
    int frameCount() const override { return frame_count; }
    QString framePath(int n) const override;
    QString frameName(int n) const override;
    QString timeStamp(int n) const override;
    QString timeCode(int n) const override;
    double frameRate() const override { return rate; }
    QString location() const override { return file; }
    bool decode(int n, mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                mokq_ImageMatrix* blue, QString* error) override;

    // Readers open at most unless setConcurrency() says otherwise: beyond
    // this a thread waits for one.
    static constexpr int kDefaultReaders = 4;
    // A thread wanting a frame at most this far after one a busy reader is
    // reading waits for that reader rather than seeking with another.
    static constexpr int kFollowFrames = 32;
    // Decoder threads of each reader unless setConcurrency() says otherwise:
    // a reader only decodes (the conversion to RGB runs beside it), and
    // each thread holds pictures of its own.
    static constexpr int kDefaultDecoderThreads = 4;
    void setConcurrency(int threads, int decoder_threads, int follow_frames) override;
    // The readers open, each holding about kPicturesHeld pictures besides
    // one per decoder thread (references, a picture given out, one being
    // decoded) at the stream's size and depth in 4:2:0.
    size_t memoryBytes() const override;
    static constexpr int kPicturesHeld = 6;

private:
    struct Reader
    {
        std::unique_ptr<mok_VideoReader> reader;
        int generation = 0;  // of the file it was opened on
    };
    Reader takeReader(int n, QString* error);
    void giveBack(Reader reader, int n);

    QString file;
    int frame_count = 0;
    double rate = 0;
    size_t picture_bytes = 0;
    QStringList time_stamps;
    QStringList time_codes;
    int decoder_threads = kDefaultDecoderThreads;
    int max_readers = kDefaultReaders;
    int follow = kFollowFrames;

    mutable std::mutex lock;
    std::condition_variable reader_returned;
    std::vector<Reader> idle;   // guarded by lock
    int readers_out = 0;        // guarded by lock
    std::vector<int> targets_out;  // frames the readers out are reading; guarded by lock
    std::vector<int> targets_waiting;  // frames of the threads waiting for a reader; guarded by lock
    // The file as the readers of this generation opened it; a new
    // generation starts when it changes on disk. Guarded by lock.
    int generation = 0;
    qint64 opened_size = -1;
    qint64 opened_time = 0;
};

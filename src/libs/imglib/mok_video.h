#pragma once

// std
#include <memory>

// Qt
#include <QString>

class mokq_ImageInfo;
class mokq_ImageMatrix;

// What a video stream declares, or what was assumed where it declares nothing.
struct mok_VideoStreamInfo
{
    QString container;        // demuxer name, e.g. "mov,mp4,m4a,3gp,3g2,mj2"
    QString codec;            // e.g. "h264"
    QString codec_description;
    QString pixel_format;     // e.g. "yuv420p10le"
    int width = 0;
    int height = 0;
    int depth = 8;            // bits per sample of the stream
    int rate_num = 0;         // frame rate as a fraction; 0/0 when unknown
    int rate_den = 0;
    int frame_count = 0;
    QString start_time_code;  // the container's time code of frame 0, "" when none
    bool rgb = false;         // the samples are RGB (no matrix applies)
    QString matrix;           // "BT.601", "BT.709", "BT.2020" (YUV streams)
    bool full_range = false;  // 0..2^depth-1 instead of 16..235 (scaled to the depth)
    QString transfer;         // as declared ("bt709", "smpte2084", ...), "" when unknown
    QString primaries;        // as declared, "" when unknown
    bool matrix_assumed = false;  // no matrix declared: BT.709 from 1280 x 720 up, else BT.601
    bool range_assumed = false;   // no range declared: limited

    double frameRate() const { return rate_den > 0 ? (double)rate_num / rate_den : 0.0; }
};

// A frame decoded by a mok_VideoReader and not yet turned into RGB
// planes: decodePicture() gives it out, convertPicture() turns it into
// planes on any thread while the reader decodes on. Holds a reference to
// the decoder's picture buffers. Move-only.
class mok_VideoPicture
{
public:
    mok_VideoPicture();
    ~mok_VideoPicture();
    mok_VideoPicture(mok_VideoPicture&& other) noexcept;
    mok_VideoPicture& operator=(mok_VideoPicture&& other) noexcept;

    bool isEmpty() const;
    // The frame's number in presentation order; -1 when empty.
    int frame() const;

private:
    friend class mok_VideoReader;
    struct Data;
    std::unique_ptr<Data> d;
};

// Reads the frames of one video file into three 16-bit planes (row 0 at
// the bottom), through FFmpeg's libavformat, libavcodec and libswscale.
// Frame n is the n-th frame in presentation order, exactly, whatever the
// order of the reads: a read that cannot continue decoding forward seeks
// to the last key frame before the frame and decodes from there. YUV is
// turned into RGB with the stream's matrix and range; the samples keep the
// stream's depth (8, 10, 12 bits scaled to 16 bits, as the image decoders
// do). One reader serves one thread at a time.
class mok_VideoReader
{
public:
    mok_VideoReader();
    ~mok_VideoReader();
    mok_VideoReader(const mok_VideoReader&) = delete;
    mok_VideoReader& operator=(const mok_VideoReader&) = delete;

    // Opens the file and indexes its packets. False with a reason naming
    // what is refused (no video stream, no decoder, over the pixel budget,
    // no frames) and the reader closed.
    bool open(const QString& path, QString* error = nullptr);
    void close();
    bool isOpen() const;
    QString path() const;
    const mok_VideoStreamInfo& stream() const;
    int frameCount() const;

    // Presentation time of frame n in seconds from frame 0; -1 outside.
    double frameSeconds(int n) const;
    // "HH:MM:SS.mmm" of frameSeconds(n).
    QString timeStamp(int n) const;
    // "HH:MM:SS:FF" of frame n counted from the stream's own start time
    // code (or from 00:00:00:00), ';' before the frames when drop-frame.
    QString timeCode(int n) const;

    // Decodes frame n into the planes and fills `info` (file fields and
    // the video fields included). On failure frees the planes, clears
    // `info` and writes a reason to `error`.
    bool readFrame(int n, mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                   mokq_ImageMatrix* blue, QString* error = nullptr);

    // readFrame() in two halves: the decode, which needs the reader, and the
    // conversion, which does not (it may run on any thread, several at
    // once, while this reader decodes the next frame). Together they give
    // the same planes and information as readFrame(). On failure the
    // picture is empty, or the planes freed and `info` cleared.
    bool decodePicture(int n, mok_VideoPicture* picture, QString* error = nullptr);
    static bool convertPicture(const mok_VideoPicture& picture, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                               mokq_ImageMatrix* green, mokq_ImageMatrix* blue, QString* error = nullptr);

    // The frame the last read gave out, -1 when none since open() or a
    // failed read; reading a later frame of the same stretch continues
    // from there without a seek.
    int position() const;

    // Decoder threads of libavcodec; 0 lets it choose. Applies to the next open().
    void setDecoderThreads(int threads);
    // Threads that turn one picture into RGB (slices of its rows); 0 (the
    // default) a quarter of the cores, 1 to 4. The planes are the same
    // whatever the number. Applies to pictures decoded from now on.
    void setConversionThreads(int threads);

    // Counters since open(): seeks made and frames decoded (those passed
    // over on the way to a wanted frame included).
    int seeks() const;
    int decodedFrames() const;

    // True when the file is not an image the image decoders take and its
    // name or first bytes belong to a video container libavformat knows.
    static bool looksLikeVideo(const QString& path);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

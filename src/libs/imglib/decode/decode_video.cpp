// Frames of video files through libavformat, libavcodec and libswscale.
//
// open() reads every packet of the video stream once (no decoding) to list
// the frames in presentation order and the key frames in decoding order.
// readFrame(n) decodes forward from where the decoder stands when frame n
// lies ahead in the same stretch after a key frame; otherwise it seeks to
// the last key frame whose picture comes no later than frame n, skips the
// packets before that key frame and decodes forward, dropping the frames
// before n. Streams whose packets carry no time stamps are read from the
// start, frames counted as the decoder gives them out.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/timecode.h>
#include <libswscale/swscale.h>
}

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// std
#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

// Qt
#include <QFile>
#include <QFileInfo>
#include <QSet>

// Local
#include "mok_decode.h"
#include "mok_decode_p.h"
#include "mok_video.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"

using namespace mok_decode;

namespace {

struct Packet
{
    qint64 pts = AV_NOPTS_VALUE;  // presentation time, stream time base
    qint64 seek = AV_NOPTS_VALUE; // the earlier of presentation and decoding time
    bool key = false;
};

QString avError(int code)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return QString::fromUtf8(text);
}

// Output planes of the conversion: planar G, B, R at the stream's depth.
AVPixelFormat planarRgbFor(int depth)
{
    if (depth <= 8)
        return AV_PIX_FMT_GBRP;
    if (depth <= 9)
        return AV_PIX_FMT_GBRP9;
    if (depth <= 10)
        return AV_PIX_FMT_GBRP10;
    if (depth <= 12)
        return AV_PIX_FMT_GBRP12;
    return AV_PIX_FMT_GBRP16;
}

int outputDepth(int depth)
{
    return depth <= 8 ? 8 : depth <= 9 ? 9 : depth <= 10 ? 10 : depth <= 12 ? 12 : 16;
}

QString matrixName(AVColorSpace space)
{
    switch (space) {
    case AVCOL_SPC_BT709: return QStringLiteral("BT.709");
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
    case AVCOL_SPC_FCC: return QStringLiteral("BT.601");
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL: return QStringLiteral("BT.2020");
    default: return QString();
    }
}

int swsMatrix(const QString& matrix)
{
    if (matrix == QLatin1String("BT.709"))
        return SWS_CS_ITU709;
    if (matrix == QLatin1String("BT.2020"))
        return SWS_CS_BT2020;
    return SWS_CS_ITU601;
}

bool fullRangeFormat(AVPixelFormat format)
{
    return format == AV_PIX_FMT_YUVJ420P || format == AV_PIX_FMT_YUVJ422P || format == AV_PIX_FMT_YUVJ444P
        || format == AV_PIX_FMT_YUVJ440P || format == AV_PIX_FMT_YUVJ411P;
}

// Container extensions taken as video even when their first bytes are not
// recognised (the reader then names the reason).
const QSet<QString>& videoExtensions()
{
    static const QSet<QString> extensions = {
        "mp4", "m4v", "mov", "qt", "mkv", "webm", "avi", "mxf", "ts", "mts", "m2ts", "mpg", "mpeg",
        "ogv", "flv", "wmv", "y4m", "nut", "ivf", "264", "h264", "265", "h265", "hevc", "3gp", "dv"};
    return extensions;
}


// Converters of pictures into planar RGB kept between conversions, for
// any thread: a scaler context with its output frame, taken by one
// conversion at a time.
struct Converter
{
    SwsContext* sws = nullptr;
    AVFrame* rgb = nullptr;
    // What the context was made for.
    int width = 0, height = 0, source = -1, target = -1, threads = 0;
    QString matrix;
    bool full = false;

    Converter() = default;
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    ~Converter()
    {
        sws_freeContext(sws);
        av_frame_free(&rgb);
    }
};

// Converters kept at most while none is in use: enough for both sides of
// a few frames converting at once.
constexpr size_t kKeptConverters = 8;

std::mutex converters_lock;
std::vector<std::unique_ptr<Converter>>& idleConverters()
{
    static std::vector<std::unique_ptr<Converter>> idle;
    return idle;
}

// An idle converter made for this conversion, else a new one.
std::unique_ptr<Converter> takeConverter(int width, int height, int source, int target, int threads,
                                         const QString& matrix, bool full)
{
    {
        std::lock_guard<std::mutex> guard(converters_lock);
        auto& idle = idleConverters();
        for (auto it = idle.begin(); it != idle.end(); ++it) {
            const Converter& c = **it;
            if (c.width == width && c.height == height && c.source == source && c.target == target
                && c.threads == threads && c.matrix == matrix && c.full == full) {
                std::unique_ptr<Converter> taken = std::move(*it);
                idle.erase(it);
                return taken;
            }
        }
    }
    auto c = std::make_unique<Converter>();
    c->width = width;
    c->height = height;
    c->source = source;
    c->target = target;
    c->threads = threads;
    c->matrix = matrix;
    c->full = full;
    c->sws = sws_alloc_context();
    c->rgb = av_frame_alloc();
    if (!c->sws || !c->rgb)
        return nullptr;
    // Slice threads split the rows of the output among themselves; each row
    // is computed as without them.
    av_opt_set_int(c->sws, "srcw", width, 0);
    av_opt_set_int(c->sws, "srch", height, 0);
    av_opt_set_int(c->sws, "src_format", source, 0);
    av_opt_set_int(c->sws, "dstw", width, 0);
    av_opt_set_int(c->sws, "dsth", height, 0);
    av_opt_set_int(c->sws, "dst_format", target, 0);
    av_opt_set_int(c->sws, "sws_flags", SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT | SWS_BITEXACT, 0);
    av_opt_set_int(c->sws, "threads", threads, 0);
    if (sws_init_context(c->sws, nullptr, nullptr) < 0)
        return nullptr;
    if (matrix != QLatin1String("RGB")) {
        const int* coefficients = sws_getCoefficients(swsMatrix(matrix));
        sws_setColorspaceDetails(c->sws, coefficients, full ? 1 : 0, sws_getCoefficients(SWS_CS_DEFAULT), 1, 0,
                                 1 << 16, 1 << 16);
    }
    c->rgb->width = width;
    c->rgb->height = height;
    c->rgb->format = target;
    if (av_frame_get_buffer(c->rgb, 0) < 0)
        return nullptr;
    return c;
}

void giveBackConverter(std::unique_ptr<Converter> c)
{
    std::lock_guard<std::mutex> guard(converters_lock);
    auto& idle = idleConverters();
    idle.push_back(std::move(c));
    if (idle.size() > kKeptConverters)
        idle.erase(idle.begin());
}

int conversionThreadsFor(int asked)
{
    if (asked > 0)
        return asked;
    const int cores = (int)std::max(1u, std::thread::hardware_concurrency());
    return std::max(1, std::min(4, cores / 4));
}

} // namespace

// A decoded picture and what readFrame() tells with its planes.
struct mok_VideoPicture::Data
{
    AVFrame* frame = nullptr;
    int n = -1;
    int threads = 1;
    mok_VideoStreamInfo stream;
    QString path;
    qint64 file_size = 0;
    QDateTime modified;
    QString time_stamp;
    QString time_code;

    ~Data() { av_frame_free(&frame); }
};

mok_VideoPicture::mok_VideoPicture() = default;
mok_VideoPicture::~mok_VideoPicture() = default;
mok_VideoPicture::mok_VideoPicture(mok_VideoPicture&& other) noexcept = default;
mok_VideoPicture& mok_VideoPicture::operator=(mok_VideoPicture&& other) noexcept = default;

bool mok_VideoPicture::isEmpty() const
{
    return !d || !d->frame;
}

int mok_VideoPicture::frame() const
{
    return isEmpty() ? -1 : d->n;
}

namespace {

// 8-bit samples into 16 bits (v * 257: the byte twice).
void widenRow(const uint8_t* in, unsigned short* out, int w)
{
    int x = 0;
#ifdef __SSE2__
    for (; x + 16 <= w; x += 16) {
        const __m128i bytes = _mm_loadu_si128((const __m128i*)(in + x));
        _mm_storeu_si128((__m128i*)(out + x), _mm_unpacklo_epi8(bytes, bytes));
        _mm_storeu_si128((__m128i*)(out + x + 8), _mm_unpackhi_epi8(bytes, bytes));
    }
#endif
    for (; x < w; ++x)
        out[x] = (unsigned short)(in[x] * 257u);
}

// The picture into three 16-bit planes at the stream's depth, row 0 at
// the bottom.
bool convertFrame(const AVFrame* frame, const mok_VideoStreamInfo& info, int threads, mokq_ImageMatrix* red,
                  mokq_ImageMatrix* green, mokq_ImageMatrix* blue, QString* error)
{
    const int w = frame->width, h = frame->height;
    if (!withinBudget(w, h, error))
        return false;
    const AVPixelFormat source = (AVPixelFormat)frame->format;
    const AVPixFmtDescriptor* pd = av_pix_fmt_desc_get(source);
    const int depth = outputDepth(pd ? pd->comp[0].depth : info.depth);
    const AVPixelFormat target = planarRgbFor(depth);
    const bool full = info.full_range || fullRangeFormat(source);
    std::unique_ptr<Converter> converter =
        takeConverter(w, h, source, target, threads, info.rgb ? QStringLiteral("RGB") : info.matrix, full);
    if (!converter) {
        setError(error, QStringLiteral("no conversion from %1 to RGB").arg(info.pixel_format));
        return false;
    }
    AVFrame* rgb = converter->rgb;
    if (sws_scale_frame(converter->sws, rgb, frame) < 0) {
        setError(error, QStringLiteral("no conversion from %1 to RGB").arg(info.pixel_format));
        return false;
    }
    if (!red->Alloc(h, w) || !green->Alloc(h, w) || !blue->Alloc(h, w)) {
        giveBackConverter(std::move(converter));
        setError(error, QStringLiteral("Out of memory"));
        return false;
    }
    // GBR planes; plane row 0 is the bottom line.
    mokq_ImageMatrix* planes[3] = {green, blue, red};
    const unsigned max = (1u << depth) - 1;
    // 9 to 12 bits: each sample's 16-bit value, rounded.
    std::vector<unsigned short> scaled;
    if (depth != 8 && depth != 16) {
        scaled.resize((size_t)max + 1);
        for (unsigned v = 0; v <= max; ++v)
            scaled[v] = (unsigned short)((v * 65535u + max / 2) / max);
    }
    for (int c = 0; c < 3; ++c) {
        for (int y = 0; y < h; ++y) {
            unsigned short* out = planes[c]->Row(h - 1 - y);
            const uint8_t* in = rgb->data[c] + (ptrdiff_t)y * rgb->linesize[c];
            if (depth == 8)
                widenRow(in, out, w);
            else if (depth == 16)
                std::copy((const unsigned short*)in, (const unsigned short*)in + w, out);
            else {
                const unsigned short* samples = (const unsigned short*)in;
                for (int x = 0; x < w; ++x)
                    out[x] = scaled[std::min<unsigned>(samples[x], max)];
            }
        }
    }
    giveBackConverter(std::move(converter));
    return true;
}

} // namespace

struct mok_VideoReader::Impl
{
    QString path;
    mok_VideoStreamInfo info;
    int threads = 0;
    int conversion_threads = 0;
    qint64 file_size = 0;
    QDateTime modified;

    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream_index = -1;
    AVRational time_base{1, 1};

    // Frames in presentation order by their time stamps; key frames in
    // decoding order with the time stamps of their pictures.
    bool timed = true;
    std::vector<qint64> frame_pts;
    std::vector<qint64> key_pts;
    std::vector<qint64> key_seek;  // where the demuxer is asked to seek for each
    qint64 first_pts = 0;

    // Where decoding stands: the last frame given out (-1: none since the
    // last seek or open), the key frame decoding started from, and whether
    // the demuxer is at its end.
    int last_frame = -1;
    int start_key = -1;
    bool input_ended = false;
    bool decoder_drained = false;
    int seek_count = 0;
    int decoded_count = 0;

    ~Impl() { closeAll(); }

    void closeAll()
    {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&codec);
        avformat_close_input(&format);
        stream_index = -1;
        frame_pts.clear();
        key_pts.clear();
        key_seek.clear();
        last_frame = -1;
        start_key = -1;
        input_ended = false;
        decoder_drained = false;
    }

    bool openInput(QString* error)
    {
        const QByteArray name = QFile::encodeName(path);
        int status = avformat_open_input(&format, name.constData(), nullptr, nullptr);
        if (status < 0) {
            setError(error, QStringLiteral("not a video libavformat can read (%1)").arg(avError(status)));
            return false;
        }
        status = avformat_find_stream_info(format, nullptr);
        if (status < 0) {
            setError(error, QStringLiteral("no stream information (%1)").arg(avError(status)));
            return false;
        }
        return true;
    }

    // Lists the packets of the video stream; the input is opened again
    // afterwards for decoding.
    bool indexPackets(QString* error)
    {
        std::vector<Packet> packets;
        AVPacket* p = av_packet_alloc();
        if (!p) {
            setError(error, QStringLiteral("Out of memory"));
            return false;
        }
        while (av_read_frame(format, p) >= 0) {
            if (p->stream_index == stream_index && !(p->flags & AV_PKT_FLAG_DISCARD)) {
                Packet entry;
                entry.pts = p->pts;
                entry.seek = p->dts == AV_NOPTS_VALUE ? p->pts : std::min(p->pts, p->dts);
                entry.key = (p->flags & AV_PKT_FLAG_KEY) != 0;
                packets.push_back(entry);
            }
            av_packet_unref(p);
        }
        av_packet_free(&p);
        timed = !packets.empty();
        for (const Packet& entry : packets)
            if (entry.pts == AV_NOPTS_VALUE)
                timed = false;
        if (timed) {
            for (const Packet& entry : packets) {
                frame_pts.push_back(entry.pts);
                if (entry.key) {
                    key_pts.push_back(entry.pts);
                    key_seek.push_back(entry.seek);
                }
            }
            std::sort(frame_pts.begin(), frame_pts.end());
            frame_pts.erase(std::unique(frame_pts.begin(), frame_pts.end()), frame_pts.end());
            first_pts = frame_pts.empty() ? 0 : frame_pts.front();
            if (key_pts.empty() || key_pts.front() != packets.front().pts) {
                // Decoding from the start begins with the first packet, whatever its flags say.
                key_pts.insert(key_pts.begin(), packets.front().pts);
                key_seek.insert(key_seek.begin(), packets.front().seek);
            }
        }
        info.frame_count = (int)packets.size();
        if (timed)
            info.frame_count = (int)frame_pts.size();
        return true;
    }

    bool openDecoder(QString* error)
    {
        AVStream* stream = format->streams[stream_index];
        const AVCodec* decoder = avcodec_find_decoder(stream->codecpar->codec_id);
        if (!decoder) {
            setError(error, QStringLiteral("no decoder for the codec %1")
                                .arg(QString::fromUtf8(avcodec_get_name(stream->codecpar->codec_id))));
            return false;
        }
        codec = avcodec_alloc_context3(decoder);
        packet = av_packet_alloc();
        frame = av_frame_alloc();
        if (!codec || !packet || !frame) {
            setError(error, QStringLiteral("Out of memory"));
            return false;
        }
        int status = avcodec_parameters_to_context(codec, stream->codecpar);
        if (status >= 0) {
            codec->thread_count = threads;
            codec->pkt_timebase = stream->time_base;
            status = avcodec_open2(codec, decoder, nullptr);
        }
        if (status < 0) {
            setError(error, QStringLiteral("the %1 decoder refuses the stream (%2)")
                                .arg(QString::fromUtf8(decoder->name), avError(status)));
            return false;
        }
        return true;
    }

    void describe()
    {
        AVStream* stream = format->streams[stream_index];
        const AVCodecParameters* par = stream->codecpar;
        info.container = QString::fromUtf8(format->iformat->name);
        info.codec = QString::fromUtf8(avcodec_get_name(par->codec_id));
        const AVCodecDescriptor* descriptor = avcodec_descriptor_get(par->codec_id);
        info.codec_description = descriptor && descriptor->long_name ? QString::fromUtf8(descriptor->long_name) : QString();
        const AVPixelFormat pixel = (AVPixelFormat)par->format;
        const AVPixFmtDescriptor* pd = av_pix_fmt_desc_get(pixel);
        info.pixel_format = pd ? QString::fromUtf8(pd->name) : QString();
        info.depth = pd ? pd->comp[0].depth : 8;
        info.rgb = pd && (pd->flags & AV_PIX_FMT_FLAG_RGB);
        info.width = par->width;
        info.height = par->height;
        AVRational rate = stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            info.rate_num = rate.num;
            info.rate_den = rate.den;
        }
        const AVDictionaryEntry* tc = av_dict_get(stream->metadata, "timecode", nullptr, 0);
        if (!tc)
            tc = av_dict_get(format->metadata, "timecode", nullptr, 0);
        info.start_time_code = tc ? QString::fromUtf8(tc->value) : QString();
        if (info.rgb) {
            info.matrix = QStringLiteral("RGB");
            info.full_range = true;
        } else {
            info.matrix = matrixName(par->color_space);
            info.matrix_assumed = info.matrix.isEmpty();
            if (info.matrix_assumed)
                info.matrix = info.width >= 1280 || info.height >= 720 ? QStringLiteral("BT.709") : QStringLiteral("BT.601");
            if (par->color_range == AVCOL_RANGE_JPEG || fullRangeFormat(pixel))
                info.full_range = true;
            else
                info.range_assumed = par->color_range != AVCOL_RANGE_MPEG;
        }
        const char* transfer = av_color_transfer_name(par->color_trc);
        info.transfer = par->color_trc != AVCOL_TRC_UNSPECIFIED && transfer ? QString::fromUtf8(transfer) : QString();
        const char* primaries = av_color_primaries_name(par->color_primaries);
        info.primaries = par->color_primaries != AVCOL_PRI_UNSPECIFIED && primaries ? QString::fromUtf8(primaries) : QString();
        time_base = stream->time_base;
    }

    bool open(QString* error)
    {
        const QFileInfo file(path);
        if (!file.exists()) {
            setError(error, QStringLiteral("No such file"));
            return false;
        }
        if (!file.isFile()) {
            setError(error, QStringLiteral("not a regular file"));
            return false;
        }
        file_size = file.size();
        modified = file.lastModified();
        if (!openInput(error))
            return false;
        stream_index = -1;
        for (unsigned i = 0; i < format->nb_streams; ++i) {
            const AVStream* s = format->streams[i];
            if (s->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && !(s->disposition & AV_DISPOSITION_ATTACHED_PIC)) {
                stream_index = (int)i;
                break;
            }
        }
        if (stream_index < 0) {
            setError(error, QStringLiteral("no video stream"));
            return false;
        }
        const AVCodecParameters* par = format->streams[stream_index]->codecpar;
        if (par->width <= 0 || par->height <= 0) {
            setError(error, QStringLiteral("the video stream declares no picture size"));
            return false;
        }
        if (!withinBudget(par->width, par->height, error))
            return false;
        if ((AVPixelFormat)par->format == AV_PIX_FMT_NONE || !sws_isSupportedInput((AVPixelFormat)par->format)) {
            const char* name = av_get_pix_fmt_name((AVPixelFormat)par->format);
            setError(error, QStringLiteral("pixel format %1 cannot be converted to RGB")
                                .arg(name ? QString::fromUtf8(name) : QStringLiteral("(none)")));
            return false;
        }
        describe();
        if (!indexPackets(error))
            return false;
        if (info.frame_count <= 0) {
            setError(error, QStringLiteral("the video stream holds no frames"));
            return false;
        }
        // Decoding reads the file again from its start.
        avformat_close_input(&format);
        if (!openInput(error))
            return false;
        return openDecoder(error);
    }

    // The key frame to decode frame n from: the last one in decoding order
    // whose picture is not later than frame n (leading pictures of an open
    // group, shown before their key frame, decode from the key frame before).
    int keyFor(int n) const
    {
        if (!timed)
            return 0;
        const qint64 target = frame_pts[(size_t)n];
        int key = 0;
        for (int k = 0; k < (int)key_pts.size(); ++k)
            if (key_pts[(size_t)k] <= target)
                key = k;
        return key;
    }

    int frameIndexOf(qint64 pts) const
    {
        const auto it = std::lower_bound(frame_pts.begin(), frame_pts.end(), pts);
        if (it == frame_pts.end() || *it != pts)
            return -1;
        return (int)(it - frame_pts.begin());
    }

    // Back to the start of decoding at key frame `key`: the demuxer seeks at
    // or before it (or to the start) and the packets before it are dropped
    // while reading.
    bool seekTo(int key, bool from_start, QString* error)
    {
        ++seek_count;
        avcodec_flush_buffers(codec);
        input_ended = false;
        decoder_drained = false;
        last_frame = -1;
        start_key = key;
        skip_until_key = timed;
        if (timed && !from_start
            && av_seek_frame(format, stream_index, key_seek[(size_t)key], AVSEEK_FLAG_BACKWARD) >= 0)
            return true;
        // Untimed packets, or the demuxer cannot seek there: the input is
        // opened again and read from its start.
        avformat_close_input(&format);
        return openInput(error);
    }

    // Feeds packets until the decoder gives out a frame (true), or fails or
    // has nothing left (false; `error` set only for a failure).
    bool nextDecodedFrame(QString* error)
    {
        for (;;) {
            int status = avcodec_receive_frame(codec, frame);
            if (status >= 0) {
                ++decoded_count;
                return true;
            }
            if (status == AVERROR_EOF) {
                decoder_drained = true;
                return false;
            }
            if (status != AVERROR(EAGAIN)) {
                setError(error, QStringLiteral("decoding failed (%1)").arg(avError(status)));
                return false;
            }
            if (input_ended) {
                // Drain the frames the decoder still holds.
                avcodec_send_packet(codec, nullptr);
                continue;
            }
            status = av_read_frame(format, packet);
            if (status < 0) {
                input_ended = true;
                continue;
            }
            if (packet->stream_index != stream_index || (packet->flags & AV_PKT_FLAG_DISCARD)) {
                av_packet_unref(packet);
                continue;
            }
            if (skip_until_key) {
                const qint64 wanted = key_pts[(size_t)start_key];
                if (packet->pts != wanted || (start_key > 0 && !(packet->flags & AV_PKT_FLAG_KEY))) {
                    av_packet_unref(packet);
                    continue;
                }
                skip_until_key = false;
            }
            status = avcodec_send_packet(codec, packet);
            av_packet_unref(packet);
            if (status < 0 && status != AVERROR(EAGAIN) && status != AVERROR_INVALIDDATA) {
                setError(error, QStringLiteral("decoding failed (%1)").arg(avError(status)));
                return false;
            }
        }
    }

    // Index of the frame just decoded, or -1 when its time is unknown.
    int indexOfDecoded() const
    {
        if (!timed)
            return last_frame + 1;
        qint64 pts = frame->pts;
        if (pts == AV_NOPTS_VALUE)
            pts = frame->best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return -1;
        return frameIndexOf(pts);
    }

    // Decodes up to frame n. Decoding goes on from where it stands when n
    // lies ahead in the stretch of the key frame reached or the next one;
    // otherwise it starts again at n's key frame.
    bool decodeTo(int n, QString* error)
    {
        const int key = keyFor(n);
        const bool forward = last_frame >= 0 && n > last_frame && !decoder_drained && key <= keyFor(last_frame) + 1;
        if (!forward && !seekTo(key, false, error))
            return false;
        bool retried = false;
        for (;;) {
            const bool skipping = skip_until_key;
            if (!nextDecodedFrame(error)) {
                if (skipping && !retried && error && error->isEmpty()) {
                    // The demuxer seeked past the key frame: from the start.
                    retried = true;
                    if (!seekTo(key, true, error))
                        return false;
                    continue;
                }
                if (error && error->isEmpty())
                    setError(error, QStringLiteral("frame %1 is missing from the stream").arg(n + 1));
                return false;
            }
            const int index = indexOfDecoded();
            if (index < 0)
                continue;
            last_frame = std::max(last_frame, index);
            if (index == n)
                return true;
            if (index > n) {
                setError(error, QStringLiteral("frame %1 is missing from the stream").arg(n + 1));
                return false;
            }
        }
    }

    bool skip_until_key = false;
};

mok_VideoReader::mok_VideoReader() : d(new Impl) {}

mok_VideoReader::~mok_VideoReader() = default;

bool mok_VideoReader::open(const QString& path, QString* error)
{
    // The libraries' own messages would reach the terminal; the reasons
    // are returned instead.
    static const bool quiet = [] {
        av_log_set_level(AV_LOG_QUIET);
        return true;
    }();
    (void)quiet;
    close();
    d->path = path;
    d->info = mok_VideoStreamInfo();
    d->seek_count = 0;
    d->decoded_count = 0;
    QString reason;
    if (!d->open(&reason)) {
        d->closeAll();
        d->path.clear();
        setError(error, reason);
        return false;
    }
    return true;
}

void mok_VideoReader::close()
{
    d->closeAll();
    d->path.clear();
}

bool mok_VideoReader::isOpen() const
{
    return d->codec != nullptr;
}

QString mok_VideoReader::path() const
{
    return d->path;
}

const mok_VideoStreamInfo& mok_VideoReader::stream() const
{
    return d->info;
}

int mok_VideoReader::frameCount() const
{
    return isOpen() ? d->info.frame_count : 0;
}

double mok_VideoReader::frameSeconds(int n) const
{
    if (!isOpen() || n < 0 || n >= d->info.frame_count)
        return -1;
    if (d->timed)
        return (double)(d->frame_pts[(size_t)n] - d->first_pts) * av_q2d(d->time_base);
    const double rate = d->info.frameRate();
    return rate > 0 ? n / rate : 0.0;
}

QString mok_VideoReader::timeStamp(int n) const
{
    const double seconds = frameSeconds(n);
    if (seconds < 0)
        return QString();
    const qint64 ms = (qint64)std::llround(seconds * 1000.0);
    return QStringLiteral("%1:%2:%3.%4")
        .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
        .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString mok_VideoReader::timeCode(int n) const
{
    if (!isOpen() || n < 0 || n >= d->info.frame_count)
        return QString();
    AVRational rate{d->info.rate_num, d->info.rate_den};
    if (rate.num <= 0 || rate.den <= 0)
        rate = AVRational{25, 1};
    AVTimecode tc;
    const QByteArray start = d->info.start_time_code.isEmpty() ? QByteArray("00:00:00:00")
                                                               : d->info.start_time_code.toUtf8();
    if (av_timecode_init_from_string(&tc, rate, start.constData(), nullptr) < 0
        && av_timecode_init(&tc, rate, 0, 0, nullptr) < 0)
        return QString();
    // Frames counted by their times, so that a stream with gaps keeps its clock.
    int frame = n;
    if (d->timed)
        frame = (int)std::llround(frameSeconds(n) * av_q2d(rate));
    char text[AV_TIMECODE_STR_SIZE] = {0};
    av_timecode_make_string(&tc, text, frame);
    return QString::fromLatin1(text);
}

bool mok_VideoReader::readFrame(int n, mokq_ImageInfo* info, mokq_ImageMatrix* red, mokq_ImageMatrix* green,
                                mokq_ImageMatrix* blue, QString* error)
{
    mok_VideoPicture picture;
    if (!decodePicture(n, &picture, error)) {
        failCleanup(info, red, green, blue);
        return false;
    }
    return convertPicture(picture, info, red, green, blue, error);
}

bool mok_VideoReader::decodePicture(int n, mok_VideoPicture* picture, QString* error)
{
    picture->d.reset();
    QString reason;
    bool ok = false;
    if (!isOpen())
        reason = QStringLiteral("the video is not open");
    else if (n < 0 || n >= d->info.frame_count)
        reason = QStringLiteral("no frame %1 (the video has %2)").arg(n + 1).arg(d->info.frame_count);
    else
        ok = d->decodeTo(n, &reason);
    AVFrame* decoded = ok ? av_frame_clone(d->frame) : nullptr;
    if (ok && !decoded)
        reason = QStringLiteral("Out of memory");
    if (!decoded) {
        // A failed decode leaves the decoder anywhere: the next read seeks.
        d->last_frame = -1;
        setError(error, reason);
        return false;
    }
    auto data = std::make_unique<mok_VideoPicture::Data>();
    data->frame = decoded;
    data->n = n;
    data->threads = conversionThreadsFor(d->conversion_threads);
    data->stream = d->info;
    data->path = d->path;
    data->file_size = d->file_size;
    data->modified = d->modified;
    data->time_stamp = timeStamp(n);
    data->time_code = timeCode(n);
    picture->d = std::move(data);
    return true;
}

bool mok_VideoReader::convertPicture(const mok_VideoPicture& picture, mokq_ImageInfo* info, mokq_ImageMatrix* red,
                                     mokq_ImageMatrix* green, mokq_ImageMatrix* blue, QString* error)
{
    QString reason;
    if (picture.isEmpty() || !convertFrame(picture.d->frame, picture.d->stream, picture.d->threads, red, green,
                                           blue, &reason)) {
        failCleanup(info, red, green, blue);
        setError(error, picture.isEmpty() ? QStringLiteral("no decoded frame") : reason);
        return false;
    }
    const mok_VideoPicture::Data& p = *picture.d;
    const mok_VideoStreamInfo& s = p.stream;
    info->clear();
    info->loaded = true;
    info->file_path = p.path;
    info->format = s.codec.toUpper();
    info->format_description = s.codec_description;
    info->width = red->columns;
    info->height = red->rows;
    info->depth = outputDepth(s.depth);
    info->color_type = s.rgb ? QStringLiteral("TrueColor") : QStringLiteral("YCbCr");
    info->file_size = p.file_size;
    info->modified = p.modified;
    info->value_divisor = valueDivisor(info->depth);
    info->partial = p.frame->decode_error_flags != 0 || (p.frame->flags & AV_FRAME_FLAG_CORRUPT);
    info->video = true;
    info->frame_index = p.n;
    info->time_stamp = p.time_stamp;
    info->time_code = p.time_code;
    info->codec = s.codec;
    info->pixel_format = s.pixel_format;
    info->frame_rate = s.frameRate();
    info->colour_matrix = s.matrix;
    info->full_range = s.full_range;
    info->transfer = s.transfer;
    info->colour_assumed = s.matrix_assumed || s.range_assumed;
    info->attachPlanes(red, green, blue);
    return true;
}

int mok_VideoReader::position() const
{
    return d->last_frame;
}

void mok_VideoReader::setDecoderThreads(int threads)
{
    d->threads = std::max(0, threads);
}

void mok_VideoReader::setConversionThreads(int threads)
{
    d->conversion_threads = std::max(0, std::min(4, threads));
}

int mok_VideoReader::seeks() const
{
    return d->seek_count;
}

int mok_VideoReader::decodedFrames() const
{
    return d->decoded_count;
}

bool mok_VideoReader::looksLikeVideo(const QString& path)
{
    const QFileInfo file(path);
    if (!file.isFile())
        return false;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = f.read(kFileHeadBytes);
    if (!sniffImageFormat_MI(head).isEmpty())
        return false;
    if (videoExtensions().contains(file.suffix().toLower()))
        return true;
    QByteArray padded = head;
    padded.append(QByteArray(AVPROBE_PADDING_SIZE, '\0'));
    AVProbeData probe;
    probe.filename = "";
    probe.buf = (unsigned char*)padded.data();
    probe.buf_size = head.size();
    probe.mime_type = nullptr;
    int score = 0;
    const AVInputFormat* format = av_probe_input_format3(&probe, 1, &score);
    if (!format || score < AVPROBE_SCORE_EXTENSION)
        return false;
    // Still-image demuxers are the image decoders' business.
    const QByteArray name(format->name);
    return !name.endsWith("_pipe") && name != "image2" && !name.contains("tty");
}

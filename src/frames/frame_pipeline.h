#pragma once

// std
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// Qt
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QTimer>

// std
#include <vector>

// Local
#include "ahead_scheduling.h"
#include "frame_cache.h"
#include "mokimglib.h"
#include "texture_uploader.h"

class frame_source;

// Decodes the two images of a frame in worker threads, both sides at once,
// and hands the result to the GUI thread. Requests coalesce: while a frame
// decodes, a newer request replaces the one waiting, so only the newest is
// decoded next; while a key repeats (the last request kMinRepeatGapMs to
// kRepeatGapMs after the one before, not while playing) it starts on the
// workers the moment the decode before it ends, before the GUI thread
// takes that frame. A request made while nothing requested decodes starts
// at once; one left waiting for settleMs() with no newer one (a held key was
// let go) starts at once beside the frame still decoding, in the
// read-ahead's workers, and is shown after that frame. For every frame
// decoded, read ahead or not, each side's worker also builds its texels
// (Frame::texels) as soon as its planes exist, so the GUI thread only
// uploads them; sides over kWorkerTexelBytes of texels (4K) get none, the
// window builds those in strips while it uploads.
// After a frame is handed over, one frame may be read ahead into a cache of
// one frame (planes and texels); a request for it is then answered from
// that cache, before the frame cache and without a copy, unless its files
// changed on disk (size or modification time). Its texels built for
// another channel are built again by two workers first.
// Memory at rest: the planes shown (the window's), at most kFramesAhead
// frames read ahead with their texels (at most 2 x kWorkerTexelBytes), and
// no blocks pooled for planes to come.
// With a frame cache (setCache), frames decoded ahead (and while playing,
// requested ones) are also kept there, planes and texels, and requests are
// answered from it (after the frame read ahead, which takes its planes
// from it when it holds it: the cache and the frames shown share planes,
// which nobody writes); frames prefetched go there themselves; prefetch()
// decodes a run of frames into it on the idle workers (playback).
// With an uploader (setUploader), the frame read ahead has its texels
// filled into the uploader's back textures while the frame before is
// shown, and hands them over with the frame; a channel change, a new
// uploader, a reread or a changed file drops them with the frame. While
// playing, a frame asked for that did not come that way has its texels
// filled there on its way to the window, the frame read ahead behind it
// giving up the back set if need be.
// Everything but the decoding itself runs on the thread that owns the
// object (the GUI thread).
class frame_pipeline : public QObject
{
    Q_OBJECT

public:
    // What to decode: the frame's 0-based index, the identity of its image
    // set (a new number for every set opened) and the two paths ("" for a
    // side without a file in this frame).
    struct Source
    {
        int frame = -1;
        quint64 set = 0;
        QString paths[2];
        // Sides read through a frame source (video frames): frame `frame`
        // of it. Null for a side read from its path.
        std::shared_ptr<frame_source> sources[2];
        // For prefetch(): clock() ms when the frame is to be shown; a frame
        // that cannot be decoded by then is not started. -1: no time.
        qint64 due_ms = -1;

        bool sameAs(const Source& other) const;
    };

    // A decoded pair. When `ok`, the six planes (side 0 red, green, blue,
    // then side 1) have one size, the larger width and height of the two
    // images, uncovered samples holding 0x7fff; a side without a file is
    // mid-grey of the other side's size.
    struct Frame
    {
        Source source;
        mokq_ImageMatrix planes[6];
        mokq_ImageInfo infos[2];
        bool loaded[2] = {false, false};
        bool ok = false;
        // Path of the side that failed to read or decode (side 0 first);
        // empty when the frame failed without a message (no file at all).
        QString failed_path;
        // The loader's reason for failed_path, in English ("Truncated PNG").
        QString failure_reason;
        // Size in bytes and modification time (ms since the epoch) of each
        // side's file as it was before reading; -1 for no file.
        qint64 file_sizes[2] = {-1, -1};
        qint64 file_times[2] = {0, 0};
        // Each side's texels of the pipeline's texel channel, built by the
        // workers for a frame that is to be shown; empty where they are not
        // built (a side without planes, no memory, a frame read ahead whose
        // request came after its decode) and once the window uploaded them.
        mokq_Texels texels[2];
        // A cached frame whose texels this one shows instead of copies of
        // its own (a frame taken from the cache while playing); null else.
        std::shared_ptr<const frame_cache::Item> shared_texels;
        // Textures the uploader made for the frame to be shown (each
        // side in the texel channel, side 0 in colour besides); empty
        // without an uploader.
        std::vector<texture_uploader::TexturePtr> textures;
        // The back textures being filled from this frame's texels (a
        // frame read ahead); they go to `textures` once filled. Last, so
        // that the fill ends before the texels it reads go.
        texture_uploader::FillHold back_fill;

        size_t planeBytes() const;
        // The two sides' texels to upload: its own, or the cached frame's.
        const mokq_Texels* texelsToShow() const;
    };

    // A decoded pair as the frame cache keeps it (the planes of the frame
    // handed over, shared, and a copy of its texels).
    struct CachedFrame : frame_cache::Item
    {
        Frame frame;
        size_t bytes() const override;
    };

    // Frames read ahead at most, and the memory they may hold: this many
    // times the planes of the frame last handed over.
    static constexpr int kFramesAhead = 1;
    // Bytes of texels one side may have built by the workers: 1080p at
    // 16 bits. Larger sides would hold texels of their own size beside the
    // planes read ahead, and a step builds them as fast in the window's
    // strips.
    static constexpr size_t kWorkerTexelBytes = (size_t)16 << 20;
    // A cached frame holding more than this many times the planes of the
    // frame shown is dropped (planes, texels and copies together).
    static constexpr size_t kLargeCachedFactor = 8;
    // Milliseconds a waiting request must stay the newest before it starts
    // beside a decode (a held key was let go): a little longer than the gap
    // between key repeats as measured from the requests, at most
    // kSettleMs, which also holds before any repeat is measured.
    static constexpr int kSettleMs = 100;
    static constexpr int kSettleMinMs = 10;
    // Requests further apart than this are not key repeats: the
    // measurement starts over. Closer ones are events let through at once
    // after a busy spell, not repeats either: they are not counted.
    static constexpr int kRepeatGapMs = 250;
    static constexpr int kMinRepeatGapMs = 12;
    // The settle delay for repeats `gap_ms` apart (0: none measured).
    static int settleFor(int gap_ms);
    // The settle delay now.
    int settleMs() const { return settleFor(repeat_gap); }
    // Monotonic milliseconds the requests are timed with; tests replace it.
    std::function<qint64()> clock;

    explicit frame_pipeline(QObject* parent = nullptr);
    ~frame_pipeline() override;

    // Asks for `source` next. `reread` ignores a frame read ahead;
    // `statistics` makes the workers run the images' full statistics pass.
    void request(const Source& source, bool reread, bool statistics);
    // Reads `source` ahead once nothing requested is waiting or decoding.
    void readAhead(const Source& source, bool statistics);
    // Forgets every request, the read-ahead and the cache; results of
    // decodes still running are dropped.
    void cancel();
    // A request is waiting or decoding (reading ahead does not count).
    bool busy() const;
    // A frame is being read ahead.
    bool readingAhead() const { return ahead_job != nullptr; }
    // Decodes and pads both sides of frame.source on the calling thread,
    // as the workers do but without the statistics pass; for a frame
    // wanted outside the requests (a measurement of the whole sequence).
    static void decodeHere(Frame& frame);
    // The frame announced by frameReady(), once.
    std::unique_ptr<Frame> takeFrame();
    // Notes the planes' size of the frame now shown: the read-ahead budget.
    void noteShown(const Frame& frame);
    // The channel (as createFreeTexture_MI's) whose texels the workers
    // build for requests from now on; 0 (colour) at first.
    // A change drops the back textures of the frame read ahead.
    void setTexelChannel(int channel);
    // The frame read ahead has its back textures (the uploader filled
    // them): a step to it only swaps them in.
    bool aheadTexturesReady() const { return cached && !cached->textures.empty(); }

    // Bytes of the planes of the frame read ahead and kept (0 while it
    // decodes).
    size_t aheadBytes() const;
    // Bytes of the texels built for that frame (0 for none, and for sides
    // over kWorkerTexelBytes).
    size_t aheadTexelBytes() const;
    // The frame cache requests are answered from and decoded frames go to;
    // null for none. Not owned; its set is the pipeline's sources' set.
    void setCache(frame_cache* cache) { frame_store = cache; }
    // Decodes these frames into the cache, in order, on the workers left
    // over by requests, replacing the run asked for before; frames already
    // cached or decoding are passed over, and so are those due (due_ms)
    // sooner than a decode started now would end (decodeLeadMs()). Each
    // frame decoding holds room in the cache's budget (inFlightBytes());
    // the run waits while the budget has none, and counts the memory of
    // its frame sources (video readers) against the budget as well.
    void prefetch(const std::vector<Source>& sources, bool statistics);
    // The frame is decoded or being decoded: read ahead, in the cache
    // (its files not looked at), requested or prefetched, or failed in a
    // prefetch. A request for it
    // starts no decode of its own unless its files changed.
    bool holds(const Source& source) const;
    // The frame is in the cache (its files not looked at), or its prefetch
    // failed: no decode of it is to be waited for.
    bool decodedAhead(const Source& source) const;
    // Milliseconds a pair's decode is taken to last, from those measured
    // (0 before any): the lead a frame due needs.
    qint64 decodeLeadMs() const;
    // Bytes of the cache's budget a frame being prefetched holds.
    size_t inFlightBytes() const;
    // Pairs a prefetch decodes at once at most (of video frames or not).
    static int prefetchSlots(bool video);
    // Frames of prefetch runs never started, their time too near or past.
    int passedOver() const { return passed_over_count; }
    // Chooses the scheduling class of the decodes ahead.
    ahead_class_chooser& aheadClass() { return ahead_class; }
    // Whether requested frames go into the cache as well (while playing);
    // frames read ahead and prefetched always do.
    void keepRequested(bool keep) { keep_requested = keep; }
    // Whether the window fills the shown texture of (side, channel) in
    // place for a frame's side of width x height texels of 8 bits a channel
    // or not: storage it has already, and cheap to fill on its thread.
    using FillsInPlace = std::function<bool(int side, int channel, int width, int height, bool eight_bit)>;
    // Where the textures of a requested frame are made before it is handed
    // over, those the window does not fill in place (null: the window makes
    // them all).
    // The frame read ahead has its texels filled into the uploader's back
    // textures meanwhile.
    void setUploader(std::shared_ptr<texture_uploader> maker, FillsInPlace in_place);
    // Frames the prefetch is decoding now.
    int prefetching() const { return (int)prefetch_jobs.size(); }

    // Counters since construction: pairs decoded (read-ahead included) and
    // requests answered from the cache.
    int decodes() const { return decode_count; }
    int cacheHits() const { return cache_hit_count; }

signals:
    // A requested frame is decoded or failed; take it with takeFrame().
    void frameReady();
    // Nothing requested is waiting or decoding any more.
    void idle();
    // A prefetched frame went into the cache, or failed.
    void prefetched();

protected:
    bool event(QEvent* event) override;

private:
    struct Job;
    class SideDecoder;
    Q_INVOKABLE void takeFinished();
    // `to_cache`: decoded for the frame cache alone, the frame itself goes
    // there; `idle_class`: on the idle pool's workers.
    std::shared_ptr<Job> start(const Source& source, bool statistics, std::int64_t requested_at = 0,
                               bool to_cache = false, bool idle_class = false);
    std::shared_ptr<Job> prepare(const Source& source, bool statistics, std::int64_t requested_at,
                                 bool to_cache) const;
    void prepareNext();
    void dropNext();
    void run(const std::shared_ptr<Job>& job);
    void wantTexels(Job& job) const;
    void finished(const std::shared_ptr<Job>& job);
    void advance();
    void startSettled();
    void noteRequestTime();
    void releaseAtRest();
    bool unchangedOnDisk(const Frame& frame) const;
    bool answerFromCache(const Source& source);
    bool copyFromCache(const Source& source, std::shared_ptr<Job>* slot);
    void keep(const std::shared_ptr<Job>& job);
    void startPrefetch();
    bool uploadTextures(const std::shared_ptr<Job>& job);
    void startBackFill();
    void startBackFillBehindPaint();
    Q_INVOKABLE void backFilled();
    bool collectFill(Frame& frame);
    void continueAhead(const std::shared_ptr<Job>& job);
    void unreserve(Job& job);
    void noteDecodeTime(Job& job);

    QThreadPool pool;           // requests and the frame read ahead
    QThreadPool prefetch_pool;  // prefetch decodes in the normal class
    QThreadPool idle_pool;      // prefetch decodes in the idle class
    ahead_class_chooser ahead_class;
    QTimer settle_timer;                 // a waiting request stayed the newest
    // Jobs the workers completed, waiting for takeFinished().
    std::mutex done_lock;
    std::deque<std::shared_ptr<Job>> done;
    std::shared_ptr<Job> requested_job;  // decoding a requested frame
    // The waiting request, prepared to start on the worker that ends the
    // decode of next_after (the requested job then), and that request once
    // a worker started it, until this thread takes it over.
    std::mutex next_lock;
    std::shared_ptr<Job> next_job;
    const Job* next_after = nullptr;
    std::shared_ptr<Job> started_next;
    bool next_ended = false;  // started_next ended before it was taken over
    std::shared_ptr<Job> ahead_job;      // decoding a frame read ahead
    std::unique_ptr<Frame> cached;       // a frame read ahead
    std::unique_ptr<Frame> ready;        // handed over by frameReady()
    bool has_pending = false;
    Source pending;
    bool pending_reread = false;
    bool pending_statistics = false;
    std::int64_t pending_since = 0;      // stageClock_MI() of the waiting request
    bool has_wish = false;
    Source wish;
    bool wish_statistics = false;
    size_t shown_bytes = 0;              // planes of the frame last handed over
    int texel_channel = 0;
    frame_cache* frame_store = nullptr;
    bool keep_requested = false;
    bool trim_due = false;  // a smaller frame was shown: malloc's free pages go back at rest
    std::deque<Source> prefetch_queue;
    bool prefetch_statistics = false;
    std::vector<std::shared_ptr<Job>> prefetch_jobs;
    int prefetch_running = 0;  // jobs on the prefetch's workers, idle pool's too
    int idle_running = 0;      // of them, jobs on the idle pool
    // Frames a prefetch failed to decode: asked for, they are decoded
    // again, to fail as the request.
    std::vector<Source> failed_prefetches;
    // The frame sources of the last prefetch run: their decoders' memory
    // counts against the cache's budget.
    std::shared_ptr<frame_source> run_sources[2];
    qint64 last_request_ms = -1;         // clock() at the last request
    int recent_gaps[3] = {0, 0, 0};      // gaps between the last requests, ms
    int repeat_gap = 0;                  // the largest of them; 0 while unknown
    bool repeating = false;              // the last request came as a key repeat
    int decode_count = 0;
    int cache_hit_count = 0;
    std::shared_ptr<texture_uploader> uploader;
    FillsInPlace fills_in_place;
    int passed_over_count = 0;
    // Lengths of the pairs' decodes, ms: running mean and mean deviation.
    double decode_mean_ms = 0;
    double decode_deviation_ms = 0;
    int decode_samples = 0;
    size_t cached_item_bytes = 0;  // of the frame last put in the cache
    bool back_fill_posted = false;  // startBackFill() waits behind the paints
};

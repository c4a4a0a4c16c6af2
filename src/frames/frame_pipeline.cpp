#include "frame_pipeline.h"

// std
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#ifdef __GLIBC__
// glibc
#include <malloc.h>
#endif

#ifdef __linux__
// Linux
#include <sched.h>
#endif

// Qt
#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QFileInfo>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>

// Local
#include "ahead_scheduling.h"
#include "frame_source.h"
#include "mok_stage_timer.h"
#include "mok_thread_handoff.h"
#include "mokqtlib.h"

namespace {

// Samples of a plane area that no image covers: the middle of the range.
constexpr unsigned short kUncoveredSample = 0x7fff;

// Worker threads of requests: two sides of a requested frame and two of a
// frame read ahead may decode at once. The prefetch of a playback has
// workers of its own, so that a request (a copy from the cache) never
// waits behind its decodes.
constexpr int kWorkers = 4;

// Milliseconds an idle prefetch worker stays: past a playback's pauses
// between runs, not for good.
constexpr int kPrefetchThreadExpiryMs = 2000;

// Cores this process may run on (an affinity mask narrows them).
int usableCores()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return std::max(1, CPU_COUNT(&set));
#endif
    return std::max(1, QThread::idealThreadCount());
}

// The calling thread, a prefetch worker, takes its class once: the idle
// class on the idle pool's threads, the raised niceness on the others.
void takePrefetchClass(bool idle)
{
    thread_local bool taken = false;
    if (taken)
        return;
    taken = true;
    if (!idle || !ahead_scheduling::enterIdleClass())
        ahead_scheduling::raiseNice(ahead_scheduling::kAheadNice);
}

// Video frames a prefetch decodes at once at most: more would wait for the
// readers, holding memory.
constexpr int kVideoPairs = 4;

// Texels are built on a worker for a side of at most this many bytes.
constexpr size_t kWorkerTexelBytes = frame_pipeline::kWorkerTexelBytes;

// Stands for the pool's own lock, which hands a runnable from start() to
// run() and its end to waitForDone(): the key of the hand-over marks.
char kPoolHandOver;

} // namespace

// One frame being decoded: both sides' workers fill `frame`; the last to
// finish brings the planes to one size and posts the job to the pipeline.
struct frame_pipeline::Job
{
    std::unique_ptr<Frame> frame;
    bool statistics = false;
    bool failed[2] = {false, false};
    QString reasons[2];       // the loader's, for a side that failed
    bool read_ahead = false;  // decoded before it was asked for
    bool settled = false;     // a waiting request started beside a decode
    std::atomic<int> sides_left{2};
    // stageClock_MI() when a request started the job (0 for a read-ahead):
    // the first side to start ends the Request stage.
    std::int64_t requested_at = 0;
    std::atomic<bool> side_started{false};
    // The frame will be shown: the workers build its texels of
    // texel_channel. Set by the pipeline's thread, also while the workers
    // run (a frame read ahead that is asked for).
    std::atomic<bool> want_texels{false};
    std::atomic<int> texel_channel{0};
    bool decoded = false;  // the frame came decoded (a read-ahead hit): texels only
    bool prefetched = false;  // decoded for the cache by prefetch()
    // A cached frame the workers copy into `frame`, each its own side,
    // with its texels when `with_texels`.
    std::shared_ptr<const frame_cache::Item> from_cache;
    bool with_texels = true;
    // A copy for the frame cache, made by the last worker of a decode
    // when keep_copy is set. Cleared by the pipeline's thread, also while
    // the workers run, when a frame decoded ahead is asked for: the copy
    // would delay the step.
    std::atomic<bool> keep_copy{false};
    // Bytes of planes above which no copy is kept (a frame far larger than
    // the one shown, which noteShown would drop); 0 for no limit.
    size_t copy_limit = 0;
    std::shared_ptr<const frame_cache::Item> copy;
    // The frame itself goes to the cache instead of a copy (a prefetch
    // nobody asked for); cleared by the pipeline's thread when a request
    // takes the job over, also while the workers run.
    std::atomic<bool> move_to_cache{false};
    bool moved = false;  // it went: `frame` is left without planes
    bool uploaded = false;  // its textures were asked of the uploader
    // Its frame's back textures fill before it goes on: a frame read
    // ahead asked for meanwhile, or one filled on its way to the window.
    bool waits_fill = false;
    // Cancelled: the uploader makes no more textures for it.
    std::atomic<bool> dropped{false};
    // clock() when a prefetch decode started (-1 for other jobs); its
    // length is the pipeline's measure of a pair's decode while playing.
    qint64 started_ms = -1;
    // Bytes the frame cache holds room for while it decodes (a prefetch).
    size_t reserved = 0;
    // Runs on the idle pool's workers (a prefetch in the idle class).
    bool idle_class = false;
    // Runs on the prefetch's workers and is counted in prefetch_running
    // until finished() first sees it (cancelled or taken over too).
    bool on_prefetch_workers = false;
};

namespace {

// Bytes of texels one side of `frame` needs (8-bit texels for images of
// at most 8 bits, which padding may still turn into 16-bit ones).
size_t sideTexelBytes(const frame_pipeline::Frame& frame, int side)
{
    const int depth = frame.infos[side].depth;
    return frame.planes[3 * side].Count() * (depth > 0 && depth <= 8 ? 4 : 8);
}

// A side of a decoded frame needs no texels built for `channel`: it has
// them for its current planes, or has no planes, or is too large for the
// workers' texels (the window builds those).
bool sideTexelsReady(const frame_pipeline::Frame& frame, int side, int channel)
{
    const mokq_ImageMatrix& plane = frame.planes[3 * side];
    const mokq_Texels& texels = frame.texels[side];
    if (plane.IsEmpty() || sideTexelBytes(frame, side) > kWorkerTexelBytes)
        return texels.empty();
    return !texels.empty() && texels.channel == channel && texels.width == plane.columns
           && texels.height == plane.rows;
}

// The texels of one side of a decoded frame, unless it has them for its
// current planes and the channel.
void buildSideTexels(frame_pipeline::Frame& frame, int side, int channel)
{
    const mokq_ImageMatrix* planes = &frame.planes[3 * side];
    mokq_Texels& texels = frame.texels[side];
    if (sideTexelsReady(frame, side, channel))
        return;
    if (planes[0].IsEmpty() || sideTexelBytes(frame, side) > kWorkerTexelBytes) {
        texels.clear();
        return;
    }
    if (!buildTexels_MI(&planes[0], &planes[1], &planes[2], channel, frame.infos[side].depth, &texels))
        texels.clear();
}

// The file stamps of a frame's sides, by which the cache tells a file
// changed on disk.
void addStamps(const frame_pipeline::Frame& frame, frame_cache::Item* item)
{
    for (int side = 0; side < 2; ++side)
        if (!frame.source.paths[side].isEmpty()) {
            frame_cache::Stamp stamp;
            stamp.path = frame.source.paths[side];
            stamp.size = frame.file_sizes[side];
            stamp.time = frame.file_times[side];
            item->stamps.push_back(stamp);
        }
}

// A copy of a decoded frame for the cache: its planes shared with the
// frame (neither holder writes them), information and texels copied; null
// when memory runs out.
std::shared_ptr<const frame_cache::Item> cacheCopy(frame_pipeline::Frame& frame)
{
    auto item = std::make_shared<frame_pipeline::CachedFrame>();
    frame_pipeline::Frame& copy = item->frame;
    copy.source = frame.source;
    for (int i = 0; i < 6; ++i) {
        mokq_ImageMatrix& plane = frame.planes[i];
        if (plane.IsEmpty())
            continue;
        plane.MakeShared();
        if (!copy.planes[i].Share(plane))
            return nullptr;
    }
    for (int side = 0; side < 2; ++side) {
        copy.infos[side] = frame.infos[side];
        if (frame.loaded[side])
            copy.infos[side].rebindPlanes(&copy.planes[3 * side], &copy.planes[3 * side + 1], &copy.planes[3 * side + 2]);
        copy.loaded[side] = frame.loaded[side];
        copy.file_sizes[side] = frame.file_sizes[side];
        copy.file_times[side] = frame.file_times[side];
        copyTexels_MI(frame.texels[side], &copy.texels[side]);
    }
    copy.ok = frame.ok;
    addStamps(frame, item.get());
    return item;
}

// The decoded frame itself for the cache, its planes and texels taken
// over (the frame is left without them); null when memory runs out.
std::shared_ptr<const frame_cache::Item> cacheTake(frame_pipeline::Frame& frame)
{
    auto item = std::make_shared<frame_pipeline::CachedFrame>();
    frame_pipeline::Frame& kept = item->frame;
    kept.source = frame.source;
    for (int i = 0; i < 6; ++i) {
        // Shared, so that a frame shown from the cache names the same samples.
        kept.planes[i].Swap(frame.planes[i]);
        kept.planes[i].MakeShared();
    }
    for (int side = 0; side < 2; ++side) {
        kept.infos[side] = frame.infos[side];
        if (frame.loaded[side])
            kept.infos[side].rebindPlanes(&kept.planes[3 * side], &kept.planes[3 * side + 1], &kept.planes[3 * side + 2]);
        kept.loaded[side] = frame.loaded[side];
        kept.file_sizes[side] = frame.file_sizes[side];
        kept.file_times[side] = frame.file_times[side];
        kept.texels[side] = std::move(frame.texels[side]);
        frame.infos[side].clear();
        frame.loaded[side] = false;
    }
    kept.ok = frame.ok;
    frame.ok = false;
    addStamps(kept, item.get());
    return item;
}

// Both sides of a cached frame hold texels of `channel` for their planes.
bool cachedTexelsFit(const frame_pipeline::Frame& cached, int channel)
{
    for (int side = 0; side < 2; ++side) {
        const mokq_ImageMatrix& plane = cached.planes[3 * side];
        const mokq_Texels& texels = cached.texels[side];
        if (plane.IsEmpty())
            continue;
        if (texels.empty() || texels.channel != channel || texels.width != plane.columns
            || texels.height != plane.rows)
            return false;
    }
    return true;
}

// One side of a cached frame into `frame`: planes (shared with the cached
// frame), information, texels (copied when `texels`). The fields of both
// sides were set by the caller.
void copySideFromCache(const frame_pipeline::Frame& cached, frame_pipeline::Frame& frame, int side, bool texels)
{
    for (int c = 3 * side; c < 3 * side + 3; ++c)
        frame.planes[c].Share(cached.planes[c]);
    frame.infos[side] = cached.infos[side];
    if (cached.loaded[side])
        frame.infos[side].rebindPlanes(&frame.planes[3 * side], &frame.planes[3 * side + 1], &frame.planes[3 * side + 2]);
    if (texels)
        copyTexels_MI(cached.texels[side], &frame.texels[side]);
}

} // namespace

namespace {

void decodeSide(frame_pipeline::Frame& frame, bool* failed, QString* reason, bool statistics, int side)
{
    const QString& path = frame.source.paths[side];
    mokq_ImageMatrix* planes = &frame.planes[3 * side];
    mokq_ImageInfo& info = frame.infos[side];
    if (path.isEmpty()) {
        // No file on this side in this frame: nothing of an earlier image
        // may still describe it.
        for (int c = 0; c < 3; ++c)
            planes[c].Free();
        info.clear();
        return;
    }
    const QFileInfo file(path);
    frame.file_sizes[side] = file.size();
    frame.file_times[side] = file.lastModified().toMSecsSinceEpoch();
    const std::shared_ptr<frame_source>& source = frame.source.sources[side];
    const bool read = source ? source->decode(frame.source.frame, &info, &planes[0], &planes[1], &planes[2], reason)
                             : magickLoadImage_MI(path, &info, &planes[0], &planes[1], &planes[2], reason);
    if (!read) {
        *failed = true;
        return;
    }
    frame.loaded[side] = true;
    if (statistics)
        info.prepareStatistics();
}

// Padding of a decoded pair: a side without a file becomes mid-grey of the
// other side's size, and both sides grow to the larger width and height.
bool padToCommonSize(frame_pipeline::Frame& frame)
{
    const mokq_StageTimer padding(mokq_Stage::Padding);
    mokq_ImageMatrix* planes = frame.planes;
    if (frame.loaded[0] != frame.loaded[1]) {
        const mokq_ImageMatrix& source = planes[frame.loaded[0] ? 0 : 3];
        mokq_ImageMatrix* grey = &planes[frame.loaded[0] ? 3 : 0];
        for (int c = 0; c < 3; ++c) {
            if (!grey[c].Alloc(source.rows, source.columns))
                return false;
            grey[c].Fill(kUncoveredSample);
        }
    }
    const int width = std::max(planes[0].columns, planes[3].columns);
    const int height = std::max(planes[0].rows, planes[3].rows);
    for (int side = 0; side < 2; ++side) {
        mokq_ImageMatrix* own = &planes[3 * side];
        if (own[0].columns == width && own[0].rows == height)
            continue;
        // Planes of different sizes would break every reader that assumes
        // one size for all six, so a failed enlargement fails the frame.
        for (int c = 0; c < 3; ++c)
            if (!own[c].Expand(height, width, kUncoveredSample, false))
                return false;
    }
    return true;
}

void completeFrame(frame_pipeline::Frame& frame, const bool* failed, const QString* reasons)
{
    frame.ok = false;
    for (int side = 0; side < 2; ++side) {
        if (failed[side]) {
            frame.failed_path = frame.source.paths[side];
            frame.failure_reason = reasons[side];
            return;
        }
    }
    if (!frame.loaded[0] && !frame.loaded[1])
        return;
    frame.ok = padToCommonSize(frame);
}

} // namespace

void frame_pipeline::decodeHere(Frame& frame)
{
    bool failed[2] = {false, false};
    QString reasons[2];
    for (int side = 0; side < 2; ++side)
        decodeSide(frame, &failed[side], &reasons[side], false, side);
    completeFrame(frame, failed, reasons);
}

bool frame_pipeline::Source::sameAs(const Source& other) const
{
    return frame == other.frame && set == other.set && paths[0] == other.paths[0]
        && paths[1] == other.paths[1];
}

size_t frame_pipeline::CachedFrame::bytes() const
{
    size_t total = frame.planeBytes() + sizeof(*this);
    for (const mokq_Texels& texels : frame.texels)
        if (!texels.empty())
            total += texels.byteCount();
    return total;
}

const mokq_Texels* frame_pipeline::Frame::texelsToShow() const
{
    return shared_texels ? static_cast<const CachedFrame&>(*shared_texels).frame.texels : texels;
}

size_t frame_pipeline::Frame::planeBytes() const
{
    size_t bytes = 0;
    for (const mokq_ImageMatrix& plane : planes)
        bytes += plane.Count() * sizeof(unsigned short);
    return bytes;
}

frame_pipeline::frame_pipeline(QObject* parent) : QObject(parent)
{
    pool.setMaxThreadCount(kWorkers);
    pool.setExpiryTimeout(-1);
    prefetch_pool.setMaxThreadCount(2 * prefetchSlots(false));
    prefetch_pool.setExpiryTimeout(kPrefetchThreadExpiryMs);
    idle_pool.setMaxThreadCount(2 * prefetchSlots(false));
    idle_pool.setExpiryTimeout(kPrefetchThreadExpiryMs);
    settle_timer.setSingleShot(true);
    settle_timer.setInterval(kSettleMs);
    clock = [] { return stageClock_MI() / 1000000; };
    connect(&settle_timer, &QTimer::timeout, this, &frame_pipeline::startSettled);
}

frame_pipeline::~frame_pipeline()
{
    // No upload may call back into a pipeline that is gone.
    if (uploader)
        uploader->waitForIdle();
    requested_job.reset();
    ahead_job.reset();
    dropNext();
    pool.waitForDone();
    prefetch_pool.waitForDone();
    idle_pool.waitForDone();
    takeOver_MI(&kPoolHandOver);
}

// One side of a job on a worker thread; the last side to finish completes
// the frame and queues the job for finished() on the pipeline's thread.
class frame_pipeline::SideDecoder : public QRunnable
{
public:
    SideDecoder(frame_pipeline* pipeline, std::shared_ptr<Job> job, int side)
        : pipeline(pipeline), job(std::move(job)), side(side), on_prefetch_workers(this->job->on_prefetch_workers),
          idle_class(this->job->idle_class)
    {
    }

    void run() override
    {
        takeOver_MI(&kPoolHandOver);
        if (on_prefetch_workers)
            takePrefetchClass(idle_class);
        if (job->requested_at != 0 && !job->side_started.exchange(true))
            addStageSection_MI(mokq_Stage::Request, job->requested_at, stageClock_MI());
        Frame& frame = *job->frame;
        if (!job->decoded) {
            decodeSide(frame, &job->failed[side], &job->reasons[side], job->statistics, side);
            // Texels of this side now, beside the other side's decode; sizes
            // that padding changes are built again below.
            if (!job->failed[side] && job->want_texels.load(std::memory_order_acquire))
                buildSideTexels(frame, side, job->texel_channel.load(std::memory_order_relaxed));
        } else {
            if (job->from_cache)
                copySideFromCache(static_cast<const CachedFrame&>(*job->from_cache).frame, frame, side,
                                  job->with_texels);
            if (job->want_texels.load(std::memory_order_acquire) && !frame.shared_texels)
                buildSideTexels(frame, side, job->texel_channel.load(std::memory_order_relaxed));
        }
        if (job->sides_left.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            if (!job->decoded) {
                completeFrame(frame, job->failed, job->reasons);
                if (frame.ok && job->want_texels.load(std::memory_order_acquire))
                    for (int s = 0; s < 2; ++s)
                        buildSideTexels(frame, s, job->texel_channel.load(std::memory_order_relaxed));
                if (frame.ok && job->keep_copy.load(std::memory_order_acquire) && (job->copy_limit == 0 || frame.planeBytes() <= job->copy_limit)) {
                    if (job->move_to_cache.load(std::memory_order_acquire)) {
                        job->copy = cacheTake(frame);
                        job->moved = true;
                    } else {
                        job->copy = cacheCopy(frame);
                    }
                }
            }
            {
                std::lock_guard<std::mutex> lock(pipeline->done_lock);
                pipeline->done.push_back(job);
            }
            QMetaObject::invokeMethod(pipeline, "takeFinished", Qt::QueuedConnection);
            // The request waiting behind this one starts now, not once the
            // pipeline's thread (busy painting, say) takes this frame.
            std::shared_ptr<Job> next;
            {
                std::lock_guard<std::mutex> lock(pipeline->next_lock);
                if (pipeline->next_job && pipeline->next_after == job.get()) {
                    next = std::move(pipeline->next_job);
                    pipeline->next_after = nullptr;
                    pipeline->started_next = next;
                    pipeline->next_ended = false;
                }
            }
            if (next)
                pipeline->run(next);
        }
        handOver_MI(&kPoolHandOver);
    }

private:
    frame_pipeline* pipeline;
    std::shared_ptr<Job> job;
    int side;
    bool on_prefetch_workers;  // runs in the prefetch's pool
    bool idle_class;           // in the idle pool
};

std::shared_ptr<frame_pipeline::Job> frame_pipeline::start(const Source& source, bool statistics,
                                                          std::int64_t requested_at, bool to_cache, bool idle_class)
{
    std::shared_ptr<Job> job = prepare(source, statistics, requested_at, to_cache);
    job->idle_class = idle_class;
    ++decode_count;
    run(job);
    return job;
}

std::shared_ptr<frame_pipeline::Job> frame_pipeline::prepare(const Source& source, bool statistics,
                                                            std::int64_t requested_at, bool to_cache) const
{
    auto job = std::make_shared<Job>();
    job->requested_at = requested_at;
    job->frame.reset(new Frame);
    job->frame->source = source;
    job->statistics = statistics;
    // Texels for every frame, read ahead too: built on its workers as soon
    // as its planes exist, a step to it only uploads them.
    wantTexels(*job);
    // A requested frame is copied for the cache only while playing: the copy
    // would lengthen every step; frames decoded ahead are copied off the
    // step's path.
    job->keep_copy.store(frame_store != nullptr && (requested_at == 0 || keep_requested), std::memory_order_relaxed);
    job->copy_limit = kLargeCachedFactor * shown_bytes;
    job->move_to_cache.store(to_cache && job->keep_copy.load(std::memory_order_relaxed), std::memory_order_relaxed);
    job->prefetched = to_cache;
    job->on_prefetch_workers = to_cache;
    return job;
}

// While a key repeats (not while playing, which prefetches, nor for a
// burst of events that coalesce), the waiting request is prepared to start
// on the workers as soon as the requested frame's decode ends, when it is
// a plain decode (no reload, nothing kept or decoding that answers it).
// Anything else waits for advance().
void frame_pipeline::prepareNext()
{
    std::shared_ptr<Job> job;
    if (has_pending && requested_job && repeating && !keep_requested && !pending_reread
        && !(cached && cached->source.sameAs(pending))
        && !(ahead_job && ahead_job->frame->source.sameAs(pending))) {
        bool known = frame_store && frame_store->set() == pending.set && frame_store->contains(pending.frame);
        for (const auto& prefetched : prefetch_jobs)
            known = known || prefetched->frame->source.sameAs(pending);
        if (!known)
            job = prepare(pending, pending_statistics, pending_since, false);
    }
    std::lock_guard<std::mutex> lock(next_lock);
    // One started ahead of its turn is not taken over yet: the request
    // waits for it.
    if (started_next)
        job.reset();
    next_job = std::move(job);
    next_after = next_job ? requested_job.get() : nullptr;
}

// Forgets the request prepared or started behind the requested one; a
// started one runs into nothing.
void frame_pipeline::dropNext()
{
    std::lock_guard<std::mutex> lock(next_lock);
    if (started_next)
        ++decode_count;
    next_job.reset();
    next_after = nullptr;
    started_next.reset();
    next_ended = false;
}

void frame_pipeline::run(const std::shared_ptr<Job>& job)
{
    for (int side = 0; side < 2; ++side) {
        auto* decoder = new SideDecoder(this, job, side);
        handOver_MI(&kPoolHandOver);
        (job->idle_class ? idle_pool : job->on_prefetch_workers ? prefetch_pool : pool).start(decoder);
    }
}

void frame_pipeline::wantTexels(Job& job) const
{
    job.texel_channel.store(texel_channel, std::memory_order_relaxed);
    job.want_texels.store(true, std::memory_order_release);
}

// One queued call per job the workers completed, oldest first.
void frame_pipeline::takeFinished()
{
    std::shared_ptr<Job> job;
    {
        std::lock_guard<std::mutex> lock(done_lock);
        if (done.empty())
            return;
        job = std::move(done.front());
        done.pop_front();
    }
    finished(job);
}

int frame_pipeline::settleFor(int gap_ms)
{
    if (gap_ms <= 0)
        return kSettleMs;
    // Half a gap more and a few ms for the jitter of the event loop (a
    // repeat that comes late would start a decode beside for nothing).
    return std::max(kSettleMinMs, std::min(kSettleMs, gap_ms + gap_ms / 2 + 8));
}

void frame_pipeline::noteRequestTime()
{
    const qint64 now = clock();
    const qint64 gap = last_request_ms < 0 ? -1 : now - last_request_ms;
    repeating = gap >= kMinRepeatGapMs && gap <= kRepeatGapMs;
    if (gap >= 0 && gap < kMinRepeatGapMs)
        return;
    last_request_ms = now;
    if (gap < 0 || gap > kRepeatGapMs) {
        std::fill(std::begin(recent_gaps), std::end(recent_gaps), 0);
        repeat_gap = 0;
        return;
    }
    std::rotate(std::begin(recent_gaps), std::begin(recent_gaps) + 1, std::end(recent_gaps));
    recent_gaps[2] = (int)gap;
    repeat_gap = *std::max_element(std::begin(recent_gaps), std::end(recent_gaps));
}

void frame_pipeline::request(const Source& source, bool reread, bool statistics)
{
    noteRequestTime();
    settle_timer.setInterval(settleMs());
    pending_since = stageClock_MI();
    has_pending = true;
    pending = source;
    pending_reread = reread;
    pending_statistics = statistics;
    advance();
    prepareNext();
    if (has_pending)
        settle_timer.start();
}

// The waiting request stayed the newest: it decodes now, in the slot of
// the read-ahead (whose frame is dropped), and advance() takes it over as
// the request once the frame decoding before it is shown. A reload waits,
// since it must not be answered by a decode that started before it.
void frame_pipeline::startSettled()
{
    if (!has_pending || !requested_job || pending_reread)
        return;
    if (ahead_job && ahead_job->frame->source.sameAs(pending))
        return;
    {
        // Started beside the decode instead of behind it, unless it started
        // behind it already (one started there for an older request stays).
        std::lock_guard<std::mutex> lock(next_lock);
        if (started_next && started_next->frame->source.sameAs(pending))
            return;
        next_job.reset();
        next_after = nullptr;
    }
    ahead_job = start(pending, pending_statistics, pending_since);
    ahead_job->settled = true;
}

void frame_pipeline::readAhead(const Source& source, bool statistics)
{
    has_wish = true;
    wish = source;
    wish_statistics = statistics;
    advance();
}

void frame_pipeline::cancel()
{
    const bool was_busy = busy();
    for (const auto& job : prefetch_jobs)
        unreserve(*job);
    if (requested_job)
        unreserve(*requested_job);
    // Jobs still running finish into nothing: they are no longer known here.
    if (requested_job)
        requested_job->dropped.store(true, std::memory_order_relaxed);
    requested_job.reset();
    ahead_job.reset();
    dropNext();
    prefetch_jobs.clear();
    prefetch_queue.clear();
    failed_prefetches.clear();
    run_sources[0].reset();
    run_sources[1].reset();
    // Decodes of another set are no measure of this one's.
    decode_mean_ms = decode_deviation_ms = 0;
    decode_samples = 0;
    cached_item_bytes = 0;
    cached.reset();
    ready.reset();
    has_pending = false;
    has_wish = false;
    settle_timer.stop();
    // Storage of the set before may never fit again.
    if (uploader)
        uploader->dropSpares();
    if (was_busy)
        emit idle();
}

bool frame_pipeline::busy() const
{
    return has_pending || requested_job != nullptr;
}

std::unique_ptr<frame_pipeline::Frame> frame_pipeline::takeFrame()
{
    return std::move(ready);
}

// Nothing decodes: blocks the matrices keep for the next planes would be a
// set of planes beside the frame read ahead (or in place of one), so they
// go back to the system, and so do, once a smaller frame is shown, the
// free pages malloc keeps in its arenas (texels, decoder rows, textures).
void frame_pipeline::releaseAtRest()
{
    if (requested_job || ahead_job || has_pending)
        return;
    // Frames the cache dropped are freed on its own thread: their blocks
    // must be back in the pool before the pool and the arenas are emptied.
    if (frame_store)
        frame_store->waitForReleases();
    releasePooledBlocks_MI();
#ifdef __GLIBC__
    if (trim_due)
        malloc_trim(0);
#endif
    trim_due = false;
}

size_t frame_pipeline::aheadBytes() const
{
    return cached ? cached->planeBytes() : 0;
}

size_t frame_pipeline::aheadTexelBytes() const
{
    size_t bytes = 0;
    if (cached)
        for (const mokq_Texels& texels : cached->texels)
            bytes += texels.empty() ? 0 : texels.byteCount();
    return bytes;
}

// Cached frames far larger than the one shown (planes and texels of an 8K
// frame among small ones) would hold their memory for a step back to them.
void frame_pipeline::noteShown(const Frame& frame)
{
    const size_t before = shown_bytes;
    shown_bytes = frame.planeBytes();
    trim_due = trim_due || shown_bytes < before;
    if (frame_store && frame.ok && shown_bytes > 0)
        frame_store->dropLargerThan(kLargeCachedFactor * shown_bytes);
}

bool frame_pipeline::unchangedOnDisk(const Frame& frame) const
{
    for (int side = 0; side < 2; ++side) {
        const QString& path = frame.source.paths[side];
        if (path.isEmpty())
            continue;
        const QFileInfo file(path);
        if (file.size() != frame.file_sizes[side]
            || file.lastModified().toMSecsSinceEpoch() != frame.file_times[side])
            return false;
    }
    return true;
}

// Starts what is due: the waiting request (from the cache, from the frame
// being read ahead, or decoded anew), else the read-ahead.
void frame_pipeline::advance()
{
    if (requested_job)
        return;
    if (has_pending) {
        has_pending = false;
        // What to read after this frame is known once it is shown.
        has_wish = false;
        const Source source = pending;
        // The frame read ahead is handed over as it is; the frame cache
        // would give a copy of it.
        if (cached && cached->source.sameAs(source)) {
            if (!pending_reread && unchangedOnDisk(*cached)) {
                ++cache_hit_count;
                auto job = std::make_shared<Job>();
                job->read_ahead = true;
                job->decoded = true;
                job->frame = std::move(cached);
                requested_job = job;
                wantTexels(*job);
                // Its back textures filling: the frame goes on once they
                // are (nothing may write its texels meanwhile).
                if (!collectFill(*job->frame)) {
                    job->waits_fill = true;
                    return;
                }
                continueAhead(job);
                return;
            }
            cached.reset();
        }
        if (keep_requested && cached) {
            // Playing past the frame read ahead: its back textures go to
            // the frame asked for.
            cached->back_fill.reset();
            cached->textures.clear();
        }
        if (!pending_reread && answerFromCache(source))
            return;
        if (!pending_reread && ahead_job && ahead_job->frame->source.sameAs(source)) {
            requested_job = std::move(ahead_job);
            wantTexels(*requested_job);
            if (!keep_requested)
                requested_job->keep_copy.store(false, std::memory_order_release);
            return;
        }
        if (!pending_reread) {
            // Being prefetched: that decode becomes the request, unless it
            // runs in the idle class on a machine busy elsewhere, which may
            // hold it back for long: the request decodes the frame itself,
            // and the decode ahead goes on into the cache.
            for (auto it = prefetch_jobs.begin(); it != prefetch_jobs.end(); ++it) {
                if (!(*it)->frame->source.sameAs(source))
                    continue;
                if ((*it)->idle_class && ahead_class.othersBusy())
                    break;
                requested_job = *it;
                prefetch_jobs.erase(it);
                // Asked for before its decode ended: the decoders fell behind.
                ahead_class.noteBehind(clock());
                requested_job->prefetched = false;
                requested_job->move_to_cache.store(false, std::memory_order_release);
                wantTexels(*requested_job);
                if (!keep_requested)
                    requested_job->keep_copy.store(false, std::memory_order_release);
                return;
            }
        }
        requested_job = start(source, pending_statistics, pending_since);
        return;
    }
    startPrefetch();
    if (!has_wish || ahead_job)
        return;
    if (cached && cached->source.sameAs(wish)) {
        has_wish = false;
        return;
    }
    // Being prefetched: a request takes that decode over, else its copy
    // waits read ahead once it is in the cache.
    for (const auto& job : prefetch_jobs)
        if (job->frame->source.sameAs(wish))
            return;
    has_wish = false;
    // In the frame cache: its copy waits as the frame read ahead.
    if (copyFromCache(wish, &ahead_job))
        return;
    ahead_job = start(wish, wish_statistics);
    ahead_job->read_ahead = true;
}

// A frame read ahead, asked for: handed over at once when it has the
// texels of the channel, else its two sides' texels (of another channel)
// are built, each on a worker.
void frame_pipeline::continueAhead(const std::shared_ptr<Job>& job)
{
    if (sideTexelsReady(*job->frame, 0, texel_channel) && sideTexelsReady(*job->frame, 1, texel_channel)) {
        {
            std::lock_guard<std::mutex> lock(done_lock);
            done.push_back(job);
        }
        QMetaObject::invokeMethod(this, "takeFinished", Qt::QueuedConnection);
    } else {
        run(job);
    }
}

void frame_pipeline::setTexelChannel(int channel)
{
    if (channel == texel_channel)
        return;
    texel_channel = channel;
    // Back textures of the channel before show nothing now.
    if (cached) {
        if (cached->back_fill.fill)
            cached->back_fill.fill->stop();
        cached->textures.clear();
    }
}

void frame_pipeline::setUploader(std::shared_ptr<texture_uploader> maker, FillsInPlace in_place)
{
    const bool changed = maker != uploader;
    uploader = std::move(maker);
    fills_in_place = std::move(in_place);
    if (changed && cached) {
        // Textures of another uploader's group, or none wanted now.
        cached->back_fill.reset();
        cached->textures.clear();
    }
    startBackFill();
}

// The frame read ahead, with texels of the channel for every side it has,
// gets its textures filled into the uploader's back set now, while the
// frame before is shown.
void frame_pipeline::startBackFill()
{
    if (!uploader || !cached || !cached->ok || cached->back_fill.fill || !cached->textures.empty())
        return;
    const mokq_Texels* texels = cached->texelsToShow();
    std::vector<texture_uploader::Piece> pieces;
    for (int side = 0; side < 2; ++side) {
        const mokq_ImageMatrix* planes = &cached->planes[3 * side];
        if (planes->IsEmpty())
            continue;
        const mokq_Texels& built = texels[side];
        if (built.empty() || built.channel != texel_channel || built.width != planes->columns
            || built.height != planes->rows)
            return;
        texture_uploader::Piece piece;
        piece.side = side;
        piece.channel = texel_channel;
        piece.sample_depth = cached->infos[side].depth;
        piece.texels = &built;
        piece.planes = planes;
        pieces.push_back(piece);
    }
    if (pieces.empty())
        return;
    cached->back_fill.fill = uploader->fill(std::move(pieces), [this] {
        QMetaObject::invokeMethod(this, "backFilled", Qt::QueuedConnection);
    });
}

namespace {

const QEvent::Type kBackFillEvent = (QEvent::Type)QEvent::registerEventType();

} // namespace

// The same once the paints posted so far are done: a fill beside them
// would take the renderer's cores and memory bandwidth from them.
void frame_pipeline::startBackFillBehindPaint()
{
    if (uploader && cached && !back_fill_posted) {
        back_fill_posted = true;
        QCoreApplication::postEvent(this, new QEvent(kBackFillEvent), Qt::LowEventPriority);
    }
}

bool frame_pipeline::event(QEvent* event)
{
    if (event->type() != kBackFillEvent)
        return QObject::event(event);
    back_fill_posted = false;
    startBackFill();
    return true;
}

// Takes the back textures of `frame` once their fill ended (those of the
// channel shown); false while it runs.
bool frame_pipeline::collectFill(Frame& frame)
{
    const texture_uploader::FillPtr& fill = frame.back_fill.fill;
    if (!fill)
        return true;
    if (!fill->finished())
        return false;
    for (texture_uploader::TexturePtr& texture : fill->take())
        if (texture->channel == texel_channel)
            frame.textures.push_back(std::move(texture));
    frame.back_fill.reset();
    return true;
}

// A fill of back textures ended: the frame read ahead takes them, and a
// request that waited for them goes on.
void frame_pipeline::backFilled()
{
    if (cached)
        collectFill(*cached);
    if (requested_job && requested_job->waits_fill && requested_job->frame && collectFill(*requested_job->frame)) {
        requested_job->waits_fill = false;
        if (requested_job->uploaded) {
            // Filled on its way to the window: handed over now.
            {
                std::lock_guard<std::mutex> lock(done_lock);
                done.push_back(requested_job);
            }
            QMetaObject::invokeMethod(this, "takeFinished", Qt::QueuedConnection);
        } else {
            continueAhead(requested_job);
        }
    }
}

// Requests for a frame of the cache's set are answered with the cached
// frame's planes, shared; its texels are built on the workers unless cached
// too.
bool frame_pipeline::answerFromCache(const Source& source)
{
    return copyFromCache(source, &requested_job);
}

// A job copying the cached frame of `source`, as `*slot`; false when the
// frame cache does not hold it.
bool frame_pipeline::copyFromCache(const Source& source, std::shared_ptr<Job>* slot)
{
    if (!frame_store || frame_store->set() != source.set)
        return false;
    const std::shared_ptr<const frame_cache::Item> item = frame_store->find(source.frame);
    if (!item)
        return false;
    const auto& cached_frame = static_cast<const CachedFrame&>(*item);
    if (!cached_frame.frame.source.sameAs(source))
        return false;
    // The fields of both sides here; each side's worker copies its planes,
    // information and texels.
    std::unique_ptr<Frame> frame(new Frame);
    frame->source = source;
    for (int side = 0; side < 2; ++side) {
        frame->loaded[side] = cached_frame.frame.loaded[side];
        frame->file_sizes[side] = cached_frame.frame.file_sizes[side];
        frame->file_times[side] = cached_frame.frame.file_times[side];
    }
    frame->ok = cached_frame.frame.ok;
    auto job = std::make_shared<Job>();
    job->read_ahead = true;
    job->decoded = true;
    job->from_cache = item;
    job->frame = std::move(frame);
    // A frame read ahead holds texels only while playing, where its request
    // comes soon; else they are built once it is asked for.
    const bool requested = slot == &requested_job;
    job->with_texels = requested || keep_requested;
    // While playing the cached texels are shown as they are, not copied.
    if (job->with_texels && keep_requested && cachedTexelsFit(cached_frame.frame, texel_channel)) {
        job->frame->shared_texels = item;
        job->with_texels = false;
    }
    *slot = job;
    if (requested) {
        ++cache_hit_count;
        wantTexels(*job);
    }
    if (job->frame->shared_texels) {
        // Planes shared and texels shown as they are: nothing for the
        // workers to do.
        for (int side = 0; side < 2; ++side)
            copySideFromCache(cached_frame.frame, *job->frame, side, false);
        {
            std::lock_guard<std::mutex> lock(done_lock);
            done.push_back(job);
        }
        QMetaObject::invokeMethod(this, "takeFinished", Qt::QueuedConnection);
        return true;
    }
    run(job);
    return true;
}

// The copy a worker made of a decoded frame goes into the cache.
void frame_pipeline::keep(const std::shared_ptr<Job>& job)
{
    unreserve(*job);
    if (job->copy)
        cached_item_bytes = job->copy->bytes();
    if (frame_store && job->copy)
        frame_store->insert(job->frame ? job->frame->source.set : 0, job->frame ? job->frame->source.frame : -1,
                            std::move(job->copy));
    job->copy.reset();
}

// One side on each core. A video decodes its frames one after the other
// on one reader, each frame's worker handing the reader on once its
// picture is decoded and turning it into planes and texels beside the
// next decodes: at least two frames at once keep the reader busy.
int frame_pipeline::prefetchSlots(bool video)
{
    const int pairs = (usableCores() + 1) / 2;
    return video ? std::max(2, std::min(pairs, kVideoPairs)) : std::max(1, pairs);
}

bool frame_pipeline::holds(const Source& source) const
{
    if (cached && cached->source.sameAs(source))
        return true;
    for (const std::shared_ptr<Job>* job : {&requested_job, &ahead_job})
        if (*job && (*job)->frame && (*job)->frame->source.sameAs(source))
            return true;
    for (const auto& job : prefetch_jobs)
        if (job->frame->source.sameAs(source))
            return true;
    for (const Source& failed : failed_prefetches)
        if (failed.sameAs(source))
            return true;
    return frame_store && frame_store->set() == source.set && frame_store->contains(source.frame);
}

bool frame_pipeline::decodedAhead(const Source& source) const
{
    for (const Source& failed : failed_prefetches)
        if (failed.sameAs(source))
            return true;
    return frame_store && frame_store->set() == source.set && frame_store->contains(source.frame);
}

void frame_pipeline::unreserve(Job& job)
{
    if (frame_store && job.reserved)
        frame_store->unreserve(job.reserved);
    job.reserved = 0;
}

// The length of a pair's decode from the last ones: their mean and twice
// their mean deviation, so that few decodes take longer.
qint64 frame_pipeline::decodeLeadMs() const
{
    return (qint64)std::ceil(decode_mean_ms + 2 * decode_deviation_ms);
}

void frame_pipeline::noteDecodeTime(Job& job)
{
    if (job.started_ms < 0 || job.decoded)
        return;
    const double ms = (double)std::max<qint64>(0, clock() - job.started_ms);
    if (decode_samples == 0) {
        decode_mean_ms = ms;
        decode_deviation_ms = ms / 4;
    } else {
        decode_deviation_ms += 0.25 * (std::abs(ms - decode_mean_ms) - decode_deviation_ms);
        decode_mean_ms += 0.25 * (ms - decode_mean_ms);
    }
    ++decode_samples;
    // Once: a frame back from the uploader is not measured again.
    job.started_ms = -1;
}

// Bytes a frame being decoded may hold at most: what the cache keeps of it
// (planes and texels) and the decoder's image, about the planes' size.
size_t frame_pipeline::inFlightBytes() const
{
    const size_t planes = std::max<size_t>(shown_bytes, 1);
    const size_t kept = cached_item_bytes ? cached_item_bytes : planes + planes * 4 / 3;
    return kept + planes;
}

void frame_pipeline::prefetch(const std::vector<Source>& sources, bool statistics)
{
    prefetch_queue.assign(sources.begin(), sources.end());
    if (!sources.empty())
        for (int side = 0; side < 2; ++side)
            run_sources[side] = sources.front().sources[side];
    prefetch_statistics = statistics;
    startPrefetch();
}

// Starts prefetch decodes while workers are left: each frame takes two,
// and a request and a read-ahead keep theirs.
void frame_pipeline::startPrefetch()
{
    if (!frame_store)
        return;
    bool video = false;
    if (!prefetch_queue.empty())
        for (const auto& side_source : prefetch_queue.front().sources)
            video = video || (side_source && side_source->isVideo());
    const int room = prefetchSlots(video);
    // The frames of the run are not dropped to make room for others of it.
    std::vector<int> keep;
    if (!prefetch_queue.empty()) {
        keep.reserve(prefetch_queue.size());
        for (const Source& source : prefetch_queue)
            keep.push_back(source.frame);
    }
    // Beside the cache: the frame sources' decoders, and the planes of a
    // frame on its way to the window and of the one read ahead, copies of
    // cached ones.
    size_t outside = 2 * shown_bytes;
    for (const auto& side_source : run_sources)
        outside += side_source ? side_source->memoryBytes() : 0;
    frame_store->setOutsideBytes(outside);
    const qint64 now = clock();
    // A video's reader decodes the frames in flight one after the other:
    // the decodes timed mostly waited behind all the others, a frame
    // started behind fewer is ready sooner.
    qint64 lead = decodeLeadMs();
    auto leadNow = [&] {
        if (!video)
            return lead;
        return lead * ((qint64)prefetch_running + 1) / room;
    };
    // Frames of image files decode in the idle class while the machine
    // leaves the cores free (a video's reader is shared with requests).
    const bool idle = !video && !prefetch_queue.empty() && ahead_class.idleClass(now, usableCores());
    // Decodes a request took over keep their workers until they end. Those
    // in the idle class do not count while the rest of the machine is busy,
    // which may hold them back for as long as it lasts.
    const bool held_back = idle_running > 0 && ahead_class.othersBusy();
    while (prefetch_running - (held_back ? idle_running : 0) < room && !prefetch_queue.empty()) {
        const Source source = prefetch_queue.front();
        if (source.set != frame_store->set() || frame_store->contains(source.frame)) {
            prefetch_queue.pop_front();
            continue;
        }
        if ((requested_job && requested_job->frame->source.sameAs(source))
            || (ahead_job && ahead_job->frame->source.sameAs(source))) {
            prefetch_queue.pop_front();
            continue;
        }
        bool running = false;
        for (const auto& job : prefetch_jobs)
            running = running || job->frame->source.sameAs(source);
        if (running) {
            prefetch_queue.pop_front();
            continue;
        }
        // Due before a decode started now could end: never started.
        if (source.due_ms >= 0 && now + leadNow() > source.due_ms) {
            prefetch_queue.pop_front();
            ++passed_over_count;
            if (source.due_ms >= 0)
                ahead_class.noteBehind(now);
            // With nothing decoding, no decode would ever correct a lead
            // grown too long (a stall): it shortens until a frame starts,
            // and that decode is timed.
            if (prefetch_running == 0 && source.due_ms > now) {
                decode_mean_ms *= 0.75;
                decode_deviation_ms *= 0.75;
                lead = decodeLeadMs();
            }
            continue;
        }
        // No room in the budget: the run waits for a frame to end.
        const size_t bytes = inFlightBytes();
        if (!frame_store->reserve(bytes, keep))
            break;
        prefetch_queue.pop_front();
        auto job = start(source, prefetch_statistics, 0, true, idle);
        ++prefetch_running;
        idle_running += idle ? 1 : 0;
        job->reserved = bytes;
        job->read_ahead = true;
        job->started_ms = now;
        // Texels too, so that the frame shows from the cache without them.
        wantTexels(*job);
        prefetch_jobs.push_back(job);
    }
}

// Hands a requested frame to the uploader before it is shown; it comes
// back through takeFinished() with its textures. False when there is no
// uploader or the frame has been there.
bool frame_pipeline::uploadTextures(const std::shared_ptr<Job>& job)
{
    Frame& frame = *job->frame;
    if (!uploader || job->uploaded || !frame.ok)
        return false;
    job->uploaded = true;
    const int channel = texel_channel;
    const mokq_Texels* texels = frame.texelsToShow();
    std::vector<texture_uploader::Piece> pieces;
    // Pieces the window would fill in place, with their texels.
    std::vector<texture_uploader::Piece> in_place;
    bool all_texels = true;
    auto add = [&](int side, int piece_channel) {
        texture_uploader::Piece piece;
        piece.side = side;
        piece.channel = piece_channel;
        piece.sample_depth = frame.infos[side].depth;
        piece.planes = &frame.planes[3 * side];
        const mokq_Texels& built = texels[side];
        if (!built.empty() && built.channel == piece_channel && built.width == piece.planes->columns
            && built.height == piece.planes->rows)
            piece.texels = &built;
        // Filled into the back set already.
        for (const texture_uploader::TexturePtr& texture : frame.textures)
            if (texture->side == side && texture->channel == piece_channel
                && texture->width == piece.planes->columns && texture->height == piece.planes->rows)
                return;
        const bool eight_bit = piece.texels ? piece.texels->eight_bit
                                            : piece.sample_depth > 0 && piece.sample_depth <= 8;
        if (fills_in_place
            && fills_in_place(side, piece_channel, piece.planes->columns, piece.planes->rows, eight_bit)) {
            all_texels = all_texels && piece.texels;
            in_place.push_back(piece);
            return;
        }
        pieces.push_back(piece);
    };
    for (int side = 0; side < 2; ++side)
        if (!frame.planes[3 * side].IsEmpty())
            add(side, channel);
    // The index pane shows side 0 in colour.
    if (channel != 0 && !frame.planes[0].IsEmpty())
        add(0, 0);
    // While playing, what the window would fill in place on its thread is
    // filled into the back set when it has room for all of it: the GUI
    // thread, which sets the rate of frames shown, only swaps them in. Not
    // on two cores or fewer, where the uploader's thread takes the GUI
    // thread's core and the fill only makes the frame later.
    const bool fill_here = keep_requested && usableCores() > 2 && pieces.empty() && !in_place.empty() && all_texels;
    if (fill_here && cached && !cached->source.sameAs(frame.source) && !uploader->backRoom((int)in_place.size())) {
        // The frame asked for comes before the one read ahead behind it,
        // which fills again once this one is shown.
        cached->back_fill.reset();
        cached->textures.clear();
    }
    if (fill_here && uploader->backRoom((int)in_place.size())) {
        job->waits_fill = true;
        frame.back_fill.fill = uploader->fill(std::move(in_place), [this] {
            QMetaObject::invokeMethod(this, "backFilled", Qt::QueuedConnection);
        });
        return true;
    }
    if (pieces.empty())
        return false;
    const auto wanted = [job] { return !job->dropped.load(std::memory_order_relaxed); };
    uploader->upload(std::move(pieces), wanted, [this, job](std::vector<texture_uploader::TexturePtr> made) {
        for (texture_uploader::TexturePtr& texture : made)
            job->frame->textures.push_back(std::move(texture));
        {
            std::lock_guard<std::mutex> lock(done_lock);
            done.push_back(job);
        }
        QMetaObject::invokeMethod(this, "takeFinished", Qt::QueuedConnection);
    });
    return true;
}

void frame_pipeline::finished(const std::shared_ptr<Job>& job)
{
    noteDecodeTime(*job);
    if (job->on_prefetch_workers) {
        job->on_prefetch_workers = false;
        --prefetch_running;
        idle_running -= job->idle_class ? 1 : 0;
        if (job->prefetched && job->frame->source.due_ms >= 0 && clock() > job->frame->source.due_ms)
            ahead_class.noteBehind(clock());
    }
    if (job->prefetched) {
        const auto it = std::find(prefetch_jobs.begin(), prefetch_jobs.end(), job);
        if (it != prefetch_jobs.end()) {
            prefetch_jobs.erase(it);
            if (!job->frame->ok && !job->frame->failed_path.isEmpty())
                failed_prefetches.push_back(job->frame->source);
            keep(job);
            startPrefetch();
            if (has_wish)
                advance();
            emit prefetched();
        }
        return;
    }
    {
        // The request started behind the one decoding ended before that one
        // came back (from the uploader, say): it waits to be taken over.
        std::lock_guard<std::mutex> lock(next_lock);
        if (started_next && job == started_next) {
            next_ended = true;
            return;
        }
    }
    if (job == requested_job) {
        requested_job.reset();
        // Read ahead before it was asked for: files changed since are read again.
        if (job->read_ahead && !job->decoded && !unchangedOnDisk(*job->frame)) {
            dropNext();
            requested_job = start(job->frame->source, pending_statistics, stageClock_MI());
            return;
        }
        keep(job);
        if (job->moved) {
            // Its frame went to the cache before the request took it over:
            // the request is answered from there.
            dropNext();
            const Source source = job->frame->source;
            if (!answerFromCache(source))
                requested_job = start(source, pending_statistics, stageClock_MI());
            return;
        }
        if (uploadTextures(job)) {
            requested_job = job;
            return;
        }
        // The waiting request already started behind this one: it is the
        // request now; one that ended meanwhile comes back to finished().
        std::shared_ptr<Job> ended_next;
        {
            std::lock_guard<std::mutex> lock(next_lock);
            next_job.reset();
            next_after = nullptr;
            if (started_next) {
                requested_job = std::move(started_next);
                ++decode_count;
                if (next_ended)
                    ended_next = requested_job;
                next_ended = false;
                if (has_pending && !pending_reread && pending.sameAs(requested_job->frame->source)) {
                    has_pending = false;
                    settle_timer.stop();
                }
            }
        }
        if (ended_next) {
            {
                std::lock_guard<std::mutex> lock(done_lock);
                done.push_back(std::move(ended_next));
            }
            QMetaObject::invokeMethod(this, "takeFinished", Qt::QueuedConnection);
        }
        ready = std::move(job->frame);
        // A read-ahead asked for while this frame decoded (playing) starts
        // before the frame is shown, beside the window's work on it.
        if (has_wish)
            advance();
        emit frameReady();
        // Not taken: nobody wants it any more.
        ready.reset();
        advance();
        // The names the window showed before are spares now.
        startBackFillBehindPaint();
        prepareNext();
        releaseAtRest();
        if (!busy())
            emit idle();
        return;
    }
    if (job == ahead_job) {
        ahead_job.reset();
        keep(job);
        // Kept only while it fits the budget of the frame shown, unless it
        // was asked for (it is shown next).
        if (job->frame->ok
            && (job->settled || job->frame->planeBytes() <= kFramesAhead * std::max<size_t>(shown_bytes, 1)))
            cached = std::move(job->frame);
        job->frame.reset();
        advance();
        startBackFillBehindPaint();
        releaseAtRest();
    }
    // Any other job was cancelled: its frame is dropped with it.
}

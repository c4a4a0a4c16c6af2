#pragma once

// Running totals of wall-clock time per stage of loading and showing a
// frame, read by the benchmarks to show where a frame step goes. Always
// compiled in: a timed section costs two reads of the monotonic clock
// (a few tens of nanoseconds) and two atomic additions. Any thread may time
// a section (sections timed at once in several threads all count in full);
// a section timed inside another section counts in both. Each stage also
// keeps the start of its first section and the end of its last since the
// last reset, so a step's stages can be laid out on one time line.

// std
#include <atomic>
#include <cstdint>
#include <ctime>

enum class mokq_Stage : int {
    Decode,      // file read, header check and ImageMagick decode
    Extraction,  // decoded pixels into the three 16-bit planes
    Padding,     // grey planes for a missing side, enlarging to the common size
    Textures,    // building the pane textures from the planes
    Statistics,  // sample positions, pixel samples, histograms
    Repaint,     // one paint of one pane, up to the buffer swap
    Catalogue,   // one message catalogue lookup
    Request,     // a step asked of the pipeline until its first side starts decoding
    Texels,      // planes interleaved into texels (on a decode worker or the GUI thread)
    Upload,      // texels handed to GL (glTexSubImage2D)
    FrameShown,  // the GUI thread's work on a frame handed over, textures excluded
    Count
};

struct mokq_StageTotals {
    std::int64_t nanoseconds[(int)mokq_Stage::Count] = {};
    std::int64_t sections[(int)mokq_Stage::Count] = {};  // timed sections ended
    // Monotonic clock (stageClock_MI) at the first section's start and the
    // last section's end; 0 while no section ended.
    std::int64_t first_start[(int)mokq_Stage::Count] = {};
    std::int64_t last_end[(int)mokq_Stage::Count] = {};
};

// The process-wide totals, added to by every thread.
struct mokq_StageCounters {
    std::atomic<std::int64_t> nanoseconds[(int)mokq_Stage::Count] = {};
    std::atomic<std::int64_t> sections[(int)mokq_Stage::Count] = {};
    std::atomic<std::int64_t> first_start[(int)mokq_Stage::Count] = {};
    std::atomic<std::int64_t> last_end[(int)mokq_Stage::Count] = {};
};

inline mokq_StageCounters& stageCounters_MI()
{
    static mokq_StageCounters counters;
    return counters;
}

// A copy of the totals so far.
inline mokq_StageTotals stageTotals_MI()
{
    mokq_StageTotals totals;
    const mokq_StageCounters& counters = stageCounters_MI();
    for (int s = 0; s < (int)mokq_Stage::Count; ++s) {
        totals.nanoseconds[s] = counters.nanoseconds[s].load(std::memory_order_relaxed);
        totals.sections[s] = counters.sections[s].load(std::memory_order_relaxed);
        totals.first_start[s] = counters.first_start[s].load(std::memory_order_relaxed);
        totals.last_end[s] = counters.last_end[s].load(std::memory_order_relaxed);
    }
    return totals;
}

inline void resetStageTotals_MI()
{
    mokq_StageCounters& counters = stageCounters_MI();
    for (int s = 0; s < (int)mokq_Stage::Count; ++s) {
        counters.nanoseconds[s].store(0, std::memory_order_relaxed);
        counters.sections[s].store(0, std::memory_order_relaxed);
        counters.first_start[s].store(0, std::memory_order_relaxed);
        counters.last_end[s].store(0, std::memory_order_relaxed);
    }
}

// Monotonic clock in nanoseconds; comparable across processes.
inline std::int64_t stageClock_MI()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (std::int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// Adds a section of `stage` from `start` to `end` (stageClock_MI values).
inline void addStageSection_MI(mokq_Stage stage, std::int64_t start, std::int64_t end)
{
    mokq_StageCounters& counters = stageCounters_MI();
    const int s = (int)stage;
    counters.nanoseconds[s].fetch_add(end - start, std::memory_order_relaxed);
    counters.sections[s].fetch_add(1, std::memory_order_relaxed);
    std::int64_t first = counters.first_start[s].load(std::memory_order_relaxed);
    while ((first == 0 || start < first)
           && !counters.first_start[s].compare_exchange_weak(first, start, std::memory_order_relaxed)) {
    }
    std::int64_t last = counters.last_end[s].load(std::memory_order_relaxed);
    while (end > last && !counters.last_end[s].compare_exchange_weak(last, end, std::memory_order_relaxed)) {
    }
}

// Adds the time from construction to stop() or destruction, whichever
// comes first, to one stage.
class mokq_StageTimer
{
public:
    explicit mokq_StageTimer(mokq_Stage stage) : stage(stage), start(stageClock_MI()) {}
    ~mokq_StageTimer() { stop(); }
    mokq_StageTimer(const mokq_StageTimer&) = delete;
    mokq_StageTimer& operator=(const mokq_StageTimer&) = delete;

    void stop()
    {
        if (stopped)
            return;
        stopped = true;
        addStageSection_MI(stage, start, stageClock_MI());
    }

private:
    mokq_Stage stage;
    std::int64_t start;
    bool stopped = false;
};

#pragma once

// Running totals of wall-clock time per stage of loading and showing a
// frame, read by the benchmarks to show where a frame step goes. Always
// compiled in: a timed section costs two reads of the monotonic clock
// (a few tens of nanoseconds) and two atomic additions. Any thread may time
// a section (sections timed at once in several threads all count in full);
// a section timed inside another section counts in both.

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
    Count
};

struct mokq_StageTotals {
    std::int64_t nanoseconds[(int)mokq_Stage::Count] = {};
    std::int64_t sections[(int)mokq_Stage::Count] = {};  // timed sections ended
};

// The process-wide totals, added to by every thread.
struct mokq_StageCounters {
    std::atomic<std::int64_t> nanoseconds[(int)mokq_Stage::Count] = {};
    std::atomic<std::int64_t> sections[(int)mokq_Stage::Count] = {};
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
    }
    return totals;
}

inline void resetStageTotals_MI()
{
    mokq_StageCounters& counters = stageCounters_MI();
    for (int s = 0; s < (int)mokq_Stage::Count; ++s) {
        counters.nanoseconds[s].store(0, std::memory_order_relaxed);
        counters.sections[s].store(0, std::memory_order_relaxed);
    }
}

// Monotonic clock in nanoseconds; comparable across processes.
inline std::int64_t stageClock_MI()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (std::int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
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
        mokq_StageCounters& counters = stageCounters_MI();
        counters.nanoseconds[(int)stage].fetch_add(stageClock_MI() - start, std::memory_order_relaxed);
        counters.sections[(int)stage].fetch_add(1, std::memory_order_relaxed);
    }

private:
    mokq_Stage stage;
    std::int64_t start;
    bool stopped = false;
};

#pragma once

// Running totals of wall-clock time per stage of loading and showing a
// frame, read by the benchmarks to show where a frame step goes. Always
// compiled in: a timed section costs two reads of the monotonic clock
// (a few tens of nanoseconds) and two additions. GUI thread only; a section
// timed inside another section counts in both.

// std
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

// The process-wide totals.
inline mokq_StageTotals& stageTotals_MI()
{
    static mokq_StageTotals totals;
    return totals;
}

inline void resetStageTotals_MI()
{
    stageTotals_MI() = mokq_StageTotals();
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
        mokq_StageTotals& totals = stageTotals_MI();
        totals.nanoseconds[(int)stage] += stageClock_MI() - start;
        ++totals.sections[(int)stage];
    }

private:
    mokq_Stage stage;
    std::int64_t start;
    bool stopped = false;
};

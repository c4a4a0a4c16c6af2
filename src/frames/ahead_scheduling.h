#pragma once

// Scheduling of the threads that decode frames ahead of playback.
//
// Where the rest of the machine leaves the cores free, decodes ahead run
// in the idle class (SCHED_IDLE): a core that runs only idle-class threads
// counts as free, so the window's thread and the renderer's threads start
// on it at once instead of queueing behind a decoder. Otherwise, and for a
// while after a frame fell behind, they run in the normal class at
// kAheadNice. A thread cannot leave the idle class without privileges, so
// each class has threads of its own.

// std
#include <functional>

// Qt
#include <QtGlobal>

namespace ahead_scheduling {

// Niceness of the normal-class decodes ahead: where the cores are all
// busy, the window's thread and the renderer's go first.
constexpr int kAheadNice = 4;

// The calling thread enters the idle class, for good; false where the
// system has none.
bool enterIdleClass();
// The calling thread's niceness rises to `nice` (never falls).
void raiseNice(int nice);
// The calling thread runs in the idle class.
bool inIdleClass();
// The calling thread's niceness.
int currentNice();

// Busy and total CPU seconds (all cores) from the first line of
// /proc/stat (fields in clock ticks of `ticks_per_second`); false for a
// line that is not one.
bool parseCpuLine(const char* text, double ticks_per_second, double* busy_seconds, double* total_seconds);

} // namespace ahead_scheduling

// Chooses the class of the next decode ahead.
class ahead_class_chooser
{
public:
    // Milliseconds (the pipeline's clock) the decodes stay in the normal
    // class after a frame fell behind.
    static constexpr qint64 kBehindHoldMs = 1000;
    // Cores the rest of the machine may keep busy with decodes in the idle
    // class: an X server and a desktop at work, not a build.
    static constexpr double kOthersCoresAllowed = 1.5;
    // Fewest usable cores for the idle class: on fewer, decoders and the
    // window share every core anyway.
    static constexpr int kFewestCores = 4;
    // Milliseconds (steady clock) between two samples of the machine.
    static constexpr qint64 kSampleMs = 250;

    ahead_class_chooser();

    // Cores that processes other than this one kept busy since the sample
    // before; replaced in tests. The default reads /proc/stat and this
    // process's own CPU time; a negative result stands for unknown.
    std::function<double()> others_busy;
    // The rules' bounds, as above; tests narrow them.
    int fewest_cores = kFewestCores;
    qint64 sample_ms = kSampleMs;

    // True when a decode ahead starting at `now_ms` (the pipeline's
    // clock) runs in the idle class, on a machine of `cores` usable cores.
    bool idleClass(qint64 now_ms, int cores);
    // A frame ahead was passed over or ended after its time.
    void noteBehind(qint64 now_ms);
    // The rest of the machine keeps the cores busy (sampled anew when the
    // last sample is old): decodes in the idle class may be held back for
    // as long as that lasts.
    bool othersBusy();

private:
    double sampleMachine();
    void sample();

    qint64 behind_until = -1;
    qint64 sampled_at = -1;   // steady ms of the last sample, -1 before one
    double others = -1;
    // Machine's busy seconds and this process's CPU seconds at the last read.
    double last_busy = -1, last_self = -1, last_wall = -1;
};

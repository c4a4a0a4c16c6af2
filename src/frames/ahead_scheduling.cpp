/*
 * Lowers the calling thread's CPU priority and judges from the machine's load whether the idle
 * class is suitable. The chooser takes the busy time of all cores, subtracts this process's own
 * and divides by the time passed, which gives the cores used by others. Each reading becomes the
 * start of the next interval, and sample keeps the result for sample_ms so that frequent questions
 * stay cheap. Where the load cannot be read, the result is -1 and idleClass says no.
 */
#include "ahead_scheduling.h"

// std
#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// POSIX
#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

namespace ahead_scheduling {

bool enterIdleClass()
{
#if defined(__linux__) && defined(SCHED_IDLE)
    sched_param param{};
    // SCHED_IDLE accepts no other static priority than 0.
    param.sched_priority = 0;
    return pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) == 0;
#else
    return false;
#endif
}

void raiseNice(int nice)
{
#ifdef __linux__
    // Linux keeps a nice value per thread, so the thread's id is passed where a process is named.
    // The value is only ever raised: asked for 10, a thread at 5 goes to 10 and one at 15 stays.
    const pid_t thread = (pid_t)syscall(SYS_gettid);
    if (currentNice() < nice)
        setpriority(PRIO_PROCESS, (id_t)thread, nice);
#else
    (void)nice;
#endif
}

bool inIdleClass()
{
#if defined(__linux__) && defined(SCHED_IDLE)
    int policy = 0;
    sched_param param{};
    return pthread_getschedparam(pthread_self(), &policy, &param) == 0 && policy == SCHED_IDLE;
#else
    return false;
#endif
}

int currentNice()
{
#ifdef __linux__
    return getpriority(PRIO_PROCESS, (id_t)syscall(SYS_gettid));
#else
    return 0;
#endif
}

// At 100 ticks per second, "cpu 100 0 50 800 50" gives 1.5 busy seconds of 10 in total. Four
// fields are required and missing later ones count as 0; on false the outputs are left untouched.
bool parseCpuLine(const char* text, double ticks_per_second, double* busy_seconds, double* total_seconds)
{
    // cpu user nice system idle iowait irq softirq steal [guest guest_nice]
    unsigned long long f[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // The machine's line: "cpu" and a space, not a core's "cpu0".
    if (!text || ticks_per_second <= 0 || std::strncmp(text, "cpu", 3) != 0 || !std::isspace((unsigned char)text[3])
        || std::sscanf(text, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &f[0], &f[1], &f[2], &f[3], &f[4], &f[5],
                       &f[6], &f[7]) < 4)
        return false;
    // Guest time is counted in user time already.
    const unsigned long long busy = f[0] + f[1] + f[2] + f[5] + f[6] + f[7];
    *busy_seconds = (double)busy / ticks_per_second;
    *total_seconds = (double)(busy + f[3] + f[4]) / ticks_per_second;
    return true;
}

} // namespace ahead_scheduling

namespace {

double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The machine's busy CPU seconds (all cores) and this process's; false
// where they cannot be read.
bool readCpu(double* machine_busy, double* self)
{
#ifdef __linux__
    std::FILE* file = std::fopen("/proc/stat", "r");
    if (!file)
        return false;
    char line[512];
    const bool got = std::fgets(line, sizeof line, file) != nullptr;
    std::fclose(file);
    double total = 0;
    if (!got || !ahead_scheduling::parseCpuLine(line, (double)sysconf(_SC_CLK_TCK), machine_busy, &total))
        return false;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return false;
    *self = (double)usage.ru_utime.tv_sec + usage.ru_utime.tv_usec / 1e6 + (double)usage.ru_stime.tv_sec
            + usage.ru_stime.tv_usec / 1e6;
    return true;
#else
    (void)machine_busy;
    (void)self;
    return false;
#endif
}

} // namespace

ahead_class_chooser::ahead_class_chooser()
{
    // The first sample measures from here: the window's start, say.
    if (readCpu(&last_busy, &last_self))
        last_wall = steadySeconds();
    others_busy = [this] { return sampleMachine(); };
}

// If the machine was busy for 6 s and this process for 2 s during 2 s of wall time, the others
// used 2 cores. The first successful reading without an earlier one only sets the start and
// returns -1.
double ahead_class_chooser::sampleMachine()
{
    const double wall = steadySeconds();
    double busy = 0, self = 0;
    if (!readCpu(&busy, &self))
        return -1;
    double result = -1;
    // The two counters differ in resolution, so a small negative difference is possible and is cut
    // to 0.
    if (last_wall >= 0 && wall > last_wall)
        result = std::max(0.0, ((busy - last_busy) - (self - last_self)) / (wall - last_wall));
    last_busy = busy;
    last_self = self;
    last_wall = wall;
    return result;
}

void ahead_class_chooser::sample()
{
    const qint64 steady_ms = (qint64)(steadySeconds() * 1000);
    if (sampled_at < 0 || steady_ms - sampled_at >= sample_ms) {
        others = others_busy();
        sampled_at = steady_ms;
    }
}

bool ahead_class_chooser::othersBusy()
{
    sample();
    return others >= kOthersCoresAllowed;
}

bool ahead_class_chooser::idleClass(qint64 now_ms, int cores)
{
    // Sampled even when the answer below is already no, so that the load stays current.
    sample();
    if (cores < fewest_cores || (behind_until >= 0 && now_ms < behind_until))
        return false;
    // An unknown load (-1) denies the idle class, while othersBusy also answers false for it.
    return others >= 0 && others < kOthersCoresAllowed;
}

// Each call restarts the hold. now_ms must come from the same clock as the one given to idleClass.
void ahead_class_chooser::noteBehind(qint64 now_ms)
{
    behind_until = now_ms + kBehindHoldMs;
}

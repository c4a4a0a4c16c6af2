// tweyn-compare against ImageMagick's `compare -metric PSNR`, timed side by
// side in one run (they alternate, so drift of a shared machine hits both
// alike), as medians with their range and ratios:
//   one pair per call            tweyn-compare A/x B/x against compare on it
//   all pairs, sequential        against compare run on each pair in turn
//   all pairs, parallel          against compare under parallel -j<cores>
//   memory                       peak resident set of the default job count
//                                against -j1 (largest single process), and
//                                the default's time against -j<cores>
//
//   bench_cli <tweyn-compare> <directory A> <directory B> [--runs N]

// std
#include <algorithm>
#include <cstdio>
#include <thread>
#include <vector>

// POSIX
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

// Qt
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

// Local
#include "../common/bench_spread.h"

// Runs two command-line tools over the same PNG pairs as child processes and compares their wall
// times and peak memory. timed() starts one process, waits for it and returns its figures; main()
// calls it in a warm-up pass and then in each run, collecting one value per run and measurement.
// After the last run, spread() reduces these vectors to medians and ranges, and report() prints
// ratios with a verdict. A failed run of either tool ends the program with 1, while a ratio over
// its budget only prints OVER.
extern char** environ;

namespace {

// Callers test ms < 0 for failure; peak_mib is then still 0 and means nothing.
struct Timing {
    double ms = -1;       // wall time; -1 when the process failed (exit above 1)
    double peak_mib = 0;  // the process's own peak resident set
};

// Runs a program with its output thrown away and times it from outside.
Timing timed(const QString& program, const QStringList& args)
{
    // Each early return below hands this back unchanged, so ms stays -1.
    Timing t;
    std::vector<QByteArray> bytes{program.toLocal8Bit()};
    for (const QString& a : args)
        bytes.push_back(a.toLocal8Bit());
    // The pointers refer to the buffers in bytes, so they are collected only once bytes is
    // complete, and bytes must live until the spawn.
    std::vector<char*> argv;
    for (QByteArray& b : bytes)
        argv.push_back(b.data());
    // The argument list of a spawned program must end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid;
    // Looks the program up in PATH when its name has no slash, as for "compare" and "sh". The
    // result is an error number, not -1 with errno.
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return t;
    int status = 0;
    rusage usage;
    // wait4 returns the resource usage of this child; getrusage(RUSAGE_CHILDREN) would give the
    // largest peak of the children waited for so far.
    if (wait4(pid, &status, 0, &usage) != pid)
        return t;
    clock_gettime(CLOCK_MONOTONIC, &end);
    // Exit code 1 counts as success because ImageMagick's compare returns it for images that
    // differ, and 2 for an error. A process killed by a signal is printed as -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) {
        std::fprintf(stderr, "%s exited with %d\n", qPrintable(program), WIFEXITED(status) ? WEXITSTATUS(status) : -1);
        return t;
    }
    // The nanosecond part may be negative and still adds up: 10.9 s to 12.1 s gives 2000 - 800 =
    // 1200 ms.
    t.ms = (end.tv_sec - start.tv_sec) * 1e3 + (end.tv_nsec - start.tv_nsec) / 1e6;
    // Linux gives ru_maxrss in kilobytes.
    t.peak_mib = usage.ru_maxrss / 1024.0;
    return t;
}

// Prints one line for two sets of times. The ratio is ours / theirs, so below 1 means ours is
// faster; a budget of 0 or less leaves out the verdict.
void report(const char* what, const std::vector<double>& ours, const std::vector<double>& theirs, double budget)
{
    const Spread a = spread(ours), b = spread(theirs);
    const double ratio = a.median / b.median;
    // The ratio's range pairs opposite extremes. Ours 44 [40..50] against theirs 100 [90..120]
    // gives 0.440, from 40/120 = 0.333 to 50/90 = 0.556.
    std::printf("  %-44s %8.0f ms [%.0f .. %.0f] vs %8.0f ms [%.0f .. %.0f]  ratio %.3f (range %.3f .. %.3f)",
                what, a.median, a.low, a.high, b.median, b.low, b.high, ratio, a.low / b.high, a.high / b.low);
    if (budget > 0)
        std::printf("  (budget %.2f) %s", budget, ratio <= budget ? "ok" : "OVER");
    std::printf("\n");
}

// Reads the affinity mask first, so a run under taskset counts only the cores it was given.
// hardware_concurrency() may return 0, hence the lower bound of 1.
int usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return (int)std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_cli <tweyn-compare> <directory A> <directory B> [--runs N]\n");
        return 2;
    }
    const QString tool = args[1];
    const QDir dirs[2] = {QDir(args[2]), QDir(args[3])};
    int runs = 5;
    const int at = args.indexOf("--runs");
    // Values below 3 are raised to 3, and so is text that is not a number, since toInt() then
    // yields 0.
    if (at > 0 && at + 1 < args.size())
        runs = std::max(3, args[at + 1].toInt());
    const int cores = usableCores();
    const bool parallel = !QStandardPaths::findExecutable("parallel").isEmpty();

    // Sorted by name because pairs are formed by position: the first file of A goes with the first
    // of B, and surplus files on the longer side are ignored.
    const QStringList names[2] = {dirs[0].entryList({"*.png"}, QDir::Files, QDir::Name),
                                  dirs[1].entryList({"*.png"}, QDir::Files, QDir::Name)};
    const int pairs = std::min(names[0].size(), names[1].size());
    if (pairs == 0) {
        std::fprintf(stderr, "no PNG pairs in the directories\n");
        return 2;
    }
    const QString one[2] = {dirs[0].filePath(names[0][0]), dirs[1].filePath(names[1][0])};
    const QStringList whole = {"-q", dirs[0].path(), dirs[1].path()};
    // Pairs by file name instead, taking what ls finds in A, so both directories need the same
    // names. The closing "true" hides the exit code of parallel, which counts failed jobs and
    // would be above 1 once two pairs differ.
    const QString script = QStringLiteral("cd '%1' && ls | parallel --will-cite -j%2 compare -metric PSNR {} '%3'/{} null:; true")
                               .arg(dirs[0].absolutePath()).arg(cores).arg(dirs[1].absolutePath());
    // Adds up the times of the separate processes, so the work between them is not counted. One
    // failure makes the whole result -1 rather than a sum that is too small.
    auto sequential = [&]() {
        double total = 0;
        for (int i = 0; i < pairs; ++i) {
            const Timing t = timed("compare", {"-metric", "PSNR", dirs[0].filePath(names[0][i]),
                                               dirs[1].filePath(names[1][i]), "null:"});
            if (t.ms < 0)
                return -1.0;
            total += t.ms;
        }
        return total;
    };

    std::vector<double> one_ours, one_theirs, all_ours, all_seq, all_par, j1, jcores;
    std::vector<double> peak_default, peak_j1;
    // One untimed pass of each fills the page cache.
    timed(tool, whole);
    sequential();
    for (int r = 0; r < runs; ++r) {
        // A and B alternate which goes first from run to run.
        for (int order = 0; order < 2; ++order) {
            // With r = 0, order 0 runs tweyn-compare and order 1 compare; with r = 1 it is the
            // other way round.
            if ((order == 0) == (r % 2 == 0)) {
                const Timing a = timed(tool, {"-q", one[0], one[1]});
                const Timing b = timed(tool, whole);
                const Timing c = timed(tool, QStringList{"-j", QString::number(cores)} + whole);
                const Timing d = timed(tool, QStringList{"-j", "1"} + whole);
                // Checked before anything is stored, so these vectors keep one entry per run.
                if (a.ms < 0 || b.ms < 0 || c.ms < 0 || d.ms < 0) {
                    std::fprintf(stderr, "tweyn-compare failed\n");
                    return 1;
                }
                one_ours.push_back(a.ms);
                all_ours.push_back(b.ms);
                peak_default.push_back(b.peak_mib);
                jcores.push_back(c.ms);
                j1.push_back(d.ms);
                peak_j1.push_back(d.peak_mib);
            } else {
                const Timing a = timed("compare", {"-metric", "PSNR", one[0], one[1], "null:"});
                const double s = sequential();
                if (a.ms < 0 || s < 0) {
                    std::fprintf(stderr, "compare failed\n");
                    return 1;
                }
                one_theirs.push_back(a.ms);
                all_seq.push_back(s);
                if (parallel)
                    all_par.push_back(timed("sh", {"-c", script}).ms);
            }
        }
        // Both branches have run by now, so back() is this run's value. all_par is read only when
        // parallel was found, as it is empty otherwise.
        std::printf("run %d: one pair %.0f / %.0f ms, %d pairs %.0f ms (-j%d %.0f, -j1 %.0f), compare x %d %.0f ms%s\n",
                    r + 1, one_ours.back(), one_theirs.back(), pairs, all_ours.back(), cores, jcores.back(), j1.back(),
                    pairs, all_seq.back(), parallel ? qPrintable(QString(", under parallel %1 ms").arg(all_par.back(), 0, 'f', 0)) : "");
        std::fflush(stdout);
    }
    std::printf("\n%d pairs, %d cores, medians of %d runs [range]:\n", pairs, cores, runs);
    report("one pair per call / compare on it", one_ours, one_theirs, 0.45);
    report("all pairs / compare on each in turn", all_ours, all_seq, 0.25);
    if (parallel)
        report(qPrintable(QString("all pairs / compare under parallel -j%1").arg(cores)), all_ours, all_par, 0.35);
    // Here both sides are tweyn-compare: the default job count may take at most 10 % longer than
    // one job per usable core.
    report(qPrintable(QString("default jobs / -j%1").arg(cores)), all_ours, jcores, 1.10);
    const Spread pd = spread(peak_default), p1 = spread(peak_j1);
    // Memory is judged the same way, with the one-job peak as the base.
    const double peak_ratio = pd.median / p1.median;
    std::printf("  %-44s %8.0f MiB [%.0f .. %.0f] vs %8.0f MiB [%.0f .. %.0f]  ratio %.3f  (budget 4.00) %s\n",
                "peak resident set: default jobs / -j1", pd.median, pd.low, pd.high, p1.median, p1.low, p1.high,
                peak_ratio, peak_ratio <= 4 ? "ok" : "OVER");
    return 0;
}

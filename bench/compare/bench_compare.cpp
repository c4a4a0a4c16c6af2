// Cost of the comparison engine against the decode of the two images it
// compares, timed in the same run: two 4K 16-bit PNGs (plasma plus noise)
// decoded by magickLoadImage_MI, then compareImages_MI on their planes with
// every core and with one thread, and computeSsim_MI; the same pair written
// with 8 bits, decoded, and computeDeltaE_MI on it. The closing lines give
// the medians of the repetitions with their range and the ratios metric /
// decode of the pair. "All cores" are the cores the process may run on:
// run it under `taskset -c 0,1` for the two-core figures.

// std
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// POSIX
#include <sched.h>

// Qt
#include <QTemporaryDir>

// Google Benchmark
#include <benchmark/benchmark.h>

// Magick++
#include <Magick++.h>

// Local
#include "../common/bench_spread.h"
#include "mokimglib.h"

namespace {

// Times image comparison metrics against decoding the images they compare, in one process. main()
// writes two random pictures as 16-bit and 8-bit PNGs, decodes them into the globals below,
// registers the benchmarks and prints ratios from the times SpreadReporter kept. The globals are
// shared: BM_DecodePair frees and refills the planes that the metric benchmarks read, which works
// in any order because a completed decode restores the same pictures. The first decode must come
// before the benchmarks, since a metric may be the first to run.
QString g_paths[2];
// Indexed by picture, then by plane. BM_Compare and BM_Ssim read this set.
mokq_ImageMatrix g_planes[2][3];
// Filled by the same load as the planes; the benchmarks take the bit depth from here.
mokq_ImageInfo g_infos[2];
// The 8-bit pair.
QString g_paths8[2];
// The set BM_DeltaE reads.
mokq_ImageMatrix g_planes8[2][3];
mokq_ImageInfo g_infos8[2];
// Set in main() before the benchmarks run; it is the thread count for the all-core cases and also
// selects the budgets.
int g_cores = 1;

// Each turn generates a new plasma picture, so the two sides differ. Returns false after printing
// the reason when Magick++ throws, for instance because a file cannot be written.
bool makeFixtures(const QTemporaryDir& dir)
{
    try {
        for (int i = 0; i < 2; ++i) {
            Magick::Image image;
            image.size(Magick::Geometry(3840, 2160));
            image.read("plasma:fractal");
            image.addNoise(Magick::GaussianNoise);
            image.depth(16);
            image.magick("PNG");
            g_paths[i] = dir.filePath(QString("uhd16_%1.png").arg(i));
            image.write(g_paths[i].toStdString());
            // Lowered only after the 16-bit file is written; the 8-bit file holds the same picture
            // at less depth.
            image.depth(8);
            g_paths8[i] = dir.filePath(QString("uhd8_%1.png").arg(i));
            image.write(g_paths8[i].toStdString());
        }
        return true;
    } catch (const Magick::Exception& e) {
        std::fprintf(stderr, "fixture: %s\n", e.what());
        return false;
    }
}

// The argument picks the set: 8 for the 8-bit pair, anything else for the 16-bit one. One
// iteration loads both pictures, so its time is that of a pair.
void BM_DecodePair(benchmark::State& state)
{
    const bool eight = state.range(0) == 8;
    QString* paths = eight ? g_paths8 : g_paths;
    // A pointer to rows of three planes, which keeps the [picture][plane] indexing for either set.
    mokq_ImageMatrix(*planes)[3] = eight ? g_planes8 : g_planes;
    mokq_ImageInfo* infos = eight ? g_infos8 : g_infos;
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            // Releasing the previous planes happens inside the timed loop and is part of the
            // decode figure.
            for (auto& p : planes[i])
                p.Free();
            if (!magickLoadImage_MI(paths[i], &infos[i], &planes[i][0], &planes[i][1], &planes[i][2])) {
                state.SkipWithError("load failed");
                // SkipWithError does not leave the loop by itself.
                return;
            }
        }
        // Keeps the compiler from treating the loaded planes as unused.
        benchmark::DoNotOptimize(planes[1][2].data);
    }
}

// Argument 0 stands for g_cores threads; any other value is the thread count itself. Only the
// comparison is timed, as the sides and options are built before the loop.
void BM_Compare(benchmark::State& state)
{
    const mokq_CompareSide a(&g_planes[0][0], &g_planes[0][1], &g_planes[0][2], g_infos[0].depth);
    const mokq_CompareSide b(&g_planes[1][0], &g_planes[1][1], &g_planes[1][2], g_infos[1].depth);
    mokq_CompareOptions options;
    options.threads = state.range(0) == 0 ? g_cores : (int)state.range(0);
    mokq_ImageDifference r;
    for (auto _ : state) {
        if (!compareImages_MI(a, b, options, &r)) {
            state.SkipWithError("compare failed");
            return;
        }
        benchmark::DoNotOptimize(r.overall.mse);
    }
}

void BM_Ssim(benchmark::State& state)
{
    const mokq_CompareSide a(&g_planes[0][0], &g_planes[0][1], &g_planes[0][2], g_infos[0].depth);
    const mokq_CompareSide b(&g_planes[1][0], &g_planes[1][1], &g_planes[1][2], g_infos[1].depth);
    mokq_CompareOptions options;
    options.threads = g_cores;
    mokq_SsimResult r;
    for (auto _ : state) {
        // A call that succeeds without a valid result also counts as a failure, so its time is not
        // taken for that of a full computation.
        if (!computeSsim_MI(a, b, options, &r) || !r.valid) {
            state.SkipWithError("SSIM failed");
            return;
        }
        benchmark::DoNotOptimize(r.overall);
    }
}

// Works on the 8-bit planes, which is why main() divides its time by the 8-bit decode and not by
// the 16-bit one.
void BM_DeltaE(benchmark::State& state)
{
    const mokq_CompareSide a(&g_planes8[0][0], &g_planes8[0][1], &g_planes8[0][2], g_infos8[0].depth);
    const mokq_CompareSide b(&g_planes8[1][0], &g_planes8[1][1], &g_planes8[1][2], g_infos8[1].depth);
    mokq_CompareOptions options;
    options.threads = g_cores;
    mokq_DeltaEResult r;
    for (auto _ : state) {
        if (!computeDeltaE_MI(a, b, options, kDeltaEDefaultTolerance, &r) || !r.valid) {
            state.SkipWithError("Delta E failed");
            return;
        }
        benchmark::DoNotOptimize(r.mean);
    }
}

// The ratio metric / decode with its verdict; a budget of 0 prints none.
void printRatio(const char* what, const Spread& metric, const Spread& decode, double budget)
{
    // A median is -1 when a benchmark has no times, for example when a filter on the command line
    // left it out; no ratio is printed then.
    if (decode.median <= 0 || metric.median <= 0)
        return;
    // Metric 33 ms [30..36] over decode 66 ms [60..72] gives 0.500, with a range from 30/72 =
    // 0.417 to 36/60 = 0.600.
    const double ratio = metric.median / decode.median;
    if (budget <= 0) {
        std::printf("  %s / decode ratio %.3f (range %.3f .. %.3f)  (no budget on %d cores)\n", what, ratio,
                    metric.low / decode.high, metric.high / decode.low, g_cores);
        return;
    }
    std::printf("  %s / decode ratio %.3f (range %.3f .. %.3f)  (budget %.2f) %s\n", what, ratio,
                metric.low / decode.high, metric.high / decode.low, budget, ratio <= budget ? "ok" : "OVER");
}

} // namespace

int main(int argc, char** argv)
{
    // Magick++ has to be initialised before the fixtures use it.
    Magick::InitializeMagick(argv[0]);
    cpu_set_t set;
    // The affinity mask makes taskset limit the thread count; if it cannot be read, one core is
    // assumed.
    g_cores = sched_getaffinity(0, sizeof(set), &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1;
    // Must outlive the benchmarks, as BM_DecodePair reads its files in every iteration. The
    // destructor removes them.
    QTemporaryDir dir;
    if (!dir.isValid() || !makeFixtures(dir))
        return 1;
    // The planes the comparison reads come from one decode up front.
    for (int i = 0; i < 2; ++i)
        if (!magickLoadImage_MI(g_paths[i], &g_infos[i], &g_planes[i][0], &g_planes[i][1], &g_planes[i][2])
            || !magickLoadImage_MI(g_paths8[i], &g_infos8[i], &g_planes8[i][0], &g_planes8[i][1], &g_planes8[i][2]))
            return 1;

    // An odd count makes the median a measured time, the fifth of nine, not a mean of two.
    const int reps = 9;
    // Name and argument form the key looked up below, here "DecodePair/16". Real time is needed
    // because the default, the main thread's CPU time, would miss work done in other threads.
    benchmark::RegisterBenchmark("DecodePair", BM_DecodePair)->Arg(16)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);
    benchmark::RegisterBenchmark("DecodePair", BM_DecodePair)->Arg(8)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);
    benchmark::RegisterBenchmark("Ssim", BM_Ssim)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);
    benchmark::RegisterBenchmark("DeltaE", BM_DeltaE)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);
    // Argument 0 is the all-core case, "Compare/0".
    benchmark::RegisterBenchmark("Compare", BM_Compare)->Arg(0)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);
    benchmark::RegisterBenchmark("Compare", BM_Compare)->Arg(1)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);

    std::vector<char*> args(argv, argv + argc);
    // Repetitions of the different benchmarks are mixed at random, so a slow spell of the machine
    // does not fall on one of them alone. The array is writable because Initialize takes char**.
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    // Placed right after the program name, so the same flag given by the user comes later and
    // wins.
    args.insert(args.begin() + 1, interleave);
    int args_count = (int)args.size();
    benchmark::Initialize(&args_count, args.data());
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // operator[] creates an empty vector for a name that did not run, and spread() turns that into
    // -1.
    const Spread decode = spread(reporter.times["DecodePair/16"]);
    const Spread decode8 = spread(reporter.times["DecodePair/8"]);
    const Spread ssim = spread(reporter.times["Ssim"]);
    const Spread delta_e = spread(reporter.times["DeltaE"]);
    const Spread all = spread(reporter.times["Compare/0"]);
    const Spread one = spread(reporter.times["Compare/1"]);
    std::printf("\nComparison of a 4K 16-bit pair against decoding the pair (medians of %d, range):\n", reps);
    std::printf("  decode pair          %8.2f ms  [%.2f .. %.2f]\n", decode.median, decode.low, decode.high);
    std::printf("  compare, all cores   %8.2f ms  [%.2f .. %.2f]\n", all.median, all.low, all.high);
    std::printf("  compare, one thread  %8.2f ms  [%.2f .. %.2f]\n", one.median, one.low, one.high);
    if (decode.median > 0 && all.median > 0) {
        const double ratio = all.median / decode.median;
        std::printf("  compare / decode ratio %.3f (range %.3f .. %.3f)  (budget 0.25) %s\n", ratio,
                    all.low / decode.high, all.high / decode.low, ratio <= 0.25 ? "ok" : "OVER");
        std::printf("  one thread / decode ratio %.3f\n", one.median / decode.median);
    }
    std::printf("\nSSIM of the 16-bit pair and Delta E of the 8-bit pair, %d cores:\n", g_cores);
    std::printf("  SSIM                 %8.2f ms  [%.2f .. %.2f]\n", ssim.median, ssim.low, ssim.high);
    // With at most two cores SSIM may take 1.5 times the decode; with more, half of it.
    printRatio("SSIM", ssim, decode, g_cores <= 2 ? 1.5 : 0.5);
    std::printf("  decode 8-bit pair    %8.2f ms  [%.2f .. %.2f]\n", decode8.median, decode8.low, decode8.high);
    std::printf("  Delta E              %8.2f ms  [%.2f .. %.2f]\n", delta_e.median, delta_e.low, delta_e.high);
    // Delta E has a budget with every core only.
    printRatio("Delta E", delta_e, decode8, g_cores <= 2 ? 0 : 0.5);
    benchmark::Shutdown();
    // Budget verdicts are only printed; the exit status stays 0 even with OVER.
    return 0;
}

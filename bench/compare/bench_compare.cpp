// Cost of the comparison engine against the decode of the two images it
// compares, timed in the same run: two 4K 16-bit PNGs (plasma plus noise)
// decoded by magickLoadImage_MI, then compareImages_MI on their planes with
// every core and with one thread. The closing lines give the medians of the
// repetitions with their range and the ratio compare / decode of the pair.

// std
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

QString g_paths[2];
mokq_ImageMatrix g_planes[2][3];
mokq_ImageInfo g_infos[2];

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
        }
        return true;
    } catch (const Magick::Exception& e) {
        std::fprintf(stderr, "fixture: %s\n", e.what());
        return false;
    }
}

void BM_DecodePair(benchmark::State& state)
{
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            for (auto& p : g_planes[i])
                p.Free();
            if (!magickLoadImage_MI(g_paths[i], &g_infos[i], &g_planes[i][0], &g_planes[i][1], &g_planes[i][2])) {
                state.SkipWithError("load failed");
                return;
            }
        }
        benchmark::DoNotOptimize(g_planes[1][2].data);
    }
}

void BM_Compare(benchmark::State& state)
{
    const mokq_CompareSide a(&g_planes[0][0], &g_planes[0][1], &g_planes[0][2], g_infos[0].depth);
    const mokq_CompareSide b(&g_planes[1][0], &g_planes[1][1], &g_planes[1][2], g_infos[1].depth);
    mokq_CompareOptions options;
    options.threads = (int)state.range(0);
    mokq_ImageDifference r;
    for (auto _ : state) {
        if (!compareImages_MI(a, b, options, &r)) {
            state.SkipWithError("compare failed");
            return;
        }
        benchmark::DoNotOptimize(r.overall.mse);
    }
}


} // namespace

int main(int argc, char** argv)
{
    Magick::InitializeMagick(argv[0]);
    QTemporaryDir dir;
    if (!dir.isValid() || !makeFixtures(dir))
        return 1;
    // The planes the comparison reads come from one decode up front.
    for (int i = 0; i < 2; ++i)
        if (!magickLoadImage_MI(g_paths[i], &g_infos[i], &g_planes[i][0], &g_planes[i][1], &g_planes[i][2]))
            return 1;

    const int reps = 9;
    benchmark::RegisterBenchmark("DecodePair", BM_DecodePair)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);
    benchmark::RegisterBenchmark("Compare", BM_Compare)->Arg(0)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);
    benchmark::RegisterBenchmark("Compare", BM_Compare)->Arg(1)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);

    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int args_count = (int)args.size();
    benchmark::Initialize(&args_count, args.data());
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const Spread decode = spread(reporter.times["DecodePair"]);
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
    benchmark::Shutdown();
    return 0;
}

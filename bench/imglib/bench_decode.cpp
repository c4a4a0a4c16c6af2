// Cost of magickLoadImage_MI against a bare Magick++ read of the same bytes,
// and of the frame statistics of a 4K pair. Fixtures are made at start-up
// (before the decoder installs its coder allow-list), in a temporary
// directory. The closing lines give the ratios of the medians.

// std
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Qt
#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

// Google Benchmark
#include <benchmark/benchmark.h>

// Magick++
#include <Magick++.h>

// Local
#include "mokimglib.h"

namespace {

struct Fixture {
    const char* name;
    QString path;
    QByteArray bytes;
};

std::vector<Fixture> g_fixtures;
QTemporaryDir* g_dir = nullptr;

// Plasma plus noise: smooth areas and high-frequency detail, compressing
// like a photograph rather than a flat test card.
bool makeFixture(const char* name, const char* file, int w, int h, int depth, const char* format)
{
    try {
        Magick::Image image;
        image.size(Magick::Geometry(w, h));
        image.read("plasma:fractal");
        image.addNoise(Magick::GaussianNoise);
        image.depth(depth);
        image.magick(format);
        if (std::string(format) == "JPEG")
            image.quality(90);
        const QString path = g_dir->filePath(file);
        image.write(path.toStdString());
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly))
            return false;
        g_fixtures.push_back({name, path, f.readAll()});
        return true;
    } catch (const Magick::Exception& e) {
        std::fprintf(stderr, "fixture %s: %s\n", file, e.what());
        return false;
    }
}

void BM_BareRead(benchmark::State& state)
{
    const Fixture& f = g_fixtures[(size_t)state.range(0)];
    for (auto _ : state) {
        Magick::Blob blob(f.bytes.constData(), (size_t)f.bytes.size());
        Magick::Image image;
        image.read(blob);
        benchmark::DoNotOptimize(image.columns());
    }
    state.SetLabel(f.name);
}

void BM_Load(benchmark::State& state)
{
    const Fixture& f = g_fixtures[(size_t)state.range(0)];
    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
    for (auto _ : state) {
        // As the viewer does before each frame.
        for (auto& p : planes)
            p.Free();
        if (!magickLoadImage_MI(f.path, &info, &planes[0], &planes[1], &planes[2])) {
            state.SkipWithError("load failed");
            break;
        }
        benchmark::DoNotOptimize(planes[0].data);
    }
    state.SetLabel(f.name);
}

// Positions, samples of both sides and histograms for 10000 samples of a
// 4K frame, with the planes out of the caches as after a fresh decode.
void BM_FrameStatistics(benchmark::State& state)
{
    const int rows = 2160, columns = 3840;
    static mokq_ImageMatrix planes[6];
    for (int i = 0; i < 6; ++i) {
        planes[i].Alloc(rows, columns);
        for (size_t k = 0; k < planes[i].Count(); ++k)
            planes[i].data[k] = (unsigned short)((k * 2654435761u + (size_t)i * 977) >> 7);
    }
    std::vector<char> evict((size_t)64 * 1024 * 1024, 1);
    mokq_FrameImageStat stat;
    for (auto _ : state) {
        state.PauseTiming();
        for (size_t k = 0; k < evict.size(); k += 64)
            evict[k]++;
        state.ResumeTiming();
        stat.Init();
        stat.SetSamplePosition(rows, columns, 10000);
        stat.CreatePixelSample(0, &planes[0], &planes[1], &planes[2]);
        stat.CreatePixelSample(1, &planes[3], &planes[4], &planes[5]);
        stat.CreateSampleHistogram();
        benchmark::DoNotOptimize(stat.counts[0].data());
    }
}

// Keeps the medians to print the ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                medians[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;  // in the benchmark's time unit
};

} // namespace

int main(int argc, char** argv)
{
    Magick::InitializeMagick(argv[0]);
    QTemporaryDir dir;
    g_dir = &dir;
    if (!makeFixture("4K 16-bit PNG", "uhd16.png", 3840, 2160, 16, "PNG")
        || !makeFixture("4K 8-bit PNG", "uhd8.png", 3840, 2160, 8, "PNG")
        || !makeFixture("1080p JPEG", "hd.jpg", 1920, 1080, 8, "JPEG"))
        return 1;

    for (int i = 0; i < (int)g_fixtures.size(); ++i) {
        benchmark::RegisterBenchmark("BareRead", BM_BareRead)->Arg(i)->Unit(benchmark::kMillisecond)
            ->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime()->MinTime(0.5);
        benchmark::RegisterBenchmark("Load", BM_Load)->Arg(i)->Unit(benchmark::kMillisecond)
            ->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime()->MinTime(0.5);
    }
    benchmark::RegisterBenchmark("FrameStatistics4K", BM_FrameStatistics)->Unit(benchmark::kMicrosecond)
        ->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();

    // Repetitions of the baseline and of the load run interleaved in random
    // order, so that drift of a shared machine hits both alike.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int args_count = (int)args.size();
    benchmark::Initialize(&args_count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nLoad / bare read (medians):\n");
    const double budgets[3] = {1.10, 1.10, 1.30};
    for (int i = 0; i < (int)g_fixtures.size(); ++i) {
        const std::string arg = "/" + std::to_string(i);
        double b = -1, l = -1;
        for (const auto& kv : reporter.medians) {
            if (kv.first.rfind("BareRead" + arg + "/", 0) == 0) b = kv.second;
            if (kv.first.rfind("Load" + arg + "/", 0) == 0) l = kv.second;
        }
        if (b > 0 && l > 0)
            std::printf("  %-14s bare %8.2f ms  load %8.2f ms  ratio %.3f  (budget %.2f) %s\n",
                        g_fixtures[(size_t)i].name, b, l, l / b, budgets[i], l / b <= budgets[i] ? "ok" : "OVER");
    }
    for (const auto& kv : reporter.medians)
        if (kv.first.rfind("FrameStatistics4K", 0) == 0)
            std::printf("  frame statistics, 10000 samples, 4K pair: %.1f us  (budget 2000 us) %s\n",
                        kv.second, kv.second <= 2000 ? "ok" : "OVER");
    benchmark::Shutdown();
    return 0;
}

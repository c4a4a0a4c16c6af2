// Cost of decoding one file and a pair of files, against a bare Magick++
// read from the path (Magick::Image::read of the file name) in the same
// run: the loader as used (libpng and libjpeg directly where they take the
// file), the loader with ImageMagick only, and for pairs the same in two
// threads at once. Also the frame statistics of a 4K pair. Fixtures are made
// at start-up (before the decoder installs its coder allow-list), in a
// temporary directory. The closing lines give the ratios of the medians with
// the range of the repetitions, then the same ratios from paired rounds
// (baseline and subject timed next to each other in every round), which a
// busy machine disturbs less.

// std
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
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
#include "decode/mok_decode_p.h"
#include "mokimglib.h"

namespace {

// Two files of one kind, as the two sides of a frame.
struct Fixture {
    const char* name;
    QString path[2];
};

std::vector<Fixture> g_fixtures;
QTemporaryDir* g_dir = nullptr;

// Plasma plus noise: smooth areas and high-frequency detail, compressing
// like a photograph rather than a flat test card.
bool makeFixture(const char* name, const char* file, int w, int h, int depth, const char* format)
{
    Fixture f{name, {}};
    for (int side = 0; side < 2; ++side) {
        try {
            Magick::Image image;
            image.size(Magick::Geometry(w, h));
            image.read("plasma:fractal");
            image.addNoise(Magick::GaussianNoise);
            image.depth(depth);
            image.magick(format);
            if (std::string(format) == "JPEG")
                image.quality(90);
            f.path[side] = g_dir->filePath(QString("%1-%2").arg(side).arg(file));
            image.write(f.path[side].toStdString());
        } catch (const Magick::Exception& e) {
            std::fprintf(stderr, "fixture %s: %s\n", file, e.what());
            return false;
        }
    }
    g_fixtures.push_back(f);
    return true;
}

// How one file is decoded.
enum Reader { Bare, Direct, MagickOnly };
const char* const kReaderNames[] = {"Bare", "Direct", "MagickOnly"};

// Reusable targets of one side, as the viewer keeps them between frames.
struct Side {
    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
};

bool readOnce(Reader reader, const QString& path, Side& side)
{
    if (reader == Bare) {
        Magick::Image image;
        image.read(path.toStdString());
        benchmark::DoNotOptimize(image.columns());
        return image.columns() > 0;
    }
    // As the viewer does before each frame.
    for (auto& p : side.planes)
        p.Free();
    const bool ok = mok_decode::loadImageFile(path, reader == Direct ? mok_decode::DecoderChoice::Direct
                                                                     : mok_decode::DecoderChoice::MagickOnly,
                                              &side.info, &side.planes[0], &side.planes[1], &side.planes[2],
                                              nullptr);
    benchmark::DoNotOptimize(side.planes[0].data);
    return ok;
}

// One file (range 1 = 0), both files one after the other (1), or both
// files in two threads at once (2).
void BM_Decode(benchmark::State& state)
{
    const Fixture& f = g_fixtures[(size_t)state.range(0)];
    const Reader reader = (Reader)state.range(1);
    const int mode = (int)state.range(2);
    Side sides[2];
    for (auto _ : state) {
        bool ok[2] = {true, true};
        if (mode == 2) {
            std::thread other([&] { ok[1] = readOnce(reader, f.path[1], sides[1]); });
            ok[0] = readOnce(reader, f.path[0], sides[0]);
            other.join();
        } else {
            ok[0] = readOnce(reader, f.path[0], sides[0]);
            if (mode == 1)
                ok[1] = readOnce(reader, f.path[1], sides[1]);
        }
        if (!ok[0] || !ok[1]) {
            state.SkipWithError("decode failed");
            break;
        }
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

// Keeps the median, minimum and maximum of every benchmark to print the
// ratios after the run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    struct Figure {
        double median = -1, low = -1, high = -1;  // in the benchmark's time unit
    };
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs) {
            if (r.run_type != Run::RT_Aggregate)
                continue;
            Figure& f = figures[r.run_name.str()];
            if (r.aggregate_name == "median")
                f.median = r.GetAdjustedRealTime();
            else if (r.aggregate_name == "min")
                f.low = r.GetAdjustedRealTime();
            else if (r.aggregate_name == "max")
                f.high = r.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, Figure> figures;  // by name without the aggregate
};

std::string decodeName(int fixture, Reader reader, int mode)
{
    return "Decode/" + std::to_string(fixture) + "/" + std::to_string((int)reader) + "/" + std::to_string(mode)
           + "/min_time:0.500/repeats:7/real_time";
}

// One timed decode of one file, both files in turn, or both in two threads.
double timedDecode(const Fixture& f, Reader reader, int mode, Side sides[2])
{
    const auto start = std::chrono::steady_clock::now();
    bool ok[2] = {true, true};
    if (mode == 2) {
        std::thread other([&] { ok[1] = readOnce(reader, f.path[1], sides[1]); });
        ok[0] = readOnce(reader, f.path[0], sides[0]);
        other.join();
    } else {
        ok[0] = readOnce(reader, f.path[0], sides[0]);
        if (mode == 1)
            ok[1] = readOnce(reader, f.path[1], sides[1]);
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    return ok[0] && ok[1] ? ms : -1;
}

// Paired rounds: in each round every reader and its baseline run once, in a
// shuffled order, and the ratio is taken within the round, so that the load
// of a shared machine, which drifts over seconds, hits both sides of a
// ratio alike. Prints the median ratio of the rounds and their range.
void pairedRounds(int rounds)
{
    struct Measure { Reader reader; int mode; };
    const Measure measures[] = {{Bare, 0}, {Direct, 0}, {MagickOnly, 0}, {Bare, 1},
                                {Direct, 2}, {MagickOnly, 2}, {Bare, 2}};
    constexpr int kMeasures = sizeof measures / sizeof measures[0];
    std::mt19937 shuffle(12345);
    std::printf("\nPaired rounds (%d): ratio within each round, median (range)\n", rounds);
    std::printf("  single file: / bare read of it;  pair in two threads: / bare read of both in turn\n");
    for (const Fixture& f : g_fixtures) {
        std::vector<double> ratios[kMeasures];
        std::vector<double> baselines[2];  // bare read of one file, of both in turn (ms)
        Side sides[2];
        for (int round = 0; round < rounds; ++round) {
            int order[kMeasures];
            for (int m = 0; m < kMeasures; ++m)
                order[m] = m;
            std::shuffle(order, order + kMeasures, shuffle);
            double ms[kMeasures];
            for (int m : order)
                ms[m] = timedDecode(f, measures[m].reader, measures[m].mode, sides);
            baselines[0].push_back(ms[0]);
            baselines[1].push_back(ms[3]);
            for (int m = 0; m < kMeasures; ++m) {
                const double base = measures[m].mode == 0 ? ms[0] : ms[3];
                if (ms[m] > 0 && base > 0)
                    ratios[m].push_back(ms[m] / base);
            }
        }
        auto summary = [&](int m) {
            std::vector<double> v = ratios[m];
            if (v.empty())
                return std::string("   n/a");
            std::sort(v.begin(), v.end());
            char text[64];
            std::snprintf(text, sizeof text, "%6.3f (%.3f-%.3f)", v[v.size() / 2], v.front(), v.back());
            return std::string(text);
        };
        for (auto& b : baselines)
            std::sort(b.begin(), b.end());
        std::printf("  %-14s bare read %.1f ms, both in turn %.1f ms (medians)\n", f.name,
                    baselines[0][baselines[0].size() / 2], baselines[1][baselines[1].size() / 2]);
        std::printf("    Direct      single ratio %-22s pair in two threads ratio %s\n", summary(1).c_str(), summary(4).c_str());
        std::printf("    MagickOnly  single ratio %-22s pair in two threads ratio %s\n", summary(2).c_str(), summary(5).c_str());
        std::printf("    Bare        single ratio      -                 pair in two threads ratio %s\n", summary(6).c_str());
    }
}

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
    // The direct decoders must take the fixtures, or the figures mean nothing.
    for (const Fixture& f : g_fixtures) {
        mokq_ImageInfo info;
        mokq_ImageMatrix planes[3];
        bool direct = false;
        if (!mok_decode::loadImageFile(f.path[0], mok_decode::DecoderChoice::Direct, &info, &planes[0],
                                       &planes[1], &planes[2], nullptr, &direct) || !direct) {
            std::fprintf(stderr, "%s: not taken by a direct decoder\n", f.name);
            return 1;
        }
    }

    auto low = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
    auto high = [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); };
    for (int i = 0; i < (int)g_fixtures.size(); ++i)
        for (Reader reader : {Bare, Direct, MagickOnly})
            for (int mode = 0; mode < 3; ++mode) {
                if (mode == 1 && reader != Bare)
                    continue;  // sequential pairs only as the baseline
                benchmark::RegisterBenchmark("Decode", BM_Decode)->Args({i, (int)reader, mode})
                    ->Unit(benchmark::kMillisecond)->Repetitions(7)->ReportAggregatesOnly(true)
                    ->UseRealTime()->MinTime(0.5)->ComputeStatistics("min", low)->ComputeStatistics("max", high);
            }
    benchmark::RegisterBenchmark("FrameStatistics4K", BM_FrameStatistics)->Unit(benchmark::kMicrosecond)
        ->Repetitions(7)->ReportAggregatesOnly(true)->UseRealTime();

    // Repetitions of the baselines and of the loads run interleaved in
    // random order, so that drift of a shared machine hits all alike.
    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int args_count = (int)args.size();
    benchmark::Initialize(&args_count, args.data());
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    // Ratio of medians; the range pairs the fastest with the slowest runs.
    auto ratio = [&](const std::string& subject, const std::string& baseline, char* out, size_t size) {
        const auto s = reporter.figures.find(subject);
        const auto b = reporter.figures.find(baseline);
        if (s == reporter.figures.end() || b == reporter.figures.end() || s->second.median <= 0 || b->second.median <= 0) {
            std::snprintf(out, size, "   n/a");
            return -1.0;
        }
        const double r = s->second.median / b->second.median;
        std::snprintf(out, size, "%6.3f (%.3f-%.3f)", r, s->second.low / b->second.high, s->second.high / b->second.low);
        return r;
    };
    std::printf("\nDecode / bare Magick++ read from the path (medians of 7 runs, range in brackets):\n");
    std::printf("  single file: / bare read of it;  pair in two threads: / bare read of both in turn\n");
    for (int i = 0; i < (int)g_fixtures.size(); ++i) {
        const auto& single = reporter.figures[decodeName(i, Bare, 0)];
        const auto& pair = reporter.figures[decodeName(i, Bare, 1)];
        std::printf("  %-14s bare read %.1f ms (%.1f-%.1f), both in turn %.1f ms (%.1f-%.1f)\n", g_fixtures[(size_t)i].name,
                    single.median, single.low, single.high, pair.median, pair.low, pair.high);
        for (Reader reader : {Direct, MagickOnly, Bare}) {
            char one[64], two[64];
            if (reader == Bare)
                std::snprintf(one, sizeof one, "     -");
            else
                ratio(decodeName(i, reader, 0), decodeName(i, Bare, 0), one, sizeof one);
            ratio(decodeName(i, reader, 2), decodeName(i, Bare, 1), two, sizeof two);
            std::printf("    %-11s single ratio %-22s pair in two threads ratio %s\n", kReaderNames[reader], one, two);
        }
    }
    for (const auto& kv : reporter.figures)
        if (kv.first.rfind("FrameStatistics4K", 0) == 0)
            std::printf("  frame statistics, 10000 samples, 4K pair: %.1f us  (budget 2000 us) %s\n",
                        kv.second.median, kv.second.median <= 2000 ? "ok" : "OVER");
    pairedRounds(9);
    benchmark::Shutdown();
    return 0;
}

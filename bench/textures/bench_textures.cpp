// createFreeTexture_MI on a 3840 x 2160 frame, against the floor of any
// 16-bit upload: one glTexSubImage2D of an already interleaved RGBA16
// buffer into an existing texture of that size.
//
// Run under an X server (xvfb-run); the figure to read is the ratio of
// BM_CreateFreeTexture_Reuse to BM_SubImageReadyBuffer.

// std
#include <cstdint>
#include <cstdio>
#include <vector>

// Qt
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>

// Benchmark
#include <benchmark/benchmark.h>

// Local
#include "mokq_matrix.h"
#include "mokq_texture.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

struct Frame {
    mokq_ImageMatrix r, g, b;
    Frame()
    {
        r.Alloc(kHeight, kWidth);
        g.Alloc(kHeight, kWidth);
        b.Alloc(kHeight, kWidth);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                r.Put(y, x, (unsigned short)(x * 17 + y));
                g.Put(y, x, (unsigned short)(x + y * 13));
                b.Put(y, x, (unsigned short)(x ^ y));
            }
    }
};

Frame& frame()
{
    static Frame f;
    return f;
}

GLuint boundTexture()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

// Waits for the driver so the copy is inside the timed region.
void finish()
{
    glFinish();
}

// A fresh texture every time: storage is made, then filled.
void BM_CreateFreeTexture_First(benchmark::State& state)
{
    Frame& f = frame();
    for (auto _ : state) {
        state.PauseTiming();
        GLuint name = boundTexture();
        state.ResumeTiming();
        if (!createFreeTexture_MI(&f.r, &f.g, &f.b, (int)state.range(0)))
            state.SkipWithError("upload failed");
        finish();
        state.PauseTiming();
        glDeleteTextures(1, &name);
        state.ResumeTiming();
    }
}

// The same texture frame after frame: the storage is kept.
void BM_CreateFreeTexture_Reuse(benchmark::State& state)
{
    Frame& f = frame();
    GLuint name = boundTexture();
    createFreeTexture_MI(&f.r, &f.g, &f.b, 0);
    finish();
    for (auto _ : state) {
        if (!createFreeTexture_MI(&f.r, &f.g, &f.b, (int)state.range(0)))
            state.SkipWithError("upload failed");
        finish();
    }
    glDeleteTextures(1, &name);
}

// Baseline: the driver's copy alone, from a buffer already in its layout.
void BM_SubImageReadyBuffer(benchmark::State& state)
{
    std::vector<uint16_t> rgba((size_t)kWidth * kHeight * 4, 0x1234);
    GLuint name = boundTexture();
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA16, kWidth, kHeight, 0, GL_RGBA,
                 GL_UNSIGNED_SHORT, nullptr);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    finish();
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, kWidth, kHeight, GL_RGBA,
                        GL_UNSIGNED_SHORT, rgba.data());
        finish();
    }
    glDeleteTextures(1, &name);
}

// 1920 x 1080 planes of 8-bit values (scaled by 257) or of 16-bit ones.
struct SmallFrame {
    mokq_ImageMatrix r, g, b;
    explicit SmallFrame(bool eight_bit)
    {
        const int w = 1920, h = 1080;
        r.Alloc(h, w);
        g.Alloc(h, w);
        b.Alloc(h, w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const unsigned v = x * 17 + y;
                r.Put(y, x, (unsigned short)(eight_bit ? (v & 0xff) * 257 : v));
                g.Put(y, x, (unsigned short)(eight_bit ? ((x + y * 13) & 0xff) * 257 : x + y * 13));
                b.Put(y, x, (unsigned short)(eight_bit ? ((x ^ y) & 0xff) * 257 : (x ^ y)));
            }
    }
};

SmallFrame& smallFrame(bool eight_bit)
{
    static SmallFrame eight(true), sixteen(false);
    return eight_bit ? eight : sixteen;
}

// Texels of one 1080p side into fresh storage, as a decode worker builds
// them; range(0) 8: 8-bit planes and depth, 16: 16-bit.
void BM_BuildTexels1080(benchmark::State& state)
{
    const bool eight = state.range(0) == 8;
    SmallFrame& f = smallFrame(eight);
    for (auto _ : state) {
        mokq_Texels texels;
        if (!buildTexels_MI(&f.r, &f.g, &f.b, 0, eight ? 8 : 16, &texels))
            state.SkipWithError("build failed");
        benchmark::DoNotOptimize(texels.bytes.get());
    }
}

// Baseline: the planes interleaved by a plain loop into a buffer that is
// kept (no page faults), in the texel layout of the same depth.
void BM_InterleaveKeptBuffer1080(benchmark::State& state)
{
    const bool eight = state.range(0) == 8;
    SmallFrame& f = smallFrame(eight);
    const size_t n = f.r.Count();
    std::vector<uint16_t> wide(eight ? 0 : n * 4);
    std::vector<uint8_t> narrow(eight ? n * 4 : 0);
    for (auto _ : state) {
        const uint16_t* r = f.r.data;
        const uint16_t* g = f.g.data;
        const uint16_t* b = f.b.data;
        if (eight) {
            for (size_t i = 0; i < n; ++i) {
                narrow[4 * i] = (uint8_t)(r[i] >> 8);
                narrow[4 * i + 1] = (uint8_t)(g[i] >> 8);
                narrow[4 * i + 2] = (uint8_t)(b[i] >> 8);
                narrow[4 * i + 3] = 0xff;
            }
            benchmark::DoNotOptimize(narrow.data());
        } else {
            for (size_t i = 0; i < n; ++i) {
                wide[4 * i] = r[i];
                wide[4 * i + 1] = g[i];
                wide[4 * i + 2] = b[i];
                wide[4 * i + 3] = 0xffff;
            }
            benchmark::DoNotOptimize(wide.data());
        }
    }
}

BENCHMARK(BM_InterleaveKeptBuffer1080)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_BuildTexels1080)->Arg(8)->Arg(16)->Unit(benchmark::kMillisecond)->MinTime(0.5);
BENCHMARK(BM_SubImageReadyBuffer)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CreateFreeTexture_First)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_CreateFreeTexture_Reuse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(1.0);

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "bench_textures: no OpenGL context (run under xvfb-run)\n");
        return 1;
    }
    frame();  // build the planes outside the timings
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

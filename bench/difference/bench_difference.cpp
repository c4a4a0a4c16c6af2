// What the difference view costs on a 3840 x 2160 frame pair, against the
// cost every display mode already pays per frame: one createFreeTexture_MI
// of the frame into a kept texture (Upload).
//
//  - Paint/W/H/1: one paint of the difference view's fragment program with
//    the pair's two textures into a W x H viewport showing the whole frame
//    (3840 x 2160: 1:1 on a 4K pane, the most pixels a paint can shade;
//    1600 x 900: a usual pane); Paint/W/H/0 the fixed-function textured
//    quad that the other single-pane modes paint instead.
//  - Switch/<style>: a change to that style (from the one before it in the
//    table) as the window makes it: new uniforms, then one paint of the 4K
//    viewport; no texture is uploaded again.
//  - Cpu: the alternative of computing the view once per frame on the CPU:
//    the engine's difference planes (all cores) and their upload, without
//    any gain, marking or hatch pass.
//
// The closing lines give medians of the repetitions with their range and
// the ratios to Upload. Run under an X server (xvfb-run).

// std
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

// Qt
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QOpenGLShaderProgram>
#include <QVector3D>

// Benchmark
#include <benchmark/benchmark.h>

// Local
#include "../common/bench_spread.h"
#include "difference_program.h"
#include "difference_styles.h"
#include "mokq_image_compare.h"
#include "mokq_matrix.h"
#include "mokq_texture.h"

namespace {

constexpr int kWidth = 3840;
constexpr int kHeight = 2160;

struct Pair {
    mokq_ImageMatrix planes[2][3];
    mokq_ImageMatrix diff[3];
    GLuint textures[2] = {0, 0};
    GLuint diff_texture = 0;
    QOpenGLShaderProgram* program = nullptr;
};

Pair g;

GLuint boundTexture()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

bool setUp()
{
    for (int s = 0; s < 2; ++s)
        for (int c = 0; c < 3; ++c) {
            mokq_ImageMatrix& m = g.planes[s][c];
            if (!m.Alloc(kHeight, kWidth))
                return false;
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x)
                    m.Put(y, x, (unsigned short)((x * (17 + c) + y * 13 + ((s && (x * y) % 97 == 0) ? 300 : 0)) & 0xffff));
        }
    for (int s = 0; s < 2; ++s) {
        g.textures[s] = boundTexture();
        if (!createFreeTexture_MI(&g.planes[s][0], &g.planes[s][1], &g.planes[s][2], 0))
            return false;
    }
    g.diff_texture = boundTexture();
    g.program = new QOpenGLShaderProgram;
    return g.program->addShaderFromSourceCode(QOpenGLShader::Vertex, kDifferenceVertexSource)
        && g.program->addShaderFromSourceCode(QOpenGLShader::Fragment, kDifferenceFragmentSource)
        && g.program->link();
}

void BM_Upload(benchmark::State& state)
{
    glBindTexture(GL_TEXTURE_RECTANGLE, g.textures[0]);
    for (auto _ : state) {
        if (!createFreeTexture_MI(&g.planes[0][0], &g.planes[0][1], &g.planes[0][2], 0))
            state.SkipWithError("upload failed");
        glFinish();
    }
}

// The program's uniforms for `style` as scope_pane::drawDifference sets
// them; the scales stand for a pair whose largest difference is 300.
void setUniforms(const difference_style& style)
{
    QOpenGLShaderProgram* p = g.program;
    p->setUniformValue("first_image", 0);
    p->setUniformValue("second_image", 1);
    p->setUniformValue("plane_size", float(kWidth), float(kHeight));
    p->setUniformValue("first_area", 0.0f, 0.0f, float(kWidth), float(kHeight));
    p->setUniformValue("second_area", 0.0f, 0.0f, float(kWidth), float(kHeight));
    p->setUniformValue("style", style.id);
    const float scale = style.auto_scale ? 65535.0f / 300.0f : 16.0f;
    p->setUniformValue("scale", scale, scale, scale);
    p->setUniformValue("peak", 300.0f / 65535.0f);
    p->setUniformValue("unit", 1.0f / 65535.0f);
    p->setUniformValue("log_scale", style.legend);
    p->setUniformValue("single", false);
    QVector3D ramp[kHeatRampStops];
    for (int i = 0; i < kHeatRampStops; ++i)
        ramp[i] = QVector3D(float(heatRamp()[i].redF()), float(heatRamp()[i].greenF()), float(heatRamp()[i].blueF()));
    p->setUniformValueArray("ramp", ramp, kHeatRampStops);
    p->setUniformValue("mark", false);
    p->setUniformValue("threshold", 0.0f);
    p->setUniformValue("marker", 1.0f, 0.0f, 0.0f);
}

void drawFrameQuad(int w, int h)
{
    glBegin(GL_QUADS);
    glTexCoord2d(0, kHeight);
    glVertex2d(0, h);
    glTexCoord2d(0, 0);
    glVertex2d(0, 0);
    glTexCoord2d(kWidth, 0);
    glVertex2d(w, 0);
    glTexCoord2d(kWidth, kHeight);
    glVertex2d(w, h);
    glEnd();
}

// A switch to style `range(0)` (an index into the table) from the style
// before it: the uniforms, then one paint of the whole frame into a
// range(1) x range(2) viewport.
void BM_Switch(benchmark::State& state)
{
    const std::vector<difference_style>& styles = differenceStyles();
    const size_t index = size_t(state.range(0));
    const difference_style& before = styles[(index + styles.size() - 1) % styles.size()];
    const difference_style& after = styles[index];
    const int w = (int)state.range(1);
    const int h = (int)state.range(2);
    QOpenGLFramebufferObject target(w, h);
    target.bind();
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    g.program->bind();
    gl->glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE, g.textures[1]);
    gl->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE, g.textures[0]);
    for (auto _ : state) {
        state.PauseTiming();
        setUniforms(before);
        glClear(GL_COLOR_BUFFER_BIT);
        drawFrameQuad(w, h);
        glFinish();
        state.ResumeTiming();
        setUniforms(after);
        glClear(GL_COLOR_BUFFER_BIT);
        drawFrameQuad(w, h);
        glFinish();
    }
    state.SetLabel(after.object_name);
    g.program->release();
    target.release();
}

// One paint into a w x h viewport showing the whole frame: with the
// program (range 2 = 1) or the fixed-function textured quad every other
// single-pane mode draws (0).
void BM_Paint(benchmark::State& state)
{
    const int w = (int)state.range(0);
    const int h = (int)state.range(1);
    const bool with_program = state.range(2) != 0;
    QOpenGLFramebufferObject target(w, h);
    target.bind();
    QOpenGLFunctions* gl = QOpenGLContext::currentContext()->functions();
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    if (with_program)
        g.program->bind();
    setUniforms(differenceStyle(GainStyle));
    gl->glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_RECTANGLE, g.textures[1]);
    gl->glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_RECTANGLE, g.textures[0]);
    glFinish();
    for (auto _ : state) {
        glClear(GL_COLOR_BUFFER_BIT);
        drawFrameQuad(w, h);
        glFinish();
    }
    if (with_program)
        g.program->release();
    target.release();
}

void BM_Cpu(benchmark::State& state)
{
    const mokq_CompareSide first(&g.planes[0][0], &g.planes[0][1], &g.planes[0][2]);
    const mokq_CompareSide second(&g.planes[1][0], &g.planes[1][1], &g.planes[1][2]);
    glBindTexture(GL_TEXTURE_RECTANGLE, g.diff_texture);
    for (auto _ : state) {
        if (!differencePlanes_MI(first, second, &g.diff[0], &g.diff[1], &g.diff[2])
            || !createFreeTexture_MI(&g.diff[0], &g.diff[1], &g.diff[2], 0))
            state.SkipWithError("difference failed");
        glFinish();
    }
}


} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QOffscreenSurface surface;
    surface.create();
    QOpenGLContext context;
    if (!context.create() || !context.makeCurrent(&surface)) {
        std::fprintf(stderr, "bench_difference: no OpenGL context (run under xvfb-run)\n");
        return 1;
    }
    glEnable(GL_TEXTURE_RECTANGLE);
    if (!setUp()) {
        std::fprintf(stderr, "bench_difference: set-up failed (no GLSL 1.20?)\n");
        return 1;
    }

    const int reps = 9;
    benchmark::RegisterBenchmark("Upload", BM_Upload)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);
    for (int program = 0; program < 2; ++program) {
        benchmark::RegisterBenchmark("Paint", BM_Paint)->Args({kWidth, kHeight, program})
            ->Unit(benchmark::kMillisecond)->Repetitions(reps)->UseRealTime()->MinTime(0.3);
        benchmark::RegisterBenchmark("Paint", BM_Paint)->Args({1600, 900, program})
            ->Unit(benchmark::kMillisecond)->Repetitions(reps)->UseRealTime()->MinTime(0.3);
    }
    for (size_t i = 0; i < differenceStyles().size(); ++i)
        for (const std::pair<int, int>& size : {std::make_pair(kWidth, kHeight), std::make_pair(1600, 900)})
            benchmark::RegisterBenchmark("Switch", BM_Switch)->Args({int(i), size.first, size.second})
                ->Unit(benchmark::kMillisecond)->Repetitions(reps)->UseRealTime()->MinTime(0.3);
    benchmark::RegisterBenchmark("Cpu", BM_Cpu)->Unit(benchmark::kMillisecond)
        ->Repetitions(reps)->UseRealTime()->MinTime(0.3);

    std::vector<char*> args(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int args_count = (int)args.size();
    benchmark::Initialize(&args_count, args.data());
    SpreadReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const Spread upload = spread(reporter.times["Upload"]);
    std::printf("\nDifference view of a 4K pair against one 4K texture upload (medians of %d, range):\n", reps);
    std::printf("  upload                   %8.2f ms  [%.2f .. %.2f]\n", upload.median, upload.low, upload.high);
    const struct { const char* key; const char* label; } rows[] = {
        {"Paint/3840/2160/0", "plain paint, 4K"},
        {"Paint/3840/2160/1", "program paint, 4K"},
        {"Paint/1600/900/0", "plain paint, 1600x900"},
        {"Paint/1600/900/1", "program paint, 1600x900"},
        {"Cpu", "CPU planes + upload"},
    };
    std::vector<std::pair<std::string, std::string>> all;
    for (const auto& row : rows)
        all.emplace_back(row.key, row.label);
    for (size_t i = 0; i < differenceStyles().size(); ++i)
        for (const char* size : {"3840/2160", "1600/900"})
            all.emplace_back("Switch/" + std::to_string(i) + "/" + size,
                             std::string("switch to ") + differenceStyles()[i].label_id + ", " + size);
    for (const auto& row : all) {
        const Spread s = spread(reporter.times[row.first]);
        std::printf("  %-34s %8.2f ms  [%.2f .. %.2f]", row.second.c_str(), s.median, s.low, s.high);
        if (upload.median > 0 && s.median > 0)
            std::printf("  ratio %.3f (range %.3f .. %.3f)", s.median / upload.median, s.low / upload.high,
                        s.high / upload.low);
        std::printf("\n");
    }
    return 0;
}

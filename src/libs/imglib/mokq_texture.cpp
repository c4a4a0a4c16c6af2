#include "mokq_texture.h"
#include "mokq_matrix.h"

// std
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

// Qt
#include <QOpenGLContext>
#include <QSurface>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

// OpenMP
#include <omp.h>

namespace {

// Rows are interleaved into a scratch strip of about this many bytes and
// uploaded strip by strip: the strip stays in cache between the
// interleaving and the driver's copy, and memory stays small for any size.
constexpr size_t kStripBytes = size_t(4) << 20;

// RGBA, 16 bits per channel: the layout GL_RGBA16 stores, so the driver
// copies without converting; rows of 8 * width bytes need no unpack padding.
constexpr int kTexelShorts = 4;

// Two strips: while the calling thread hands one to the driver, the other
// threads interleave the next into the second.
std::vector<uint16_t>* scratch()
{
    static std::vector<uint16_t> buffers[2];  // GUI thread only
    return buffers;
}

// Interleaving is memory-bound: a few threads hide the latency, more only
// contend.
int interleaveThreads()
{
    return std::max(1, std::min(4, omp_get_num_procs()));
}

// On a machine whose cores are all busy, a helper thread that loses its
// core holds up the strip it works on for a whole time slice, many times
// the strip's work. When that shows, this many textures are built on the
// calling thread alone before helpers are tried again. GUI thread only.
constexpr int kAloneAfterStall = 50;
int g_textures_alone = 0;

// Milliseconds on `clock`: CLOCK_MONOTONIC for wall time,
// CLOCK_THREAD_CPUTIME_ID for the calling thread's CPU time.
double clockMs(clockid_t clock)
{
    timespec ts;
    clock_gettime(clock, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

void drainGlErrors()
{
    for (int i = 0; i < 32 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// One row of texels (R, G, B, opaque alpha) from three sample rows; grey
// levels pass the same row three times. Eight texels per step where SSE2
// is there (every x86-64), the rest one by one.
void interleaveRow(const uint16_t* pr, const uint16_t* pg, const uint16_t* pb, int w, uint16_t* o)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi16((short)0xffff);
    for (; x + 8 <= w; x += 8, o += 8 * kTexelShorts) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pr + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pg + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + x));
        const __m128i rg_lo = _mm_unpacklo_epi16(r, g);
        const __m128i rg_hi = _mm_unpackhi_epi16(r, g);
        const __m128i ba_lo = _mm_unpacklo_epi16(b, alpha);
        const __m128i ba_hi = _mm_unpackhi_epi16(b, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi32(rg_lo, ba_lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 8), _mm_unpackhi_epi32(rg_lo, ba_lo));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpacklo_epi32(rg_hi, ba_hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 24), _mm_unpackhi_epi32(rg_hi, ba_hi));
    }
#endif
    for (; x < w; ++x, o += kTexelShorts) {
        o[0] = pr[x];
        o[1] = pg[x];
        o[2] = pb[x];
        o[3] = 0xffff;
    }
}

// Row y of the planes as RGBA16 texels for the channel into `out`.
void interleavePlaneRow(const mokq_ImageMatrix* r, const mokq_ImageMatrix* g,
                        const mokq_ImageMatrix* b, int channel, int y, uint16_t* out)
{
    const int w = r->columns;
    if (channel == 0) {
        interleaveRow(r->Row(y), g->Row(y), b->Row(y), w, out);
    } else {
        const mokq_ImageMatrix* plane = channel == 1 ? r : channel == 2 ? g : b;
        interleaveRow(plane->Row(y), plane->Row(y), plane->Row(y), w, out);
    }
}

// Rows [row0, row0 + rows) of the planes as RGBA16 texels into `out`, on
// the calling thread.
void interleaveRowsHere(const mokq_ImageMatrix* r, const mokq_ImageMatrix* g,
                        const mokq_ImageMatrix* b, int channel, int row0, int rows, uint16_t* out)
{
    const size_t row_shorts = (size_t)r->columns * kTexelShorts;
    for (int y = row0; y < row0 + rows; ++y)
        interleavePlaneRow(r, g, b, channel, y, out + (size_t)(y - row0) * row_shorts);
}

// The same, shared among the interleaving threads.
void interleaveRows(const mokq_ImageMatrix* r, const mokq_ImageMatrix* g,
                    const mokq_ImageMatrix* b, int channel, int row0, int rows, uint16_t* out,
                    int threads)
{
    const size_t row_shorts = (size_t)r->columns * kTexelShorts;
#pragma omp parallel for schedule(static) num_threads(threads) \
    if (threads > 1 && (qint64)r->columns * rows >= 262144)
    for (int y = row0; y < row0 + rows; ++y)
        interleavePlaneRow(r, g, b, channel, y, out + (size_t)(y - row0) * row_shorts);
}

} // namespace

// ---------------------------------------------------------------------------
// mokq_PaneTexture

mokq_PaneTexture::mokq_PaneTexture()
{
    Init();
}

void mokq_PaneTexture::Init()
{
    for (auto& side_names : names)
        std::fill(std::begin(side_names), std::end(side_names), 0u);
    for (auto& side_valid : valid)
        std::fill(std::begin(side_valid), std::end(side_valid), false);
    created = false;
    context = nullptr;
    made_in_qt_context = false;
    borrowed = false;
}

void mokq_PaneTexture::initTexture()
{
    // A set that borrowed its names gets names of its own.
    if (borrowed)
        Init();
    // Names of a context that is gone (a widget's context can be remade,
    // for instance when it is reparented) are dead: make new ones.
    if (created && context.isNull() && made_in_qt_context)
        Init();
    if (created)
        return;
    GLuint made[kChannels * kSides] = {};
    glGenTextures(kChannels * kSides, made);
    // Without a current context nothing is made; stay uncreated.
    if (std::find(std::begin(made), std::end(made), 0u) != std::end(made))
        return;
    for (int c = 0; c < kChannels; ++c)
        for (int s = 0; s < kSides; ++s) {
            names[c][s] = made[c * kSides + s];
            valid[c][s] = false;
        }
    created = true;
    context = QOpenGLContext::currentContext();
    made_in_qt_context = !context.isNull();
}

void mokq_PaneTexture::borrow(const mokq_PaneTexture& owner, int channel, int side)
{
    const bool one = channel >= 0 && side >= 0;
    for (int c = 0; c < kChannels; ++c)
        for (int s = 0; s < kSides; ++s) {
            names[c][s] = owner.names[c][s];
            valid[c][s] = owner.valid[c][s] && (!one || (c == channel && s == side));
        }
    created = owner.created;
    context = owner.context;
    made_in_qt_context = owner.made_in_qt_context;
    borrowed = true;
}

void mokq_PaneTexture::Delete()
{
    // A context that is gone took its names with it; borrowed names are
    // freed by their owner.
    if (created && !borrowed && !context.isNull()) {
        QOpenGLContext* current = QOpenGLContext::currentContext();
        if (context == current) {
            glDeleteTextures(kChannels * kSides, &names[0][0]);
        } else if (QSurface* surface = context->surface()) {
            // Free the names where they live, then give the caller its context back.
            QSurface* current_surface = current ? current->surface() : nullptr;
            if (context->makeCurrent(surface)) {
                glDeleteTextures(kChannels * kSides, &names[0][0]);
                if (current)
                    current->makeCurrent(current_surface);
                else
                    context->doneCurrent();
            }
        }
    }
    Init();
}

GLuint mokq_PaneTexture::textureName(int channel, int side) const
{
    if (channel < 0 || channel >= kChannels || side < 0 || side >= kSides)
        return 0;
    return names[channel][side];
}

bool mokq_PaneTexture::isValid(int channel, int side) const
{
    if (channel < 0 || channel >= kChannels || side < 0 || side >= kSides)
        return false;
    return valid[channel][side];
}

void mokq_PaneTexture::setValid(int channel, int side, bool v)
{
    if (channel < 0 || channel >= kChannels || side < 0 || side >= kSides)
        return;
    valid[channel][side] = v;
}

// ---------------------------------------------------------------------------
// createFreeTexture_MI

bool createFreeTexture_MI(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                          const mokq_ImageMatrix* blue, int channel)
{
    if (!red || !green || !blue || channel < 0 || channel > 3)
        return false;
    if (red->IsEmpty() || green->IsEmpty() || blue->IsEmpty())
        return false;
    const int w = red->columns;
    const int h = red->rows;
    if (green->columns != w || green->rows != h || blue->columns != w || blue->rows != h)
        return false;

    drainGlErrors();
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    GLint max_rect = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &max_rect);
    if (glGetError() != GL_NO_ERROR)
        max_rect = 0;
    if (max_rect > 0)
        max_size = std::min(max_size, max_rect);
    if (max_size <= 0 || w > max_size || h > max_size)  // also: no current context
        return false;

    // Keep the bound texture's storage when it already has this size and format.
    GLint cur_w = 0, cur_h = 0, cur_format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &cur_w);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &cur_h);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_INTERNAL_FORMAT, &cur_format);
    const bool reuse = cur_w == w && cur_h == h && cur_format == GL_RGBA16;

    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);

    bool ok = glGetError() == GL_NO_ERROR;
    if (ok && !reuse) {
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGBA16, w, h, 0, GL_RGBA, GL_UNSIGNED_SHORT,
                     nullptr);
        ok = glGetError() == GL_NO_ERROR;
    }
    if (ok) {
        const size_t row_shorts = (size_t)w * kTexelShorts;
        const int strip_rows =
            (int)std::max<size_t>(1, std::min<size_t>(h, kStripBytes / (row_shorts * 2)));
        const int strips = (h + strip_rows - 1) / strip_rows;
        int threads = interleaveThreads();
        if (g_textures_alone > 0) {
            --g_textures_alone;
            threads = 1;
        }
        const bool overlapped = strips > 1 && threads > 1;
        std::vector<uint16_t>* buffers = scratch();
        for (int i = 0; i < (overlapped ? 2 : 1); ++i)
            if (buffers[i].size() < row_shorts * strip_rows)
                buffers[i].resize(row_shorts * strip_rows);
        if (!overlapped) {
            for (int y = 0; y < h && ok; y += strip_rows) {
                const int rows = std::min(strip_rows, h - y);
                interleaveRows(red, green, blue, channel, y, rows, buffers[0].data(), threads);
                glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, y, w, rows, GL_RGBA, GL_UNSIGNED_SHORT,
                                buffers[0].data());
                ok = glGetError() == GL_NO_ERROR;
            }
        } else {
            // Thread 0 of each region is the calling thread, whose context
            // is current: it makes every GL call. The others interleave the
            // next strip meanwhile.
            interleaveRows(red, green, blue, channel, 0, std::min(strip_rows, h), buffers[0].data(),
                           threads);
            for (int k = 0; k < strips && ok; ++k) {
                const int y = k * strip_rows;
                const int rows = std::min(strip_rows, h - y);
                const int next_y = y + rows;
                const int next_rows = k + 1 < strips ? std::min(strip_rows, h - next_y) : 0;
                const uint16_t* current = buffers[k % 2].data();
                uint16_t* next = buffers[(k + 1) % 2].data();
                bool uploaded = false;
                const double wall_start = clockMs(CLOCK_MONOTONIC);
                const double cpu_start = clockMs(CLOCK_THREAD_CPUTIME_ID);
#pragma omp parallel num_threads(threads)
                {
                    const int t = omp_get_thread_num();
                    const int team = omp_get_num_threads();
                    if (t == 0) {
                        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, y, w, rows, GL_RGBA,
                                        GL_UNSIGNED_SHORT, current);
                        uploaded = glGetError() == GL_NO_ERROR;
                        if (team == 1)  // no helpers granted: do it here
                            interleaveRowsHere(red, green, blue, channel, next_y, next_rows, next);
                    } else {
                        const int first = next_rows * (t - 1) / (team - 1);
                        const int last = next_rows * t / (team - 1);
                        interleaveRowsHere(red, green, blue, channel, next_y + first, last - first,
                                           next + (size_t)first * row_shorts);
                    }
                }
                ok = uploaded;
                // The calling thread spent milliseconds of the strip not
                // running: off its core or waiting for a helper that was.
                // The rest of this texture and the next ones go on alone.
                const double idle = (clockMs(CLOCK_MONOTONIC) - wall_start)
                                    - (clockMs(CLOCK_THREAD_CPUTIME_ID) - cpu_start);
                if (threads > 1 && idle > 2) {
                    threads = 1;
                    g_textures_alone = kAloneAfterStall;
                }
            }
        }
    }
    glPopClientAttrib();
    return ok;
}

// ---------------------------------------------------------------------------
// mokq_DepthTexture

mokq_DepthTexture::mokq_DepthTexture()
{
    Init();
}

void mokq_DepthTexture::Init()
{
    loaded = false;
}

void mokq_DepthTexture::unloadAll()
{
    loaded = false;
}

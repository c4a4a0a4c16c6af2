#include "mokq_texture.h"
#include "mok_stage_timer.h"
#include "mokq_matrix.h"

// std
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

// POSIX
#include <sys/mman.h>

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

// Texels are RGBA: 16 bits per channel (GL_RGBA16), or 8 bits (GL_RGBA8)
// for planes of 8-bit values, the layouts those formats store, so the
// driver copies without converting; rows of 8 or 4 bytes a texel need no
// unpack padding.
constexpr int kTexelChannels = 4;

// The padding between two images of different sizes. In 8-bit texels it
// is 127, which shows as the 16-bit value does on an 8-bit display.
constexpr uint16_t kPaddingSample = 0x7fff;

// Two strips: while the calling thread hands one to the driver, the other
// threads interleave the next into the second. Bytes, as either texel size.
std::vector<unsigned char>* scratch()
{
    static std::vector<unsigned char> buffers[2];  // GUI thread only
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

// True when 16-bit sample v is an 8-bit value k scaled by 257 (high byte
// equal to low byte) or the padding.
inline bool eightBitSample(uint16_t v)
{
    return (v >> 8) == (v & 0xff) || v == kPaddingSample;
}

// One row of texels (R, G, B, opaque alpha) from three sample rows; grey
// levels pass the same row three times. Eight texels per step where SSE2
// is there (every x86-64), the rest one by one. Always true: 16 bits hold
// every sample.
bool interleaveRow(const uint16_t* pr, const uint16_t* pg, const uint16_t* pb, int w, uint16_t* o)
{
    int x = 0;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi16((short)0xffff);
    for (; x + 8 <= w; x += 8, o += 8 * kTexelChannels) {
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
    for (; x < w; ++x, o += kTexelChannels) {
        o[0] = pr[x];
        o[1] = pg[x];
        o[2] = pb[x];
        o[3] = 0xffff;
    }
    return true;
}

#ifdef __SSE2__
// Lanes of v that are neither an 8-bit value nor the padding: all ones.
inline __m128i notEightBit(__m128i v)
{
    const __m128i low = _mm_and_si128(v, _mm_set1_epi16(0xff));
    const __m128i same = _mm_cmpeq_epi16(_mm_srli_epi16(v, 8), low);
    const __m128i padding = _mm_cmpeq_epi16(v, _mm_set1_epi16((short)kPaddingSample));
    return _mm_andnot_si128(_mm_or_si128(same, padding), _mm_set1_epi16((short)0xffff));
}
#endif

// The same as 8-bit texels (the high byte of each sample). False when a
// sample is not an 8-bit value (nor the padding): the row is then not
// usable as 8-bit texels.
bool interleaveRow(const uint16_t* pr, const uint16_t* pg, const uint16_t* pb, int w, unsigned char* o)
{
    int x = 0;
    bool exact = true;
#ifdef __SSE2__
    const __m128i alpha = _mm_set1_epi8((char)0xff);
    const __m128i zero = _mm_setzero_si128();
    __m128i bad = zero;
    for (; x + 8 <= w; x += 8, o += 8 * kTexelChannels) {
        const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pr + x));
        const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pg + x));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pb + x));
        bad = _mm_or_si128(bad, _mm_or_si128(notEightBit(r), _mm_or_si128(notEightBit(g), notEightBit(b))));
        const __m128i r8 = _mm_packus_epi16(_mm_srli_epi16(r, 8), zero);
        const __m128i g8 = _mm_packus_epi16(_mm_srli_epi16(g, 8), zero);
        const __m128i b8 = _mm_packus_epi16(_mm_srli_epi16(b, 8), zero);
        const __m128i rg = _mm_unpacklo_epi8(r8, g8);
        const __m128i ba = _mm_unpacklo_epi8(b8, alpha);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), _mm_unpacklo_epi16(rg, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 16), _mm_unpackhi_epi16(rg, ba));
    }
    exact = _mm_movemask_epi8(bad) == 0;
#endif
    for (; x < w; ++x, o += kTexelChannels) {
        exact = exact && eightBitSample(pr[x]) && eightBitSample(pg[x]) && eightBitSample(pb[x]);
        o[0] = (unsigned char)(pr[x] >> 8);
        o[1] = (unsigned char)(pg[x] >> 8);
        o[2] = (unsigned char)(pb[x] >> 8);
        o[3] = 0xff;
    }
    return exact;
}

// Row y of the planes as texels for the channel into `out`; false when
// 8-bit texels cannot hold it.
template <typename Texel>
bool interleavePlaneRow(const mokq_ImageMatrix* r, const mokq_ImageMatrix* g,
                        const mokq_ImageMatrix* b, int channel, int y, Texel* out)
{
    const int w = r->columns;
    if (channel == 0)
        return interleaveRow(r->Row(y), g->Row(y), b->Row(y), w, out);
    const mokq_ImageMatrix* plane = channel == 1 ? r : channel == 2 ? g : b;
    return interleaveRow(plane->Row(y), plane->Row(y), plane->Row(y), w, out);
}

// Rows [row0, row0 + rows) of the planes as texels into `out`, on the
// calling thread; false when 8-bit texels cannot hold them.
template <typename Texel>
bool interleaveRowsHere(const mokq_ImageMatrix* r, const mokq_ImageMatrix* g,
                        const mokq_ImageMatrix* b, int channel, int row0, int rows, Texel* out)
{
    const mokq_StageTimer timer(mokq_Stage::Texels);
    const size_t row_texels = (size_t)r->columns * kTexelChannels;
    bool exact = true;
    for (int y = row0; y < row0 + rows; ++y)
        exact = interleavePlaneRow(r, g, b, channel, y, out + (size_t)(y - row0) * row_texels) && exact;
    return exact;
}

// The same, shared among the interleaving threads.
template <typename Texel>
bool interleaveRows(const mokq_ImageMatrix* r, const mokq_ImageMatrix* g,
                    const mokq_ImageMatrix* b, int channel, int row0, int rows, Texel* out,
                    int threads)
{
    const mokq_StageTimer timer(mokq_Stage::Texels);
    const size_t row_texels = (size_t)r->columns * kTexelChannels;
    bool exact = true;
#pragma omp parallel for schedule(static) num_threads(threads) reduction(&& : exact) \
    if (threads > 1 && (qint64)r->columns * rows >= 262144)
    for (int y = row0; y < row0 + rows; ++y)
        exact = interleavePlaneRow(r, g, b, channel, y, out + (size_t)(y - row0) * row_texels) && exact;
    return exact;
}

// GL names of a texel type: internal format and pixel type.
template <typename Texel>
struct TexelFormat;
template <>
struct TexelFormat<uint16_t> {
    static constexpr GLenum internal = GL_RGBA16;
    static constexpr GLenum type = GL_UNSIGNED_SHORT;
};
template <>
struct TexelFormat<unsigned char> {
    static constexpr GLenum internal = GL_RGBA8;
    static constexpr GLenum type = GL_UNSIGNED_BYTE;
};

enum class Upload { Done, Failed, NotEightBit };

// Fills the bound texture (w x h) from the planes as texels of type
// Texel, strip by strip; keeps the storage when it has this size and
// format. NotEightBit (only for 8-bit texels) as soon as a strip holds a
// sample 8 bits cannot.
template <typename Texel>
Upload uploadPlanes(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                    const mokq_ImageMatrix* blue, int channel, int w, int h)
{
    using Format = TexelFormat<Texel>;
    GLint cur_w = 0, cur_h = 0, cur_format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &cur_w);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &cur_h);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_INTERNAL_FORMAT, &cur_format);
    const bool reuse = cur_w == w && cur_h == h && cur_format == (GLint)Format::internal;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (glGetError() != GL_NO_ERROR)
        return Upload::Failed;
    if (!reuse) {
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, Format::internal, w, h, 0, GL_RGBA, Format::type, nullptr);
        if (glGetError() != GL_NO_ERROR)
            return Upload::Failed;
    }

    const size_t row_texels = (size_t)w * kTexelChannels;
    const size_t row_bytes = row_texels * sizeof(Texel);
    const int strip_rows = (int)std::max<size_t>(1, std::min<size_t>(h, kStripBytes / row_bytes));
    const int strips = (h + strip_rows - 1) / strip_rows;
    int threads = interleaveThreads();
    if (g_textures_alone > 0) {
        --g_textures_alone;
        threads = 1;
    }
    const bool overlapped = strips > 1 && threads > 1;
    std::vector<unsigned char>* buffers = scratch();
    for (int i = 0; i < (overlapped ? 2 : 1); ++i)
        if (buffers[i].size() < row_bytes * strip_rows)
            buffers[i].resize(row_bytes * strip_rows);
    auto strip = [&](int i) { return reinterpret_cast<Texel*>(buffers[i].data()); };

    if (!overlapped) {
        for (int y = 0; y < h; y += strip_rows) {
            const int rows = std::min(strip_rows, h - y);
            if (!interleaveRows(red, green, blue, channel, y, rows, strip(0), threads))
                return Upload::NotEightBit;
            {
                const mokq_StageTimer upload(mokq_Stage::Upload);
                glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, y, w, rows, GL_RGBA, Format::type, strip(0));
            }
            if (glGetError() != GL_NO_ERROR)
                return Upload::Failed;
        }
        return Upload::Done;
    }

    // Thread 0 of each region is the calling thread, whose context is
    // current: it makes every GL call. The others interleave the next
    // strip meanwhile.
    if (!interleaveRows(red, green, blue, channel, 0, std::min(strip_rows, h), strip(0), threads))
        return Upload::NotEightBit;
    for (int k = 0; k < strips; ++k) {
        const int y = k * strip_rows;
        const int rows = std::min(strip_rows, h - y);
        const int next_y = y + rows;
        const int next_rows = k + 1 < strips ? std::min(strip_rows, h - next_y) : 0;
        const Texel* current = strip(k % 2);
        Texel* next = strip((k + 1) % 2);
        bool uploaded = false;
        // One flag per thread of the team, so no two threads write one.
        bool exact[8] = {true, true, true, true, true, true, true, true};
        const double wall_start = clockMs(CLOCK_MONOTONIC);
        const double cpu_start = clockMs(CLOCK_THREAD_CPUTIME_ID);
#pragma omp parallel num_threads(threads)
        {
            const int t = omp_get_thread_num();
            const int team = omp_get_num_threads();
            if (t == 0) {
                {
                    const mokq_StageTimer upload(mokq_Stage::Upload);
                    glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, y, w, rows, GL_RGBA, Format::type, current);
                }
                uploaded = glGetError() == GL_NO_ERROR;
                if (team == 1)  // no helpers granted: do it here
                    exact[0] = interleaveRowsHere(red, green, blue, channel, next_y, next_rows, next);
            } else {
                const int first = next_rows * (t - 1) / (team - 1);
                const int last = next_rows * t / (team - 1);
                exact[t] = interleaveRowsHere(red, green, blue, channel, next_y + first, last - first,
                                              next + (size_t)first * row_texels);
            }
        }
        if (!uploaded)
            return Upload::Failed;
        if (std::find(std::begin(exact), std::end(exact), false) != std::end(exact))
            return Upload::NotEightBit;
        // The calling thread spent milliseconds of the strip not running:
        // off its core or waiting for a helper that was. The rest of this
        // texture and the next ones go on alone.
        const double idle = (clockMs(CLOCK_MONOTONIC) - wall_start) - (clockMs(CLOCK_THREAD_CPUTIME_ID) - cpu_start);
        if (threads > 1 && idle > 2) {
            threads = 1;
            g_textures_alone = kAloneAfterStall;
        }
    }
    return Upload::Done;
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

void mokq_PaneTexture::replaceName(int channel, int side, GLuint name)
{
    if (channel < 0 || channel >= kChannels || side < 0 || side >= kSides || !created || borrowed)
        return;
    if (names[channel][side] != 0 && names[channel][side] != name)
        glDeleteTextures(1, &names[channel][side]);
    names[channel][side] = name;
    valid[channel][side] = name != 0;
}

GLuint mokq_PaneTexture::swapName(int channel, int side, GLuint name)
{
    if (channel < 0 || channel >= kChannels || side < 0 || side >= kSides || !created || borrowed)
        return 0;
    const GLuint before = names[channel][side];
    names[channel][side] = name;
    valid[channel][side] = name != 0;
    return before == name ? 0 : before;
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

namespace {

// Planes of one size, none empty, and a known channel.
bool planesFit(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green, const mokq_ImageMatrix* blue,
               int channel)
{
    if (!red || !green || !blue || channel < 0 || channel > 3)
        return false;
    if (red->IsEmpty() || green->IsEmpty() || blue->IsEmpty())
        return false;
    const int w = red->columns;
    const int h = red->rows;
    return green->columns == w && green->rows == h && blue->columns == w && blue->rows == h;
}

// A rectangle texture of w x h texels fits the current context's limits;
// false without a current context.
bool textureFits(int w, int h)
{
    drainGlErrors();
    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    GLint max_rect = 0;
    glGetIntegerv(GL_MAX_RECTANGLE_TEXTURE_SIZE, &max_rect);
    if (glGetError() != GL_NO_ERROR)
        max_rect = 0;
    if (max_rect > 0)
        max_size = std::min(max_size, max_rect);
    return max_size > 0 && w <= max_size && h <= max_size;
}

// Unpacking of tightly packed rows for the scope of the object.
class PlainUnpack
{
public:
    PlainUnpack()
    {
        glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
        glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
        glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_IMAGE_HEIGHT, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        glPixelStorei(GL_UNPACK_SKIP_IMAGES, 0);
    }
    ~PlainUnpack() { glPopClientAttrib(); }
    PlainUnpack(const PlainUnpack&) = delete;
    PlainUnpack& operator=(const PlainUnpack&) = delete;
};

// Storage for `bytes` of texels straight from the kernel, given back at
// once when freed (a worker thread's malloc arena would keep it), in huge
// pages from one huge page up: a fresh 4 KiB page faults on first write,
// which made the build several times the interleaving itself. Below that,
// ordinary pages: a huge page for a few hundred KiB costs more to clear
// and compact than the faults it saves. Empty when memory is short.
std::unique_ptr<unsigned char[], mokq_TexelsUnmap> mapTexelBytes(size_t bytes)
{
    using namespace mokq_matrix_detail;
#ifdef __linux__
    if (bytes > 0 && bytes < kHugePage) {
        const size_t page = 4096;
        const size_t rounded = (bytes + page - 1) & ~(page - 1);
        void* p = mmap(nullptr, rounded, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED)
            p = nullptr;
        return std::unique_ptr<unsigned char[], mokq_TexelsUnmap>(static_cast<unsigned char*>(p),
                                                                 mokq_TexelsUnmap{p ? rounded : 0});
    }
#endif
    const size_t rounded = (bytes + kHugePage - 1) & ~(kHugePage - 1);
    void* p = rounded ? mapBlock(rounded) : nullptr;
    return std::unique_ptr<unsigned char[], mokq_TexelsUnmap>(static_cast<unsigned char*>(p),
                                                             mokq_TexelsUnmap{rounded});
}

// Interleaves every row into fresh storage of the texel type; false when
// 8-bit texels cannot hold the planes or memory is short.
template <typename Texel>
bool buildAll(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green, const mokq_ImageMatrix* blue,
              int channel, mokq_Texels* out)
{
    out->clear();
    out->width = red->columns;
    out->height = red->rows;
    out->channel = channel;
    out->eight_bit = sizeof(Texel) == 1;
    out->bytes = mapTexelBytes(out->byteCount());
    if (!out->bytes || !interleaveRowsHere(red, green, blue, channel, 0, out->height,
                                           reinterpret_cast<Texel*>(out->bytes.get()))) {
        out->clear();
        return false;
    }
    return true;
}

} // namespace

bool createFreeTexture_MI(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                          const mokq_ImageMatrix* blue, int channel, int sample_depth)
{
    if (!planesFit(red, green, blue, channel))
        return false;
    const int w = red->columns;
    const int h = red->rows;
    if (!textureFits(w, h))
        return false;

    const PlainUnpack unpack;
    Upload done = Upload::NotEightBit;
    if (sample_depth > 0 && sample_depth <= 8)
        done = uploadPlanes<unsigned char>(red, green, blue, channel, w, h);
    if (done == Upload::NotEightBit)
        done = uploadPlanes<uint16_t>(red, green, blue, channel, w, h);
    return done == Upload::Done;
}

void mokq_TexelsUnmap::operator()(unsigned char* p) const
{
    mokq_matrix_detail::unmapBlock(p, bytes);
}

bool copyTexels_MI(const mokq_Texels& from, mokq_Texels* to)
{
    to->clear();
    if (from.empty())
        return false;
    const size_t bytes = from.byteCount();
    to->bytes = mapTexelBytes(bytes);
    if (!to->bytes)
        return false;
    std::copy(from.bytes.get(), from.bytes.get() + bytes, to->bytes.get());
    to->width = from.width;
    to->height = from.height;
    to->channel = from.channel;
    to->eight_bit = from.eight_bit;
    return true;
}

void mokq_Texels::clear()
{
    bytes.reset();
    width = height = 0;
    eight_bit = false;
}

bool buildTexels_MI(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green, const mokq_ImageMatrix* blue,
                    int channel, int sample_depth, mokq_Texels* out)
{
    if (!out)
        return false;
    out->clear();
    if (!planesFit(red, green, blue, channel))
        return false;
    if (sample_depth > 0 && sample_depth <= 8 && buildAll<unsigned char>(red, green, blue, channel, out))
        return true;
    return buildAll<uint16_t>(red, green, blue, channel, out);
}

bool uploadTexels_MI(const mokq_Texels& texels)
{
    if (texels.empty() || texels.width <= 0 || texels.height <= 0 || !textureFits(texels.width, texels.height))
        return false;
    const GLint internal = texels.eight_bit ? GL_RGBA8 : GL_RGBA16;
    const GLenum type = texels.eight_bit ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT;
    const PlainUnpack unpack;
    GLint cur_w = 0, cur_h = 0, cur_format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &cur_w);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &cur_h);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_INTERNAL_FORMAT, &cur_format);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (glGetError() != GL_NO_ERROR)
        return false;
    const mokq_StageTimer upload(mokq_Stage::Upload);
    if (cur_w != texels.width || cur_h != texels.height || cur_format != internal) {
        // Storage and texels in one call: nothing to fill twice.
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, internal, texels.width, texels.height, 0, GL_RGBA, type,
                     texels.bytes.get());
    } else {
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, 0, texels.width, texels.height, GL_RGBA, type,
                        texels.bytes.get());
    }
    return glGetError() == GL_NO_ERROR;
}

namespace {

// Bytes of texels one band of makeBandedTexture_MI carries at most.
constexpr size_t kBandBytes = size_t(4) << 20;

#ifndef GL_TEXTURE_IMMUTABLE_FORMAT
#define GL_TEXTURE_IMMUTABLE_FORMAT 0x912F
#endif

using TexStorage2D = void (*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);

// glTexStorage2D of the current context, null where it has none.
TexStorage2D texStorage2D()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    const QSurfaceFormat format = context->format();
    const bool has = format.version() >= qMakePair(4, 2) || context->hasExtension("GL_ARB_texture_storage");
    return has ? reinterpret_cast<TexStorage2D>(context->getProcAddress("glTexStorage2D")) : nullptr;
}

// Storage of w x h texels in `internal` format for the bound texture.
bool allocateBound(int w, int h, GLenum internal, GLenum type)
{
    if (TexStorage2D storage = texStorage2D())
        storage(GL_TEXTURE_RECTANGLE, 1, internal, w, h);
    else
        glTexImage2D(GL_TEXTURE_RECTANGLE, 0, internal, w, h, 0, GL_RGBA, type, nullptr);
    return glGetError() == GL_NO_ERROR;
}

// A new texture name, bound, with storage for w x h texels of `Texel`.
template <typename Texel>
GLuint newBoundTexture(int w, int h)
{
    using Format = TexelFormat<Texel>;
    GLuint name = 0;
    glGenTextures(1, &name);
    if (name == 0)
        return 0;
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    if (glGetError() != GL_NO_ERROR || !allocateBound(w, h, Format::internal, Format::type)) {
        glDeleteTextures(1, &name);
        return 0;
    }
    return name;
}

// Fills the bound texture band by band from built texels; `go_on`
// (when set), false before a band, stops it.
bool fillFromTexels(const mokq_Texels& texels, const std::function<bool()>& go_on = {})
{
    const GLenum type = texels.eight_bit ? GL_UNSIGNED_BYTE : GL_UNSIGNED_SHORT;
    const size_t row_bytes = (size_t)texels.width * kTexelChannels * (texels.eight_bit ? 1 : 2);
    const int band_rows = (int)std::max<size_t>(1, kBandBytes / row_bytes);
    for (int y = 0; y < texels.height; y += band_rows) {
        if (go_on && !go_on())
            return false;
        const int rows = std::min(band_rows, texels.height - y);
        glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, y, texels.width, rows, GL_RGBA, type,
                        texels.bytes.get() + (size_t)y * row_bytes);
        glFlush();
        if (glGetError() != GL_NO_ERROR)
            return false;
    }
    return true;
}

// Fills the bound texture band by band from the planes, interleaved on
// the calling thread into a band of its own (pages from the kernel, given
// back at once: a worker thread's malloc arena would keep them). NotEightBit as soon as a band
// holds a sample 8 bits cannot.
template <typename Texel>
Upload fillFromPlanes(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green, const mokq_ImageMatrix* blue,
                      int channel)
{
    using Format = TexelFormat<Texel>;
    const int w = red->columns;
    const int h = red->rows;
    const size_t row_texels = (size_t)w * kTexelChannels;
    const int band_rows = (int)std::max<size_t>(1, kBandBytes / (row_texels * sizeof(Texel)));
    const auto storage = mapTexelBytes(row_texels * std::min(band_rows, h) * sizeof(Texel));
    if (!storage)
        return Upload::Failed;
    Texel* const band = reinterpret_cast<Texel*>(storage.get());
    for (int y = 0; y < h; y += band_rows) {
        const int rows = std::min(band_rows, h - y);
        if (!interleaveRowsHere(red, green, blue, channel, y, rows, band))
            return Upload::NotEightBit;
        {
            const mokq_StageTimer upload(mokq_Stage::Upload);
            glTexSubImage2D(GL_TEXTURE_RECTANGLE, 0, 0, y, w, rows, GL_RGBA, Format::type, band);
        }
        glFlush();
        if (glGetError() != GL_NO_ERROR)
            return Upload::Failed;
    }
    return Upload::Done;
}

// A new texture filled from the planes as texels of `Texel`; 0 when that
// fails (NotEightBit in *result for 8-bit texels that cannot hold them).
template <typename Texel>
GLuint bandedFromPlanes(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green, const mokq_ImageMatrix* blue,
                        int channel, Upload* result)
{
    *result = Upload::Failed;
    const GLuint name = newBoundTexture<Texel>(red->columns, red->rows);
    if (name == 0)
        return 0;
    *result = fillFromPlanes<Texel>(red, green, blue, channel);
    if (*result == Upload::Done)
        return name;
    glBindTexture(GL_TEXTURE_RECTANGLE, 0);
    glDeleteTextures(1, &name);
    return 0;
}

} // namespace

GLuint makeBandedTexture_MI(const mokq_Texels* texels, const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                            const mokq_ImageMatrix* blue, int channel, int sample_depth, bool* eight_bit)
{
    const int w = texels ? texels->width : (red ? red->columns : 0);
    const int h = texels ? texels->height : (red ? red->rows : 0);
    if (texels ? texels->empty() || w <= 0 || h <= 0 : !planesFit(red, green, blue, channel))
        return 0;
    if (!textureFits(w, h))
        return 0;
    const PlainUnpack unpack;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    GLuint name = 0;
    bool eight = false;
    if (texels) {
        eight = texels->eight_bit;
        name = eight ? newBoundTexture<unsigned char>(w, h) : newBoundTexture<uint16_t>(w, h);
        if (name != 0 && !fillFromTexels(*texels)) {
            glBindTexture(GL_TEXTURE_RECTANGLE, 0);
            glDeleteTextures(1, &name);
            name = 0;
        }
    } else {
        Upload result = Upload::NotEightBit;
        if (sample_depth > 0 && sample_depth <= 8) {
            name = bandedFromPlanes<unsigned char>(red, green, blue, channel, &result);
            eight = name != 0;
        }
        if (name == 0 && result == Upload::NotEightBit)
            name = bandedFromPlanes<uint16_t>(red, green, blue, channel, &result);
    }
    if (eight_bit)
        *eight_bit = eight;
    return name;
}

bool textureStorage_MI(GLuint name, int* width, int* height, bool* eight_bit)
{
    drainGlErrors();
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    GLint w = 0, h = 0, format = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_WIDTH, &w);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    if (glGetError() != GL_NO_ERROR)
        return false;
    *width = w;
    *height = h;
    *eight_bit = format == GL_RGBA8;
    return w > 0 && h > 0 && (format == GL_RGBA8 || format == GL_RGBA16);
}

bool fillBandedTexture_MI(GLuint name, const mokq_Texels& texels, const std::function<bool()>& go_on)
{
    int w = 0, h = 0;
    bool eight = false;
    if (name == 0 || texels.empty() || !textureStorage_MI(name, &w, &h, &eight) || w != texels.width
        || h != texels.height || eight != texels.eight_bit)
        return false;
    const PlainUnpack unpack;
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return fillFromTexels(texels, go_on);
}

namespace {

#ifndef GL_SYNC_GPU_COMMANDS_COMPLETE
#define GL_SYNC_GPU_COMMANDS_COMPLETE 0x9117
#endif
#ifndef GL_SYNC_FLUSH_COMMANDS_BIT
#define GL_SYNC_FLUSH_COMMANDS_BIT 0x00000001
#endif

using FenceSync = void* (*)(GLenum, GLbitfield);
using ClientWaitSync = GLenum (*)(void*, GLbitfield, quint64);
using DeleteSync = void (*)(void*);

// A GL 3.2 (ARB_sync) entry point of the current context, null where it
// has none.
template <typename Function>
Function syncFunction(const char* name)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return nullptr;
    const bool has = context->format().version() >= qMakePair(3, 2) || context->hasExtension("GL_ARB_sync");
    return has ? reinterpret_cast<Function>(context->getProcAddress(name)) : nullptr;
}

} // namespace

void* fenceCommands_MI()
{
    const FenceSync fence = syncFunction<FenceSync>("glFenceSync");
    void* sync = fence ? fence(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    glFlush();
    return sync;
}

void waitFence_MI(void* fence, int timeout_ms)
{
    if (!fence)
        return;
    if (const ClientWaitSync wait = syncFunction<ClientWaitSync>("glClientWaitSync"))
        wait(fence, GL_SYNC_FLUSH_COMMANDS_BIT, (quint64)timeout_ms * 1000000u);
    if (const DeleteSync remove = syncFunction<DeleteSync>("glDeleteSync"))
        remove(fence);
}

bool boundTextureImmutable_MI()
{
    drainGlErrors();
    GLint immutable = 0;
    glGetTexParameteriv(GL_TEXTURE_RECTANGLE, GL_TEXTURE_IMMUTABLE_FORMAT, &immutable);
    if (glGetError() != GL_NO_ERROR)
        return false;
    return immutable != 0;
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

#pragma once

// std
#include <cstddef>
#include <functional>
#include <memory>

// Qt
#include <QOpenGLContext>
#include <QPointer>
#include <qopengl.h>

// Fixed-function names some GL headers leave out.
#ifndef GL_TEXTURE_RECTANGLE
#define GL_TEXTURE_RECTANGLE 0x84F5
#endif
#ifndef GL_CLAMP
#define GL_CLAMP 0x2900
#endif
#ifndef GL_CLAMP_TO_EDGE
#define GL_CLAMP_TO_EDGE 0x812F
#endif

class mokq_ImageMatrix;

// The textures of one pane: a GL texture name and a valid flag per colour
// channel (0 Rgb, 1 Red, 2 Green, 3 Blue) and side (0 first, 1 second).
// Names belong to the Qt GL context that was current in initTexture(); the
// caller makes the pane's context current before initTexture().
class mokq_PaneTexture
{
public:
    static constexpr int kChannels = 4;
    static constexpr int kSides = 2;

    mokq_PaneTexture();

    void Init();          // forgets every name without GL calls
    void initTexture();   // makes the names once per context, in the current one
    void Delete();        // frees the names in their own context, then Init()
    // Takes the names of a set made in a context this one shares with:
    // the textures stay owned by `owner` (Delete() here only forgets them).
    // Valid flags are copied for every pair, or only for (channel, side)
    // when both are given.
    void borrow(const mokq_PaneTexture& owner, int channel = -1, int side = -1);

    // Puts `name` (a texture of the context group, filled elsewhere) in
    // place of (channel, side), valid; the name there before is deleted in
    // the current context, which must share with this set's own. The set
    // must own its names (not borrowed, created).
    void replaceName(int channel, int side, GLuint name);
    // The same, but the name there before is handed back instead of
    // deleted (0 for none); it stays a texture of the group.
    GLuint swapName(int channel, int side, GLuint name);

    GLuint textureName(int channel, int side) const;
    bool isValid(int channel, int side) const;
    void setValid(int channel, int side, bool valid);

    GLuint names[kChannels][kSides];
    bool valid[kChannels][kSides];
    bool created = false;
    // The context the names belong to; Delete() makes it current for the
    // call if another one is, and skips GL once it is gone; initTexture()
    // makes new names once it is gone.
    QPointer<QOpenGLContext> context;
    bool made_in_qt_context = false;
    bool borrowed = false;  // names belong to another set (borrow())
};

// Fills the texture bound to GL_TEXTURE_RECTANGLE from three planes:
// channel 0 in colour, 1..3 that plane as grey levels. Texel (x, y) is
// plane sample (row y, column x). `sample_depth` is the bits per sample of
// the image the planes hold: at most 8 makes 8-bit texels (GL_RGBA8, half
// the memory and upload) when every sample is an 8-bit value scaled by 257
// or the padding 0x7fff (stored as 127), else and for deeper images the
// texels have 16 bits per channel (GL_RGBA16). Keeps the texture's storage
// when its size and format are unchanged. False on a GL error, empty or
// mismatched planes, or an image larger than GL_MAX_TEXTURE_SIZE.
bool createFreeTexture_MI(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                          const mokq_ImageMatrix* blue, int channel, int sample_depth = 16);

// The texels of one texture, built from planes without GL (on any thread)
// and uploaded later by uploadTexels_MI: rows of RGBA texels, texel (x, y)
// from plane sample (row y, column x), 8 bits per channel (GL_RGBA8) or 16
// (GL_RGBA16) under the rule of createFreeTexture_MI.
// Frees the storage of mokq_Texels: pages straight from the kernel, given
// back at once (a worker thread's malloc arena would keep them).
struct mokq_TexelsUnmap
{
    size_t bytes = 0;
    void operator()(unsigned char* p) const;
};

struct mokq_Texels
{
    int width = 0;
    int height = 0;
    int channel = 0;          // as createFreeTexture_MI's channel
    bool eight_bit = false;
    std::unique_ptr<unsigned char[], mokq_TexelsUnmap> bytes;

    bool empty() const { return !bytes; }
    size_t byteCount() const { return (size_t)width * height * 4 * (eight_bit ? 1 : 2); }
    void clear();
};

// A copy of `from` in storage of its own (from the kernel, as built
// texels are); false and *to empty when `from` is empty or memory is short.
bool copyTexels_MI(const mokq_Texels& from, mokq_Texels* to);

// Builds into *out the texels createFreeTexture_MI would upload for the
// same arguments, on the calling thread alone. False (and *out empty) on
// empty or mismatched planes, a bad channel or no memory.
bool buildTexels_MI(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green, const mokq_ImageMatrix* blue,
                    int channel, int sample_depth, mokq_Texels* out);

// Fills the texture bound to GL_TEXTURE_RECTANGLE from texels of
// buildTexels_MI in one call, keeping its storage when size and format are
// unchanged. False on a GL error, empty texels or a size over
// GL_MAX_TEXTURE_SIZE.
bool uploadTexels_MI(const mokq_Texels& texels);

// Makes a new rectangle texture in the current context and fills it with
// `texels` when not null, else with the planes as createFreeTexture_MI
// would. Storage is made once with glTexStorage2D where the context has it
// (then immutable), else with glTexImage2D, and filled in bands of a few
// MiB, each flushed: another context of the group that draws meanwhile
// waits at most for one band, not for the whole texture. The texture is
// left bound to GL_TEXTURE_RECTANGLE. Returns its name and sets
// *eight_bit to whether its texels have 8 bits per channel; 0 (nothing
// made) on a GL error, mismatched input or a size over the limits.
GLuint makeBandedTexture_MI(const mokq_Texels* texels, const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                            const mokq_ImageMatrix* blue, int channel, int sample_depth, bool* eight_bit = nullptr);

// Fills texture `name` of the current context's group, which has storage
// of exactly texels.width x texels.height in the texels' format, with
// `texels` in bands of a few MiB, each flushed, as makeBandedTexture_MI
// does; `go_on`, asked before each band, false stops it (the texture then
// holds part of the texels). Leaves the texture bound to
// GL_TEXTURE_RECTANGLE. False on a GL error, a storage of another size or
// format, or a stop.
bool fillBandedTexture_MI(GLuint name, const mokq_Texels& texels, const std::function<bool()>& go_on = {});

// Size and texel depth of the storage of texture `name` in the current
// context (binds it); false when it has none.
bool textureStorage_MI(GLuint name, int* width, int* height, bool* eight_bit);

// A fence after the commands issued so far in the current context, which
// are flushed: another context of the group waits for it with
// waitFence_MI before it writes textures they read. Null where the
// context has no sync objects.
void* fenceCommands_MI();
// Waits in the current context at most `timeout_ms` for a fence of
// fenceCommands_MI, then deletes it; null does nothing.
void waitFence_MI(void* fence, int timeout_ms);

// Whether the texture bound to GL_TEXTURE_RECTANGLE has immutable storage
// (glTexStorage2D): it cannot be given another size or format.
bool boundTextureImmutable_MI();

// Depth texture store of the window (kept for the frame loader's calls).
class mokq_DepthTexture
{
public:
    mokq_DepthTexture();
    void Init();
    void unloadAll();
    bool loaded = false;
};

#pragma once

// std
#include <functional>
#include <memory>
#include <vector>

// Qt
#include <qopengl.h>

class QOffscreenSurface;
class QOpenGLContext;
class mokq_ImageMatrix;
struct mokq_Texels;

// Makes the image textures of a frame on a thread of its own, in a GL
// context shared with the panes' group, so that allocating and filling
// them (hundreds of milliseconds for an 8192 x 8192 side) never holds the
// GUI thread. Finished textures are handed over as names of the group; the
// thread has waited for the driver (glFinish) before it reports them, so
// any context of the group can sample them at once.
class texture_uploader
{
    struct State;

public:
    // A texture the uploader made. Deleted in the uploader's context when
    // the last reference goes, unless take() handed its name over.
    class Texture
    {
    public:
        ~Texture();
        Texture(const Texture&) = delete;
        Texture& operator=(const Texture&) = delete;

        // The name, now the caller's to delete; 0 once taken.
        GLuint take();
        // Whether the texture lives in the group of `context` (the one
        // its uploader was made for, still alive).
        bool sharedWith(const QOpenGLContext* context) const;

        int side = 0;
        int channel = 0;  // as createFreeTexture_MI's
        int width = 0;    // texels
        int height = 0;
        bool eight_bit = false;

    private:
        friend class texture_uploader;
        Texture() = default;
        GLuint name = 0;
        std::weak_ptr<State> owner;
    };
    using TexturePtr = std::shared_ptr<Texture>;

    // One texture to make: from `texels` when not null (they must stay
    // alive and unchanged until the call's `done`), else from the three
    // planes for `channel` (the same), under createFreeTexture_MI's rule
    // for `sample_depth`.
    struct Piece
    {
        int side = 0;
        int channel = 0;
        int sample_depth = 16;
        const mokq_Texels* texels = nullptr;
        const mokq_ImageMatrix* planes = nullptr;  // red, green, blue in a row
    };
    // Runs on the uploader's thread with the textures made (a piece that
    // failed is left out).
    using Done = std::function<void(std::vector<TexturePtr>)>;

    // An uploader sharing textures with `share` (the current context of
    // the GUI thread's group); null when the platform has no threaded GL
    // or no shared context can be made.
    static std::shared_ptr<texture_uploader> create(QOpenGLContext* share);
    ~texture_uploader();
    texture_uploader(const texture_uploader&) = delete;
    texture_uploader& operator=(const texture_uploader&) = delete;

    // Makes the pieces' textures after those asked for before, then calls
    // `done` on the uploader's thread. `wanted`, asked on that thread before
    // each piece, false leaves the rest out (the frame is no longer wanted).
    void upload(std::vector<Piece> pieces, std::function<bool()> wanted, Done done);
    // Returns once every upload asked for so far has called its `done`.
    void waitForIdle();
    // Runs on the uploader's thread before each upload's textures are made
    // (tests hold an upload there).
    void setTaskHook(std::function<void()> hook);
    // The context the uploader's textures are shared with.
    QOpenGLContext* shareContext() const;

private:
    class Thread;
    texture_uploader() = default;
    std::shared_ptr<State> state;
    std::unique_ptr<Thread> thread;
    QOffscreenSurface* surface_holder = nullptr;  // the thread's surface
};

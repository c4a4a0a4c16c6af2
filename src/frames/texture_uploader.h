#pragma once

// std
#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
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
// It also keeps the back set: storage of the frame shown's textures, made
// once, that fill() fills with the texels of the next frame (the frame
// read ahead) while the frame before is on screen. The window swaps those
// textures in when that frame is shown and gives the names it had back
// (recycle()), so that a step only binds and paints. The back set holds
// at most as many textures as the last fill asked for (a frame's set):
// the names issued by fill() and not taken, and the spare ones.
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
        bool back = false;  // of the back set: untaken, it goes back to the spares
        std::weak_ptr<State> owner;
    };
    using TexturePtr = std::shared_ptr<Texture>;

    // A fill of back textures asked for. The thread that asked takes its
    // textures once finished(); stop() makes it end before the next band.
    class Fill
    {
    public:
        bool finished() const;
        // The textures filled, once finished (then empty).
        std::vector<TexturePtr> take();
        void stop() { wanted.store(false, std::memory_order_relaxed); }
        // Stops it and returns once the uploader no longer reads its
        // texels (at most a band after the call).
        void stopAndWait();

        // For the uploader: the fill's texels are read from now on; false
        // when it was stopped or ended before.
        bool begin();
        // For the uploader: the fill is over with `textures`; the first
        // call counts.
        void end(std::vector<TexturePtr> textures);

    private:
        friend class texture_uploader;
        std::atomic<bool> wanted{true};
        mutable std::mutex lock;
        std::condition_variable ended;
        bool started = false;
        bool over = false;
        std::vector<TexturePtr> made;
        std::function<void()> on_end;
    };
    using FillPtr = std::shared_ptr<Fill>;

    // Holds a fill for the object whose texels it reads: its destruction
    // stops the fill and waits for its end, before the texels go.
    class FillHold
    {
    public:
        FillHold() = default;
        ~FillHold() { reset(); }
        FillHold(FillHold&& other) noexcept : fill(std::move(other.fill)) {}
        FillHold& operator=(FillHold&& other) noexcept
        {
            if (this != &other) {
                reset();
                fill = std::move(other.fill);
            }
            return *this;
        }
        FillHold(const FillHold&) = delete;
        FillHold& operator=(const FillHold&) = delete;

        // Stops the fill and drops what it made (back to the spares).
        void reset()
        {
            if (fill) {
                fill->stopAndWait();
                fill->take();
            }
            fill.reset();
        }
        FillPtr fill;
    };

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
    // Fills back textures with the pieces' texels (pieces without texels
    // are left out) after the work asked for before: for each, a spare of
    // its size and format, else new storage while the back set has room
    // (a spare of another size is deleted for it), else none. The texels
    // must stay alive and unchanged until the fill has finished (a
    // FillHold beside them). `ended` runs on any thread once the fill
    // finished, also when it is dropped unmade.
    FillPtr fill(std::vector<Piece> pieces, std::function<void()> ended);
    // Names of textures the window showed before it swapped back textures
    // in, with their storage (width x height texels, 8 or 16 bits a
    // channel): spares for the next fills, or deleted when the back set is
    // full. `fence` (fenceCommands_MI of the context that drew with them,
    // or null) is waited for before they are written.
    struct Spare
    {
        GLuint name = 0;
        int width = 0;
        int height = 0;
        bool eight_bit = false;
    };
    void recycle(std::vector<Spare> names, void* fence);
    // Deletes the spares (a new set: their sizes may never come back).
    void dropSpares();
    // Bytes of the back set as the renderer stores it: spares and textures
    // filled and not taken.
    size_t backBytes() const;
    // The back set can give `count` textures now (spares, or room for new
    // storage), the fills asked for before ended.
    bool backRoom(int count) const;
    // Back textures taken by the window so far (swapped in).
    int backTaken() const;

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

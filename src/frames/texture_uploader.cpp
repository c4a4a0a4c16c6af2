/*
 * Makes OpenGL textures on a thread of its own, in a context that shares names with the one passed
 * to create(), so the drawing thread receives them complete. upload() and fill() queue tasks in a
 * State that its mutex guards; the thread swaps the queues out, works with the mutex released and
 * hands the textures on through a callback or a Fill. A Texture owns its name until take(); one
 * destroyed before that gives the name back to the State, to be kept as a spare or deleted. The
 * destructor joins the thread before deleting the context.
 */
#include "texture_uploader.h"

// std
#include <condition_variable>
#include <algorithm>
#include <deque>
#include <mutex>

// Qt
#include <QCoreApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QPointer>
#include <QThread>

// Local
#include "mokq_matrix.h"
#include "mokq_texture.h"

namespace {

size_t textureBytes(int width, int height, bool eight_bit)
{
    return (size_t)width * height * 4 * (eight_bit ? 1 : 2);
}

// Largest texture kept as a spare, in bytes as the renderer stores it.
// Back fills serve only sides whose texels the workers build (at most
// 16 MiB of texels, stored as up to four times that): a larger name given
// back (an 8K side once smaller frames follow) could never be filled
// again, so it is deleted, not held.
constexpr size_t kLargestSpareBytes = (size_t)64 << 20;

} // namespace

struct texture_uploader::State
{
    // Ends a fill that was asked for, with its textures, or with none when
    // it goes unmade (dropped with its task).
    struct FillEnd
    {
        FillEnd() = default;
        explicit FillEnd(FillPtr fill) : fill(std::move(fill)) {}
        FillEnd(FillEnd&& other) noexcept : fill(std::move(other.fill)) {}
        FillEnd& operator=(FillEnd&& other) noexcept
        {
            end({});
            fill = std::move(other.fill);
            return *this;
        }
        // A task dropped from the queue still ends its fill here, so that nobody stays blocked in
        // Fill::stopAndWait().
        ~FillEnd() { end({}); }
        void end(std::vector<TexturePtr> made)
        {
            if (!fill)
                return;
            const FillPtr ending = std::move(fill);
            fill.reset();
            ending->end(std::move(made));
        }
        FillPtr fill;
    };
    struct Task
    {
        std::vector<Piece> pieces;
        std::function<bool()> wanted;
        Done done;
        FillEnd fill;  // set for a fill of back textures
    };
    struct Recycled
    {
        std::vector<Spare> names;
        void* fence = nullptr;
    };

    // Under `lock`: a name of the back set kept as a spare while the set
    // has room and a fill could use it, else deleted.
    void keepOrDrop(const Spare& spare)
    {
        // A name leaving the live count must be subtracted from back_live before this call, or it
        // would be counted against its own room. With a limit of 3, one spare and one live name
        // leave room for one more. An eight-bit 4096x4096 texture is exactly 64 MiB and is kept;
        // the same size at twice the depth is deleted.
        if ((int)spares.size() + back_live < back_limit
            && textureBytes(spare.width, spare.height, spare.eight_bit) <= kLargestSpareBytes)
            spares.push_back(spare);
        else
            dead.push_back(spare.name);
    }

    std::mutex lock;
    std::condition_variable wake;     // a task, a name to delete or the stop
    std::condition_variable settled;  // no task left or running
    std::deque<Task> tasks;
    std::vector<GLuint> dead;         // names whose Texture went untaken
    bool running = false;             // a task is being made
    bool stop = false;
    QOpenGLContext* context = nullptr;  // the uploader's, on its thread
    // Set on the GUI thread before the uploader's thread starts; null once
    // that context is gone (a pane's context made anew).
    QPointer<QOpenGLContext> share;
    std::function<void()> task_hook;
    // The back set: spare names with their storage, names issued by fills
    // and not taken (and their bytes), and the most it holds.
    std::vector<Spare> spares;
    std::deque<Recycled> recycled;  // given back, their fences not waited for
    int back_live = 0;
    size_t back_live_bytes = 0;
    int back_limit = 3;
    int back_taken = 0;
};

// The thread the uploader's context is current on.
class texture_uploader::Thread : public QThread
{
public:
    Thread(std::shared_ptr<State> state, QOffscreenSurface* surface) : state(std::move(state)), surface(surface) {}

    void run() override
    {
        QOpenGLContext* context = state->context;
        // If this fails the thread still runs its loop: tasks then end with no textures instead of
        // leaving their callers waiting, and no GL call is made.
        const bool current = context->makeCurrent(surface);
        std::unique_lock<std::mutex> guard(state->lock);
        for (;;) {
            state->wake.wait(guard, [&] {
                return state->stop || !state->tasks.empty() || !state->dead.empty() || !state->recycled.empty();
            });
            std::vector<GLuint> dead;
            if (state->stop) {
                dead.swap(state->dead);
                guard.unlock();
                if (current && !dead.empty())
                    glDeleteTextures((GLsizei)dead.size(), dead.data());
                break;
            }
            std::deque<State::Task> tasks;
            tasks.swap(state->tasks);
            std::deque<State::Recycled> recycled;
            recycled.swap(state->recycled);
            // Set under the same lock as the swap, so waitForIdle() cannot find the queue empty
            // while this batch is still in hand.
            state->running = true;
            const std::function<void()> hook = tasks.empty() ? nullptr : state->task_hook;
            guard.unlock();
            if (hook)
                hook();
            // Names given back are written only once the draws that read
            // them are done.
            for (const State::Recycled& given : recycled)
                if (current)
                    waitFence_MI(given.fence, 100);
            guard.lock();
            for (const State::Recycled& given : recycled)
                for (const Spare& spare : given.names)
                    state->keepOrDrop(spare);
            dead.swap(state->dead);
            guard.unlock();
            if (current && !dead.empty())
                glDeleteTextures((GLsizei)dead.size(), dead.data());
            for (State::Task& task : tasks)
                make(task, current);
            // Not under the lock: the last reference to a frame can go with
            // a task, and its textures' destructors take the lock.
            tasks.clear();
            guard.lock();
            state->running = false;
            if (state->tasks.empty())
                state->settled.notify_all();
        }
        if (current)
            context->doneCurrent();
        // Deleted by the thread that made it.
        context->moveToThread(QCoreApplication::instance() ? QCoreApplication::instance()->thread() : nullptr);
    }

private:
    // Deletes `names` in the thread's context.
    static void remove(std::vector<GLuint>& names, bool current)
    {
        if (current && !names.empty())
            glDeleteTextures((GLsizei)names.size(), names.data());
        names.clear();
    }

    void makeFill(State::Task& task, bool current)
    {
        std::vector<TexturePtr> made;
        Fill& fill = *task.fill.fill;
        if (!current || !fill.begin()) {
            task.fill.end({});
            return;
        }
        // Asked before each piece and passed on to the refill of a spare, so a cancelled fill can
        // stop part way; textures already made are still delivered.
        const auto go_on = [&fill] { return fill.wanted.load(std::memory_order_relaxed); };
        int wanted_count = 0;
        for (const Piece& piece : task.pieces)
            wanted_count += piece.texels && !piece.texels->empty() ? 1 : 0;
        std::vector<GLuint> doomed;
        {
            // The set asked for now is the back set's size.
            std::lock_guard<std::mutex> guard(state->lock);
            // Only spares are given up to meet a smaller limit, as live names are still being
            // filled or held by a Texture. If the limit falls to 2 with two spares and one live
            // name, one spare goes. A request without texels still leaves a limit of 1.
            state->back_limit = std::max(1, wanted_count);
            while (!state->spares.empty() && (int)state->spares.size() + state->back_live > state->back_limit) {
                doomed.push_back(state->spares.back().name);
                state->spares.pop_back();
            }
        }
        remove(doomed, current);
        for (const Piece& piece : task.pieces) {
            if (!go_on())
                break;
            if (!piece.texels || piece.texels->empty())
                continue;
            const mokq_Texels& texels = *piece.texels;
            const size_t bytes = textureBytes(texels.width, texels.height, texels.eight_bit);
            GLuint name = 0;
            bool fresh = false;
            {
                // In order: a spare of the same size and depth is refilled, free room gets a new
                // texture, a spare of another shape makes way for one. When live names fill the
                // limit the piece is skipped, leaving `name` 0 and `fresh` false.
                std::lock_guard<std::mutex> guard(state->lock);
                std::vector<Spare>& spares = state->spares;
                const auto fits = std::find_if(spares.begin(), spares.end(), [&](const Spare& spare) {
                    return spare.width == texels.width && spare.height == texels.height
                        && spare.eight_bit == texels.eight_bit;
                });
                if (fits != spares.end()) {
                    name = fits->name;
                    spares.erase(fits);
                } else if ((int)spares.size() + state->back_live < state->back_limit) {
                    fresh = true;
                } else if (!spares.empty()) {
                    // Storage of another size: new storage in its place.
                    doomed.push_back(spares.back().name);
                    spares.pop_back();
                    fresh = true;
                }
                // Counted live in the same locked step that takes the spare, so backRoom() and the
                // limit check do not miss a name being filled.
                if (name != 0 || fresh) {
                    ++state->back_live;
                    state->back_live_bytes += bytes;
                }
            }
            remove(doomed, current);
            if (name == 0 && !fresh)
                continue;
            bool filled = false;
            if (fresh) {
                bool eight_bit = false;
                name = makeBandedTexture_MI(&texels, nullptr, nullptr, nullptr, piece.channel, piece.sample_depth,
                                            &eight_bit);
                filled = name != 0;
            } else {
                filled = fillBandedTexture_MI(name, texels, go_on);
            }
            // Failed or cancelled: the count is undone first, then a name that was being refilled
            // becomes a spare again if there is room, since its storage still has the right size.
            if (!filled) {
                std::lock_guard<std::mutex> guard(state->lock);
                --state->back_live;
                state->back_live_bytes -= bytes;
                if (name != 0)
                    state->keepOrDrop(Spare{name, texels.width, texels.height, texels.eight_bit});
                continue;
            }
            TexturePtr texture(new Texture);
            texture->name = name;
            texture->back = true;
            texture->owner = state;
            texture->side = piece.side;
            texture->channel = piece.channel;
            texture->width = texels.width;
            texture->height = texels.height;
            texture->eight_bit = texels.eight_bit;
            made.push_back(std::move(texture));
        }
        glBindTexture(GL_TEXTURE_RECTANGLE, 0);
        // Complete before another context samples them.
        glFinish();
        task.fill.end(std::move(made));
    }

    void make(State::Task& task, bool current)
    {
        if (task.fill.fill) {
            makeFill(task, current);
            return;
        }
        std::vector<TexturePtr> made;
        if (current) {
            for (const Piece& piece : task.pieces) {
                // An empty `wanted` means the task cannot be cancelled. Stopping here still passes
                // the textures made so far to `done`.
                if (task.wanted && !task.wanted())
                    break;
                // `planes` points at the first of three matrices in a row. When texels are given
                // the size comes from them, so `planes` may be null; with neither, the piece is
                // skipped.
                const mokq_ImageMatrix* p = piece.planes;
                bool eight_bit = false;
                const GLuint name = p || piece.texels
                                        ? makeBandedTexture_MI(piece.texels, p, p ? p + 1 : nullptr,
                                                               p ? p + 2 : nullptr, piece.channel,
                                                               piece.sample_depth, &eight_bit)
                                        : 0;
                if (name == 0)
                    continue;
                TexturePtr texture(new Texture);
                texture->name = name;
                texture->owner = state;
                texture->side = piece.side;
                texture->channel = piece.channel;
                texture->width = piece.texels ? piece.texels->width : p->columns;
                texture->height = piece.texels ? piece.texels->height : p->rows;
                texture->eight_bit = eight_bit;
                made.push_back(std::move(texture));
            }
            glBindTexture(GL_TEXTURE_RECTANGLE, 0);
            // Complete before another context samples them.
            glFinish();
        }
        // Called on this thread without the lock, with an empty vector if nothing was made.
        // Clearing it then frees what it captured before the next task starts.
        if (task.done)
            task.done(std::move(made));
        task.done = nullptr;
    }

    std::shared_ptr<State> state;
    QOffscreenSurface* surface;
};

// Hands an untaken name back to the State instead of deleting it, because the GL call needs the
// uploader's context. It takes State::lock, which is not recursive, so a Texture must not be
// destroyed by code that holds that lock. After the stop or the State's end the name is left
// alone.
texture_uploader::Texture::~Texture()
{
    if (name == 0)
        return;
    if (const std::shared_ptr<State> state = owner.lock()) {
        std::lock_guard<std::mutex> guard(state->lock);
        if (!state->stop) {
            if (back) {
                --state->back_live;
                state->back_live_bytes -= textureBytes(width, height, eight_bit);
                state->keepOrDrop(Spare{name, width, height, eight_bit});
            } else {
                state->dead.push_back(name);
            }
            state->wake.notify_one();
        }
    }
}

// The test for a null `context` matters: `share` turns null when its context is destroyed, and two
// nulls would otherwise compare equal.
bool texture_uploader::Texture::sharedWith(const QOpenGLContext* context) const
{
    const std::shared_ptr<State> state = owner.lock();
    return state && context && state->share.data() == context;
}

// Passes the name to the caller, so the destructor finds 0 and leaves it. A back texture leaves
// the live count without becoming a spare, which makes room for another fill; the caller can
// return the name later through recycle().
GLuint texture_uploader::Texture::take()
{
    const GLuint taken = name;
    name = 0;
    if (back && taken != 0) {
        back = false;
        if (const std::shared_ptr<State> state = owner.lock()) {
            std::lock_guard<std::mutex> guard(state->lock);
            --state->back_live;
            state->back_live_bytes -= textureBytes(width, height, eight_bit);
            ++state->back_taken;
        }
    }
    return taken;
}

bool texture_uploader::Fill::finished() const
{
    std::lock_guard<std::mutex> guard(lock);
    return over;
}

std::vector<texture_uploader::TexturePtr> texture_uploader::Fill::take()
{
    std::lock_guard<std::mutex> guard(lock);
    std::vector<TexturePtr> taken;
    if (over)
        taken.swap(made);
    return taken;
}

// Refuses a fill that is over or no longer wanted. Setting `started` under the lock is what lets
// stopAndWait() choose between waiting and ending the fill itself.
bool texture_uploader::Fill::begin()
{
    std::lock_guard<std::mutex> guard(lock);
    if (over || !wanted.load(std::memory_order_relaxed))
        return false;
    started = true;
    return true;
}

void texture_uploader::Fill::end(std::vector<TexturePtr> textures)
{
    std::function<void()> call;
    {
        std::lock_guard<std::mutex> guard(lock);
        if (over)
            return;
        made = std::move(textures);
        over = true;
        // Moved out and called after the lock is released, so the callback can use finished() or
        // take() on this Fill. Only the first end() counts; textures from a later one are
        // destroyed and so go back.
        call.swap(on_end);
    }
    ended.notify_all();
    if (call)
        call();
}

void texture_uploader::Fill::stopAndWait()
{
    // Stored before the lock is taken, so a begin() that gets the lock afterwards sees it and
    // refuses. A fill already begun is waited for until its end().
    wanted.store(false, std::memory_order_relaxed);
    bool never_started = false;
    {
        std::unique_lock<std::mutex> guard(lock);
        never_started = !started && !over;
        if (!never_started)
            ended.wait(guard, [&] { return over; });
    }
    // Not begun: it never will, and ends here without textures.
    if (never_started)
        end({});
}

std::shared_ptr<texture_uploader> texture_uploader::create(QOpenGLContext* share)
{
    if (!share || !QOpenGLContext::supportsThreadedOpenGL())
        return nullptr;
    auto surface = std::make_unique<QOffscreenSurface>();
    surface->setFormat(share->format());
    surface->create();
    if (!surface->isValid())
        return nullptr;
    auto context = std::make_unique<QOpenGLContext>();
    context->setFormat(share->format());
    context->setShareContext(share);
    if (!context->create() || !QOpenGLContext::areSharing(context.get(), share))
        return nullptr;

    std::shared_ptr<texture_uploader> uploader(new texture_uploader);
    uploader->state = std::make_shared<State>();
    uploader->state->share = share;
    uploader->state->context = context.release();
    uploader->surface_holder = surface.release();
    uploader->thread.reset(new Thread(uploader->state, uploader->surface_holder));
    // The context must belong to the thread before start(), since run() makes it current at once
    // and Qt allows that only on the thread the context lives in.
    uploader->state->context->moveToThread(uploader->thread.get());
    uploader->thread->start();
    return uploader;
}

texture_uploader::~texture_uploader()
{
    // Dropped outside the lock, which the textures they hold take.
    std::deque<State::Task> dropped;
    if (state) {
        std::lock_guard<std::mutex> guard(state->lock);
        // Setting `stop` and taking the queue in one locked step leaves the thread only the batch
        // it already holds. Dropped uploads never call `done`; dropped fills end without textures
        // through FillEnd.
        state->stop = true;
        dropped.swap(state->tasks);
        state->wake.notify_one();
    }
    dropped.clear();
    if (thread)
        thread->wait();
    if (state)
        delete state->context;
    delete surface_holder;
}

void texture_uploader::upload(std::vector<Piece> pieces, std::function<bool()> wanted, Done done)
{
    std::lock_guard<std::mutex> guard(state->lock);
    state->tasks.push_back(State::Task{std::move(pieces), std::move(wanted), std::move(done)});
    state->wake.notify_one();
}

texture_uploader::FillPtr texture_uploader::fill(std::vector<Piece> pieces, std::function<void()> ended)
{
    auto filling = std::make_shared<Fill>();
    filling->on_end = std::move(ended);
    std::function<bool()> wanted = [filling] { return filling->wanted.load(std::memory_order_relaxed); };
    std::unique_lock<std::mutex> guard(state->lock);
    if (state->stop) {
        // Unlocked first, because end() runs the caller's callback, which may come back to this
        // uploader.
        guard.unlock();
        filling->end({});
        return filling;
    }
    state->tasks.push_back(State::Task{std::move(pieces), std::move(wanted), nullptr, State::FillEnd(filling)});
    state->wake.notify_one();
    return filling;
}

void texture_uploader::recycle(std::vector<Spare> names, void* fence)
{
    if (names.empty())
        return;
    std::lock_guard<std::mutex> guard(state->lock);
    if (state->stop)
        return;
    // No GL call is made here: the thread waits on the fence before it offers the names as spares,
    // as a fill would write over texels still being drawn.
    state->recycled.push_back(State::Recycled{std::move(names), fence});
    state->wake.notify_one();
}

void texture_uploader::dropSpares()
{
    std::lock_guard<std::mutex> guard(state->lock);
    // Live and recycled names are left as they are; the deletion itself waits for the thread, so
    // no context need be current here.
    for (const Spare& spare : state->spares)
        state->dead.push_back(spare.name);
    state->spares.clear();
    state->wake.notify_one();
}

size_t texture_uploader::backBytes() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    size_t bytes = state->back_live_bytes;
    for (const Spare& spare : state->spares)
        bytes += textureBytes(spare.width, spare.height, spare.eight_bit);
    for (const State::Recycled& given : state->recycled)
        for (const Spare& spare : given.names)
            bytes += textureBytes(spare.width, spare.height, spare.eight_bit);
    return bytes;
}

bool texture_uploader::backRoom(int count) const
{
    std::lock_guard<std::mutex> guard(state->lock);
    const int spares = (int)state->spares.size();
    // A fill can refill or replace the spares, or use the room beside the live names; spares
    // already sit in that room, so the two are not added. With a limit of 3, one live name and two
    // spares there is room for 2, not 4.
    return std::max(spares, state->back_limit - state->back_live) >= count;
}

int texture_uploader::backTaken() const
{
    std::lock_guard<std::mutex> guard(state->lock);
    return state->back_taken;
}

void texture_uploader::waitForIdle()
{
    std::unique_lock<std::mutex> guard(state->lock);
    // `running` covers the batch already swapped out of the queue. A callback on the uploader's
    // thread must not call this, as it would wait for its own batch.
    state->settled.wait(guard, [&] { return state->stop || (state->tasks.empty() && !state->running); });
}

void texture_uploader::setTaskHook(std::function<void()> hook)
{
    // The hook runs once for each batch that has tasks, before they are made, and without the
    // lock.
    std::lock_guard<std::mutex> guard(state->lock);
    state->task_hook = std::move(hook);
}

QOpenGLContext* texture_uploader::shareContext() const
{
    return state->share;
}

#include "texture_uploader.h"

// std
#include <condition_variable>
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

struct texture_uploader::State
{
    struct Task
    {
        std::vector<Piece> pieces;
        std::function<bool()> wanted;
        Done done;
    };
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
};

// The thread the uploader's context is current on.
class texture_uploader::Thread : public QThread
{
public:
    Thread(std::shared_ptr<State> state, QOffscreenSurface* surface) : state(std::move(state)), surface(surface) {}

    void run() override
    {
        QOpenGLContext* context = state->context;
        const bool current = context->makeCurrent(surface);
        std::unique_lock<std::mutex> guard(state->lock);
        for (;;) {
            state->wake.wait(guard, [&] { return state->stop || !state->tasks.empty() || !state->dead.empty(); });
            std::vector<GLuint> dead;
            dead.swap(state->dead);
            if (state->stop) {
                guard.unlock();
                if (current && !dead.empty())
                    glDeleteTextures((GLsizei)dead.size(), dead.data());
                break;
            }
            std::deque<State::Task> tasks;
            tasks.swap(state->tasks);
            state->running = true;
            const std::function<void()> hook = state->task_hook;
            guard.unlock();
            if (hook)
                hook();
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
    void make(State::Task& task, bool current)
    {
        std::vector<TexturePtr> made;
        if (current) {
            for (const Piece& piece : task.pieces) {
                if (task.wanted && !task.wanted())
                    break;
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
        if (task.done)
            task.done(std::move(made));
        task.done = nullptr;
    }

    std::shared_ptr<State> state;
    QOffscreenSurface* surface;
};

texture_uploader::Texture::~Texture()
{
    if (name == 0)
        return;
    if (const std::shared_ptr<State> state = owner.lock()) {
        std::lock_guard<std::mutex> guard(state->lock);
        if (!state->stop) {
            state->dead.push_back(name);
            state->wake.notify_one();
        }
    }
}

bool texture_uploader::Texture::sharedWith(const QOpenGLContext* context) const
{
    const std::shared_ptr<State> state = owner.lock();
    return state && context && state->share.data() == context;
}

GLuint texture_uploader::Texture::take()
{
    const GLuint taken = name;
    name = 0;
    return taken;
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

void texture_uploader::waitForIdle()
{
    std::unique_lock<std::mutex> guard(state->lock);
    state->settled.wait(guard, [&] { return state->stop || (state->tasks.empty() && !state->running); });
}

void texture_uploader::setTaskHook(std::function<void()> hook)
{
    std::lock_guard<std::mutex> guard(state->lock);
    state->task_hook = std::move(hook);
}

QOpenGLContext* texture_uploader::shareContext() const
{
    return state->share;
}

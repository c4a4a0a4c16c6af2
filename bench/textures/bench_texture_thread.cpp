// The longest gap of a GUI thread that draws and swaps a small textured
// quad every 5 ms while an 8192 x 8192 RGBA8 texture is made: on the GUI
// thread itself (createFreeTexture_MI), and by texture_uploader on its own
// thread in a context shared with the widget's. Prints medians with spread
// over --runs runs and a verdict for the uploader against 100 ms.
//
//   bench_texture_thread [--runs N] [--size S]     (under xvfb-run)

// std
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

// Qt
#include <QApplication>
#include <QElapsedTimer>
#include <QGLWidget>
#include <QThread>

// Local
#include "bench_spread.h"
#include "mokq_matrix.h"
#include "mokq_texture.h"
#include "texture_uploader.h"

namespace {

// A widget that draws one small texture over its area.
class Drawing : public QGLWidget
{
public:
    GLuint small = 0;
    void initializeGL() override
    {
        std::vector<unsigned char> texels(64 * 64 * 4, 128);
        glGenTextures(1, &small);
        glBindTexture(GL_TEXTURE_2D, small);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    void paintGL() override
    {
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, small);
        glBegin(GL_QUADS);
        glTexCoord2f(0, 0);
        glVertex2f(-1, -1);
        glTexCoord2f(1, 0);
        glVertex2f(1, -1);
        glTexCoord2f(1, 1);
        glVertex2f(1, 1);
        glTexCoord2f(0, 1);
        glVertex2f(-1, 1);
        glEnd();
    }
};

// Grey planes of 8-bit values (scaled by 257).
struct Planes
{
    mokq_ImageMatrix p[3];
    explicit Planes(int size)
    {
        for (mokq_ImageMatrix& m : p) {
            m.Alloc(size, size);
            m.Fill(100 * 257);
        }
    }
};

double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

// Draws every 5 ms until `done`, returning the longest gap in ms.
template <typename Done>
double drawUntil(QApplication& app, Drawing& widget, Done done)
{
    QElapsedTimer clock;
    clock.start();
    double last = 0, longest = 0;
    while (!done()) {
        widget.updateGL();
        app.processEvents();
        const double now = ms(clock);
        longest = std::max(longest, now - last);
        last = now;
        QThread::msleep(5);
    }
    return std::max(longest, ms(clock) - last);
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    int size = 8192;
    for (int i = 1; i + 1 < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[++i]));
        else if (std::strcmp(argv[i], "--size") == 0)
            size = std::max(64, std::atoi(argv[++i]));
    }
    QApplication app(argc, argv);
    Drawing widget;
    widget.resize(300, 300);
    widget.show();
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 300)
        app.processEvents();
    widget.makeCurrent();
    const std::shared_ptr<texture_uploader> uploader = texture_uploader::create(widget.context()->contextHandle());
    if (!uploader) {
        std::printf("texture thread: no shared context on this platform\n");
        return 1;
    }
    Planes planes(size);
    std::vector<double> gui_gap, thread_gap, thread_ms;
    for (int run = 0; run < runs; ++run) {
        // On the GUI thread: the gap is the whole texture.
        widget.makeCurrent();
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_RECTANGLE, name);
        QElapsedTimer t;
        t.start();
        createFreeTexture_MI(&planes.p[0], &planes.p[1], &planes.p[2], 0, 8);
        glFinish();
        gui_gap.push_back(ms(t));
        glDeleteTextures(1, &name);

        // On the uploader's thread while the GUI thread draws.
        std::atomic<bool> done{false};
        texture_uploader::Piece piece;
        piece.sample_depth = 8;
        piece.planes = planes.p;
        t.restart();
        double made_ms = 0;
        uploader->upload({piece}, nullptr, [&](std::vector<texture_uploader::TexturePtr>) {
            made_ms = ms(t);
            done = true;
        });
        thread_gap.push_back(drawUntil(app, widget, [&] { return done.load(); }));
        thread_ms.push_back(made_ms);
    }
    const Spread g = spread(gui_gap), u = spread(thread_gap), m = spread(thread_ms);
    std::printf("%d x %d RGBA8 texture, %d runs, median [low..high] ms\n", size, size, runs);
    std::printf("  GUI thread blocked while it makes it   %.0f [%.0f..%.0f]\n", g.median, g.low, g.high);
    std::printf("  uploader thread: made in               %.0f [%.0f..%.0f]\n", m.median, m.low, m.high);
    std::printf("  longest GUI gap meanwhile (draw+swap)  %.0f [%.0f..%.0f] (at most 100)\n", u.median, u.low, u.high);
    std::printf("texture thread: longest GUI gap %.0f ms against %.0f on the GUI thread (ratio %.2f) %s\n", u.median,
                g.median, u.median / std::max(1.0, g.median), u.high <= 100 ? "ok" : "OVER");
    return 0;
}

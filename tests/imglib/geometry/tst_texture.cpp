// Pane textures under a real GL context (run under Xvfb): the contents of
// createFreeTexture_MI per channel, the upright drawing of a pane quad,
// the storage reuse, the refusals, and the life of the texture names.

// std
#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <vector>

// Qt
#include <QGuiApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QtTest>

// Local
#include "mokq_matrix.h"
#include "mokq_texture.h"
#include "mokq_view_geometry.h"

namespace {

using SampleFn = std::function<unsigned short(int x, int y)>;

// Three planes, row 0 at the bottom, each sample from its own function.
struct Planes {
    mokq_ImageMatrix r, g, b;
    Planes(int w, int h, const SampleFn& fr, const SampleFn& fg, const SampleFn& fb)
    {
        r.Alloc(h, w);
        g.Alloc(h, w);
        b.Alloc(h, w);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                r.Put(y, x, fr(x, y));
                g.Put(y, x, fg(x, y));
                b.Put(y, x, fb(x, y));
            }
    }
};

// Distinct 16-bit values per plane and texel.
unsigned short redAt(int x, int y) { return (unsigned short)(1000 + 37 * x + 4001 * y); }
unsigned short greenAt(int x, int y) { return (unsigned short)(20000 + 53 * x + 2999 * y); }
unsigned short blueAt(int x, int y) { return (unsigned short)(65535 - 71 * x - 3001 * y); }

// An offscreen context of its own, made current.
struct GlContext {
    QOffscreenSurface surface;
    QOpenGLContext context;
    bool ok = false;
    GlContext()
    {
        surface.create();
        ok = surface.isValid() && context.create() && context.makeCurrent(&surface);
    }
    bool makeCurrent() { return context.makeCurrent(&surface); }
};

std::vector<unsigned short> readTexture(GLuint name, int w, int h)
{
    std::vector<unsigned short> texels((size_t)w * h * 4, 0);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glGetTexImage(GL_TEXTURE_RECTANGLE, 0, GL_RGBA, GL_UNSIGNED_SHORT, texels.data());
    return texels;
}

GLint levelParameter(GLenum which)
{
    GLint v = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_RECTANGLE, 0, which, &v);
    return v;
}

GLuint newBoundTexture()
{
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

// Draws parameter set p with texture `name` the way the panes draw the
// image quad, into an offscreen buffer of the viewport's size; the result
// has its top row first, as shown.
QImage drawQuad(const mokq_PanePara& p, GLuint name)
{
    QOpenGLFramebufferObject fbo(p.viewport_width, p.viewport_height);
    if (!fbo.bind())
        return QImage();
    glViewport(0, 0, p.viewport_width, p.viewport_height);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_RECTANGLE);
    glColor4f(1, 1, 1, 1);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(p.ortho_left, p.ortho_right, p.ortho_bottom, p.ortho_top, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_RECTANGLE, name);
    glBegin(GL_QUADS);
    glTexCoord2d(p.tex_s0, p.tex_t1); glVertex3d(p.quad_x0, p.quad_y1, 0);
    glTexCoord2d(p.tex_s0, p.tex_t0); glVertex3d(p.quad_x0, p.quad_y0, 0);
    glTexCoord2d(p.tex_s1, p.tex_t0); glVertex3d(p.quad_x1, p.quad_y0, 0);
    glTexCoord2d(p.tex_s1, p.tex_t1); glVertex3d(p.quad_x1, p.quad_y1, 0);
    glEnd();
    glDisable(GL_TEXTURE_RECTANGLE);
    const QImage shot = fbo.toImage();
    fbo.release();
    return shot;
}

} // namespace

class tst_texture : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void contents_data();
    void contents();
    void drawsUpright();
    void drawingMatchesConversion_data();
    void drawingMatchesConversion();
    void storageKeptOrRemade();
    void refused_data();
    void refused();
    void withoutContext();
    void paneTextureNames();
    void deleteInOwnContext();

private:
    std::unique_ptr<GlContext> gl;
};

void tst_texture::initTestCase()
{
    gl.reset(new GlContext);
    if (!gl->ok)
        QSKIP("no OpenGL context");
}

void tst_texture::contents_data()
{
    QTest::addColumn<int>("channel");
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("depth");     // sample_depth passed
    QTest::addColumn<int>("samples");   // 0 16-bit, 1 8-bit values, 2 8-bit with padding,
                                        // 3 8-bit but one 16-bit sample in the last row
    QTest::addColumn<int>("format");    // internal format wanted
    QTest::newRow("rgb") << 0 << 5 << 3 << 16 << 0 << GL_RGBA16;
    QTest::newRow("red as grey") << 1 << 5 << 3 << 16 << 0 << GL_RGBA16;
    QTest::newRow("green as grey") << 2 << 5 << 3 << 16 << 0 << GL_RGBA16;
    QTest::newRow("blue as grey") << 3 << 5 << 3 << 16 << 0 << GL_RGBA16;
    QTest::newRow("rgb, one column") << 0 << 1 << 7 << 16 << 0 << GL_RGBA16;
    // Tall enough for the upload to go in several strips.
    QTest::newRow("rgb, many strips") << 0 << 301 << 1800 << 16 << 0 << GL_RGBA16;
    QTest::newRow("green, many strips") << 2 << 301 << 1800 << 16 << 0 << GL_RGBA16;
    // 8-bit images: 8-bit texels only when every sample is an 8-bit value.
    QTest::newRow("8-bit rgb") << 0 << 13 << 3 << 8 << 1 << GL_RGBA8;
    QTest::newRow("8-bit blue as grey") << 3 << 13 << 3 << 8 << 1 << GL_RGBA8;
    QTest::newRow("8-bit rgb, padded") << 0 << 13 << 5 << 8 << 2 << GL_RGBA8;
    QTest::newRow("8-bit rgb, many strips") << 0 << 301 << 5000 << 8 << 1 << GL_RGBA8;
    QTest::newRow("8-bit values of a 16-bit image") << 0 << 13 << 3 << 16 << 1 << GL_RGBA16;
    QTest::newRow("8-bit image, a 16-bit sample") << 0 << 13 << 3 << 8 << 3 << GL_RGBA16;
    QTest::newRow("8-bit image, a 16-bit sample in the last strip")
        << 0 << 301 << 5000 << 8 << 3 << GL_RGBA16;
}

// Texel (x, y) = plane sample (row y, column x); colour for channel 0, the
// plane replicated into R, G and B for 1..3; alpha opaque. 8-bit texels
// read back as the 16-bit values they stand for (k * 257; 127 * 257 for
// the padding).
void tst_texture::contents()
{
    QFETCH(int, channel);
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, depth);
    QFETCH(int, samples);
    QFETCH(int, format);

    auto eight = [samples, w, h](unsigned short (*f)(int, int)) -> SampleFn {
        return [=](int x, int y) -> unsigned short {
            if (samples == 2 && x >= w - 3)
                return 0x7fff;
            if (samples == 3 && x == w / 2 && y == h - 1)
                return 1000;
            return (unsigned short)((f(x, y) & 0xff) * 257);
        };
    };
    const Planes planes = samples == 0 ? Planes(w, h, redAt, greenAt, blueAt)
                                       : Planes(w, h, eight(redAt), eight(greenAt), eight(blueAt));
    const GLuint name = newBoundTexture();
    QVERIFY(createFreeTexture_MI(&planes.r, &planes.g, &planes.b, channel, depth));
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    QCOMPARE(levelParameter(GL_TEXTURE_WIDTH), w);
    QCOMPARE(levelParameter(GL_TEXTURE_HEIGHT), h);
    QCOMPARE(levelParameter(GL_TEXTURE_INTERNAL_FORMAT), GLint(format));

    const std::vector<unsigned short> t = readTexture(name, w, h);
    const mokq_ImageMatrix* grey = channel == 1 ? &planes.r : channel == 2 ? &planes.g : &planes.b;
    auto stored = [format](unsigned short v) -> unsigned short {
        return format == GL_RGBA8 && v == 0x7fff ? 127 * 257 : v;
    };
    int wrong = 0;
    for (int y = 0; y < h && wrong < 5; ++y)
        for (int x = 0; x < w && wrong < 5; ++x) {
            const unsigned short* texel = &t[((size_t)y * w + x) * 4];
            const unsigned short want_r = stored(channel == 0 ? planes.r.Get(y, x) : grey->Get(y, x));
            const unsigned short want_g = stored(channel == 0 ? planes.g.Get(y, x) : grey->Get(y, x));
            const unsigned short want_b = stored(channel == 0 ? planes.b.Get(y, x) : grey->Get(y, x));
            if (texel[0] != want_r || texel[1] != want_g || texel[2] != want_b
                || texel[3] != 0xffff) {
                qWarning("texel (%d, %d) = (%u, %u, %u, %u), want (%u, %u, %u, 65535)", x, y,
                         texel[0], texel[1], texel[2], texel[3], want_r, want_g, want_b);
                ++wrong;
            }
        }
    QCOMPARE(wrong, 0);
    glDeleteTextures(1, &name);
}

// Drawn as the panes draw it (ortho in pane pixels, the image quad of a
// fitted parameter set), the image's row 0 lands at the bottom of the
// picture and column 0 at the left.
void tst_texture::drawsUpright()
{
    // 2 x 2 image: bottom-left red, bottom-right green, top-left blue, top-right white.
    const unsigned short full = 0xffff;
    const Planes planes(
        2, 2, [&](int x, int y) { return (unsigned short)((x == 0 && y == 0) || (x && y) ? full : 0); },
        [&](int x, int y) { return (unsigned short)((x == 1 && y == 0) || (x && y) ? full : 0); },
        [&](int, int y) { return (unsigned short)(y == 1 ? full : 0); });
    const GLuint name = newBoundTexture();
    QVERIFY(createFreeTexture_MI(&planes.r, &planes.g, &planes.b, 0));

    const int pw = 60, ph = 40;
    mokq_ScreenPara sp;
    sp.SetFlipRatio(11, pw, ph);
    sp.InitFlip(2, 2);
    sp.setSingleViewports();
    sp.SetSingleConversion();
    const QImage shot = drawQuad(sp.single, name);
    glDeleteTextures(1, &name);
    QCOMPARE(shot.size(), QSize(pw, ph));

    // Fitted 2 x 2 in 60 x 40: 20 pane pixels per image pixel, x from 10 to
    // 50. Probes are in the picture as shown (y from the top).
    struct Probe { int x, y; QRgb rgb; const char* what; };
    const Probe probes[] = {
        {15, 35, qRgb(255, 0, 0), "bottom-left red"},
        {45, 35, qRgb(0, 255, 0), "bottom-right green"},
        {15, 5, qRgb(0, 0, 255), "top-left blue"},
        {45, 5, qRgb(255, 255, 255), "top-right white"},
        {5, 20, qRgb(0, 0, 0), "left margin"},
    };
    bool all = true;
    for (const Probe& pr : probes)
        if ((shot.pixel(pr.x, pr.y) & 0xffffff) != (pr.rgb & 0xffffff)) {
            qWarning("%s: got %08x", pr.what, shot.pixel(pr.x, pr.y));
            all = false;
        }
    if (!all)
        shot.save(QDir::temp().filePath("tst_texture_upright.png"));
    QVERIFY(all);
}

void tst_texture::drawingMatchesConversion_data()
{
    QTest::addColumn<QSize>("image");
    QTest::addColumn<QSize>("pane");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<QPointF>("centre");

    QTest::newRow("1:1, odd pane") << QSize(7, 5) << QSize(11, 9) << 1.0 << QPointF(3.5, 2.5);
    QTest::newRow("1:1, even pane, odd image") << QSize(7, 5) << QSize(12, 10) << 1.0 << QPointF(3.5, 2.5);
    QTest::newRow("1:1, off centre") << QSize(9, 8) << QSize(6, 5) << 1.0 << QPointF(2.25, 6.7);
    QTest::newRow("x3, clipped") << QSize(7, 5) << QSize(16, 11) << 3.0 << QPointF(4.2, 1.9);
    QTest::newRow("x1.7, clipped") << QSize(9, 6) << QSize(13, 8) << 1.7 << QPointF(5.13, 2.21);
    QTest::newRow("x0.5, margins") << QSize(12, 10) << QSize(10, 9) << 0.5 << QPointF(6, 5);
}

// Every pane pixel shows the image pixel that viewportToPixelCoo names for
// that pane pixel's centre, and nothing outside the image: the drawing,
// the conversions and the texture orientation agree.
void tst_texture::drawingMatchesConversion()
{
    QFETCH(QSize, image);
    QFETCH(QSize, pane);
    QFETCH(double, zoom);
    QFETCH(QPointF, centre);

    // Unique 8-bit-exact colour per image pixel.
    auto colour = [](int x, int y) { return qRgb(20 + 25 * x, 20 + 25 * y, 200 - 10 * x - 10 * y); };
    const Planes planes(
        image.width(), image.height(),
        [&](int x, int y) { return (unsigned short)(qRed(colour(x, y)) * 257); },
        [&](int x, int y) { return (unsigned short)(qGreen(colour(x, y)) * 257); },
        [&](int x, int y) { return (unsigned short)(qBlue(colour(x, y)) * 257); });
    const GLuint name = newBoundTexture();
    QVERIFY(createFreeTexture_MI(&planes.r, &planes.g, &planes.b, 0));

    mokq_PanePara p;
    p.viewport_width = pane.width();
    p.viewport_height = pane.height();
    p.layout(image.width(), image.height(), zoom, centre.x(), centre.y());
    const QImage shot = drawQuad(p, name);
    glDeleteTextures(1, &name);
    QCOMPARE(shot.size(), pane);

    int wrong = 0;
    for (int j = 0; j < pane.height(); ++j)      // pane row from the bottom
        for (int i = 0; i < pane.width(); ++i) {
            double px = 0, py = 0;
            const bool inside = p.viewportToPixelCoo(i + 0.5, j + 0.5, &px, &py);
            const QRgb want = inside ? colour((int)std::floor(px), (int)std::floor(py)) : qRgb(0, 0, 0);
            const QRgb got = shot.pixel(i, pane.height() - 1 - j);
            if ((got & 0xffffff) != (want & 0xffffff) && wrong++ < 5)
                qWarning("pane (%d, %d): got %06x, want %06x (image %.2f, %.2f)", i, j,
                         got & 0xffffff, want & 0xffffff, px, py);
        }
    if (wrong)
        shot.save(QDir::temp().filePath("tst_texture_conversion.png"));
    QCOMPARE(wrong, 0);
}

// Same size and format: the storage is kept (an immutable texture of that
// size accepts the update); otherwise it is made anew.
void tst_texture::storageKeptOrRemade()
{
    using TexStorage2D = void (*)(GLenum, GLsizei, GLenum, GLsizei, GLsizei);
    const auto tex_storage = (TexStorage2D)gl->context.getProcAddress("glTexStorage2D");

    const Planes first(64, 32, redAt, greenAt, blueAt);
    const Planes second(64, 32, blueAt, redAt, greenAt);
    const Planes bigger(80, 48, greenAt, blueAt, redAt);
    const GLuint name = newBoundTexture();

    QVERIFY(createFreeTexture_MI(&first.r, &first.g, &first.b, 0));
    QVERIFY(createFreeTexture_MI(&second.r, &second.g, &second.b, 0));
    std::vector<unsigned short> t = readTexture(name, 64, 32);
    QCOMPARE(t[((size_t)31 * 64 + 63) * 4 + 0], second.r.Get(31, 63));
    QCOMPARE(t[((size_t)31 * 64 + 63) * 4 + 2], second.b.Get(31, 63));

    QVERIFY(createFreeTexture_MI(&bigger.r, &bigger.g, &bigger.b, 3));
    QCOMPARE(levelParameter(GL_TEXTURE_WIDTH), 80);
    QCOMPARE(levelParameter(GL_TEXTURE_HEIGHT), 48);
    t = readTexture(name, 80, 48);
    QCOMPARE(t[((size_t)47 * 80 + 79) * 4 + 1], bigger.b.Get(47, 79));

    // A texture of the right size in another format is remade as RGBA16.
    glTexImage2D(GL_TEXTURE_RECTANGLE, 0, GL_RGB16, 64, 32, 0, GL_RGB, GL_UNSIGNED_SHORT, nullptr);
    QVERIFY(createFreeTexture_MI(&first.r, &first.g, &first.b, 0));
    QCOMPARE(levelParameter(GL_TEXTURE_INTERNAL_FORMAT), GLint(GL_RGBA16));
    glDeleteTextures(1, &name);

    if (!tex_storage)
        QSKIP("glTexStorage2D not available");
    const GLuint fixed = newBoundTexture();
    tex_storage(GL_TEXTURE_RECTANGLE, 1, GL_RGBA16, 64, 32);
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    QVERIFY(createFreeTexture_MI(&second.r, &second.g, &second.b, 1));
    t = readTexture(fixed, 64, 32);
    QCOMPARE(t[((size_t)10 * 64 + 5) * 4 + 2], second.r.Get(10, 5));
    // Another size needs new storage, which an immutable texture refuses:
    // reported as a failure, not as success.
    QVERIFY(!createFreeTexture_MI(&bigger.r, &bigger.g, &bigger.b, 0));
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));  // nothing left pending
    glDeleteTextures(1, &fixed);
}

void tst_texture::refused_data()
{
    QTest::addColumn<int>("case_id");
    QTest::newRow("empty planes") << 0;
    QTest::newRow("green plane narrower") << 1;
    QTest::newRow("blue plane shorter") << 2;
    QTest::newRow("no plane") << 3;
    QTest::newRow("channel out of range") << 4;
    QTest::newRow("wider than the GL allows") << 5;
    QTest::newRow("taller than the GL allows") << 6;
}

void tst_texture::refused()
{
    QFETCH(int, case_id);

    GLint max_size = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
    QVERIFY(max_size > 0);
    mokq_ImageMatrix r, g, b;
    int channel = 0;
    const mokq_ImageMatrix* blue = &b;
    switch (case_id) {
    case 0:
        break;
    case 1:
        r.Alloc(4, 6); g.Alloc(4, 5); b.Alloc(4, 6);
        break;
    case 2:
        r.Alloc(4, 6); g.Alloc(4, 6); b.Alloc(3, 6);
        break;
    case 3:
        r.Alloc(4, 6); g.Alloc(4, 6);
        blue = nullptr;
        break;
    case 4:
        r.Alloc(4, 6); g.Alloc(4, 6); b.Alloc(4, 6);
        channel = 4;
        break;
    case 5:
        r.Alloc(1, max_size + 1); g.Alloc(1, max_size + 1); b.Alloc(1, max_size + 1);
        break;
    case 6:
        r.Alloc(max_size + 1, 1); g.Alloc(max_size + 1, 1); b.Alloc(max_size + 1, 1);
        break;
    }
    for (mokq_ImageMatrix* m : {&r, &g, &b})
        m->Fill(1234);

    const Planes before(3, 2, redAt, greenAt, blueAt);
    const GLuint name = newBoundTexture();
    QVERIFY(createFreeTexture_MI(&before.r, &before.g, &before.b, 0));
    QVERIFY(!createFreeTexture_MI(&r, &g, blue, channel));
    // The bound texture is left as it was.
    QCOMPARE(levelParameter(GL_TEXTURE_WIDTH), 3);
    QCOMPARE(levelParameter(GL_TEXTURE_HEIGHT), 2);
    QCOMPARE(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteTextures(1, &name);
}

void tst_texture::withoutContext()
{
    gl->context.doneCurrent();
    const Planes planes(4, 4, redAt, greenAt, blueAt);
    const bool made = createFreeTexture_MI(&planes.r, &planes.g, &planes.b, 0);
    mokq_PaneTexture texture;
    texture.initTexture();
    const bool created = texture.created;
    texture.Delete();
    QVERIFY(gl->makeCurrent());
    QVERIFY(!made);
    QVERIFY(!created);
    QCOMPARE(texture.textureName(0, 0), 0u);
}

void tst_texture::paneTextureNames()
{
    mokq_PaneTexture texture;
    QVERIFY(!texture.created);
    texture.initTexture();
    QVERIFY(texture.created);
    QList<GLuint> seen;
    for (int c = 0; c < mokq_PaneTexture::kChannels; ++c)
        for (int s = 0; s < mokq_PaneTexture::kSides; ++s) {
            const GLuint n = texture.textureName(c, s);
            QVERIFY(n != 0);
            QVERIFY(!seen.contains(n));
            seen << n;
            QVERIFY(!texture.isValid(c, s));
            glBindTexture(GL_TEXTURE_RECTANGLE, n);  // a bound name is a texture
        }
    texture.setValid(2, 1, true);
    QVERIFY(texture.isValid(2, 1));
    QCOMPARE(texture.textureName(9, 0), 0u);
    QVERIFY(!texture.isValid(-1, 0));

    // Once per context: a second call keeps the names and the flags.
    texture.initTexture();
    QCOMPARE(texture.textureName(0, 0), seen.first());
    QVERIFY(texture.isValid(2, 1));

    texture.Delete();
    QVERIFY(!texture.created);
    QVERIFY(!texture.isValid(2, 1));
    QCOMPARE(texture.textureName(0, 0), 0u);
    for (GLuint n : seen)
        QVERIFY(!glIsTexture(n));

    // Init forgets without freeing.
    texture.initTexture();
    const GLuint kept = texture.textureName(1, 1);
    glBindTexture(GL_TEXTURE_RECTANGLE, kept);
    texture.Init();
    QCOMPARE(texture.textureName(1, 1), 0u);
    QVERIFY(glIsTexture(kept));
    glDeleteTextures(1, &kept);
}

// Each pane has its own context and the same name numbers exist in each:
// freeing one pane's textures while another pane's context is current must
// not touch that pane's textures.
void tst_texture::deleteInOwnContext()
{
    GlContext other;
    if (!other.ok)
        QSKIP("no second OpenGL context");

    QVERIFY(gl->makeCurrent());
    mokq_PaneTexture mine;
    mine.initTexture();
    QList<GLuint> my_names;
    for (int c = 0; c < mokq_PaneTexture::kChannels; ++c)
        for (int s = 0; s < mokq_PaneTexture::kSides; ++s) {
            my_names << mine.textureName(c, s);
            glBindTexture(GL_TEXTURE_RECTANGLE, my_names.last());
        }

    // The other context gets textures under the same numbers as well.
    QVERIFY(other.makeCurrent());
    const GLuint highest = *std::max_element(my_names.begin(), my_names.end());
    std::vector<GLuint> crowd(highest);
    glGenTextures((GLsizei)crowd.size(), crowd.data());
    for (GLuint n : crowd)
        glBindTexture(GL_TEXTURE_RECTANGLE, n);
    for (GLuint n : my_names)
        QVERIFY(glIsTexture(n));
    mokq_PaneTexture theirs;
    theirs.initTexture();
    QList<GLuint> their_names;
    for (int c = 0; c < mokq_PaneTexture::kChannels; ++c)
        for (int s = 0; s < mokq_PaneTexture::kSides; ++s) {
            their_names << theirs.textureName(c, s);
            glBindTexture(GL_TEXTURE_RECTANGLE, their_names.last());
        }

    mine.Delete();  // with the other context current
    QCOMPARE(QOpenGLContext::currentContext(), &other.context);
    for (GLuint n : my_names)
        QVERIFY2(glIsTexture(n), "freed another context's texture");
    for (GLuint n : their_names)
        QVERIFY(glIsTexture(n));
    QVERIFY(gl->makeCurrent());
    for (GLuint n : my_names)
        QVERIFY(!glIsTexture(n));

    // With no context current, Delete still frees in its own and leaves
    // none current afterwards.
    gl->context.doneCurrent();
    theirs.Delete();
    QCOMPARE(QOpenGLContext::currentContext(), nullptr);
    QVERIFY(other.makeCurrent());
    for (GLuint n : their_names)
        QVERIFY(!glIsTexture(n));

    // Names whose context is gone are only forgotten by Delete, and made
    // anew by initTexture in the context that is current then.
    auto* gone = new QOpenGLContext;
    QVERIFY(gone->create() && gone->makeCurrent(&other.surface));
    mokq_PaneTexture orphan, remade;
    orphan.initTexture();
    remade.initTexture();
    QVERIFY(orphan.created && remade.created);
    delete gone;
    QVERIFY(gl->makeCurrent());
    orphan.Delete();
    QVERIFY(!orphan.created);
    QCOMPARE(QOpenGLContext::currentContext(), &gl->context);
    remade.initTexture();
    QVERIFY(remade.created);
    QCOMPARE(remade.context.data(), &gl->context);
    const GLuint fresh = remade.textureName(3, 1);
    glBindTexture(GL_TEXTURE_RECTANGLE, fresh);
    QVERIFY(glIsTexture(fresh));
    remade.Delete();
    QVERIFY(!glIsTexture(fresh));
}

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    tst_texture test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_texture.moc"

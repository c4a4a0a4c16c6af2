// Drawing of the panes: fixed-function GL on rectangle textures, one frame
// per paint event. Projection coordinates are those of the parameter set's
// glOrtho; texture coordinates are image pixels (y from the image bottom);
// wiper and scope positions are pane pixels with y from the pane bottom.

// Qt
#include <QColor>
#include <QDebug>

// Local
#include "scope_pane.h"
#include "scope_window.h"

namespace {

// Fixed-function state for an untextured 1-pixel line in `color` (its red,
// green and blue).
void beginLines(const QColor& color)
{
    glDisable(GL_TEXTURE_RECTANGLE);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(1.0f);
    glColor3f(float(color.redF()), float(color.greenF()), float(color.blueF()));
}

// One corner of a textured quad: texel (s, t), projection point (x, y).
struct Corner
{
    double s, t, x, y;
};

// One GL_QUADS at z = 0 with `texture`, corners in the order given.
void texturedQuad(GLuint texture, const Corner (&corners)[4])
{
    glBindTexture(GL_TEXTURE_RECTANGLE, texture);
    glBegin(GL_QUADS);
    for (const Corner& c : corners) {
        glTexCoord2d(c.s, c.t);
        glVertex3d(c.x, c.y, 0.0);
    }
    glEnd();
}

// Colour of the wiper line and scope outline: fixed or following.
QColor lineColor(const mokq_Properties& props, bool locked)
{
    return locked ? props.wiperScopeFixedColor.getColor() : props.wiperScopeColor.getColor();
}

} // namespace

void scope_pane::paintPane()
{
    if (!gl_ready || !owner)
        return;
    if (!owner->hasImageSet()) {
        makeCurrent();
        drawBlank();
        swapBuffers();
        return;
    }
    if (owner->frameLoading) {
        // Keeps the previous picture; the load repaints when it is done.
        qDebug(">>> refreshSingle image is loading...");
        return;
    }
    makeCurrent();
    if (pane_kind == 1 || pane_kind == 2) {
        switch (owner->display_mode) {
        case Wiper:
            drawWiper();
            break;
        case InputInScope:
        case OutputInScope:
            drawScope();
            break;
        case FirstImage:
        case SecondImage:
        case SplitHorizontally:
        case SplitVertically:
            drawPlain();
            break;
        case Difference:
            drawDifference();
            break;
        default:
            break;
        }
    } else if (pane_kind == 3) {
        drawIndex();
        drawVisibleRect();
    }
    swapBuffers();
}

void scope_pane::drawBlank()
{
    glDisable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_TEXTURE_RECTANGLE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const float g = pane_kind == 3 ? 0.28f : 0.48f;
    glColor4f(g, g, g, 1.0f);
    glClearColor(g, g, g, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();
}

// A paint draws back to front without depth tests and clears colour only.
// The default format's depth-stencil buffer stays, unused: without one,
// Mesa's software renderer draws smoothed (linearly filtered) texels of
// the scope views a level apart.
void scope_pane::preamble(const mokq_PanePara& para)
{
    glViewport(0, 0, para.viewport_width, para.viewport_height);
    glDrawBuffer(GL_BACK);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glEnable(GL_TEXTURE_RECTANGLE);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(para.ortho_left, para.ortho_right, para.ortho_bottom, para.ortho_top, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The image quad of `para` with the texture of `side`.
void scope_pane::drawQuad(const mokq_PanePara& para, int side)
{
    texturedQuad(pane_texture.textureName(channel, side),
                 {{para.tex_s0, para.tex_t1, para.quad_x0, para.quad_y1},
                  {para.tex_s0, para.tex_t0, para.quad_x0, para.quad_y0},
                  {para.tex_s1, para.tex_t0, para.quad_x1, para.quad_y0},
                  {para.tex_s1, para.tex_t1, para.quad_x1, para.quad_y1}});
}

void scope_pane::drawPlain()
{
    const short mode = owner->display_mode;
    const mokq_ScreenPara& screen = *owner->screen_para;
    const int side = (pane_kind == 2 || mode == SecondImage) ? 1 : 0;
    const mokq_PanePara* para = nullptr;
    switch (mode) {
    case FirstImage:
    case SecondImage:
        para = &screen.single;
        break;
    case SplitHorizontally:
        para = pane_kind == 2 ? &screen.side_second : &screen.side_first;
        break;
    case SplitVertically:
        para = pane_kind == 2 ? &screen.stack_second : &screen.stack_first;
        break;
    default:
        return;
    }
    preamble(*para);
    drawQuad(*para, side);
}

void scope_pane::drawIndex()
{
    const mokq_FlipPara& flip = *owner->flip_para;
    preamble(flip);
    drawQuad(flip, 0);
}

// Outlines in the index view the part of the image first_pane shows.
void scope_pane::drawVisibleRect()
{
    const mokq_ScreenPara& screen = *owner->screen_para;
    const mokq_PanePara* para = nullptr;
    switch (owner->display_mode) {
    case FirstImage:
    case SecondImage:
    case Wiper:
    case InputInScope:
    case OutputInScope:
    case Difference:
        para = &screen.single;
        break;
    case SplitHorizontally:
        para = &screen.side_first;
        break;
    case SplitVertically:
        para = &screen.stack_first;
        break;
    default:
        return;
    }
    glDisable(GL_TEXTURE_RECTANGLE);
    glDisable(GL_LIGHTING);
    glDisable(GL_LIGHT0);
    glDisable(GL_DEPTH_TEST);
    glLineWidth(min_line_width);
    glColor3f(1.0f, 1.0f, 0.0f);

    const mokq_FlipPara& flip = *owner->flip_para;
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    flip.texToScreenCoo(para->tex_s0, para->tex_t0, &x0, &y0);
    flip.texToScreenCoo(para->tex_s1, para->tex_t1, &x1, &y1);
    // An edge on the border of the index view would fall just outside its
    // pixels (usually the bottom or left edge when the image fills the
    // pane): keep the outline half a pane pixel inside.
    if (flip.viewport_width > 0 && flip.viewport_height > 0) {
        const double half_x = 0.5 * (flip.ortho_right - flip.ortho_left) / flip.viewport_width;
        const double half_y = 0.5 * (flip.ortho_top - flip.ortho_bottom) / flip.viewport_height;
        x0 = qBound(flip.ortho_left + half_x, x0, flip.ortho_right - half_x);
        x1 = qBound(flip.ortho_left + half_x, x1, flip.ortho_right - half_x);
        y0 = qBound(flip.ortho_bottom + half_y, y0, flip.ortho_top - half_y);
        y1 = qBound(flip.ortho_bottom + half_y, y1, flip.ortho_top - half_y);
    }
    glBegin(GL_LINE_STRIP);
    glVertex3d(x0, y0, 0.1);
    glVertex3d(x1, y0, 0.1);
    glVertex3d(x1, y1, 0.1);
    glVertex3d(x0, y1, 0.1);
    glVertex3d(x0, y0, 0.1);
    glEnd();
}

void scope_pane::drawOutline(const double* xs, const double* ys, const QColor& color)
{
    beginLines(color);
    glBegin(GL_LINE_STRIP);
    for (int i = 0; i < 4; ++i)
        glVertex3d(xs[i], ys[i], 1.0);
    glVertex3d(xs[0], ys[0], 1.0);
    glEnd();
}

// The scope box: a square of 2 x scopeHalfSize pane pixels about
// scope_pos in which the other image shows, clipped to the image.
void scope_pane::drawScope()
{
    const mokq_ScreenPara& screen = *owner->screen_para;
    const mokq_PanePara& para = screen.single;
    const mokq_Properties& props = *owner->properties;
    const bool first_inside = owner->display_mode == InputInScope;
    const int h = props.scopeHalfSize.getInteger();
    const double W = screen.image_width;
    const double H = screen.image_height;

    // Corner A top-left, corner B bottom-right (y from the bottom).
    const int ax = scope_pos.x() - h, ay = scope_pos.y() + h;
    const int bx = scope_pos.x() + h, by = scope_pos.y() - h;
    double pAx, pAy, pBx, pBy, sAx, sAy, sBx, sBy;
    para.viewportToPixelCoo(ax, ay, &pAx, &pAy);
    para.viewportToPixelCoo(bx, by, &pBx, &pBy);
    para.viewportToScreenCoo(ax, ay, &sAx, &sAy);
    para.viewportToScreenCoo(bx, by, &sBx, &sBy);

    const double outline_x[4] = {sAx, sBx, sBx, sAx};
    const double outline_y[4] = {sAy, sAy, sBy, sBy};

    if (pAx < 0) {
        pAx = 0;
        sAx = para.texToScreenXCoo(0);
    }
    if (pBx > W) {
        pBx = W;
        sBx = para.texToScreenXCoo(W);
    }
    if (pBy < 0) {
        pBy = 0;
        sBy = para.texToScreenYCoo(0);
    }
    if (pAy > H) {
        pAy = H;
        sAy = para.texToScreenYCoo(H);
    }

    preamble(para);

    texturedQuad(pane_texture.textureName(channel, first_inside ? 1 : 0),
                 {{para.tex_s0, para.tex_t0, para.quad_x0, para.quad_y0},
                  {para.tex_s1, para.tex_t0, para.quad_x1, para.quad_y0},
                  {para.tex_s1, para.tex_t1, para.quad_x1, para.quad_y1},
                  {para.tex_s0, para.tex_t1, para.quad_x0, para.quad_y1}});

    // The box overlaps the image when its right edge is right of column 0,
    // its left edge left of W, its top above row 0 and its bottom below H.
    if (pBx >= 0 && pAx <= W && pAy >= 0 && pBy <= H) {
        texturedQuad(pane_texture.textureName(channel, first_inside ? 0 : 1),
                     {{pAx, pAy, sAx, sAy}, {pBx, pAy, sBx, sAy}, {pBx, pBy, sBx, sBy}, {pAx, pBy, sAx, sBy}});
    }

    if (props.showWiperScopeLine.getBool())
        drawOutline(outline_x, outline_y, lineColor(props, owner->wiper_locked));
}

// The wiper: the first image on the quad_x0 (vertical) or quad_y1
// (horizontal) side of the line through wiper_pos, the second beyond it.
void scope_pane::drawWiper()
{
    const mokq_ScreenPara& screen = *owner->screen_para;
    const mokq_PanePara& para = screen.single;
    const mokq_Properties& props = *owner->properties;
    const double W = screen.image_width;
    const double H = screen.image_height;

    double px, py, sx, sy;
    para.viewportToPixelCoo(wiper_pos.x(), wiper_pos.y(), &px, &py);
    para.viewportToScreenCoo(wiper_pos.x(), wiper_pos.y(), &sx, &sy);

    preamble(para);

    if (wiper_vertical) {
        if (px < 0) {
            drawQuad(para, 1);
        } else if (px > W) {
            drawQuad(para, 0);
        } else {
            texturedQuad(pane_texture.textureName(channel, 0),
                         {{para.tex_s0, para.tex_t1, para.quad_x0, para.quad_y1},
                          {para.tex_s0, para.tex_t0, para.quad_x0, para.quad_y0},
                          {px, para.tex_t0, sx, para.quad_y0},
                          {px, para.tex_t1, sx, para.quad_y1}});
            texturedQuad(pane_texture.textureName(channel, 1),
                         {{px, para.tex_t1, sx, para.quad_y1},
                          {px, para.tex_t0, sx, para.quad_y0},
                          {para.tex_s1, para.tex_t0, para.quad_x1, para.quad_y0},
                          {para.tex_s1, para.tex_t1, para.quad_x1, para.quad_y1}});
        }
    } else {
        if (py < 0) {
            drawQuad(para, 0);
        } else if (py > H) {
            drawQuad(para, 1);
        } else {
            texturedQuad(pane_texture.textureName(channel, 0),
                         {{para.tex_s0, para.tex_t1, para.quad_x0, para.quad_y1},
                          {para.tex_s0, py, para.quad_x0, sy},
                          {para.tex_s1, py, para.quad_x1, sy},
                          {para.tex_s1, para.tex_t1, para.quad_x1, para.quad_y1}});
            texturedQuad(pane_texture.textureName(channel, 1),
                         {{para.tex_s0, py, para.quad_x0, sy},
                          {para.tex_s0, para.tex_t0, para.quad_x0, para.quad_y0},
                          {para.tex_s1, para.tex_t0, para.quad_x1, para.quad_y0},
                          {para.tex_s1, py, para.quad_x1, sy}});
        }
    }

    if (props.showWiperScopeLine.getBool()) {
        beginLines(lineColor(props, owner->wiper_locked));
        glBegin(GL_LINES);
        if (wiper_vertical) {
            glVertex3d(sx, para.ortho_bottom, 0.1);
            glVertex3d(sx, para.ortho_top, 0.1);
        } else {
            glVertex3d(para.ortho_left, sy, 0.1);
            glVertex3d(para.ortho_right, sy, 0.1);
        }
        glEnd();
    }
}

// scope_pane: construction, set-up and the GL housekeeping events. The
// drawing is in pane_drawing.cpp, the input in pane_input.cpp.

// Qt
#include <QPalette>
#include <QSizePolicy>

// Local
#include "mok_stage_timer.h"
#include "scope_pane.h"
#include "scope_window.h"

scope_pane::scope_pane(QWidget* parent, const QGLWidget* share)
    : QGLWidget(parent, share)
{
    pane_texture.Init();
}

scope_pane::~scope_pane() = default;

void scope_pane::setUpPane(short kind)
{
    pane_kind = kind;
    setBackgroundRole(QPalette::Base);
    setSizePolicy(QSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored, QSizePolicy::DefaultType));
    setMinimumSize(50, 50);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    pane_texture.Init();
    dragging = false;
    makeCurrent();
    pane_texture.Delete();
    channel = Rgb;

    glEnable(GL_TEXTURE_RECTANGLE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glViewport(0, 0, width(), height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    GLfloat range[2] = {1.0f, 1.0f};
    glGetFloatv(GL_LINE_WIDTH_RANGE, range);
    min_line_width = range[0];
    max_line_width = range[1];
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFlush();

    gl_ready = true;
}

void scope_pane::resetViewport()
{
    makeCurrent();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glViewport(0, 0, width(), height());
}

void scope_pane::deleteTextures()
{
    makeCurrent();
    pane_texture.Delete();
    if (map_texture) {
        glDeleteTextures(1, &map_texture);
        map_texture = 0;
        map_texture_serial = ~quint64(0);
    }
}

void scope_pane::paintEvent(QPaintEvent*)
{
    const mokq_StageTimer timer(mokq_Stage::Repaint);
    if (gl_ready)
        paintPane();
}

// Drawing happens in paintEvent; a GL update only asks for one.
void scope_pane::paintGL()
{
    update();
}

void scope_pane::initializeGL()
{
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    // Texels as they are: the quads' colour would only scale them by 1.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
}

void scope_pane::resizeEvent(QResizeEvent*)
{
    applyResize();
}

// The view geometry follows the pane's size. While a frame is installed or
// the layout changes (switching) the geometry is being rebuilt, so the
// resize is taken up once that is over rather than dropped: a dropped one
// would leave the geometry at the old size and part of the pane undrawn.
void scope_pane::applyResize()
{
    if (!owner || !owner->hasImageSet())
        return;
    if (owner->screen_para->switching) {
        if (!resize_deferred) {
            resize_deferred = true;
            QMetaObject::invokeMethod(this, [this] {
                resize_deferred = false;
                if (!geometryFitsSize())
                    applyResize();
            }, Qt::QueuedConnection);
        }
        return;
    }
    makeCurrent();
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glViewport(0, 0, width(), height());
    // The image panes' geometry is laid out for first_pane; in the split
    // modes second_pane may be a pixel larger or smaller than it.
    // A fitted view refits, so the zoom shown may change with it.
    if (pane_kind == 1 || pane_kind == 2) {
        owner->screen_para->resizeWindow(owner->first_pane->width(), owner->first_pane->height());
        owner->repaintPanes();
    } else if (pane_kind == 3) {
        owner->flip_para->resizeWindow(width(), height());
    }
    update();
}

// The geometry is laid out for this pane's present size (a layout change
// may have told it already).
bool scope_pane::geometryFitsSize() const
{
    if (!owner)
        return true;
    if (pane_kind == 1 || pane_kind == 2)
        return owner->screen_para->pane_width == owner->first_pane->width()
            && owner->screen_para->pane_height == owner->first_pane->height();
    if (pane_kind == 3)
        return owner->flip_para->pane_w == width() && owner->flip_para->pane_h == height();
    return true;
}

void scope_pane::closeEvent(QCloseEvent*)
{
    deleteTextures();
    channel = Rgb;
}

void scope_pane::showEvent(QShowEvent*)
{
    updateGL();
}

#pragma once

// Qt
#include <QGLWidget>
#include <QPoint>

// Local
#include "mokq_texture.h"
#include "view_types.h"

class QOpenGLShaderProgram;
class scope_window;
class mokq_ImageMatrix;
class mokq_PanePara;

// An OpenGL pane showing the images: first_pane (kind 1), second_pane (2)
// or index_pane (3). Input goes to the owning window; drawing reads the
// window's view state and geometry.
class scope_pane : public QGLWidget
{
    Q_OBJECT

public:
    // `share`: a pane whose GL context group this pane joins, so that both
    // draw from the same textures.
    explicit scope_pane(QWidget* parent = nullptr, const QGLWidget* share = nullptr);
    ~scope_pane() override;

    void setUpPane(short kind);
    void resetViewport();
    void recenterPane();
    // Builds the texture of `side` for this pane's channel from three planes
    // (frames/pane_textures.cpp).
    bool createPaneTexture(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                           const mokq_ImageMatrix* blue, int side);
    // The same for any channel, in this pane's texture set.
    bool createChannelTexture(const mokq_ImageMatrix* red, const mokq_ImageMatrix* green,
                              const mokq_ImageMatrix* blue, int side, int texture_channel);
    // The texture of `side` for texels.channel from texels built already.
    bool uploadPaneTexels(const mokq_Texels& texels, int side);
    // Frees the textures in this pane's own context.
    void deleteTextures();

    bool gl_ready = false;
    short pane_kind = 0;
    scope_window* owner = nullptr;
    QPoint wiper_pos;             // x from the left, y from the bottom, pane pixels
    QPoint last_mouse_pos;        // widget coordinates (y downwards)
    bool dragging = false;
    mokq_PaneTexture pane_texture;
    float min_line_width = 1.0f;
    float max_line_width = 1.0f;
    bool wiper_vertical = true;
    QPoint scope_pos;             // centre of the scope box, like wiper_pos
    ColorChannel channel = Rgb;
    // The difference view's fragment program, made in this pane's context
    // on first use; failed stays true when the GL cannot run it.
    QOpenGLShaderProgram* difference_program = nullptr;
    bool difference_program_failed = false;
    // The difference view's map style values (difference_view::mapValues)
    // as a one-channel float rectangle texture, uploaded when its serial
    // changes.
    unsigned int map_texture = 0;
    quint64 map_texture_serial = ~quint64(0);
    bool pointer_inside = false;  // a mouse move came and the pointer has not left since
    bool resize_deferred = false; // a resize waits for the switching flag to drop

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void initializeGL() override;
    void paintGL() override;

private:
    void applyResize();
    bool geometryFitsSize() const;
    void paintPane();
    void drawBlank();
    void preamble(const mokq_PanePara& para);
    void drawQuad(const mokq_PanePara& para, int side);
    void drawPlain();
    void drawIndex();
    void drawVisibleRect();
    void drawScope();
    void drawWiper();
    void drawDifference();
    bool prepareDifferenceProgram();
    void drawDifferenceLegend(const mokq_PanePara& para);
    void drawOutline(const double* xs, const double* ys, const QColor& color);
};

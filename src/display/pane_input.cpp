// Input on the panes: keys, wheel and right-drag zoom and pan the view, the
// left click flips between the images, mouse moves place the wiper and the
// scope. Everything is inert without an image pair.

// std
#include <cmath>

// Qt
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

// Local
#include "scope_pane.h"
#include "scope_window.h"

namespace {

// Kinds 1 and 2 share the geometry in screen_para. The index pane, kind 3, has its own in
// flip_para, so this test keeps it out of the zoom, pan and view-key paths.
bool isImagePaneKind(short kind)
{
    return kind == 1 || kind == 2;
}

} // namespace

// ---- scope_pane events ----

void scope_pane::mousePressEvent(QMouseEvent* event)
{
    if (!owner || !owner->hasImageSet())
        return;
    switch (event->button()) {
    case Qt::LeftButton:
        if (isImagePaneKind(pane_kind))
            owner->onPaneClicked(this);
        else
            update();
        break;
    case Qt::RightButton:
        dragging = true;
        // The first move after the press is measured from here, so the view starts dragging from
        // the press point without a jump.
        last_mouse_pos = event->pos();
        update();
        break;
    default:
        break;
    }
}

void scope_pane::mouseReleaseEvent(QMouseEvent* event)
{
    if (owner && owner->hasImageSet() && event->button() == Qt::RightButton)
        dragging = false;
}

// Moves arrive without a button held because setUpPane turns mouse tracking on. Every move feeds
// the pixel readout; the drag and the wiper or scope placement depend on the state tested further
// down.
void scope_pane::mouseMoveEvent(QMouseEvent* event)
{
    if (!owner || !owner->hasImageSet()) {
        QGLWidget::mouseMoveEvent(event);
        return;
    }
    const int x = event->pos().x();
    const int y = event->pos().y();
    // With a height of 400, the top row (y 0) gives 400 and the bottom row (y 399) gives 1.
    const int yb = height() - y;  // from the pane's bottom edge
    pointer_inside = true;

    owner->showPixelReadout(pane_kind, x, yb);
    if (dragging)
        owner->dragView(pane_kind, x - last_mouse_pos.x(), y - last_mouse_pos.y());
    // Stored only after dragView has taken its difference; stored earlier, every drag step would
    // be 0.
    last_mouse_pos = QPoint(x, y);

    // Only first_pane follows the mouse with the wiper or scope. The lock leaves both positions
    // alone, which is also what holds a centre set by recenterWiperScope.
    if (pane_kind != 1 || owner->wiper_locked)
        return;
    switch (owner->display_mode) {
    case Wiper:
        wiper_pos = QPoint(x, yb);
        update();
        break;
    case InputInScope:
    case OutputInScope:
        scope_pos = QPoint(x, yb);
        update();
        break;
    default:
        break;
    }
}

void scope_pane::leaveEvent(QEvent* event)
{
    pointer_inside = false;
    QGLWidget::leaveEvent(event);
}

void scope_pane::wheelEvent(QWheelEvent* event)
{
    if (!owner || !owner->hasImageSet() || pane_kind == 3)
        return;
    // The angle of the wheel that turned, in eighths of a degree.
    const QPoint angle = event->angleDelta();
    // The centre of the pane pixel under the cursor, y from the bottom.
    const QPointF at = event->position();
    // The vertical angle wins and the horizontal one counts only when it is 0. In a pane 400 high,
    // a cursor at (20.7, 10.3) gives the point (20.5, 389.5).
    owner->wheelZoom(pane_kind, angle.y() != 0 ? angle.y() : angle.x(), std::floor(at.x()) + 0.5,
                     height() - std::floor(at.y()) - 0.5);
}

void scope_pane::keyPressEvent(QKeyEvent* event)
{
    if (!owner || !owner->hasImageSet())
        return;
    const int key = event->key();
    const bool handled = owner->handleViewKey(pane_kind, key);
    // A key that was not taken goes to the base class, which ignores the event so that a parent
    // widget can get it. Keys 3, F3 and F4 are passed on even after they have acted.
    if (!handled || key == Qt::Key_3 || key == Qt::Key_F3 || key == Qt::Key_F4)
        QGLWidget::keyPressEvent(event);
}

// ---- scope_window: what the pane input does ----

bool scope_window::handleViewKey(short pane_kind, int key)
{
    // Both the keyboard and the Zoom menu come through here. True means the key was taken, false
    // sends it on in keyPressEvent. Cases that break share the repaint at the end, while those
    // that return skip it: F3 and F4, for instance, reach repaintPanes through the functions they
    // call.
    if (!hasImageSet() || !isImagePaneKind(pane_kind))
        return false;
    switch (key) {
    // A negative shift is the zoom-up direction, in line with wheelZoom, where a positive angle
    // also gives a negative count.
    case Qt::Key_Plus: screen_para->zViewShift(-1); break;
    case Qt::Key_Minus: screen_para->zViewShift(1); break;
    case Qt::Key_0:
    case Qt::Key_Home: screen_para->viewOneToOne(); break;
    case Qt::Key_5: screen_para->flipRecenter(); break;
    // The digits follow the numeric keypad: the left column passes x 1 and the right column x -1,
    // the top row y -1 and the bottom row y 1.
    case Qt::Key_1: screen_para->XYViewShift(1, 1); break;
    case Qt::Key_2: screen_para->XYViewShift(0, 1); break;
    case Qt::Key_3: screen_para->XYViewShift(-1, 1); break;
    case Qt::Key_4: screen_para->XYViewShift(1, 0); break;
    case Qt::Key_6: screen_para->XYViewShift(-1, 0); break;
    case Qt::Key_7: screen_para->XYViewShift(1, -1); break;
    case Qt::Key_8: screen_para->XYViewShift(0, -1); break;
    case Qt::Key_9: screen_para->XYViewShift(-1, -1); break;
    case Qt::Key_Escape: resetCursors(); break;
    case Qt::Key_Left: shiftFrame(-1); return true;
    case Qt::Key_Right: shiftFrame(1); return true;
    case Qt::Key_F3: rotateColorChannel(); return true;
    case Qt::Key_F4: rotateDisplayMode(); return true;
    case Qt::Key_F8:
        if (runPropertiesDialog())
            repaintPanes();
        return true;
    case Qt::Key_F11: toggleFullscreen(); return true;
    default: return false;
    }
    repaintPanes();
    return true;
}

// Only x changes sign: a drag of 10 right and 4 down becomes XYViewStep(-10, 4).
void scope_window::dragView(short pane_kind, int dx, int dy)
{
    if (!hasImageSet() || !isImagePaneKind(pane_kind))
        return;
    // dx, dy: mouse movement in widget pixels (y downwards).
    screen_para->XYViewStep(-dx, dy);
    repaintPanes();
}

// An angle of 120 gives -12 steps and -45 gives 4. An angle of 9 gives 0, and the remainder is not
// carried to the next event.
void scope_window::wheelZoom(short pane_kind, int delta, double x, double y)
{
    if (!hasImageSet() || !isImagePaneKind(pane_kind))
        return;
    // A notch of 120 is twelve steps; the quotient truncates toward zero.
    // Both image panes share one view of first_pane's size, so a point of
    // either pane names the same place of it.
    screen_para->zViewShiftAt(delta / -10, x, y);
    repaintPanes();
}

// The lock stops the wiper from turning and the scope from swapping, but not the flip between the
// two single images. Split and difference modes take no action on a click.
void scope_window::onPaneClicked(scope_pane* pane)
{
    switch (display_mode) {
    case FirstImage:
        switchDisplayMode(SecondImage);
        break;
    case SecondImage:
        switchDisplayMode(FirstImage);
        break;
    case Wiper:
        if (!wiper_locked) {
            pane->wiper_vertical = !pane->wiper_vertical;
            pane->update();
        }
        break;
    case InputInScope:
        if (!wiper_locked)
            switchDisplayMode(OutputInScope);
        break;
    case OutputInScope:
        if (!wiper_locked)
            switchDisplayMode(InputInScope);
        break;
    default:
        break;
    }
}

// A pane in the middle of a right-drag keeps the closed hand, so Escape does not make a running
// drag look finished.
void scope_window::resetCursors()
{
    for (scope_pane* pane : {first_pane, second_pane})
        if (pane)
            pane->setCursor(pane->dragging ? Qt::ClosedHandCursor : Qt::ArrowCursor);
    if (index_pane)
        index_pane->setCursor(Qt::ArrowCursor);
}

// ---- Zoom menu ----

void scope_window::on_action_zoom_real_size_triggered()
{
    // The menu passes kind 1 whichever pane has the focus, because both image panes show the same
    // view.
    if (hasImageSet())
        handleViewKey(1, Qt::Key_Home);
}

void scope_window::on_action_zoom_recneter_triggered()
{
    if (hasImageSet())
        handleViewKey(1, Qt::Key_5);
}

void scope_window::on_action_zoom_zoom_up_triggered()
{
    if (hasImageSet())
        handleViewKey(1, Qt::Key_Plus);
}

void scope_window::on_action_zoom_zoom_down_triggered()
{
    if (hasImageSet())
        handleViewKey(1, Qt::Key_Minus);
}

// The scroll entries reuse the keypad digits (8 up, 2 down, 4 left, 6 right), so a change to those
// cases changes the menu too.
void scope_window::on_action_zoom_scroll_up_triggered()
{
    if (hasImageSet())
        handleViewKey(1, Qt::Key_8);
}

void scope_window::on_action_zoom_scroll_down_triggered()
{
    if (hasImageSet())
        handleViewKey(1, Qt::Key_2);
}

void scope_window::on_action_zoom_scroll_left_triggered()
{
    if (hasImageSet())
        handleViewKey(1, Qt::Key_4);
}

void scope_window::on_action_zoom_scroll_right_triggered()
{
    if (hasImageSet())
        handleViewKey(1, Qt::Key_6);
}

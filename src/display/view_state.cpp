// View state of the window: display mode and pane layout, colour channel,
// wiper/scope lock and the enabled/checked state of the actions.

// Qt
#include <QAction>
#include <QIcon>
#include <QSizePolicy>

// Local
#include "difference_view.h"
#include "flicker.h"
#include "frame_measure.h"
#include "image_splitter.h"
#include "scope_dock.h"
#include "scope_pane.h"
#include "scope_table.h"
#include "scope_window.h"
#include "ui_scope_window.h"
#include "zoom_status.h"

namespace {

// These are the modes in which wiper_locked has an effect, so locking and recentring are refused
// in the others.
bool isWiperOrScope(short mode)
{
    return mode == Wiper || mode == InputInScope || mode == OutputInScope;
}

ColorChannel nextChannel(ColorChannel channel)
{
    switch (channel) {
    case Rgb: return Red;
    case Red: return Green;
    case Green: return Blue;
    // Blue lands here and closes the cycle.
    default: return Rgb;
    }
}

// Cycle of the rotate action: the vertical split comes before the
// horizontal one; the difference view is last.
short nextDisplayMode(short mode)
{
    switch (mode) {
    case FirstImage: return SecondImage;
    case SecondImage: return Wiper;
    case Wiper: return InputInScope;
    case InputInScope: return OutputInScope;
    case OutputInScope: return SplitVertically;
    case SplitVertically: return SplitHorizontally;
    case SplitHorizontally: return Difference;
    // Difference wraps round to the first image, as does any value outside the cycle.
    default: return FirstImage;
    }
}

// Strong focus lets the pane receive keys after a click or Tab. Tracking delivers moves with no
// button held, which the wiper, the scope and the readout depend on.
void prepareImagePane(scope_pane* pane)
{
    pane->setFocusPolicy(Qt::StrongFocus);
    pane->setMouseTracking(true);
}

} // namespace

// The answer comes from display_mode alone: modes 11 to 18 count as having a pair, NoImage (0)
// does not. Setting an image mode therefore opens all the guards that call this, whether or not
// images are loaded.
bool scope_window::hasImageSet() const
{
    return isImageMode(display_mode);
}

// The order matters: raise the switching flag, show or hide the panes, divide the splitter, give
// the final size to the geometry, repaint, then drop the flag. A pane resized in between finds the
// flag set in applyResize and queues a single retry. This method does not check for a pair; its
// callers must.
void scope_window::switchDisplayMode(short mode)
{
    // Pane resizes during the layout change must not reach the geometry;
    // it is told the final size of first_pane below.
    screen_para->switching = true;
    // Any mode chosen ends a running flicker, except its own steps.
    if (flicker)
        flicker->modeChosen();

    const QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Maximum, QSizePolicy::DefaultType);
    first_pane->setSizePolicy(policy);
    second_pane->setSizePolicy(policy);

    int panes = 1;
    switch (mode) {
    case NoImage:
        // From here on hasImageSet is false, so input and menu commands become inert.
        display_mode = NoImage;
        first_pane->show();
        second_pane->hide();
        break;
    case FirstImage:
    case SecondImage:
    case Wiper:
    case InputInScope:
    case OutputInScope:
    case Difference:
        display_mode = mode;
        second_pane->hide();
        first_pane->show();
        break;
    case SplitHorizontally:
    case SplitVertically:
        display_mode = mode;
        first_pane->show();
        second_pane->show();
        // Qt::Horizontal puts the panes side by side, Qt::Vertical stacks them.
        image_splitter->setOrientation(mode == SplitHorizontally ? Qt::Horizontal : Qt::Vertical);
        prepareImagePane(second_pane);
        panes = 2;
        break;
    default:
        // Not a display mode: one-pane layout, mode unchanged.
        first_pane->show();
        second_pane->hide();
        setSplitSizes(1);
        // The flag has to drop on this early exit too. Left set, it would make a deferred
        // applyResize queue itself again and again for as long as the size did not fit.
        screen_para->switching = false;
        return;
    }

    // This follows the orientation change because the splitter's sizes are measured along its
    // orientation.
    setSplitSizes(panes);
    prepareImagePane(first_pane);

    image_splitter->updateGeometry();
    image_splitter->update();
    // adjustSize may resize the panes and so raise resize events; the flag is still set, so they
    // are put off.
    first_pane->adjustSize();
    second_pane->adjustSize();
    first_pane->updateGeometry();
    second_pane->updateGeometry();
    first_pane->update();
    second_pane->update();

    // Must come after all layout steps, since it reads the size they produced. Only first_pane's
    // size is passed, as second_pane draws from the same geometry.
    screen_para->SwitchAreaType(display_mode, first_pane->width(), first_pane->height());

    repaintPanes();
    updateActionStates();
    // Retries queued during the change run later from the event loop, and act only if
    // geometryFitsSize finds that the size told above is no longer right.
    screen_para->switching = false;
}

void scope_window::setColorChannel(ColorChannel channel)
{
    if (!hasImageSet())
        return;
    // Stored before the rebuild, because a pane's texture is made for the channel the pane holds.
    // The index pane stays in full colour whatever is chosen.
    first_pane->channel = channel;
    second_pane->channel = channel;
    index_pane->channel = Rgb;
    // On failure the channel stays stored; the panes keep what the
    // library left in the textures.
    if (!rebuildPaneTextures())
        return;
    repaintPanes();
    updateActionStates();
}

void scope_window::rotateColorChannel()
{
    if (!hasImageSet())
        return;
    // first_pane speaks for both image panes, as setColorChannel gives them the same channel.
    setColorChannel(nextChannel(first_pane->channel));
}

void scope_window::rotateDisplayMode()
{
    if (!hasImageSet())
        return;
    switchDisplayMode(nextDisplayMode(display_mode));
}

// While locked, mouse moves no longer place the wiper or scope, and clicks neither turn the wiper
// nor swap the scope images.
void scope_window::toggleWiperLock()
{
    if (!isWiperOrScope(display_mode))
        return;
    wiper_locked = !wiper_locked;
    repaintPanes();
    updateActionStates();
}

// Without the lock, the next mouse move over first_pane would replace the centre just set.
void scope_window::recenterWiperScope()
{
    if (!isWiperOrScope(display_mode))
        return;
    // The centred position is fixed until the lock is released.
    wiper_locked = true;
    if (first_pane->isVisible())
        first_pane->recenterPane();
    if (second_pane->isVisible())
        second_pane->recenterPane();
    repaintPanes();
    updateActionStates();
}

// Every change of the view ends here, so the zoom shown follows it too.
void scope_window::repaintPanes()
{
    for (scope_pane* pane : {first_pane, second_pane, index_pane})
        if (pane && pane->isVisible())
            pane->update();
    // A zoom of 0.0 stands for no zoom to show: either there is no pair or the geometry is not
    // initialised yet.
    if (zoom_label)
        zoom_label->showZoom(hasImageSet() && screen_para->initialised ? screen_para->zoom : 0.0);
}

// All managed actions are first cleared, then the ones matching the present state are checked, so
// no old mark survives a change. setChecked does not emit triggered, so the menu slots are not run
// from here.
void scope_window::updateActionStates()
{
    // Enabling class in each action's data: 0 always, 2 only with a pair.
    const bool has_set = hasImageSet();
    for (QAction* action : qAsConst(state_actions)) {
        const int enabling = action->data().toInt();
        // An action without data reads as 0 and is always enabled. Any number other than 0 and 2
        // disables the action.
        action->setEnabled(enabling == 0 ? true : enabling == 2 ? has_set : false);
        // Has to precede setChecked, which takes effect only on a checkable action.
        action->setCheckable(true);
        action->setChecked(false);
    }

    switch (display_mode) {
    case FirstImage: ui->action_view_first_image->setChecked(true); break;
    case SecondImage: ui->action_view_second_image->setChecked(true); break;
    case Wiper: ui->action_view_wiper->setChecked(true); break;
    case InputInScope: ui->action_view_input_in_scope->setChecked(true); break;
    case OutputInScope: ui->action_view_output_in_scope->setChecked(true); break;
    case SplitHorizontally: ui->action_view_split_horizontally->setChecked(true); break;
    case SplitVertically: ui->action_view_split_vertically->setChecked(true); break;
    // NoImage and Difference check none of these entries.
    default: break;
    }

    // Before first_pane exists, the channel counts as Rgb.
    switch (first_pane ? first_pane->channel : Rgb) {
    case Rgb: ui->action_view_rgb->setChecked(true); break;
    case Red: ui->action_view_red_channel->setChecked(true); break;
    case Green: ui->action_view_green_channel->setChecked(true); break;
    case Blue: ui->action_view_blue_channel->setChecked(true); break;
    }

    // Set apart from the enabling classes, because the lock needs a wiper or scope mode and not
    // just a pair.
    ui->action_view_lock_wiper_pos->setEnabled(isWiperOrScope(display_mode));
    ui->action_view_lock_wiper_pos->setIcon(QIcon(wiper_locked ? QStringLiteral(":/images/show_lock_pos.png")
                                                               : QStringLiteral(":/images/show_unlock_pos.png")));

    if (table) {
        switch (table->kind()) {
        case scope_table::Files: ui->action_data_image_files->setChecked(true); break;
        case scope_table::Prop: ui->action_data_image_props->setChecked(true); break;
        case scope_table::Stats: ui->action_data_image_stat->setChecked(true); break;
        case scope_table::OpenGL: ui->action_data_opengl_info->setChecked(true); break;
        case scope_table::Formats: ui->action_data_support_format->setChecked(true); break;
        default: break;
        }
        ui->action_data_differences->setCheckable(true);
        // Written both ways, so the mark also goes when the table turns to another kind.
        ui->action_data_differences->setChecked(table->kind() == scope_table::Diffs);
    }

    // One visible dock is enough for the text to offer hiding; docks not yet made are skipped.
    bool any_dock_visible = false;
    for (scope_dock* dock : {index_dock, chart_dock, stat_dock})
        if (dock && dock->isVisible())
            any_dock_visible = true;
    ui->action_show_hide_controls->setText(
        lookupLabel(QStringLiteral("MenuControl"), any_dock_visible ? QStringLiteral("Hide") : QStringLiteral("Show")));

    // Commands outside the managed list, each kept by its own object.
    if (difference)
        difference->updateActions();
    if (flicker)
        flicker->updateActions();
    if (measure)
        measure->updateActions();
}

// Changes only the stored positions; the caller repaints. A pane of 641 by 480 gets (320, 240), as
// the halves are rounded down.
void scope_pane::recenterPane()
{
    wiper_vertical = true;
    wiper_pos = QPoint(width() / 2, height() / 2);
    scope_pos = wiper_pos;
}

// ---- View menu slots: inert without an image pair ----

void scope_window::on_action_view_first_image_triggered()
{
    // This test is needed in the mode slots: switchDisplayMode would accept the mode without a
    // pair, and hasImageSet would then report one.
    if (hasImageSet())
        switchDisplayMode(FirstImage);
}

void scope_window::on_action_view_second_image_triggered()
{
    if (hasImageSet())
        switchDisplayMode(SecondImage);
}

void scope_window::on_action_view_wiper_triggered()
{
    if (hasImageSet())
        switchDisplayMode(Wiper);
}

void scope_window::on_action_view_input_in_scope_triggered()
{
    if (hasImageSet())
        switchDisplayMode(InputInScope);
}

void scope_window::on_action_view_output_in_scope_triggered()
{
    if (hasImageSet())
        switchDisplayMode(OutputInScope);
}

void scope_window::on_action_view_split_vertically_triggered()
{
    if (hasImageSet())
        switchDisplayMode(SplitVertically);
}

void scope_window::on_action_view_split_horizontally_triggered()
{
    if (hasImageSet())
        switchDisplayMode(SplitHorizontally);
}

void scope_window::on_action_view_rgb_triggered()
{
    if (hasImageSet())
        setColorChannel(Rgb);
}

void scope_window::on_action_view_red_channel_triggered()
{
    if (hasImageSet())
        setColorChannel(Red);
}

void scope_window::on_action_view_green_channel_triggered()
{
    if (hasImageSet())
        setColorChannel(Green);
}

void scope_window::on_action_view_blue_channel_triggered()
{
    if (hasImageSet())
        setColorChannel(Blue);
}

void scope_window::on_action_view_rotate_mode_triggered()
{
    if (hasImageSet())
        rotateDisplayMode();
}

void scope_window::on_action_view_rotate_color_triggered()
{
    if (hasImageSet())
        rotateColorChannel();
}

void scope_window::on_action_view_lock_wiper_pos_triggered()
{
    // toggleWiperLock narrows this further to the wiper and scope modes.
    if (hasImageSet())
        toggleWiperLock();
}

void scope_window::on_action_view_recenter_wiper_scope_triggered()
{
    if (hasImageSet())
        recenterWiperScope();
}

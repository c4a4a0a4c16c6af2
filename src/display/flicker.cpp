// Timed flicker between the first and the second image.

// std
#include <algorithm>

// Qt
#include <QAction>
#include <QLabel>

// Local
#include "flicker.h"
#include "scope_window.h"
#include "ui_scope_window.h"

flicker_timer::flicker_timer(scope_window* window) : QObject(window), owner(window)
{
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &flicker_timer::step);
    connect(owner->ui->action_view_flicker, &QAction::triggered, this, [this] {
        toggle();
        owner->updateActionStates();
    });
}

void flicker_timer::toggle()
{
    if (running()) {
        stop();
        return;
    }
    if (!owner->hasImageSet())
        return;
    stepping = true;
    owner->switchDisplayMode(FirstImage);
    stepping = false;
    restartTimer();
    owner->updateActionStates();
}

void flicker_timer::stop()
{
    if (!running())
        return;
    timer.stop();
    owner->updateActionStates();
}

void flicker_timer::modeChosen()
{
    if (!stepping)
        stop();
}

// The rate is read at every step, so a change in the options applies at
// the next image.
void flicker_timer::restartTimer()
{
    const int rate = std::max(1, owner->properties->flickerRate.getInteger());
    timer.start(1000 / rate);
}

void flicker_timer::step()
{
    if (!owner->hasImageSet()) {
        stop();
        return;
    }
    // Both images use the single pane's layout: only the mode flips.
    owner->display_mode = owner->display_mode == FirstImage ? SecondImage : FirstImage;
    owner->repaintPanes();
    owner->updateActionStates();
    if (timer.interval() != 1000 / std::max(1, owner->properties->flickerRate.getInteger()))
        restartTimer();
}

void flicker_timer::updateActions()
{
    QAction* action = owner->ui->action_view_flicker;
    action->setEnabled(owner->hasImageSet());
    action->setCheckable(true);
    action->setChecked(running());
    if (running() && owner->view_label)
        owner->view_label->setText(owner->lookupLabel(
            QStringLiteral("Status"),
            owner->display_mode == SecondImage ? QStringLiteral("FlickerSecond") : QStringLiteral("FlickerFirst")));
}

#pragma once

// Qt
#include <QObject>
#include <QTimer>

class scope_window;

// Timed flicker: alternates the first and the second image in the single
// pane at the flickerRate option (image changes per second), until the
// command is given again, another display mode is chosen or the image set
// closes. The status bar names the image on screen.
class flicker_timer : public QObject
{
    Q_OBJECT

public:
    explicit flicker_timer(scope_window* owner);

    bool running() const { return timer.isActive(); }
    void toggle();
    void stop();
    // Called at every display-mode switch: one not made by the flicker
    // itself ends it.
    void modeChosen();
    void updateActions();

private:
    void step();
    void restartTimer();

    scope_window* owner;
    QTimer timer;
    bool stepping = false;
};

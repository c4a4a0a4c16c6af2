#pragma once

// Qt
#include <QObject>
#include <QRect>
#include <QString>

class scope_window;

// The difference view's commands: the display mode, the gain steps and the
// marking of differing pixels, with the gain shown in the status bar. The
// drawing is scope_pane::drawDifference (difference_drawing.cpp).
class difference_view : public QObject
{
    Q_OBJECT

public:
    explicit difference_view(scope_window* owner);

    // Enabled and checked states of the commands; the status text.
    void updateActions();
    // Next (+1) or previous (-1) gain of x1, x4, x16, x64, x256; stays at
    // the ends. Stored with the other options.
    void stepGain(int direction);
    // " Diff[r,g,b]": first minus second image at plane (row, column) in
    // the images' units, "[**,**,**]" where the two do not both have a
    // pixel; empty outside the difference view.
    QString readoutSuffix(int column, int row) const;

    // Plane area of the pixels of `side`'s own image (its padding outside),
    // x from the left and y from the bottom of the planes, as texels.
    static QRect imageArea(const scope_window* owner, int side);

private:
    void toggleMarking(bool on);
    void storeOptions();

    scope_window* owner;
};

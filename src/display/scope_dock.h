#pragma once

// Qt
#include <QDockWidget>

class scope_window;

// A control panel at the right of the window: 1 index, 2 chart, 4 table.
class scope_dock : public QDockWidget
{
    Q_OBJECT
public:
    scope_dock(const QString& title, QWidget* parent);
    scope_window* owner = nullptr;
    short dock_kind = 0;

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

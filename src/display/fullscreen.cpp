// Fullscreen: the panes alone on screen 0, without bars and docks.

// Qt
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>
#include <QStatusBar>
#include <QToolBar>

// Local
#include "scope_dock.h"
#include "scope_window.h"
#include "ui_scope_window.h"

void scope_window::toggleFullscreen()
{
    if (!hasImageSet())
        return;
    if (isFullScreen())
        leaveFullscreen();
    else
        enterFullscreen();
}

void scope_window::enterFullscreen()
{
    // Screen number 0 of the desktop.
    const QList<QScreen*> screens = QGuiApplication::screens();
    const QRect screen = screens.isEmpty() ? geometry() : screens.first()->geometry();
    saved_geometry_rect = rect();
    saved_geometry_pos = pos();

    statusBar()->hide();
    menuBar()->hide();
    ui->mainToolBar->hide();
    ui->viewToolBar->hide();
    ui->zoomFrameToolBar->hide();
    index_dock->hide();
    chart_dock->hide();
    stat_dock->hide();

    move(screen.topLeft());
    resize(screen.width(), screen.height());
    showFullScreen();
}

void scope_window::leaveFullscreen()
{
    // Everything comes back, also what was hidden before fullscreen.
    statusBar()->show();
    menuBar()->show();
    ui->mainToolBar->show();
    ui->viewToolBar->show();
    ui->zoomFrameToolBar->show();
    index_dock->show();
    chart_dock->show();
    stat_dock->show();

    showNormal();
    // Without a rectangle taken on entry (fullscreen restored from the
    // settings) the normal geometry is left to the window system.
    if (!saved_geometry_rect.isValid())
        return;
    resize(saved_geometry_rect.right() - saved_geometry_rect.left() + 1,
           saved_geometry_rect.bottom() - saved_geometry_rect.top() + 1);
    move(saved_geometry_pos);
}

void scope_window::on_action_zoom_fullscreen_triggered()
{
    if (hasImageSet())
        toggleFullscreen();
}

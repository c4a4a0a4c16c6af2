// Temporary bodies; each moves to its own file when it is built.
#include <QCloseEvent>
#include "scope_window.h"
#include "ui_scope_window.h"

scope_window::scope_window(QWidget* parent) : QMainWindow(parent), ui(new Ui::scope_window)
{
    ui->setupUi(this);
}
// The destructor frees ui, which has no Qt parent to do so; the widgets setupUi() made are
// children of the window and go with it.
scope_window::~scope_window() { delete ui; }
// Hands back the ID itself and ignores the class, so a lookup of "CorRed" in "Chart" shows the
// text "CorRed".
QString scope_window::lookupLabel(const QString&, const QString& label_id) const { return label_id; }
void scope_window::applyMenuLabels() {}
void scope_window::applyViewTitles() {}
void scope_window::restoreWindowState() {}
void scope_window::saveWindowState() {}
bool scope_window::runPropertiesDialog() { return false; }
mokq_Version scope_window::readVersion() { return mokq_Version(); }
void scope_window::showWarning(const QString&) {}
void scope_window::on_action_file_properties_triggered() {}
// close() sends a close event, so exit takes the same path as the title bar button: closeEvent()
// accepts it and the window closes.
void scope_window::on_action_file_exit_triggered() { close(); }
void scope_window::on_action_show_hide_controls_triggered() {}
void scope_window::on_action_help_check_latest_version_triggered() {}
void scope_window::on_action_help_about_triggered() {}
void scope_window::on_action_help_help_triggered() {}
void scope_window::docksVisible(bool) {}
void scope_window::paintEvent(QPaintEvent*) {}
void scope_window::resizeEvent(QResizeEvent*) {}
void scope_window::closeEvent(QCloseEvent* e) { e->accept(); }
void scope_window::showEvent(QShowEvent*) {}

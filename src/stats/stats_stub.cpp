// Temporary bodies; each moves to its own file when it is built.
#include "scope_window.h"
#include "chart_pane.h"
#include "scope_table.h"

// Supplies minimal bodies for members of scope_window, chart_pane and scope_table. The list
// functions leave the caller's lists untouched, so a table filled from empty lists gets no rows.
// What does have an effect is small: the constructors pass the parent on, setUp marks the chart
// pane ready, and the kind setters store their value without rebuilding or repainting.
void scope_window::listFrameFiles(QStringList*, QStringList*) {}
void scope_window::listImageProperties(QStringList*, QStringList*, QStringList*, QList<int>*) {}
void scope_window::listImageStatistics(QStringList*, QStringList*, QStringList*, QList<int>*) {}
void scope_window::listOpenGlInfo(QStringList*, QStringList*) {}
void scope_window::on_action_data_image_files_triggered() {}
void scope_window::on_action_data_image_props_triggered() {}
void scope_window::on_action_data_image_stat_triggered() {}
void scope_window::on_action_data_support_format_triggered() {}
void scope_window::on_action_data_opengl_info_triggered() {}

chart_pane::chart_pane(QWidget* parent) : QWidget(parent) {}
void chart_pane::setUp() { ready = true; }
void chart_pane::createChartMenu() {}
void chart_pane::relabelChartMenu() {}
void chart_pane::updateChartTitle() {}
void chart_pane::setChartKind(int k) { chart_kind = k; }
// Returns to None whatever kind was stored before; as with setChartKind, no repaint is requested
// here.
void chart_pane::resetChartKind() { chart_kind = None; }
void chart_pane::nextChartKind() {}
void chart_pane::previousChartKind() {}
void chart_pane::chart_menu() {}
void chart_pane::mousePressEvent(QMouseEvent*) {}
void chart_pane::wheelEvent(QWheelEvent*) {}
void chart_pane::keyPressEvent(QKeyEvent*) {}
void chart_pane::paintEvent(QPaintEvent*) {}
void chart_pane::resizeEvent(QResizeEvent*) {}
void chart_pane::closeEvent(QCloseEvent*) {}
void chart_pane::contextMenuEvent(QContextMenuEvent*) {}

scope_table::scope_table(QWidget* parent) : QTableWidget(parent) {}
void scope_table::createTableMenu() {}
void scope_table::relabelTableMenu() {}
void scope_table::setTableKind(TableKind k) { table_kind = k; }
void scope_table::switchTable() {}
void scope_table::refreshAfterLoad() {}
void scope_table::setUpColumns() {}
void scope_table::image_files() {}
void scope_table::image_prop() {}
void scope_table::image_stat() {}
void scope_table::opengl_info() {}
void scope_table::supported_formats() {}
// An empty override replaces the base class handling instead of adding to it: with these bodies a
// double click emits no doubleClicked signal and the arrow keys do not move the current cell.
void scope_table::mouseDoubleClickEvent(QMouseEvent*) {}
void scope_table::keyPressEvent(QKeyEvent*) {}
void scope_table::resizeEvent(QResizeEvent*) {}
void scope_table::contextMenuEvent(QContextMenuEvent*) {}
void scope_table::showEvent(QShowEvent*) {}

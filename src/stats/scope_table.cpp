#include "scope_table.h"

// std
#include <cmath>

// Qt
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

// Local
#include "scope_dock.h"
#include "scope_window.h"

namespace {

// Catalogue label ID (class "Table") of a kind: dock title and menu entry.
QString tableKindLabelId(scope_table::TableKind kind)
{
    switch (kind) {
    case scope_table::Files: return QStringLiteral("Files");
    case scope_table::Prop: return QStringLiteral("Prop");
    case scope_table::Stats: return QStringLiteral("Stats");
    case scope_table::OpenGL: return QStringLiteral("OpenGL");
    case scope_table::Formats: return QStringLiteral("Formats");
    case scope_table::Diffs: return QStringLiteral("Diffs");
    }
    return QString();
}

// Relative column widths of a kind; their count is the column count.
QVector<int> tableKindWeights(scope_table::TableKind kind)
{
    switch (kind) {
    case scope_table::Files: return {2, 8, 8};
    case scope_table::Prop: return {4, 8, 8};
    case scope_table::Stats: return {6, 8, 8};
    case scope_table::OpenGL: return {4, 8};
    case scope_table::Formats: return {2, 3, 2, 8};
    case scope_table::Diffs: return {6, 6, 4, 6, 4, 6};
    }
    return {1};
}

} // namespace

scope_table::scope_table(QWidget* parent) : QTableWidget(parent)
{
    refresh_timer = new QTimer(this);
    refresh_timer->setSingleShot(true);
    refresh_timer->setInterval(200);
    connect(refresh_timer, &QTimer::timeout, this, [this] {
        if (shown && table_kind == Diffs)
            switchTable();
        else if (shown && table_kind == Files)
            markDifferingFrames();
    });
    // The frame rows sort by a click on their own heading row.
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int column) {
        const QTableWidgetItem* cell = item(row, column);
        if (table_kind == Diffs && cell && cell->data(kRowRole).toInt() == FrameHeadingRow)
            sortFrames(column);
    });
}

void scope_table::showEvent(QShowEvent* event)
{
    QTableWidget::showEvent(event);
    if (shown) {
        if (refresh_pending)
            refreshAfterLoad();
        return;
    }
    shown = true;
    createTableMenu();
    switchTable();
}

void scope_table::createTableMenu()
{
    auto make = [this](void (scope_table::*slot)()) {
        QAction* action = new QAction(QStringLiteral("Menu"), this);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    prop_action = make(&scope_table::image_prop);
    files_action = make(&scope_table::image_files);
    stat_action = make(&scope_table::image_stat);
    opengl_action = make(&scope_table::opengl_info);
    formats_action = make(&scope_table::supported_formats);
    diffs_action = make(&scope_table::differences);
    relabelTableMenu();
}

void scope_table::relabelTableMenu()
{
    if (!owner || !prop_action || !files_action || !stat_action || !opengl_action || !formats_action)
        return;
    const QString table_class = QStringLiteral("Table");
    prop_action->setText(owner->lookupLabel(table_class, QStringLiteral("Prop")));
    files_action->setText(owner->lookupLabel(table_class, QStringLiteral("Files")));
    stat_action->setText(owner->lookupLabel(table_class, QStringLiteral("Stats")));
    opengl_action->setText(owner->lookupLabel(table_class, QStringLiteral("OpenGL")));
    formats_action->setText(owner->lookupLabel(table_class, QStringLiteral("Formats")));
    if (diffs_action)
        diffs_action->setText(owner->lookupLabel(table_class, QStringLiteral("Diffs")));
}

void scope_table::image_files()
{
    setTableKind(Files);
}

void scope_table::image_prop()
{
    setTableKind(Prop);
}

void scope_table::image_stat()
{
    setTableKind(Stats);
}

void scope_table::opengl_info()
{
    setTableKind(OpenGL);
}

void scope_table::supported_formats()
{
    setTableKind(Formats);
}

void scope_table::differences()
{
    setTableKind(Diffs);
}

void scope_table::differencesChanged()
{
    // The Differences table, and the Image List's marks of differing frames.
    if (!shown || (table_kind != Diffs && table_kind != Files))
        return;
    // A hidden table is rebuilt when it shows again.
    if (!isVisible()) {
        refresh_pending = true;
        return;
    }
    if (!refresh_timer->isActive())
        refresh_timer->start();
}

void scope_table::setTableKind(TableKind kind)
{
    table_kind = kind;
    switchTable();
}

void scope_table::switchTable()
{
    if (!shown || !owner)
        return;
    refresh_pending = false;
    QApplication::setOverrideCursor(Qt::BusyCursor);
    if (owner->stat_dock)
        owner->stat_dock->setWindowTitle(
            owner->lookupLabel(QStringLiteral("Table"), tableKindLabelId(table_kind)));
    switch (table_kind) {
    case Files:
        fillFiles();
        break;
    case Prop:
        fillProperties();
        break;
    case Stats:
        fillStatistics();
        break;
    case OpenGL:
        fillOpenGlInfo();
        break;
    case Formats:
        fillFormats();
        break;
    case Diffs:
        fillDifferences();
        break;
    }
    owner->updateActionStates();
    QApplication::restoreOverrideCursor();
}

void scope_table::refreshAfterLoad()
{
    if (!shown || !owner || (table_kind != Files && table_kind != Prop && table_kind != Stats
                               && table_kind != Diffs))
        return;
    refresh_pending = !isVisible();
    if (refresh_pending)
        return;
    if (table_kind == Files && files_set == owner->image_set_serial) {
        markCurrentRow();
        markDifferingFrames();
        return;
    }
    switchTable();
}

bool scope_table::showsStatistics() const
{
    return shown && table_kind == Stats && isVisible();
}

void scope_table::setUpColumns()
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QRect bar = verticalScrollBar()->geometry();
    const int bar_width = bar.right() - bar.left() + 1;

    const QVector<int> weights = tableKindWeights(table_kind);
    setColumnCount(weights.size());
    int sum = 0;
    for (int weight : weights)
        sum += weight;
    const double usable = (width() - bar_width) * 0.99;
    for (int i = 0; i < weights.size(); ++i) {
        const double column = (double)weights[i] / sum * usable;
        setColumnWidth(i, (int)std::trunc(column));
    }
    applyTableStyleSheet();
    setShowGrid(true);
}

void scope_table::applyTableStyleSheet()
{
    const QString sheet = QStringLiteral("QTableWidget::item { ")
        + QStringLiteral(" padding-bottom:2px; ")
        + QStringLiteral(" padding-top:2px; ")
        + QStringLiteral(" padding-left:2px; ")
        + QStringLiteral(" padding-right:2px; ")
        + QStringLiteral(" }")
        + QStringLiteral("QTableWidget::item:hover { ")
        + QStringLiteral("color: black; ")
        + QStringLiteral(" background-color: rgb( 191, 191, 255 ); ")
        + QStringLiteral(" }")
        + QStringLiteral("QTableWidget::item:selected { ")
        + QStringLiteral("color: white; ")
        + QStringLiteral("background-color: rgb( 127, 127, 127 ); ")
        + QStringLiteral(" }");
    // Re-setting the same sheet would re-polish every item on each fill.
    if (styleSheet() != sheet)
        setStyleSheet(sheet);
}

void scope_table::mouseDoubleClickEvent(QMouseEvent*)
{
    const int row = currentRow();
    if (!owner || row < 0)
        return;
    if (owner->hasImageSet() && table_kind == Files)
        owner->gotoFrame(row);
    else if (owner->hasImageSet() && table_kind == Diffs)
        activateDifferenceRow(row, currentColumn());
}

void scope_table::keyPressEvent(QKeyEvent*)
{
}

void scope_table::resizeEvent(QResizeEvent* event)
{
    // The base keeps the header and scroll-bar geometry in step.
    QTableWidget::resizeEvent(event);
    if (!shown)
        return;
    setUpColumns();
    resizeRowsToContents();
}

void scope_table::contextMenuEvent(QContextMenuEvent* event)
{
    QAction* const actions[6] = {files_action, prop_action, stat_action, opengl_action, formats_action,
                                 diffs_action};
    QAction* current = nullptr;
    switch (table_kind) {
    case Files: current = files_action; break;
    case Prop: current = prop_action; break;
    case Stats: current = stat_action; break;
    case OpenGL: current = opengl_action; break;
    case Formats: current = formats_action; break;
    case Diffs: current = diffs_action; break;
    }
    QMenu menu(this);
    for (QAction* action : actions) {
        if (!action)
            continue;
        action->setEnabled(true);
        action->setChecked(false);
        menu.addAction(action);
    }
    if (current)
        current->setChecked(true);
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

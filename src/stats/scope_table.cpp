/*
 * Shows one of six kinds of table in a single widget and turns the comparison figures into CSV for
 * the clipboard or a file. A kind is chosen through setTableKind(), and switchTable() then sets
 * the dock title and calls the fill method of that kind. Nothing is filled before the first show
 * event, which also creates the menu actions; changes that reach a hidden table are noted in
 * `refresh_pending` and made up for when it shows again. Results arriving from a background
 * measurement go through a short timer, so a burst of them causes one refresh. The CSV methods
 * read the rows held by the window's `measure` object and build an extra row for the shown pair
 * when they need one.
 */
#include "scope_table.h"

// std
#include <algorithm>
#include <cmath>

// Qt
#include <QAction>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QSaveFile>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>

// Local
#include "frame_measure.h"
#include "scope_dock.h"
#include "table_export.h"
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
    // Only the ratio counts: {2, 8, 8} gives the first column 2/18 of the usable width and the
    // other two 8/18 each.
    switch (kind) {
    case scope_table::Files: return {2, 8, 8};
    case scope_table::Prop: return {4, 8, 8};
    case scope_table::Stats: return {6, 8, 8};
    case scope_table::OpenGL: return {4, 8};
    case scope_table::Formats: return {2, 3, 2, 8};
    case scope_table::Diffs: return {6, 6, 4, 6, 4, 6, 4, 5};
    }
    return {1};
}

} // namespace

scope_table::scope_table(QWidget* parent) : QTableWidget(parent)
{
    // Gathers bursts of results: whatever arrives within 200 ms of the first one is covered by a
    // single refresh.
    refresh_timer = new QTimer(this);
    refresh_timer->setSingleShot(true);
    refresh_timer->setInterval(200);
    // The kind is looked at when the timer fires, not when it was started, because the user may
    // have switched tables in between.
    connect(refresh_timer, &QTimer::timeout, this, [this] {
        if (shown && table_kind == Diffs)
            switchTable();
        else if (shown && table_kind == Files)
            markDifferingFrames();
    });
    // The frame rows sort by a click on their own heading row.
    connect(this, &QTableWidget::cellClicked, this, [this](int row, int column) {
        // item() returns null for a cell that was never filled, so the pointer is tested before
        // its role is read.
        const QTableWidgetItem* cell = item(row, column);
        if (table_kind == Diffs && cell && cell->data(kRowRole).toInt() == FrameHeadingRow)
            sortFrames(column);
    });
}

void scope_table::showEvent(QShowEvent* event)
{
    QTableWidget::showEvent(event);
    // Later shows rebuild only when something changed while the table was hidden. The first show
    // falls through to the full set-up below.
    if (shown) {
        if (refresh_pending)
            refreshAfterLoad();
        return;
    }
    // Has to be set before switchTable(), which returns at once while it is false.
    shown = true;
    createTableMenu();
    switchTable();
}

void scope_table::createTableMenu()
{
    auto make = [this](void (scope_table::*slot)()) {
        // The text is a placeholder; relabelTableMenu() puts in the labels from the catalogue.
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
    // The actions exist only after the first show, so a call that comes earlier has nothing to
    // relabel and returns.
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
    // A running timer is left alone. Restarting it on every result would let a steady stream put
    // off the refresh until the stream ends.
    if (!refresh_timer->isActive())
        refresh_timer->start();
}

void scope_table::setTableKind(TableKind kind)
{
    // Stored even if the table has not been shown yet; showEvent() then fills the kind chosen
    // last.
    table_kind = kind;
    switchTable();
}

void scope_table::switchTable()
{
    if (!shown || !owner)
        return;
    // A full fill covers whatever was waiting, so the next show need not repeat it.
    refresh_pending = false;
    // Override cursors are stacked, so this needs its matching restore at the end. An early return
    // added in between would leave the busy cursor on.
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
    // The OpenGL and Formats tables are not refilled when an image loads, so they are left out
    // here.
    if (!shown || !owner || (table_kind != Files && table_kind != Prop && table_kind != Stats
                               && table_kind != Diffs))
        return;
    refresh_pending = !isVisible();
    if (refresh_pending)
        return;
    // While the image set is the same, the list keeps its rows and only the marks move. A new
    // serial means other files and leads to a full fill.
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
    // The Differences table scrolls sideways when its columns need it.
    setHorizontalScrollBarPolicy(table_kind == Diffs ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    const QRect bar = verticalScrollBar()->geometry();
    // QRect::right() is the last column inside the rectangle, hence the 1 added to get the width.
    const int bar_width = bar.right() - bar.left() + 1;

    const QVector<int> weights = tableKindWeights(table_kind);
    setColumnCount(weights.size());
    int sum = 0;
    for (int weight : weights)
        sum += weight;
    // For a widget 521 wide with a bar of 17, 498.96 is usable, and the weights {2, 8, 8} give
    // columns of 55, 221 and 221. Truncating keeps their sum within the usable width.
    const double usable = (width() - bar_width) * 0.99;
    for (int i = 0; i < weights.size(); ++i) {
        const double column = (double)weights[i] / sum * usable;
        setColumnWidth(i, (int)std::trunc(column));
    }
    applyTableStyleSheet();
    setShowGrid(true);
    // Replaces the weighted widths just set. With no rows to measure it returns early, and the
    // weighted widths stay.
    if (table_kind == Diffs)
        fitDifferenceColumns();
}

// Its numbers are shown whole: columns as wide as their cells.
void scope_table::fitDifferenceColumns()
{
    const int columns = columnCount();
    // `fitting` stops the nested call that a resize event, set off by the new widths, would make
    // through setUpColumns().
    if (fitting || columns <= 0 || rowCount() == 0)
        return;
    // Widths change the scroll bars and so the viewport: no second pass.
    fitting = true;
    // Cells spanning several columns (titles, single values) do not count.
    QVector<int> widths(columns, 24);
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columns; ++c) {
            const QTableWidgetItem* cell = item(r, c);
            if (!cell || columnSpan(r, c) > 1)
                continue;
            // Cells without a font of their own draw in the table's.
            const QFontMetrics metrics(cell->data(Qt::FontRole).isValid() ? cell->font() : font());
            widths[c] = std::max(widths[c], metrics.horizontalAdvance(cell->text()) + 16);
        }
    // Room left over in the viewport widens every column alike.
    int sum = 0;
    for (int w : widths)
        sum += w;
    // With 8 columns that need 420 in a viewport of 500, the spare 80 adds 10 to each. When the
    // columns need more than the viewport, spare is negative, nothing shrinks and the table
    // scrolls sideways.
    const int spare = viewport()->width() - sum;
    for (int c = 0; c < columns; ++c)
        setColumnWidth(c, widths[c] + (spare > 0 ? spare / columns : 0));
    fitting = false;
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
    // currentRow() is -1 when no cell is current. In the Files table the row number serves
    // directly as the frame index.
    const int row = currentRow();
    if (!owner || row < 0)
        return;
    if (owner->hasImageSet() && table_kind == Files)
        owner->gotoFrame(row);
    else if (owner->hasImageSet() && table_kind == Diffs)
        activateDifferenceRow(row, currentColumn());
}

void scope_table::keyPressEvent(QKeyEvent* event)
{
    // Ctrl+C copies the selected Differences rows; other keys do nothing.
    if (table_kind == Diffs && event->matches(QKeySequence::Copy))
        copySelectedRows();
}

frame_difference scope_table::currentPairRow() const
{
    // Puts the shown pair into the same form as a row of the sequence, so the CSV export handles
    // both alike.
    frame_difference row;
    row.frame = std::max(0, owner->currentFrameIndex());
    row.measured = true;
    for (int side = 0; side < 2; ++side) {
        QString path;
        if (owner->currentFile(side, path))
            row.files[side] = QFileInfo(path).fileName();
    }
    // The order matters: `measure` is tested before it is used, and currentValid() measures a
    // stale pair before the figures are copied below.
    row.loaded = owner->measure && owner->hasImageSet() && owner->measure->currentValid();
    if (row.loaded) {
        row.result = owner->measure->current();
        row.ssim = owner->measure->currentSsim();
        row.delta_e = owner->measure->currentDeltaE();
    }
    return row;
}

QString scope_table::selectedRowsCsv() const
{
    const int threshold = owner->properties->diffThreshold.getInteger();
    const QVector<frame_difference>& frames = owner->measure->frames();
    QVector<const frame_difference*> rows;
    // Declared outside the loop because `rows` holds a pointer to it until the CSV text has been
    // built.
    frame_difference current;
    bool current_added = false;
    QList<int> selected;
    for (const QModelIndex& index : selectionModel()->selectedRows())
        selected << index.row();
    // The selection model does not promise row order, so the rows are sorted to export them as
    // they appear on screen.
    std::sort(selected.begin(), selected.end());
    for (int r : selected) {
        const QTableWidgetItem* first = item(r, 0);
        const int kind = first ? first->data(kRowRole).toInt() : 0;
        if (kind == FrameRow) {
            // A frame row carries its frame index as data, because sorting moves it away from the
            // position that index would suggest.
            const int frame = first->data(kFrameRole).toInt();
            if (frame >= 0 && frame < frames.size())
                rows << &frames[frame];
        } else if (!current_added && (kind == FigureRow || kind == BoxRow)) {
            current = currentPairRow();
            current_added = true;
            rows.prepend(&current);
        }
    }
    return rows.isEmpty() ? QString() : differencesCsv(rows, threshold);
}

QString scope_table::allRowsCsv() const
{
    QVector<const frame_difference*> rows;
    for (const frame_difference& f : owner->measure->frames())
        if (f.measured)
            rows << &f;
    frame_difference current;
    // Without a measured sequence, the shown pair alone is exported. If no image set is open
    // either, the result is empty and the callers treat it as nothing to write.
    if (rows.isEmpty() && owner->hasImageSet()) {
        current = currentPairRow();
        rows << &current;
    }
    return rows.isEmpty() ? QString() : differencesCsv(rows, owner->properties->diffThreshold.getInteger());
}

bool scope_table::copySelectedRows()
{
    const QString csv = selectedRowsCsv();
    if (csv.isEmpty())
        return false;
    QGuiApplication::clipboard()->setText(csv);
    return true;
}

bool scope_table::exportTable()
{
    // Built before the dialog opens, so the user is not asked for a file name when there is
    // nothing to save.
    const QString csv = allRowsCsv();
    if (csv.isEmpty())
        return false;
    const QString caption = owner->lookupLabel(QStringLiteral("Table"), QStringLiteral("ExportTable"));
    const QString filter = QStringLiteral("CSV (*.csv)");
    // A `save_file_dialog` set on the window takes the place of Qt's own dialog and gets the same
    // arguments.
    QString path = owner->save_file_dialog ? owner->save_file_dialog(owner, caption, QString(), filter)
                                           : QFileDialog::getSaveFileName(owner, caption, QString(), filter);
    if (path.isEmpty())
        return false;
    // A bare name such as "report" becomes "report.csv", while "report.txt" keeps its ending.
    if (QFileInfo(path).suffix().isEmpty())
        path += QStringLiteral(".csv");
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure on the
    // way leaves an existing file as it was.
    QSaveFile file(path);
    const QByteArray bytes = csv.toUtf8();
    // A short write counts as a failure too, hence the comparison with the full byte count. The
    // checks run in order, and commit() is reached only after a complete write.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        owner->showWarning(file.errorString());
        return false;
    }
    return true;
}

void scope_table::resizeEvent(QResizeEvent* event)
{
    // The base keeps the header and scroll-bar geometry in step.
    QTableWidget::resizeEvent(event);
    // Before the first show there are no rows to lay out; showEvent() starts the first fill.
    if (!shown)
        return;
    setUpColumns();
    // Follows the column widths, because wrapped text needs another row height once its column is
    // wider or narrower.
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
        // Triggering a checkable action toggles its mark, so all marks are cleared each time and
        // only the one of the current kind is set again below.
        action->setChecked(false);
        menu.addAction(action);
    }
    if (current)
        current->setChecked(true);
    // These two entries belong to the local menu and go away with it, unlike the table kind
    // actions, which are children of the table.
    if (table_kind == Diffs && owner) {
        menu.addSeparator();
        QAction* copy = menu.addAction(owner->lookupLabel(QStringLiteral("Table"), QStringLiteral("CopyCsv")),
                                       this, [this] { copySelectedRows(); });
        copy->setObjectName(QStringLiteral("action_table_copy_csv"));
        // Shows the key beside the entry. While the menu is closed, keyPressEvent() is what
        // handles the copy key.
        copy->setShortcut(QKeySequence::Copy);
        QAction* save = menu.addAction(owner->lookupLabel(QStringLiteral("Table"), QStringLiteral("ExportTable")),
                                       this, [this] { exportTable(); });
        save->setObjectName(QStringLiteral("action_table_export_csv"));
    }
    if (!menu.isEmpty())
        menu.exec(event->globalPos());
}

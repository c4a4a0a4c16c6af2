// The six table contents. Each fill rebuilds the whole table: headers,
// rows from the window's row lists, row heights, selection and scrolling.
#include "scope_table.h"

// std
#include <algorithm>
#include <cmath>

// Qt
#include <QFont>
#include <QHeaderView>
#include <QTableWidgetItem>

// Local
#include "frame_measure.h"
#include "mokimglib.h"
#include "scope_window.h"

namespace {

const int align_left = Qt::AlignLeft | Qt::AlignVCenter;      // 129
const int align_right = Qt::AlignRight | Qt::AlignVCenter;    // 130
const int align_centre = Qt::AlignHCenter | Qt::AlignVCenter; // 132
const QString missing = QStringLiteral("****");

QTableWidgetItem* makeItem(const QString& text, int alignment)
{
    QTableWidgetItem* item = new QTableWidgetItem(text);
    item->setTextAlignment(alignment);
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

// Entry i of a library-filled list, or the placeholder where the list
// falls short of the row count.
QString entry(const QStringList& list, int i)
{
    return i < list.size() ? list[i] : missing;
}

int alignmentAt(const QList<int>& list, int i)
{
    return i < list.size() ? list[i] : align_centre;
}

// Steps common to every fill up to the rows: cleared table, columns,
// headers and selection mode; ends with `rows` empty rows.
void beginFill(scope_table* table, const QStringList& headers,
               QAbstractItemView::SelectionMode selection, int rows)
{
    table->clear();
    table->clearSpans();
    table->setUpColumns();
    table->horizontalHeader()->show();
    table->verticalHeader()->hide();
    table->setSelectionMode(selection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 0; c < headers.size() && c < table->columnCount(); ++c)
        table->setHorizontalHeaderItem(c, makeItem(headers[c], align_centre));
    table->setRowCount(rows);
    table->clearSelection();
}

void endFill(scope_table* table)
{
    table->resizeRowsToContents();
    table->scrollToTop();
}

// Three-column name / image 1 / image 2 rows; values take the row's
// alignment.
void fillNameValueRows(scope_table* table, const QStringList& names, const QStringList& first,
                       const QStringList& second, const QList<int>& alignments)
{
    for (int i = 0; i < names.size(); ++i) {
        const int alignment = alignmentAt(alignments, i);
        table->setItem(i, 0, makeItem(names[i], align_left));
        table->setItem(i, 1, makeItem(entry(first, i), alignment));
        table->setItem(i, 2, makeItem(entry(second, i), alignment));
        table->resizeRowToContents(i);
    }
}

} // namespace

void scope_table::fillFiles()
{
    QString first_dir = owner->dual_set ? owner->dual_set->getImgDir(0) : QString();
    QString second_dir = owner->dual_set ? owner->dual_set->getImgDir(1) : QString();
    if (first_dir.isEmpty())
        first_dir = owner->lookupLabel(QStringLiteral("Table"), QStringLiteral("Image1"));
    if (second_dir.isEmpty())
        second_dir = owner->lookupLabel(QStringLiteral("Table"), QStringLiteral("Image2"));

    QStringList first, second;
    owner->listFrameFiles(&first, &second);
    const int rows = std::max(first.size(), second.size());
    beginFill(this, {QStringLiteral("#"), first_dir, second_dir},
              QAbstractItemView::SingleSelection, rows);
    for (int i = 0; i < rows; ++i) {
        setItem(i, 0, makeItem(QString::asprintf("%d", i + 1), align_right));
        setItem(i, 1, makeItem(entry(first, i), align_left));
        setItem(i, 2, makeItem(entry(second, i), align_left));
        resizeRowToContents(i);
    }
    resizeRowsToContents();
    files_set = owner->image_set_serial;
    markCurrentRow();
}

// Selects the current frame's row of the file list and scrolls it into
// view; the rows themselves stay as they are.
void scope_table::markCurrentRow()
{
    const int current = owner->currentFrameIndex();
    if (current >= 0 && current < rowCount()) {
        selectRow(current);
        scrollToItem(item(current, 0), QAbstractItemView::EnsureVisible);
    }
}

void scope_table::fillProperties()
{
    const QString table_class = QStringLiteral("Table");
    QStringList names, first, second;
    QList<int> alignments;
    owner->listImageProperties(&names, &first, &second, &alignments);
    beginFill(this,
              {owner->lookupLabel(table_class, QStringLiteral("Props")),
               owner->lookupLabel(table_class, QStringLiteral("Image1")),
               owner->lookupLabel(table_class, QStringLiteral("Image2"))},
              QAbstractItemView::NoSelection, names.size());
    fillNameValueRows(this, names, first, second, alignments);
    endFill(this);
}

void scope_table::fillStatistics()
{
    const QString table_class = QStringLiteral("Table");
    const int language = owner->properties ? owner->properties->language.getInteger() : 31;
    const QString image_common = QStringLiteral("ImageCommon");
    const QString headings[3] = {
        MokImgLib::getImageLibLabel(image_common, QStringLiteral("Red"), language),
        MokImgLib::getImageLibLabel(image_common, QStringLiteral("Green"), language),
        MokImgLib::getImageLibLabel(image_common, QStringLiteral("Blue"), language),
    };
    const Qt::GlobalColor heading_colors[3] = {Qt::red, Qt::green, Qt::blue};
    QFont normal_font = font();
    normal_font.setWeight(50);
    QFont bold_font = font();
    bold_font.setWeight(75);

    QStringList names, first, second;
    QList<int> alignments;
    owner->listImageStatistics(&names, &first, &second, &alignments);
    beginFill(this,
              {owner->lookupLabel(table_class, QStringLiteral("Stat")),
               owner->lookupLabel(table_class, QStringLiteral("Image1")),
               owner->lookupLabel(table_class, QStringLiteral("Image2"))},
              QAbstractItemView::NoSelection, names.size());
    fillNameValueRows(this, names, first, second, alignments);

    for (int i = 0; i < names.size(); ++i) {
        QBrush text(Qt::black);
        QBrush background(Qt::white, Qt::SolidPattern);
        const QFont* cell_font = &normal_font;
        for (int h = 0; h < 3; ++h) {
            if (names[i] == headings[h]) {
                text = QBrush(Qt::white);
                background = QBrush(heading_colors[h], Qt::SolidPattern);
                cell_font = &bold_font;
                break;
            }
        }
        for (int c = 0; c < 3; ++c) {
            QTableWidgetItem* cell = item(i, c);
            cell->setForeground(text);
            cell->setBackground(background);
            cell->setFont(*cell_font);
        }
        resizeRowToContents(i);
    }
    endFill(this);
}

void scope_table::fillOpenGlInfo()
{
    const QString table_class = QStringLiteral("Table");
    QStringList names, values;
    owner->listOpenGlInfo(&names, &values);
    beginFill(this,
              {owner->lookupLabel(table_class, QStringLiteral("Props")),
               owner->lookupLabel(table_class, QStringLiteral("Value"))},
              QAbstractItemView::NoSelection, names.size());
    for (int i = 0; i < names.size(); ++i) {
        setItem(i, 0, makeItem(names[i], align_left));
        setItem(i, 1, makeItem(entry(values, i), align_left));
        resizeRowToContents(i);
    }
    endFill(this);
}

void scope_table::fillFormats()
{
    const QString table_class = QStringLiteral("Table");
    QStringList extensions, descriptions;
    QList<bool> readable, writable, multi_frame;
    listSupportedFormat_MI(&extensions, &descriptions, &readable, &writable, &multi_frame);
    beginFill(this,
              {QStringLiteral("#"),
               owner->lookupLabel(table_class, QStringLiteral("Extention")),
               owner->lookupLabel(table_class, QStringLiteral("RW")),
               owner->lookupLabel(table_class, QStringLiteral("Format"))},
              QAbstractItemView::NoSelection, extensions.size());
    for (int i = 0; i < extensions.size(); ++i) {
        const bool can_read = i < readable.size() && readable[i];
        const bool can_write = i < writable.size() && writable[i];
        const QString io = QString(can_read ? QChar('R') : QChar('-'))
                           + QString(can_write ? QChar('W') : QChar('-'));
        setItem(i, 0, makeItem(QString::asprintf("%d", i + 1), align_left));
        setItem(i, 1, makeItem(extensions[i], align_left));
        setItem(i, 2, makeItem(io, align_left));
        setItem(i, 3, makeItem(entry(descriptions, i), align_left));
        resizeRowToContents(i);
    }
    endFill(this);
}

namespace {

QString psnrText(double psnr)
{
    return std::isinf(psnr) ? QStringLiteral("inf") : QString::asprintf("%.2f", psnr);
}

// Sort key of a per-frame row in `column`; rows that failed sort as -1.
double frameKey(const frame_difference& row, int column)
{
    switch (column) {
    case 2: return row.loaded ? double(row.result.overall.differing) : -1.0;
    case 3: return row.loaded ? (std::isinf(row.result.overall.psnr) ? 1e300 : row.result.overall.psnr) : -1.0;
    case 4: return row.loaded ? double(row.result.overall.max_abs) : -1.0;
    default: return row.frame;
    }
}

} // namespace

// The current pair per channel and overall, the bounding box, then the
// measured frames of the sequence (sortable by the header).
void scope_table::fillDifferences()
{
    const QString table_class = QStringLiteral("Table");
    auto label = [this, &table_class](const char* id) {
        return owner->lookupLabel(table_class, QLatin1String(id));
    };
    frame_measure* measure = owner->measure;
    const bool valid = measure && owner->hasImageSet() && measure->currentValid();
    static const mokq_ImageDifference none;
    const mokq_ImageDifference& d = measure ? measure->current() : none;

    QVector<const frame_difference*> frames;
    if (measure)
        for (const frame_difference& row : measure->frames())
            if (row.measured)
                frames.append(&row);
    std::stable_sort(frames.begin(), frames.end(), [this](const frame_difference* a, const frame_difference* b) {
        if (frame_sort_column == 1) {
            const QString ka = a->files[0] + a->files[1], kb = b->files[0] + b->files[1];
            return frame_sort_order == Qt::AscendingOrder ? ka < kb : kb < ka;
        }
        const double ka = frameKey(*a, frame_sort_column), kb = frameKey(*b, frame_sort_column);
        return frame_sort_order == Qt::AscendingOrder ? ka < kb : kb < ka;
    });

    const int figure_rows = valid ? 8 : 1;
    const int rows = figure_rows + (frames.isEmpty() ? 0 : 1 + frames.size());
    beginFill(this, {label("Figure"), label("Red"), label("Green"), label("Blue"), label("Overall")},
              QAbstractItemView::SingleSelection, rows);

    auto figureRow = [this](int r, const QString& name, const QStringList& values, int kind) {
        QTableWidgetItem* first = makeItem(name, align_left);
        first->setData(kRowRole, kind);
        setItem(r, 0, first);
        for (int c = 0; c < values.size() && c + 1 < columnCount(); ++c)
            setItem(r, c + 1, makeItem(values[c], align_right));
    };

    if (!valid) {
        figureRow(0, missing, {missing, missing, missing, missing}, FigureRow);
    } else {
        const mokq_ChannelDifference* figures[4] = {&d.channels[0], &d.channels[1], &d.channels[2], &d.overall};
        QStringList max_abs, mean_abs, rmse, psnr, differing, share;
        for (const mokq_ChannelDifference* f : figures) {
            max_abs << QString::number(f->max_abs);
            mean_abs << QString::asprintf("%.3f", f->mean_abs);
            rmse << QString::asprintf("%.3f", f->rmse);
            psnr << psnrText(f->psnr);
            differing << QString::number(f->differing);
            share << QString::asprintf("%.4f", 100.0 * f->differing_share);
        }
        figureRow(0, label("MaxAbs"), max_abs, FigureRow);
        figureRow(1, label("MeanAbs"), mean_abs, FigureRow);
        figureRow(2, label("Rmse"), rmse, FigureRow);
        figureRow(3, label("Psnr"), psnr, FigureRow);
        figureRow(4, label("Differing"), differing, FigureRow);
        figureRow(5, label("Share"), share, FigureRow);
        figureRow(6, label("Units"), {label("Bits").arg(d.unit_bits)}, FigureRow);
        setSpan(6, 1, 1, 4);
        const QString box = d.box_width > 0
            ? QString::asprintf("%d, %d, %d x %d", d.box_x, d.box_y, d.box_width, d.box_height)
            : (d.identical ? label("Identical") : label("NoBox"));
        figureRow(7, label("Box"), {box}, BoxRow);
        setSpan(7, 1, 1, 4);
    }

    if (!frames.isEmpty()) {
        const int heading = figure_rows;
        const QStringList titles = {label("Frame"), label("FrameFiles"), label("Differing"), label("Psnr"),
                                    label("MaxAbs")};
        QFont bold = font();
        bold.setBold(true);
        for (int c = 0; c < titles.size(); ++c) {
            QTableWidgetItem* cell = makeItem(titles[c], align_centre);
            cell->setFont(bold);
            cell->setData(kRowRole, FrameHeadingRow);
            setItem(heading, c, cell);
        }
        for (int i = 0; i < frames.size(); ++i) {
            const frame_difference& f = *frames[i];
            const int r = heading + 1 + i;
            QTableWidgetItem* number = makeItem(QString::number(f.frame + 1), align_right);
            number->setData(kRowRole, FrameRow);
            number->setData(kFrameRole, f.frame);
            setItem(r, 0, number);
            const QString files = (f.files[0].isEmpty() ? missing : f.files[0]) + QStringLiteral(" / ")
                + (f.files[1].isEmpty() ? missing : f.files[1]);
            setItem(r, 1, makeItem(files, align_left));
            if (f.loaded) {
                setItem(r, 2, makeItem(QString::number(f.result.overall.differing), align_right));
                setItem(r, 3, makeItem(psnrText(f.result.overall.psnr), align_right));
                setItem(r, 4, makeItem(QString::number(f.result.overall.max_abs), align_right));
            } else {
                setItem(r, 2, makeItem(f.failure.isEmpty() ? missing : label("LoadFailed").arg(f.failure),
                                       align_left));
                setSpan(r, 2, 1, 3);
            }
        }
    }
    resizeRowsToContents();
    const int current = owner->currentFrameIndex();
    for (int r = figure_rows + 1; r < rows; ++r)
        if (item(r, 0) && item(r, 0)->data(kFrameRole).toInt() == current) {
            selectRow(r);
            break;
        }
    horizontalHeader()->setSortIndicatorShown(!frames.isEmpty());
    horizontalHeader()->setSortIndicator(frame_sort_column, frame_sort_order);
}

// A header click orders the per-frame rows by that column; a second click
// on it reverses the order.
void scope_table::sortFrames(int column)
{
    if (table_kind != Diffs || column < 0 || column >= 5)
        return;
    if (column == frame_sort_column)
        frame_sort_order = frame_sort_order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else
        frame_sort_order = Qt::AscendingOrder;
    frame_sort_column = column;
    switchTable();
}

// Double click: the bounding-box row zooms onto the box, a frame row goes
// to that frame.
void scope_table::activateDifferenceRow(int row)
{
    const QTableWidgetItem* first = item(row, 0);
    if (!first || !owner->measure)
        return;
    const int kind = first->data(kRowRole).toInt();
    if (kind == BoxRow && owner->measure->currentValid()) {
        const mokq_ImageDifference& d = owner->measure->current();
        if (d.box_width <= 0 || d.box_height <= 0)
            return;
        // Box y counts from the image top; the view from the plane bottom.
        const int rows = owner->image_matrices[0].rows;
        owner->screen_para->viewRegion(d.box_x, rows - d.box_y - d.box_height, d.box_width, d.box_height);
        owner->repaintPanes();
    } else if (kind == FrameRow) {
        owner->gotoFrame(first->data(kFrameRole).toInt());
    }
}

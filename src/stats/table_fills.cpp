// The five table contents. Each fill rebuilds the whole table: headers,
// rows from the window's row lists, row heights, selection and scrolling.
#include "scope_table.h"

// std
#include <algorithm>

// Qt
#include <QFont>
#include <QHeaderView>
#include <QTableWidgetItem>

// Local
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

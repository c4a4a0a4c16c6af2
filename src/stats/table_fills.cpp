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
#include "frame_cache.h"
#include "frame_measure.h"
#include "mokimglib.h"
#include "scope_window.h"

namespace {

// Builds the contents of one shared table widget for six kinds of data and reacts to sorting and
// double clicks in the Differences table. A fill collects parallel lists from the owner window or
// the image library, has beginFill clear and size the widget, then sets one item per cell. The
// Differences fill reads the owner's measurements instead and tags cells with kRowRole and
// kFrameRole, which activateDifferenceRow reads back later. The owner must be set before a fill
// runs, and the marking functions need rows that are already filled.
const int align_left = Qt::AlignLeft | Qt::AlignVCenter;      // 129
const int align_right = Qt::AlignRight | Qt::AlignVCenter;    // 130
const int align_centre = Qt::AlignHCenter | Qt::AlignVCenter; // 132
const QString missing = QStringLiteral("****");

// Removes just the editable flag, so cells stay enabled and selectable. The table takes ownership
// of the item once it is set, so callers don't delete it.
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

// A row without an alignment of its own is centred, so the list may be shorter than the rows or
// empty.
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
    // Spans belong to the view and not to the items, so clear() leaves them. Without this the
    // merged cells of the Differences table would show up in the next table.
    table->clearSpans();
    // The columns must be in place before the headings are set, because the loop below stops at
    // columnCount().
    table->setUpColumns();
    // The Differences table hides this header, so it has to be shown again for the other kinds.
    table->horizontalHeader()->show();
    table->verticalHeader()->hide();
    table->setSelectionMode(selection);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    for (int c = 0; c < headers.size() && c < table->columnCount(); ++c)
        table->setHorizontalHeaderItem(c, makeItem(headers[c], align_centre));
    // clear() keeps the old number of rows; this sets the new one, and the rows hold no items
    // until the caller sets them.
    table->setRowCount(rows);
    table->clearSelection();
}

// For tables without a current row. The file list and the Differences table don't use it, as
// scrolling to the top would undo the scrolling to the selected row.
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
    // The names decide the number of rows and must be as many as the caller gave beginFill. With
    // three names and two values the third row shows the placeholder; values beyond the names are
    // dropped.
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
    // Without an image set, or where its directory is empty, the column is headed by the plain
    // label.
    if (first_dir.isEmpty())
        first_dir = owner->lookupLabel(QStringLiteral("Table"), QStringLiteral("Image1"));
    if (second_dir.isEmpty())
        second_dir = owner->lookupLabel(QStringLiteral("Table"), QStringLiteral("Image2"));

    QStringList first, second;
    owner->listFrameFiles(&first, &second);
    // The longer list sets the number of rows: with 5 and 3 files there are 5 rows, and the last
    // two show the placeholder in the second image's column.
    const int rows = std::max(first.size(), second.size());
    beginFill(this, {QStringLiteral("#"), first_dir, second_dir},
              QAbstractItemView::SingleSelection, rows);
    for (int i = 0; i < rows; ++i) {
        setItem(i, 0, makeItem(QString::asprintf("%d", i + 1), align_right));
        setItem(i, 1, makeItem(entry(first, i), align_left));
        setItem(i, 2, makeItem(entry(second, i), align_left));
        resizeRowToContents(i);
    }
    markDifferingFrames();
    // Row heights are final before markCurrentRow scrolls, so that the current row ends up in
    // view.
    resizeRowsToContents();
    files_set = owner->image_set_serial;
    markCachedFrames();
    markCurrentRow();
}

// Tints the Image List rows of the frames measured to differ (at the
// threshold of the options) and notes it in their tooltips; the rows stay.
void scope_table::markDifferingFrames()
{
    // The same widget shows the other kinds too, whose rows don't stand for frames, so nothing is
    // marked unless the file list is the current kind.
    if (table_kind != Files || !owner->measure)
        return;
    const QVector<frame_difference>& measured = owner->measure->frames();
    const QString note = owner->lookupLabel(QStringLiteral("Table"), QStringLiteral("FrameDiffers"));
    for (int i = 0; i < rowCount(); ++i) {
        // Row i belongs to entry i of the measurements. A row past their end counts as not
        // differing, which also removes a tint left from earlier.
        const bool differs = i < measured.size() && owner->measure->frameDiffers(measured[i]);
        for (int c = 0; c < columnCount(); ++c) {
            QTableWidgetItem* cell = item(i, c);
            // An item without the role reads as false, so a new cell of an equal frame needs no
            // change. Skipping cells already in the right state avoids needless updates when this
            // runs again.
            if (!cell || cell->data(kDiffersRole).toBool() == differs)
                continue;
            cell->setData(kDiffersRole, differs);
            // A default brush takes the tint away and gives the cell its normal background back.
            cell->setBackground(differs ? QBrush(QColor(255, 208, 200)) : QBrush());
            cell->setToolTip(differs ? note : QString());
        }
    }
}

void scope_table::markCachedFrames()
{
    // The ranges are frame indices within the cache's own image set; if that is not the set now
    // open, they would mark the wrong rows.
    if (table_kind != Files || !owner->cache || owner->cache->set() != owner->image_set_serial)
        return;
    std::vector<char> cached((size_t)rowCount(), 0);
    // Both ends of a range are included, and it is cut to the rows present: with 10 rows, a range
    // from 8 to 12 flags rows 8 and 9.
    for (const auto& run : owner->cache->ranges())
        for (int i = std::max(0, run.first); i <= run.second && i < rowCount(); ++i)
            cached[(size_t)i] = 1;
    // The second pass visits rows outside the ranges as well, so a frame that has left the cache
    // loses its green number.
    for (int i = 0; i < rowCount(); ++i) {
        QTableWidgetItem* number = item(i, 0);
        if (!number || number->data(kCachedRole).toBool() == (cached[(size_t)i] != 0))
            continue;
        number->setData(kCachedRole, cached[(size_t)i] != 0);
        number->setForeground(cached[(size_t)i] ? QBrush(QColor(40, 160, 80)) : QBrush());
    }
}

// Selects the current frame's row of the file list and scrolls it into
// view; the rows themselves stay as they are.
void scope_table::markCurrentRow()
{
    // An index outside the rows leaves selection and scrolling alone. The table kind is not
    // checked here, so the caller must have the file list filled, where row and frame index are
    // the same.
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
    // The four lists run in parallel and the names give the row count; rows are not selectable,
    // since they only show values.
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
    // The list of statistics has no marker for its channel headings. They are recognised by their
    // text, so these labels must be in the same language as the names in the list.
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
    // The items must exist before the styling pass below, which uses item(i, c) without a null
    // check and so relies on three columns.
    fillNameValueRows(this, names, first, second, alignments);

    for (int i = 0; i < names.size(); ++i) {
        // Rows that match no heading keep these explicit colours, black on white, whatever the
        // palette says.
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
        // Measured again because the font set above can change the height the row needs.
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
    // The names set the row count here too; a name without a value shows the placeholder.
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
        // Flags missing from a short list count as false. A format that can be read but not
        // written shows "R-", one with neither flag "--".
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

// PSNR is infinite when there is no error at all, which is spelled out as "inf" instead of being
// formatted as a number.
QString psnrText(double psnr)
{
    return std::isinf(psnr) ? QStringLiteral("inf") : QString::asprintf("%.2f", psnr);
}

// Left, top, width and height: a box 30 wide and 40 high at 10, 20 reads "10, 20, 30 x 40". A
// width of 0 means no box and gives an empty cell.
QString boxText(const mokq_ImageDifference& d)
{
    return d.box_width > 0 ? QString::asprintf("%d, %d, %d x %d", d.box_x, d.box_y, d.box_width, d.box_height)
                           : QString();
}

// Validity belongs to the whole result while the value is passed apart, so one function serves the
// three channels and the overall figure.
QString ssimText(const mokq_SsimResult& s, double value, const QString& none)
{
    return s.valid ? QString::asprintf("%.4f", value) : none;
}

// Mean and largest Delta E 2000.
QString deltaEText(const mokq_DeltaEResult& e, const QString& none)
{
    return e.valid ? QString::asprintf("%.3f / %.3f", e.mean, e.max) : none;
}

QString sizesText(const mokq_ImageDifference& d)
{
    return QString::asprintf("%d x %d / %d x %d", d.width[0], d.height[0], d.width[1], d.height[1]);
}

// Sort key of a per-frame row in column `column` of the frame heading;
// rows that failed sort as -1.
double frameKey(const frame_difference& row, int column, int threshold)
{
    // A failed row still has a frame number and keeps its place in the frame column. In the others
    // -1 puts it before, for instance, loaded rows with 0 differing samples when ascending.
    if (!row.loaded)
        return column == scope_table::FrameColumn ? row.frame : -1.0;
    switch (column) {
    case scope_table::StatusColumn:
        // Ascending order gives pairs that don't differ (0), then differing ones (1), then those
        // of unequal size (2).
        return frame_measure::pairDiffers(row.result, threshold) ? (row.result.size_differs ? 2 : 1) : 0;
    case scope_table::MaxColumn: return double(row.result.overall.max_abs);
    case scope_table::DifferingColumn: return double(row.result.overall.differing);
    case scope_table::PsnrColumn:
        // The huge finite key puts pairs with infinite PSNR after the others in ascending order.
        return std::isinf(row.result.overall.psnr) ? 1e300 : row.result.overall.psnr;
    // Sorted by area, 0 without a box. The width is converted first so that the product is not an
    // int: 70000 x 70000 is 4.9 billion, too large for 32 bits.
    case scope_table::BoxColumn: return double(row.result.box_width) * row.result.box_height;
    // SSIM does not exceed 1, so 2.0 places rows without a valid result after the measured ones in
    // ascending order.
    case scope_table::SsimColumn: return row.ssim.valid ? row.ssim.overall : 2.0;
    case scope_table::DeltaEColumn: return row.delta_e.mean;
    default: return row.frame;
    }
}

} // namespace

// Two parts, each with its own heading rows: the current pair per channel
// and overall (its threshold, sizes and bounding box), then the measured
// frames of the sequence, one row each, sorted by a click on their heading.
void scope_table::fillDifferences()
{
    const QString table_class = QStringLiteral("Table");
    auto label = [this, &table_class](const char* id) {
        return owner->lookupLabel(table_class, QLatin1String(id));
    };
    frame_measure* measure = owner->measure;
    const bool valid = measure && owner->hasImageSet() && measure->currentValid();
    // Gives the reference below something to bind to when there is no measure object; its figures
    // are not shown, as valid is false then.
    static const mokq_ImageDifference none;
    const mokq_ImageDifference& d = measure ? measure->current() : none;
    const int threshold = owner->properties->diffThreshold.getInteger();
    const int alpha_mode = owner->properties->diffAlpha.getInteger();

    // Pointers into the measure object's own list, good only while that list is unchanged; they
    // are not kept after this function.
    QVector<const frame_difference*> frames;
    if (measure)
        for (const frame_difference& row : measure->frames())
            if (row.measured)
                frames.append(&row);
    std::stable_sort(frames.begin(), frames.end(),
                     [this, threshold](const frame_difference* a, const frame_difference* b) {
        const double ka = frameKey(*a, frame_sort_column, threshold);
        const double kb = frameKey(*b, frame_sort_column, threshold);
        // Descending order swaps the operands instead of negating the result. Equal keys must
        // compare false both ways for the sort to be valid, and they then keep their frame order
        // in either direction.
        return frame_sort_order == Qt::AscendingOrder ? ka < kb : kb < ka;
    });

    // This count must match the figureRow calls below, rows 2 to 15. With a valid pair pair_rows
    // is 16, so three frames take title row 16, heading row 17 and rows 18 to 20, 21 rows in all.
    const int figure_rows = valid ? 14 : 1;
    const int pair_rows = 2 + figure_rows;   // title, headings, figures
    const int rows = pair_rows + (frames.isEmpty() ? 0 : 2 + frames.size());
    beginFill(this, {}, QAbstractItemView::ExtendedSelection, rows);
    // Has to follow beginFill, which shows the header; the two parts have heading rows of their
    // own with different titles.
    horizontalHeader()->hide();
    QFont bold = font();
    bold.setBold(true);

    auto titleRow = [this, &bold](int r, const QString& text) {
        QTableWidgetItem* cell = makeItem(text, align_left);
        cell->setFont(bold);
        cell->setData(kRowRole, TitleRow);
        cell->setBackground(QColor(224, 224, 232));
        setItem(r, 0, cell);
        setSpan(r, 0, 1, columnCount());
    };
    auto headingRow = [this, &bold](int r, const QStringList& titles, int kind) {
        for (int c = 0; c < titles.size() && c < columnCount(); ++c) {
            QTableWidgetItem* cell = makeItem(titles[c], align_centre);
            cell->setFont(bold);
            cell->setData(kRowRole, kind);
            setItem(r, c, cell);
        }
    };
    auto figureRow = [this](int r, const QString& name, const QStringList& values, int kind) {
        QTableWidgetItem* first = makeItem(name, align_left);
        first->setData(kRowRole, kind);
        setItem(r, 0, first);
        for (int c = 0; c < values.size() && c + 1 < columnCount(); ++c)
            setItem(r, c + 1, makeItem(values[c], align_right));
        // The last value is stretched to the right edge. With 8 columns a single value covers
        // columns 1 to 7, while of four values the last sits in column 4 and covers 4 to 7.
        if (values.size() == 1)
            setSpan(r, 1, 1, columnCount() - 1);
        else
            setSpan(r, values.size(), 1, columnCount() - values.size());
    };

    titleRow(0, label("CurrentPair"));
    headingRow(1, {label("Figure"), label("Red"), label("Green"), label("Blue"), label("Overall")}, PairHeadingRow);
    // Merges the same columns as the overall figures in the rows below, so heading and values line
    // up.
    setSpan(1, 4, 1, columnCount() - 4);
    if (!valid) {
        figureRow(2, missing, {missing, missing, missing, missing}, FigureRow);
    } else {
        // The order must follow the headings above: red, green, blue, overall.
        const mokq_ChannelDifference* figures[4] = {&d.channels[0], &d.channels[1], &d.channels[2], &d.overall};
        QStringList max_abs, mean_abs, rmse, psnr, differing, share;
        for (const mokq_ChannelDifference* f : figures) {
            max_abs << QString::number(f->max_abs);
            mean_abs << QString::asprintf("%.3f", f->mean_abs);
            rmse << QString::asprintf("%.3f", f->rmse);
            psnr << psnrText(f->psnr);
            differing << QString::number(f->differing);
            // The share is a fraction and shown in percent: 0.0125 becomes "1.2500".
            share << QString::asprintf("%.4f", 100.0 * f->differing_share);
        }
        const bool differs = frame_measure::pairDiffers(d, threshold);
        // Unequal sizes take precedence. The status is judged at the threshold now set in the
        // options, so "Identical" also covers a pair whose differences stay within it.
        const QString status = d.size_differs ? label("SizesDiffer") : differs ? label("Differs") : label("Identical");
        figureRow(2, label("Status"), {status}, FigureRow);
        figureRow(3, label("MaxAbs"), max_abs, FigureRow);
        figureRow(4, label("MeanAbs"), mean_abs, FigureRow);
        figureRow(5, label("Rmse"), rmse, FigureRow);
        figureRow(6, label("Psnr"), psnr, FigureRow);
        figureRow(7, label("Differing"), differing, FigureRow);
        figureRow(8, label("Share"), share, FigureRow);
        // This is the threshold the pair was measured with, which can be another than the one in
        // the options used for the status.
        figureRow(9, label("Threshold"), {QString::number(d.threshold)}, FigureRow);
        figureRow(10, label("Sizes"), {sizesText(d) + (d.size_differs ? QStringLiteral(" *") : QString())},
                  FigureRow);
        figureRow(11, label("Units"), {label("Bits").arg(d.unit_bits)}, FigureRow);
        const bool ignored = owner->properties->diffAlpha.getInteger() == 2;
        // If alpha was not compared, mode 2 is reported as ignored and the others as no alpha. If
        // it was, mode 1 is reported as separate and the others as premultiplied, with alpha's
        // largest difference filled in.
        const QString alpha = !d.alpha_compared ? label(ignored ? "AlphaIgnored" : "AlphaNone")
            : label(owner->properties->diffAlpha.getInteger() == 1 ? "AlphaSeparate" : "AlphaPremultiplied")
                  .arg(d.alpha.max_abs);
        figureRow(12, label("Alpha"), {alpha}, FigureRow);
        const mokq_SsimResult& ssim = measure->currentSsim();
        const QString none = label("NoSsim");
        figureRow(13, label("Ssim"), {ssimText(ssim, ssim.channels[0], none), ssimText(ssim, ssim.channels[1], none),
                                      ssimText(ssim, ssim.channels[2], none), ssimText(ssim, ssim.overall, none)},
                  FigureRow);
        figureRow(14, label("DeltaE"), {deltaEText(measure->currentDeltaE(), none)}, FigureRow);
        // Without a box the text gives the reason, checked in this order: unequal sizes, identical
        // images, otherwise no box. The row's BoxRow tag is what lets a double click zoom.
        const QString box = d.box_width > 0 ? boxText(d)
            : d.size_differs ? label("SizesDiffer") : (d.identical ? label("Identical") : label("NoBox"));
        figureRow(15, label("Box"), {box}, BoxRow);
    }

    if (!frames.isEmpty()) {
        const int title = pair_rows;
        titleRow(title, label("MeasuredFrames").arg(threshold));
        headingRow(title + 1, {label("Frame"), label("FrameStatus"), label("FrameMax"), label("FrameDiffering"),
                               label("FramePsnr"), label("FrameBox"), label("FrameSsim"), label("FrameDeltaE")},
                   FrameHeadingRow);
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem* cell = item(title + 1, c)) {
                // On a heading cell this role holds the column, on the first cell of a frame row
                // the frame index; kRowRole tells the two apart.
                cell->setData(kFrameRole, c);
                cell->setToolTip(label("SortTip"));
                if (c == frame_sort_column)
                    cell->setText(cell->text() + (frame_sort_order == Qt::AscendingOrder ? QStringLiteral(" \u25b2")
                                                                                         : QStringLiteral(" \u25bc")));
            }
        for (int i = 0; i < frames.size(); ++i) {
            const frame_difference& f = *frames[i];
            const int r = title + 2 + i;
            const QString files = (f.files[0].isEmpty() ? missing : f.files[0]) + QStringLiteral(" / ")
                + (f.files[1].isEmpty() ? missing : f.files[1]);
            // Shown counting from 1 but stored counting from 0: frame 0 reads "1". Code that needs
            // the frame must use the role and not the text.
            QTableWidgetItem* number = makeItem(QString::number(f.frame + 1), align_right);
            number->setData(kRowRole, FrameRow);
            number->setData(kFrameRole, f.frame);
            setItem(r, FrameColumn, number);
            QString status;
            QString tip = files;
            if (!f.loaded) {
                // No failure text means the frame was not compared; otherwise the text is filled
                // into the message.
                status = f.failure.isEmpty() ? label("NotCompared") : label("LoadFailed").arg(f.failure);
            } else {
                const bool differs = frame_measure::pairDiffers(f.result, threshold);
                status = f.result.size_differs ? label("SizesDiffer") + QLatin1Char(' ') + sizesText(f.result)
                                               : differs ? label("Differs") : label("Identical");
                const QString max = QString::number(f.result.overall.max_abs);
                setItem(r, MaxColumn, makeItem(f.result.alpha_compared
                                                   ? label("FrameMaxAlpha").arg(max).arg(f.result.alpha.max_abs)
                                                   : max,
                                               align_right));
                // 1200 differing samples with a share of 0.0125 read "1200 (1.25%)".
                setItem(r, DifferingColumn,
                        makeItem(QString::asprintf("%lld (%.2f%%)", (long long)f.result.overall.differing,
                                                   100.0 * f.result.overall.differing_share),
                                 align_right));
                setItem(r, PsnrColumn, makeItem(psnrText(f.result.overall.psnr), align_right));
                setItem(r, BoxColumn, makeItem(boxText(f.result), align_left));
                setItem(r, SsimColumn, makeItem(ssimText(f.ssim, f.ssim.overall, label("NoSsim")), align_right));
                setItem(r, DeltaEColumn, makeItem(deltaEText(f.delta_e, label("NoSsim")), align_right));
                // The figures stem from the settings at measuring time. If those have changed
                // since, the row keeps its figures with a note added; when both threshold and
                // alpha mode differ, only the threshold is named.
                if (f.result.threshold != threshold) {
                    const QString stale = label("StaleThreshold").arg(f.result.threshold);
                    status += QLatin1Char(' ') + stale;
                    tip += QLatin1Char('\n') + stale;
                } else if (f.alpha_mode != alpha_mode) {
                    const QString stale = label("StaleAlpha");
                    status += QLatin1Char(' ') + stale;
                    tip += QLatin1Char('\n') + stale;
                }
            }
            // Set after the notes have been added to the text. A frame that was not loaded has no
            // figures, so its status takes the rest of the row.
            setItem(r, StatusColumn, makeItem(status, align_left));
            if (!f.loaded)
                setSpan(r, StatusColumn, 1, columnCount() - StatusColumn);
            const bool stale = f.loaded && (f.result.threshold != threshold || f.alpha_mode != alpha_mode);
            // Cells that were not created, as in rows of frames not loaded, are skipped.
            for (int c = 0; c < columnCount(); ++c)
                if (QTableWidgetItem* cell = item(r, c)) {
                    cell->setToolTip(tip);
                    if (stale)
                        cell->setForeground(QColor(128, 128, 128));
                }
        }
    }
    // Widths come before heights, since the height of wrapped text depends on the width of its
    // column.
    fitDifferenceColumns();
    resizeRowsToContents();
    const int current = owner->currentFrameIndex();
    // Sorting separates row from frame index, so the current frame is found by its role. Without
    // measured frames rows equals pair_rows and the loop does not run.
    for (int r = pair_rows + 2; r < rows; ++r)
        if (item(r, 0) && item(r, 0)->data(kFrameRole).toInt() == current) {
            selectRow(r);
            break;
        }
}

// A click on a heading of the frame rows orders them by that column; a
// second click on it reverses the order.
void scope_table::sortFrames(int column)
{
    if (table_kind != Diffs || column < 0 || column >= columnCount())
        return;
    // A new column starts ascending: clicking column 4 twice sorts it ascending, then descending,
    // and a click on column 2 starts ascending again.
    if (column == frame_sort_column)
        frame_sort_order = frame_sort_order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
    else
        frame_sort_order = Qt::AscendingOrder;
    frame_sort_column = column;
    // Called last because both members are read by fillDifferences when it next rebuilds the rows.
    switchTable();
}

// Double click: the bounding-box row zooms onto the box, a frame row goes
// to that frame, and its box cell also zooms onto that frame's box.
void scope_table::activateDifferenceRow(int row, int column)
{
    // The first cell carries the roles for the whole row, so the kind of row is known whichever
    // cell was clicked.
    const QTableWidgetItem* first = item(row, 0);
    if (!first || !owner->measure)
        return;
    auto zoomTo = [this](const mokq_ImageDifference& d) {
        if (d.box_width <= 0 || d.box_height <= 0)
            return;
        // Box y counts from the image top; the view from the plane bottom.
        const int rows = owner->image_matrices[0].rows;
        // Turns the top-based y into the distance from the bottom: in an image of 100 rows, a box
        // at y 10 with height 20 starts at 100 - 10 - 20 = 70.
        owner->screen_para->viewRegion(d.box_x, rows - d.box_y - d.box_height, d.box_width, d.box_height);
        owner->repaintPanes();
    };
    // A cell without the role reads as 0, which is no DiffRow value, so nothing happens for it.
    const int kind = first->data(kRowRole).toInt();
    if (kind == BoxRow && owner->measure->currentValid()) {
        zoomTo(owner->measure->current());
    } else if (kind == FrameRow) {
        const int frame = first->data(kFrameRole).toInt();
        // The jump is made for a click in whichever column; the zoom needs it to succeed and the
        // click to be on the box cell. It comes first because zoomTo takes the row count from the
        // window's image.
        if (!owner->gotoFrame(frame) || column != BoxColumn)
            return;
        const QVector<frame_difference>& frames = owner->measure->frames();
        // The row may be older than the measurements, so the index and the loaded state are
        // checked again before the box is used.
        if (frame >= 0 && frame < frames.size() && frames[frame].loaded)
            zoomTo(frames[frame].result);
    }
}

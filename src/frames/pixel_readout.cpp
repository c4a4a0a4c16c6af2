// The coordinates and both images' colour values under the cursor, shown
// in the status bar on every mouse move over an image pane.

// std
#include <climits>
#include <cmath>
#include <cstdio>

// Qt
#include <QLabel>

// Local
#include "difference_view.h"
#include "scope_pane.h"
#include "scope_window.h"

namespace {

// Image row or column of a fractional coordinate, rounded down; -1 (outside
// every plane) for values that are not finite or beyond the int range.
int pixelIndex(double coordinate)
{
    const double index = std::floor(coordinate);
    if (!std::isfinite(index) || index < (double)INT_MIN || index > (double)INT_MAX)
        return -1;
    return (int)index;
}

// A fractional coordinate cut (not rounded) to hundredths, so that its
// whole part is always `index`, the pixel whose values are shown: 625.996
// reads 625.99, never 626.00.
double shownCoordinate(double coordinate, int index)
{
    if (!std::isfinite(coordinate))
        return coordinate;
    double cut = std::floor(coordinate * 100.0 + 1e-7) / 100.0;
    if (std::floor(cut) != double(index))
        cut = index + (cut > index ? 0.99 : 0.0);
    return cut;
}

// True when (column, row) lies on the side's own image. Planes of a pair of
// different sizes are padded to the larger one, with the image at the top
// left as shown (rows [rows - height, rows), columns [0, width)); a side
// without an image in this frame is padding throughout.
bool onImage(const mokq_ImageMatrix& plane, const mokq_ImageInfo& info, int column, int row)
{
    return info.loaded && plane.IsInside(column, row) && column < info.width
        && row >= plane.rows - info.height;
}

// "[r,g,b]" of one side's planes at (row, column) divided by the side's
// value divisor, or "[**,**,**]" where the side's image has no such pixel.
void formatSide(char* out, size_t size, const mokq_ImageMatrix* planes, const mokq_ImageInfo& info,
                int column, int row)
{
    int divisor = info.value_divisor;
    if (!onImage(planes[0], info, column, row)) {
        std::snprintf(out, size, "[**,**,**]");
        return;
    }
    if (divisor < 1)
        divisor = 1;
    std::snprintf(out, size, "[%d,%d,%d]",
                  planes[0].Get(row, column) / divisor,
                  planes[1].IsInside(column, row) ? planes[1].Get(row, column) / divisor : 0,
                  planes[2].IsInside(column, row) ? planes[2].Get(row, column) / divisor : 0);
}

} // namespace

// x, y: pane pixels, x from the left edge, y from the bottom edge.
void scope_window::showPixelReadout(short pane_kind, int x, int y)
{
    // A frame load or a layout change is rebuilding the geometry and planes.
    if (screen_para->switching || frameLoading)
        return;

    const mokq_PanePara* para = nullptr;
    switch (pane_kind) {
    case 1:
        if ((display_mode >= FirstImage && display_mode <= OutputInScope) || display_mode == Difference)
            para = &screen_para->single;
        else if (display_mode == SplitHorizontally)
            para = &screen_para->side_first;
        else if (display_mode == SplitVertically)
            para = &screen_para->stack_first;
        break;
    case 2:
        if (display_mode == SplitVertically)
            para = &screen_para->stack_second;
        else if (display_mode >= FirstImage && display_mode <= SplitHorizontally)
            para = &screen_para->side_second;
        break;
    case 3:
        para = flip_para;
        break;
    default:
        break;
    }
    if (!para)
        return;

    // (x, y) is the top-left corner of the pane pixel under the cursor as
    // seen from the bottom edge; its centre names the image pixel drawn there.
    double px = 0;
    double py = 0;
    para->viewportToPixelCoo(x + 0.5, y - 0.5, &px, &py);
    const int column = pixelIndex(px);
    const int row = pixelIndex(py);

    char sides[2][24];
    for (int side = 0; side < 2; ++side)
        formatSide(sides[side], sizeof sides[side], &image_matrices[3 * side], *image_infos[side], column, row);

    char text[160];
    int length = std::snprintf(text, sizeof text, "Coo(%7.2f,%7.2f): Color%s/%s", shownCoordinate(px, column),
                               shownCoordinate(py, row), sides[0], sides[1]);
    if (length < 0)
        return;
    if (length >= (int)sizeof text)
        length = (int)sizeof text - 1;
    QString readout = QString::fromLatin1(text, length);
    if (difference && pane_kind == 1)
        readout += difference->readoutSuffix(column, row);
    coordinate_label->setText(readout);
    // Setting the role sends a palette change and repaints the label, even
    // with the same role; on every mouse move only the first one counts.
    if (coordinate_label->backgroundRole() != QPalette::Base)
        coordinate_label->setBackgroundRole(QPalette::Base);
}

void scope_window::refreshPixelReadout()
{
    for (scope_pane* pane : {first_pane, second_pane, index_pane}) {
        const QPoint at = pane->last_mouse_pos;
        if (pane->isVisible() && pane->pointer_inside && pane->rect().contains(at)) {
            if (hasImageSet())
                showPixelReadout(pane->pane_kind, at.x(), pane->height() - at.y());
            else
                coordinate_label->setText(QStringLiteral("Coordinate and Color"));
            return;
        }
    }
    // The pointer is elsewhere: the last readout stays.
}

#include "mokq_view_geometry.h"

// std
#include <algorithm>
#include <cmath>

namespace {

double clampTo(double v, double lo, double hi)
{
    return std::min(std::max(v, lo), hi);
}

// One axis of the visible part: the image interval [0, extent] drawn from
// pane position edge0 to edge1, cut by the pane [0, pane]. Where the image
// edge is inside the pane both ends are exact image and pane numbers;
// where the pane cuts, the pane edge is exact. An image wholly beside the
// pane collapses onto the pane edge next to it.
void visibleAxis(double extent, double edge0, double edge1, double pane, double zoom,
                 double* q0, double* q1, double* t0, double* t1)
{
    if (edge1 <= 0 || edge0 >= pane) {
        *q0 = *q1 = edge1 <= 0 ? 0 : pane;
        *t0 = *t1 = edge1 <= 0 ? extent : 0;
        return;
    }
    *q0 = std::max(edge0, 0.0);
    *t0 = edge0 >= 0 ? 0 : -edge0 / zoom;
    *q1 = std::min(edge1, pane);
    *t1 = edge1 <= pane ? extent : (pane - edge0) / zoom;
}

// Centre moved so that the image's left (bottom) edge lands on a whole pane
// pixel at a whole-number zoom; other zooms keep the centre.
double alignedCentre(double centre, double zoom, int viewport)
{
    if (zoom < 1.0 || zoom != std::floor(zoom))
        return centre;
    const double edge = viewport / 2.0 - centre * zoom;  // pane x of image x 0
    return (viewport / 2.0 - std::round(edge)) / zoom;
}

// The whole image in view, centred, as the first view of a frame and the
// recentre command show it.
void fitWhole(mokq_ScreenPara* sp)
{
    sp->zoom = sp->fitZoom();
    sp->center_x = sp->image_width / 2.0;
    sp->center_y = sp->image_height / 2.0;
    sp->fitted = true;
}

} // namespace

// ---------------------------------------------------------------------------
// mokq_PanePara

mokq_PanePara::mokq_PanePara() {}

void mokq_PanePara::clear()
{
    *this = mokq_PanePara();
}

void mokq_PanePara::layout(double w, double h, double z, double cx, double cy)
{
    image_w = w;
    image_h = h;
    zoom = z > 0 ? z : 1;
    center_x = alignedCentre(cx, zoom, viewport_width);
    center_y = alignedCentre(cy, zoom, viewport_height);

    // Projection = pane pixels, y up; never a degenerate box.
    ortho_left = 0;
    ortho_right = std::max(viewport_width, 1);
    ortho_bottom = 0;
    ortho_top = std::max(viewport_height, 1);

    if (w <= 0 || h <= 0 || viewport_width <= 0 || viewport_height <= 0) {
        quad_x0 = quad_x1 = quad_y0 = quad_y1 = 0;
        tex_s0 = tex_s1 = tex_t0 = tex_t1 = 0;
        return;
    }
    visibleAxis(w, texToScreenXCoo(0), texToScreenXCoo(w), viewport_width, zoom,
                &quad_x0, &quad_x1, &tex_s0, &tex_s1);
    visibleAxis(h, texToScreenYCoo(0), texToScreenYCoo(h), viewport_height, zoom,
                &quad_y0, &quad_y1, &tex_t0, &tex_t1);
}

bool mokq_PanePara::viewportToPixelCoo(double x, double y, double* px, double* py) const
{
    const double z = zoom > 0 ? zoom : 1;
    const double ix = center_x + (x - viewport_width / 2.0) / z;
    const double iy = center_y + (y - viewport_height / 2.0) / z;
    if (px)
        *px = ix;
    if (py)
        *py = iy;
    return ix >= 0 && iy >= 0 && ix < image_w && iy < image_h;
}

bool mokq_PanePara::viewportToScreenCoo(double x, double y, double* sx, double* sy) const
{
    // The projection is the viewport in pane pixels.
    if (sx)
        *sx = x;
    if (sy)
        *sy = y;
    return x >= 0 && y >= 0 && x <= viewport_width && y <= viewport_height;
}

double mokq_PanePara::texToScreenXCoo(double px) const
{
    return viewport_width / 2.0 + (px - center_x) * zoom;
}

double mokq_PanePara::texToScreenYCoo(double py) const
{
    return viewport_height / 2.0 + (py - center_y) * zoom;
}

// ---------------------------------------------------------------------------
// mokq_ScreenPara

mokq_ScreenPara::mokq_ScreenPara() {}

void mokq_ScreenPara::SetFlipRatio(short mode, int w, int h)
{
    display_mode = mode;
    pane_width = std::max(w, 0);
    pane_height = std::max(h, 0);
}

void mokq_ScreenPara::InitFlip(int w, int h)
{
    if (w <= 0 || h <= 0) {
        DeInit();
        return;
    }
    image_width = w;
    image_height = h;
    initialised = true;
    fitWhole(this);
}

void mokq_ScreenPara::setSingleViewports()
{
    // In the split modes the splitter keeps both panes the size of
    // first_pane, so every set takes the same viewport.
    for (mokq_PanePara* p : {&single, &side_first, &side_second, &stack_first, &stack_second}) {
        p->viewport_width = pane_width;
        p->viewport_height = pane_height;
    }
}

void mokq_ScreenPara::SetSingleConversion()
{
    if (!initialised)
        return;
    for (mokq_PanePara* p : {&single, &side_first, &side_second, &stack_first, &stack_second})
        p->layout(image_width, image_height, zoom, center_x, center_y);
}

void mokq_ScreenPara::DeInit()
{
    for (mokq_PanePara* p : {&single, &side_first, &side_second, &stack_first, &stack_second})
        p->clear();
    image_width = image_height = 0;
    zoom = 1;
    center_x = center_y = 0;
    initialised = false;
    fitted = false;
}

void mokq_ScreenPara::SwitchAreaType(short mode, int w, int h)
{
    SetFlipRatio(mode, w, h);
    setSingleViewports();
    if (fitted && initialised)
        fitWhole(this);
    SetSingleConversion();
}

void mokq_ScreenPara::resizeWindow(int w, int h)
{
    pane_width = std::max(w, 0);
    pane_height = std::max(h, 0);
    setSingleViewports();
    if (fitted && initialised)
        fitWhole(this);
    SetSingleConversion();
}

double mokq_ScreenPara::fitZoom() const
{
    if (image_width <= 0 || image_height <= 0 || pane_width <= 0 || pane_height <= 0)
        return 1;
    return std::min(pane_width / image_width, pane_height / image_height);
}

double mokq_ScreenPara::minZoom() const
{
    const double longer = std::max(image_width, image_height);
    if (longer <= 0)
        return 1;
    return std::min(fitZoom(), kMinImageExtent / longer);
}

double mokq_ScreenPara::maxZoom() const
{
    return std::max(kMaxZoom, fitZoom());
}

void mokq_ScreenPara::clampCenter()
{
    center_x = clampTo(center_x, 0, image_width);
    center_y = clampTo(center_y, 0, image_height);
}

void mokq_ScreenPara::zViewShift(int steps)
{
    if (!initialised || steps == 0)
        return;
    const double z = zoom * std::pow(kStepFactor, -(double)steps);
    zoom = clampTo(z, minZoom(), maxZoom());
    fitted = false;
    SetSingleConversion();
}

void mokq_ScreenPara::viewRegion(double x, double y, double w, double h)
{
    if (!initialised || w <= 0 || h <= 0 || pane_width <= 0 || pane_height <= 0)
        return;
    zoom = clampTo(0.9 * std::min(pane_width / w, pane_height / h), minZoom(), maxZoom());
    center_x = x + w / 2;
    center_y = y + h / 2;
    fitted = false;
    clampCenter();
    SetSingleConversion();
}

void mokq_ScreenPara::zViewShiftAt(int steps, double x, double y)
{
    if (!initialised || steps == 0)
        return;
    // The image point drawn at (x, y): single holds the centre as drawn.
    double px = 0;
    double py = 0;
    single.viewportToPixelCoo(x, y, &px, &py);
    const double dx = x - pane_width / 2.0;
    const double dy = y - pane_height / 2.0;
    const double z = clampTo(zoom * std::pow(kStepFactor, -(double)steps), minZoom(), maxZoom());
    if (z == zoom)
        return;  // at a zoom bound: the view stays as it is
    zoom = z;
    fitted = false;
    center_x = px - dx / zoom;
    center_y = py - dy / zoom;
    clampCenter();
    SetSingleConversion();
}

void mokq_ScreenPara::XYViewShift(int dx, int dy)
{
    if (!initialised)
        return;
    const double step_x = std::max(1L, std::lround(pane_width / 10.0));
    const double step_y = std::max(1L, std::lround(pane_height / 10.0));
    center_x -= dx * step_x / zoom;
    center_y -= dy * step_y / zoom;
    fitted = false;
    clampCenter();
    SetSingleConversion();
}

void mokq_ScreenPara::XYViewStep(int dx, int dy)
{
    // (dx, dy) = (-mouse dx, mouse dy) with the mouse in widget
    // coordinates (y down): the image follows the mouse.
    if (!initialised)
        return;
    center_x += dx / zoom;
    center_y += dy / zoom;
    if (dx != 0 || dy != 0)
        fitted = false;
    clampCenter();
    SetSingleConversion();
}

void mokq_ScreenPara::viewOneToOne()
{
    if (!initialised)
        return;
    zoom = 1;
    fitted = false;
    SetSingleConversion();
}

void mokq_ScreenPara::flipRecenter()
{
    if (!initialised)
        return;
    fitWhole(this);
    SetSingleConversion();
}

// ---------------------------------------------------------------------------
// mokq_FlipPara

mokq_FlipPara::mokq_FlipPara() {}

void mokq_FlipPara::SetFlipRatio(int w, int h)
{
    pane_w = std::max(w, 0);
    pane_h = std::max(h, 0);
}

void mokq_FlipPara::InitFlip(int w, int h, int vw, int vh)
{
    if (w <= 0 || h <= 0) {
        DeInit();
        return;
    }
    image_w = w;
    image_h = h;
    view_w = vw > 0 ? vw : w;
    view_h = vh > 0 ? vh : h;
    initialised = true;
}

void mokq_FlipPara::setSingleViewports(int w, int h)
{
    SetFlipRatio(w, h);
    viewport_width = pane_w;
    viewport_height = pane_h;
}

void mokq_FlipPara::SetSingleConversion()
{
    if (!initialised)
        return;
    double z = 1;
    if (pane_w > 0 && pane_h > 0)
        z = std::min(pane_w / view_w, pane_h / view_h);
    layout(image_w, image_h, z, image_w / 2.0, image_h / 2.0);
}

void mokq_FlipPara::DeInit()
{
    const int w = pane_w, h = pane_h;
    clear();
    pane_w = w;
    pane_h = h;
    viewport_width = w;
    viewport_height = h;
    view_w = view_h = 0;
    initialised = false;
}

void mokq_FlipPara::resizeWindow(int w, int h)
{
    setSingleViewports(w, h);
    SetSingleConversion();
}

bool mokq_FlipPara::texToScreenCoo(double px, double py, double* sx, double* sy) const
{
    if (sx)
        *sx = texToScreenXCoo(px);
    if (sy)
        *sy = texToScreenYCoo(py);
    return px >= 0 && py >= 0 && px <= image_w && py <= image_h;
}

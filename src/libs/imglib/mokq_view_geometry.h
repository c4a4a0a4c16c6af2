#pragma once

// View geometry of the image panes: which part of the image is shown where.
//
// Coordinates used here:
//  - viewport: pane pixels, x from the pane's left edge, y from its bottom
//    edge (0..viewport_width, 0..viewport_height);
//  - projection ("screen"): the coordinates of glOrtho(ortho_left,
//    ortho_right, ortho_bottom, ortho_top); here pane pixels as well;
//  - pixel / texture: image pixels, x from the image's left edge, y from its
//    bottom edge; pixel (i, j) covers [i, i+1) x [j, j+1). Rectangle
//    textures use the same numbers as texture coordinates.

// One view: a viewport and the part of the image that is visible in it.
class mokq_PanePara
{
public:
    mokq_PanePara();

    void clear();
    // Lays the view out for an image of image_w x image_h pixels shown at
    // `zoom` pane pixels per image pixel with image point (center_x,
    // center_y) at the viewport centre. Fills ortho, quad and tex. At a
    // whole-number zoom the centre is moved by less than a pane pixel so
    // that pixel edges fall on pane pixel edges; the fields keep the centre
    // actually used.
    void layout(double image_w, double image_h, double zoom, double center_x, double center_y);

    // Viewport point -> image pixel coordinates. Writes px, py also outside
    // the image; returns whether the point lies on the image.
    bool viewportToPixelCoo(double x, double y, double* px, double* py) const;
    // Viewport point -> projection coordinates.
    bool viewportToScreenCoo(double x, double y, double* sx, double* sy) const;
    // Image pixel coordinate -> projection coordinate.
    double texToScreenXCoo(double px) const;
    double texToScreenYCoo(double py) const;

    int viewport_width = 0;
    int viewport_height = 0;
    double ortho_left = 0, ortho_right = 1, ortho_bottom = 0, ortho_top = 1;
    // The visible part of the image quad, projection coordinates.
    double quad_x0 = 0, quad_x1 = 0, quad_y0 = 0, quad_y1 = 0;
    // Texture coordinates at the quad edges (tex_s0 at quad_x0, ...).
    double tex_s0 = 0, tex_s1 = 0, tex_t0 = 0, tex_t1 = 0;

    // The view itself.
    double image_w = 0, image_h = 0;
    double zoom = 1;            // pane pixels per image pixel
    double center_x = 0;        // image point at the viewport centre
    double center_y = 0;
};

// Geometry of first_pane and second_pane. One shared view (zoom and centre)
// drives all five parameter sets, so both split panes always show the same
// region at the same zoom.
class mokq_ScreenPara
{
public:
    mokq_ScreenPara();

    // Raised by the window during a frame load or a layout change: pane
    // resizes leave the geometry alone while it is set.
    bool switching = false;

    // Display mode (0, 11..17) and the size of first_pane in pixels.
    void SetFlipRatio(short display_mode, int pane_width, int pane_height);
    // Image of W x H pixels, fitted whole into the pane, centred.
    void InitFlip(int image_width, int image_height);
    void setSingleViewports();   // viewport sizes of the five sets
    void SetSingleConversion();  // quads and texture ranges from the view
    void DeInit();               // back to no image

    // New display mode and first_pane size.
    void SwitchAreaType(short display_mode, int pane_width, int pane_height);
    // A pane was resized: a fitted view fits the new size; any other keeps
    // the zoom and the image point at the centre.
    void resizeWindow(int pane_width, int pane_height);

    // Zooms about the pane centre by a fixed factor per step; negative in.
    void zViewShift(int steps);
    // Zooms as zViewShift does, about viewport point (x, y) instead (pane
    // pixels, y from the bottom, in a pane of the laid-out size): the image
    // point drawn there stays there, to within a pane pixel where a
    // whole-number zoom aligns the pixel edges, unless keeping it would take
    // the view centre off the image.
    void zViewShiftAt(int steps, double x, double y);
    // Pans by a tenth of the pane (whole pane pixels) per step, as the
    // keypad expects: dx +1 shows more of the image's left side, dy -1 more
    // of its top (the view moves towards lower image x / higher image y).
    void XYViewShift(int dx, int dy);
    // Pans by pane pixels: the window passes (-drag dx, drag dy) of a mouse
    // drag so the image point under the mouse stays under it.
    void XYViewStep(int dx, int dy);
    void viewOneToOne();         // one image pixel per pane pixel, same centre
    // Centres the image pixels [x, x + w) x [y, y + h) (y from the image
    // bottom) and zooms so they fill nine tenths of the pane, within the
    // zoom bounds.
    void viewRegion(double x, double y, double w, double h);
    void flipRecenter();         // whole image in view, centred

    double fitZoom() const;      // zoom at which the whole image fits
    // Zoom bounds of zViewShift: the image's longer side no smaller than
    // kMinImageExtent pane pixels (or the fit, if that is smaller) and at
    // most kMaxZoom pane pixels per image pixel (or the fit, if larger).
    double minZoom() const;
    double maxZoom() const;
    static constexpr double kStepFactor = 1.04;  // per zViewShift step (12 steps ~ x1.6)
    static constexpr double kMaxZoom = 128.0;    // pane pixels per image pixel
    static constexpr double kMinImageExtent = 32.0;  // pane pixels

    mokq_PanePara single;        // modes 11..15
    mokq_PanePara side_first;    // SplitHorizontally, first_pane
    mokq_PanePara side_second;   // SplitHorizontally, second_pane
    mokq_PanePara stack_first;   // SplitVertically, first_pane
    mokq_PanePara stack_second;  // SplitVertically, second_pane

    double image_width = 0;      // image size in pixels
    double image_height = 0;

    short display_mode = 0;
    int pane_width = 0;          // size of the pane(s) the sets are laid out for
    int pane_height = 0;
    double zoom = 1;             // the shared view
    double center_x = 0;
    double center_y = 0;
    bool initialised = false;
    // True while the view shows the whole image as InitFlip or flipRecenter
    // left it; a layout change or a pane resize then fits the image to the
    // new panes.
    bool fitted = false;

private:
    // Keeps the image point at the pane centre on the image, so some of
    // the image always stays in view.
    void clampCenter();
};

// Geometry of index_pane: the whole image fitted into the pane.
class mokq_FlipPara : public mokq_PanePara
{
public:
    mokq_FlipPara();

    void SetFlipRatio(int pane_width, int pane_height);
    // Image of image_width x image_height pixels; the view_width x
    // view_height pixels about its centre (the whole image when they equal
    // the image size or are not positive) are fitted into the pane.
    void InitFlip(int image_width, int image_height, int view_width, int view_height);
    void setSingleViewports(int pane_width, int pane_height);
    void SetSingleConversion();
    void DeInit();
    void resizeWindow(int pane_width, int pane_height);

    // Image pixel point -> projection point in index_pane.
    bool texToScreenCoo(double px, double py, double* sx, double* sy) const;

    int pane_w = 0;
    int pane_h = 0;
    double view_w = 0;          // image extent fitted into the pane, pixels
    double view_h = 0;
    bool initialised = false;
};

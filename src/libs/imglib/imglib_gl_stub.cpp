// Temporary bodies; each moves to its own file when it is built.
#include "mokimglib.h"

// Bodies for the texture and view-parameter classes that make no OpenGL call. The pane texture
// keeps real state, a name and a valid flag per slot, while the layout, resize and shift methods
// ignore their arguments. Coordinate conversions hand back their input, except viewportToPixelCoo,
// which reports failure.
mokq_PaneTexture::mokq_PaneTexture() { Init(); }
// OpenGL never generates texture name 0, so a cleared slot cannot be mistaken for a real texture.
void mokq_PaneTexture::Init() { for (auto& c : names) for (auto& n : c) n = 0; for (auto& c : valid) for (auto& v : c) v = false; created = false; }
void mokq_PaneTexture::initTexture() {}
void mokq_PaneTexture::Delete() {}
// The indices are not checked: c and s must lie within the array.
GLuint mokq_PaneTexture::textureName(int c, int s) const { return names[c][s]; }
bool mokq_PaneTexture::isValid(int c, int s) const { return valid[c][s]; }
// Changes the flag alone; the slot's name stays as it was.
void mokq_PaneTexture::setValid(int c, int s, bool v) { valid[c][s] = v; }
bool createFreeTexture_MI(const mokq_ImageMatrix*, const mokq_ImageMatrix*, const mokq_ImageMatrix*, int) { return false; }
mokq_DepthTexture::mokq_DepthTexture() {}
void mokq_DepthTexture::Init() {}
void mokq_DepthTexture::unloadAll() {}

mokq_PanePara::mokq_PanePara() {}
// Assigning a fresh object puts the members back to their constructed state, so the defaults live
// in one place.
void mokq_PanePara::clear() { *this = mokq_PanePara(); }
void mokq_PanePara::layout(double, double, double, double, double) {}
// Both outputs are written even though the result is false, so neither pointer may be null.
bool mokq_PanePara::viewportToPixelCoo(double, double, double* px, double* py) const { *px = 0; *py = 0; return false; }
bool mokq_PanePara::viewportToScreenCoo(double x, double y, double* sx, double* sy) const { *sx = x; *sy = y; return true; }
double mokq_PanePara::texToScreenXCoo(double px) const { return px; }
double mokq_PanePara::texToScreenYCoo(double py) const { return py; }

mokq_ScreenPara::mokq_ScreenPara() {}
void mokq_ScreenPara::SetFlipRatio(short, int, int) {}
void mokq_ScreenPara::InitFlip(int, int) {}
void mokq_ScreenPara::setSingleViewports() {}
void mokq_ScreenPara::SetSingleConversion() {}
void mokq_ScreenPara::DeInit() {}
void mokq_ScreenPara::SwitchAreaType(short, int, int) {}
void mokq_ScreenPara::resizeWindow(int, int) {}
void mokq_ScreenPara::zViewShift(int) {}
void mokq_ScreenPara::XYViewShift(int, int) {}
void mokq_ScreenPara::XYViewStep(int, int) {}
void mokq_ScreenPara::viewOneToOne() {}
void mokq_ScreenPara::flipRecenter() {}
double mokq_ScreenPara::fitZoom() const { return 1; }

mokq_FlipPara::mokq_FlipPara() {}
void mokq_FlipPara::SetFlipRatio(int, int) {}
void mokq_FlipPara::InitFlip(int, int, int, int) {}
void mokq_FlipPara::setSingleViewports(int, int) {}
void mokq_FlipPara::SetSingleConversion() {}
void mokq_FlipPara::DeInit() {}
void mokq_FlipPara::resizeWindow(int, int) {}
// Texture point (12.5, 40) gives screen point (12.5, 40) and true.
bool mokq_FlipPara::texToScreenCoo(double px, double py, double* sx, double* sy) const { *sx = px; *sy = py; return true; }

#pragma once

// std
#include <vector>

// Qt
#include <QColor>
#include <QList>

// The difference view's styles: one row per style, read by the fragment
// program's uniforms (difference_drawing.cpp), the View > Difference Style
// menu, the Shift+D cycle (in table order) and the export. A new style is
// a row here and a branch `style == id` in kDifferenceFragmentSource.
struct difference_style {
    int id;                  // kept in the options (diffStyle) and the program's `style`; never reused
    const char* object_name; // of its menu action
    const char* label_id;    // MenuView catalogue label of the menu item
    const char* status_id;   // Status catalogue label; %1 the scale text
    bool auto_scale;         // scaled by the pair's largest difference (not the gain)
    bool legend;             // draws the false-colour legend in the pane
    bool deep_export;        // exported with 16 bits per sample when the pair is 16-bit
    int map;                 // difference_map: the engine's per-pixel map drawn on the heat ramp
};

enum difference_style_id {
    GainStyle = 0, AutoStyle = 1, SignedStyle = 2, HeatMapStyle = 3, SsimMapStyle = 4, DeltaEMapStyle = 5
};
enum difference_map { NoMap = 0, SsimMap = 1, DeltaEMap = 2 };

const std::vector<difference_style>& differenceStyles();
// The row of `id`, or the first row (Gain) for an unknown id.
const difference_style& differenceStyle(int id);
// The row after `id`'s in table order, wrapping.
const difference_style& nextDifferenceStyle(int id);

// Stops of the heat map's false-colour ramp, evenly spaced from 0 to 1:
// dark blue through teal and green to yellow, ordered in lightness.
constexpr int kHeatRampStops = 9;
const QColor* heatRamp();
// The ramp's colour at t (0..1, clamped), interpolated as the program does.
QColor heatColour(double t);

// Gain steps of a pair whose largest unit value is `peak` (255 or 65535):
// powers of two from x1 below the peak, then the peak itself, at which a
// difference of one unit is full brightness.
QList<int> gainSteps(int peak);

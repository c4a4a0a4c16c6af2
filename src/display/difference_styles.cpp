// The table of difference styles and the heat map's ramp.

// std
#include <algorithm>
#include <cmath>

// Local
#include "difference_styles.h"

// Keeps the table of difference styles and the heat ramp, and answers lookups on both. The table
// and the ramp are built once as function statics, so the references and pointers handed out stay
// valid while the program runs. Lookups by id scan the table and fall back to its first row, which
// lets callers pass a stored id without checking it. heatColour interpolates between neighbouring
// ramp stops, and gainSteps lists the gains that a pair's peak allows.
const std::vector<difference_style>& differenceStyles()
{
    static const std::vector<difference_style> styles = {
        {GainStyle, "action_view_style_gain", "StyleGain", "Gain", false, false, true, NoMap},
        {AutoStyle, "action_view_style_auto", "StyleAuto", "StyleAutoStatus", true, false, true, NoMap},
        {SignedStyle, "action_view_style_signed", "StyleSigned", "StyleSignedStatus", true, false, false, NoMap},
        {HeatMapStyle, "action_view_style_heat_map", "StyleHeatMap", "StyleHeatMapStatus", true, true, false, NoMap},
        {SsimMapStyle, "action_view_style_ssim_map", "StyleSsimMap", "StyleSsimMapStatus", true, true, false,
         SsimMap},
        {DeltaEMapStyle, "action_view_style_delta_e_map", "StyleDeltaEMap", "StyleDeltaEMapStatus", true, true,
         false, DeltaEMap},
    };
    return styles;
}

const difference_style& differenceStyle(int id)
{
    const std::vector<difference_style>& styles = differenceStyles();
    for (const difference_style& style : styles)
        if (style.id == id)
            return style;
    return styles.front();
}

const difference_style& nextDifferenceStyle(int id)
{
    const std::vector<difference_style>& styles = differenceStyles();
    for (size_t i = 0; i < styles.size(); ++i)
        if (styles[i].id == id)
            return styles[(i + 1) % styles.size()];
    return styles.front();
}

const QColor* heatRamp()
{
    // Samples of a perceptually uniform blue-green-yellow map at 0, 1/8, .. 1.
    static const QColor ramp[kHeatRampStops] = {
        QColor(68, 1, 84),    QColor(71, 45, 123),  QColor(59, 82, 139),
        QColor(44, 114, 142), QColor(33, 145, 140), QColor(40, 174, 128),
        QColor(94, 201, 98),  QColor(173, 220, 48), QColor(253, 231, 37),
    };
    return ramp;
}

QColor heatColour(double t)
{
    const double at = std::min(1.0, std::max(0.0, t)) * (kHeatRampStops - 1);
    // The cap keeps i + 1 a valid stop. At t = 1, at is 8, i is 7 and f is 1, which yields the
    // last stop exactly; t = 0.3 gives i = 2 and f = 0.4.
    const int i = std::min(kHeatRampStops - 2, int(std::floor(at)));
    const double f = at - i;
    const QColor& a = heatRamp()[i];
    const QColor& b = heatRamp()[i + 1];
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * f, a.greenF() + (b.greenF() - a.greenF()) * f,
                            a.blueF() + (b.blueF() - a.blueF()) * f);
}

QList<int> gainSteps(int peak)
{
    QList<int> steps;
    // For 255 this gives 1, 2, 4 up to 128, and the peak follows as the last step. A peak of 1 or
    // less skips the loop and leaves the single step 1.
    for (int g = 1; g < peak; g *= 2)
        steps << g;
    steps << std::max(1, peak);
    return steps;
}

#pragma once

// Qt
#include <QImage>
#include <QObject>
#include <QRect>
#include <QString>
#include <QStringList>

// std
#include <vector>

class QActionGroup;
class QMenu;
class QSpinBox;
class scope_window;

// The difference view's commands: the display mode, the styles (the table
// in difference_styles.h), the gain steps, the heat map's log scale and
// the marking of differing pixels, with the style's scale in the status
// bar. The drawing is scope_pane::drawDifference (difference_drawing.cpp),
// fed by drawing().
class difference_view : public QObject
{
    Q_OBJECT

public:
    explicit difference_view(scope_window* owner);

    // What the fragment program draws with, from the options and the
    // engine's figures of the current pair (frame_measure::current()).
    // Differences are in texture units: 1 is 65535 plane values.
    struct Drawing {
        int style = 0;                 // difference_style::id
        float scale[3] = {1, 1, 1};    // per channel: gain, or 1 / largest difference
        float peak = 0;                // heat map: largest difference of the channels shown
        float unit = 1.0f / 65535;     // one image unit
        bool log_scale = false;
        bool single = false;           // one-channel view
        bool mark = false;
        float threshold = 0;           // 16-bit plane values
        int map = 0;                   // difference_map of a map style: peak is then the map value at the ramp's end
        QRect map_area;                // texels where the map has a value (hatch elsewhere)
    };
    Drawing drawing() const;

    // Enabled and checked states of the commands; the status text.
    void updateActions();
    // Menu texts of the style commands from the catalogue.
    void applyLabels();
    // The gain in effect: the stored gain, at most the pair's peak.
    int gain() const;
    // Next (+1) or previous (-1) step of gainSteps(); stays at the ends.
    // Stored with the other options.
    void stepGain(int direction);
    // Sets the style (an id of the table) and keeps it with the options.
    void setStyle(int id);
    void cycleStyle();
    // The threshold (units, 0 up to the pair's peak) of the marks and of
    // every measured figure; kept with the options. The spin box in the
    // status bar and the Shift+[ / Shift+] keys (one unit) change it.
    void setThreshold(int units);
    void stepThreshold(int direction);
    // " Diff[r,g,b]": first minus second image at plane (row, column) in
    // the images' units, "[**,**,**]" where the two do not both have a
    // pixel; empty outside the difference view.
    QString readoutSuffix(int column, int row) const;
    // The heat map's legend values at the bar's left end, middle and right
    // end, in image units; empty when the style draws no legend.
    QStringList legendValues() const;
    // The legend as drawn at the pane's bottom-right corner (null without).
    QImage legend() const;
    // The map style's values at every plane texel (row 0 at the bottom), in
    // map units (1 - SSIM, or Delta E / kDeltaEMapRange): the channel shown,
    // or the mean of the three SSIM channels in the RGB view. Made from the
    // engine's maps once per frame, style and channel; `serial` changes
    // whenever the values do. Empty without a map.
    const std::vector<float>& mapValues(quint64* serial = nullptr) const;
    // Margin of the legend from the pane's right and bottom edges, pane pixels.
    static constexpr int kLegendMargin = 8;

    // The difference as shown (style, scale, channel, marks) at the
    // images' full size, 16 bits per sample when the pair is 16-bit and the
    // style keeps them; null without a pair.
    QImage picture() const;
    // Writes picture() as a PNG; refuses a path naming either input file.
    // False, with a reason in `error`.
    bool exportPicture(const QString& path, QString* error) const;
    // The panes as shown (both in a split mode), as one image.
    QImage viewPicture() const;

    // Plane area of the pixels of `side`'s own image (its padding outside),
    // x from the left and y from the bottom of the planes, as texels.
    static QRect imageArea(const scope_window* owner, int side);

private:
    void toggleMarking(bool on);
    void storeOptions();
    // Largest unit value of the pair: 255 for two 8-bit images, else 65535.
    int peak() const;
    // The largest difference per channel in 16-bit plane values (the
    // engine's), or -1 each without a valid pair.
    void largestDifferences(int (&planes)[3], int (&units)[3]) const;
    QString statusText() const;

    scope_window* owner;
    QMenu* style_menu = nullptr;
    QSpinBox* threshold_spin = nullptr;
    QActionGroup* style_group = nullptr;
    mutable std::vector<float> map_values;
    mutable float map_largest = 0;      // largest value inside the map's area
    mutable quint64 map_generation = ~quint64(0);
    mutable int map_kind = 0;
    mutable int map_channel = -1;
    mutable quint64 map_serial = 0;
    mutable QImage legend_image;
    mutable QStringList legend_key;
};

// The difference view's commands, its styles' parameters and status text.

// std
#include <algorithm>
#include <cmath>

// Qt
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QMenu>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QSpinBox>
#include <QToolBar>

// Local
#include "chart_pane.h"
#include "difference_export.h"
#include "difference_styles.h"
#include "difference_view.h"
#include "frame_measure.h"
#include "mokq_image_delta_e.h"
#include "mokq_image_ssim.h"
#include "scope_pane.h"
#include "scope_table.h"
#include "scope_window.h"
#include "ui_scope_window.h"

// Connects the difference view's menu items, shortcuts and threshold box to handlers that change a
// setting in the window's properties, store the options and repaint the panes. drawing() turns
// those settings and the pair's current measurement into drawing parameters, which the exported
// picture and the legend share. Map styles also need mapValues(), which rebuilds its per-texel
// cache when the measurement, map kind or channel changes. updateActions() runs the other way,
// from the properties back to the controls, with signals blocked where a control would otherwise
// call its handler again.
difference_view::difference_view(scope_window* window) : QObject(window), owner(window)
{
    Ui::scope_window* ui = owner->ui;
    connect(ui->action_view_difference, &QAction::triggered, this, [this] {
        if (owner->hasImageSet())
            owner->switchDisplayMode(Difference);
        // The click toggled the check mark; the view state sets it again.
        owner->updateActionStates();
    });
    connect(ui->action_view_gain_up, &QAction::triggered, this, [this] { stepGain(+1); });
    connect(ui->action_view_gain_down, &QAction::triggered, this, [this] { stepGain(-1); });
    connect(ui->action_view_mark_differences, &QAction::toggled, this, &difference_view::toggleMarking);

    // View > Difference Style: one radio item per row of the table, the
    // cycle and the heat map's log scale.
    style_menu = new QMenu(owner);
    style_menu->setObjectName(QStringLiteral("menu_view_difference_style"));
    style_menu->menuAction()->setObjectName(QStringLiteral("menu_view_difference_style"));
    style_group = new QActionGroup(this);
    style_group->setExclusive(true);
    for (const difference_style& style : differenceStyles()) {
        QAction* item = style_menu->addAction(QString());
        item->setObjectName(QLatin1String(style.object_name));
        item->setCheckable(true);
        item->setData(style.id);
        style_group->addAction(item);
        const int id = style.id;
        // The signal is triggered, not toggled, so setting the check mark from code does not
        // choose the style again.
        connect(item, &QAction::triggered, this, [this, id] { setStyle(id); });
    }
    style_menu->addSeparator();
    QAction* next = style_menu->addAction(QString());
    next->setObjectName(QStringLiteral("action_view_next_difference_style"));
    next->setShortcut(QKeySequence(QStringLiteral("Shift+D")));
    connect(next, &QAction::triggered, this, &difference_view::cycleStyle);
    QAction* log_scale = style_menu->addAction(QString());
    log_scale->setObjectName(QStringLiteral("action_view_difference_log_scale"));
    log_scale->setCheckable(true);
    connect(log_scale, &QAction::toggled, this, [this](bool on) {
        // toggled also fires when code changes the check mark, so an unchanged value ends here
        // without storing or repainting.
        if (owner->properties->diffLogScale.getBool() == on)
            return;
        owner->properties->diffLogScale.Set(on);
        storeOptions();
        owner->repaintPanes();
        updateActions();
    });
    ui->menuView->insertMenu(ui->action_view_gain_down, style_menu);

    connect(ui->action_file_export_difference, &QAction::triggered, this, [this] {
        if (!owner->hasImageSet())
            return;
        const QString caption = owner->lookupLabel(QStringLiteral("MenuFile"), QStringLiteral("ExportDifference"));
        const QString filter = QStringLiteral("PNG (*.png)");
        // A dialog function set on the window takes the place of the file dialog.
        QString path = owner->save_file_dialog ? owner->save_file_dialog(owner, caption, QString(), filter)
                                               : QFileDialog::getSaveFileName(owner, caption, QString(), filter);
        if (path.isEmpty())
            return;
        if (QFileInfo(path).suffix().isEmpty())
            path += QStringLiteral(".png");
        QString error;
        if (exportPicture(path, &error))
            owner->view_label->setText(owner->lookupLabel(QStringLiteral("Status"), QStringLiteral("Exported")).arg(path));
        else
            owner->showWarning(error);
    });
    connect(ui->action_edit_copy_view, &QAction::triggered, this, [this] {
        const QImage view = viewPicture();
        if (view.isNull())
            return;
        QGuiApplication::clipboard()->setImage(view);
        owner->view_label->setText(owner->lookupLabel(QStringLiteral("Status"), QStringLiteral("ViewCopied")));
    });
    connect(ui->action_view_threshold_up, &QAction::triggered, this, [this] { stepThreshold(+1); });
    connect(ui->action_view_threshold_down, &QAction::triggered, this, [this] { stepThreshold(-1); });
    // The threshold beside the marking button of the view toolbar.
    threshold_spin = new QSpinBox(owner);
    threshold_spin->setObjectName(QStringLiteral("threshold_spin"));
    threshold_spin->setRange(0, 65535);
    // Without keyboard tracking the value is reported once typing is finished; entering 120 does
    // not first apply 1 and 12.
    threshold_spin->setKeyboardTracking(false);
    threshold_spin->setFocusPolicy(Qt::ClickFocus);
    const QList<QAction*> bar = ui->viewToolBar->actions();
    const int after = bar.indexOf(ui->action_view_mark_differences);
    // A null position appends the box, which is needed when the marking button is the last action
    // of the toolbar.
    QAction* spin_action = ui->viewToolBar->insertWidget(after + 1 < bar.size() ? bar[after + 1] : nullptr,
                                                         threshold_spin);
    spin_action->setObjectName(QStringLiteral("threshold_spin_action"));
    connect(threshold_spin, QOverload<int>::of(&QSpinBox::valueChanged), this, &difference_view::setThreshold);
}

// Takes the threshold in image units, 0..255 for an 8-bit pair and 0..65535 otherwise, and limits
// it to that range. The property is set before the measurement, table, chart and panes are told,
// so that what they read from it is already the new value.
void difference_view::setThreshold(int units)
{
    mokq_EnvItem& threshold = owner->properties->diffThreshold;
    units = std::max(0, std::min(units, peak()));
    // Even without a change the controls are refreshed: a request for 300 on an 8-bit pair that
    // already has 255 ends here, and the box must show 255 again.
    if (threshold.getInteger() == units) {
        updateActions();
        return;
    }
    threshold.Set(units);
    storeOptions();
    if (owner->measure)
        owner->measure->thresholdChanged();
    if (owner->table)
        owner->table->refreshAfterLoad();
    if (owner->chart)
        owner->chart->update();   // the difference histogram's threshold lines
    owner->repaintPanes();
    updateActions();
}

// Needs no range check of its own, since setThreshold limits the result: stepping down from 0
// stays at 0.
void difference_view::stepThreshold(int direction)
{
    if (owner->hasImageSet())
        setThreshold(owner->properties->diffThreshold.getInteger() + (direction > 0 ? 1 : -1));
}

// The constructor creates the style menu and its items with empty text, so they have no captions
// until this has run. Items are found by object name, which must therefore match the style table
// and the names given in the constructor.
void difference_view::applyLabels()
{
    const QString menu = QStringLiteral("MenuView");
    style_menu->setTitle(owner->lookupLabel(menu, QStringLiteral("Style")));
    for (const difference_style& style : differenceStyles())
        if (QAction* item = style_menu->findChild<QAction*>(QLatin1String(style.object_name)))
            item->setText(owner->lookupLabel(menu, QLatin1String(style.label_id)));
    for (QAction* item : style_menu->actions()) {
        if (item->objectName() == QLatin1String("action_view_next_difference_style"))
            item->setText(owner->lookupLabel(menu, QStringLiteral("NextStyle")));
        else if (item->objectName() == QLatin1String("action_view_difference_log_scale"))
            item->setText(owner->lookupLabel(menu, QStringLiteral("LogScale")));
    }
}

// Brings the controls in line with the properties and the window's state. Handlers call it after
// changing a setting, so it must not set off those handlers itself.
void difference_view::updateActions()
{
    Ui::scope_window* ui = owner->ui;
    const bool has_set = owner->hasImageSet();
    const mokq_Properties& props = *owner->properties;
    ui->action_view_difference->setEnabled(has_set);
    ui->action_view_difference->setCheckable(true);
    ui->action_view_difference->setChecked(owner->display_mode == Difference);
    // An unknown stored id yields the Gain row here, so one of the radio items is still checked.
    const difference_style& style = differenceStyle(props.diffStyle.getInteger());
    // The gain has no effect on a style that scales itself by the largest difference, so its steps
    // are disabled there.
    ui->action_view_gain_up->setEnabled(has_set && !style.auto_scale);
    ui->action_view_gain_down->setEnabled(has_set && !style.auto_scale);
    const bool marking = props.diffMarkPixels.getBool();
    if (ui->action_view_mark_differences->isChecked() != marking) {
        const QSignalBlocker quiet(ui->action_view_mark_differences);
        ui->action_view_mark_differences->setChecked(marking);
    }
    for (QAction* item : style_menu->actions()) {
        const QSignalBlocker quiet(item);
        if (item->actionGroup() == style_group)
            item->setChecked(item->data().toInt() == style.id);
        else if (item->objectName() == QLatin1String("action_view_difference_log_scale"))
            item->setChecked(props.diffLogScale.getBool());
    }
    ui->action_view_threshold_up->setEnabled(has_set);
    ui->action_view_threshold_down->setEnabled(has_set);
    {
        // Lowering the maximum from 65535 to 255 can clip the value in the box. With signals on,
        // that would reach setThreshold and overwrite the stored threshold merely because another
        // pair was loaded.
        const QSignalBlocker quiet(threshold_spin);
        // The maximum comes before the value, because the box would cut a value above its old
        // maximum.
        threshold_spin->setMaximum(peak());
        threshold_spin->setValue(props.diffThreshold.getInteger());
        threshold_spin->setEnabled(has_set);
        threshold_spin->setPrefix(owner->lookupLabel(QStringLiteral("Status"), QStringLiteral("Threshold")));
        threshold_spin->setToolTip(owner->lookupLabel(QStringLiteral("Status"), QStringLiteral("ThresholdTip")));
    }
    if (owner->view_label)
        owner->view_label->setText(owner->display_mode == Difference ? statusText() : QString());
}

// The largest value in the units the user sees. It is 255 when both images are known and have 1 to
// 8 bits; a mixed pair, a missing image or a depth of 0 counts as 16-bit.
int difference_view::peak() const
{
    const mokq_ImageInfo* i0 = owner->image_infos[0];
    const mokq_ImageInfo* i1 = owner->image_infos[1];
    const bool eight = i0 && i1 && i0->depth > 0 && i0->depth <= 8 && i1->depth > 0 && i1->depth <= 8;
    return eight ? 255 : 65535;
}

// Limits the gain for use but leaves the property alone. A stored 1000 acts as 255 on an 8-bit
// pair and as 1000 again on a 16-bit one.
int difference_view::gain() const
{
    return std::max(1, std::min(owner->properties->diffGain.getInteger(), peak()));
}

// Moves to the neighbouring entry of gainSteps, also from a value between two steps: from 100, up
// gives 128 and down gives 64.
void difference_view::stepGain(int direction)
{
    if (!owner->hasImageSet())
        return;
    const QList<int> steps = gainSteps(peak());
    const int now = gain();
    int next = now;
    if (direction > 0) {
        for (int g : steps)
            if (g > now) {
                next = g;
                break;
            }
    } else {
        // The steps ascend, so the last one below the current gain is the nearest.
        for (int g : steps)
            if (g < now)
                next = g;
    }
    // At the end of the list the gain in use stays the same, but the stored one may still lie out
    // of range, such as 1000 on an 8-bit pair. In that case the limited value is written.
    if (next == now && next == owner->properties->diffGain.getInteger())
        return;
    owner->properties->diffGain.Set(next);
    storeOptions();
    owner->repaintPanes();
    updateActions();
}

void difference_view::setStyle(int id)
{
    // Goes through the table so that an unknown id is stored as Gain's.
    const int stored = differenceStyle(id).id;
    if (owner->properties->diffStyle.getInteger() != stored) {
        owner->properties->diffStyle.Set(stored);
        storeOptions();
    }
    // Choosing a style shows it.
    if (owner->hasImageSet() && owner->display_mode != Difference)
        owner->switchDisplayMode(Difference);
    owner->repaintPanes();
    // The window's own update is used here because the display mode may have changed as well.
    owner->updateActionStates();
}

// Works through setStyle, so with a pair loaded it also switches to the difference mode, showing
// the next style and not the stored one.
void difference_view::cycleStyle()
{
    setStyle(nextDifferenceStyle(owner->properties->diffStyle.getInteger()).id);
}

void difference_view::toggleMarking(bool on)
{
    // Returns when the check mark merely follows the property, so options are stored and panes
    // repainted on real changes.
    if (owner->properties->diffMarkPixels.getBool() == on)
        return;
    owner->properties->diffMarkPixels.Set(on);
    storeOptions();
    owner->repaintPanes();
}

void difference_view::storeOptions()
{
    owner->properties->setRegEnv(owner->version.GetCompany(), owner->version.GetApplication());
}

// Fills in the largest difference per channel, as 16-bit plane values in planes and in image units
// in units. Both stay at -1 when there is no valid measurement, which callers must tell apart from
// 0, a measured pair without differences.
void difference_view::largestDifferences(int (&planes)[3], int (&units)[3]) const
{
    for (int c = 0; c < 3; ++c)
        planes[c] = units[c] = -1;
    frame_measure* measure = owner->measure;
    if (!measure || !owner->hasImageSet() || !measure->currentValid())
        return;
    const mokq_ImageDifference& d = measure->current();
    for (int c = 0; c < 3; ++c) {
        planes[c] = d.max_abs_plane[c];
        units[c] = d.channels[c].max_abs;
    }
}

// Collects what the renderer needs for one frame. Map styles return early with the map's area and
// peak, the gain style with one factor for the three channels, and the remaining styles go on to
// scale by the measured differences.
difference_view::Drawing difference_view::drawing() const
{
    const mokq_Properties& props = *owner->properties;
    Drawing out;
    const difference_style& style = differenceStyle(props.diffStyle.getInteger());
    out.style = style.id;
    out.log_scale = props.diffLogScale.getBool();
    out.mark = props.diffMarkPixels.getBool();
    // An 8-bit value v fills the 16-bit range as v * 257, since 255 * 257 = 65535. A threshold of
    // 2 units thus becomes 514 in the plane values that the marking test compares.
    const int unit_scale = peak() == 255 ? 257 : 1;
    out.unit = float(unit_scale) / 65535.0f;
    out.threshold = float(props.diffThreshold.getInteger() * unit_scale);
    // The first pane's channel decides for the whole view.
    const int channel = owner->first_pane ? owner->first_pane->channel : Rgb;
    out.single = channel != Rgb;
    if (style.map != NoMap) {
        // The engine's map on the heat ramp: 1 - SSIM from 0 to 1, Delta E
        // from 0 to the frame's largest.
        out.map = style.map;
        // Map values are spread linearly over the ramp whatever the log scale option says;
        // legendValues relies on this when it places the middle label.
        out.log_scale = false;
        const std::vector<float>& values = mapValues();
        if (!values.empty()) {
            const QRect common = imageArea(owner, 0) & imageArea(owner, 1);
            // SSIM compares windows, so pixels within half a window of the common area's edge have
            // no value of their own. They are trimmed off here and show the hatch.
            const int half = style.map == SsimMap ? kSsimWindow / 2 : 0;
            out.map_area = common.adjusted(half, half, -half, -half);
            out.peak = style.map == SsimMap ? 1.0f : map_largest;
        }
        return out;
    }
    if (!style.auto_scale) {
        for (float& s : out.scale)
            s = float(gain());
        return out;
    }
    int planes[3], units[3];
    largestDifferences(planes, units);
    int largest[3];
    // Without a measurement the -1 becomes 0. In a one-channel view the three entries repeat that
    // channel's value.
    for (int c = 0; c < 3; ++c)
        largest[c] = std::max(0, out.single ? planes[channel - 1] : planes[c]);
    for (int c = 0; c < 3; ++c) {
        // The largest difference reaches full scale: 13107 gives a factor of 5, and 13107 / 65535
        // * 5 = 1. A channel without differences gets 0, which avoids dividing by zero.
        out.scale[c] = largest[c] > 0 ? 65535.0f / float(largest[c]) : 0.0f;
        // The heat map uses one peak for the three channels, so its colours compare across them.
        out.peak = std::max(out.peak, float(largest[c]) / 65535.0f);
    }
    return out;
}

// Returns one value per plane texel, or an empty vector when the style has no map or the
// measurement is not valid. The reference is to the cache itself, whose contents change when a
// later call finds a new measurement, map kind or channel.
const std::vector<float>& difference_view::mapValues(quint64* serial) const
{
    const difference_style& style = differenceStyle(owner->properties->diffStyle.getInteger());
    const int channel = owner->first_pane ? owner->first_pane->channel : Rgb;
    frame_measure* measure = owner->measure;
    const bool valid = style.map != NoMap && measure && owner->hasImageSet() && measure->currentValid();
    const quint64 generation = measure ? measure->currentGeneration() : 0;
    if (!valid) {
        // The serial moves just when values are dropped, so repeated calls without a map leave it
        // unchanged.
        if (!map_values.empty()) {
            map_values.clear();
            ++map_serial;
        }
        // Resets the key so that the next valid measurement is rebuilt even if its generation
        // number equals the last one.
        map_generation = ~quint64(0);
    } else if (generation != map_generation || style.map != map_kind || channel != map_channel) {
        map_generation = generation;
        map_kind = style.map;
        map_channel = channel;
        map_values.clear();
        map_largest = 0;
        // Counted before the maps are checked: if they are missing or too large, the result is an
        // empty vector under a new serial.
        ++map_serial;
        const mokq_ImageMatrix& plane = owner->image_matrices[0];
        std::vector<const mokq_ImageMatrix*> maps;
        // Delta E has one map for the whole colour. SSIM has one per channel, and the RGB view
        // averages the three.
        if (style.map == DeltaEMap)
            maps.push_back(measure->currentDeltaEMap());
        else if (channel != Rgb)
            maps.push_back(measure->currentSsimMap(channel - 1));
        else
            for (int c = 0; c < 3; ++c)
                maps.push_back(measure->currentSsimMap(c));
        const bool have = std::all_of(maps.begin(), maps.end(), [&](const mokq_ImageMatrix* m) {
            return m && !m->IsEmpty() && m->rows <= plane.rows && m->columns <= plane.columns;
        });
        if (have) {
            map_values.assign(plane.Count(), 0.0f);
            // The maps sit at the top-left of the planes, as the images do.
            const int rows = maps[0]->rows, columns = maps[0]->columns, lift = plane.rows - rows;
            // Brings 16-bit values to 0..1 and averages in one factor: three maps at 65535 add up
            // to 1.
            const float scale = 1.0f / (65535.0f * float(maps.size()));
            for (int y = 0; y < rows; ++y) {
                float* line = map_values.data() + size_t(y + lift) * size_t(plane.columns);
                for (const mokq_ImageMatrix* m : maps) {
                    const unsigned short* source = m->Row(y);
                    for (int x = 0; x < columns; ++x)
                        line[x] += float(source[x]) * scale;
                }
            }
            const QRect common = imageArea(owner, 0) & imageArea(owner, 1);
            const int half = style.map == SsimMap ? kSsimWindow / 2 : 0;
            const QRect area = common.adjusted(half, half, -half, -half);
            // The peak is searched over the area that drawing() shows, so values outside it cannot
            // stretch the scale. bottom() and right() are inclusive, and an empty area skips the
            // loops.
            for (int y = area.top(); y <= area.bottom(); ++y)
                for (int x = area.left(); x <= area.right(); ++x)
                    map_largest = std::max(map_largest, map_values[size_t(y) * size_t(plane.columns) + x]);
        }
    }
    // Lets a caller find out whether the values have changed since its last call without comparing
    // them.
    if (serial)
        *serial = map_serial;
    return map_values;
}

// Builds the text for the scale in use: the overall SSIM or the largest Delta E for map styles,
// the factor for the gain style, and otherwise the largest differences in image units.
QString difference_view::statusText() const
{
    const mokq_Properties& props = *owner->properties;
    const difference_style& style = differenceStyle(props.diffStyle.getInteger());
    const QString status = QStringLiteral("Status");
    if (style.map != NoMap) {
        QString value = QStringLiteral("n/a");
        if (style.map == SsimMap && owner->measure && owner->hasImageSet()) {
            const mokq_SsimResult& ssim = owner->measure->currentSsim();
            if (ssim.valid)
                value = QString::number(ssim.overall, 'f', 4);
        } else if (style.map == DeltaEMap && !mapValues().empty()) {
            // The peak is a fraction of the map's range, so it is multiplied back to a Delta E
            // value.
            value = QString::number(drawing().peak * kDeltaEMapRange, 'f', 1);
        }
        return owner->lookupLabel(status, QLatin1String(style.status_id)).arg(value);
    }
    if (!style.auto_scale)
        return owner->lookupLabel(status, QLatin1String(style.status_id)).arg(gain());
    int planes[3], units[3];
    largestDifferences(planes, units);
    const int channel = owner->first_pane ? owner->first_pane->channel : Rgb;
    QList<int> shown;
    // The entries match what is scaled: one channel's value, the common peak of the heat map, or
    // one value per channel.
    if (channel != Rgb)
        shown << units[channel - 1];
    else if (style.id == HeatMapStyle)
        shown << std::max({units[0], units[1], units[2]});
    else
        shown << units[0] << units[1] << units[2];
    // A maximum below 0 means that nothing has been measured yet, which must not read as "no
    // difference".
    if (*std::max_element(shown.begin(), shown.end()) < 0)
        return owner->lookupLabel(status, QLatin1String(style.status_id)).arg(QStringLiteral("****"));
    if (*std::max_element(shown.begin(), shown.end()) == 0)
        return owner->lookupLabel(status, QStringLiteral("NoDifference"));
    QStringList values;
    for (int v : shown)
        values << QString::number(v);
    // Equal values are written once, 12 instead of 12/12/12. The list holds at least one entry, so
    // begin() + 1 is valid.
    if (std::equal(shown.begin() + 1, shown.end(), shown.begin()))
        values = QStringList{values.front()};
    QString text = owner->lookupLabel(status, QLatin1String(style.status_id)).arg(values.join(QLatin1Char('/')));
    if (style.legend && props.diffLogScale.getBool())
        text += owner->lookupLabel(status, QStringLiteral("LogScaleSuffix"));
    return text;
}

// Gives the labels for the start, middle and end of the ramp, in that order; legend() indexes them
// as 0, 1 and 2. Styles without a legend give an empty list.
QStringList difference_view::legendValues() const
{
    const difference_style& style = differenceStyle(owner->properties->diffStyle.getInteger());
    if (!style.legend)
        return {};
    const Drawing d = drawing();
    if (style.map != NoMap) {
        // 1 - SSIM, or Delta E 2000 up to the frame's largest.
        const double top = style.map == SsimMap ? 1.0 : double(d.peak) * kDeltaEMapRange;
        auto text = [](double v) { return v == std::floor(v) ? QString::number(v) : QString::number(v, 'f', 1); };
        return {QStringLiteral("0"), text(top / 2.0), text(top)};
    }
    const double top = double(d.peak) / double(d.unit);   // image units
    // On the log scale the middle of the bar is where log(1 + m) is half of log(1 + top), so m =
    // sqrt(1 + top) - 1: a top of 255 gives 15, not 127.5.
    const double middle = d.log_scale ? std::exp(0.5 * std::log1p(top)) - 1.0 : top / 2.0;
    auto text = [](double v) {
        // Small fractions keep one decimal, so a top of 5 has 2.5 in the middle; from 10 on,
        // values are rounded to whole numbers.
        return v < 10.0 && v != std::floor(v) ? QString::number(v, 'f', 1) : QString::number(std::lround(v));
    };
    return {QStringLiteral("0"), text(middle), text(top)};
}

// Draws the ramp with its labels and keeps the result. The texts serve as the cache key, so the
// image is drawn again when a label or the title changes and not on each call.
QImage difference_view::legend() const
{
    QStringList values = legendValues();
    if (values.isEmpty())
        return QImage();
    // Map styles name their quantity above the bar.
    const int map = differenceStyle(owner->properties->diffStyle.getInteger()).map;
    const QString title = map == NoMap ? QString()
        : owner->lookupLabel(QStringLiteral("Status"),
                             map == SsimMap ? QStringLiteral("LegendSsimMap") : QStringLiteral("LegendDeltaEMap"));
    const QStringList key = QStringList(values) << title;
    if (key == legend_key && !legend_image.isNull())
        return legend_image;
    // A bar of the ramp over its values, on a dark plate.
    const int bar_w = 128, bar_h = 10, pad = 4;
    QFont font = owner->latin_font;
    font.setPixelSize(11);
    const QFontMetrics metrics(font);
    const int text_h = metrics.height();
    const int top = title.isEmpty() ? 0 : text_h + pad;   // the title's row
    // The last label is centred on the bar's end and sticks out by half its width, so its full
    // width is added to the row. A longer title widens the plate instead.
    QImage image(std::max(bar_w + 2 * pad + metrics.horizontalAdvance(values.last()),
                          2 * pad + metrics.horizontalAdvance(title)),
                 top + bar_h + text_h + 3 * pad, QImage::Format_RGBA8888);
    image.fill(QColor(0, 0, 0, 255));
    for (int x = 0; x < bar_w; ++x) {
        // Dividing by bar_w - 1 puts the last column at t = 1, the ramp's final colour.
        const QRgb c = heatColour(double(x) / (bar_w - 1)).rgb();
        for (int y = 0; y < bar_h; ++y)
            image.setPixel(pad + x, top + pad + y, c);
    }
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    if (!title.isEmpty())
        painter.drawText(pad, pad + metrics.ascent(), title);
    const int baseline = top + 2 * pad + bar_h + metrics.ascent();
    painter.drawText(pad, baseline, values[0]);
    painter.drawText(pad + bar_w / 2 - metrics.horizontalAdvance(values[1]) / 2, baseline, values[1]);
    painter.drawText(pad + bar_w - metrics.horizontalAdvance(values[2]) / 2, baseline, values[2]);
    painter.end();
    legend_image = image;
    legend_key = key;
    return legend_image;
}

// Gathers the planes, areas and drawing parameters and renders them at image size. The result is
// null when there is no pair or when one side has no pixels.
QImage difference_view::picture() const
{
    if (!owner->hasImageSet() || imageArea(owner, 0).isEmpty() || imageArea(owner, 1).isEmpty())
        return QImage();
    difference_picture p;
    for (int i = 0; i < 6; ++i)
        p.planes[i] = &owner->image_matrices[i];
    p.areas[0] = imageArea(owner, 0);
    p.areas[1] = imageArea(owner, 1);
    p.drawing = drawing();
    // The pointer refers to the cache that drawing() has just brought up to date; it is used
    // during this call and not kept.
    if (p.drawing.map != NoMap)
        p.map = &mapValues();
    p.channel = owner->first_pane ? owner->first_pane->channel : Rgb;
    p.marker = owner->properties->diffMarkerColor.getColor();
    // 16-bit samples need both a pair above 8 bits and a style whose table row asks for them.
    p.deep = peak() == 65535 && differenceStyle(p.drawing.style).deep_export;
    return renderDifference(p);
}

// Refuses to write over either input file, then renders and saves the picture. The caller must
// pass a valid error pointer, as it is written without a test.
bool difference_view::exportPicture(const QString& path, QString* error) const
{
    const QFileInfo target(path);
    for (int side = 0; side < 2; ++side) {
        QString input;
        if (owner->currentFile(side, input) && !input.isEmpty()
            && (QFileInfo(input).absoluteFilePath() == target.absoluteFilePath()
                || (target.exists() && QFileInfo(input).canonicalFilePath() == target.canonicalFilePath()))) {
            *error = owner->lookupLabel(QStringLiteral("Status"), QStringLiteral("ExportRefused")).arg(path);
            return false;
        }
    }
    const QImage image = picture();
    if (image.isNull()) {
        *error = owner->lookupLabel(QStringLiteral("Status"), QStringLiteral("NoDifference"));
        return false;
    }
    return writeDifferencePng(image, path, error);
}

// Copies the visible panes as they are on screen, at window size, unlike picture(), which renders
// at the images' size.
QImage difference_view::viewPicture() const
{
    QList<scope_pane*> panes;
    for (scope_pane* pane : {owner->first_pane, owner->second_pane})
        if (pane && pane->isVisible())
            panes << pane;
    if (panes.isEmpty())
        return QImage();
    // Placed as they lie in the window.
    QRect box;
    for (scope_pane* pane : panes)
        box |= QRect(pane->mapTo(owner, QPoint(0, 0)), pane->size());
    QImage out(box.size(), QImage::Format_RGB32);
    out.fill(Qt::black);
    QPainter painter(&out);
    for (scope_pane* pane : panes) {
        // Repainting first makes the grabbed frame buffer show the current settings.
        pane->repaint();
        painter.drawImage(pane->mapTo(owner, QPoint(0, 0)) - box.topLeft(), pane->grabFrameBuffer());
    }
    return out;
}

// The part of a side's planes that holds its own pixels, in plane texels. The planes may be larger
// than the image: one of 60 rows in planes of 100 covers rows 40 to 99. An image that is not
// loaded gives an empty area, which callers treat as having no pixels.
QRect difference_view::imageArea(const scope_window* owner, int side)
{
    const mokq_ImageMatrix& plane = owner->image_matrices[3 * side];
    const mokq_ImageInfo* info = owner->image_infos[side];
    if (plane.IsEmpty() || !info || !info->loaded)
        return QRect();
    const int width = std::min(info->width, plane.columns);
    const int height = std::min(info->height, plane.rows);
    // The image sits at the top-left of its planes; row 0 is the bottom.
    return QRect(0, plane.rows - height, width, height);
}

// Column and row are plane texels, with row 0 at the bottom, as in imageArea. Where one image has
// no pixel, asterisks replace the numbers.
QString difference_view::readoutSuffix(int column, int row) const
{
    if (owner->display_mode != Difference)
        return QString();
    const QRect first = imageArea(owner, 0);
    const QRect second = imageArea(owner, 1);
    if (!first.contains(column, row) || !second.contains(column, row))
        return QStringLiteral(" Diff[**,**,**]");
    // Both 8-bit (or both of one depth): their units; else 16-bit values.
    const int d0 = owner->image_infos[0]->value_divisor;
    const int d1 = owner->image_infos[1]->value_divisor;
    // With equal divisors the values are shown in image units: plane values 514 and 257 with
    // divisor 257 give +1. Otherwise the raw 16-bit difference is shown.
    const int divisor = d0 == d1 && d0 > 0 ? d0 : 1;
    int values[3];
    for (int c = 0; c < 3; ++c)
        values[c] = (int(owner->image_matrices[c].Get(row, column))
                     - int(owner->image_matrices[3 + c].Get(row, column))) / divisor;
    return QString::asprintf(" Diff[%+d,%+d,%+d]", values[0], values[1], values[2]);
}

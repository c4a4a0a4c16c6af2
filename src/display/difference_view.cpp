// The difference view's commands and status text.

// std
#include <algorithm>

// Qt
#include <QAction>
#include <QLabel>

// Local
#include "difference_view.h"
#include "scope_window.h"
#include "ui_scope_window.h"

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
}

void difference_view::updateActions()
{
    Ui::scope_window* ui = owner->ui;
    const bool has_set = owner->hasImageSet();
    ui->action_view_difference->setEnabled(has_set);
    ui->action_view_difference->setCheckable(true);
    ui->action_view_difference->setChecked(owner->display_mode == Difference);
    ui->action_view_gain_up->setEnabled(has_set);
    ui->action_view_gain_down->setEnabled(has_set);
    const bool marking = owner->properties->diffMarkPixels.getBool();
    if (ui->action_view_mark_differences->isChecked() != marking) {
        const QSignalBlocker quiet(ui->action_view_mark_differences);
        ui->action_view_mark_differences->setChecked(marking);
    }
    if (owner->view_label)
        owner->view_label->setText(
            owner->display_mode == Difference
                ? owner->lookupLabel(QStringLiteral("Status"), QStringLiteral("Gain"))
                      .arg(owner->properties->diffGain.getInteger())
                : QString());
}

void difference_view::stepGain(int direction)
{
    if (!owner->hasImageSet())
        return;
    mokq_EnvItem& gain = owner->properties->diffGain;
    const QList<int>& choices = gain.choices;
    const int at = std::max(0, choices.indexOf(gain.getInteger()));
    const int next = std::min<int>(choices.size() - 1, std::max(0, at + direction));
    if (next == at)
        return;
    gain.Set(choices[next]);
    storeOptions();
    owner->repaintPanes();
    updateActions();
}

void difference_view::toggleMarking(bool on)
{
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
    const int divisor = d0 == d1 && d0 > 0 ? d0 : 1;
    int values[3];
    for (int c = 0; c < 3; ++c)
        values[c] = (int(owner->image_matrices[c].Get(row, column))
                     - int(owner->image_matrices[3 + c].Get(row, column))) / divisor;
    return QString::asprintf(" Diff[%+d,%+d,%+d]", values[0], values[1], values[2]);
}

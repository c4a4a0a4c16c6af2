/*
 * Turns menu choices, clicks and arrow keys into a chart kind and has the pane redrawn to match.
 * The shared state is chart_kind: handlers change it and call update(), and the later paint event
 * draws whatever kind is then set. Nothing is painted until setUp() has set ready. Labels, the
 * image state and the display mode come from owner, so owner has to be set before
 * createChartMenu() for the menu entries to get their texts.
 */
#include "chart_pane.h"

// std
#include <algorithm>

// Qt
#include <QAction>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPalette>
#include <QWheelEvent>

// Local
#include "scope_dock.h"
#include "scope_window.h"

namespace {

// Catalogue label IDs (class "Chart") of the kinds 1 to 9, in kind order.
const char* const kind_label_ids[9] = {
    "Histogram1", "Histogram2", "HistogramRed", "HistogramGrn",
    "HistogramBlu", "CorRed", "CorGrn", "CorBlu", "DiffHistogram",
};

// None is outside the range, so a kind that passes can safely be used as index kind - 1 into the
// nine-entry arrays.
bool isChartKind(int kind)
{
    return kind >= chart_pane::Histogram1 && kind <= chart_pane::DiffHistogram;
}

} // namespace

chart_pane::chart_pane(QWidget* parent) : QWidget(parent)
{
}

void chart_pane::setUp()
{
    QPalette pal = palette();
    QColor grey;
    grey.setRgbF(0.68, 0.68, 0.68);
    pal.setBrush(QPalette::All, QPalette::Window, QBrush(grey, Qt::SolidPattern));
    setPalette(pal);
    setAutoFillBackground(true);
    // With Ignored the layout disregards the size hint, so the dock can shrink the pane down to
    // the 50 x 50 minimum.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    setMinimumSize(50, 50);
    // A plain QWidget takes no keyboard focus; without this the arrow keys would never reach
    // keyPressEvent().
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_MouseTracking);
    chart_kind = None;
    update();
    // Setting this after update() loses no paint, since update() only queues one for the event
    // loop.
    ready = true;
}

void chart_pane::createChartMenu()
{
    for (int k = Histogram1; k <= DiffHistogram; ++k) {
        QAction* action = new QAction(QStringLiteral("Menu"), this);
        // The kind travels in the action's data for chart_menu() to read, while the array slot is
        // one lower: CorRed, kind 6, sits at index 5.
        action->setData(k);
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, &chart_pane::chart_menu);
        kind_actions[k - 1] = action;
    }
    log_count_action = new QAction(QStringLiteral("Menu"), this);
    log_count_action->setObjectName(QStringLiteral("action_chart_log_count"));
    log_count_action->setCheckable(true);
    connect(log_count_action, &QAction::toggled, this, [this] { update(); });
    relabelChartMenu();
}

void chart_pane::relabelChartMenu()
{
    // Without an owner the actions keep their placeholder text.
    if (!owner)
        return;
    for (int i = 0; i < 9; ++i) {
        if (kind_actions[i])
            kind_actions[i]->setText(owner->lookupLabel(QStringLiteral("Chart"),
                                                        QLatin1String(kind_label_ids[i])));
    }
    if (log_count_action)
        log_count_action->setText(owner->lookupLabel(QStringLiteral("Chart"), QStringLiteral("LogCount")));
}

void chart_pane::updateChartTitle()
{
    // For None the title stays as it was; the lookup below would otherwise read index -1.
    if (!owner || !owner->chart_dock || !isChartKind(chart_kind))
        return;
    owner->chart_dock->setWindowTitle(
        owner->lookupLabel(QStringLiteral("Chart"), QLatin1String(kind_label_ids[chart_kind - 1])));
}

void chart_pane::chart_menu()
{
    // sender() is set only during a signal's delivery, so a direct call of this slot does nothing.
    QAction* action = qobject_cast<QAction*>(sender());
    if (!action)
        return;
    const int k = action->data().toInt();
    if (ready && isChartKind(k)) {
        chart_kind = k;
        update();
    }
}

void chart_pane::setChartKind(int kind)
{
    // The kind is stored unchecked; drawChart() draws nothing for a value it doesn't know.
    chart_kind = kind;
    update();
}

void chart_pane::resetChartKind()
{
    chart_kind = None;
    update();
}

int chart_pane::lastCycleKind() const
{
    return owner && owner->display_mode == Difference ? DiffHistogram : CorBlu;
}

void chart_pane::nextChartKind()
{
    if (chart_kind == None)
        return;
    // Outside the difference view the last kind is 8, so both 8 and a leftover 9 wrap to
    // Histogram1; in that view 8 goes on to 9.
    chart_kind = (chart_kind >= Histogram1 && chart_kind < lastCycleKind()) ? chart_kind + 1 : Histogram1;
    update();
}

void chart_pane::previousChartKind()
{
    if (chart_kind == None)
        return;
    // Histogram1 wraps back to the last kind. DiffHistogram, 9, steps to 8 in either view, even if
    // the view has changed since it was chosen.
    chart_kind = (chart_kind > Histogram1 && chart_kind <= DiffHistogram) ? std::min(chart_kind - 1, lastCycleKind())
                                                                          : lastCycleKind();
    update();
}

void chart_pane::mousePressEvent(QMouseEvent* event)
{
    if (isChartKind(chart_kind) && event->button() == Qt::LeftButton) {
        nextChartKind();
        update();
    }
}

// The empty override leaves the event accepted, whereas QWidget's own handler would pass the wheel
// on to the parent.
void chart_pane::wheelEvent(QWheelEvent*)
{
}

// The arrow keys step the chart while it has the focus. Left and Right
// are also the window's frame shortcuts; accepting the override here keeps
// them for the chart instead.
bool chart_pane::event(QEvent* event)
{
    // Qt sends this event before it tries shortcuts; once accepted, the key arrives as a normal
    // press in keyPressEvent().
    if (event->type() == QEvent::ShortcutOverride) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
            event->accept();
            return true;
        default:
            break;
        }
    }
    return QWidget::event(event);
}

void chart_pane::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Down:
        previousChartKind();
        break;
    case Qt::Key_Up:
    case Qt::Key_Right:
        nextChartKind();
        break;
    default:
        break;
    }
    update();
}

void chart_pane::paintEvent(QPaintEvent*)
{
    if (ready)
        drawChart();
}

void chart_pane::resizeEvent(QResizeEvent*)
{
    update();
}

void chart_pane::closeEvent(QCloseEvent*)
{
    // Back at None, clicks and arrow keys have no effect until a kind is set again.
    chart_kind = None;
}

void chart_pane::contextMenuEvent(QContextMenuEvent* event)
{
    const bool enabled = owner && owner->hasImageSet();
    QMenu menu(this);
    for (QAction* action : kind_actions) {
        if (!action)
            continue;
        // The actions are in no exclusive group and triggering one toggles its check mark, so the
        // marks are rebuilt from chart_kind at each opening.
        action->setChecked(false);
        action->setEnabled(enabled);
        menu.addAction(action);
    }
    if (isChartKind(chart_kind) && kind_actions[chart_kind - 1])
        kind_actions[chart_kind - 1]->setChecked(true);
    if (log_count_action && chart_kind == DiffHistogram) {
        menu.addSeparator();
        menu.addAction(log_count_action);
    }
    // The pane owns the actions, so they outlive this local menu and serve the next one.
    menu.exec(event->globalPos());
}

// Qt
#include <QSettings>

// Local
#include "chart_pane.h"
#include "scope_table.h"
#include "scope_window.h"

// Geometry and toolbar/dock state live in QSettings(company, application)
// under "geometry" and "windowState"; the option items are stored by
// mokq_Properties in a group of their own.

void scope_window::restoreWindowState()
{
    QSettings settings(version.GetCompany(), version.GetApplication());
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    if (geometry.isEmpty() || !restoreGeometry(geometry)) {
        move(30, 30);
        resize(800, 500);
    }
    const QByteArray state = settings.value(QStringLiteral("windowState")).toByteArray();
    if (!state.isEmpty())
        restoreState(state, 0);
}

void scope_window::saveWindowState()
{
    QSettings settings(version.GetCompany(), version.GetApplication());
    settings.setValue(QStringLiteral("geometry"), saveGeometry());
    settings.setValue(QStringLiteral("windowState"), saveState(0));
}

bool scope_window::runPropertiesDialog()
{
    const int language = properties->language.getInteger();
    if (!showMokProperty_MC(version.GetCompany(), version.GetApplication(), properties, 11))
        return false;
    properties->setRegEnv(version.GetCompany(), version.GetApplication());
    if (properties->language.getInteger() != language) {
        applyMenuLabels();
        applyViewTitles();
        chart->update();
        chart->updateChartTitle();
        chart->relabelChartMenu();
        table->switchTable();
        table->relabelTableMenu();
        // applyMenuLabels() wrote the Hide text; choose Hide or Show again
        // from the docks' visibility.
        updateActionStates();
    }
    return true;
}

void scope_window::on_action_file_properties_triggered()
{
    if (runPropertiesDialog())
        repaintPanes();
}

// Qt
#include <QDataStream>
#include <QRect>
#include <QSettings>

// Local
#include "chart_pane.h"
#include "frame_measure.h"
#include "scope_table.h"
#include "scope_window.h"

// Geometry and toolbar/dock state live in QSettings(company, application)
// under "geometry" and "windowState"; the option items are stored by
// mokq_Properties in a group of their own.

namespace {

// True when `geometry` is a complete block as QWidget::saveGeometry() writes
// it (format versions 1 to 3) with a usable normal geometry. restoreGeometry()
// itself accepts a truncated block and then places the window at random.
bool isSavedGeometry(const QByteArray& geometry)
{
    QDataStream stream(geometry);
    stream.setVersion(QDataStream::Qt_4_0);
    quint32 magic = 0;
    quint16 major = 0;
    quint16 minor = 0;
    stream >> magic >> major >> minor;
    if (stream.status() != QDataStream::Ok || magic != 0x1D9D0CB || major < 1 || major > 3)
        return false;
    QRect frame_geometry;
    QRect normal_geometry;
    qint32 screen = 0;
    quint8 maximized = 0;
    quint8 full_screen = 0;
    stream >> frame_geometry >> normal_geometry >> screen >> maximized >> full_screen;
    if (major > 1) {
        qint32 screen_width = 0;
        stream >> screen_width;
    }
    if (major > 2) {
        QRect geometry_rect;
        stream >> geometry_rect;
    }
    return stream.status() == QDataStream::Ok && normal_geometry.isValid();
}

} // namespace

void scope_window::restoreWindowState()
{
    QSettings settings(version.GetCompany(), version.GetApplication());
    const QByteArray geometry = settings.value(QStringLiteral("geometry")).toByteArray();
    // A block that is not a saved geometry counts as absent.
    if (!isSavedGeometry(geometry) || !restoreGeometry(geometry)) {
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
    const int threshold = properties->diffThreshold.getInteger();
    const int alpha = properties->diffAlpha.getInteger();
    if (!showMokProperty_MC(version.GetCompany(), version.GetApplication(), properties, 11))
        return false;
    properties->setRegEnv(version.GetCompany(), version.GetApplication());
    // The threshold or the alpha mode may have changed: the figures follow.
    if (hasImageSet()) {
        if (properties->diffThreshold.getInteger() != threshold || properties->diffAlpha.getInteger() != alpha)
            measure->thresholdChanged();
        else
            measure->frameShown();
        table->refreshAfterLoad();
    }
    if (properties->language.getInteger() != language) {
        applyMenuLabels();
        applyViewTitles();
        chart->update();
        chart->updateChartTitle();
        chart->relabelChartMenu();
        table->switchTable();
        table->relabelTableMenu();
    }
    // Hide or Show (applyMenuLabels() wrote Hide), the gain in the status
    // bar and the marking command follow the new options.
    updateActionStates();
    return true;
}

void scope_window::on_action_file_properties_triggered()
{
    if (runPropertiesDialog())
        repaintPanes();
}

#pragma once

// Helpers for the window tests: a clean settings scope per test and the
// object names of menus, toolbars and actions.

// Qt
#include <QAction>
#include <QMenu>
#include <QSettings>
#include <QStringList>
#include <QToolBar>

// Local
#include "scope_window.h"

namespace shell_test {

// The settings scope of the window (company and application of the
// compiled-in version file).
inline QSettings* windowSettings()
{
    return new QSettings(QStringLiteral("Korvane"), QStringLiteral("Tweyn"));
}

inline void clearSettings()
{
    QSettings settings(QStringLiteral("Korvane"), QStringLiteral("Tweyn"));
    settings.clear();
    settings.sync();
}

// Object names of the actions, "-" for a separator.
inline QStringList actionNames(const QList<QAction*>& actions)
{
    QStringList names;
    for (QAction* action : actions)
        names << (action->isSeparator() ? QStringLiteral("-") : action->objectName());
    return names;
}

inline QAction* action(scope_window& window, const char* name)
{
    return window.findChild<QAction*>(QLatin1String(name));
}

} // namespace shell_test

// Qt
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

// Local
#include "scope_window.h"

// Loads the application's identity from an embedded resource, with built-in names as the fallback,
// and serves the Help menu's about box, help window and update check from it and the current
// settings.
mokq_Version scope_window::readVersion()
{
    mokq_Version read;
    if (!read.ReadXml(QStringLiteral(":/Files/tweyn_version.xml"))) {
        read.Clear();
        read.SetCompany(QStringLiteral("Korvane"));
        read.SetProductName(QStringLiteral("Tweyn"));
    }
    read.loaded_flag = 1;
    return read;
}

void scope_window::on_action_help_about_triggered()
{
    showMokAbout_MC(&version, properties);
}

void scope_window::on_action_help_help_triggered()
{
    // The collections lie next to the executable in the build tree, and in
    // the data directory (TWEYN_HELP_DIR, relative to the executable's)
    // once installed.
    const QString file = properties->language.getInteger() == 59 ? QStringLiteral("tweyn_jp_index.qhc")
                                                                 : QStringLiteral("tweyn_en_index.qhc");
    QString path = QCoreApplication::applicationDirPath() + QDir::separator() + file;
#ifdef TWEYN_HELP_DIR
    const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" TWEYN_HELP_DIR "/") + file);
    // The copy beside the executable wins. If neither exists, path keeps that first location, and
    // the viewer's page names it.
    if (!QFileInfo::exists(path) && QFileInfo::exists(installed))
        path = installed;
#endif
    // The old window is replaced rather than reused, so the collection follows the language in
    // force now.
    delete help_viewer;
    help_viewer = new mokq_HelpViewer(path, QStringLiteral("Tweyn"), nullptr);
    help_viewer->resize(1000, 800);
    help_viewer->show();
}

void scope_window::on_action_help_check_latest_version_triggered()
{
    if (!version_update)
        version_update = new mokq_version_update;
    // Must be set before read(), which leaves out the installed version when the pointer is null.
    version_update->version = &version;
    version_update->read(11);
}

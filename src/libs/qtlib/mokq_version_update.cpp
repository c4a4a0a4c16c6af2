// Qt
#include <QApplication>
#include <QMessageBox>

// Local
#include "mokq_labels_p.h"
#include "mokqtlib.h"

mokq_version_update::mokq_version_update(QObject* parent) : QObject(parent) {}

// This build makes no network request at all: the check would need a
// connection that the installation does not use. The user is told so, with
// the installed version, in one modal box; nothing can hang. Both languages
// are shown because the update object carries no language.
bool mokq_version_update::read(int item_set)
{
    Q_UNUSED(item_set)
    QString installed;
    if (version)
        installed = version->GetApplication() + QLatin1Char(' ') + version->versionText();

    QString text;
    for (int language : {31, 59}) {
        auto label = [language](const char* id) {
            return mokq_labels::text(QStringLiteral("Update"), QLatin1String(id), language);
        };
        if (!text.isEmpty())
            text += QStringLiteral("\n\n");
        text += label("NeedsNetwork");
        if (!installed.isEmpty())
            text += QLatin1Char('\n') + label("Installed") + QStringLiteral(": ") + installed;
    }

    QMessageBox box(QApplication::activeWindow());
    box.setObjectName(QStringLiteral("mokq_version_update"));
    box.setIcon(QMessageBox::Information);
    box.setWindowTitle(mokq_labels::text(QStringLiteral("Update"), QStringLiteral("Title"), 31));
    box.setText(text);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
    return false;
}

#pragma once

// Qt
#include <QString>

// Texts of the framework's own dialogs, Japanese for language 59 and English
// otherwise. Unknown IDs come back as the label ID. Internal to MokQtLib;
// getClassLabel_MC (mokqtlib.h) is the public entry.
namespace mokq_labels {

QString text(const QString& class_id, const QString& label_id, int language);
bool isJapanese(int language);

} // namespace mokq_labels

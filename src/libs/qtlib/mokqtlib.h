#pragma once

// MokQtLib: the application framework library.

// Qt
#include <QObject>
#include <QString>
#include <QWidget>

// Local
#include "mokq_properties.h"
#include "mokq_version.h"

// Modal dialog editing every item of `properties` in place; the last
// argument selects the item set (11: this application's eleven items).
// True when accepted; on cancel every item keeps its value.
bool showMokProperty_MC(const QString& company, const QString& application,
                        mokq_Properties* properties, int item_set);

// Modal about box: application, version, description and company in the
// language of `properties`.
void showMokAbout_MC(const mokq_Version* version, const mokq_Properties* properties);

// True when `path` names an existing file (not a directory).
bool fileExist_MC(const QString& path);

// The framework's own labels. ("Control", "Gothic") gives an installed font
// family that can show Japanese.
QString getClassLabel_MC(const QString& class_id, const QString& label_id, int language);

// Top-level help window on a QtHelp collection (.qhc): contents tree and
// page view. A missing collection shows a page naming the path it looked for.
class mokq_HelpViewer : public QWidget
{
    Q_OBJECT
public:
    mokq_HelpViewer(const QString& collection_path, const QString& title, QWidget* parent = nullptr);
    ~mokq_HelpViewer() override;

    QString collectionPath() const { return collection_path; }
    bool collectionLoaded() const;

private:
    struct Private;
    Private* d;
    QString collection_path;
};

// Release check. No network is assumed: it never blocks for long and tells
// the user what it found.
class mokq_version_update : public QObject
{
    Q_OBJECT
public:
    explicit mokq_version_update(QObject* parent = nullptr);

    const mokq_Version* version = nullptr;

    // Returns true when a newer release was found.
    bool read(int item_set);
};

// Temporary bodies; each moves to its own file when it is built.
#include <QFileInfo>
#include "mokqtlib.h"

// Supplies minimal bodies for the library's classes and functions, so that code calling them can
// link. Reading and dialogs do nothing and report failure, while version fields and setting items
// do hold values in memory. Several definitions here, such as mokq_version_update::read, have the
// same signature as ones in the library's other source files, so a program can link only one of
// the two.
mokq_Version::mokq_Version() {}
// The false result sends callers down their failure path: scope_window::readVersion() then fills
// in its built-in company and product names.
bool mokq_Version::ReadXml(const QString&) { return false; }
bool mokq_Version::ReadXmlData(const QByteArray&) { return false; }
void mokq_Version::Clear() { *this = mokq_Version(); }
void mokq_Version::SetCompany(const QString& c) { company = c; }
void mokq_Version::SetProductName(const QString& p) { product = p; }
QString mokq_Version::GetCompany() const { return company; }
QString mokq_Version::GetApplication() const { return application.isEmpty() ? product : application; }
QString mokq_Version::GetDescription(int) const { return en_description; }
// The null string appends as nothing, so text built from this shows no number.
QString mokq_Version::versionText() const { return QString(); }

// The default goes into both def and value, so an item is readable before anything is loaded, and
// def stays untouched for reset().
mokq_EnvItem::mokq_EnvItem(const QString& k, Kind kd, const QVariant& d, int mn, int mx)
    : key(k), kind(kd), def(d), value(d), min_value(mn), max_value(mx) {}
bool mokq_EnvItem::getBool() const { return value.toBool(); }
int mokq_EnvItem::getInteger() const { return value.toInt(); }
QColor mokq_EnvItem::getColor() const { return value.value<QColor>(); }
QString mokq_EnvItem::getString() const { return value.toString(); }
// The four Set overloads replace the value and report success. They do not compare it with
// min_value or max_value, nor with the item's kind. The getters convert on reading, so the text
// "12" is returned by getInteger() as 12.
bool mokq_EnvItem::Set(const QString& t) { value = t; return true; }
bool mokq_EnvItem::Set(int v) { value = v; return true; }
bool mokq_EnvItem::Set(bool v) { value = v; return true; }
bool mokq_EnvItem::Set(const QColor& v) { value = v; return true; }
void mokq_EnvItem::reset() { value = def; }
// Ignores the stored value, so the item keeps what it already holds.
void mokq_EnvItem::load(const QVariant&) {}
QVariant mokq_EnvItem::toStored() const { return value; }

// Each item gets its key, kind and default, then a range where one applies: scopeHalfSize starts
// at 64 with limits 4 and 2048. Language starts at 31, which the label code treats as English.
mokq_Properties::mokq_Properties()
    : textureSmoothing("textureSmoothing", mokq_EnvItem::Integer, 0, 0, 1),
      statSampleCount("statSampleCount", mokq_EnvItem::Integer, 10000, 0, 1000000),
      showWiperScopeLine("showWiperScopeLine", mokq_EnvItem::Bool, true),
      wiperScopeColor("wiperScopeColor", mokq_EnvItem::Color, QColor(255, 255, 0)),
      wiperScopeFixedColor("wiperScopeFixedColor", mokq_EnvItem::Color, QColor(255, 0, 255)),
      scopeHalfSize("scopeHalfSize", mokq_EnvItem::Integer, 64, 4, 2048),
      language("language", mokq_EnvItem::Integer, 31, 0, 400),
      lastImageDir1("lastImageDir1", mokq_EnvItem::String, QString()),
      lastImageDir2("lastImageDir2", mokq_EnvItem::String, QString()),
      lastFrameDir1("lastFrameDir1", mokq_EnvItem::String, QString()),
      lastFrameDir2("lastFrameDir2", mokq_EnvItem::String, QString()) {}
// With both bodies empty, settings are neither restored nor saved and last only as long as the
// object.
void mokq_Properties::InitEnv(const QString&, const QString&) {}
void mokq_Properties::setRegEnv(const QString&, const QString&) {}
QList<mokq_EnvItem*> mokq_Properties::items() { return {}; }

bool showMokProperty_MC(const QString&, const QString&, mokq_Properties*, int) { return false; }
void showMokAbout_MC(const mokq_Version*, const mokq_Properties*) {}
bool fileExist_MC(const QString& path) { return QFileInfo(path).isFile(); }
// Echoes the id for every class, so ("Control", "Gothic") gives "Gothic" and not an installed
// family.
QString getClassLabel_MC(const QString&, const QString& label_id, int) { return label_id; }

// The type must be complete before the destructor below, which deletes d through it.
struct mokq_HelpViewer::Private {};
mokq_HelpViewer::mokq_HelpViewer(const QString& p, const QString& t, QWidget* parent)
    : QWidget(parent), d(new Private), collection_path(p) { setWindowTitle(t); }
mokq_HelpViewer::~mokq_HelpViewer() { delete d; }
bool mokq_HelpViewer::collectionLoaded() const { return false; }
mokq_version_update::mokq_version_update(QObject* parent) : QObject(parent) {}
bool mokq_version_update::read(int) { return false; }

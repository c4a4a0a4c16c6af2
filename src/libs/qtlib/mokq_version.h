#pragma once

// Qt
#include <QByteArray>
#include <QString>

// Identity of the application as read from its version file
// (root element "korvane", version "1.0", one empty "Version" element).
class mokq_Version
{
public:
    mokq_Version();

    // Parses the file with QXmlStreamReader. False (and the object cleared)
    // when the file cannot be read, the root is not "korvane" version "1.0",
    // or no Version element is found.
    bool ReadXml(const QString& path);
    // The same from the file's bytes (the parser behind ReadXml).
    bool ReadXmlData(const QByteArray& xml);
    void Clear();

    void SetCompany(const QString& company);
    void SetProductName(const QString& product);
    QString GetCompany() const;
    // The application name; the product name when the file gave none.
    QString GetApplication() const;
    QString GetDescription(int language) const;   // 59 Japanese, else English
    QString versionText() const;                  // "major.minor.release"

    QString company;
    QString product;
    QString application;
    QString jp_description;
    QString en_description;
    QString module;
    QString platform;
    QString contact;
    QString website;
    QString devblog;
    quint16 major_version = 0;
    quint16 minor_version = 0;
    quint16 release_version = 0;
    quint16 year = 0;
    quint16 month = 0;
    quint16 day = 0;
    // Set to 1 by the application after loading; read by nothing here.
    quint16 loaded_flag = 0;
};

#pragma once

// Qt
#include <QByteArray>
#include <QHash>
#include <QString>

// The message catalogue: root element "korvane" with version "1.0", Class
// elements with an ID, and under each Class empty Label elements with the
// attributes ID, Jp and En. IDs and element names match case-sensitively.

// Looks a text up by streaming through `xml`. Answers the Jp text when
// `japanese`, else the En text; "" when the label has no such attribute;
// `label_id` itself when the root is wrong or the label is not found. Only
// the first Class with `class_id` is searched. Safe on any input bytes.
QString lookupCatalogueLabel(const QByteArray& xml, const QString& class_id,
                             const QString& label_id, bool japanese);

// The same catalogue parsed once. label() answers exactly what
// lookupCatalogueLabel answers on the bytes given to parse().
class MessageCatalogue
{
public:
    static MessageCatalogue parse(const QByteArray& xml);

    QString label(const QString& class_id, const QString& label_id, bool japanese) const;

private:
    struct Texts {
        QString jp;
        QString en;
    };
    // The classes a lookup can reach, each the first of its ID, holding the
    // first Label of each ID.
    QHash<QString, QHash<QString, Texts>> classes;
};

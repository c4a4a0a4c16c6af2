// Qt
#include <QXmlStreamReader>

// Local
#include "message_catalogue.h"

namespace {

// Finds Japanese or English label texts in an XML catalogue, either by streaming through the bytes
// for one label or by parsing them once into hashes keyed by class ID, then label ID. Both routes
// start with openRoot and walk the elements alike, so a change to one walk must be made to the
// other to keep their answers equal. Malformed XML just ends the walk, and what was read before it
// still counts.
const QString kRoot = QStringLiteral("korvane");
const QString kClass = QStringLiteral("Class");
const QString kLabel = QStringLiteral("Label");
const QString kId = QStringLiteral("ID");

// Reads up to the root element; true when it is korvane version 1.0.
bool openRoot(QXmlStreamReader& xml)
{
    if (!xml.readNextStartElement())
        return false;
    return xml.name() == kRoot && xml.attributes().value(QStringLiteral("version")) == QLatin1String("1.0");
}

} // namespace

QString lookupCatalogueLabel(const QByteArray& bytes, const QString& class_id,
                             const QString& label_id, bool japanese)
{
    QString result = label_id;
    const QString language = japanese ? QStringLiteral("Jp") : QStringLiteral("En");
    QXmlStreamReader xml(bytes);
    if (!openRoot(xml))
        return result;

    // Elements other than Class are descended into; the walk ends at the
    // first end tag that readNextStartElement meets outside a Class.
    while (!xml.atEnd() && xml.readNextStartElement()) {
        // An empty non-Class element ahead of a Class ends the walk: its own end tag is the next
        // one met, so the Class after it is not reached.
        if (xml.name() != kClass)
            continue;
        if (xml.attributes().value(kId) != class_id) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() != kLabel || xml.attributes().value(kId) != label_id) {
                // Consumes the element's end tag; otherwise the next readNextStartElement would
                // meet it and end the search early.
                xml.skipCurrentElement();
                continue;
            }
            result = xml.attributes().value(language).toString();
            break;
        }
        break;
    }
    return result;
}

MessageCatalogue MessageCatalogue::parse(const QByteArray& bytes)
{
    // The same walk as lookupCatalogueLabel, recording every Class that a
    // lookup for its ID would search instead of searching one of them.
    MessageCatalogue catalogue;
    QXmlStreamReader xml(bytes);
    if (!openRoot(xml))
        return catalogue;

    while (!xml.atEnd() && xml.readNextStartElement()) {
        if (xml.name() != kClass)
            continue;
        const QString id = xml.attributes().value(kId).toString();
        if (catalogue.classes.contains(id)) {
            xml.skipCurrentElement();
            continue;
        }
        // operator[] adds the entry at once, so even a Class without labels shuts out later ones
        // of its ID. The reference stays valid because nothing is inserted into classes while it
        // is in use.
        QHash<QString, Texts>& labels = catalogue.classes[id];
        while (xml.readNextStartElement()) {
            if (xml.name() == kLabel) {
                const QXmlStreamAttributes attributes = xml.attributes();
                const QString label = attributes.value(kId).toString();
                if (!labels.contains(label))
                    labels.insert(label, {attributes.value(QStringLiteral("Jp")).toString(),
                                          attributes.value(QStringLiteral("En")).toString()});
            }
            xml.skipCurrentElement();
        }
    }
    return catalogue;
}

// A miss in either hash returns the ID, while an attribute absent at parse time was stored as an
// empty text and returns that.
QString MessageCatalogue::label(const QString& class_id, const QString& label_id, bool japanese) const
{
    const auto found_class = classes.constFind(class_id);
    if (found_class == classes.constEnd())
        return label_id;
    const auto found_label = found_class->constFind(label_id);
    if (found_label == found_class->constEnd())
        return label_id;
    return japanese ? found_label->jp : found_label->en;
}

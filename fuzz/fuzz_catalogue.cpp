// Feeds arbitrary bytes to the catalogue lookup with a few fixed IDs in
// both languages. Besides surviving, the streaming lookup and the parsed
// catalogue must answer alike on any file.

// std
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Qt
#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// Local
#include "message_catalogue.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Not copied: reads past the input land in the fuzzer's redzone.
    const QByteArray xml = QByteArray::fromRawData(reinterpret_cast<const char*>(data), (int)size);
    const MessageCatalogue catalogue = MessageCatalogue::parse(xml);
    static const char* const ids[][2] = {
        {"MenuFile", "Header"},
        {"Warning", "NoFileInDir"},
        {"MenuZoom", "Zoom+"},
        {"", ""},
    };
    for (const auto& id : ids)
        for (bool japanese : {false, true}) {
            const QString class_id = QString::fromLatin1(id[0]);
            const QString label_id = QString::fromLatin1(id[1]);
            const QString streamed = lookupCatalogueLabel(xml, class_id, label_id, japanese);
            const QString parsed = catalogue.label(class_id, label_id, japanese);
            if (streamed != parsed) {
                std::fprintf(stderr, "catalogue lookups differ for %s/%s (%s): \"%s\" vs \"%s\"\n",
                             id[0], id[1], japanese ? "Jp" : "En", qPrintable(streamed), qPrintable(parsed));
                std::abort();
            }
        }
    return 0;
}

// Feeds arbitrary bytes to the version reader. Besides surviving, a refused
// file must leave the object exactly as Clear() does.

// std
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Qt
#include <QByteArray>
#include <QCoreApplication>

// Local
#include "mokq_version.h"

namespace {

bool sameFields(const mokq_Version& a, const mokq_Version& b)
{
    return a.company == b.company && a.product == b.product && a.application == b.application
        && a.jp_description == b.jp_description && a.en_description == b.en_description
        && a.module == b.module && a.platform == b.platform && a.contact == b.contact
        && a.website == b.website && a.devblog == b.devblog
        && a.major_version == b.major_version && a.minor_version == b.minor_version
        && a.release_version == b.release_version && a.year == b.year && a.month == b.month
        && a.day == b.day;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), (int)size);

    mokq_Version version;
    version.SetCompany("before");
    version.major_version = 77;
    const bool ok = version.ReadXmlData(bytes);
    if (!ok) {
        mokq_Version cleared;
        cleared.Clear();
        if (!sameFields(version, cleared)) {
            std::fprintf(stderr, "version reader refused the file but kept values\n");
            std::abort();
        }
    }
    // The accessors must work on whatever was read.
    (void)version.GetApplication().size();
    (void)version.GetDescription(59).size();
    (void)version.versionText().size();
    return 0;
}

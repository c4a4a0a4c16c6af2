// Feeds arbitrary bytes to the loader's byte-level entry and checks its
// contract, not only that it survives:
// - success: three non-empty planes of the same rows x columns, equal to
//   the info's height x width, within the pixel budget, a positive value
//   divisor and no error text;
// - failure: the planes freed (also when they held an earlier image), the
//   info cleared and an error text given.
// A broken contract aborts, so libFuzzer keeps the input.

// std
#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Qt
#include <QByteArray>
#include <QCoreApplication>
#include <QString>

// Magick++
#include <Magick++.h>

// Local
#include "mok_decode.h"
#include "mokq_image_info.h"
#include "mokq_matrix.h"

namespace {

[[noreturn]] void violated(const char* what, const QString& detail = QString())
{
    std::fprintf(stderr, "loader contract violated: %s %s\n", what, qPrintable(detail));
    std::abort();
}

// Touches the first and the last sample so that an undersized buffer shows
// up under AddressSanitizer.
unsigned touchPlane(const mokq_ImageMatrix& m)
{
    return m.data[0] + m.data[m.Count() - 1];
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // One decoding thread keeps runs reproducible and the sanitizers quiet.
    setenv("MAGICK_THREAD_LIMIT", "1", 1);
    setenv("OMP_NUM_THREADS", "1", 1);
    static QCoreApplication app(*argc, *argv);
    Magick::InitializeMagick((*argv)[0]);
    initImageLibSecurity_MI();
    // Under the sanitizers one decode at the loader's full pixel budget
    // (ImageMagick's pixel cache plus the three planes) passes the 2 GB RSS
    // limit of a run. ImageMagick's side limits only tighten, so these make
    // larger images take the loader's refusal path; the full budget is
    // exercised by the window tests.
    Magick::ResourceLimits::width(4096);
    Magick::ResourceLimits::height(4096);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Not copied: reads past the input land in the fuzzer's redzone.
    const QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(data), (int)size);

    mokq_ImageInfo info;
    mokq_ImageMatrix planes[3];
    // Earlier contents, as in the window's planes between frames.
    for (mokq_ImageMatrix& m : planes)
        if (!m.Alloc(3, 2))
            violated("test plane allocation failed");
    QString error;

    const bool ok = magickLoadImageBytes_MI(bytes, &info, &planes[0], &planes[1], &planes[2], &error);
    if (ok) {
        for (const mokq_ImageMatrix& m : planes) {
            if (m.IsEmpty())
                violated("success with an empty plane");
            if (m.rows != planes[0].rows || m.columns != planes[0].columns)
                violated("planes of different sizes");
            if (m.capacity < m.Count())
                violated("plane storage smaller than its size");
            touchPlane(m);
        }
        if (planes[0].columns != info.width || planes[0].rows != info.height)
            violated("plane size differs from the info",
                     QString("%1x%2 vs %3x%4").arg(planes[0].columns).arg(planes[0].rows)
                         .arg(info.width).arg(info.height));
        if ((qint64)info.width * info.height > kMaxImagePixels)
            violated("image over the pixel budget");
        if (info.width > 4096 || info.height > 4096)
            violated("image over the side limit set for the run");
        if (info.value_divisor <= 0)
            violated("value divisor not positive");
        if (!info.loaded)
            violated("success without the loaded flag");
        if (!error.isEmpty())
            violated("success with an error text:", error);
    } else {
        for (const mokq_ImageMatrix& m : planes)
            if (!m.IsEmpty())
                violated("failure left a plane allocated");
        if (info.loaded || info.width != 0 || info.height != 0)
            violated("failure left the info filled");
        if (error.isEmpty())
            violated("failure without an error text");
    }
    return 0;
}

#pragma once

// A shown main window with its dialogs and warnings replaced by scripts,
// and small helpers to lay out fixture files.

// std
#include <memory>
#include <vector>

// Qt
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// zlib
#include <zlib.h>

// Local
#include "mok_stage_timer.h"
#include "resources_init.h"
#include "scope_window.h"
#include "tweyn_test_support.h"

namespace frames_test {

class WindowFixture
{
public:
    // Creates and shows the window; English texts, statistics on, nearest
    // filtering. False (with a test failure) when it does not come up.
    bool create()
    {
        initTweynResources();
        window.reset(new scope_window);
        window->warning_hook = [this](const QString& text) { warnings << text; };
        window->properties->language.Set(31);
        window->properties->statSampleCount.Set(1000);
        window->properties->textureSmoothing.Set(0);
        window->resize(1000, 700);
        window->show();
        const bool exposed = QTest::qWaitForWindowExposed(window.get());
        if (!exposed)
            qWarning("window was not exposed");
        return exposed && window->shown;
    }

    void destroy() { window.reset(); }

    std::unique_ptr<scope_window> window;
    QStringList warnings;
};

// Writes a file of raw bytes that no image coder accepts.
inline bool writeGarbage(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    return file.write("this is not an image at all\n") > 0;
}

// Current file of one side as the image set names it.
inline QString sideFile(scope_window& window, int side)
{
    QString path;
    window.dual_set->getCurrentFile(side, path);
    return path;
}

// Plane sample of side s, channel c (0 red, 1 green, 2 blue) at image
// (column, row), row 0 at the bottom.
inline int sample(const scope_window& window, int side, int channel, int column, int row)
{
    const mokq_ImageMatrix& plane = window.image_matrices[3 * side + channel];
    if (!plane.IsInside(column, row))
        return -1;
    return plane.Get(row, column);
}

// A 16-bit RGB PNG of side x side from its filtered rows (one filter byte
// and side * 6 sample bytes per row), in one IDAT packed at zlib's level 1.
inline QByteArray bigPng(int side, const std::vector<unsigned char>& rows)
{
    auto be32 = [](QByteArray& out, quint32 v) {
        out.append((char)(v >> 24)).append((char)(v >> 16)).append((char)(v >> 8)).append((char)v);
    };
    auto chunk = [&](QByteArray& out, const char* type, const QByteArray& body) {
        be32(out, (quint32)body.size());
        const QByteArray typed = QByteArray(type, 4) + body;
        out += typed;
        be32(out, (quint32)crc32(0, reinterpret_cast<const Bytef*>(typed.constData()), (uInt)typed.size()));
    };
    QByteArray ihdr;
    be32(ihdr, (quint32)side);
    be32(ihdr, (quint32)side);
    ihdr.append("\x10\x02\x00\x00\x00", 5);
    uLongf packed_size = compressBound((uLong)rows.size());
    QByteArray packed((int)packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size, rows.data(), (uLong)rows.size(), 1);
    packed.resize((int)packed_size);
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", packed);
    chunk(png, "IEND", QByteArray());
    return png;
}

// Waits, running no events, until the workers decoded `sides` sides since
// the stage totals were reset (at most kHangMs); the sides decoded then.
// With no events, only the workers can start a decode meanwhile.
inline int waitForDecodedSides(int sides)
{
    QElapsedTimer waited;
    waited.start();
    while ((int)stageTotals_MI().sections[(int)mokq_Stage::Decode] < sides && waited.elapsed() < tweyn_test::kHangMs)
        QThread::yieldCurrentThread();
    return (int)stageTotals_MI().sections[(int)mokq_Stage::Decode];
}

// A side x side 16-bit noise PNG: each decode takes a good part of a
// second, and its rows compress (so zlib keeps no stored blocks).
inline bool writeSlowPng(const QString& path, int side)
{
    const size_t row_bytes = 1 + (size_t)side * 6;
    std::vector<unsigned char> rows(row_bytes * side);
    quint32 state = 12345u;
    for (size_t at = 0; at < rows.size(); ++at) {
        state = state * 1664525u + 1013904223u;
        rows[at] = at % row_bytes == 0 ? 0 : (unsigned char)((state >> 24) & (at % 2 ? 0xff : 0x3f));
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bigPng(side, rows)) > 0;
}

} // namespace frames_test

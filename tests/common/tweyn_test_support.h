#pragma once

// Shared helpers for the test executables: an isolated environment and
// fixture images written at test time with Magick++.

// std
#include <functional>

// Qt
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>

// Magick++
#include <Magick++.h>

namespace tweyn_test {

// Settings go to the test-mode locations under the private HOME that ctest
// gives every test; Magick++ is initialised once.
inline void initEnvironment(const char* argv0 = nullptr)
{
    QStandardPaths::setTestModeEnabled(true);
    // Menus stay in the window, as under Xvfb anyway: no D-Bus global menu,
    // so no D-Bus thread in the test processes.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
    static bool magick_ready = false;
    if (!magick_ready) {
        Magick::InitializeMagick(argv0);
        magick_ready = true;
    }
}

// 16-bit colour of one pixel; x from the left, y from the top as shown.
struct Rgb16 {
    unsigned short r, g, b;
};
using PixelFn = std::function<Rgb16(int x, int y)>;

// Writes a w x h image with `depth` bits per sample (8 or 16) in the given
// format ("PNG", "TIFF", "JPEG", ...). Sample values are 16-bit; for depth
// 8 use multiples of 257 to get exact 8-bit values.
inline bool writeImage(const QString& path, int w, int h, int depth, const PixelFn& fn,
                       const char* format = "PNG")
{
    try {
        Magick::Image image(Magick::Geometry(w, h), Magick::Color(0, 0, 0));
        image.type(Magick::TrueColorType);
        image.modifyImage();
        Magick::PixelPacket* px = image.getPixels(0, 0, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const Rgb16 c = fn(x, y);
                Magick::PixelPacket& p = px[(size_t)y * w + x];
                p.red = c.r;
                p.green = c.g;
                p.blue = c.b;
                p.opacity = 0;
            }
        image.syncPixels();
        image.depth(depth);
        image.magick(format);
        image.write(path.toStdString());
        return true;
    } catch (const Magick::Exception&) {
        return false;
    }
}

inline bool writeSolid(const QString& path, int w, int h, Rgb16 c, int depth = 8,
                       const char* format = "PNG")
{
    return writeImage(path, w, h, depth, [c](int, int) { return c; }, format);
}

inline unsigned short v8(int v) { return (unsigned short)(v * 257); }

// Closes the next modal widget (a message box or dialog) from a timer,
// returning its text through `text` when it is a QMessageBox.
void closeNextModal(QString* text = nullptr, int delay_ms = 50);

// Guard against calls that do not return (ms): a load that blocks, or reads
// a device or gigabytes, runs on far beyond it, while a slow, loaded
// machine stays well inside it. Not a speed figure: speed is benchmarked.
constexpr qint64 kHangMs = 20000;

} // namespace tweyn_test

#pragma once

// A shown main window with its dialogs and warnings replaced by scripts,
// and small helpers to lay out fixture files.

// std
#include <memory>

// Qt
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// Local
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

} // namespace frames_test

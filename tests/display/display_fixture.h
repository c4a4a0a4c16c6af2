#pragma once

// A real window with a pair of small images whose sides and quadrants can
// be told apart by colour, and helpers to read pane pixels.

// Qt
#include <QAction>
#include <QImage>
#include <QMouseEvent>
#include <QRect>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

// Local
#include "resources_init.h"
#include "scope_pane.h"
#include "scope_window.h"
#include "tweyn_test_support.h"

namespace display_test {

// Fixture colours, 8-bit. Side A (first image) is red-dominated, side B
// (second image) blue-dominated; every channel of every quadrant differs.
struct Quadrants {
    QRgb tl, tr, bl, br;
};
inline const Quadrants kA = {qRgb(250, 30, 60), qRgb(180, 90, 30), qRgb(210, 150, 40), qRgb(150, 40, 100)};
inline const Quadrants kB = {qRgb(40, 60, 250), qRgb(30, 110, 180), qRgb(60, 170, 220), qRgb(100, 40, 150)};

constexpr int kImageW = 160;
constexpr int kImageH = 100;

inline bool writeQuadrants(const QString& path, const Quadrants& q)
{
    return tweyn_test::writeImage(path, kImageW, kImageH, 8, [&q](int x, int y) {
        const bool left = x < kImageW / 2, top = y < kImageH / 2;
        const QRgb c = top ? (left ? q.tl : q.tr) : (left ? q.bl : q.br);
        return tweyn_test::Rgb16{tweyn_test::v8(qRed(c)), tweyn_test::v8(qGreen(c)), tweyn_test::v8(qBlue(c))};
    });
}

inline bool near(QRgb a, QRgb b, int tolerance = 4)
{
    return qAbs(qRed(a) - qRed(b)) <= tolerance && qAbs(qGreen(a) - qGreen(b)) <= tolerance
        && qAbs(qBlue(a) - qBlue(b)) <= tolerance;
}

inline QRgb grey(int level) { return qRgb(level, level, level); }

// Names a pixel: "A-tl" .. "B-br", "black", or its rgb value.
inline QString classify(QRgb c)
{
    const struct { const char* name; QRgb rgb; } known[] = {
        {"A-tl", kA.tl}, {"A-tr", kA.tr}, {"A-bl", kA.bl}, {"A-br", kA.br},
        {"B-tl", kB.tl}, {"B-tr", kB.tr}, {"B-bl", kB.bl}, {"B-br", kB.br},
        {"black", qRgb(0, 0, 0)},
    };
    for (const auto& k : known)
        if (near(c, k.rgb, 6))
            return QLatin1String(k.name);
    return QStringLiteral("rgb(%1,%2,%3)").arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c));
}

// Paints the pane now and reads its picture (y from the top).
inline QImage grabPane(scope_pane* pane)
{
    pane->repaint();
    QCoreApplication::processEvents();
    return pane->grabFrameBuffer().convertToFormat(QImage::Format_RGB32);
}

// Bounding box of the pixels that are not black: the image in the pane.
inline QRect imageBox(const QImage& picture)
{
    int x0 = picture.width(), y0 = picture.height(), x1 = -1, y1 = -1;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if ((picture.pixel(x, y) & 0xffffff) != 0) {
                x0 = qMin(x0, x);
                x1 = qMax(x1, x);
                y0 = qMin(y0, y);
                y1 = qMax(y1, y);
            }
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Point at fractions (fx, fy) of a box, y from its top.
inline QPoint at(const QRect& box, double fx, double fy)
{
    return QPoint(box.left() + int(fx * box.width()), box.top() + int(fy * box.height()));
}

// The four quadrant names seen at the quadrant centres of the image box.
inline QStringList quadrantsSeen(const QImage& picture)
{
    const QRect box = imageBox(picture);
    if (box.isEmpty())
        return {QStringLiteral("no image")};
    return {classify(picture.pixel(at(box, 0.25, 0.25))), classify(picture.pixel(at(box, 0.75, 0.25))),
            classify(picture.pixel(at(box, 0.25, 0.75))), classify(picture.pixel(at(box, 0.75, 0.75)))};
}

inline QStringList quadrantNames(const char* side)
{
    const QString s = QLatin1String(side);
    return {s + "-tl", s + "-tr", s + "-bl", s + "-br"};
}

// Mouse events sent straight to a widget (QTest::mouseMove would move the
// real cursor).
inline void sendMouse(QWidget* w, QEvent::Type type, const QPoint& pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(pos), QPointF(w->mapTo(w->window(), pos)), QPointF(w->mapToGlobal(pos)),
                      button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

inline void moveMouse(QWidget* w, const QPoint& pos, Qt::MouseButtons buttons = Qt::NoButton)
{
    sendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, buttons);
}

// A wheel turn at `pos` (widget coordinates), the pane centre by default.
inline void sendWheel(QWidget* w, int delta, QPoint pos = QPoint(-1, -1))
{
    if (pos == QPoint(-1, -1))
        pos = QPoint(w->width() / 2, w->height() / 2);
    QWheelEvent event(QPointF(pos), QPointF(w->mapToGlobal(pos)), QPoint(), QPoint(0, delta), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &event);
}

inline void sendKey(QWidget* w, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}

inline QAction* action(scope_window& w, const char* name)
{
    return w.findChild<QAction*>(QLatin1String(name));
}

// The image pair written once per test process; a_first.png sorts first.
class Pair
{
public:
    Pair()
    {
        first = dir.filePath(QStringLiteral("a_first.png"));
        second = dir.filePath(QStringLiteral("b_second.png"));
        ok = writeQuadrants(first, kA) && writeQuadrants(second, kB);
    }
    QTemporaryDir dir;
    QString first, second;
    bool ok = false;
};

// A shown window; open() loads the pair and waits until the panes can draw.
class Window
{
public:
    Window()
    {
        initTweynResources();
        window.reset(new scope_window);
        window->warning_hook = [this](const QString& text) { warnings << text; };
        window->show();
        exposed = QTest::qWaitForWindowExposed(window.get());
    }
    bool open(const Pair& pair)
    {
        return window->openImagePair(pair.first, pair.second) && window->hasImageSet();
    }
    scope_window* operator->() { return window.get(); }
    scope_window& operator*() { return *window; }

    std::unique_ptr<scope_window> window;
    QStringList warnings;
    bool exposed = false;
};

} // namespace display_test

/*
 * Marks each run of cached frames as a green bar over the parent widget. An event filter on the
 * parent keeps the strip on its bottom edge, and new ranges repaint it only when they differ.
 */
#include "cache_strip.h"

// Qt
#include <QEvent>
#include <QPainter>

cache_strip::cache_strip(QWidget* bar) : QWidget(bar)
{
    setObjectName(QStringLiteral("cache_strip"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->installEventFilter(this);
    follow();
}

void cache_strip::setRanges(int frames, const std::vector<std::pair<int, int>>& cached)
{
    if (frames == frame_count && cached == runs)
        return;
    frame_count = frames;
    runs = cached;
    update();
}

bool cache_strip::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        follow();
    return QWidget::eventFilter(watched, event);
}

void cache_strip::follow()
{
    const QWidget* bar = parentWidget();
    setGeometry(0, bar->height() - kHeight, bar->width(), kHeight);
    raise();
}

void cache_strip::paintEvent(QPaintEvent*)
{
    if (frame_count <= 0 || runs.empty())
        return;
    QPainter painter(this);
    const QColor colour(40, 160, 80);
    for (const auto& run : runs) {
        // The product is taken in 64 bits before dividing. With 100 frames on 50 pixels, the run 2
        // to 2 gives x0 = 1 and x1 = 1, so the minimum width of 1 keeps it visible.
        const int x0 = (int)((qint64)run.first * width() / frame_count);
        const int x1 = (int)((qint64)(run.second + 1) * width() / frame_count);
        painter.fillRect(x0, 0, std::max(1, x1 - x0), height(), colour);
    }
}

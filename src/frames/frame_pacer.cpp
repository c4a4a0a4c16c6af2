/*
 * Merges the work due after shown frames into spaced runs. A shown frame sets the pending flag,
 * then either posts a low-priority event or starts the timer for the rest of the interval. Both
 * end in run(), which does nothing unless the flag is still set. Calls posted behind the paint
 * bypass the flag and the interval.
 */
#include "frame_pacer.h"

// Qt
#include <QCoreApplication>
#include <QEvent>

namespace {

const QEvent::Type kRunEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
const QEvent::Type kCallEvent = static_cast<QEvent::Type>(QEvent::registerEventType());

// A call posted behind the paint.
class CallEvent : public QEvent
{
public:
    explicit CallEvent(std::function<void()> call) : QEvent(kCallEvent), call(std::move(call)) {}
    std::function<void()> call;
};

} // namespace

frame_pacer::frame_pacer(std::function<void()> work, QObject* parent) : QObject(parent), work(std::move(work))
{
    interval_timer.setSingleShot(true);
    interval_timer.setTimerType(Qt::PreciseTimer);
    connect(&interval_timer, &QTimer::timeout, this, &frame_pacer::run);
}

void frame_pacer::frameShown()
{
    pending = true;
    if (interval_timer.isActive() || posted)
        return;
    // Before the first run the interval counts as over. At 100 ms, a frame shown 30 ms after the
    // last run starts the timer with 70 ms.
    const qint64 since = since_run.isValid() ? since_run.elapsed() : interval_ms;
    if (since >= interval_ms)
        post();
    else
        interval_timer.start(int(interval_ms - since));
}

void frame_pacer::flush()
{
    if (!pending || posted)
        return;
    interval_timer.stop();
    post();
}

void frame_pacer::runNow()
{
    interval_timer.stop();
    run();
}

void frame_pacer::cancel()
{
    // An event already queued still arrives: it resets posted and finds nothing pending.
    pending = false;
    interval_timer.stop();
}

// Qt posts the repaint of a widget at low priority; an event of the same
// priority posted after it is delivered after it.
void frame_pacer::post()
{
    posted = true;
    QCoreApplication::postEvent(this, new QEvent(kRunEvent), Qt::LowEventPriority);
}

void frame_pacer::behindPaint(std::function<void()> call)
{
    QCoreApplication::postEvent(this, new CallEvent(std::move(call)), Qt::LowEventPriority);
}

bool frame_pacer::event(QEvent* event)
{
    if (event->type() == kCallEvent) {
        static_cast<CallEvent*>(event)->call();
        return true;
    }
    if (event->type() != kRunEvent)
        return QObject::event(event);
    posted = false;
    run();
    return true;
}

void frame_pacer::run()
{
    if (!pending)
        return;
    // Cleared before the work, so a frame shown during it becomes due again instead of being lost.
    pending = false;
    since_run.start();
    work();
}

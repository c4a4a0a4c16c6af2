/*
 * Plays a sequence by elapsed clock time rather than by counting timer shots. Each tick() works
 * out which step is due, asks for its frame with wantFrame() and arms the timer for the next step,
 * so a late tick skips frames instead of slowing playback down. The owner answers through
 * frameShown(), which feeds the counts and reachedRate(). During a pre-roll the asked step stays
 * at 0 until startClock() sets started_at, from which all later due times are measured.
 */
#include "frame_player.h"

// std
#include <algorithm>
#include <cmath>

// Qt
#include <QElapsedTimer>

namespace {

// Figures are announced at most this often, in ms.
constexpr qint64 kFiguresInterval = 250;

qint64 steadyMs()
{
    // Started once, on the first call, so all players using this default clock share one zero
    // point.
    static QElapsedTimer clock = [] {
        QElapsedTimer c;
        c.start();
        return c;
    }();
    return clock.elapsed();
}

} // namespace

frame_player::frame_player(QObject* parent) : QObject(parent), now(steadyMs)
{
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    connect(&timer, &QTimer::timeout, this, &frame_player::tick);
}

void frame_player::setClock(Clock clock, bool with_timer)
{
    now = clock ? std::move(clock) : Clock(steadyMs);
    use_timer = with_timer;
    if (!use_timer)
        timer.stop();
}

void frame_player::start(int first, int frames, int direction, double rate, bool loop)
{
    // Runs before the arguments are checked, so a refused start() still ends the playback in
    // progress.
    stop();
    if (frames <= 0 || first < 0 || first >= frames)
        return;
    active = true;
    first_frame = first;
    frame_count = frames;
    step = direction < 0 ? -1 : 1;
    fps = std::min(120.0, std::max(1.0, rate));
    looping = loop;
    started_at = now();
    preroll_from = started_at;
    prerolling = preroll_bound > 0;
    // Step -1, marked as shown, keeps the first tick() from counting a skipped frame.
    asked_step = -1;
    asked_shown = true;
    shown_count = 0;
    skipped_count = 0;
    shown_times.clear();
    figures_at = started_at;
    tick();
}

void frame_player::startClock()
{
    if (!active || !prerolling)
        return;
    prerolling = false;
    // With a pre-roll from 1000 and a bound of 500, a call at 1530 starts the clock at 1500, not
    // 1530.
    started_at = std::min(now(), preroll_from + preroll_bound);
    figures_at = started_at;
    // The first frame, shown before, counts as shown at the clock's start.
    shown_times.clear();
    if (asked_shown && asked_step == 0)
        shown_times.push_back(started_at);
    tick();
}

void frame_player::stop()
{
    timer.stop();
    if (!active)
        return;
    // Cleared before the signals, so a slot that calls stop() again returns early.
    active = false;
    emit figuresChanged();
    emit stopped();
}

// Steps since the start whose time has come.
int frame_player::dueStep() const
{
    // The small term keeps a product that rounding left just under a whole step from counting as
    // the step before.
    return (int)std::floor((double)(now() - started_at) * fps / 1000.0 + 1e-9);
}

void frame_player::tick()
{
    if (!active)
        return;
    if (prerolling) {
        if (asked_step < 0) {
            asked_step = 0;
            asked_shown = false;
            emit wantFrame(frameAtStep(0));
            // The owner may have started the clock meanwhile (frames held).
            if (!active || !prerolling)
                return;
        }
        if (now() - preroll_from < preroll_bound) {
            schedule();
            return;
        }
        // startClock() ticks on.
        startClock();
        // startClock() has already called tick() with the pre-roll over.
        return;
    }
    int due = dueStep();
    // Frames left before the end in the direction of play.
    const int room = step > 0 ? frame_count - 1 - first_frame : first_frame;
    bool ends = false;
    // The last frame keeps its full duration: with 10 frames played forward from 0, room is 9 and
    // playback ends when step 10 falls due.
    if (due > room && !looping) {
        due = room;
        ends = true;
    }
    // If step 4 was asked for but never shown and step 7 is due, 2 + 1 = 3 frames are skipped.
    if (due != asked_step) {
        // Frames whose time passed unseen: those stepped over, and the one
        // asked for last when it was never shown.
        if (asked_step >= 0)
            skipped_count += std::max(0, due - asked_step - 1) + (asked_shown ? 0 : 1);
        asked_step = due;
        asked_shown = false;
        emit wantFrame(frameAtStep(due));
    }
    if (ends) {
        // The last frame stays asked for; playback ends once it is its time.
        timer.stop();
        active = false;
        emit figuresChanged();
        emit stopped();
        return;
    }
    schedule();
}

int frame_player::frameAtStep(int steps) const
{
    if (frame_count <= 0 || steps < 0)
        return -1;
    const int room = step > 0 ? frame_count - 1 - first_frame : first_frame;
    if (!looping && steps > room)
        return -1;
    const int index = first_frame + step * steps;
    // The remainder of a negative index is negative in C++, hence the second one: 5 frames
    // backwards from 1 give index -2 at step 3, which becomes frame 3.
    return ((index % frame_count) + frame_count) % frame_count;
}

qint64 frame_player::dueAt(int steps) const
{
    if (prerolling)
        return -1;
    // Rounded up so that dueStep() has reached the step by then: at 24 fps step 1 is due at 42 ms,
    // as 41 ms still gives step 0.
    return started_at + (qint64)std::ceil(steps * 1000.0 / fps);
}

void frame_player::schedule()
{
    if (!use_timer || !active)
        return;
    const qint64 next_at = prerolling ? preroll_from + preroll_bound : dueAt(asked_step + 1);
    timer.start((int)std::max<qint64>(0, next_at - now()));
}

void frame_player::frameShown(int index)
{
    // Does not test active, so the last frame still counts when it is shown after playback ended.
    if (asked_step < 0 || asked_shown)
        return;
    int asked = first_frame + step * asked_step;
    asked = ((asked % frame_count) + frame_count) % frame_count;
    // A late report of an earlier frame is ignored.
    if (index != asked)
        return;
    asked_shown = true;
    ++shown_count;
    const qint64 t = now();
    shown_times.push_back(t);
    while (!shown_times.empty() && shown_times.front() <= t - 1000)
        shown_times.pop_front();
    if (t - figures_at >= kFiguresInterval) {
        figures_at = t;
        emit figuresChanged();
    }
}

double frame_player::reachedRate() const
{
    if (shown_times.size() < 2)
        return 0;
    const qint64 span = shown_times.back() - shown_times.front();
    if (span <= 0)
        return 0;
    // Counts intervals, not frames: 25 times spanning 960 ms give 24 * 1000 / 960 = 25.
    return (double)(shown_times.size() - 1) * 1000.0 / (double)span;
}

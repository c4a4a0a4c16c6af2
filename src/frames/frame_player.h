#pragma once

// std
#include <algorithm>
#include <deque>
#include <functional>

// Qt
#include <QObject>
#include <QTimer>

// Keeps time for playing a sequence: from the moment its clock starts,
// frame `first + direction * k` is due k / rate seconds later. When a
// frame's time comes, wantFrame() asks for it; the owner reports each frame
// it shows with frameShown(). Frames whose time passed before they could be
// asked for or shown are skipped and counted. At an end playback loops or
// stops.
// With a pre-roll (setPreRoll), start() asks for the first frame at once
// (the one on screen) but the clock starts only once the owner says the
// frames ahead are ready (startClock()) or the pre-roll's bound passed, as
// players fill their buffers before they run; the figures count from the
// clock's start.
class frame_player : public QObject
{
    Q_OBJECT

public:
    // Milliseconds of a steady clock.
    using Clock = std::function<qint64()>;

    explicit frame_player(QObject* parent = nullptr);

    // The clock time is read from (tests give their own); by default a
    // steady clock. With `timer` false nothing runs by itself: tick() does.
    void setClock(Clock clock, bool timer = true);

    // Plays frames 0..frames-1 from `first` in `direction` (+1, -1) at
    // `rate` frames per second (clamped to 1..120). The first frame is due
    // at once; the clock runs from then, or after the pre-roll.
    void start(int first, int frames, int direction, double rate, bool loop);
    // Longest wait, ms of the clock, between start() and the clock's start;
    // 0 (the default): no pre-roll, the clock starts with start().
    void setPreRoll(qint64 bound_ms) { preroll_bound = std::max<qint64>(0, bound_ms); }
    qint64 preRoll() const { return preroll_bound; }
    // Playing, the clock not started yet.
    bool preRolling() const { return active && prerolling; }
    // Ends the pre-roll: the clock starts now, or when the bound passed if
    // that was earlier (a look at the clock came late).
    void startClock();
    void stop();
    bool playing() const { return active; }
    int direction() const { return step; }
    double rate() const { return fps; }
    bool loops() const { return looping; }

    // The clock now, in ms.
    qint64 clockNow() const { return now(); }
    // Steps since the start of the frame asked for last (-1 before any).
    int askedStep() const { return asked_step; }
    // The frame `steps` steps from the start, and the clock time it is due
    // at (ms); -1 for a step past the end when not looping, and for the
    // time while pre-rolling (none yet).
    int frameAtStep(int steps) const;
    qint64 dueAt(int steps) const;

    // The owner showed frame `index`.
    void frameShown(int index);
    // Looks at the clock: asks for the frame due now, if not asked for yet;
    // ends a pre-roll whose bound passed.
    void tick();

    // Since start(): frames shown (the first one included), frames skipped, and the rate reached
    // over the last second (frames shown per second), 0 before a second of
    // showing.
    int shown() const { return shown_count; }
    int skipped() const { return skipped_count; }
    double reachedRate() const;

signals:
    void wantFrame(int index);
    // Playback ended at the last frame (no loop), or stop() was called.
    void stopped();
    // The figures changed; at most a few times a second.
    void figuresChanged();

private:
    void schedule();
    int dueStep() const;

    Clock now;
    bool use_timer = true;
    QTimer timer;
    bool active = false;
    int first_frame = 0;
    int frame_count = 0;
    int step = 1;
    double fps = 24;
    bool looping = false;
    qint64 started_at = 0;      // the clock's start (the first frame's time)
    qint64 preroll_bound = 0;
    bool prerolling = false;
    qint64 preroll_from = 0;    // start() of a pre-roll
    int asked_step = -1;    // steps since start of the frame asked for last
    bool asked_shown = true;
    int shown_count = 0;
    int skipped_count = 0;
    std::deque<qint64> shown_times;  // clock of the frames shown in the last second
    qint64 figures_at = 0;
};

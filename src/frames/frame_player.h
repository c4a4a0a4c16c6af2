#pragma once

// std
#include <deque>
#include <functional>

// Qt
#include <QObject>
#include <QTimer>

// Keeps time for playing a sequence: from the moment playback starts, frame
// `first + direction * k` is due k / rate seconds later. When a frame's time
// comes, wantFrame() asks for it; the owner reports each frame it shows with
// frameShown(). Frames whose time passed before they could be asked for or
// shown are skipped and counted. At an end playback loops or stops.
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
    // at once.
    void start(int first, int frames, int direction, double rate, bool loop);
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
    // at (ms); -1 for a step past the end when not looping.
    int frameAtStep(int steps) const;
    qint64 dueAt(int steps) const;

    // The owner showed frame `index`.
    void frameShown(int index);
    // Looks at the clock: asks for the frame due now, if not asked for yet.
    void tick();

    // Since start(): frames shown, frames skipped, and the rate reached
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
    qint64 started_at = 0;
    int asked_step = -1;    // steps since start of the frame asked for last
    bool asked_shown = true;
    int shown_count = 0;
    int skipped_count = 0;
    std::deque<qint64> shown_times;  // clock of the frames shown in the last second
    qint64 figures_at = 0;
};

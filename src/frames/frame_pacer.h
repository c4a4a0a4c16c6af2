#pragma once

// std
#include <functional>

// Qt
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// Runs the work a shown frame asks for that does not change the picture
// (statistics, chart, tables) after the picture is painted, and at most once
// per interval while frames keep coming. The first frame after a pause gets
// its run behind the paint the window posted already (an event of the low
// priority Qt posts paints with); frames within the interval of the last
// run are coalesced into one run when the interval is over, for the frame
// shown by then. Lives on the GUI thread.
class frame_pacer : public QObject
{
    Q_OBJECT

public:
    // Milliseconds between two runs while frames keep coming: stepping,
    // and playing (where the frames come at their rate and the runs would
    // take from them).
    static constexpr int kIntervalMs = 100;
    static constexpr int kPlayingIntervalMs = 250;

    explicit frame_pacer(std::function<void()> work, QObject* parent = nullptr);

    // Milliseconds between runs from now on (kIntervalMs at first).
    void setInterval(int ms) { interval_ms = ms; }
    // A frame was shown: its work is due.
    void frameShown();
    // Nothing more is coming: work still due runs behind the paint now
    // rather than at the end of the interval.
    void flush();
    // Work still due runs now.
    void runNow();
    // Work due is dropped (the set it belongs to is closed).
    void cancel();
    // Work is due and has not run yet.
    bool due() const { return pending; }
    // Runs `call` once behind the paints posted so far, as the work's run
    // behind the paint; dropped with the pacer.
    void behindPaint(std::function<void()> call);

protected:
    bool event(QEvent* event) override;

private:
    void post();
    void run();

    std::function<void()> work;
    QTimer interval_timer;   // the rest of the interval since the last run
    QElapsedTimer since_run; // invalid until the first run
    bool pending = false;
    bool posted = false;     // a run behind the paint is queued
    int interval_ms = kIntervalMs;
};

#pragma once

// std
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

// Qt
#include <QObject>
#include <QString>
#include <QVector>

// Local
#include "mokq_image_compare.h"

class QProgressBar;
class scope_window;

// Measured differences of one frame of the sequence.
struct frame_difference {
    int frame = -1;              // 0-based frame index
    QString files[2];            // bare file names, empty where a side has none
    bool measured = false;       // a result (or a failure) has arrived
    bool loaded = false;         // both files decoded and compared
    QString failure;             // path that failed to load, when not loaded
    mokq_ImageDifference result;
};

// The comparison figures of the window: the current pair after every frame
// load, and the whole sequence measured in the background on worker
// threads (each decodes one frame pair and compares it on its own thread).
// Results stay while the image set stays open; a new or closed set drops
// them. Everything but the workers runs on the GUI thread.
class frame_measure : public QObject
{
    Q_OBJECT

public:
    explicit frame_measure(scope_window* owner);
    ~frame_measure() override;

    // The current pair, in the threshold of the options, measured when
    // first asked for after a frame was shown or the options changed:
    // false (and no figures) when a side has no image.
    void frameShown() { current_stale = true; }
    bool currentValid();
    const mokq_ImageDifference& current();

    // Background measurement of every frame: false when no directory pair
    // is open or a run is going on.
    bool start();
    void stop();
    bool running() const { return run != nullptr; }
    // Stops and forgets every result (the image set closed).
    void clear();

    const QVector<frame_difference>& frames() const { return results; }
    int measuredCount() const { return measured; }
    // Nearest frame after (+1) or before (-1) `from` whose measurement found
    // pixels beyond the threshold; -1 when there is none.
    int differingFrame(int from, int direction) const;
    bool gotoDifferingFrame(int direction);

    void updateActions();

signals:
    // A frame's result arrived, or a run ended.
    void resultsChanged();

private slots:
    void takeResults();

private:
    struct Run;
    void finishRun();
    void retire();

    void measureCurrent();

    scope_window* owner;
    bool current_stale = true;
    bool current_valid = false;
    mokq_ImageDifference current_result;
    QProgressBar* progress = nullptr;
    QVector<frame_difference> results;
    int measured = 0;
    std::shared_ptr<Run> run;
    // Workers of stopped runs: they finish their current frame, post a
    // result that is dropped and end; joined at the next start or on exit.
    std::vector<std::thread> retiring;
};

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
#include "mokq_difference_histogram.h"
#include "mokq_image_compare.h"
#include "mokq_image_delta_e.h"
#include "mokq_image_ssim.h"
#include "mokq_matrix.h"

class QLabel;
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
    mokq_SsimResult ssim;        // invalid for images below the SSIM window
    mokq_DeltaEResult delta_e;
    int alpha_mode = 0;          // the options' alpha mode it was measured in (mokq_Properties::diffAlpha)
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
    void frameShown();
    bool currentValid();
    const mokq_ImageDifference& current();
    // SSIM and CIEDE2000 of the current pair, measured when first asked
    // for after a frame was shown (only the Differences table asks).
    const mokq_SsimResult& currentSsim();
    const mokq_DeltaEResult& currentDeltaE();
    // Per-pixel maps of the current pair for the difference view, laid out
    // as the planes (row 0 at the bottom), made when first asked for after
    // a frame was shown: 1 - SSIM of `channel` (0..2, red to blue) and
    // Delta E / kDeltaEMapRange, 0..65535 for 0..1. nullptr when a side has
    // no image or the engine gives no map.
    const mokq_ImageMatrix* currentSsimMap(int channel);
    const mokq_ImageMatrix* currentDeltaEMap();
    // Changes whenever the current pair is measured again (a new frame or
    // options), so a copy of its figures or maps knows it is stale.
    quint64 currentGeneration() const { return generation; }
    // The current pair's histogram of signed differences, made when first
    // asked for after a frame was shown; nullptr when a side has no image.
    const mokq_DifferenceHistogram* currentHistogram();

    // Background measurement of every frame: false when no directory pair
    // is open or a run is going on.
    bool start();
    void stop();
    bool running() const { return run != nullptr; }
    // Stops and forgets every result (the image set closed).
    void clear();

    // The threshold or the alpha mode of the options changed: the current
    // pair is measured again when next asked for, and the rows of the
    // sequence are measured again in the background (each keeps its old
    // figures, and the threshold they were made with, until its new result
    // arrives).
    void thresholdChanged();

    const QVector<frame_difference>& frames() const { return results; }
    int measuredCount() const { return measured; }
    // A pair differs when its images differ in size or a sample differs by
    // more than `threshold` (units). Decided from the largest difference,
    // so a row measured with another threshold still answers rightly.
    static bool pairDiffers(const mokq_ImageDifference& d, int threshold);
    // A measured row that loaded and differs by the options' criterion: a
    // pixel beyond the threshold, an SSIM below the limit, or a mean Delta E
    // above the limit.
    bool frameDiffers(const frame_difference& row) const;
    // Frames measured, and those of them that differ.
    int differingCount() const;
    // Nearest frame after (+1) or before (-1) `from` that differs; -1 when
    // there is none.
    int differingFrame(int from, int direction) const;
    // Goes there, or says in the status bar that there is none.
    bool gotoDifferingFrame(int direction);

    void updateActions();

signals:
    // A frame's result arrived, or a run ended.
    void resultsChanged();

private slots:
    void takeResults();

private:
    struct Run;
    // Starts the workers over every frame; `keep` leaves the rows as they
    // are until their new results arrive.
    bool launch(bool keep);
    void finishRun();
    void retire();

    // The shown pair for the engine, with the alpha planes the options'
    // mode looks at (read once per frame shown) and the options' threshold
    // and mode: false when a side's alpha cannot be read.
    bool comparedPair(mokq_CompareSide (&sides)[2], mokq_CompareOptions* options);
    void measureCurrent();
    void measurePerceptual();
    // The status bar's "n of m frames differ", or the last note.
    void updateSummary();

    scope_window* owner;
    bool current_stale = true;
    bool alpha_stale = true;
    bool alpha_ok = false;
    mokq_ImageMatrix shown_alpha[2];   // empty where a side's alpha is not compared
    bool current_valid = false;
    mokq_ImageDifference current_result;
    mokq_SsimResult current_ssim;
    mokq_DeltaEResult current_delta_e;
    bool perceptual_stale = true;
    quint64 generation = 0;
    bool ssim_map_stale = true;
    bool ssim_map_valid = false;
    mokq_ImageMatrix ssim_map[3];
    bool delta_e_map_stale = true;
    bool delta_e_map_valid = false;
    mokq_ImageMatrix delta_e_map;
    bool histogram_stale = true;
    bool histogram_valid = false;
    mokq_DifferenceHistogram current_histogram;
    QProgressBar* progress = nullptr;
    QLabel* summary = nullptr;
    QString note;   // why the last step to a differing frame went nowhere
    QVector<frame_difference> results;
    int measured = 0;
    std::shared_ptr<Run> run;
    // Workers of stopped runs: they finish their current frame, post a
    // result that is dropped and end; joined at the next start or on exit.
    std::vector<std::thread> retiring;
};

#pragma once

// std
#include <utility>
#include <vector>

// Qt
#include <QWidget>

// A thin strip along the bottom edge of the frame bar that marks the
// frames held in the frame cache, as playback tools do. It lies over its
// parent and follows the parent's size.
class cache_strip : public QWidget
{
    Q_OBJECT

public:
    // Strip height in pixels.
    static constexpr int kHeight = 3;

    explicit cache_strip(QWidget* bar);

    // Runs of cached frames (first and last, 0-based) of `frames` frames.
    void setRanges(int frames, const std::vector<std::pair<int, int>>& runs);
    const std::vector<std::pair<int, int>>& ranges() const { return runs; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void follow();

    int frame_count = 0;
    std::vector<std::pair<int, int>> runs;
};

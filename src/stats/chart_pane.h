#pragma once

// Qt
#include <QWidget>

class QAction;
class scope_window;

// Histograms and correlation scatters of the current frame pair, drawn from
// the window's frame_stat.
class chart_pane : public QWidget
{
    Q_OBJECT

public:
    enum ChartKind {
        None = 0,
        Histogram1 = 1,
        Histogram2 = 2,
        HistogramRed = 3,
        HistogramGrn = 4,
        HistogramBlu = 5,
        CorRed = 6,
        CorGrn = 7,
        CorBlu = 8,
        // Signed differences first minus second per channel; in the
        // difference view it follows CorBlu in the Left/Right cycle.
        DiffHistogram = 9,
    };

    explicit chart_pane(QWidget* parent = nullptr);

    void setUp();
    void createChartMenu();
    void relabelChartMenu();
    void updateChartTitle();
    void setChartKind(int kind);
    int kind() const { return chart_kind; }
    void resetChartKind();
    void nextChartKind();
    void previousChartKind();

    QAction* kind_actions[9] = {};
    // The difference histogram's count axis: log10(1 + count) when checked.
    QAction* log_count_action = nullptr;
    scope_window* owner = nullptr;
    bool ready = false;

public slots:
    void chart_menu();

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void drawChart();
    void drawChartBackground();
    void drawImageHistogram();
    void drawChannelHistogram();
    void drawCorrelation();
    void drawDifferenceHistogram();
    // The last kind of the Left/Right cycle: DiffHistogram in the
    // difference view, else CorBlu.
    int lastCycleKind() const;
    int chart_kind = None;
};

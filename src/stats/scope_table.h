#pragma once

// Qt
#include <QTableWidget>

class QAction;
class QTimer;
class scope_window;
struct frame_difference;

// The data table of the statistics dock: frame files, image properties,
// image statistics, OpenGL information or supported formats.
class scope_table : public QTableWidget
{
    Q_OBJECT

public:
    enum TableKind : short {
        Files = 0,
        Prop = 1,
        Stats = 3,
        OpenGL = 4,
        Formats = 5,
        Diffs = 6,
    };
    // What a row of the Differences table stands for (Qt::UserRole of its
    // first item): the bounding box, or a measured frame (then the frame
    // index is in kFrameRole).
    static constexpr int kRowRole = Qt::UserRole;
    static constexpr int kFrameRole = Qt::UserRole + 1;
    // True on the Image List rows of frames measured to differ.
    static constexpr int kDiffersRole = Qt::UserRole + 2;
    // Set on the number item of an Image List row whose frame is cached.
    static constexpr int kCachedRole = Qt::UserRole + 3;
    enum DiffRow { FigureRow = 1, BoxRow = 2, FrameHeadingRow = 3, FrameRow = 4, TitleRow = 5, PairHeadingRow = 6 };
    // Columns of the measured frames' rows (kFrameRole of a heading cell).
    enum FrameColumnId {
        FrameColumn = 0, StatusColumn = 1, MaxColumn = 2, DifferingColumn = 3, PsnrColumn = 4, BoxColumn = 5,
        SsimColumn = 6, DeltaEColumn = 7
    };

    explicit scope_table(QWidget* parent = nullptr);

    void createTableMenu();
    void relabelTableMenu();
    void setTableKind(TableKind kind);
    TableKind kind() const { return table_kind; }
    void switchTable();
    // After a frame load: the per-frame tables are rebuilt, the file list
    // of the same set only marks the current row; a table not on screen
    // is rebuilt when it is shown again.
    void refreshAfterLoad();
    // Shows the Image List rows of the frames in the frame cache with a
    // green number.
    void markCachedFrames();
    void setUpColumns();
    // Full statistics are shown: the frame loader has them computed by its
    // workers.
    bool showsStatistics() const;

    QAction* prop_action = nullptr;
    QAction* files_action = nullptr;
    QAction* stat_action = nullptr;
    QAction* opengl_action = nullptr;
    QAction* formats_action = nullptr;
    QAction* diffs_action = nullptr;
    bool shown = false;
    scope_window* owner = nullptr;

public slots:
    void image_files();
    void image_prop();
    void image_stat();
    void opengl_info();
    void supported_formats();
    void differences();
    // Measurements changed: the Differences table is rebuilt soon after
    // (results of a run arrive many per second).
    void differencesChanged();

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void applyTableStyleSheet();
    void fillFiles();
    void fillProperties();
    void fillStatistics();
    void fillOpenGlInfo();
    void fillFormats();
    void fillDifferences();
    void sortFrames(int column);
    void activateDifferenceRow(int row, int column);
    // The current pair as a measured row.
    frame_difference currentPairRow() const;

public:
    // CSV (tweyn-compare's columns) of the Differences rows selected, or
    // of every measured frame (the current pair when none is measured).
    QString selectedRowsCsv() const;
    QString allRowsCsv() const;
    // The selected rows to the clipboard; the whole table to a file asked
    // for (the window's save_file_dialog seam). False when nothing is written.
    bool copySelectedRows();
    bool exportTable();

private:
    // Per-frame rows of the Differences table: sort column and order.
    int frame_sort_column = 0;
    Qt::SortOrder frame_sort_order = Qt::AscendingOrder;
    QTimer* refresh_timer = nullptr;
    void markCurrentRow();
    void markDifferingFrames();
    void fitDifferenceColumns();
    bool fitting = false;
    TableKind table_kind = Files;
    bool refresh_pending = false;  // a load came while the table was not on screen
    quint64 files_set = 0;         // image set the file list was filled for
};

#pragma once

// std
#include <functional>
#include <memory>

// Qt
#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

// Local
#include "frame_pipeline.h"
#include "mokimglib.h"
#include "mokqtlib.h"
#include "view_types.h"

class QAction;
class QLabel;
class QProgressBar;
class ImageSplitter;
class chart_pane;
class difference_view;
class cache_strip;
class flicker_timer;
class frame_cache;
class frame_player;
class frame_source;
class frame_measure;
class frame_pacer;
class scope_dock;
class scope_pane;
class scope_table;
class zoom_status;

namespace Ui { class scope_window; }

// The main window: owns the form, the library objects, the panes, the docks
// and the status bar. Members of each subsystem live in that subsystem's
// folder (shell/, frames/, display/, stats/).
class scope_window : public QMainWindow
{
    Q_OBJECT

public:
    explicit scope_window(QWidget* parent = nullptr);
    ~scope_window() override;

    // ---- shell: catalogue, settings, identity (src/shell) ----
    QString lookupLabel(const QString& class_id, const QString& label_id) const;
    void applyMenuLabels();
    void applyViewTitles();
    void restoreWindowState();
    void saveWindowState();
    bool runPropertiesDialog();
    mokq_Version readVersion();
    void equalizeSplit();
    void setSplitSizes(int panes);
    // Shows a warning box (title: the application name, one OK button).
    void showWarning(const QString& text);

    // ---- display: view state and interaction (src/display) ----
    bool hasImageSet() const;
    void switchDisplayMode(short mode);
    void setColorChannel(ColorChannel channel);
    void rotateDisplayMode();
    void rotateColorChannel();
    void toggleWiperLock();
    void recenterWiperScope();
    void repaintPanes();
    void updateActionStates();
    bool handleViewKey(short pane_kind, int key);
    void dragView(short pane_kind, int dx, int dy);
    // Zooms by a wheel turn of `delta` eighths of a degree about pane point
    // (x, y): pane pixels, x from the left edge, y from the bottom edge.
    void wheelZoom(short pane_kind, int delta, double x, double y);
    void onPaneClicked(scope_pane* pane);
    void resetCursors();
    void toggleFullscreen();
    void enterFullscreen();
    void leaveFullscreen();

    // ---- frames: selection, loading, navigation, readout (src/frames) ----
    bool selectImagePair();
    bool askTwoFiles(const QString& caption, const QString start[2], const QString& filter, QString paths[2]);
    bool selectImageDirs();
    bool openImagePair(QString first, QString second);
    bool openImageDirs(QString first, QString second);
    // Two videos, or a video and a directory of frames, paired frame by
    // frame (src/frames/movies.cpp).
    bool selectMoviePair();
    bool openSequences(QString first, QString second);
    // Time stamp and time code of frame `index` of a video side; "" for
    // other sides.
    QString frameTimeStamp(int side, int index) const;
    QString frameTimeCode(int side, int index) const;
    // Playback (src/frames/playback.cpp): plays from the current frame in
    // `direction` (+1, -1) at the rate and with the loop of the options.
    void startPlayback(int direction);
    void stopPlayback();
    bool playing() const;
    // Frames per second playback runs at: the option, else the video's own
    // rate, else 24.
    double playbackRate() const;
    // Asks the pipeline to decode into the cache the frames due after the
    // one the player asked for last, each with its time.
    void prefetchAhead();
    // Frames ahead the player's pre-roll waits for at least, of `ahead`.
    int preRollFrames(int ahead) const;
    // The frame of `index` as the pipeline decodes it; paths are "" for a
    // side without a file there. False when the set names no such frame.
    bool frameSourceAt(int index, frame_pipeline::Source* source) const;
    void updatePlaybackStatus();
    void updateCacheStrip();
    // The cache's budget from the options.
    void applyCacheBudget();
    bool currentFile(int side, QString& path);
    void clearImageSet();
    // Marks the image set as new: the frames decoding or read ahead for
    // the previous one are dropped and the next frame refits the view.
    void beginImageSet();
    // Asks for the current frame. Called from outside a load of the same
    // set it returns once the frames requested meanwhile are shown, with
    // the result of the last (false when the set was closed or replaced
    // meanwhile); called while a load of the same set is under way it only
    // changes what is shown next and returns true. `reread` ignores frames
    // read ahead.
    bool loadCurrentFrame(bool reread = false);
    bool loadFrameImages(frame_pipeline::Frame& frame);
    // `ready`: each side's texels built by the pipeline (or null), used
    // where they fit the planes and the channel, emptied once uploaded;
    // `made`: textures the uploader made for the frame, taken over where
    // they fit.
    bool makeFrameTextures(const mokq_Texels* ready = nullptr,
                           const std::vector<texture_uploader::TexturePtr>& made = {});
    // Gives the pipeline the uploader (made on the first call) while the
    // panes share textures and texture_uploads holds.
    void prepareTextureUploader();
    bool sampleFrameStatistics();
    bool rebuildPaneTextures();
    void setViewCursors(const QCursor& cursor);
    bool shiftFrame(int delta);
    bool reloadFrame();
    bool gotoFrame(int index);
    int currentFrameIndex() const;
    void updateStatusBar();
    void showPixelReadout(short pane_kind, int x, int y);
    // The readout at the cursor's position when it is over an image pane
    // (the initial text there without a set); elsewhere the last readout
    // stays.
    void refreshPixelReadout();

    // ---- stats: row lists of the data table (src/stats) ----
    void listFrameFiles(QStringList* first, QStringList* second);
    void listImageProperties(QStringList* names, QStringList* first, QStringList* second, QList<int>* alignments);
    void listImageStatistics(QStringList* names, QStringList* first, QStringList* second, QList<int>* alignments);
    void listOpenGlInfo(QStringList* names, QStringList* values);

    // ---- Form ----
    Ui::scope_window* ui = nullptr;
    QList<QAction*> state_actions;

    // ---- Identity, settings, help ----
    mokq_Version version;
    mokq_version_update* version_update = nullptr;
    mokq_HelpViewer* help_viewer = nullptr;
    mokq_Properties* properties = nullptr;

    // ---- Image set and frame data ----
    mokq_ImageDualSet* dual_set = nullptr;
    mokq_FrameImageStat* frame_stat = nullptr;
    mokq_ImageInfo* image_infos[2] = {nullptr, nullptr};
    mokq_DepthTexture* depth_textures[2] = {nullptr, nullptr};
    // Side 0 red, green, blue, then side 1 red, green, blue.
    mokq_ImageMatrix image_matrices[6];
    bool frameLoading = false;

    // Frame sources of a set opened with a video on either side (a
    // directory beside a video has one too); null otherwise.
    std::shared_ptr<frame_source> sequence_sources[2];

    // ---- Frame pipeline (src/frames) ----
    frame_pipeline* frames = nullptr;
    // Makes the textures of new frames off the GUI thread; cleared, every
    // texture is made on the GUI thread.
    std::shared_ptr<texture_uploader> uploader;
    bool texture_uploads = true;
    // Statistics, chart and tables of the frame shown, after its paint, and
    // with them what names the frame (frame_status_due): the status bar, the
    // pixel readout, the difference actions.
    frame_pacer* frame_info = nullptr;
    int frame_info_index = -1;  // the frame they are due for
    bool frame_status_due = false;
    quint64 image_set_serial = 0;   // a new number for every set opened or cleared
    // The set and image size the view geometry was fitted for: a frame of
    // the same set and size keeps zoom and pan.
    struct FittedView { quint64 set = 0; int width = 0; int height = 0; } fitted_view;
    bool load_waiting = false;      // a loadCurrentFrame call waits for the frames
    quint64 waiting_set = 0;        // the set the innermost waiting call belongs to
    bool last_load_ok = false;      // result of the last frame handed over
    quint64 last_load_set = 0;      // the set of that frame
    bool busy_cursor = false;       // the busy cursor is up for a request
    int travel = 1;                 // direction of the last step, for reading ahead

    // ---- Playback and the frame cache (own objects) ----
    frame_cache* cache = nullptr;
    frame_player* player = nullptr;
    // The frames the pipeline was asked to decode ahead, from step
    // prefetch_run_first of the player on.
    std::vector<frame_pipeline::Source> prefetch_run;
    int prefetch_run_first = 0;

    // ---- View geometry and state ----
    mokq_ScreenPara* screen_para = nullptr;
    mokq_FlipPara* flip_para = nullptr;
    short display_mode = NoImage;
    bool wiper_locked = false;

    // ---- Panes and panels ----
    ImageSplitter* image_splitter = nullptr;
    scope_pane* first_pane = nullptr;
    scope_pane* second_pane = nullptr;
    scope_pane* index_pane = nullptr;
    scope_dock* index_dock = nullptr;
    scope_dock* chart_dock = nullptr;
    scope_dock* stat_dock = nullptr;
    chart_pane* chart = nullptr;
    scope_table* table = nullptr;

    // ---- Difference view, flicker and measurements (own objects) ----
    difference_view* difference = nullptr;
    flicker_timer* flicker = nullptr;
    frame_measure* measure = nullptr;

    // ---- Status bar ----
    QLabel* coordinate_label = nullptr;
    QLabel* first_label = nullptr;
    QLabel* second_label = nullptr;
    QLabel* frame_label = nullptr;
    zoom_status* zoom_label = nullptr;   // the panes' zoom, beside the frame text
    QProgressBar* progress_bar = nullptr;
    // Gain of the difference view, or the image on screen while flickering.
    QLabel* view_label = nullptr;
    // The rate reached and the frames skipped while playing.
    QLabel* play_label = nullptr;
    // The cached frames, along the bottom of the frame bar.
    cache_strip* cache_bar = nullptr;

    // ---- Fonts ----
    QFont local_font;
    QFont local_bold_font;
    QFont latin_font;
    QFont latin_bold_font;

    // ---- Fullscreen ----
    QRect saved_geometry_rect;   // rect() when fullscreen was entered
    QPoint saved_geometry_pos;   // pos() when fullscreen was entered

    bool shown = false;

    // ---- Seams for dialogs (tests replace them; defaults use QFileDialog
    // and QMessageBox) ----
    std::function<QStringList(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter, QString* selected_filter)> open_files_dialog;
    std::function<QString(QWidget* parent, const QString& caption, const QString& dir)> open_dir_dialog;
    // Asks for a file to write (QFileDialog::getSaveFileName by default).
    std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)>
        save_file_dialog;
    // When set, receives warning texts instead of a modal box.
    std::function<void(const QString& text)> warning_hook;

public slots:
    void ImageSplitterMoved(int pos, int index);
    void on_action_file_select_image_pair_triggered();
    void on_action_file_select_two_dir_triggered();
    void on_action_file_properties_triggered();
    void on_action_file_exit_triggered();
    void on_action_file_select_movie_pair_triggered();
    void on_action_view_first_image_triggered();
    void on_action_view_second_image_triggered();
    void on_action_view_wiper_triggered();
    void on_action_view_input_in_scope_triggered();
    void on_action_view_output_in_scope_triggered();
    void on_action_view_split_vertically_triggered();
    void on_action_view_split_horizontally_triggered();
    void on_action_view_rgb_triggered();
    void on_action_view_red_channel_triggered();
    void on_action_view_green_channel_triggered();
    void on_action_view_blue_channel_triggered();
    void on_action_view_rotate_mode_triggered();
    void on_action_view_rotate_color_triggered();
    void on_action_view_lock_wiper_pos_triggered();
    void on_action_view_recenter_wiper_scope_triggered();
    void on_action_zoom_real_size_triggered();
    void on_action_zoom_recneter_triggered();
    void on_action_zoom_zoom_up_triggered();
    void on_action_zoom_zoom_down_triggered();
    void on_action_zoom_scroll_up_triggered();
    void on_action_zoom_scroll_down_triggered();
    void on_action_zoom_scroll_left_triggered();
    void on_action_zoom_scroll_right_triggered();
    void on_action_zoom_fullscreen_triggered();
    void on_action_data_image_files_triggered();
    void on_action_data_image_props_triggered();
    void on_action_data_image_stat_triggered();
    void on_action_data_support_format_triggered();
    void on_action_data_opengl_info_triggered();
    void on_action_frame_prev_triggered();
    void on_action_frame_next_triggered();
    void on_action_frame_reload_triggered();
    void on_action_show_hide_controls_triggered();
    void on_action_help_check_latest_version_triggered();
    void on_action_help_about_triggered();
    void on_action_help_help_triggered();
    void docksVisible(bool visible);
    void frameReady();
    void framesIdle();
    void showFrameInfo();
    void showFrameStatus();
    void on_action_frame_play_triggered();
    void on_action_frame_play_backwards_triggered();
    void playbackWantsFrame(int index);
    void playbackStopped();
    void playbackFrameCached();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void showEvent(QShowEvent* event) override;
};

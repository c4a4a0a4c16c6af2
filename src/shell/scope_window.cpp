// std
#include <initializer_list>

// Qt
#include <QApplication>
#include <QCloseEvent>
#include <QPaintEvent>
#include <QFileDialog>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QStatusBar>

// Local
#include "cache_strip.h"
#include "chart_pane.h"
#include "difference_view.h"
#include "flicker.h"
#include "frame_cache.h"
#include "frame_measure.h"
#include "frame_pacer.h"
#include "frame_player.h"
#include "image_splitter.h"
#include "scope_dock.h"
#include "scope_pane.h"
#include "scope_table.h"
#include "scope_window.h"
#include "ui_scope_window.h"
#include "zoom_status.h"

namespace {

QFont statusFont(const QString& family, int weight)
{
    QFont font(family, 8, weight, false);
    font.setUnderline(false);
    font.setStrikeOut(false);
    font.setKerning(true);
    return font;
}

// A right-side dock holding `content`; its toggle goes to the Control menu.
// The object name lets saveState()/restoreState() find the dock again.
scope_dock* addRightDock(scope_window* window, const QString& title, short kind,
                         const char* object_name, QWidget* content)
{
    auto* dock = new scope_dock(title, window);
    dock->setObjectName(QLatin1String(object_name));
    dock->owner = window;
    dock->dock_kind = kind;
    dock->setAllowedAreas(Qt::RightDockWidgetArea);
    dock->setWidget(content);
    window->addDockWidget(Qt::RightDockWidgetArea, dock);
    window->ui->menuControl->addAction(dock->toggleViewAction());
    return dock;
}

QLabel* addStatusLabel(scope_window* window, const QString& text, int stretch)
{
    auto* label = new QLabel(window);
    label->setFrameStyle(QFrame::NoFrame | QFrame::Sunken);
    label->setText(text);
    window->statusBar()->addPermanentWidget(label, stretch);
    return label;
}

} // namespace

scope_window::scope_window(QWidget* parent)
    : QMainWindow(parent), ui(new Ui::scope_window)
{
    ui->setupUi(this);
    shown = false;
    frameLoading = false;

    version = readVersion();

    // Properties first: every later object may read an item.
    properties = new mokq_Properties;
    properties->InitEnv(version.GetCompany(), version.GetApplication());
    dual_set = new mokq_ImageDualSet;
    dual_set->Clear();
    frame_stat = new mokq_FrameImageStat;
    for (mokq_ImageInfo*& info : image_infos)
        info = new mokq_ImageInfo;
    for (mokq_DepthTexture*& texture : depth_textures) {
        delete texture;
        texture = new mokq_DepthTexture;
        texture->Init();
    }
    screen_para = new mokq_ScreenPara;
    flip_para = new mokq_FlipPara;
    frames = new frame_pipeline(this);
    frame_info = new frame_pacer([this] { showFrameInfo(); }, this);
    connect(frames, &frame_pipeline::frameReady, this, &scope_window::frameReady);
    connect(frames, &frame_pipeline::idle, this, &scope_window::framesIdle);
    frame_cache_options cache_options;
    cache_options.budget_mib = properties->cacheBudget.getInteger();
    cache = new frame_cache(cache_options);
    frames->setCache(cache);
    player = new frame_player(this);
    connect(player, &frame_player::wantFrame, this, &scope_window::playbackWantsFrame);
    connect(player, &frame_player::stopped, this, &scope_window::playbackStopped);
    connect(frames, &frame_pipeline::prefetched, this, &scope_window::playbackFrameCached);
    connect(player, &frame_player::figuresChanged, this, [this] {
        updatePlaybackStatus();
        updateCacheStrip();
    });

    // ---- Central splitter and docks ----
    ui->menuControl->addSeparator();

    const QString local_family = getClassLabel_MC(QStringLiteral("Control"), QStringLiteral("Gothic"), 31);
    local_font = statusFont(local_family, QFont::Normal);
    local_bold_font = statusFont(local_family, QFont::Bold);
    latin_font = statusFont(QStringLiteral("Arial"), QFont::Normal);
    latin_bold_font = statusFont(QStringLiteral("Arial"), QFont::Bold);

    image_splitter = new ImageSplitter(Qt::Horizontal);
    image_splitter->setOrientation(Qt::Horizontal);
    image_splitter->owner = this;
    // The panes share one GL context group: each side's texture is made
    // once and drawn by every pane.
    first_pane = new scope_pane;
    first_pane->owner = this;
    second_pane = new scope_pane(nullptr, first_pane);
    second_pane->owner = this;
    image_splitter->insertWidget(0, first_pane);
    image_splitter->insertWidget(1, second_pane);
    image_splitter->setChildrenCollapsible(false);
    image_splitter->setCollapsible(0, false);
    image_splitter->setCollapsible(1, true);
    setCentralWidget(image_splitter);
    connect(image_splitter, &QSplitter::splitterMoved, this, &scope_window::ImageSplitterMoved);
    first_pane->show();
    second_pane->show();

    index_pane = new scope_pane(nullptr, first_pane);
    index_pane->owner = this;
    index_dock = addRightDock(this, lookupLabel(QStringLiteral("View"), QStringLiteral("Index")), 1,
                              "index_dock", index_pane);
    index_dock->setMinimumWidth(350);
    index_dock->setMaximumWidth(350);
    index_dock->setMinimumHeight(200);
    index_dock->setMaximumHeight(250);
    index_dock->setFloating(false);
    index_dock->show();

    chart = new chart_pane(this);
    chart->owner = this;
    chart->createChartMenu();
    chart_dock = addRightDock(this, lookupLabel(QStringLiteral("View"), QStringLiteral("Chart")), 2,
                              "chart_dock", chart);
    chart_dock->setMinimumHeight(200);
    chart_dock->setMaximumHeight(250);
    chart_dock->setFloating(false);
    chart_dock->show();

    table = new scope_table(this);
    table->owner = this;
    stat_dock = addRightDock(this, lookupLabel(QStringLiteral("View"), QStringLiteral("Stat")), 4,
                             "stat_dock", table);
    stat_dock->setFloating(false);
    stat_dock->show();

    for (scope_dock* dock : {index_dock, chart_dock, stat_dock})
        connect(dock, &QDockWidget::visibilityChanged, this, &scope_window::docksVisible);

    display_mode = NoImage;

    // Managed actions with their enabling class: 0 always enabled, 2 only
    // while an image pair is shown. The toolbars come filled from the form.
    const QList<QPair<QAction*, int>> managed = {
        {ui->action_file_select_image_pair, 0},
        {ui->action_file_select_two_dir, 0},
        {ui->action_file_properties, 0},
        {ui->action_file_exit, 0},
        {ui->action_view_first_image, 2},
        {ui->action_view_second_image, 2},
        {ui->action_view_wiper, 2},
        {ui->action_view_input_in_scope, 2},
        {ui->action_view_output_in_scope, 2},
        {ui->action_view_split_vertically, 2},
        {ui->action_view_split_horizontally, 2},
        {ui->action_view_rgb, 2},
        {ui->action_view_red_channel, 2},
        {ui->action_view_green_channel, 2},
        {ui->action_view_blue_channel, 2},
        {ui->action_view_rotate_mode, 2},
        {ui->action_view_rotate_color, 2},
        {ui->action_zoom_real_size, 2},
        {ui->action_zoom_recneter, 2},
        {ui->action_zoom_zoom_up, 2},
        {ui->action_zoom_zoom_down, 2},
        {ui->action_zoom_scroll_up, 2},
        {ui->action_zoom_scroll_down, 2},
        {ui->action_zoom_scroll_left, 2},
        {ui->action_zoom_scroll_right, 2},
        {ui->action_zoom_fullscreen, 2},
        {ui->action_frame_prev, 2},
        {ui->action_frame_next, 2},
        {ui->action_frame_reload, 2},
        {ui->action_data_image_files, 0},
        {ui->action_data_image_props, 2},
        {ui->action_data_image_stat, 2},
        {ui->action_data_support_format, 0},
        {ui->action_data_opengl_info, 0},
        {ui->action_show_hide_controls, 0},
        {ui->action_help_about, 0},
    };
    state_actions.clear();
    for (const auto& entry : managed) {
        entry.first->setData(entry.second);
        state_actions.append(entry.first);
    }
    // A click toggles a managed action's check mark before its slot runs,
    // and not every slot ends in a change of view state (a refused dialog,
    // a zoom step, the last frame). Connected after the slots, this sets
    // the marks from the view state once the slot is done.
    for (QAction* action : qAsConst(state_actions))
        connect(action, &QAction::triggered, this, &scope_window::updateActionStates);
    ui->menuFrame->menuAction()->setVisible(true);

    setWindowTitle(QString::asprintf("%s - %s %d.%d", qUtf8Printable(version.GetCompany()),
                                     qUtf8Printable(version.GetApplication()),
                                     (int)(quint16)version.major_version, (int)(quint16)version.minor_version));
    // On the application, so that every window and box of it (the about
    // box, the help viewer, the dialogs) shows it too.
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/images/tweyn.png")));
    setWindowIcon(QApplication::windowIcon());

    // Kept with its slot, but unreachable from the menus.
    ui->menuHelp->removeAction(ui->action_help_check_latest_version);

    // ---- Status bar ----
    coordinate_label = addStatusLabel(this, QStringLiteral("Coordinate and Color"), 3);
    first_label = addStatusLabel(this, QStringLiteral("First Image"), 3);
    second_label = addStatusLabel(this, QStringLiteral("Second Image"), 3);
    frame_label = addStatusLabel(this, QStringLiteral("Frame Position"), 1);
    zoom_label = new zoom_status(this);
    statusBar()->addPermanentWidget(zoom_label, 0);
    progress_bar = new QProgressBar(this);
    progress_bar->setFormat(QStringLiteral("%v"));
    statusBar()->addPermanentWidget(progress_bar, 2);
    view_label = addStatusLabel(this, QString(), 1);
    play_label = addStatusLabel(this, QString(), 1);
    cache_bar = new cache_strip(progress_bar);

    // The difference view, the flicker and the measurements wire their
    // own commands.
    difference = new difference_view(this);
    flicker = new flicker_timer(this);
    measure = new frame_measure(this);
    connect(measure, &frame_measure::resultsChanged, table, &scope_table::differencesChanged);

    resetCursors();
    wiper_locked = false;

    first_pane->setUpPane(1);
    second_pane->setUpPane(2);
    index_pane->setUpPane(3);
    chart->setUp();

    for (QWidget* target : std::initializer_list<QWidget*>{first_pane, second_pane, index_pane, chart, table, this})
        target->setAcceptDrops(true);

    help_viewer = nullptr;

    // Dialog seams: the real dialogs unless a test replaces them.
    open_files_dialog = [](QWidget* parent, const QString& caption, const QString& dir,
                           const QString& filter, QString* selected) {
        return QFileDialog::getOpenFileNames(parent, caption, dir, filter, selected, QFileDialog::ReadOnly);
    };
    open_dir_dialog = [](QWidget* parent, const QString& caption, const QString& dir) {
        return QFileDialog::getExistingDirectory(parent, caption, dir,
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    };

    applyMenuLabels();
    applyViewTitles();
    updateActionStates();
}

scope_window::~scope_window()
{
    // No decoded frame may arrive once the window is being taken apart.
    delete frames;
    frames = nullptr;
    if (busy_cursor)
        QApplication::restoreOverrideCursor();
    // Background measurement ends before anything it was started from.
    delete measure;
    measure = nullptr;
    delete flicker;
    flicker = nullptr;
    // The pipeline that filled it is gone.
    disconnect(player, nullptr, this, nullptr);
    player->stop();
    delete cache;
    cache = nullptr;

    // Dock visibility changes during teardown must not reach the window.
    for (scope_dock* dock : {index_dock, chart_dock, stat_dock})
        if (dock)
            disconnect(dock, nullptr, this, nullptr);

    delete version_update;
    version_update = nullptr;
    delete help_viewer;
    help_viewer = nullptr;

    delete screen_para;
    screen_para = nullptr;
    delete flip_para;
    flip_para = nullptr;
    delete properties;
    properties = nullptr;
    delete dual_set;
    dual_set = nullptr;
    delete frame_stat;
    frame_stat = nullptr;
    for (mokq_ImageInfo*& info : image_infos) {
        delete info;
        info = nullptr;
    }
    for (mokq_DepthTexture*& texture : depth_textures) {
        delete texture;
        texture = nullptr;
    }
    for (mokq_ImageMatrix& matrix : image_matrices)
        matrix.Free();

    resetCursors();
    delete ui;
    ui = nullptr;
}

void scope_window::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (shown)
        return;
    restoreWindowState();
    switchDisplayMode(NoImage);
    repaintPanes();
    shown = true;
}

// The window paints behind its children, so a status-bar label changing on
// every mouse move reaches here too. Only panes that the painted region
// touches (an expose or a resize) are asked to repaint.
void scope_window::paintEvent(QPaintEvent* event)
{
    if (!shown)
        return;
    for (scope_pane* pane : {first_pane, second_pane, index_pane}) {
        if (!pane || !pane->isVisible())
            continue;
        const QRect area(pane->mapTo(this, QPoint(0, 0)), pane->size());
        if (event->region().intersects(area))
            pane->update();
    }
}

void scope_window::resizeEvent(QResizeEvent*)
{
}

void scope_window::closeEvent(QCloseEvent* event)
{
    // Fullscreen is not stored: the next start gets the normal window with
    // its bars and docks.
    if (isFullScreen())
        leaveFullscreen();
    saveWindowState();
    // The help viewer is a window of its own; left open it would keep the
    // program running without its main window.
    if (help_viewer)
        help_viewer->close();
    event->accept();
}

void scope_window::on_action_file_exit_triggered()
{
    close();
}

void scope_window::on_action_show_hide_controls_triggered()
{
    const bool any_visible = index_dock->isVisible() || chart_dock->isVisible() || stat_dock->isVisible();
    for (scope_dock* dock : {index_dock, chart_dock, stat_dock})
        dock->setVisible(!any_visible);
    updateActionStates();
}

void scope_window::docksVisible(bool)
{
    updateActionStates();
}

void scope_window::showWarning(const QString& text)
{
    if (warning_hook) {
        warning_hook(text);
        return;
    }
    QMessageBox::warning(this, version.GetApplication(), text, QMessageBox::Ok, QMessageBox::NoButton);
}

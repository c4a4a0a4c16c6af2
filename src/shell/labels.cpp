// Qt
#include <QFile>
#include <QLabel>
#include <QMenu>

// Local
#include "difference_view.h"
#include "message_catalogue.h"
#include "mok_stage_timer.h"
#include "scope_dock.h"
#include "scope_window.h"
#include "ui_scope_window.h"
#include "zoom_status.h"

namespace {

// Looks up interface texts in a catalogue compiled into the program and puts them on the menus,
// docks and status labels. Lookups pass through lookupLabel, which chooses the language from the
// current settings each time. applyMenuLabels and applyViewTitles copy the results into the
// widgets, so after a language change both must run again before the new texts and fonts show. The
// catalogue itself is parsed once and shared by all windows.
const int kJapanese = 59;

// The compiled-in catalogue, parsed on first use. While the resource cannot
// be opened (not yet registered) nothing is kept, so a later lookup retries.
const MessageCatalogue& compiledCatalogue()
{
    // Static, so the reference returned below stays valid for the rest of the run. Until the
    // resource opens, callers get this default-constructed catalogue.
    static MessageCatalogue catalogue;
    static bool loaded = false;
    if (!loaded) {
        QFile file(QStringLiteral(":/Files/msg_scope.xml"));
        // Text mode turns CRLF line ends into LF before parsing.
        if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
            catalogue = MessageCatalogue::parse(file.readAll());
            // Set after any successful open, whatever parse() made of the content. Only a failure
            // to open leads to another attempt.
            loaded = true;
        }
    }
    return catalogue;
}

} // namespace

QString scope_window::lookupLabel(const QString& class_id, const QString& label_id) const
{
    // The timer must be a named local so that it lives until the function returns. An unnamed
    // temporary would be destroyed at the end of this line, before the lookup.
    const mokq_StageTimer timer(mokq_Stage::Catalogue);
    // The language is read at every lookup, so a change applies at once.
    const bool japanese = properties && properties->language.getInteger() == kJapanese;
    // Before properties is set, japanese is false and the lookup uses the other language.
    return compiledCatalogue().label(class_id, label_id, japanese);
}

// Sets every menu title and command text from one table, then lets the difference view do its own.
// It puts the controls command back to its "Hide" label whatever the dock's state, so
// updateActionStates() has to run afterwards when the dock is hidden. A new menu command needs a
// row here to get its text from the catalogue.
void scope_window::applyMenuLabels()
{
    // Each row fills exactly one of menu and action and leaves the other null. Menus and commands
    // are kept apart because the first take setTitle() and the second setText().
    struct Entry {
        QMenu* menu;
        QAction* action;
        const char* class_id;
        const char* label_id;
    };
    // Not static: the pointers belong to this window's ui object, so a table kept between calls
    // would still point at the first window's widgets.
    const Entry entries[] = {
        {ui->menuFile, nullptr, "MenuFile", "Header"},
        {nullptr, ui->action_file_select_image_pair, "MenuFile", "Image"},
        {nullptr, ui->action_file_select_two_dir, "MenuFile", "Dir"},
        {nullptr, ui->action_file_select_movie_pair, "MenuFile", "Movie"},
        {nullptr, ui->action_file_properties, "MenuFile", "Option"},
        {nullptr, ui->action_file_exit, "MenuFile", "Exit"},
        {nullptr, ui->action_file_export_difference, "MenuFile", "ExportDifference"},
        {ui->menuEdit, nullptr, "MenuEdit", "Header"},
        {nullptr, ui->action_edit_copy_view, "MenuEdit", "CopyView"},
        {ui->menuView, nullptr, "MenuView", "Header"},
        {nullptr, ui->action_view_first_image, "MenuView", "First"},
        {nullptr, ui->action_view_second_image, "MenuView", "Second"},
        {nullptr, ui->action_view_wiper, "MenuView", "Wiper"},
        {nullptr, ui->action_view_input_in_scope, "MenuView", "InScope"},
        {nullptr, ui->action_view_output_in_scope, "MenuView", "OutScope"},
        {nullptr, ui->action_view_split_vertically, "MenuView", "Vertical"},
        {nullptr, ui->action_view_split_horizontally, "MenuView", "Horizontal"},
        {nullptr, ui->action_view_lock_wiper_pos, "MenuView", "Lock"},
        {nullptr, ui->action_view_recenter_wiper_scope, "MenuView", "Center"},
        {nullptr, ui->action_view_rgb, "MenuView", "Rgb"},
        {nullptr, ui->action_view_red_channel, "MenuView", "Red"},
        {nullptr, ui->action_view_green_channel, "MenuView", "Green"},
        {nullptr, ui->action_view_blue_channel, "MenuView", "Blue"},
        {nullptr, ui->action_view_rotate_mode, "MenuView", "Mode"},
        {nullptr, ui->action_view_rotate_color, "MenuView", "Color"},
        {nullptr, ui->action_view_difference, "MenuView", "Difference"},
        {nullptr, ui->action_view_flicker, "MenuView", "Flicker"},
        {nullptr, ui->action_view_gain_down, "MenuView", "GainDown"},
        {nullptr, ui->action_view_gain_up, "MenuView", "GainUp"},
        {nullptr, ui->action_view_mark_differences, "MenuView", "Mark"},
        {nullptr, ui->action_view_threshold_down, "MenuView", "ThresholdDown"},
        {nullptr, ui->action_view_threshold_up, "MenuView", "ThresholdUp"},
        {ui->menuZoom, nullptr, "MenuZoom", "Header"},
        {nullptr, ui->action_zoom_recneter, "MenuZoom", "Recenter"},
        {nullptr, ui->action_zoom_real_size, "MenuZoom", "Real"},
        {nullptr, ui->action_zoom_zoom_up, "MenuZoom", "Zoom+"},
        {nullptr, ui->action_zoom_zoom_down, "MenuZoom", "Zoom-"},
        // The scroll commands use the catalogue's direction labels.
        {nullptr, ui->action_zoom_scroll_up, "MenuZoom", "Up"},
        {nullptr, ui->action_zoom_scroll_down, "MenuZoom", "Down"},
        {nullptr, ui->action_zoom_scroll_left, "MenuZoom", "Left"},
        {nullptr, ui->action_zoom_scroll_right, "MenuZoom", "Right"},
        {nullptr, ui->action_zoom_fullscreen, "MenuZoom", "Fullscreen"},
        {ui->menuData, nullptr, "MenuData", "Header"},
        {nullptr, ui->action_data_image_files, "MenuData", "Files"},
        {nullptr, ui->action_data_image_props, "MenuData", "Props"},
        {nullptr, ui->action_data_image_stat, "MenuData", "Statistics"},
        {nullptr, ui->action_data_support_format, "MenuData", "Formats"},
        {nullptr, ui->action_data_opengl_info, "MenuData", "OpenGL"},
        {nullptr, ui->action_data_differences, "MenuData", "Differences"},
        {nullptr, ui->action_data_measure_all_frames, "MenuData", "MeasureAll"},
        {nullptr, ui->action_data_stop_measuring, "MenuData", "StopMeasuring"},
        {ui->menuFrame, nullptr, "MenuFrame", "Header"},
        {nullptr, ui->action_frame_prev, "MenuFrame", "Previous"},
        {nullptr, ui->action_frame_next, "MenuFrame", "Next"},
        {nullptr, ui->action_frame_reload, "MenuFrame", "Reload"},
        {nullptr, ui->action_frame_play, "MenuFrame", "Play"},
        {nullptr, ui->action_frame_play_backwards, "MenuFrame", "PlayBackwards"},
        {nullptr, ui->action_frame_next_difference, "MenuFrame", "NextDiff"},
        {nullptr, ui->action_frame_prev_difference, "MenuFrame", "PrevDiff"},
        {ui->menuControl, nullptr, "MenuControl", "Header"},
        // updateActionStates() replaces this with Hide or Show by dock visibility.
        {nullptr, ui->action_show_hide_controls, "MenuControl", "Hide"},
        {ui->menuHelp, nullptr, "MenuHelp", "Header"},
        {nullptr, ui->action_help_check_latest_version, "MenuHelp", "Update"},
        {nullptr, ui->action_help_about, "MenuHelp", "About"},
        {nullptr, ui->action_help_help, "MenuHelp", "Help"},
    };
    for (const Entry& entry : entries) {
        // The ids go through QLatin1String, so they must stay within Latin-1. They have to match
        // the catalogue's own ids, including ones like "Zoom+".
        const QString text = lookupLabel(QLatin1String(entry.class_id), QLatin1String(entry.label_id));
        // A null menu means the action is used without a further test, so a row with both pointers
        // null would crash. For the "MenuFile", "Header" row the menu branch runs, and for
        // "MenuFile", "Exit" the action branch.
        if (entry.menu)
            entry.menu->setTitle(text);
        else
            entry.action->setText(text);
    }
    // The difference view may not exist yet when the labels are applied.
    if (difference)
        difference->applyLabels();
    // setText() leaves the explicit tooltip of action_frame_next ("次") alone.
}

void scope_window::applyViewTitles()
{
    // The three dock titles share the "View" class with the zoom tooltip below. They are fetched
    // again on each call, because a dock keeps its old title until it is set anew.
    index_dock->setWindowTitle(lookupLabel(QStringLiteral("View"), QStringLiteral("Index")));
    chart_dock->setWindowTitle(lookupLabel(QStringLiteral("View"), QStringLiteral("Chart")));
    stat_dock->setWindowTitle(lookupLabel(QStringLiteral("View"), QStringLiteral("Stat")));

    // Read once for all the fonts below, so the labels agree with each other. Unlike lookupLabel,
    // this needs properties to be set already.
    const bool japanese = properties->language.getInteger() == kJapanese;
    // The coordinate label takes the bold font of each pair, while the other labels take the
    // regular one. Fonts are switched along with the language so that Japanese text gets the local
    // family.
    coordinate_label->setFont(japanese ? local_bold_font : latin_bold_font);
    first_label->setFont(japanese ? local_font : latin_font);
    second_label->setFont(japanese ? local_font : latin_font);
    frame_label->setFont(japanese ? local_font : latin_font);
    // Only view_label may be null here. The docks and the other labels must have been created
    // before this is called.
    if (view_label)
        view_label->setFont(japanese ? local_font : latin_font);
    zoom_label->setFont(japanese ? local_font : latin_font);
    // The zoom label's tooltip comes from the catalogue, so it is renewed here too. This function
    // changes the fonts of the status labels but not their text.
    zoom_label->setToolTip(lookupLabel(QStringLiteral("View"), QStringLiteral("Zoom")));
}

#pragma once

// Qt
#include <QLabel>
#include <QString>

// Status-bar label with the zoom of the image panes as a percentage: 100 %
// at one image pixel per pane pixel. Empty while no pair is shown.
class zoom_status : public QLabel
{
    Q_OBJECT

public:
    explicit zoom_status(QWidget* parent = nullptr);

    // zoom: pane pixels per image pixel; 0 or less shows nothing.
    void showZoom(double zoom);

    // "100 %", "250 %", "6.3 %": whole percents from 10 % up, one decimal below.
    static QString percentText(double zoom);
};

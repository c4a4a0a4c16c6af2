#pragma once

// Qt
#include <QSplitter>

class scope_window;

// The central splitter holding first_pane and second_pane; in the split
// modes it keeps the two panes exactly equal.
class ImageSplitter : public QSplitter
{
    Q_OBJECT
public:
    explicit ImageSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);
    scope_window* owner = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
};

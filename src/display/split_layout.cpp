// The central splitter and the control docks. In the split modes the two
// panes always share the splitter in exact halves.

// Qt
#include <QCursor>
#include <QList>
#include <QResizeEvent>
#include <QSplitterHandle>

// Local
#include "image_splitter.h"
#include "scope_dock.h"
#include "scope_window.h"

namespace {

// Sizes of a splitter holding exactly two panes that has been laid out.
bool twoPaneSizes(const QSplitter* splitter, QList<int>* sizes, int* sum)
{
    *sizes = splitter->sizes();
    if (sizes->size() != 2)
        return false;
    *sum = sizes->at(0) + sizes->at(1);
    return *sum > 0;
}

} // namespace

ImageSplitter::ImageSplitter(Qt::Orientation orientation, QWidget* parent)
    : QSplitter(orientation, parent)
{
}

// The children are laid out again through equalizeSplit's setSizes. A
// splitter without its two panes or not laid out yet takes the default.
void ImageSplitter::resizeEvent(QResizeEvent* event)
{
    QList<int> sizes;
    int sum = 0;
    if (owner && twoPaneSizes(this, &sizes, &sum))
        owner->equalizeSplit();
    else
        QSplitter::resizeEvent(event);
}

void scope_window::equalizeSplit()
{
    QList<int> sizes;
    int sum = 0;
    if (!twoPaneSizes(image_splitter, &sizes, &sum))
        return;
    image_splitter->setSizes({sum / 2, sum / 2});
}

// panes: 1 first_pane alone (no handle), 2 both panes in halves.
void scope_window::setSplitSizes(int panes)
{
    QList<int> sizes;
    int sum = 0;
    if (!twoPaneSizes(image_splitter, &sizes, &sum))
        return;
    if (panes == 1) {
        image_splitter->setHandleWidth(0);
        image_splitter->setSizes({sum, 0});
    } else {
        image_splitter->setHandleWidth(1);
        image_splitter->setSizes({sum / 2, sum / 2});
    }
    // The handle offers no resize cursor: the halves snap back anyway.
    if (QSplitterHandle* handle = image_splitter->handle(1))
        handle->setCursor(Qt::ArrowCursor);
}

void scope_window::ImageSplitterMoved(int, int)
{
    equalizeSplit();
}

scope_dock::scope_dock(const QString& title, QWidget* parent)
    : QDockWidget(title, parent, Qt::WindowFlags())
    , owner(qobject_cast<scope_window*>(parent))
{
}

// The docks' size limits and area are set once by the window; their own
// move, resize and show events change nothing.
void scope_dock::moveEvent(QMoveEvent*) {}
void scope_dock::resizeEvent(QResizeEvent*) {}
void scope_dock::showEvent(QShowEvent*) {}

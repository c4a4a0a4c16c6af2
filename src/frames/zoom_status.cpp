#include "zoom_status.h"

zoom_status::zoom_status(QWidget* parent)
    : QLabel(parent)
{
    setObjectName(QStringLiteral("zoom_label"));
    setFrameStyle(QFrame::NoFrame | QFrame::Sunken);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Wide enough for the largest zoom, so the status bar does not jump.
    setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("12800 %")) + 8);
}

void zoom_status::showZoom(double zoom)
{
    // QLabel ignores a text equal to the one shown, so repeated calls cost
    // nothing.
    setText(percentText(zoom));
}

QString zoom_status::percentText(double zoom)
{
    if (!(zoom > 0))
        return QString();
    const double percent = zoom * 100.0;
    return QString::number(percent, 'f', percent < 9.95 ? 1 : 0) + QStringLiteral(" %");
}

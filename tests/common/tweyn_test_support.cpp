// Qt
#include <QMessageBox>

// Local
#include "tweyn_test_support.h"

namespace tweyn_test {

// Closes the active modal widget from a single-shot timer that rearms itself with the same delay
// until one appears; text must outlive that wait, since the callback writes through it.
void closeNextModal(QString* text, int delay_ms)
{
    QTimer::singleShot(delay_ms, [text, delay_ms]() {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            closeNextModal(text, delay_ms);
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(w)) {
            if (text)
                *text = box->text();
            box->done(QMessageBox::Ok);
        } else {
            w->close();
        }
    });
}

} // namespace tweyn_test

// Qt
#include <QApplication>

// Magick++
#include <Magick++.h>

// Local
#include "resources_init.h"
#include "scope_window.h"

int main(int argc, char* argv[])
{
    initTweynResources();
    QApplication app(argc, argv);
    Magick::InitializeMagick(argc > 0 ? argv[0] : nullptr);
    int result = 0;
    {
        scope_window window;
        window.show();
        result = app.exec();
    }
    return result;
}

// Qt
#include <QApplication>
#include <QTimer>

// std
#include <cstdio>

// Magick++
#include <Magick++.h>

// Local
#include "command_line.h"
#include "resources_init.h"
#include "scope_window.h"

namespace {

// Prints the text of an outcome that starts no window; its exit status.
int printOutcome(const viewer_arguments& arguments)
{
    const bool bad = arguments.outcome == viewer_arguments::Bad;
    std::fputs(arguments.text.toLocal8Bit().constData(), bad ? stderr : stdout);
    return bad ? 2 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    // Help, version and refused arguments need no display: a first reading
    // without the GUI settles them, unless an option may be one of Qt's.
    {
        QCoreApplication app(argc, argv);
        const viewer_arguments early = parseViewerArguments(app.arguments());
        if (early.outcome != viewer_arguments::Run && !early.unknown_option)
            return printOutcome(early);
    }
    initTweynResources();
    QApplication app(argc, argv);
    const viewer_arguments arguments = parseViewerArguments(app.arguments());
    if (arguments.outcome != viewer_arguments::Run)
        return printOutcome(arguments);
    Magick::InitializeMagick(argc > 0 ? argv[0] : nullptr);
    int result = 0;
    {
        scope_window window;
        window.show();
        QTimer::singleShot(0, &window, [&] { openViewerArguments(window, arguments); });
        result = app.exec();
    }
    return result;
}

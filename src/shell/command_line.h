#pragma once

// Qt
#include <QString>
#include <QStringList>

class scope_window;

// The viewer's command line, `tweyn [A B]`: two image files or two
// directories to open, or nothing to start empty. Qt's own options (such
// as -platform or -style) are taken out by QApplication before the second
// reading of the arguments.
struct viewer_arguments
{
    enum Outcome {
        Run,      // start the window, opening `paths` when they are given
        Help,     // print `text` to standard output, exit 0
        Version,  // likewise
        Bad       // print `text` to standard error, exit 2, no window
    };
    Outcome outcome = Run;
    QString text;
    QString paths[2];   // absolute; empty when the window starts empty
    bool dirs = false;  // the two paths are directories, else image files
    // The arguments named an option this parser does not know; it may be
    // one of Qt's, which only QApplication takes out.
    bool unknown_option = false;
};

// Reads the arguments (the program name first) of the running application.
viewer_arguments parseViewerArguments(const QStringList& arguments);

// Opens the pair or the directories named, as the menus and drops do:
// the same checks, warnings and remembered directories. False when
// nothing was opened.
bool openViewerArguments(scope_window& window, const viewer_arguments& arguments);

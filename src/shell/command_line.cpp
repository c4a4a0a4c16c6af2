// Parsing `tweyn [A B]` with QCommandLineParser, and opening what it names.

// Qt
#include <QCommandLineParser>
#include <QFileInfo>

// Local
#include "command_line.h"
#include "frame_source.h"
#include "scope_window.h"

#ifndef TWEYN_VERSION
// Used when the build defines no version. It must be a string literal, because it is joined to its
// neighbours at compile time in the version text.
#define TWEYN_VERSION "0"
#endif

namespace {

// Turns the program's arguments into a viewer_arguments value and later opens what that value
// names. parseViewerArguments only decides: it checks the paths and returns an outcome with any
// text to print, without printing or exiting itself. openViewerArguments then acts on a Run
// outcome by choosing the window call that suits videos, directories or images. It relies on the
// parser having filled both paths or neither.
const char kTryHelp[] = "Try 'tweyn --help' for more information.";

viewer_arguments bad(const QString& message)
{
    viewer_arguments result;
    result.outcome = viewer_arguments::Bad;
    result.text = QStringLiteral("tweyn: ") + message + QLatin1Char('\n') + QLatin1String(kTryHelp) + QLatin1Char('\n');
    return result;
}

} // namespace

viewer_arguments parseViewerArguments(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Tweyn shows two images, or the frames of two directories, together so that their "
        "differences stand out.\nWithout arguments it starts with no images open."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    // Shown together as "[A B]": both or neither.
    parser.addPositionalArgument(QStringLiteral("A"), QStringLiteral("The first image file or directory."),
                                 QStringLiteral("[A"));
    parser.addPositionalArgument(QStringLiteral("B"), QStringLiteral("The second image file or directory."),
                                 QStringLiteral("B]"));

    // parse() returns on an error, where process() would print a message and end the program, so
    // the caller can still react to unknown_option.
    if (!parser.parse(arguments)) {
        viewer_arguments result = bad(parser.errorText());
        result.unknown_option = !parser.unknownOptionNames().isEmpty();
        return result;
    }
    viewer_arguments result;
    // Help is tested before version, and both before the paths, so "tweyn --help x" prints help
    // instead of complaining about a single path.
    if (parser.isSet(help) || parser.isSet(QStringLiteral("help-all"))) {
        result.outcome = viewer_arguments::Help;
        // The usage line names the program as typed; it is tweyn wherever it lives.
        result.text = parser.helpText();
        // The 7 is the length of "Usage: ". With "/opt/bin/tweyn" as the first argument, the 14
        // characters after it are replaced by "tweyn". The startsWith() test keeps other text from
        // being overwritten.
        if (!arguments.isEmpty() && result.text.startsWith(QStringLiteral("Usage: ") + arguments.first()))
            result.text.replace(7, arguments.first().size(), QStringLiteral("tweyn"));
        return result;
    }
    if (parser.isSet(version)) {
        result.outcome = viewer_arguments::Version;
        result.text = QStringLiteral("tweyn " TWEYN_VERSION "\n");
        return result;
    }

    const QStringList paths = parser.positionalArguments();
    // The default outcome is Run with empty paths, which starts an empty window.
    if (paths.isEmpty())
        return result;
    if (paths.size() != 2)
        return bad(QStringLiteral("give two image files or two directories, not %1 %2")
                       .arg(paths.size())
                       .arg(paths.size() == 1 ? QStringLiteral("path") : QStringLiteral("paths")));
    bool is_dir[2];
    for (int i = 0; i < 2; ++i) {
        const QFileInfo info(paths.at(i));
        if (!info.exists())
            return bad(QStringLiteral("%1: no such file or directory").arg(paths.at(i)));
        // Something can exist and be neither, such as a Unix device node.
        if (!info.isDir() && !info.isFile())
            return bad(QStringLiteral("%1: neither a file nor a directory").arg(paths.at(i)));
        is_dir[i] = info.isDir();
        // Stored as absolute, so a later change of working directory does not alter what is
        // opened. Messages keep the path as typed.
        result.paths[i] = info.absoluteFilePath();
    }
    // A video pairs with a video or a directory, frame by frame.
    const bool video = frame_source::isVideoFile(result.paths[0]) || frame_source::isVideoFile(result.paths[1]);
    // For a mixed pair the index picks the path that is not a directory, and that one must be a
    // video. A directory with a video passes, while a directory with a still image is refused.
    if (is_dir[0] != is_dir[1] && !(video && frame_source::isVideoFile(result.paths[is_dir[0] ? 1 : 0])))
        return bad(QStringLiteral("Select two images or two directories: %1 is a directory, %2 a file")
                       .arg(paths.at(is_dir[0] ? 0 : 1), paths.at(is_dir[0] ? 1 : 0)));
    // Takes the first path's kind only. In a mixed pair the two differ, but openViewerArguments
    // tests for video before it looks at dirs.
    result.dirs = is_dir[0];
    return result;
}

bool openViewerArguments(scope_window& window, const viewer_arguments& arguments)
{
    if (arguments.outcome != viewer_arguments::Run || arguments.paths[0].isEmpty())
        return false;
    // This has to come before the dirs test, since a directory paired with a video would otherwise
    // go to openImageDirs.
    if (frame_source::isVideoFile(arguments.paths[0]) || frame_source::isVideoFile(arguments.paths[1]))
        return window.openSequences(arguments.paths[0], arguments.paths[1]);
    return arguments.dirs ? window.openImageDirs(arguments.paths[0], arguments.paths[1])
                          : window.openImagePair(arguments.paths[0], arguments.paths[1]);
}

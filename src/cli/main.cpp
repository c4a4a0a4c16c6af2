// tweyn-compare: measures the differences of two images or two frame
// sequences without a window.

// std
#include <cstdio>

// Qt
#include <QCoreApplication>
#include <QStringList>

// Magick++
#include <Magick++.h>

// Local
#include "compare_options.h"
#include "compare_runner.h"
#include "mok_frame_listing.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Magick::InitializeMagick(argv[0]);
    compare_options options;
    QString error;
    // File names are bytes: the arguments are decoded without loss.
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << decodeFileName_MI(QByteArray(argv[i]));
    switch (parseCompareOptions(args, &options, &error)) {
    case compare_parse::Help:
        std::fputs(compareHelpText().toUtf8().constData(), stdout);
        return 0;
    case compare_parse::Version:
        std::printf("tweyn-compare %s\n", TWEYN_VERSION);
        return 0;
    case compare_parse::Bad:
        std::fprintf(stderr, "tweyn-compare: %s\n%s", error.toUtf8().constData(),
                     compareUsageText().toUtf8().constData());
        return 2;
    case compare_parse::Run:
        break;
    }
    return compare_runner(options).run(stdout, stderr);
}

// Writes the hostile fixtures, good small images and XML seeds into a
// directory: the seed corpus of the fuzzers and a set to try by hand.
//
//   make_bad_fixtures [--images | --xml] DIR
//
// --images writes the bad and the good images, the libpng and libjpeg
// layouts and the pictures as other programs write them, --xml the version
// and catalogue seeds; without a flag both.

// std
#include <cstdio>

// Qt
#include <QCoreApplication>
#include <QStringList>

// Magick++
#include <Magick++.h>

// Local
#include "bad_fixtures.h"
#include "codec_fixtures.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    Magick::InitializeMagick(argv[0]);

    QStringList args = app.arguments().mid(1);
    bool images = true, xml = true;
    if (!args.isEmpty() && args.first() == "--images") {
        xml = false;
        args.removeFirst();
    } else if (!args.isEmpty() && args.first() == "--xml") {
        images = false;
        args.removeFirst();
    }
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: make_bad_fixtures [--images | --xml] DIR\n");
        return 2;
    }

    const QString dir = args.first();
    QString error;
    const bool ok = (!images || (bad_fixtures::writeAll(dir, &error) && bad_fixtures::writeGoodImages(dir, &error)
                                 && codec_fixtures::writeAll(dir, &error) && bad_fixtures::writePictures(dir, &error)))
        && (!xml || bad_fixtures::writeXmlSeeds(dir, &error));
    if (!ok) {
        std::fprintf(stderr, "make_bad_fixtures: %s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

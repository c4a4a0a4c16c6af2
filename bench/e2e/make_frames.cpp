// Writes the benchmark frames: one sequence of plasma-plus-noise images, so
// that they compress like photographs rather than like flat test cards.
//
//   bench_make_frames <directory> <kind> <seed> [frames]
//
// kind: "png16" (3840 x 2160, 16-bit PNG), "png8" (3840 x 2160, 8-bit PNG)
// or "jpeg" (1920 x 1080, quality 90), optionally with a size suffix:
// "-320" (320 x 240) or "-1080" (1920 x 1080), as in "png16-320". Files
// are frame_000.<ext> onwards.

// std
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Magick++
#include <Magick++.h>

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s <directory> png16|png8|jpeg <seed> [frames]\n", argv[0]);
        return 2;
    }
    const std::string dir = argv[1];
    std::string kind = argv[2];
    const unsigned long seed = std::strtoul(argv[3], nullptr, 10);
    const int frames = argc > 4 ? std::atoi(argv[4]) : 10;

    int width = 3840, height = 2160, depth = 16;
    std::string format = "PNG", ext = "png";
    int forced_w = 0, forced_h = 0;
    const size_t dash = kind.find('-');
    if (dash != std::string::npos) {
        const std::string size = kind.substr(dash + 1);
        kind = kind.substr(0, dash);
        if (size == "320") {
            forced_w = 320;
            forced_h = 240;
        } else if (size == "1080") {
            forced_w = 1920;
            forced_h = 1080;
        } else {
            std::fprintf(stderr, "unknown size %s\n", size.c_str());
            return 2;
        }
    }
    if (kind == "png8") {
        depth = 8;
    } else if (kind == "jpeg") {
        width = 1920;
        height = 1080;
        depth = 8;
        format = "JPEG";
        ext = "jpg";
    } else if (kind != "png16") {
        std::fprintf(stderr, "unknown kind %s\n", kind.c_str());
        return 2;
    }
    if (forced_w > 0) {
        width = forced_w;
        height = forced_h;
    }

    Magick::InitializeMagick(argv[0]);
    try {
        Magick::SetRandomSeed(seed);
        Magick::Image base;
        base.size(Magick::Geometry((size_t)width, (size_t)height));
        base.read("plasma:fractal");
        for (int i = 0; i < frames; ++i) {
            // Each frame moves the plasma and gets fresh noise, so no two
            // frames share their bytes.
            Magick::Image frame(base);
            frame.roll((size_t)(i * 97 % width), (size_t)(i * 61 % height));
            frame.addNoise(Magick::GaussianNoise);
            frame.depth((size_t)depth);
            frame.magick(format);
            if (format == "JPEG")
                frame.quality(90);
            char name[64];
            std::snprintf(name, sizeof name, "/frame_%03d.%s", i, ext.c_str());
            frame.write(dir + name);
        }
    } catch (const Magick::Exception& e) {
        std::fprintf(stderr, "bench_make_frames: %s\n", e.what());
        return 1;
    }
    return 0;
}

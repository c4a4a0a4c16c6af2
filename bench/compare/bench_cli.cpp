// tweyn-compare over two directories of frames against ImageMagick's
// `compare -metric PSNR` run on each pair one after the other, timed side by
// side in one run (the two alternate, so drift of a shared machine hits
// both alike). Prints the medians with their range and the ratio.
//
//   bench_cli <tweyn-compare> <directory A> <directory B> [--runs N]

// std
#include <algorithm>
#include <cstdio>
#include <vector>

// Qt
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

// Local
#include "../common/bench_spread.h"

namespace {

// Wall time of one process in ms; -1 when it failed (exit status above 1).
double timed(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer clock;
    clock.start();
    p.start(program, args);
    const bool finished = p.waitForFinished(-1);
    const double ms = (double)clock.nsecsElapsed() / 1e6;
    if (!finished || p.exitStatus() != QProcess::NormalExit || p.exitCode() > 1) {
        std::fprintf(stderr, "%s exited with %d: %s\n", qPrintable(program), p.exitCode(),
                     p.readAllStandardError().left(400).constData());
        return -1;
    }
    return ms;
}


} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: bench_cli <tweyn-compare> <directory A> <directory B> [--runs N]\n");
        return 2;
    }
    const QString tool = args[1];
    const QDir dirs[2] = {QDir(args[2]), QDir(args[3])};
    int runs = 5;
    const int at = args.indexOf("--runs");
    if (at > 0 && at + 1 < args.size())
        runs = std::max(3, args[at + 1].toInt());

    const QStringList names[2] = {dirs[0].entryList({"*.png"}, QDir::Files, QDir::Name),
                                  dirs[1].entryList({"*.png"}, QDir::Files, QDir::Name)};
    const int pairs = std::min(names[0].size(), names[1].size());
    if (pairs == 0) {
        std::fprintf(stderr, "no PNG pairs in the directories\n");
        return 2;
    }

    std::vector<double> ours, theirs;
    // One untimed pass of each fills the page cache.
    timed(tool, {"-q", dirs[0].path(), dirs[1].path()});
    for (int i = 0; i < pairs; ++i)
        timed("compare", {"-metric", "PSNR", dirs[0].filePath(names[0][i]), dirs[1].filePath(names[1][i]), "null:"});
    for (int r = 0; r < runs; ++r) {
        for (int order = 0; order < 2; ++order) {
            if ((order == 0) == (r % 2 == 0)) {
                const double ms = timed(tool, {"-q", dirs[0].path(), dirs[1].path()});
                if (ms < 0) {
                    std::fprintf(stderr, "tweyn-compare failed\n");
                    return 1;
                }
                ours.push_back(ms);
            } else {
                double total = 0;
                for (int i = 0; i < pairs; ++i) {
                    const double ms = timed("compare", {"-metric", "PSNR", dirs[0].filePath(names[0][i]),
                                                        dirs[1].filePath(names[1][i]), "null:"});
                    if (ms < 0) {
                        std::fprintf(stderr, "compare failed on %s\n", qPrintable(names[0][i]));
                        return 1;
                    }
                    total += ms;
                }
                theirs.push_back(total);
            }
        }
        std::printf("run %d: tweyn-compare %.0f ms, compare x %d %.0f ms\n", r + 1, ours.back(), pairs, theirs.back());
        std::fflush(stdout);
    }
    const Spread a = spread(ours), b = spread(theirs);
    std::printf("\n%d pairs, medians of %d runs [range]:\n", pairs, runs);
    std::printf("  tweyn-compare            %8.0f ms  [%.0f .. %.0f]\n", a.median, a.low, a.high);
    std::printf("  compare -metric PSNR x%d %8.0f ms  [%.0f .. %.0f]\n", pairs, b.median, b.low, b.high);
    const double ratio = a.median / b.median;
    std::printf("  tweyn-compare / sequential compare ratio %.3f (range %.3f .. %.3f)  (budget 0.25) %s\n", ratio,
                a.low / b.high, a.high / b.low, ratio <= 0.25 ? "ok" : "OVER");
    return 0;
}

// Frame listing, the worker pool, tolerances, rows and difference images of
// tweyn-compare.

// std
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// POSIX
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

// Local
#include "compare_plan.h"
#include "compare_runner.h"
#include "compare_writers.h"
#include "frame_source.h"
#include "mokimglib.h"

namespace {

const char kProgram[] = "tweyn-compare";

using Status = compare_status;

// Planes and information a worker reuses from frame to frame.
struct Workspace {
    mokq_ImageMatrix planes[2][3];
    mokq_ImageInfo infos[2];
    mokq_ImageMatrix diff[3];
};

QString message(const QString& text)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(kProgram), text);
}

bool beyondTolerance(const compare_options& o, const mokq_ImageDifference& d)
{
    if (o.max_differing >= 0) {
        const double limit = o.max_differing_percent ? o.max_differing / 100.0 * (double)d.compared_pixels
                                                     : o.max_differing;
        if ((double)d.overall.differing > limit)
            return true;
    }
    return o.min_psnr >= 0 && d.overall.psnr < o.min_psnr;
}

// Writes the difference image of a compared frame: 8-bit RGB, the compared
// area at the top-left and mid-grey where only one image has pixels.
bool writeDiffImage(const compare_options& o, const compare_row& f, const mokq_CompareSide sides[2],
                    const mokq_ImageDifference& d, Workspace& w, int threads, QString* path_out, QString* error)
{
    const QString base = QFileInfo(f.names[0]).completeBaseName();
    const QString path = QDir(o.diff_dir).filePath(QStringLiteral("%1-%2.png").arg(f.frame, 6, 10, QLatin1Char('0')).arg(base));
    *path_out = path;
    if (!differencePlanes_MI(sides[0], sides[1], &w.diff[0], &w.diff[1], &w.diff[2], 0, threads, error))
        return false;
    const int rows = w.diff[0].rows, columns = w.diff[0].columns;
    QImage image(columns, rows, QImage::Format_RGB888);
    if (image.isNull()) {
        *error = QStringLiteral("no memory for the difference image");
        return false;
    }
    image.fill(QColor(128, 128, 128));
    const unsigned limit = (unsigned)std::min(65535, d.threshold * d.unit_scale);
    const double factor = o.gain / 257.0;
    for (int y = 0; y < d.compared_height; ++y) {
        uchar* line = image.scanLine(y);
        const unsigned short* c[3] = {w.diff[0].Row(rows - 1 - y), w.diff[1].Row(rows - 1 - y),
                                      w.diff[2].Row(rows - 1 - y)};
        for (int x = 0; x < d.compared_width; ++x) {
            if (o.diff_style == compare_options::DiffStyle::Mask) {
                const bool beyond = c[0][x] > limit || c[1][x] > limit || c[2][x] > limit;
                line[3 * x] = line[3 * x + 1] = line[3 * x + 2] = beyond ? 255 : 0;
            } else {
                for (int k = 0; k < 3; ++k)
                    line[3 * x + k] = (uchar)std::min(255.0, std::floor(c[k][x] * factor + 0.5));
            }
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        *error = file.errorString();
        return false;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(image) || !file.commit()) {
        *error = writer.error() != QImageWriter::UnknownError ? writer.errorString() : file.errorString();
        file.cancelWriting();
        return false;
    }
    return true;
}

// The frame sources of the two sides when either operand is a video (a
// directory beside a video has one too); null otherwise.
using Sequences = std::shared_ptr<frame_source>[2];

// Fills the status, figures and messages of the frame's row.
void compareFrame(const compare_options& o, compare_row& f, const Sequences& sequences, Workspace& w, int threads)
{
    compare_row& out = f;
    if (f.paths[0].isEmpty() || f.paths[1].isEmpty()) {
        const int present = f.paths[0].isEmpty() ? 1 : 0;
        out.messages << message(QStringLiteral("%1: no file to pair with on the %2 side")
                                    .arg(escapedFileName_MI(f.paths[present]), QLatin1String(present ? "first" : "second")));
        out.status = Status::Missing;
        return;
    }
    bool loaded = true;
    for (int s = 0; s < 2; ++s) {
        for (mokq_ImageMatrix& p : w.planes[s])
            p.Free();
        QString error;
        const bool read = sequences[s]
                              ? sequences[s]->decode(f.frame - 1, &w.infos[s], &w.planes[s][0], &w.planes[s][1], &w.planes[s][2], &error)
                              : magickLoadImage_MI(f.paths[s], &w.infos[s], &w.planes[s][0], &w.planes[s][1], &w.planes[s][2], &error);
        if (!read) {
            out.messages << message(QStringLiteral("%1: %2").arg(escapedFileName_MI(f.paths[s]), error.isEmpty() ? QStringLiteral("cannot read the image") : error));
            loaded = false;
        }
    }
    if (!loaded)
        return;
    mokq_CompareSide sides[2];
    for (int s = 0; s < 2; ++s)
        sides[s] = mokq_CompareSide(&w.planes[s][0], &w.planes[s][1], &w.planes[s][2], w.infos[s].depth);
    mokq_CompareOptions engine;
    engine.threshold = o.threshold;
    engine.threads = threads;
    QString error;
    if (!compareImages_MI(sides[0], sides[1], engine, &out.difference, &error)) {
        out.messages << message(QStringLiteral("%1: %2").arg(escapedFileName_MI(f.paths[0]), error));
        return;
    }
    const mokq_ImageDifference& d = out.difference;
    if (d.size_differs && !o.allow_size_change) {
        out.messages << message(QStringLiteral("%1: size %2x%3, but %4 is %5x%6")
                                    .arg(escapedFileName_MI(f.paths[0])).arg(d.width[0]).arg(d.height[0])
                                    .arg(escapedFileName_MI(f.paths[1])).arg(d.width[1]).arg(d.height[1]));
        return;
    }
    out.compared = true;
    out.status = beyondTolerance(o, d) ? Status::Differs : d.identical ? Status::Identical : Status::Within;
    if (out.status == Status::Differs && !o.diff_dir.isEmpty()) {
        QString path;
        if (!writeDiffImage(o, f, sides, d, w, threads, &path, &error)) {
            out.messages << message(QStringLiteral("%1: %2").arg(path, error));
            out.status = Status::Error;
            out.compared = false;
        }
    }
    return;
}

void writeText(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, (size_t)bytes.size(), stream);
}

// A one-line bar redrawn in place on a terminal.
void drawProgress(FILE* err, int done, int total)
{
    const int width = 40;
    const int filled = (int)((qint64)done * width / std::max(1, total));
    std::fprintf(err, "\r%s: [%s%s] %d/%d", kProgram, QByteArray(filled, '#').constData(),
                 QByteArray(width - filled, ' ').constData(), done, total);
    std::fflush(err);
}

void clearProgress(FILE* err)
{
    std::fputs("\r\033[K", err);
}

// Cores this process may run on (taskset and cgroup masks included).
int usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    return (int)std::max(1u, std::thread::hardware_concurrency());
}

// Kind of an operand: 0 missing (errno kept), 1 file, 2 directory.
int operandKind(const QString& path, int* error)
{
    struct stat st;
    if (::stat(encodeFileName_MI(path).constData(), &st) != 0) {
        *error = errno;
        return 0;
    }
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

// Frames of two sequences of which one at least is a video, paired by
// position; false with messages when either cannot be read.
bool listSequenceFrames(const QString (&operands)[2], const int (&kind)[2], std::vector<compare_row>* frames,
                        Sequences& sequences, QStringList* messages)
{
    for (int s = 0; s < 2; ++s) {
        if (kind[s] != 2 && !frame_source::isVideoFile(operands[s])) {
            *messages << message(QStringLiteral("%1: %2").arg(escapedFileName_MI(operands[s]),
                                                              QStringLiteral("an image file, but the other operand is a video")));
            continue;
        }
        QString error;
        sequences[s] = frame_source::open(operands[s], &error);
        if (!sequences[s])
            *messages << message(error);
    }
    if (!messages->isEmpty())
        return false;
    const int count = std::max(sequences[0]->frameCount(), sequences[1]->frameCount());
    frames->reserve((size_t)count);
    for (int i = 0; i < count; ++i) {
        compare_row f;
        f.frame = i + 1;
        for (int s = 0; s < 2; ++s) {
            if (i >= sequences[s]->frameCount())
                continue;
            f.paths[s] = sequences[s]->framePath(i);
            f.names[s] = escapedFileName_MI(sequences[s]->frameName(i));
        }
        frames->push_back(f);
    }
    return true;
}

// Builds the list of every frame (before sharding); false with messages
// when the operands are unusable.
bool listFrames(const compare_options& o, std::vector<compare_row>* frames, mok_PairRule* used, Sequences& sequences,
                QStringList* messages)
{
    const QString operands[2] = {o.first, o.second};
    int kind[2];
    for (int s = 0; s < 2; ++s) {
        int error = 0;
        kind[s] = operandKind(operands[s], &error);
        if (kind[s] == 0)
            *messages << message(QStringLiteral("%1: %2").arg(escapedFileName_MI(operands[s]),
                                                              QString::fromLocal8Bit(std::strerror(error))));
    }
    if (!messages->isEmpty())
        return false;
    *used = mok_PairRule::Position;
    if ((kind[0] == 1 && frame_source::isVideoFile(operands[0])) || (kind[1] == 1 && frame_source::isVideoFile(operands[1])))
        return listSequenceFrames(operands, kind, frames, sequences, messages);
    if (kind[0] != kind[1]) {
        *messages << message(QStringLiteral("%1: %2").arg(escapedFileName_MI(kind[0] == 2 ? operands[1] : operands[0]),
                                                          QStringLiteral("not a directory, but the other operand is one")));
        return false;
    }
    *used = mok_PairRule::Position;
    if (kind[0] == 1) {
        compare_row f;
        f.frame = 1;
        for (int s = 0; s < 2; ++s) {
            f.paths[s] = operands[s];
            f.names[s] = escapedFileName_MI(operands[s]);
        }
        frames->push_back(f);
        return true;
    }
    QStringList names[2];
    QString dirs[2];
    for (int s = 0; s < 2; ++s) {
        dirs[s] = QDir::cleanPath(QDir(operands[s]).absolutePath());
        if (!listImageFiles_MI(operands[s], &names[s]) || names[s].isEmpty())
            *messages << message(QStringLiteral("%1: cannot read the directory, or it holds no image file")
                                     .arg(escapedFileName_MI(operands[s])));
    }
    if (!messages->isEmpty())
        return false;
    std::vector<mok_FramePair> pairs;
    QString error;
    if (!pairFrameLists_MI(names[0], names[1], o.pair, &pairs, used, &error)) {
        *messages << message(error);
        return false;
    }
    frames->reserve(pairs.size());
    for (size_t i = 0; i < pairs.size(); ++i) {
        compare_row f;
        f.frame = (int)i + 1;
        for (int s = 0; s < 2; ++s) {
            if (pairs[i].names[s].isEmpty())
                continue;
            f.paths[s] = dirs[s] + QLatin1Char('/') + pairs[i].names[s];
            f.names[s] = escapedFileName_MI(pairs[i].names[s]);
        }
        frames->push_back(f);
    }
    return true;
}

// The frames of this shard: those whose number is K modulo N.
void keepShard(const compare_options& o, std::vector<compare_row>* frames)
{
    if (o.shard_count <= 1)
        return;
    std::vector<compare_row> kept;
    for (compare_row& f : *frames)
        if (f.frame % o.shard_count == o.shard_index)
            kept.push_back(std::move(f));
    frames->swap(kept);
}

} // namespace

compare_runner::compare_runner(const compare_options& o)
    : options(o)
{
}

int compare_runner::run(FILE* out, FILE* err)
{
    std::vector<compare_row> frames;
    QStringList messages;
    mok_PairRule pairing = mok_PairRule::Position;
    bool directories = false;
    Sequences sequences;
    if (!options.from_plan.isEmpty()) {
        compare_plan plan;
        QString error;
        if (!readPlan(options.from_plan, &plan, &error)) {
            writeText(err, message(error) + QLatin1Char('\n'));
            return 2;
        }
        frames = std::move(plan.frames);
        pairing = plan.used;
        directories = true;
    } else {
        int unused_errno = 0;
        directories = operandKind(options.first, &unused_errno) == 2;
        if (!listFrames(options, &frames, &pairing, sequences, &messages)) {
            for (const QString& m : messages)
                writeText(err, m + QLatin1Char('\n'));
            return 2;
        }
        if (sequences[0] && options.write_plan) {
            writeText(err, message(QStringLiteral("a plan lists image files; videos are compared directly")) + QLatin1Char('\n'));
            return 2;
        }
        if (sequences[0])
            directories = false;
    }
    if (options.write_plan) {
        compare_plan plan;
        plan.operands[0] = options.first;
        plan.operands[1] = options.second;
        plan.requested = options.pair;
        plan.used = pairing;
        plan.frames = std::move(frames);
        writePlan(out, plan);
        return 0;
    }
    compare_run_info info;
    if (directories)
        info.listing = listingDigest(frames);
    keepShard(options, &frames);
    if (!options.diff_dir.isEmpty() && !QDir().mkpath(options.diff_dir)) {
        writeText(err, message(QStringLiteral("%1: cannot create the directory").arg(options.diff_dir)) + QLatin1Char('\n'));
        return 2;
    }

    const int total = (int)frames.size();
    const int cores = usableCores();
    const int jobs = std::max(1, std::min(options.jobs > 0 ? options.jobs : cores, std::max(1, total)));
    const int engine_threads = std::max(1, cores / jobs);

    std::vector<std::unique_ptr<compare_writer>> writers;
    if (options.format == compare_options::Format::Json)
        writers.push_back(makeJsonWriter(out));
    else
        writers.push_back(makeCsvWriter(out, options.header));
    for (auto& writer : writers) {
        QString error;
        if (!writer->begin(info, &error)) {
            writeText(err, message(error) + QLatin1Char('\n'));
            return 2;
        }
    }

    // Rows are filled by the workers in any order and written here in
    // frame order.
    std::vector<char> ready((size_t)total, 0);
    std::mutex lock;
    std::condition_variable changed;
    // Video frames decode forward from the frame before: each worker takes
    // a run of consecutive frames, so that its reader seeks once per run.
    for (const auto& sequence : sequences)
        if (sequence)
            sequence->setConcurrency(jobs, engine_threads, 0);
    const bool videos = (sequences[0] && sequences[0]->isVideo()) || (sequences[1] && sequences[1]->isVideo());
    const int run_length = videos ? std::max(8, std::min(240, total / (2 * jobs))) : 1;
    std::atomic<int> next{0};
    auto work = [&]() {
        Workspace w;
        for (int start = next.fetch_add(run_length); start < total; start = next.fetch_add(run_length)) {
            for (int i = start; i < std::min(total, start + run_length); ++i) {
                compareFrame(options, frames[(size_t)i], sequences, w, engine_threads);
                std::lock_guard<std::mutex> guard(lock);
                ready[(size_t)i] = 1;
                changed.notify_all();
            }
        }
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back(work);

    const bool progress = !options.quiet && total > 1 && isatty(fileno(err));
    compare_summary summary_figures;
    summary_figures.frames = total;
    int* counts = summary_figures.counts;
    for (int i = 0; i < total; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return ready[(size_t)i] != 0; });
        }
        const compare_row& row = frames[(size_t)i];
        if (progress && !row.messages.isEmpty())
            clearProgress(err);
        for (const QString& m : row.messages)
            writeText(err, m + QLatin1Char('\n'));
        for (auto& writer : writers)
            writer->row(row);
        ++counts[(int)row.status];
        if (progress)
            drawProgress(err, i + 1, total);
    }
    for (std::thread& t : workers)
        t.join();
    bool written = true;
    for (auto& writer : writers) {
        QString error;
        if (!writer->finish(summary_figures, &error)) {
            writeText(err, message(error) + QLatin1Char('\n'));
            written = false;
        }
    }
    if (progress)
        clearProgress(err);

    if (!options.quiet) {
        QString summary = QStringLiteral("%1 frame%2: %3 identical, %4 within tolerance, %5 beyond, %6 missing, %7 error%8")
                              .arg(total).arg(total == 1 ? "" : "s")
                              .arg(counts[(int)Status::Identical]).arg(counts[(int)Status::Within])
                              .arg(counts[(int)Status::Differs]).arg(counts[(int)Status::Missing])
                              .arg(counts[(int)Status::Error]).arg(counts[(int)Status::Error] == 1 ? "" : "s");
        if (directories)
            summary += QStringLiteral("; paired by %1; listing %2").arg(QLatin1String(pairRuleName_MI(pairing)), info.listing);
        if (options.shard_count > 1)
            summary += QStringLiteral(" (shard %1/%2)").arg(options.shard_index).arg(options.shard_count);
        writeText(err, message(summary) + QLatin1Char('\n'));
    }
    std::fflush(err);
    if (counts[(int)Status::Error] > 0 || !written)
        return 2;
    return counts[(int)Status::Differs] + counts[(int)Status::Missing] > 0 ? 1 : 0;
}

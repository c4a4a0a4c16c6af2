// Frame listing, the worker pool, tolerances, rows and difference images of
// tweyn-compare.

// std
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// POSIX
#include <sched.h>
#include <unistd.h>

// Qt
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>

// Local
#include "compare_runner.h"
#include "frame_source.h"
#include "mokimglib.h"

namespace {

const char kProgram[] = "tweyn-compare";

enum class Status { Identical, Within, Differs, Missing, Error };

const char* statusName(Status s)
{
    switch (s) {
    case Status::Identical: return "identical";
    case Status::Within: return "within";
    case Status::Differs: return "differs";
    case Status::Missing: return "missing";
    case Status::Error: return "error";
    }
    return "";
}

struct Frame {
    int number = 0;        // 1-based
    QString paths[2];      // empty where a side has no file
    QString names[2];      // as shown in the rows
    // Sides read through a frame source (a video, or a directory paired
    // with a video): frame number - 1 of that source. Null for files.
    std::shared_ptr<frame_source> sources[2];
};

struct Outcome {
    Status status = Status::Error;
    bool compared = false;
    mokq_ImageDifference difference;
    QStringList messages;  // full lines for standard error
};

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

QString csvField(const QString& s)
{
    if (!s.contains(QLatin1Char(',')) && !s.contains(QLatin1Char('"')) && !s.contains(QLatin1Char('\n'))
        && !s.contains(QLatin1Char('\r')))
        return s;
    QString q = s;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString jsonString(const QString& s)
{
    QString out = QStringLiteral("\"");
    for (const QChar ch : s) {
        const ushort u = ch.unicode();
        if (ch == QLatin1Char('"'))
            out += QLatin1String("\\\"");
        else if (ch == QLatin1Char('\\'))
            out += QLatin1String("\\\\");
        else if (u < 0x20)
            out += QStringLiteral("\\u%1").arg(u, 4, 16, QLatin1Char('0'));
        else
            out += ch;
    }
    return out + QLatin1Char('"');
}

QString number(double v, int decimals)
{
    return QString::number(v, 'f', decimals);
}

QString psnrText(double psnr)
{
    return std::isinf(psnr) ? QStringLiteral("inf") : number(psnr, 4);
}

const char kCsvHeader[] =
    "frame,first,second,status,first_width,first_height,second_width,second_height,peak,"
    "max_red,max_green,max_blue,differing,differing_share,psnr,rmse,mae,"
    "box_x,box_y,box_width,box_height\n";

QString csvRow(const Frame& f, const Outcome& o)
{
    QStringList cells;
    cells << QString::number(f.number) << csvField(f.names[0]) << csvField(f.names[1])
          << QLatin1String(statusName(o.status));
    if (!o.compared) {
        for (int i = 0; i < 17; ++i)
            cells << QString();
        return cells.join(QLatin1Char(',')) + QLatin1Char('\n');
    }
    const mokq_ImageDifference& d = o.difference;
    cells << QString::number(d.width[0]) << QString::number(d.height[0]) << QString::number(d.width[1])
          << QString::number(d.height[1]) << QString::number(d.peak);
    for (const mokq_ChannelDifference& c : d.channels)
        cells << QString::number(c.max_abs);
    cells << QString::number(d.overall.differing) << number(d.overall.differing_share, 8)
          << psnrText(d.overall.psnr) << number(d.overall.rmse, 4) << number(d.overall.mean_abs, 4);
    if (d.box_width > 0)
        cells << QString::number(d.box_x) << QString::number(d.box_y) << QString::number(d.box_width)
              << QString::number(d.box_height);
    else
        cells << QString() << QString() << QString() << QString();
    return cells.join(QLatin1Char(',')) + QLatin1Char('\n');
}

QString jsonRow(const Frame& f, const Outcome& o)
{
    QString s = QStringLiteral("{\"frame\":%1,\"first\":%2,\"second\":%3,\"status\":\"%4\"")
                    .arg(f.number)
                    .arg(f.paths[0].isEmpty() ? QStringLiteral("null") : jsonString(f.names[0]),
                         f.paths[1].isEmpty() ? QStringLiteral("null") : jsonString(f.names[1]),
                         QLatin1String(statusName(o.status)));
    if (!o.compared)
        return s + QLatin1String("}\n");
    const mokq_ImageDifference& d = o.difference;
    s += QStringLiteral(",\"first_width\":%1,\"first_height\":%2,\"second_width\":%3,\"second_height\":%4,\"peak\":%5")
             .arg(d.width[0]).arg(d.height[0]).arg(d.width[1]).arg(d.height[1]).arg(d.peak);
    s += QStringLiteral(",\"max\":[%1,%2,%3],\"differing\":%4,\"differing_share\":%5")
             .arg(d.channels[0].max_abs).arg(d.channels[1].max_abs).arg(d.channels[2].max_abs)
             .arg(d.overall.differing).arg(number(d.overall.differing_share, 8));
    s += QStringLiteral(",\"psnr\":%1,\"rmse\":%2,\"mae\":%3")
             .arg(std::isinf(d.overall.psnr) ? QStringLiteral("null") : number(d.overall.psnr, 4),
                  number(d.overall.rmse, 4), number(d.overall.mean_abs, 4));
    if (d.box_width > 0)
        s += QStringLiteral(",\"box\":{\"x\":%1,\"y\":%2,\"width\":%3,\"height\":%4}")
                 .arg(d.box_x).arg(d.box_y).arg(d.box_width).arg(d.box_height);
    else
        s += QLatin1String(",\"box\":null");
    return s + QLatin1String("}\n");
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
bool writeDiffImage(const compare_options& o, const Frame& f, const mokq_CompareSide sides[2],
                    const mokq_ImageDifference& d, Workspace& w, int threads, QString* path_out, QString* error)
{
    const QString base = QFileInfo(f.names[0]).completeBaseName();
    const QString path = QDir(o.diff_dir).filePath(QStringLiteral("%1-%2.png").arg(f.number, 6, 10, QLatin1Char('0')).arg(base));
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

Outcome compareFrame(const compare_options& o, const Frame& f, Workspace& w, int threads)
{
    Outcome out;
    if (f.paths[0].isEmpty() || f.paths[1].isEmpty()) {
        out.status = Status::Missing;
        return out;
    }
    bool loaded = true;
    for (int s = 0; s < 2; ++s) {
        for (mokq_ImageMatrix& p : w.planes[s])
            p.Free();
        QString error;
        const bool read = f.sources[s]
                              ? f.sources[s]->decode(f.number - 1, &w.infos[s], &w.planes[s][0], &w.planes[s][1], &w.planes[s][2], &error)
                              : magickLoadImage_MI(f.paths[s], &w.infos[s], &w.planes[s][0], &w.planes[s][1], &w.planes[s][2], &error);
        if (!read) {
            out.messages << message(QStringLiteral("%1: %2").arg(f.paths[s], error.isEmpty() ? QStringLiteral("cannot read the image") : error));
            loaded = false;
        }
    }
    if (!loaded)
        return out;
    mokq_CompareSide sides[2];
    for (int s = 0; s < 2; ++s)
        sides[s] = mokq_CompareSide(&w.planes[s][0], &w.planes[s][1], &w.planes[s][2], w.infos[s].depth);
    mokq_CompareOptions engine;
    engine.threshold = o.threshold;
    engine.threads = threads;
    QString error;
    if (!compareImages_MI(sides[0], sides[1], engine, &out.difference, &error)) {
        out.messages << message(QStringLiteral("%1: %2").arg(f.paths[0], error));
        return out;
    }
    const mokq_ImageDifference& d = out.difference;
    if (d.size_differs && !o.allow_size_change) {
        out.messages << message(QStringLiteral("%1: size %2x%3, but %4 is %5x%6")
                                    .arg(f.paths[0]).arg(d.width[0]).arg(d.height[0])
                                    .arg(f.paths[1]).arg(d.width[1]).arg(d.height[1]));
        return out;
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
    return out;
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

// Builds the frame list; false with messages when the operands are unusable.
bool listFrames(const compare_options& o, std::vector<Frame>* frames, QStringList* messages)
{
    const QString operands[2] = {o.first, o.second};
    QFileInfo info[2];
    for (int s = 0; s < 2; ++s) {
        info[s] = QFileInfo(operands[s]);
        if (!info[s].exists())
            *messages << message(QStringLiteral("%1: No such file or directory").arg(operands[s]));
    }
    if (!messages->isEmpty())
        return false;
    const bool video[2] = {!info[0].isDir() && frame_source::isVideoFile(operands[0]),
                           !info[1].isDir() && frame_source::isVideoFile(operands[1])};
    if (video[0] || video[1]) {
        // Videos pair with videos or directories, frame by frame in order.
        std::shared_ptr<frame_source> sources[2];
        for (int s = 0; s < 2; ++s) {
            if (!info[s].isDir() && !video[s]) {
                *messages << message(QStringLiteral("%1: %2").arg(operands[s],
                                                                  QStringLiteral("an image file, but the other operand is a video")));
                continue;
            }
            QString error;
            sources[s] = frame_source::open(operands[s], &error);
            if (!sources[s])
                *messages << message(error);
        }
        if (!messages->isEmpty())
            return false;
        const int count = std::max(sources[0]->frameCount(), sources[1]->frameCount());
        for (int i = 0; i < count; ++i) {
            if ((i + 1) % o.shard_count != o.shard_index)
                continue;
            Frame f;
            f.number = i + 1;
            for (int s = 0; s < 2; ++s) {
                if (i >= sources[s]->frameCount())
                    continue;
                f.sources[s] = sources[s];
                f.paths[s] = sources[s]->framePath(i);
                f.names[s] = sources[s]->frameName(i);
            }
            frames->push_back(f);
        }
        return true;
    }
    if (info[0].isDir() != info[1].isDir()) {
        *messages << message(QStringLiteral("%1: %2").arg(info[0].isDir() ? operands[1] : operands[0],
                                                          QStringLiteral("not a directory, but the other operand is one")));
        return false;
    }
    if (!info[0].isDir()) {
        if (o.shard_index == 1 % o.shard_count) {
            Frame f;
            f.number = 1;
            for (int s = 0; s < 2; ++s)
                f.paths[s] = f.names[s] = operands[s];
            frames->push_back(f);
        }
        return true;
    }
    mokq_ImageDualSet set;
    if (!set.setImageDirs(operands[0], operands[1])) {
        for (int s = 0; s < 2; ++s)
            if (!set.setImageDirs(operands[s], operands[s]))
                *messages << message(QStringLiteral("%1: cannot read the directory, or it holds no image file").arg(operands[s]));
        return false;
    }
    const int count = set.getFilesSize();
    for (int i = 0; i < count; ++i) {
        if ((i + 1) % o.shard_count != o.shard_index)
            continue;
        Frame f;
        f.number = i + 1;
        for (int s = 0; s < 2; ++s) {
            set.getFrameFile(s, i, &f.paths[s]);
            f.names[s] = f.paths[s].isEmpty() ? QString() : QFileInfo(f.paths[s]).fileName();
        }
        frames->push_back(f);
    }
    return true;
}

} // namespace

compare_runner::compare_runner(const compare_options& o)
    : options(o)
{
}

int compare_runner::run(FILE* out, FILE* err)
{
    std::vector<Frame> frames;
    QStringList messages;
    if (!listFrames(options, &frames, &messages)) {
        for (const QString& m : messages)
            writeText(err, m + QLatin1Char('\n'));
        return 2;
    }
    if (!options.diff_dir.isEmpty() && !QDir().mkpath(options.diff_dir)) {
        writeText(err, message(QStringLiteral("%1: cannot create the directory").arg(options.diff_dir)) + QLatin1Char('\n'));
        return 2;
    }

    const int total = (int)frames.size();
    const int cores = usableCores();
    const int jobs = std::max(1, std::min(options.jobs > 0 ? options.jobs : cores, std::max(1, total)));
    const int engine_threads = std::max(1, cores / jobs);

    // Results are filled by the workers in any order and written here in
    // frame order.
    std::vector<Outcome> outcomes((size_t)total);
    std::vector<char> ready((size_t)total, 0);
    std::mutex lock;
    std::condition_variable changed;
    // Video frames decode forward from the frame before: each worker takes
    // a run of consecutive frames, so that its reader seeks once per run.
    bool any_video = false;
    for (const Frame& f : frames)
        any_video = any_video || (f.sources[0] && f.sources[0]->isVideo()) || (f.sources[1] && f.sources[1]->isVideo());
    for (const Frame& f : frames) {
        for (const auto& source : f.sources)
            if (source)
                source->setConcurrency(jobs, engine_threads);
        if (f.sources[0] || f.sources[1])
            break;
    }
    const int run_length = any_video ? std::max(8, std::min(240, total / (2 * jobs))) : 1;
    std::atomic<int> next{0};
    auto work = [&]() {
        Workspace w;
        for (int start = next.fetch_add(run_length); start < total; start = next.fetch_add(run_length)) {
            for (int i = start; i < std::min(total, start + run_length); ++i) {
                Outcome o = compareFrame(options, frames[(size_t)i], w, engine_threads);
                std::lock_guard<std::mutex> guard(lock);
                outcomes[(size_t)i] = std::move(o);
                ready[(size_t)i] = 1;
                changed.notify_all();
            }
        }
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back(work);

    const bool progress = !options.quiet && total > 1 && isatty(fileno(err));
    if (options.format == compare_options::Format::Csv && options.header)
        std::fputs(kCsvHeader, out);
    int counts[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < total; ++i) {
        Outcome o;
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return ready[(size_t)i] != 0; });
            o = std::move(outcomes[(size_t)i]);
        }
        if (progress && !o.messages.isEmpty())
            clearProgress(err);
        for (const QString& m : o.messages)
            writeText(err, m + QLatin1Char('\n'));
        writeText(out, options.format == compare_options::Format::Json ? jsonRow(frames[(size_t)i], o)
                                                                       : csvRow(frames[(size_t)i], o));
        ++counts[(int)o.status];
        if (progress)
            drawProgress(err, i + 1, total);
    }
    for (std::thread& t : workers)
        t.join();
    std::fflush(out);
    if (progress)
        clearProgress(err);

    if (!options.quiet) {
        QString summary = QStringLiteral("%1 frame%2: %3 identical, %4 within tolerance, %5 beyond, %6 missing, %7 error%8")
                              .arg(total).arg(total == 1 ? "" : "s")
                              .arg(counts[(int)Status::Identical]).arg(counts[(int)Status::Within])
                              .arg(counts[(int)Status::Differs]).arg(counts[(int)Status::Missing])
                              .arg(counts[(int)Status::Error]).arg(counts[(int)Status::Error] == 1 ? "" : "s");
        if (options.shard_count > 1)
            summary += QStringLiteral(" (shard %1/%2)").arg(options.shard_index).arg(options.shard_count);
        writeText(err, message(summary) + QLatin1Char('\n'));
    }
    std::fflush(err);
    if (counts[(int)Status::Error] > 0)
        return 2;
    return counts[(int)Status::Differs] + counts[(int)Status::Missing] > 0 ? 1 : 0;
}

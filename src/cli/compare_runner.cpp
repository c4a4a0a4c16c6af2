// Frame listing, the worker pool, tolerances, rows and difference images of
// tweyn-compare.

// std
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// POSIX
#include <sched.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Qt
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>
#include <QSaveFile>
#include <QSet>

// Local
#include "compare_images.h"
#include "compare_jobs.h"
#include "compare_plan.h"
#include "compare_report.h"
#include "compare_runner.h"
#include "compare_writers.h"
#include "frame_source.h"
#include "mokimglib.h"

namespace {

// Carries a run from its operands to the exit code. run() takes the frames from a plan or from
// listFrames(), checks the output folders, keeps its shard and opens the writers before it starts
// the workers. Workers claim frame indexes from an atomic counter, and compareFrame() fills the
// row in place with a Workspace owned by that worker. The calling thread waits for the rows in
// turn and alone prints rows and messages, which keeps them in frame order. The row vector must
// not be resized while workers run. A problem within one frame gives an Error row and the other
// frames go on.
const char kProgram[] = "tweyn-compare";

using Status = compare_status;

// Planes and information a worker reuses from frame to frame.
struct Workspace {
    // Indexed by side, then by plane: planes[1][0] is the first plane of the second image.
    mokq_ImageMatrix planes[2][3];
    mokq_ImageMatrix alpha[2];
    mokq_ImageInfo infos[2];
    // Scratch for both the report picture and the difference image. Each fills it again before
    // use, and a Delta E map is handed only diff[0].
    mokq_ImageMatrix diff[3];
    mokq_CompareMask mask;
};

// The mask image of --mask, decoded once for every frame.
struct MaskImage {
    // Loaded before the workers start and passed to them as a pointer to const, so they share it
    // without a lock.
    QString path;
    mokq_ImageMatrix planes[3];
    int width = 0;
    int height = 0;
};

const char* alphaModeName(mokq_AlphaMode mode)
{
    switch (mode) {
    case mokq_AlphaMode::Premultiply: return "premultiply";
    case mokq_AlphaMode::Compare: return "compare";
    case mokq_AlphaMode::Ignore: return "ignore";
    }
    return "";
}

QString regionText(const QRect& r)
{
    // Bare numbers with commas, as in 10,20,300,40. settingsJson() puts brackets around the same
    // text to make a JSON array, so no spaces or words can be added for the summary alone.
    return QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The settings that change what a row means, for the summary.
QString settingsText(const compare_options& o)
{
    QStringList parts;
    parts << QStringLiteral("threshold %1").arg(o.threshold)
          << QStringLiteral("alpha %1").arg(QLatin1String(alphaModeName(o.alpha)));
    if (o.ssim)
        parts << (o.min_ssim_given ? QStringLiteral("SSIM at least %1").arg(o.min_ssim) : QStringLiteral("SSIM"));
    if (o.delta_e) {
        QString text = QStringLiteral("Delta E share above %1").arg(o.delta_e_tolerance);
        // A negative limit means that none was given; max_differing and min_psnr use the same
        // convention.
        if (o.max_delta_e >= 0)
            text += QStringLiteral(", mean at most %1").arg(o.max_delta_e);
        parts << text;
    }
    for (const QRect& r : o.ignore)
        parts << QStringLiteral("ignore %1").arg(regionText(r));
    if (!o.mask.isEmpty())
        parts << QStringLiteral("mask %1").arg(escapedFileName_MI(o.mask));
    return parts.join(QStringLiteral(", "));
}

// The same as members of the first JSON row's "options" object.
QStringList settingsJson(const compare_options& o)
{
    // Each string is one finished member, key and value. Limits that were not given are left out,
    // while threshold, alpha, ssim, delta_e, ignore and mask are written for every run.
    QStringList m;
    m << QStringLiteral("\"threshold\":%1").arg(o.threshold)
      << QStringLiteral("\"alpha\":\"%1\"").arg(QLatin1String(alphaModeName(o.alpha)));
    // A percentage becomes a string and a count a number, so a reader can tell them apart: 0.5
    // percent gives "0.5%", while a limit of 100 pixels gives 100.
    if (o.max_differing >= 0)
        m << (o.max_differing_percent ? QStringLiteral("\"max_differing\":\"%1%\"").arg(o.max_differing)
                                      : QStringLiteral("\"max_differing\":%1").arg(o.max_differing));
    if (o.min_psnr >= 0)
        m << QStringLiteral("\"min_psnr\":%1").arg(o.min_psnr);
    m << QStringLiteral("\"ssim\":%1").arg(QLatin1String(o.ssim ? "true" : "false"));
    if (o.min_ssim_given)
        m << QStringLiteral("\"min_ssim\":%1").arg(o.min_ssim);
    if (o.delta_e)
        m << QStringLiteral("\"delta_e\":%1").arg(o.delta_e_tolerance);
    else
        m << QStringLiteral("\"delta_e\":null");
    if (o.max_delta_e >= 0)
        m << QStringLiteral("\"max_delta_e\":%1").arg(o.max_delta_e);
    QStringList regions;
    for (const QRect& r : o.ignore)
        regions << QStringLiteral("[%1]").arg(regionText(r));
    // Two regions give a nested array such as [[0,0,10,10],[20,0,5,5]]; no region gives an empty
    // array.
    m << QStringLiteral("\"ignore\":[%1]").arg(regions.join(QLatin1Char(',')));
    m << QStringLiteral("\"mask\":%1").arg(o.mask.isEmpty() ? QStringLiteral("null") : jsonString(escapedFileName_MI(o.mask)));
    return m;
}

QString message(const QString& text)
{
    return QStringLiteral("%1: %2").arg(QLatin1String(kProgram), text);
}

// A frame whose images are too small for SSIM, or whose pixels are all
// masked, is judged by its other limits.
bool beyondTolerance(const compare_options& o, const compare_row& row)
{
    // One broken limit is enough. The comparisons are strict, so a figure equal to its limit still
    // passes.
    const mokq_ImageDifference& d = row.difference;
    // The valid flag has to be tested before the figure: an SSIM that could not be measured must
    // not count as a low one. The Delta E test below follows the same rule.
    if (o.min_ssim_given && row.ssim_measured && row.ssim.valid && row.ssim.overall < o.min_ssim)
        return true;
    if (o.max_delta_e >= 0 && row.delta_e_measured && row.delta_e.valid && row.delta_e.mean > o.max_delta_e)
        return true;
    if (o.max_differing >= 0) {
        // The percentage is taken of the compared pixels, not of the whole image. With 200000
        // pixels compared, 0.5 percent allows 1000 differing pixels, and the 1001st breaks the
        // limit.
        const double limit = o.max_differing_percent ? o.max_differing / 100.0 * (double)d.compared_pixels
                                                     : o.max_differing;
        if ((double)d.overall.differing > limit)
            return true;
    }
    // An infinite PSNR is not below any finite limit, so it passes.
    return o.min_psnr >= 0 && d.overall.psnr < o.min_psnr;
}

// The frame's mask from the ignore regions and the mask image, for the
// first image's size; false with a message naming what does not fit.
bool buildMask(const compare_options& o, const MaskImage* image, const compare_row& f, int width, int height,
               mokq_CompareMask* mask, QString* error)
{
    // The mask image must match the first image exactly in both directions; it is neither scaled
    // nor cropped. The check runs for each frame because frame sizes may change within a sequence.
    if (image && (image->width != width || image->height != height)) {
        *error = QStringLiteral("%1: mask of %2x%3, but %4 is %5x%6")
                     .arg(escapedFileName_MI(image->path)).arg(image->width).arg(image->height)
                     .arg(escapedFileName_MI(f.paths[0])).arg(width).arg(height);
        return false;
    }
    // The mask belongs to the worker's Workspace and is used again for the next frame, so it is
    // set up for this frame's size before anything is marked in it.
    if (!mask->reset(width, height)) {
        *error = QStringLiteral("no memory for the mask");
        return false;
    }
    // A region that does not fit fails the frame instead of being skipped, because the row would
    // otherwise claim a setting that had no effect on it.
    for (const QRect& r : o.ignore)
        if (!mask->ignoreRegion(r.x(), r.y(), r.width(), r.height())) {
            *error = QStringLiteral("--ignore=%1 lies outside %2 (%3x%4)")
                         .arg(regionText(r), escapedFileName_MI(f.paths[0])).arg(width).arg(height);
            return false;
        }
    // The black pixels of the mask image are left out in addition to the regions marked above;
    // both apply to the same mask.
    if (image && !mask->leaveOutBlack(&image->planes[0], &image->planes[1], &image->planes[2])) {
        *error = QStringLiteral("no memory for the mask");
        return false;
    }
    return true;
}

// Writes the difference image of a compared frame: 8-bit RGB, the compared
// area at the top-left and mid-grey where only one image has pixels; the
// pixels a mask leaves out are black.
bool writeDiffImage(const compare_options& o, const compare_row& f, const mokq_CompareSide sides[2],
                    const mokq_CompareOptions& engine, const mokq_ImageDifference& d, Workspace& w,
                    QString* path_out, QString* error)
{
    // Taken from the first side's name, without folder and last suffix. Frame 7 with shot.0007.exr
    // becomes 000007-shot.0007.png; the leading frame number keeps files apart when two frames
    // share a base name, and makes them sort in frame order.
    const QString base = QFileInfo(f.names[0]).completeBaseName();
    const QString path = QDir(o.diff_dir).filePath(QStringLiteral("%1-%2.png").arg(f.frame, 6, 10, QLatin1Char('0')).arg(base));
    *path_out = path;
    using Style = compare_options::DiffStyle;
    if (o.diff_style == Style::Ssim) {
        // The figures are already in the row when they were asked for. Here the function is called
        // for its map, so the result is dropped.
        mokq_SsimResult unused;
        mokq_ImageMatrix* const map[3] = {&w.diff[0], &w.diff[1], &w.diff[2]};
        if (!computeSsim_MI(sides[0], sides[1], engine, &unused, map, 0, error))
            return false;
    } else if (o.diff_style == Style::DeltaE) {
        mokq_DeltaEResult unused;
        if (!computeDeltaE_MI(sides[0], sides[1], engine, o.delta_e_tolerance, &unused, &w.diff[0], 0, error))
            return false;
    } else if (!differencePlanes_MI(sides[0], sides[1], engine, &w.diff[0], &w.diff[1], &w.diff[2], 0, error)) {
        return false;
    }
    // The planes hold whatever the chosen style put there, so the style passed here must be the
    // one that selected the branch above.
    const QImage image = differenceImage(o.diff_style, o.gain, d, w.diff, o.diff_heat);
    if (image.isNull()) {
        *error = QStringLiteral("no memory for the difference image");
        return false;
    }
    return savePng(image, path, error);
}

// The frame sources of the two sides when either operand is a video (a
// directory beside a video has one too); null otherwise.
using Sequences = std::shared_ptr<frame_source>[2];

// Fills the status, figures and messages of the frame's row.
void compareFrame(const compare_options& o, const MaskImage* mask_image, compare_row& f, const Sequences& sequences,
                  Workspace& w, int threads, int index, compare_report_images* report)
{
    compare_row& out = f;
    if (f.paths[0].isEmpty() || f.paths[1].isEmpty()) {
        // The index of the side that has a file. The message names that file and then the other
        // side: with present at 1, the first side is the one without a partner.
        const int present = f.paths[0].isEmpty() ? 1 : 0;
        out.messages << message(QStringLiteral("%1: no file to pair with on the %2 side")
                                    .arg(escapedFileName_MI(f.paths[present]), QLatin1String(present ? "first" : "second")));
        // Set explicitly, since a new row starts as Error. A missing partner is reported as a
        // result of its own and leads to exit code 1, not 2.
        out.status = Status::Missing;
        return;
    }
    // The two images decode at once when this frame has cores of its own.
    bool ok[2];
    QString errors[2];
    // Loads one side and touches only the array elements of that side, which is what lets two
    // threads run it at the same time. The old planes are released first, so the previous frame's
    // pixels do not take up memory during decoding.
    auto load = [&](int s) {
        for (mokq_ImageMatrix& p : w.planes[s])
            p.Free();
        // A video side decodes through its frame source.
        ok[s] = sequences[s]
                    ? sequences[s]->decode(f.frame - 1, &w.infos[s], &w.planes[s][0], &w.planes[s][1], &w.planes[s][2], &errors[s])
                    : magickLoadImage_MI(f.paths[s], &w.infos[s], &w.planes[s][0], &w.planes[s][1], &w.planes[s][2], &errors[s]);
        // Alpha is decoded only for files that have it, and when it is looked at.
        w.alpha[s].Free();
        // The order of the tests matters: had_alpha is read only after a successful load, which
        // fills the info. Video sides are skipped, so they carry no alpha planes.
        if (ok[s] && !sequences[s] && o.alpha != mokq_AlphaMode::Ignore && w.infos[s].had_alpha)
            ok[s] = magickLoadAlpha_MI(f.paths[s], &w.alpha[s], &errors[s]);
    };
    if (threads >= 2) {
        // The second side gets a thread of its own while this one loads the first. The join must
        // come before ok and errors are read below.
        std::thread second(load, 1);
        load(0);
        second.join();
    } else {
        load(0);
        load(1);
    }
    // Both sides are reported before the return, so one run shows both unreadable files of a pair.
    for (int s = 0; s < 2; ++s)
        if (!ok[s])
            out.messages << message(QStringLiteral("%1: %2").arg(escapedFileName_MI(f.paths[s]),
                                                                errors[s].isEmpty() ? QStringLiteral("cannot read the image") : errors[s]));
    // The returns from here until compared is set leave the row at Error, the status a compare_row
    // is made with, and with compared false, so the measured columns stay empty.
    if (!ok[0] || !ok[1])
        return;
    mokq_CompareSide sides[2];
    for (int s = 0; s < 2; ++s) {
        sides[s] = mokq_CompareSide(&w.planes[s][0], &w.planes[s][1], &w.planes[s][2], w.infos[s].depth);
        // A null pointer tells the comparison that this side has no alpha; the empty matrix itself
        // is not passed on.
        sides[s].alpha = w.alpha[s].IsEmpty() ? nullptr : &w.alpha[s];
    }
    mokq_CompareOptions engine;
    engine.threshold = o.threshold;
    engine.threads = threads;
    engine.alpha = o.alpha;
    QString error;
    // Without a mask image or regions the engine gets no mask at all, and whatever an earlier
    // frame left in the Workspace is not used.
    if (mask_image || !o.ignore.empty()) {
        if (!buildMask(o, mask_image, f, w.planes[0][0].columns, w.planes[0][0].rows, &w.mask, &error)) {
            out.messages << message(error);
            return;
        }
        engine.mask = &w.mask;
    }
    if (!compareImages_MI(sides[0], sides[1], engine, &out.difference, &error)) {
        out.messages << message(QStringLiteral("%1: %2").arg(escapedFileName_MI(f.paths[0]), error));
        return;
    }
    const mokq_ImageDifference& d = out.difference;
    // The images have already been compared by now, because the sizes come from that result.
    // Without permission for a size change the figures are thrown away by leaving compared false.
    if (d.size_differs && !o.allow_size_change) {
        out.messages << message(QStringLiteral("%1: size %2x%3, but %4 is %5x%6")
                                    .arg(escapedFileName_MI(f.paths[0])).arg(d.width[0]).arg(d.height[0])
                                    .arg(escapedFileName_MI(f.paths[1])).arg(d.width[1]).arg(d.height[1]));
        return;
    }
    // Set before the computation, but harmless on failure: the row then returns with compared
    // false, and the columns test that first.
    out.ssim_measured = o.ssim;
    if (o.ssim && !computeSsim_MI(sides[0], sides[1], engine, &out.ssim, nullptr, 0, &error)) {
        out.messages << message(QStringLiteral("%1: %2").arg(escapedFileName_MI(f.paths[0]), error));
        return;
    }
    out.delta_e_measured = o.delta_e;
    if (o.delta_e && !computeDeltaE_MI(sides[0], sides[1], engine, o.delta_e_tolerance, &out.delta_e, nullptr, 0, &error)) {
        out.messages << message(QStringLiteral("%1: %2").arg(escapedFileName_MI(f.paths[0]), error));
        return;
    }
    // From here on the figures are shown. It is set only after all requested measures have
    // succeeded, so a row never shows some of them beside an error.
    out.compared = true;
    // Tolerance is judged first, so even an identical pair is reported as differing if it breaks a
    // limit. Within is what remains: some difference, but no limit broken.
    out.status = beyondTolerance(o, out) ? Status::Differs : d.identical ? Status::Identical : Status::Within;
    if (d.size_differs) {
        out.status = Status::SizeDiffers;
        // The shares tell how much of each image was looked at. For 1920x1080 against 1920x1088
        // with 1920x1080 compared, they are 100.00 and 99.26 percent. The area is computed as
        // double so that large images do not overflow an int.
        const double area = (double)d.compared_width * d.compared_height;
        out.messages << message(QStringLiteral("%1: size %2x%3, but %4 is %5x%6; compared the top-left %7x%8: "
                                               "%9 % of the first image, %10 % of the second")
                                    .arg(escapedFileName_MI(f.paths[0])).arg(d.width[0]).arg(d.height[0])
                                    .arg(escapedFileName_MI(f.paths[1])).arg(d.width[1]).arg(d.height[1])
                                    .arg(d.compared_width).arg(d.compared_height)
                                    .arg(QString::number(100.0 * area / std::max(1.0, (double)d.width[0] * d.height[0]), 'f', 2))
                                    .arg(QString::number(100.0 * area / std::max(1.0, (double)d.width[1] * d.height[1]), 'f', 2)));
    }
    // The report counts rows by their index in this run's list, while its files are named with the
    // frame number. The two differ once a shard has dropped frames.
    if (report && compareRowFails(out) && report->wanted(index)) {
        QImage diff;
        // The report picture uses the heat style whatever style was chosen for the difference
        // images, so its planes are computed separately from those of writeDiffImage().
        if (differencePlanes_MI(sides[0], sides[1], engine, &w.diff[0], &w.diff[1], &w.diff[2], 0, &error))
            diff = differenceImage(compare_options::DiffStyle::Heat, o.gain, d, w.diff);
        if (diff.isNull() || !report->write(f.frame, w.planes[0], w.planes[1], diff, &out.images, &error)) {
            out.messages << message(error.isEmpty() ? QStringLiteral("no memory for the report images") : error);
            // A picture that could not be written makes the whole row an Error. The path is
            // cleared so that the report does not point to pictures that may be incomplete, and
            // the figures are withdrawn with compared.
            out.images.clear();
            out.status = Status::Error;
            out.compared = false;
            return;
        }
    }
    // Identical, Within and Missing rows get no difference image. An Error from the report step
    // has already returned.
    if ((out.status == Status::Differs || out.status == Status::SizeDiffers) && !o.diff_dir.isEmpty()) {
        QString path;
        if (!writeDiffImage(o, f, sides, engine, d, w, &path, &error)) {
            out.messages << message(QStringLiteral("%1: %2").arg(path, error));
            out.status = Status::Error;
            out.compared = false;
        }
    }
    return;
}

void writeText(FILE* stream, const QString& text)
{
    // Written as bytes and not through a format string, so a percent sign in a file name is
    // printed as it is.
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, (size_t)bytes.size(), stream);
}

// A one-line bar redrawn in place: frames done, their rate and the time
// left at that rate. `seconds`: since the comparisons started.
void drawProgress(FILE* err, int done, int total, double seconds)
{
    const int width = 30;
    // The product is taken in 64 bits, since done times 30 could overflow an int. With 5 of 20
    // frames done, 5 * 30 / 20 fills 7 of the 30 places.
    const int filled = (int)((qint64)done * width / std::max(1, total));
    const double rate = seconds > 0 ? done / seconds : 0;
    QString left = QStringLiteral("--:--");
    if (rate > 0) {
        // Rounded up, so the time left does not read zero while frames remain. At 2 frames/s, 15
        // remaining frames need 7.5 seconds and show 0:08; 3725 seconds show 1:02:05.
        const qint64 s = (qint64)std::ceil((total - done) / rate);
        left = s >= 3600 ? QStringLiteral("%1:%2:%3").arg(s / 3600).arg(s / 60 % 60, 2, 10, QLatin1Char('0')).arg(s % 60, 2, 10, QLatin1Char('0'))
                         : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    }
    std::fprintf(err, "\r\033[K%s: [%s%s] %d/%d frames, %.1f frames/s, %s left", kProgram,
                 QByteArray(filled, '#').constData(), QByteArray(width - filled, ' ').constData(), done, total, rate,
                 left.toUtf8().constData());
    std::fflush(err);
}

void clearProgress(FILE* err)
{
    // Back to the first column, then erase to the end of the line, so that the next text starts on
    // a clean line.
    std::fputs("\r\033[K", err);
}

// Cores this process may run on (taskset and cgroup masks included).
int usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0)
        return std::max(1, CPU_COUNT(&set));
    // Used when the affinity call fails. hardware_concurrency() may return 0 when the count is
    // unknown, hence the lower bound of 1.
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
    // Everything that exists and is not a directory counts as a file here; stat() follows links,
    // so a link to a directory is a directory.
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

// Frames of two sequences of which one at least is a video, paired by
// position; false with messages when either cannot be read.
bool listSequenceFrames(const QString (&operands)[2], const int (&kind)[2], std::vector<compare_row>* frames,
                        Sequences& sequences, QStringList* messages)
{
    for (int s = 0; s < 2; ++s) {
        // A directory is accepted beside a video as a sequence of its own. A single image is not,
        // and its slot in sequences stays null.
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
    // Each null sequence above comes with a message, so once the list is empty both pointers can
    // be used. This relies on the caller passing an empty list.
    if (!messages->isEmpty())
        return false;
    // The longer sequence sets the count, and frames past the end of the shorter one keep an empty
    // path there. With 100 and 98 frames, rows 99 and 100 become Missing.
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
    // Both operands are checked before giving up, so two wrong paths are reported in one run.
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
    // Videos must be sorted out first: a video beside a directory is a valid pair, but the test
    // for unequal kinds below would reject it.
    if ((kind[0] == 1 && frame_source::isVideoFile(operands[0])) || (kind[1] == 1 && frame_source::isVideoFile(operands[1])))
        return listSequenceFrames(operands, kind, frames, sequences, messages);
    if (kind[0] != kind[1]) {
        *messages << message(QStringLiteral("%1: %2").arg(escapedFileName_MI(kind[0] == 2 ? operands[1] : operands[0]),
                                                          QStringLiteral("not a directory, but the other operand is one")));
        return false;
    }
    *used = mok_PairRule::Position;
    // Two plain images make a run of one frame, and the pairing rule plays no part. The names are
    // shown as they were typed, unlike the bare file names of a directory run.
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
        // Made absolute so that the paths in the rows, and in a plan written from them, do not
        // depend on the current directory.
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
            // A pair with one empty name is a file without a partner. Its path stays empty, which
            // compareFrame() turns into a Missing row.
            if (pairs[i].names[s].isEmpty())
                continue;
            f.paths[s] = dirs[s] + QLatin1Char('/') + pairs[i].names[s];
            f.names[s] = escapedFileName_MI(pairs[i].names[s]);
        }
        frames->push_back(f);
    }
    return true;
}

// The resolved absolute form of a folder that may not exist yet: the
// nearest existing ancestor resolved (links followed), the rest appended.
QString resolvedFolder(const QString& path)
{
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    // realpath() allocates its result, which must be released with free(). QByteArray copies the
    // bytes, so the release after decoding is fine.
    char* real = ::realpath(encodeFileName_MI(absolute).constData(), nullptr);
    if (real) {
        const QString out = decodeFileName_MI(QByteArray(real));
        std::free(real);
        return out;
    }
    const int slash = absolute.lastIndexOf(QLatin1Char('/'));
    // Ends the recursion at the root: a folder directly below it that does not exist is returned
    // unchanged.
    if (slash <= 0)
        return absolute;
    // Goes up one level at a time until something exists. If /data/out is a link to /mnt/x, then
    // /data/out/new becomes /mnt/x/new, which can be compared with a resolved input folder before
    // the output folder is created.
    const QString parent = resolvedFolder(absolute.left(slash));
    return QDir::cleanPath(parent + QLatin1Char('/') + absolute.mid(slash + 1));
}

QString parentOf(const QString& path)
{
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    // A bare name lies in the current directory, and /a.png lies in the root; cutting at the slash
    // would give an empty path for the latter.
    return slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// False, with the message, when `folder` (an output folder) holds an input:
// it is the folder of an input file (as named or after its links), or an
// input directory. Outputs go only into that folder, so no output can be
// an input either.
bool outputFolderIsSafe(const QString& folder, const char* what, const compare_options& o,
                        const std::vector<compare_row>& frames, QString* error)
{
    const QString target = resolvedFolder(folder);
    // Folders already checked. A sequence usually has its files in one folder, so that folder is
    // resolved once and not once per frame.
    QSet<QString> seen;
    // Compares resolved forms, so different spellings and links to the same folder match. It fills
    // the error only when it finds a match.
    auto holds = [&](const QString& input_folder, const QString& input) {
        if (resolvedFolder(input_folder) != target)
            return false;
        *error = message(QStringLiteral("%1: the %2 folder holds the input %3; choose a folder apart from the inputs")
                             .arg(escapedFileName_MI(folder), QLatin1String(what), escapedFileName_MI(input)));
        return true;
    };
    for (const QString& operand : {o.first, o.second}) {
        // An operand can be empty, and there is then no folder to look at; the paths in the rows
        // are still checked below.
        if (operand.isEmpty())
            continue;
        int unused = 0;
        if (holds(operandKind(operand, &unused) == 2 ? operand : parentOf(operand), operand))
            return false;
    }
    for (const compare_row& f : frames) {
        for (const QString& path : f.paths) {
            if (path.isEmpty())
                continue;
            const QString parent = parentOf(path);
            if (!seen.contains(parent)) {
                seen.insert(parent);
                if (holds(parent, path))
                    return false;
            }
            // The file itself may be a link into the output folder although its own folder is
            // elsewhere, so its target is looked up too. This is done for each file, because links
            // in one folder can lead to different places.
            char* real = ::realpath(encodeFileName_MI(path).constData(), nullptr);
            if (real) {
                const QString resolved = decodeFileName_MI(QByteArray(real));
                std::free(real);
                if (parentOf(resolved) == target) {
                    holds(parentOf(resolved), path);
                    return false;
                }
            }
        }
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
    // A plan already holds the paired frames, so the directories are not listed again and the
    // sequences stay null.
    if (!options.from_plan.isEmpty()) {
        compare_plan plan;
        QString error;
        if (!readPlan(options.from_plan, &plan, &error)) {
            writeText(err, message(error) + QLatin1Char('\n'));
            return 2;
        }
        // The plan's own pairing rule is taken over as well, so that the summary names the rule
        // that produced these pairs.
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
        // Looking at the first sequence is enough: after a successful listing either both are open
        // or neither is.
        if (sequences[0] && options.write_plan) {
            writeText(err, message(QStringLiteral("a plan lists image files; videos are compared directly")) + QLatin1Char('\n'));
            return 2;
        }
        // The pairing rule and listing digest describe files in directories, so they are left out
        // as soon as a video takes part.
        if (sequences[0])
            directories = false;
    }
    // Writing a plan ends here, before a folder is created or an image decoded. The plan covers
    // all frames, since sharding comes later.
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
    if (directories) {
        // Taken before sharding, so that the shards of one run report the same digest for the same
        // listing.
        info.listing = listingDigest(frames);
        info.pairing = QLatin1String(pairRuleName_MI(pairing));
    }
    info.arguments = options.arguments;
    if (!options.diff_dir.isEmpty()) {
        QString error;
        // Checked against the full frame list: a shard must also refuse a folder that holds inputs
        // belonging to another shard.
        if (!outputFolderIsSafe(options.diff_dir, "difference image", options, frames, &error)) {
            writeText(err, error + QLatin1Char('\n'));
            return 2;
        }
    }
    if (!options.report_dir.isEmpty()) {
        QString error;
        if (!outputFolderIsSafe(options.report_dir, "report", options, frames, &error)) {
            writeText(err, error + QLatin1Char('\n'));
            return 2;
        }
    }
    // Must follow the digest and the folder checks, which need all frames, and come before the
    // total, which counts this shard's frames only.
    keepShard(options, &frames);
    if (!options.diff_dir.isEmpty() && !QDir().mkpath(options.diff_dir)) {
        writeText(err, message(QStringLiteral("%1: cannot create the directory").arg(options.diff_dir)) + QLatin1Char('\n'));
        return 2;
    }

    std::unique_ptr<MaskImage> mask_image;
    if (!options.mask.isEmpty()) {
        mask_image.reset(new MaskImage);
        mask_image->path = options.mask;
        mokq_ImageInfo mask_info;
        QString error;
        // Loaded once, before the workers start. An unreadable mask ends the run, since no frame
        // could be judged without it.
        if (!magickLoadImage_MI(options.mask, &mask_info, &mask_image->planes[0], &mask_image->planes[1],
                                &mask_image->planes[2], &error)) {
            writeText(err, message(QStringLiteral("%1: %2").arg(escapedFileName_MI(options.mask), error)) + QLatin1Char('\n'));
            return 2;
        }
        mask_image->width = mask_image->planes[0].columns;
        mask_image->height = mask_image->planes[0].rows;
    }
    compare_extra_columns extra;
    extra.compared_pixels = mask_image || !options.ignore.empty();
    // CSV rows keep their columns unless --alpha is given; JSON rows carry
    // "max_alpha" wherever alpha was compared.
    extra.alpha = options.alpha != mokq_AlphaMode::Ignore
                  && (options.alpha_given || options.format == compare_options::Format::Json);
    extra.ssim = options.ssim;
    extra.delta_e = options.delta_e;
    info.columns = compareColumns(extra);
    info.options_json = settingsJson(options);

    const int total = (int)frames.size();
    const int cores = usableCores();
    // Not more jobs than frames, and at least one even for an empty shard, because the core count
    // is divided by this number below.
    const int jobs = std::max(1, std::min(options.jobs > 0 ? options.jobs : defaultCompareJobs(frames, cores, availableMemory()),
                                          std::max(1, total)));
    // The cores are shared out among the jobs: 16 cores and 4 jobs give 4 threads per frame, while
    // 4 cores and 8 jobs give 1. compareFrame() uses the same number to decide whether both images
    // decode at once.
    const int engine_threads = std::max(1, cores / jobs);

    std::vector<std::unique_ptr<compare_writer>> writers;
    if (options.format == compare_options::Format::Json)
        writers.push_back(makeJsonWriter(out));
    else
        writers.push_back(makeCsvWriter(out, options.header, options.csv_safe));
    if (!options.junit.isEmpty())
        writers.push_back(makeJunitWriter(options.junit));
    std::unique_ptr<compare_report_images> report_images;
    if (!options.report_dir.isEmpty()) {
        writers.push_back(makeReportWriter(options.report_dir, options.report_thumbnails));
        report_images.reset(new compare_report_images(options.report_dir, options.report_thumbnails, total));
    }
    for (auto& writer : writers) {
        QString error;
        // Writers are started before any thread exists, so returning here is simple. A return with
        // unjoined threads would terminate the program.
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
    // Half of an even share per job, kept between 8 and 240. With 4 jobs, 1000 frames give runs of
    // 125, 40 frames give 8 and 10000 give 240. Smaller runs would seek more often; larger ones
    // would leave workers idle at the end.
    const int run_length = videos ? std::max(8, std::min(240, total / (2 * jobs))) : 1;
    std::atomic<int> next{0};
    auto work = [&]() {
        Workspace w;
        // fetch_add hands each start to one worker only. The counter can pass the total, which
        // ends the loop, and the inner bound cuts off the last run.
        for (int start = next.fetch_add(run_length); start < total; start = next.fetch_add(run_length)) {
            for (int i = start; i < std::min(total, start + run_length); ++i) {
                QElapsedTimer clock;
                clock.start();
                compareFrame(options, mask_image.get(), frames[(size_t)i], sequences, w, engine_threads, i,
                             report_images.get());
                // Reported for each frame, also for missing and unreadable ones, with the final
                // status that compareFrame() left in the row.
                if (report_images)
                    report_images->finished(i, compareRowFails(frames[(size_t)i]));
                frames[(size_t)i].seconds = (double)clock.nsecsElapsed() / 1e9;
                // Everything in the row, the seconds included, is written before this lock. The
                // printing thread takes the same lock to read the flag, and so sees the complete
                // row.
                std::lock_guard<std::mutex> guard(lock);
                ready[(size_t)i] = 1;
                changed.notify_all();
            }
        }
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j)
        workers.emplace_back(work);

    // A value of 1 forces the bar, even with quiet. A negative value shows it only on a terminal
    // with more than one frame, and 0 turns it off.
    const bool progress = options.progress == 1 || (options.progress < 0 && !options.quiet && total > 1 && isatty(fileno(err)));
    QElapsedTimer started;
    started.start();
    if (progress)
        drawProgress(err, 0, total, 0);
    compare_summary summary_figures;
    summary_figures.frames = total;
    int* counts = summary_figures.counts;
    for (int i = 0; i < total; ++i) {
        {
            std::unique_lock<std::mutex> guard(lock);
            // Waits for this frame alone; later frames may be finished already and stay in the
            // vector until their turn. The predicate also covers a frame that became ready before
            // the wait began.
            changed.wait(guard, [&] { return ready[(size_t)i] != 0; });
        }
        const compare_row& row = frames[(size_t)i];
        // The bar is removed first so that messages do not land on its line; it is drawn again
        // after the row.
        if (progress && !row.messages.isEmpty())
            clearProgress(err);
        for (const QString& m : row.messages)
            writeText(err, m + QLatin1Char('\n'));
        for (auto& writer : writers)
            writer->row(row);
        // The status is used as an index, so counts needs a place for each enumerator and the
        // enumerators must run on from zero.
        ++counts[(int)row.status];
        if (progress)
            drawProgress(err, i + 1, total, (double)started.nsecsElapsed() / 1e9);
    }
    // All rows have been printed by now, so the workers are at their end. They must be joined
    // before the locals they captured by reference go away.
    for (std::thread& t : workers)
        t.join();
    bool written = true;
    for (auto& writer : writers) {
        QString error;
        // The remaining writers are still finished after one fails, so their output is completed;
        // the failure is kept for the exit code.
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
                              .arg(summary_figures.beyond()).arg(counts[(int)Status::Missing])
                              .arg(counts[(int)Status::Error]).arg(counts[(int)Status::Error] == 1 ? "" : "s");
        summary += QStringLiteral("; ") + settingsText(options);
        if (directories)
            summary += QStringLiteral("; paired by %1; listing %2").arg(QLatin1String(pairRuleName_MI(pairing)), info.listing);
        if (options.shard_count > 1)
            summary += QStringLiteral(" (shard %1/%2)").arg(options.shard_index).arg(options.shard_count);
        // The summary goes to the error stream, so the output stream holds nothing but what the
        // writers put there.
        writeText(err, message(summary) + QLatin1Char('\n'));
    }
    std::fflush(err);
    // An error outweighs any difference, since the result is then incomplete. Otherwise 1 means
    // frames beyond tolerance or without a partner, and 0 that there were none.
    if (counts[(int)Status::Error] > 0 || !written)
        return 2;
    return summary_figures.beyond() + counts[(int)Status::Missing] > 0 ? 1 : 0;
}

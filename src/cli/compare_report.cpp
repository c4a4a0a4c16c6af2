// The static HTML report of tweyn-compare.

// std
#include <cmath>

// Qt
#include <QDir>
#include <QFile>
#include <QSaveFile>

// Local
#include "compare_images.h"
#include "compare_report.h"

// Builds the HTML report in two parts. compare_report_images serves the worker threads: it judges
// from the failing frames finished so far whether a frame may need images, and writes them.
// ReportWriter takes the rows in frame order, collects them as JSON text, drops surplus images
// and, in finish, saves the text as data.js beside the page's assets. begin has to come first,
// since row and finish use the run info it stores. Both parts need the same folder and limit.
static void initReportResources()
{
    Q_INIT_RESOURCE(report);
}

bool compareRowFails(const compare_row& row)
{
    // Missing and Error rows are not failing here, so in ReportWriter they neither keep images nor
    // use up the limit.
    return row.status == compare_status::Differs || row.status == compare_status::SizeDiffers;
}

compare_report_images::compare_report_images(const QString& dir, int limit, int frames)
    : dir(dir)
    , limit(limit)
    , tree((size_t)frames + 1, 0)
{
}

// Sums the tree over the frames before index: for 6 it adds slot 6 (frames 4 and 5) and slot 4
// (frames 0 to 3). The count only grows, so a false answer is final, while a true one may be
// overtaken by earlier frames that finish later.
bool compare_report_images::wanted(int index)
{
    std::lock_guard<std::mutex> guard(lock);
    int before = 0;
    for (int i = index; i > 0; i -= i & -i)
        before += tree[(size_t)i];
    return before < limit;
}

// Call it once per frame, since a second call would count a failing frame twice. The tree is
// 1-based, hence index + 1: with 8 frames, index 2 raises slots 3, 4 and 8.
void compare_report_images::finished(int index, bool failing)
{
    if (!failing)
        return;
    std::lock_guard<std::mutex> guard(lock);
    for (int i = index + 1; i < (int)tree.size(); i += i & -i)
        ++tree[(size_t)i];
}

// Takes no lock, so workers can save different frames at once; the frame number keeps their file
// names apart. Frame 42 gets the base "img/000042".
bool compare_report_images::write(int frame, const mokq_ImageMatrix first[3], const mokq_ImageMatrix second[3],
                                  const QImage& diff, QString* base, QString* error)
{
    *base = QStringLiteral("img/%1").arg(frame, 6, 10, QLatin1Char('0'));
    const QImage images[3] = {planesImage(first), planesImage(second), diff};
    const char* kinds[3] = {"first", "second", "diff"};
    for (int k = 0; k < 3; ++k) {
        if (images[k].isNull()) {
            *error = QStringLiteral("no memory for the report images");
            return false;
        }
        const QString path = QDir(dir).filePath(*base + QLatin1Char('-') + QLatin1String(kinds[k]));
        // Only shrinks, keeping the proportions: 1920x1080 becomes 160x90, while an image that
        // already fits is used as it is.
        const QImage thumb = images[k].width() > kThumbWidth || images[k].height() > kThumbHeight
                                 ? images[k].scaled(kThumbWidth, kThumbHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                                 : images[k];
        if (!savePng(images[k], path + QLatin1String(".png"), error)
            || !savePng(thumb, path + QLatin1String("-thumb.png"), error)) {
            *error = QStringLiteral("%1: %2").arg(path, *error);
            return false;
        }
    }
    return true;
}

namespace {

QString jsonCell(const compare_cell& c)
{
    switch (c.kind) {
    case compare_cell::Kind::Absent:
    case compare_cell::Kind::Null: return QStringLiteral("null");
    case compare_cell::Kind::Integer: return QString::number(c.integer);
    // JSON has no number for infinity, so it goes out as the string "inf". Other values have fixed
    // decimals: 31.5 with two gives 31.50.
    case compare_cell::Kind::Real:
        return std::isinf(c.real) ? QStringLiteral("\"inf\"") : QString::number(c.real, 'f', c.decimals);
    case compare_cell::Kind::Text: return jsonString(c.text);
    }
    return QStringLiteral("null");
}

class ReportWriter : public compare_writer
{
public:
    ReportWriter(const QString& dir, int limit)
        : dir(dir)
        , limit(limit)
    {
    }

    bool begin(const compare_run_info& info, QString* error) override
    {
        run = info;
        // Creates the report folder and img in one step, and also succeeds when they exist.
        if (!QDir().mkpath(QDir(dir).filePath(QStringLiteral("img")))) {
            *error = QStringLiteral("%1: cannot create the directory").arg(dir);
            return false;
        }
        return true;
    }

    // Rows must arrive in frame order, because failing has to count the failing frames before this
    // one.
    void row(const compare_row& r) override
    {
        QStringList cells;
        for (const compare_column& column : runColumns(run))
            cells << jsonCell(column.value(r));
        rows += (rows.isEmpty() ? QString() : QStringLiteral(",\n")) + QLatin1Char('[') + cells.join(QLatin1Char(','))
                + QLatin1Char(']');
        if (!r.images.isEmpty()) {
            if (compareRowFails(r) && failing < limit) {
                images += (images.isEmpty() ? QString() : QStringLiteral(",\n"))
                          + QStringLiteral("\"%1\":%2").arg(r.frame).arg(jsonString(r.images));
            } else {
                // These names must match the six files that compare_report_images::write makes for
                // a frame.
                for (const char* kind : {"first", "second", "diff"})
                    for (const char* suffix : {".png", "-thumb.png"})
                        QFile::remove(QDir(dir).filePath(r.images + QLatin1Char('-') + QLatin1String(kind)
                                                         + QLatin1String(suffix)));
            }
        }
        // Counted after the check above: with a limit of 2, the first two failing rows see 0 and 1
        // and keep their images, the third sees 2 and loses them. Failing rows without images
        // count too.
        if (compareRowFails(r))
            ++failing;
    }

    bool finish(const compare_summary& summary, QString* error) override
    {
        // Has to run before the ":/report/" files are opened. The helper stands outside the
        // namespace because Q_INIT_RESOURCE cannot be used inside one.
        initReportResources();
        QStringList names, arguments;
        for (const compare_column& column : runColumns(run))
            names << jsonString(QLatin1String(column.name));
        for (const QString& a : run.arguments)
            arguments << jsonString(a);
        QString data = QStringLiteral("// The figures of one tweyn-compare run, for index.html.\nwindow.tweynReport = {\n");
        data += QStringLiteral("\"summary\":{\"frames\":%1,\"identical\":%2,\"within\":%3,\"beyond\":%4,\"missing\":%5,"
                               "\"errors\":%6,\"pairing\":%7,\"listing\":%8},\n")
                    .arg(summary.frames).arg(summary.count(compare_status::Identical))
                    .arg(summary.count(compare_status::Within)).arg(summary.beyond())
                    .arg(summary.count(compare_status::Missing)).arg(summary.count(compare_status::Error))
                    .arg(run.pairing.isEmpty() ? QStringLiteral("null") : jsonString(run.pairing),
                         run.listing.isEmpty() ? QStringLiteral("null") : jsonString(run.listing));
        data += QStringLiteral("\"arguments\":[%1],\n").arg(arguments.join(QLatin1Char(',')));
        data += QStringLiteral("\"columns\":[%1],\n").arg(names.join(QLatin1Char(',')));
        data += QStringLiteral("\"images\":{%1},\n").arg(images);
        // The rows are inserted in a single arg call, so a "%1" in a file name stays as it is.
        data += QStringLiteral("\"rows\":[\n%1]\n};\n").arg(rows);
        if (!save(QStringLiteral("data.js"), data.toUtf8(), error))
            return false;
        for (const char* asset : {"index.html", "report.css", "report.js"}) {
            QFile source(QStringLiteral(":/report/") + QLatin1String(asset));
            if (!source.open(QIODevice::ReadOnly) || !save(QLatin1String(asset), source.readAll(), error)) {
                // save sets its own message, so an empty error means the asset did not open. This
                // relies on error being empty on entry.
                if (error->isEmpty())
                    *error = QStringLiteral("%1: missing from the program").arg(QLatin1String(asset));
                return false;
            }
        }
        return true;
    }

private:
    bool save(const QString& name, const QByteArray& bytes, QString* error)
    {
        // QSaveFile replaces the target only on commit, so a failed or short write leaves an
        // earlier file untouched.
        QSaveFile file(QDir(dir).filePath(name));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
            *error = QStringLiteral("%1: %2").arg(QDir(dir).filePath(name), file.errorString());
            return false;
        }
        return true;
    }

    QString dir;
    int limit;
    int failing = 0;  // failing frames so far, in frame order
    compare_run_info run;
    QString rows;
    QString images;
};

} // namespace

// The caller owns the writer; nothing is created on disk before begin.
std::unique_ptr<compare_writer> makeReportWriter(const QString& dir, int limit)
{
    return std::unique_ptr<compare_writer>(new ReportWriter(dir, limit));
}

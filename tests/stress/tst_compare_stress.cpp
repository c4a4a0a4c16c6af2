// tweyn-compare with one job per core over two frame directories whose
// files vanish while it runs: exit status 2, one message naming each file
// that vanished before it was read, and every other frame's row as a
// single-job run over the whole directories gives it. Rounds with other
// vanishing files follow until the run time is used up and at least one
// file was missed; then no more descriptors are open than before them.
//
//   tst_compare_stress [--seconds N] [--seed S] [QtTest options]
//
// One round at least; 10 s by default (TWEYN_STRESS_SECONDS overrides).

// std
#include <random>
#include <set>
#include <thread>

// POSIX
#include <poll.h>
#include <sched.h>
#include <sys/inotify.h>

// Qt
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QtTest>

// Local
#include "stress_corpus.h"
#include "tweyn_test_support.h"

using namespace stress_test;

namespace {

stress_test::RunOptions g_options;

// Cores this process may run on.
int usableCores()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return qMax(1, CPU_COUNT(&set));
    return qMax(1u, std::thread::hardware_concurrency());
}

// Descriptors this process has open; -1 when /proc cannot tell.
int openDescriptors()
{
    QDir fds(QStringLiteral("/proc/self/fd"));
    return fds.exists() ? (int)fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).size() : -1;
}

struct Run {
    int status = -1;     // exit code; -1 when it crashed, was stopped or did not start
    QStringList rows;    // standard output, header first
    QStringList errors;  // standard error lines
};

// A run that did not end by itself is reported with what reproduces it.
void reportAbnormalEnd(const QString& how, const QStringList& args, const QByteArray& errors)
{
    qWarning("tweyn-compare %s; seed %u, arguments: %s\nstandard error:\n%s", qPrintable(how), g_options.seed,
             qPrintable(args.join(QLatin1Char(' '))), errors.constData());
}

Run runCompare(const QStringList& args)
{
    QProcess process;
    process.start(QStringLiteral(TWEYN_COMPARE), args);
    Run run;
    if (!process.waitForFinished(300000)) {
        // A start that failed (no fork, no pipe, no executable) ends the
        // wait at once with the same -1 as a crash: tell them apart.
        const bool started = process.error() != QProcess::FailedToStart;
        const QString why = process.errorString();
        process.kill();
        process.waitForFinished();
        reportAbnormalEnd(started ? QStringLiteral("stopped after 300 s") : QStringLiteral("did not start (%1)").arg(why),
                          args, process.readAllStandardError());
        return run;
    }
    const QByteArray errors = process.readAllStandardError();
    if (process.exitStatus() == QProcess::NormalExit) {
        run.status = process.exitCode();
    } else {
        // QProcess gives the signal that ended a crashed process as its code.
        reportAbnormalEnd(QStringLiteral("crashed (signal %1)").arg(process.exitCode()), args, errors);
    }
    run.rows = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    run.errors = QString::fromUtf8(errors).split('\n', Qt::SkipEmptyParts);
    return run;
}

// Deletes `victims` as soon as a file in `dirs` is first opened, that is
// once the program has listed the directories and begun reading frames.
class Vanisher
{
public:
    bool watch(const QStringList& dirs)
    {
        fd = inotify_init1(IN_CLOEXEC);
        if (fd < 0)
            return false;
        for (const QString& dir : dirs)
            if (inotify_add_watch(fd, QFile::encodeName(dir).constData(), IN_OPEN) < 0)
                return false;
        return true;
    }

    void start(const std::vector<std::string>& victims)
    {
        worker = std::thread([this, victims] {
            alignas(inotify_event) char buffer[4096];
            bool opened = false;
            pollfd p{fd, POLLIN, 0};
            while (!opened && ::poll(&p, 1, 60000) > 0) {
                const ssize_t n = ::read(fd, buffer, sizeof buffer);
                for (ssize_t at = 0; at < n;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                    if (!(event->mask & IN_ISDIR) && event->len > 0)
                        opened = true;
                    at += (ssize_t)(sizeof(inotify_event) + event->len);
                }
            }
            for (const std::string& path : victims)
                std::remove(path.c_str());
        });
    }

    ~Vanisher()
    {
        if (worker.joinable())
            worker.join();
        if (fd >= 0)
            ::close(fd);
    }

private:
    int fd = -1;
    std::thread worker;
};

} // namespace

class tst_compare_stress : public QObject
{
    Q_OBJECT

private:
    Corpus corpus;
    int frames = 0;

private slots:
    void initTestCase()
    {
        tweyn_test::initEnvironment();
        frames = qMax(48, 4 * usableCores());
        QVERIFY(corpus.create({frames}, {QSize(320, 240)}));
    }

    void vanishingFilesWithOneJobPerCore()
    {
        const QStringList dirs = corpus.set_dirs.at(0);
        const Run reference = runCompare({"--jobs", "1", "--quiet", dirs.at(0), dirs.at(1)});
        QCOMPARE(reference.status, 1);  // the two sides differ in every frame
        QCOMPARE(reference.rows.size(), frames + 1);

        // A run that cannot start (no descriptor for its pipes, no process)
        // ends at once as a crashed one did: what each round opens is closed
        // by its end.
        const int descriptors = openDescriptors();
        const QString jobs = QString::number(usableCores());
        std::mt19937 rng(g_options.seed);
        QElapsedTimer clock;
        clock.start();
        int rounds = 0;
        int vanished = 0;
        do {
            // A few files of the last quarter, which the workers reach last.
            std::set<int> victims;
            while (victims.size() < 5)
                victims.insert(frames - 1 - (int)(rng() % (frames / 4)));
            std::vector<std::string> paths;
            std::vector<std::string> partners;  // the same frame's file on the other side
            for (int index : victims) {
                const size_t side = rng() % 2;
                paths.push_back(corpus.files[side * frames + index].path);
                partners.push_back(corpus.files[(1 - side) * frames + index].path);
            }

            Vanisher vanisher;
            QVERIFY(vanisher.watch(dirs));
            vanisher.start(paths);
            const Run run = runCompare({"--jobs", jobs, dirs.at(0), dirs.at(1)});

            // A file the workers had read before it went is not missing
            // from this run: its row stays. One that went after the listing
            // is an error naming it; one that went before it leaves its
            // partner unpaired, a line naming the partner. Then comes the
            // summary.
            int missing = 0;
            int unpaired = 0;
            std::set<int> gone;
            for (size_t v = 0; v < paths.size(); ++v) {
                const int lines = run.errors.filter(QString::fromStdString(paths[v])).size();
                const int partner_lines = run.errors.filter(QString::fromStdString(partners[v])).size();
                QVERIFY2(lines + partner_lines <= 1, paths[v].c_str());
                missing += lines;
                unpaired += partner_lines;
                if (lines + partner_lines == 1)
                    gone.insert(*std::next(victims.begin(), (long)v));
            }
            QCOMPARE(run.status, missing > 0 ? 2 : reference.status);
            QCOMPARE(run.errors.size(), missing + unpaired + 1);
            QCOMPARE(run.rows.size(), reference.rows.size());
            QCOMPARE(run.rows.first(), reference.rows.first());
            for (int frame = 0; frame < frames; ++frame) {
                if (gone.count(frame))
                    continue;
                QCOMPARE(run.rows.at(frame + 1), reference.rows.at(frame + 1));
            }
            vanished += missing + unpaired;
            QVERIFY(corpus.restore());
            ++rounds;
        } while (clock.elapsed() < g_options.seconds * 1000LL || vanished == 0);
        QVERIFY2(openDescriptors() <= descriptors + 2,
                 qPrintable(QStringLiteral("%1 descriptors open before the rounds, %2 after")
                                .arg(descriptors).arg(openDescriptors())));
        qInfo("stress: seed %u, %d runs of %d frames with %s jobs, 5 files deleted in each, %d of them "
              "before they were read, %.1f s",
              g_options.seed, rounds, frames, qPrintable(jobs), vanished, clock.elapsed() / 1000.0);
    }
};

int main(int argc, char** argv)
{
    g_options = stress_test::takeRunOptions(&argc, argv, 10);
    QCoreApplication app(argc, argv);
    tst_compare_stress test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_compare_stress.moc"

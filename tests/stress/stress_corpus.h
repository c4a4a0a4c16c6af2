#pragma once

// Frame directories for the stress programs, and a thread that rewrites,
// deletes and truncates their files while the program under test reads
// them. Every file's good bytes are kept in memory, so the corpus can be
// put back exactly once the thread has stopped.

// std
#include <atomic>
#include <cstdio>
#include <random>
#include <string>
#include <thread>
#include <vector>

// POSIX
#include <unistd.h>

// Qt
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Local
#include "tweyn_test_support.h"

namespace stress_test {

struct CorpusFile {
    std::string path;
    std::string good;   // bytes as written at the start
    std::string other;  // a valid image of the same size and format, other colours
};

// Solid colours, so a frame on screen names itself by one pane pixel:
// red from the frame number, green from the side, blue from the set.
inline tweyn_test::Rgb16 frameColour(int set, int side, int frame, bool other)
{
    const int r = 16 + 24 * frame;
    const int g = side ? 200 : 60;
    const int b = other ? 250 - 40 * set : 20 + 40 * set;
    return tweyn_test::Rgb16{tweyn_test::v8(r), tweyn_test::v8(g), tweyn_test::v8(b)};
}

inline bool readAll(const QString& path, std::string* bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = file.readAll();
    bytes->assign(all.constData(), (size_t)all.size());
    return !bytes->empty();
}

inline bool writeAll(const std::string& path, const std::string& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

class Corpus
{
public:
    // Directory pairs: set 0 and set 1 have `frames[i]` frames of the given
    // size each; formats cycle through 8-bit PNG, 16-bit PNG and JPEG.
    bool create(const QList<int>& frames, const QList<QSize>& sizes)
    {
        if (!root.isValid())
            return false;
        for (int set = 0; set < frames.size(); ++set) {
            QStringList dirs;
            for (int side = 0; side < 2; ++side) {
                const QString dir = root.filePath(QStringLiteral("set%1_%2").arg(set).arg(side ? 'b' : 'a'));
                if (!QDir().mkpath(dir))
                    return false;
                dirs << dir;
                for (int frame = 0; frame < frames.at(set); ++frame)
                    if (!addFrame(dir, set, side, frame, sizes.at(set)))
                        return false;
            }
            set_dirs << dirs;
        }
        return true;
    }

    // Puts every file back as first written (the mutating thread stopped).
    bool restore() const
    {
        bool ok = true;
        for (const CorpusFile& file : files)
            ok = writeAll(file.path, file.good) && ok;
        return ok;
    }

    QTemporaryDir root;
    std::vector<CorpusFile> files;
    QList<QStringList> set_dirs;  // per set: side a, side b

private:
    bool addFrame(const QString& dir, int set, int side, int frame, QSize size)
    {
        static const char* const formats[3] = {"PNG", "PNG", "JPEG"};
        static const char* const suffixes[3] = {"png", "png", "jpg"};
        const int kind = frame % 3;
        const int depth = kind == 1 ? 16 : 8;
        const QString path = QStringLiteral("%1/frame%2.%3").arg(dir).arg(frame).arg(suffixes[kind]);
        const QString scratch = path + QStringLiteral(".other");
        CorpusFile file;
        file.path = path.toStdString();
        if (!tweyn_test::writeSolid(scratch, size.width(), size.height(), frameColour(set, side, frame, true),
                                    depth, formats[kind])
            || !readAll(scratch, &file.other) || !QFile::remove(scratch)
            || !tweyn_test::writeSolid(path, size.width(), size.height(), frameColour(set, side, frame, false),
                                       depth, formats[kind])
            || !readAll(path, &file.good))
            return false;
        files.push_back(file);
        return true;
    }
};

// Changes the corpus files from its own thread until stopped: rewrites in
// place (other or good bytes, in two writes so a reader can meet half a
// file), replaces through a rename, deletes and truncates. Plain C library
// calls only; a pause of 1-8 ms follows each change.
class FileMutator
{
public:
    explicit FileMutator(const Corpus& corpus) : corpus(corpus) {}
    ~FileMutator() { stop(); }

    void start(unsigned seed)
    {
        running = true;
        worker = std::thread([this, seed] { run(seed); });
    }

    void stop()
    {
        running = false;
        if (worker.joinable())
            worker.join();
    }

    unsigned long long changes() const { return count.load(); }

private:
    void run(unsigned seed)
    {
        std::mt19937 rng(seed);
        while (running) {
            const CorpusFile& file = corpus.files[rng() % corpus.files.size()];
            switch (rng() % 6) {
            case 0:
            case 1: {
                const std::string& bytes = rng() % 2 ? file.other : file.good;
                FILE* f = std::fopen(file.path.c_str(), "wb");
                if (f) {
                    const size_t half = bytes.size() / 2;
                    std::fwrite(bytes.data(), 1, half, f);
                    std::fflush(f);
                    std::fwrite(bytes.data() + half, 1, bytes.size() - half, f);
                    std::fclose(f);
                }
                break;
            }
            case 2: {
                const std::string part = file.path + ".part";
                if (writeAll(part, rng() % 2 ? file.other : file.good))
                    std::rename(part.c_str(), file.path.c_str());
                break;
            }
            case 3:
                std::remove(file.path.c_str());
                break;
            case 4:
                if (::truncate(file.path.c_str(), (off_t)(rng() % file.good.size())) != 0)
                    writeAll(file.path, file.good);
                break;
            default:
                writeAll(file.path, file.good);
                break;
            }
            ++count;
            std::this_thread::sleep_for(std::chrono::milliseconds(1 + rng() % 8));
        }
    }

    const Corpus& corpus;
    std::thread worker;
    std::atomic<bool> running{false};
    std::atomic<unsigned long long> count{0};
};

// Run length and seed: `--seconds N` and `--seed S` (taken out of argv
// before QtTest sees it), else TWEYN_STRESS_SECONDS, else the default.
// QtTest's watchdog (QTEST_FUNCTION_TIMEOUT, 300 s unless set) is raised
// to outlast the run and its set-up.
// Time a stress program may take beyond twice its run (the corpus, the
// window, the settling and checking around the timed part), in seconds.
constexpr int kSetUpAllowanceSeconds = 600;

struct RunOptions {
    int seconds = 20;
    unsigned seed = 1;
};

inline RunOptions takeRunOptions(int* argc, char** argv, int default_seconds)
{
    RunOptions options;
    options.seconds = default_seconds;
    const QByteArray env = qgetenv("TWEYN_STRESS_SECONDS");
    if (!env.isEmpty() && env.toInt() > 0)
        options.seconds = env.toInt();
    int out = 1;
    for (int i = 1; i < *argc; ++i) {
        const QByteArray arg = argv[i];
        if ((arg == "--seconds" || arg == "--seed") && i + 1 < *argc) {
            const QByteArray value = argv[++i];
            if (arg == "--seconds")
                options.seconds = qMax(1, value.toInt());
            else
                options.seed = value.toUInt();
            continue;
        }
        argv[out++] = argv[i];
    }
    *argc = out;
    argv[out] = nullptr;
    const qint64 watchdog_ms = (qint64)kSetUpAllowanceSeconds * 1000 + (qint64)options.seconds * 2000;
    if (qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT") < watchdog_ms)
        qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(watchdog_ms));
    return options;
}

} // namespace stress_test

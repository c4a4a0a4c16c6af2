#pragma once

// Small videos made by the ffmpeg program at test time, and ffmpeg as the
// decoder the video reader is checked against.

// std
#include <vector>

// Qt
#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace tweyn_test {

// Runs ffmpeg quietly with `args` (after -y -loglevel error); false with
// its messages in `log` when it fails or is not installed.
inline bool runFfmpeg(const QStringList& args, QString* log = nullptr, QByteArray* out = nullptr)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-nostdin", "-y", "-loglevel", "error"} + args);
    if (!ffmpeg.waitForStarted(10000)) {
        if (log)
            *log = QStringLiteral("ffmpeg cannot be started (scripts/install-deps.sh installs it)");
        return false;
    }
    QByteArray bytes;
    while (!ffmpeg.waitForFinished(100))
        bytes += ffmpeg.readAllStandardOutput();
    bytes += ffmpeg.readAllStandardOutput();
    if (out)
        *out = bytes;
    if (log)
        *log = QString::fromLocal8Bit(ffmpeg.readAllStandardError());
    return ffmpeg.exitStatus() == QProcess::NormalExit && ffmpeg.exitCode() == 0;
}

// A moving test pattern of `frames` frames at 320 x 240, 25 per second,
// key frames every `gop` frames (no scene-cut keys), `codec_args` choosing
// the codec, e.g. {"-c:v", "libx264", "-bf", "2"}.
inline bool makeTestClip(const QString& path, int frames, int gop, const QStringList& codec_args,
                         QString* log = nullptr, const QString& size = QStringLiteral("320x240"))
{
    QStringList args{"-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1:rate=25").arg(size),
                     "-frames:v", QString::number(frames), "-g", QString::number(gop), "-pix_fmt", "yuv420p"};
    return runFfmpeg(args + codec_args + QStringList{path}, log);
}

// Samples that gbrp output flags of ffmpeg's scaler use, matching the reader's.
inline QStringList referenceScalerFlags()
{
    return {"-sws_flags", "bicubic+accurate_rnd+full_chroma_int+bitexact"};
}

// All frames of `path` decoded by ffmpeg into planar 8-bit G, B, R, rows
// from the top; empty when ffmpeg fails.
inline std::vector<QByteArray> referenceFrames(const QString& path, int width, int height, QString* log = nullptr)
{
    QByteArray bytes;
    std::vector<QByteArray> frames;
    if (!runFfmpeg(QStringList{"-i", path} + referenceScalerFlags()
                       + QStringList{"-f", "rawvideo", "-pix_fmt", "gbrp", "-vsync", "passthrough", "-"},
                   log, &bytes))
        return frames;
    const int size = width * height * 3;
    for (int at = 0; at + size <= bytes.size(); at += size)
        frames.push_back(bytes.mid(at, size));
    return frames;
}

} // namespace tweyn_test

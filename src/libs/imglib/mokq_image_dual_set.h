#pragma once

// Qt
#include <QString>
#include <QStringList>

// The two files, or two directories of frames, under comparison, with the
// current frame. A pair of files is a set of one frame. Directory frames
// are paired by position in natural order; where one sequence is shorter
// its side has no file (an empty name) in the extra frames.
class mokq_ImageDualSet
{
public:
    mokq_ImageDualSet();

    void Clear();
    void setImagePair(const QString& first, const QString& second);
    // False when either directory cannot be read or holds no image file.
    bool setImageDirs(const QString& first, const QString& second);
    // Two sequences listed by the caller (a video's frames name the video
    // file each): `locations` are what getImgDir gives, the directory or
    // the video. False, and cleared, when either list is empty.
    bool setFrameLists(const QString& first_location, const QStringList& first_files,
                       const QString& second_location, const QStringList& second_files);
    bool Valid() const;
    bool fromDirs() const { return valid && from_dirs; }  // two directories, not two files

    int getFilesSize() const;          // frames in the set: the longer side
    int getFilesSize(int side) const;  // files of one side
    // Full path of the side's file in the current frame; true with an empty
    // path when that side has no file there; false for a bad side or set.
    bool getCurrentFile(int side, QString& path) const;
    // Bare file names of the current frame (empty where a side has none).
    bool getCurrentFiles(QString& first, QString& second) const;
    bool getFrameFile(int side, int index, QString* path) const;
    QString getImgDir(int side) const;
    QString GetFrameString() const;    // "n / N", 1-based; "" when invalid
    // Moves within the sequence; false at either end (no wrap).
    bool ShiftCurrentFrame(int delta);
    bool SetCurrentFrame(int index);

    // Natural order: digit runs compare by value ("frame2" < "frame10").
    static bool naturalLess(const QString& a, const QString& b);

    int current_frame = 0;             // 0-based, read directly

private:
    bool valid = false;
    bool from_dirs = false;
    QString dirs[2];
    QStringList files[2];              // full paths
};

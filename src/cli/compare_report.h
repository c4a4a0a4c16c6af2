#pragma once

// std
#include <memory>
#include <mutex>
#include <vector>

// Qt
#include <QImage>

// Local
#include "compare_writers.h"
#include "mokq_matrix.h"

// Images of the frames beyond tolerance for the HTML report, written by the
// workers while a frame's planes are at hand: for each, the first and the
// second image, the difference (heat style) and a thumbnail of each, as PNG
// files "img/NNNNNN-{first,second,diff}[-thumb].png" in the report folder.
// Only the first `limit` failing frames in frame order keep their images.
class compare_report_images
{
public:
    compare_report_images(const QString& dir, int limit, int frames);

    // True when the failing frame at `index` (0-based in the run) may be
    // among the first `limit` failing frames: fewer than `limit` failing
    // frames before it have finished. Workers may so write a few images
    // too many; the report writer removes them.
    bool wanted(int index);
    // Every frame, once compared.
    void finished(int index, bool failing);

    // Writes the frame's images; `base` gets their common path relative to
    // the report folder.
    bool write(int frame, const mokq_ImageMatrix first[3], const mokq_ImageMatrix second[3], const QImage& diff,
               QString* base, QString* error);

    static const int kThumbWidth = 160;   // image pixels
    static const int kThumbHeight = 120;

private:
    QString dir;
    int limit;
    std::mutex lock;
    std::vector<int> tree;  // Fenwick tree of finished failing frames by index
};

// The static report: index.html, its script and style sheet, data.js with
// the summary and every row, beside the images above. Frames beyond the
// first `limit` failing ones lose any images written for them.
std::unique_ptr<compare_writer> makeReportWriter(const QString& dir, int limit);

// Failing: beyond tolerance, by the figures or by size.
bool compareRowFails(const compare_row& row);

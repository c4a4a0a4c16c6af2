#pragma once

// std
#include <vector>

// Local
#include "compare_row.h"

// Bytes /proc/meminfo gives as MemAvailable; -1 when unknown.
qint64 availableMemory();

// Frames in flight by default: one per core, but no more than fit in half
// of `available` bytes (none when it is negative), a frame estimated from
// the largest pair among the first, middle and last frames: for each side
// its file (read whole), three 16-bit planes and the decoder's scratch
// (8 bytes a pixel), plus three 16-bit difference planes. Sizes come from
// PNG and JPEG headers, else about one pixel a file byte. Large frames (2
// megapixels and up) go at most cores / 4 at a time, each with its pair
// decoded at once and the engine's threads: more in flight only add memory.
int defaultCompareJobs(const std::vector<compare_row>& frames, int cores, qint64 available);

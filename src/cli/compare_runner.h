#pragma once

// std
#include <cstdio>

// Local
#include "compare_options.h"

// Runs one tweyn-compare invocation: lists the frames (two files, or two
// directories paired in natural order), compares them on worker threads,
// and writes one row per frame in frame order, whatever the job count, with
// each frame's messages just before its row. Returns the exit status.
class compare_runner
{
public:
    explicit compare_runner(const compare_options& options);
    int run(FILE* out, FILE* err);

private:
    compare_options options;
};

#pragma once

// std
#include <cstdio>
#include <vector>

// Local
#include "compare_row.h"
#include "mok_frame_listing.h"

// The pairing of a run written down, so that every shard compares the same
// frames. A plan is tab-separated text:
//
//   # tweyn-compare plan 1
//   # first	DIR_A
//   # second	DIR_B
//   # pair	REQUESTED	USED
//   # listing	DIGEST
//   frame	first	second
//   1	PATH_A	PATH_B
//   ...
//
// An empty path cell: that side has no file for the frame. Paths and the
// header's operands are escaped: "\" tab, line feed, carriage return and
// every byte outside valid UTF-8 as \xNN.
struct compare_plan {
    QString operands[2];
    mok_PairRule requested = mok_PairRule::Auto;
    mok_PairRule used = mok_PairRule::Position;
    std::vector<compare_row> frames;  // number, paths and shown names
};

QString planEscape(const QString& path);
// False on a malformed escape.
bool planUnescape(const QString& text, QString* path);

// Digest of a listing: the first 16 hex digits of the SHA-256 of the frame
// numbers and the shown file names (not the directories), so that shards on
// hosts that mount the data at different places agree.
QString listingDigest(const std::vector<compare_row>& frames);

void writePlan(FILE* out, const compare_plan& plan);
// False with the message (file name and line) when the file cannot be read
// or is not a plan, or when its rows do not match its digest.
bool readPlan(const QString& path, compare_plan* plan, QString* error);

// What one recording holds, from its block heads alone: its blocks as runs
// that follow each other, where and why its walk ended, how far the plug-in
// reaches into it and whether the plug-in makes an output for it. Files are
// summarised in parallel; the summaries come back in the order of the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/block_walk.h"
#include "recording/recording_reader.h"

namespace vesk::scan {

// Consecutive blocks of one file that continue each other (within half a
// sample period), with one sample count and channel count, one kind of time,
// and all within or all past the plug-in's reach.
struct BLOCK_RUN {
    int64_t first_block = 0;    // 0-based index of its first block in the file
    int64_t blocks = 0;
    int64_t position = 1;       // 1-based byte position of its first head
    int64_t start_us = 0;       // its first block's time
    int64_t last_start_us = 0;  // its last block's time
    int32_t frames = 0;         // samples per channel of each block
    int channels = 0;
    BLOCK_TIME time = BLOCK_TIME::stored;
    bool past_reach = false;    // the plug-in stops before these blocks

    // Every block lasts 60 s.
    int64_t end_us() const { return last_start_us + block_micros; }
};

struct FILE_SUMMARY {
    std::string path;
    std::string error;  // why the file could not be read; empty when it could
    int64_t bytes = 0;
    int64_t blocks = 0;  // whole blocks
    bool has_time = false;  // some head carries a valid time
    std::vector<BLOCK_RUN> runs;
    std::vector<BLOCK_ROW> rows;  // every whole block, in file order
    WALK_END end = WALK_END::none;  // why the walk over the blocks ended
    int64_t end_position = 1;       // at which head
    std::string skip_reason;        // why the plug-in makes no output for it; empty when it makes one
    // When its first 80 bytes are no block head: "not a recording", or
    // "not a recording: a miniSEED file". Such a file belongs to no station.
    std::string not_recording;

    bool readable() const { return error.empty(); }
    bool recording() const { return readable() && not_recording.empty(); }
    // Whether the walk ended before the end of the file.
    bool damaged() const { return recording() && end != WALK_END::end_of_file; }
    // Whole blocks, none of them with a valid time: they have no place in time.
    bool untimed() const { return recording() && blocks > 0 && !has_time; }
    // The earliest start and the latest end of its runs (0 when it has none).
    int64_t start_us() const;
    int64_t end_us() const;
    // The first run the plug-in does not reach, or null.
    const BLOCK_RUN* past_reach() const;
    // Blocks counted back from the first valid time, or following the block
    // before them.
    int64_t blocks_of(BLOCK_TIME kind) const;
};

// Reads the heads of the recording at `path`.
FILE_SUMMARY summarize_file(const std::string& path);

// The time of whole block `block` (0-based, below summary.blocks), from the
// row that holds it.
int64_t block_time(const FILE_SUMMARY& summary, int64_t block);

// Adds a block to the summary's runs and rows, as the walk over the file
// meets it: `stride` is the distance to the next head.
void add_block(FILE_SUMMARY& summary, const READER_BLOCK& block, int64_t stride, bool past_reach);

// The runs and block count of a summary whose rows are known (as the index
// keeps them), the same as the walk over the file makes, row by row.
void expand_rows(FILE_SUMMARY& summary);

// The summaries of `paths`, read by `jobs` threads, in the order of `paths`.
std::vector<FILE_SUMMARY> summarize_files(const std::vector<std::string>& paths, int jobs);

}  // namespace vesk::scan

// The recordings a picture draws from: first what their heads say (where
// each file lies in time, its channels and rate, where its walk ended), then
// the data of one time window streamed block by block, in pieces, into the
// window's envelope and its marks. Memory grows with the picture, never with
// the files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "amplitude.h"
#include "envelope.h"
#include "recording/block_walk.h"

namespace vesk::plot {

// What the heads of one recording say.
struct SOURCE_FILE {
    std::string path;
    int64_t blocks = 0;     // whole blocks
    int64_t start_us = 0;   // the first block's start
    int64_t end_us = 0;     // the last block's end
    int channels = 0;       // of the first block
    int32_t frames = 0;     // of the first block: its rate is frames / 60 Hz
    WALK_END end = WALK_END::end_of_file;
    int64_t end_position = 1;

    // Whether the walk ended inside the file rather than at its end: the
    // file was cut or damaged there.
    bool cut() const { return end != WALK_END::end_of_file; }
};

struct SOURCES {
    std::vector<SOURCE_FILE> files;  // in time order; files without blocks last
    int64_t start_us = 0, end_us = 0;  // of all blocks
    int channels = 0;                  // the most any first block has
    int32_t most_frames = 0;           // the most frames any first block has
    bool any_block() const { return end_us > start_us; }
};

// Reads the heads of every file and puts the files in time order. False with
// `error` ("FILE: reason") when one cannot be opened.
bool read_sources(const std::vector<std::string>& paths, SOURCES& sources, std::string& error);

// What a column of a window shows, as bits.
enum MARK : uint8_t {
    mark_data = 1,          // samples fall in it
    mark_gap = 2,           // a gap between blocks lies in it
    mark_overlap = 4,       // blocks overlap in it
    mark_questionable = 8,  // a block whose time was counted back or follows its predecessor
};

struct POINT {
    int64_t time_us;
    int32_t count;
    bool starts_line;  // the first sample after a gap, an overlap or a change
};

struct WINDOW_REQUEST {
    int64_t start_us = 0, end_us = 1;
    int columns = 1;
    int channel = -1;          // 0-based: only this channel; -1: every channel
    bool keep_points = false;  // every sample as well, up to 4 per column
    bool amplitudes = false;   // the absolute-amplitude histogram and per-column sums
};

struct WINDOW {
    ENVELOPE envelope;
    std::vector<uint8_t> marks;              // MARK bits, per column
    std::vector<std::vector<POINT>> points;  // per channel, with keep_points
    bool points_whole = false;               // every sample of the window was kept
    AMPLITUDE_HISTOGRAM histogram;           // with amplitudes, of the first channel read
    std::vector<int64_t> sums, samples;      // with amplitudes: per column
};

// Reads the data of the window from every file in time order. False with
// `error` ("FILE: reason") when a read fails.
bool read_window(const SOURCES& sources, const WINDOW_REQUEST& request, WINDOW& window, std::string& error);

}  // namespace vesk::plot

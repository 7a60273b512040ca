// What a recording holds, read whole at 64-bit positions with 64-bit times,
// and what the plug-in, with its 32-bit seconds and its reach of
// 2,147,483,647 bytes, makes of it: `vesk info` prints it, `vesk import`
// warns from it before the batch.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recording/block_walk.h"
#include "recording/start_time.h"

namespace vesk::tool {

struct TIME_STEP {
    int64_t block;          // 1-based block whose time is off
    int64_t position;       // its head's byte position
    int64_t difference_ns;  // its time minus the previous block's time plus 60 s
};

// The whole blocks of a recording that lie past the plug-in's reach: the
// import leaves them out.
struct LEFT_OUT {
    int64_t last_read_block = 0;  // 1-based: the last block the plug-in reads; 0 for none
    int64_t last_read_byte = 0;   // the last byte of that block
    int64_t first_block = 0;      // 1-based: the first and last block left out
    int64_t last_block = 0;
    int64_t from_us = 0;          // their minutes: the first one's start to the last one's end
    int64_t to_us = 0;
};

struct RECORDING_REPORT {
    std::string path;
    std::string error;  // why the file cannot be read as a recording; empty when it can
    int64_t size = 0;
    SCAN_RESULT scan{};  // the plug-in's start-time scan
    int64_t blocks = 0;  // whole blocks, to the end of the file
    std::set<int> channel_counts;
    std::set<int32_t> sample_counts;
    std::optional<int64_t> start_us;           // the first block's time, counted back when needed
    std::optional<int64_t> first_valid_ns;     // the first stored valid time
    int64_t counted_back = 0;                  // blocks before it
    int64_t untimed = 0;                       // blocks without a valid time
    int64_t past_host_range = 0;               // blocks whose valid time lies past last_host_second
    std::optional<int64_t> first_past_range_ns;
    std::optional<int64_t> last_valid_ns;      // the last whole block's time, when valid
    std::vector<TIME_STEP> steps;              // gaps (positive) and overlaps (negative)
    WALK_END end = WALK_END::none;
    int64_t end_position = 1;
    // The plug-in's view: the blocks it hands over (those from the first
    // that lie whole within its reach), the whole seconds of the last of
    // them as its 32-bit field holds them, and what it leaves out.
    int64_t plugin_blocks = 0;
    int32_t last_block_seconds = no_time;
    std::optional<LEFT_OUT> left_out;
    std::string skip;  // why the plug-in makes no output for it; empty when it makes one
};

// Reads the recording: the plug-in's scan, and a walk over every block.
RECORDING_REPORT read_recording(const std::string& path);

// Why the plug-in makes no output for the file on disk at `path`, with the
// reasons a path cannot be read as a recording at all ("not a recording but
// a named pipe", "cannot be read: ...", a name the host interface cannot
// carry); empty when it makes one.
std::string skip_reason(const std::string& path);

// What the plug-in would do with each recording of a list imported in one
// batch: skip it, start a new output, or continue the previous one.
std::vector<std::string> import_decisions(const std::vector<RECORDING_REPORT>& reports);

// "the plug-in reaches only the first 2147483647 bytes: ..." for a report
// with blocks left out.
std::string left_out_text(const LEFT_OUT& left_out);

// When the plug-in takes the file's start for another time than it is
// (a start past the host format's range that wraps to a valid one), what
// it takes it for; empty otherwise.
std::string wrapped_start_text(const RECORDING_REPORT& report);

}  // namespace vesk::tool

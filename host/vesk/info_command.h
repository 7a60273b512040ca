// `vesk info`: what a recording holds, read without the plug-in, and what a
// trace output file holds.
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
    int32_t block;         // 1-based block whose time is off
    int64_t position;      // its head's byte position
    int64_t difference_ns; // its time minus the previous block's time plus 60 s
};

// What the conversion pass and the start-time scan see in a recording.
struct RECORDING_REPORT {
    std::string path;
    int64_t size = 0;
    SCAN_RESULT scan{};
    int32_t blocks = 0;  // blocks whose data is whole
    std::set<int> channel_counts;
    std::set<int32_t> sample_counts;
    int32_t untimed = 0;
    std::optional<int64_t> last_valid_ns;  // the last whole block's time, when valid
    std::vector<TIME_STEP> steps;          // gaps (positive) and overlaps (negative)
    WALK_END end = WALK_END::none;
    int64_t end_position = 1;
    int32_t last_block_seconds = no_time;  // of the last block handed over
};

struct INFO_OPTIONS {
    bool json = false;
    std::vector<std::string> files;
};

// Prints the report; answers the exit status: 1 when a file could not be read.
int run_info(const INFO_OPTIONS& options);

// Walks a recording as the conversion pass does, and scans its start.
RECORDING_REPORT read_recording(const std::string& path);

// What the plug-in would do with each recording of a list imported in one
// batch: skip it, start a new output, or continue the previous one.
std::vector<std::string> import_decisions(const std::vector<RECORDING_REPORT>& reports);

}  // namespace vesk::tool

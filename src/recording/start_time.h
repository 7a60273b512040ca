// The start of a recording: the time of its first block, found from the
// first head that carries a valid time and counted back 60 seconds for every
// block before it.
#pragma once

#include <cstdint>
#include <string_view>

#include "recording/block_walk.h"
#include "recording/vesk_format.h"

namespace vesk {

constexpr int32_t no_time = -999;
constexpr int32_t smallest_valid_seconds = 30;
constexpr int32_t seconds_per_block = 60;

struct START_TIME {
    int32_t seconds;  // whole seconds, or no_time
    int32_t micros;   // sub-second part in microseconds, with the sign of the block time
};

struct SCAN_RESULT {
    START_TIME start;
    WALK_END end;          // found, or why the walk ended without a start
    int64_t end_position;  // the position of the head where the walk ended
    int32_t skipped;       // heads before the valid one
};

// Microseconds of the sub-second part of a block time, halves away from zero.
int32_t start_micros(int64_t time_ns);

// Scans the recording at `path` and says why the walk ended.
SCAN_RESULT scan_recording(std::string_view path);

// The recording's start, or (no_time, 0) when none was found.
inline START_TIME scan_start_time(std::string_view path) { return scan_recording(path).start; }

}  // namespace vesk

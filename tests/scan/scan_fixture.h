// Generated archives for the scan's tests: blocks at chosen times, files of
// them in a temporary folder, and one campaign station whose stream breaks
// in every way a scan reports.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording_writer.h"
#include "support/temp_folder.h"

namespace vesk::scan::testing {

constexpr int64_t second_ns = 1000000000;
constexpr int64_t minute_ns = 60 * second_ns;
constexpr int64_t t0_ns = int64_t{1766361600} * second_ns;  // 2025-12-22 00:00:00 UTC
constexpr int64_t t0_us = t0_ns / 1000;
constexpr int64_t minute_us = 60000000;

// A block at `time_ns` (0: no valid time) of `samples` samples per channel.
BLOCK block_at(int64_t time_ns, int32_t samples = 600, uint8_t mask = 0x01);

// Blocks at `count` consecutive minutes from `start_ns`.
std::vector<BLOCK> minutes_from(int64_t start_ns, int count, int32_t samples = 600, uint8_t mask = 0x01);

// Writes `name` (folders included) under `root`; answers its path.
std::string write_recording(const std::string& root, const std::string& name, const std::vector<BLOCK>& blocks);

// Station ALPHA of a campaign, in `root`: seven files whose stream has, in
// time order,
//   ALPHA.001  2 blocks counted back, then 8 stored: 00:00 to 00:10, 10 Hz, 1 channel
//   ALPHA.002  from 00:10:30 (a gap of 30 s between files); inside it a gap
//              of 2 min after 00:13:30, a step of 20 ms that continues, a
//              gap of 60 ms at 00:17:30.02 and an overlap of 30 s from 00:18:00.08
//   ALPHA.003  from 00:18:00.08, overlapping the last minute of ALPHA.002, to 00:23:00.08
//   ALPHA.004  continues at 20 Hz (a rate change) to 00:26:00.08
//   ALPHA.005  continues with 3 channels (a channel count change), 2 whole
//              blocks to 00:28:00.08, then a cut one
//   ALPHA.007  00:40 to 00:43 (a gap), its middle block without a valid time
//   ALPHA.006  3 blocks without a valid time
// Answers the paths of the files, ALPHA.001 to ALPHA.007 by number.
std::vector<std::string> write_alpha(const std::string& root);

}  // namespace vesk::scan::testing

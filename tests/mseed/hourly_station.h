// A long station for the tests of windowed reads: one file an hour of
// one-minute blocks whose samples follow from their time, so that any
// sample read can be checked, with the breaks a field station's files
// carry where asked; and the bytes this process has read so far.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::testing {

struct HOURLY_STATION {
    std::string code = "LONG";
    int files = 48;
    int32_t frames = 120;  // samples per channel of a block: 2 Hz
    uint8_t mask = 0x03;
    int64_t start_ns = int64_t{1766361600} * 1000000000;  // 2025-12-22 00:00:00 UTC
    // File 10 (1-based) holds two blocks without a valid time in its
    // middle, file 25 is missing (an hour's gap), file 30 begins with two
    // blocks without a valid time and the last block of file 40 is cut.
    bool irregular = true;
};

constexpr int64_t hour_us = int64_t{3600} * 1000000;

// The sample of `channel` at `frame` of the block starting at `time_us`.
int32_t hourly_sample(int64_t time_us, int channel, int64_t frame);

// Writes the station's files (CODE.001, CODE.002, ...) into `root` and
// answers their paths, by number.
std::vector<std::string> write_hourly_station(const std::string& root, const HOURLY_STATION& station);

// Replaces the file at `path` with the first file of `station` as written
// two hours later: a file whose heads no longer say what was known of it.
void rewrite_two_hours_later(const HOURLY_STATION& station, const std::string& path);

// The bytes this process has read from files so far (Linux: rchar of
// /proc/self/io); -1 where that cannot be told.
int64_t bytes_read_so_far();

}  // namespace vesk::testing

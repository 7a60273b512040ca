// The files of an archive grouped by station, each station's files in time
// order, and what the station's stream of blocks shows across its files:
// the span it covers, the time it holds data, its sample rates and channel
// counts and where they change, and every gap and overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "file_summary.h"
#include "stream_clock.h"

namespace vesk::scan {

// Where a file's station name comes from.
enum class STATION_FROM {
    file_name,  // the file name's stem, as vesk convert names stations
    folder,     // the name of the folder that holds the file
};

// The station of a file: the SEED station code vesk convert gives it, or
// with `folder` the folder's own name. Empty when nothing of the name is left.
std::string station_of(const std::string& path, STATION_FROM from);

// A gap or an overlap between two consecutive blocks of a station, which
// may lie in two files or in one.
struct STREAM_BREAK {
    streams::STEP kind;        // gap or overlap
    int64_t start_us;        // gap: the end of the data before; overlap: the start of the data after
    int64_t end_us;          // gap: the start of the data after; overlap: the end of the data before
    std::size_t file_before; // indices into STATION_REPORT::files
    std::size_t file_after;

    int64_t length_us() const { return end_us - start_us; }
};

// A change of sample rate or of channel count between consecutive blocks.
struct STREAM_CHANGE {
    streams::STEP kind;  // rate_change or channels_change
    int64_t at_us;     // the first block with the new value
    std::size_t file;  // index into STATION_REPORT::files
    int32_t frames_before, frames_after;
    int channels_before, channels_after;
};

struct STATION_REPORT {
    std::string station;
    std::vector<const FILE_SUMMARY*> files;  // timed files by their earliest block, then the others by path
    bool timed = false;   // some block has a place in time
    int64_t start_us = 0;  // the first timed block's start
    int64_t end_us = 0;    // the last timed block's end
    int64_t recorded_us = 0;  // time covered by at least one timed block
    int64_t blocks = 0;       // whole blocks of all files
    std::set<int32_t> frames;  // samples per block seen
    std::set<int> channels;    // channel counts seen
    std::vector<STREAM_BREAK> breaks;
    std::vector<STREAM_CHANGE> changes;

    int64_t span_us() const { return end_us - start_us; }
    // The gaps and overlaps of the blocks that hold channel `channel`
    // (1-based): where the channel count drops below it, its stream breaks.
    std::vector<STREAM_BREAK> channel_breaks(int channel) const;
    std::size_t count_breaks(streams::STEP kind) const;
};

// The stations of the readable files, sorted by station name.
std::vector<STATION_REPORT> group_stations(const std::vector<FILE_SUMMARY>& files, STATION_FROM from);

// The report of one station of group_stations: `station` and its
// recordings, in any order.
STATION_REPORT station_report(std::string station, std::vector<const FILE_SUMMARY*> files);

}  // namespace vesk::scan

// What an availability picture shows, before it is drawn: one row per
// station (or per station and channel), each with the stretches of time its
// blocks cover, by kind, and the gaps and overlaps of its stream.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive_scan.h"

namespace vesk::scan {

enum class STRETCH_KIND {
    data,          // blocks with their own valid time, within the plug-in's reach
    questionable,  // blocks counted back from the first valid time, or following the one before
    past_reach,    // blocks the plug-in does not reach
    damaged,       // the minute after a damaged file's last whole block, where its walk ended
};

struct STRETCH {
    int64_t start_us, end_us;
    STRETCH_KIND kind;
};

struct AVAILABILITY_ROW {
    std::string station;
    std::string label;               // drawn in place of the station and channel when given
    std::size_t report = 0;          // the scan's station (into ARCHIVE_SCAN::stations)
    int channel = 0;                 // 1-based; 0 for the station's row
    std::vector<STRETCH> stretches;  // data first, the other kinds after it, to be drawn over it
    std::vector<STREAM_BREAK> breaks;
    int64_t untimed_files = 0;       // files whose blocks have no place in time
};

struct AVAILABILITY {
    bool timed = false;  // some row has a stretch (or the rows were cut to a window)
    bool windowed = false;  // cut to [start_us, end_us): a row without stretches had none there
    int64_t start_us = 0, end_us = 0;  // of every row's stretches, or the window
    std::vector<AVAILABILITY_ROW> rows;
};

// The rows of a scan, in the order of its stations; with `channel_rows`, one
// row for each channel a station's blocks have (channels 1 to the largest
// count), each with the blocks that hold that channel.
AVAILABILITY availability_rows(const ARCHIVE_SCAN& scan, bool channel_rows);
// The same of stations reported elsewhere (a row's `report` indexes `stations`).
AVAILABILITY availability_rows(const std::vector<const STATION_REPORT*>& stations, bool channel_rows);

// The rows within [start_us, end_us) (end after start): stretches and
// breaks cut to it, those outside it left out, the window as the span.
AVAILABILITY availability_within(const AVAILABILITY& availability, int64_t start_us, int64_t end_us);

}  // namespace vesk::scan

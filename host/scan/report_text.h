// The scan's report for a terminal: each station with its files in time
// order and everything that breaks its stream, then a table of the stations.
#pragma once

#include <cstdint>
#include <string>

#include "archive_scan.h"

namespace vesk::scan {

// A UTC date-time of microseconds since the epoch, "2025-12-22 00:00:00 UTC",
// with six decimals of the second when it is not whole.
std::string utc_micros_text(int64_t us);

// A length of time: "00:10:00", "2 d 03:00:00", "00:00:00.02".
std::string length_text(int64_t us);

// The sample rate of a block of `frames` samples per channel: "100 Hz".
std::string rate_text(int32_t frames);

// The whole report; with `gaps_only`, only each station's gaps and overlaps.
std::string report_text(const ARCHIVE_SCAN& scan, bool gaps_only);

}  // namespace vesk::scan

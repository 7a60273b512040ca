// Reasons the plug-in makes no output for a recording.
#include "skip_reason.h"

#include "recording/convert_file.h"
#include "recording/recording_reader.h"
#include "time_text.h"

namespace vesk::tool {

// Turns the plug-in's start scan into a reason, or an empty string when the start is accepted. The
// tests run from the certain to the general: an unreadable file, a start found but too early, no
// head at all, then a first time past the host range, and last the plain lack of a valid time.
std::string skip_reason(const SCAN_RESULT& plugin_scan, std::optional<int64_t> first_valid_ns) {
    const int32_t start = plugin_scan.start.seconds;
    if (start >= smallest_accepted_start) return "";
    if (plugin_scan.end == WALK_END::no_file) return "cannot be read";
    if (start != no_time) return "its start lies before 100 s after the epoch";
    if (plugin_scan.end_position == 1 && plugin_scan.skipped == 0) return "no block head at the start";
    if (first_valid_ns && *first_valid_ns / 1000000000 > last_host_second)
        return "its first block time, " + utc_text(*first_valid_ns / 1000000000) +
               ", lies past 2038-01-19 03:14:07 UTC, the last time the host format holds";
    return "no block head carries a valid time";
}

std::string skip_reason(const std::string& path) {
    RECORDING_READER reader;
    std::string error;
    std::optional<int64_t> first_valid;
    // Stays unset when the file does not open or holds no valid time; the scan alone then settles
    // the reason.
    if (reader.open(path, error) && reader.has_time()) first_valid = reader.first_time_ns();
    return skip_reason(scan_recording(path), first_valid);
}

}  // namespace vesk::tool

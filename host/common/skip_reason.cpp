// Reasons the plug-in makes no output for a recording.
#include "skip_reason.h"

#include "recording/convert_file.h"
#include "time_text.h"

namespace vesk::tool {

// Turns a scan result into a reason by testing from the particular to the general, so the order of
// the tests matters: the last line is the answer only once the others have been ruled out.
std::string skip_reason(const SCAN_RESULT& plugin_scan, std::optional<int64_t> first_valid_ns) {
    const int32_t start = plugin_scan.start.seconds;
    if (start >= smallest_accepted_start) return "";
    if (plugin_scan.end == WALK_END::no_file) return "cannot be read";
    // The division drops the fraction, so 2147483647.9 s still counts as within the limit and
    // 2147483648 s is the first past it.
    if (first_valid_ns && *first_valid_ns / 1000000000 > last_host_second)
        return "its first block time, " + utc_text(*first_valid_ns / 1000000000) +
               ", lies past 2038-01-19 03:14:07 UTC, the last time the host format holds";
    if (start != no_time) return "its start lies before 100 s after the epoch";
    // The scan ended at the file's first position without skipping anything.
    if (plugin_scan.end_position == 1 && plugin_scan.skipped == 0) {
        if (plugin_scan.end == WALK_END::end_of_file) return "the file is empty";
        if (plugin_scan.end == WALK_END::short_head) return "the file is shorter than one block head (80 bytes)";
        return "no block head at the start";
    }
    return "no block head carries a valid time";
}

}  // namespace vesk::tool

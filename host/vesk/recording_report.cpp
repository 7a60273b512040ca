// Recordings read whole, and the plug-in's view of them.
#include "recording_report.h"

#include "recording/convert_file.h"
#include "recording/recording_reader.h"
#include "skip_reason.h"
#include "time_text.h"
#include "tool_paths.h"

namespace vesk::tool {

namespace {

// Reads a recording to its end and judges, block by block, how much of it the plug-in would get.
// read_recording fills one report; import_decisions then compares reports in batch order, carrying
// the last accepted file's end forward, and the text functions turn parts of a report into
// sentences. A file that cannot be opened still yields a report, with error and skip set, so a
// batch keeps one entry per path.
constexpr int64_t second_ns = 1000000000;
constexpr int64_t block_ns = 60 * second_ns;

// Rounds down for times before the epoch too, where plain division would round towards zero:
// -1500000 gives -(2499999 / 1000000) = -2, not -1.
int64_t floor_seconds(int64_t micros) { return micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000); }

}  // namespace

RECORDING_REPORT read_recording(const std::string& path) {
    RECORDING_REPORT report;
    report.path = path;
    // These values stand until the file has opened; no_file is what makes import_decisions skip a
    // report that returns early.
    report.scan = {{no_time, 0}, WALK_END::no_file, 1, 0};
    report.end = WALK_END::no_file;
    std::string error;
    const std::string name = plugin_file_name_for(path, error);
    RECORDING_READER reader;
    // The kind is tested before the open, since opening a named pipe can block until a writer
    // turns up.
    if (name.empty()) {
        report.error = error;
    } else if (const std::string kind = special_file_kind(name); !kind.empty()) {
        report.error = "not a recording but " + kind;
    } else if (!reader.open(name, error)) {
        report.error = "cannot be read: " + error;
    }
    if (!report.error.empty()) {
        report.skip = report.error;
        return report;
    }
    report.scan = scan_recording(name);
    report.size = reader.size();
    if (reader.has_time()) report.first_valid_ns = reader.first_time_ns();
    report.counted_back = reader.counted_back();

    READER_BLOCK block;
    std::optional<int64_t> previous_ns;
    bool within_reach = true;
    while (reader.next(block)) {
        ++report.blocks;
        if (report.blocks == 1) report.start_us = block.time_us;
        report.channel_counts.insert(block.channels);
        report.sample_counts.insert(sample_count(block.head));
        const int64_t time = time_ns(block.head);
        const bool valid = is_valid_time(time);
        if (!valid) ++report.untimed;
        if (valid && time / second_ns > last_host_second) {
            if (report.past_host_range++ == 0) report.first_past_range_ns = time;
        }
        // A block 65 s after its predecessor records +5 s, a gap; one 58 s after it records -2 s,
        // an overlap. An untimed block clears previous_ns, so no step is measured across it.
        if (valid && previous_ns && time - *previous_ns != block_ns)
            report.steps.push_back({report.blocks, block.position, time - *previous_ns - block_ns});
        previous_ns = valid ? std::optional<int64_t>(time) : std::nullopt;
        if (valid) report.last_valid_ns = time;

        // Once false this stays false, so plugin_blocks counts an unbroken run from the first
        // block.
        within_reach = within_reach && within_plugin_reach(block.position, block.head);
        if (within_reach) {
            ++report.plugin_blocks;
            report.last_block_seconds = whole_seconds(time);
            continue;
        }
        // Filled once, at the first block out of reach; later blocks only move its end.
        if (!report.left_out) {
            LEFT_OUT left;
            left.last_read_block = report.plugin_blocks;
            left.last_read_byte = block.position - 1;
            left.first_block = report.blocks;
            left.from_us = block.time_us;
            report.left_out = left;
        }
        report.left_out->last_block = report.blocks;
        report.left_out->to_us = block.time_us + block_micros;
    }
    report.end = reader.end();
    report.end_position = reader.end_position();
    report.skip = skip_reason(report.scan, report.first_valid_ns);
    return report;
}

std::vector<std::string> import_decisions(const std::vector<RECORDING_REPORT>& reports) {
    std::vector<std::string> decisions;
    int32_t last = no_time;
    std::string last_path;
    for (const RECORDING_REPORT& r : reports) {
        const int32_t start = r.scan.start.seconds;
        // A skipped file leaves last and last_path alone, so the next file can still continue the
        // output before it.
        if (start < smallest_accepted_start || r.end == WALK_END::no_file) {
            const bool early = start != no_time && !r.first_past_range_ns && r.error.empty();
            decisions.push_back(early ? "skipped: starts before 100 s" : "skipped: " + r.skip);
            continue;
        }
        // Unsigned arithmetic wraps where signed would overflow. With a last block at 1000 s, only
        // a start at 1060 s continues.
        const bool continues = static_cast<uint32_t>(last) + 60u == static_cast<uint32_t>(start);
        decisions.push_back(continues ? "continues the output of " + last_path : "starts a new output");
        if (r.plugin_blocks > 0) last = r.last_block_seconds;
        // Names the file that began the output: if B continues A and C continues B, both name A.
        if (!continues) last_path = r.path;
    }
    return decisions;
}

std::string left_out_text(const LEFT_OUT& left_out) {
    // A block is one minute, so blocks 5 to 7 make 3 minutes.
    const int64_t minutes = left_out.last_block - left_out.first_block + 1;
    std::string text = "the plug-in reaches only the first 2147483647 bytes: ";
    text += left_out.last_read_block > 0
                ? "it stops after block " + std::to_string(left_out.last_read_block) + " (byte " +
                      std::to_string(left_out.last_read_byte) + ")"
                : "it reads none of the blocks";
    text += ", and the import leaves out block";
    text += minutes == 1 ? " " + std::to_string(left_out.first_block)
                         : "s " + std::to_string(left_out.first_block) + " to " + std::to_string(left_out.last_block);
    text += ", " + std::to_string(minutes) + " minute" + (minutes == 1 ? "" : "s") + " from " +
            utc_text(floor_seconds(left_out.from_us)) + " to " + utc_text(floor_seconds(left_out.to_us));
    return text;
}

std::string wrapped_start_text(const RECORDING_REPORT& report) {
    if (!report.first_valid_ns || *report.first_valid_ns / second_ns <= last_host_second) return "";
    const int32_t start = report.scan.start.seconds;
    // A start that wraps below the accepted minimum is skipped, so there is no mistaken time to
    // tell of.
    if (start < smallest_accepted_start) return "";
    return "its start lies past 2038-01-19 03:14:07 UTC, the last time the host format holds; the plug-in's "
           "32-bit seconds wrap and take it for " +
           utc_text(start, report.scan.start.micros);
}

std::string skip_reason(const std::string& path) { return read_recording(path).skip; }

}  // namespace vesk::tool

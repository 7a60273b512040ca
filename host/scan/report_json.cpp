// The scan's report as JSON.
#include "report_json.h"

#include <set>

#include "json_text.h"
#include "report_text.h"

namespace vesk::scan {

namespace {

using nlohmann::ordered_json;

// Builds the JSON report from the top down: report_json makes an entry for each station,
// station_json one for each of its files, and the small helpers give times, lengths and rates one
// form throughout. Keys come out in the order they are assigned, as ordered_json keeps it. A value
// that does not exist is written as null, which is what a default ordered_json() is, so its key is
// still there for a script to find.
ordered_json time_json(int64_t us) { return {{"utc", utc_micros_text(us)}, {"us", us}}; }

double seconds_of(int64_t us) { return static_cast<double>(us) / 1e6; }

// A block lasts 60 s, so 6000 samples are 100 Hz; dividing by 60.0 keeps fractions, 90 samples
// giving 1.5. The set makes each rate appear once, in rising order.
ordered_json rates_json(const std::set<int32_t>& frames) {
    ordered_json rates = ordered_json::array();
    for (int32_t count : frames) rates.push_back(count / 60.0);
    return rates;
}

ordered_json file_json(const FILE_SUMMARY& file) {
    // Sets, because runs also split at gaps and at the plug-in's reach, so several may share one
    // rate and channel count.
    std::set<int32_t> frames;
    std::set<int> channels;
    for (const BLOCK_RUN& run : file.runs) {
        frames.insert(run.frames);
        channels.insert(run.channels);
    }
    ordered_json j;
    tool::put_name(j, "path", file.path);
    j["bytes"] = file.bytes;
    j["blocks"] = file.blocks;
    // Without a valid time in the file its runs have no place in time, and start_us and end_us
    // would give 0 for a file without runs; both cases become null.
    const bool placed = file.has_time && !file.runs.empty();
    j["start"] = placed ? time_json(file.start_us()) : ordered_json();
    j["end"] = placed ? time_json(file.end_us()) : ordered_json();
    j["sample_rates_hz"] = rates_json(frames);
    j["channels"] = channels;
    j["counted_back_blocks"] = file.blocks_of(BLOCK_TIME::counted_back);
    j["following_blocks"] = file.blocks_of(BLOCK_TIME::following);
    j["untimed"] = file.untimed();
    j["damaged"] = file.damaged();
    j["walk_end"] = {{"reason", walk_end_text(file.end)}, {"byte", file.end_position}};
    // The first run out of reach has only runs out of reach after it, so all blocks from there on
    // are left out. With 12 blocks and first_block 10, the 0-based index becomes block 11 and 2
    // blocks are left out.
    if (const BLOCK_RUN* run = file.past_reach()) {
        j["past_plugin_reach"] = {{"block", run->first_block + 1},
                                  {"byte", run->position},
                                  {"blocks_left_out", file.blocks - run->first_block},
                                  {"start", file.has_time ? time_json(run->start_us) : ordered_json()}};
    } else {
        j["past_plugin_reach"] = nullptr;
    }
    j["plugin_skips"] = file.skip_reason.empty() ? ordered_json() : ordered_json(file.skip_reason);
    return j;
}

// file_before and file_after are indexes into the station's own files, not into the files of the
// scan.
ordered_json breaks_json(const STATION_REPORT& station) {
    ordered_json breaks = ordered_json::array();
    for (const STREAM_BREAK& b : station.breaks)
        breaks.push_back({{"kind", b.kind == streams::STEP::gap ? "gap" : "overlap"},
                          {"start", time_json(b.start_us)},
                          {"end", time_json(b.end_us)},
                          {"seconds", seconds_of(b.length_us())},
                          {"file_before", station.files[b.file_before]->path},
                          {"file_after", station.files[b.file_after]->path}});
    return breaks;
}

ordered_json station_json(const STATION_REPORT& station, bool gaps_only) {
    ordered_json j;
    tool::put_name(j, "station", station.station);
    j["start"] = station.timed ? time_json(station.start_us) : ordered_json();
    j["end"] = station.timed ? time_json(station.end_us) : ordered_json();
    // The short form ends here, with the name, the span and the breaks.
    if (gaps_only) {
        j["gaps_and_overlaps"] = breaks_json(station);
        return j;
    }
    j["span_seconds"] = seconds_of(station.span_us());
    j["recorded_seconds"] = seconds_of(station.recorded_us);
    j["blocks"] = station.blocks;
    j["sample_rates_hz"] = rates_json(station.frames);
    j["channels"] = station.channels;

    ordered_json changes = ordered_json::array();
    for (const STREAM_CHANGE& c : station.changes) {
        // nlohmann turns a braced list of pairs that each begin with a string into an object, not
        // an array.
        ordered_json change{{"kind", streams::step_text(c.kind)}, {"at", time_json(c.at_us)}};
        tool::put_name(change, "file", station.files[c.file]->path);
        // Rate and channels are both written whatever the kind of change, so each entry has the
        // same keys.
        change["sample_rate_hz"] = {{"before", c.frames_before / 60.0}, {"after", c.frames_after / 60.0}};
        change["channels"] = {{"before", c.channels_before}, {"after", c.channels_after}};
        changes.push_back(change);
    }
    j["changes"] = changes;
    j["gaps_and_overlaps"] = breaks_json(station);

    ordered_json questionable = ordered_json::array();
    ordered_json files = ordered_json::array();
    // Counts of files, not of blocks; the booleans below add 0 or 1, and one file may count under
    // several headings.
    int64_t damaged = 0, untimed = 0, past_reach = 0, skipped = 0;
    for (const FILE_SUMMARY* file : station.files) {
        files.push_back(file_json(*file));
        damaged += file->damaged();
        untimed += file->untimed();
        past_reach += file->past_reach() != nullptr;
        skipped += !file->skip_reason.empty();
        // Comes after the file's entry and counts, so that a file without a valid time is still
        // listed and only its stretches are left out.
        if (!file->has_time) continue;
        for (const BLOCK_RUN& run : file->runs)
            if (run.time == BLOCK_TIME::counted_back || run.time == BLOCK_TIME::following) {
                ordered_json stretch;
                tool::put_name(stretch, "file", file->path);
                stretch["kind"] = run.time == BLOCK_TIME::counted_back ? "counted back" : "following";
                stretch["blocks"] = run.blocks;
                stretch["start"] = time_json(run.start_us);
                stretch["end"] = time_json(run.end_us());
                questionable.push_back(stretch);
            }
    }
    j["questionable"] = questionable;
    j["summary"] = {{"files", station.files.size()},
                    {"gaps", station.count_breaks(streams::STEP::gap)},
                    {"overlaps", station.count_breaks(streams::STEP::overlap)},
                    {"damaged", damaged},
                    {"untimed", untimed},
                    {"past_plugin_reach", past_reach},
                    {"skipped", skipped}};
    // Assigned last, so that the summary stands before the long list of files.
    j["files"] = files;
    return j;
}

}  // namespace

ordered_json report_json(const ARCHIVE_SCAN& scan, bool gaps_only) {
    ordered_json stations = ordered_json::array();
    for (const STATION_REPORT& station : scan.stations) stations.push_back(station_json(station, gaps_only));
    ordered_json not_read = ordered_json::array();
    // Shared by the two sources of unread paths: errors from the search for files, and files whose
    // reading failed.
    const auto add_not_read = [&not_read](const std::string& path, const std::string& reason) {
        ordered_json entry;
        tool::put_name(entry, "path", path);
        entry["reason"] = tool::legible_text(reason);
        not_read.push_back(entry);
    };
    for (const PATH_ERROR& error : scan.found.errors) add_not_read(error.path, error.reason);
    for (const FILE_SUMMARY& file : scan.files)
        if (!file.readable()) add_not_read(file.path, file.error);
    ordered_json not_recordings = ordered_json::array();
    // An unreadable file is not a recording() either, so readable() is asked as well; otherwise
    // the file would appear in both lists.
    for (const FILE_SUMMARY& file : scan.files)
        if (file.readable() && !file.recording()) {
            ordered_json entry;
            tool::put_name(entry, "path", file.path);
            entry["reason"] = file.not_recording;
            not_recordings.push_back(entry);
        }
    // These four keys are written for `gaps_only` too, which shortens the station entries alone.
    ordered_json j;
    j["stations"] = stations;
    j["not_read"] = not_read;
    j["not_recordings"] = not_recordings;
    j["other_files"] = scan.found.other_files;
    return j;
}

}  // namespace vesk::scan

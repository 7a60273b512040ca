// Reports on recordings and trace files.
#include "info_command.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "command.h"
#include "header/field_packing.h"
#include "header/trace_head.h"
#include "json_text.h"
#include "recording_kind.h"
#include "recording/block_walk.h"
#include "skip_reason.h"
#include "time_text.h"
#include "tool_paths.h"

namespace vesk::tool {

namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;

// Reads every path named on the command line, sets trace files apart from recordings, and prints
// one entry for each readable file in the order given, as text or as one JSON array. run_info
// works in two passes: the import decisions are asked for over all recordings together, so the
// reports wait until the last file has been read. A recording has two writers, recording_json and
// print_recording, which share the helpers for its start, its kind and its wrapped time. A trace
// file has one path: trace_json takes the header apart and print_trace prints from the object it
// made.
constexpr int64_t second_ns = 1000000000;

// The sign is printed for positive values too, since it tells a gap from an overlap: 1500000000 ns
// gives "+1.500000 s" and -250000000 ns gives "-0.250000 s".
std::string seconds_text(int64_t ns) {
    char text[48];
    std::snprintf(text, sizeof text, "%+.6f s", static_cast<double>(ns) / second_ns);
    return text;
}

// A file that is not there has no position to tell, so only that ending goes without a byte.
std::string walk_end_line(WALK_END end, int64_t position) {
    std::string text = walk_end_text(end);
    if (end != WALK_END::no_file) text += " at byte " + std::to_string(position);
    return text;
}

// The counts are samples in a block of 60 seconds, so 6000 and 12000 give "100 Hz, 200 Hz". The
// set makes the rates distinct and ascending. An empty set gives empty text, which print_recording
// replaces with words of its own.
std::string rates_text(const std::set<int32_t>& sample_counts) {
    std::string text;
    for (int32_t count : sample_counts) {
        char one[32];
        std::snprintf(one, sizeof one, "%s%g Hz", text.empty() ? "" : ", ", count / 60.0);
        text += one;
    }
    return text;
}

// The recording's start as the report shows it: the plug-in's own when it
// reads the real one, else the 64-bit start of the first valid head
// counted back.
struct SHOWN_START {
    int64_t seconds;
    int32_t micros;
    // How many untimed blocks lie between this start and the first valid time; 0 when nothing was
    // counted back.
    int64_t counted_back;
    bool past_host_range;
};

// What a file is when its first head is no block head ("not a recording: a
// miniSEED file"), or empty for a recording.
std::string not_recording(const RECORDING_REPORT& r) {
    // Positions count from 1, so this is the very first byte. A wrong magic further on ends the
    // walk of a file that did begin as a recording, and that is reported as its walk end instead.
    if (r.end != WALK_END::wrong_magic || r.end_position != 1) return "";
    return not_a_recording_text(r.path);
}

// Empty when the plug-in's scan found no start and the walk met no valid time either; the JSON
// then holds null and the text names where the scan ended.
std::optional<SHOWN_START> shown_start(const RECORDING_REPORT& r) {
    // Compared in whole seconds. Past this limit the scan's start is passed over even when it has
    // one, because the host's 32-bit seconds cannot hold the real time.
    const bool past = r.first_valid_ns && *r.first_valid_ns / second_ns > last_host_second;
    if (r.scan.start.seconds != no_time && !past)
        return SHOWN_START{r.scan.start.seconds, r.scan.start.micros, r.scan.skipped, false};
    if (!r.first_valid_ns || !r.start_us) return std::nullopt;
    int64_t seconds = *r.start_us / 1000000;
    int64_t micros = *r.start_us % 1000000;
    // Division and remainder round toward zero, so a time before 1970 leaves negative micros.
    // -1500000 us gives -1 s and -500000 us, which becomes -2 s and 500000 us, the same instant
    // with micros in 0 to 999999.
    if (micros < 0) {
        micros += 1000000;
        seconds -= 1;
    }
    return SHOWN_START{seconds, static_cast<int32_t>(micros), r.counted_back, past};
}

constexpr const char* host_range_note = "past the host format's range (2038-01-19 03:14:07 UTC)";

// ordered_json keeps the order of insertion, so the order of these assignments is the order of the
// output. Facts that do not apply are written as null, not left out, so a reader of the JSON can
// rely on the keys being there.
ordered_json recording_json(const RECORDING_REPORT& r, const std::string& decision) {
    ordered_json j;
    put_name(j, "file", r.path);
    j["kind"] = "recording";
    j["bytes"] = r.size;
    // "kind" stays "recording" even for a file that proves to be something else; this key carries
    // the difference.
    const std::string kind = not_recording(r);
    j["not_recording"] = kind.empty() ? ordered_json(nullptr) : ordered_json(kind);
    j["blocks"] = r.blocks;
    j["channels"] = r.channel_counts;
    ordered_json rates = ordered_json::array();
    for (int32_t count : r.sample_counts) rates.push_back(count / 60.0);
    j["sample_rates_hz"] = rates;
    if (const std::optional<SHOWN_START> start = shown_start(r)) {
        j["start"] = {{"seconds", start->seconds},
                      {"micros", start->micros},
                      {"utc", utc_text(start->seconds, start->micros)},
                      {"counted_back_blocks", start->counted_back},
                      {"past_host_range", start->past_host_range}};
    } else {
        j["start"] = nullptr;
    }
    if (r.last_valid_ns) {
        // The last valid time is a block's start, and a block lasts 60 seconds. The fraction is
        // dropped first: 1000.5 s gives an end of 1060 s. print_recording repeats this sum, so
        // change both together.
        const int64_t end = *r.last_valid_ns / second_ns + 60;
        j["end"] = {{"seconds", end}, {"utc", utc_text(end)}};
    } else {
        j["end"] = nullptr;
    }
    j["untimed_blocks"] = r.untimed;
    j["past_host_range_blocks"] = r.past_host_range;
    ordered_json steps = ordered_json::array();
    // The sign of the difference chooses the kind and is also kept in "seconds", so an overlap has
    // a negative value.
    for (const TIME_STEP& s : r.steps)
        steps.push_back({{"block", s.block},
                         {"byte", s.position},
                         {"kind", s.difference_ns > 0 ? "gap" : "overlap"},
                         {"seconds", static_cast<double>(s.difference_ns) / second_ns}});
    j["gaps_and_overlaps"] = steps;
    j["walk_end"] = {{"reason", walk_end_text(r.end)}, {"byte", r.end_position}};
    ordered_json plugin;
    plugin["blocks"] = r.plugin_blocks;
    if (r.left_out) {
        // The times are in microseconds; the division cuts them to whole seconds for the UTC text.
        const LEFT_OUT& l = *r.left_out;
        plugin["left_out"] = {{"after_block", l.last_read_block}, {"after_byte", l.last_read_byte},
                              {"first_block", l.first_block},     {"last_block", l.last_block},
                              {"from_utc", utc_text(l.from_us / 1000000)}, {"to_utc", utc_text(l.to_us / 1000000)},
                              {"text", left_out_text(l)}};
    } else {
        plugin["left_out"] = nullptr;
    }
    plugin["skip_reason"] = r.skip.empty() ? ordered_json(nullptr) : ordered_json(legible_text(r.skip));
    const std::string wrapped = wrapped_start_text(r);
    plugin["wrapped_start"] = wrapped.empty() ? ordered_json(nullptr) : ordered_json(wrapped);
    j["plugin"] = plugin;
    j["import"] = legible_text(decision);
    return j;
}

// The text twin of recording_json. It prints straight to standard output, and lines that do not
// apply are left out where the JSON has null.
void print_recording(const RECORDING_REPORT& r, const std::string& decision) {
    std::printf("%s\n", r.path.c_str());
    const std::string kind = not_recording(r);
    if (!kind.empty()) std::printf("  %s\n", kind.c_str());
    std::string channels;
    for (int c : r.channel_counts) channels += (channels.empty() ? "" : ", ") + std::to_string(c);
    std::printf("  blocks       %lld (%s channels, %s)\n", static_cast<long long>(r.blocks),
                channels.empty() ? "no" : channels.c_str(),
                r.sample_counts.empty() ? "no samples" : rates_text(r.sample_counts).c_str());
    // The line is left open after the UTC text so that the notes on counting back and on the
    // host's range can follow on it.
    if (const std::optional<SHOWN_START> start = shown_start(r)) {
        std::printf("  start        %lld s %d us = %s", static_cast<long long>(start->seconds), start->micros,
                    utc_text(start->seconds, start->micros).c_str());
        if (start->counted_back > 0)
            std::printf(", counted back over %lld untimed blocks", static_cast<long long>(start->counted_back));
        if (start->past_host_range) std::printf(", %s", host_range_note);
        std::printf("\n");
    } else {
        // This is where the plug-in's scan for a start ended, which may differ from the end of the
        // whole walk printed further down.
        std::printf("  start        none: the scan ended at %s\n",
                    walk_end_line(r.scan.end, r.scan.end_position).c_str());
    }
    if (r.last_valid_ns) {
        const int64_t end = *r.last_valid_ns / second_ns + 60;
        std::printf("  end          %lld s = %s\n", static_cast<long long>(end), utc_text(end).c_str());
    }
    std::printf("  untimed      %lld block%s without a valid time\n", static_cast<long long>(r.untimed),
                r.untimed == 1 ? "" : "s");
    // Relies on first_past_range_ns being set whenever this count is above zero, as it is
    // dereferenced without a test.
    if (r.past_host_range > 0)
        std::printf("  past 2038    %lld block%s with valid times %s, the first at %s: the host format's "
                    "32-bit seconds cannot hold them\n",
                    static_cast<long long>(r.past_host_range), r.past_host_range == 1 ? "" : "s", host_range_note,
                    utc_text(*r.first_past_range_ns / second_ns).c_str());
    if (r.steps.empty()) std::printf("  gaps         none\n");
    for (const TIME_STEP& s : r.steps)
        std::printf("  %-12s block %lld at byte %lld: %s\n", s.difference_ns > 0 ? "gap" : "overlap",
                    static_cast<long long>(s.block), static_cast<long long>(s.position),
                    seconds_text(s.difference_ns).c_str());
    std::printf("  walk ended   %s\n", walk_end_line(r.end, r.end_position).c_str());
    if (r.left_out) std::printf("  reach        %s\n", left_out_text(*r.left_out).c_str());
    const std::string wrapped = wrapped_start_text(r);
    if (!wrapped.empty()) std::printf("  host time    %s\n", wrapped.c_str());
    std::printf("  import       %s\n", decision.c_str());
}

// A trace output: the 2048-byte header and the samples behind it. `path`
// names a regular file.
bool is_trace_file(const std::string& path, std::vector<uint8_t>& header, int64_t& size) {
    const fs::path file = file_path(path);
    std::error_code error;
    // On failure file_size returns the largest unsigned value, so `size` means nothing until
    // `error` has been tested.
    size = static_cast<int64_t>(fs::file_size(file, error));
    if (error) return false;
    std::ifstream in(file, std::ios::binary);
    header.assign(trace_head_size, 0);
    // A file shorter than the header makes the read fail but still sets gcount, so one of 2047
    // bytes is turned down below before its magic is looked at.
    in.read(reinterpret_cast<char*>(header.data()), static_cast<std::streamsize>(header.size()));
    return in.gcount() == static_cast<std::streamsize>(header.size()) &&
           (std::memcmp(header.data(), "<ATEXHG>", 8) == 0 || std::memcmp(header.data(), "<ATTXHD>", 8) == 0);
}

// Copied bytewise because the offset need not be aligned for a double. There is no range check:
// the caller must keep offset + 8 within the buffer.
double read_double(const std::vector<uint8_t>& b, std::size_t offset) {
    double value;
    std::memcpy(&value, b.data() + offset, sizeof value);
    return value;
}

float read_float(const std::vector<uint8_t>& b, std::size_t offset) {
    float value;
    std::memcpy(&value, b.data() + offset, sizeof value);
    return value;
}

// Needs the whole header as is_trace_file filled it, which also ensures that `size` is at least
// the header's size. With 3 channels and 26050 bytes, 24002 bytes lie behind the header: 6000
// values of 4 bytes, 2000 per channel, and 2 trailing bytes.
ordered_json trace_json(const std::string& path, const std::vector<uint8_t>& h, int64_t size) {
    const int channels = get_int16(h.data(), trace_field::channel_count);
    const int64_t values = (size - static_cast<int64_t>(trace_head_size)) / 4;
    const int32_t seconds = get_int32(h.data(), trace_field::start_seconds);
    const int32_t micros = get_int32(h.data(), trace_field::start_micros);
    ordered_json j;
    put_name(j, "file", path);
    j["kind"] = "trace";
    // The magic has no terminating zero, so its length is given.
    j["magic"] = std::string(reinterpret_cast<const char*>(h.data()), 8);
    j["channel_count"] = channels;
    j["sample_rate_hz"] = read_double(h, trace_field::sample_rate);
    j["start"] = {{"seconds", seconds}, {"micros", micros}, {"utc", utc_text(seconds, micros)}};
    j["double_956"] = read_double(h, trace_field::double_956);
    j["double_964"] = read_double(h, trace_field::double_964);
    j["float_972"] = read_float(h, trace_field::float_972);
    ordered_json present = ordered_json::array();
    // Channel records are numbered from 1, and a stored -1 marks a channel as present.
    for (int c = 1; c <= trace_channel_records; ++c)
        present.push_back(get_int16(h.data(), channel_record_offset(c) + channel_field::present) == -1);
    j["channels_present"] = present;
    j["samples"] = values;
    // The channel count comes from the file and may be zero, which must not reach the division.
    j["samples_per_channel"] = channels > 0 ? values / channels : 0;
    j["trailing_bytes"] = (size - static_cast<int64_t>(trace_head_size)) % 4;
    return j;
}

// Keys and types must match what trace_json stored: reading a missing key from a const object is
// undefined, and get throws on a value of the wrong type.
void print_trace(const std::string& path, const ordered_json& j) {
    std::printf("%s\n", path.c_str());
    std::printf("  trace file   magic %s, %d channels at %g Hz\n", j["magic"].get<std::string>().c_str(),
                j["channel_count"].get<int>(), j["sample_rate_hz"].get<double>());
    std::printf("  start        %d s %d us = %s\n", j["start"]["seconds"].get<int>(),
                j["start"]["micros"].get<int>(), j["start"]["utc"].get<std::string>().c_str());
    std::printf("  head values  %.5f, %.5f, %g\n", j["double_956"].get<double>(),
                j["double_964"].get<double>(), j["float_972"].get<double>());
    std::printf("  samples      %lld (%lld per channel)\n", j["samples"].get<long long>(),
                j["samples_per_channel"].get<long long>());
}

}  // namespace

int run_info(const INFO_OPTIONS& options) {
    int status = 0;
    std::vector<RECORDING_REPORT> recordings;
    std::vector<std::optional<ordered_json>> traces;  // per file, when it is a trace file
    for (const std::string& path : options.files) {
        // One slot per path, filled or not, so that the second pass can use the index of
        // options.files.
        traces.emplace_back();
        RECORDING_REPORT report = read_recording(path);
        std::vector<uint8_t> header;
        int64_t size = 0;
        // An unreadable file does not stop the run. Its report still joins `recordings`, so it
        // takes part in the decisions and keeps its place.
        if (!report.error.empty()) {
            std::fprintf(stderr, "vesk: %s: %s\n", path.c_str(), report.error.c_str());
            status = 1;
        } else if (is_trace_file(path, header, size)) {
            traces.back() = trace_json(path, header, size);
            continue;
        }
        recordings.push_back(std::move(report));
    }
    // Must answer one decision per report in the same order, because the second pass reads both
    // lists with one index.
    const std::vector<std::string> decisions = import_decisions(recordings);

    ordered_json all = ordered_json::array();
    // Moves only for files that are not traces. For a recording, a trace and a recording, the
    // third path uses recordings[1].
    std::size_t next_recording = 0;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (traces[i]) {
            if (options.json) all.push_back(*traces[i]);
            else print_trace(options.files[i], *traces[i]);
            continue;
        }
        const RECORDING_REPORT& r = recordings[next_recording];
        const std::string& decision = decisions[next_recording++];
        // Skipped only after the index has moved on, or the following files would get their
        // neighbour's decision. The error itself was already printed in the first pass.
        if (!r.error.empty()) continue;
        if (options.json) all.push_back(recording_json(r, decision));
        else print_recording(r, decision);
    }
    // dump throws on a string that is not valid UTF-8, so text must be made valid before it enters
    // the objects.
    if (options.json) std::printf("%s\n", all.dump(2).c_str());
    else std::printf("(times are seconds since the Unix epoch, 1970-01-01 00:00:00 UTC)\n");
    return status;
}

// The parser writes into the options through references, and the returned function holds the
// shared pointer. The COMMAND must therefore be kept until parsing is over, as run_vesk does with
// its list.
COMMAND add_info_command(CLI::App& vesk) {
    auto options = std::make_shared<INFO_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "info", "Report what recordings and .trc files hold, without the plug-in");
    command->add_flag("--json", options->json, "Print JSON");
    command->add_option("files", options->files, "Recordings or trace files")->required();
    return {command, [options] { return run_info(*options); }};
}

}  // namespace vesk::tool

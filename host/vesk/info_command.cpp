// Reports on recordings and trace files.
#include "info_command.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>

#include "command.h"
#include "header/field_packing.h"
#include "header/trace_head.h"
#include "recording/block_walk.h"
#include "recording/convert_file.h"
#include "recording/start_time.h"
#include "time_text.h"

namespace vesk::tool {

namespace {

using nlohmann::ordered_json;

constexpr int64_t second_ns = 1000000000;
constexpr int64_t block_ns = 60 * second_ns;

std::string seconds_text(int64_t ns) {
    char text[48];
    std::snprintf(text, sizeof text, "%+.6f s", static_cast<double>(ns) / second_ns);
    return text;
}

std::string walk_end_line(WALK_END end, int64_t position) {
    std::string text = walk_end_text(end);
    if (end != WALK_END::no_file) text += " at byte " + std::to_string(position);
    return text;
}

std::string rates_text(const std::set<int32_t>& sample_counts) {
    std::string text;
    for (int32_t count : sample_counts) {
        char one[32];
        std::snprintf(one, sizeof one, "%s%g Hz", text.empty() ? "" : ", ", count / 60.0);
        text += one;
    }
    return text;
}

ordered_json recording_json(const RECORDING_REPORT& r, const std::string& decision) {
    ordered_json j;
    j["file"] = r.path;
    j["kind"] = "recording";
    j["bytes"] = r.size;
    j["blocks"] = r.blocks;
    j["channels"] = r.channel_counts;
    ordered_json rates = ordered_json::array();
    for (int32_t count : r.sample_counts) rates.push_back(count / 60.0);
    j["sample_rates_hz"] = rates;
    if (r.scan.start.seconds != no_time) {
        j["start"] = {{"seconds", r.scan.start.seconds},
                      {"micros", r.scan.start.micros},
                      {"utc", utc_text(r.scan.start.seconds, r.scan.start.micros)},
                      {"counted_back_blocks", r.scan.skipped}};
    } else {
        j["start"] = nullptr;
    }
    if (r.last_valid_ns) {
        const int64_t end = *r.last_valid_ns / second_ns + 60;
        j["end"] = {{"seconds", end}, {"utc", utc_text(end)}};
    } else {
        j["end"] = nullptr;
    }
    j["untimed_blocks"] = r.untimed;
    ordered_json steps = ordered_json::array();
    for (const TIME_STEP& s : r.steps)
        steps.push_back({{"block", s.block},
                         {"byte", s.position},
                         {"kind", s.difference_ns > 0 ? "gap" : "overlap"},
                         {"seconds", static_cast<double>(s.difference_ns) / second_ns}});
    j["gaps_and_overlaps"] = steps;
    j["walk_end"] = {{"reason", walk_end_text(r.end)}, {"byte", r.end_position}};
    j["import"] = decision;
    return j;
}

void print_recording(const RECORDING_REPORT& r, const std::string& decision) {
    std::printf("%s\n", r.path.c_str());
    if (r.end == WALK_END::no_file) return;
    std::string channels;
    for (int c : r.channel_counts) channels += (channels.empty() ? "" : ", ") + std::to_string(c);
    std::printf("  blocks       %d (%s channels, %s)\n", r.blocks, channels.empty() ? "no" : channels.c_str(),
                r.sample_counts.empty() ? "no samples" : rates_text(r.sample_counts).c_str());
    if (r.scan.start.seconds != no_time) {
        std::printf("  start        %d s %d us = %s", r.scan.start.seconds, r.scan.start.micros,
                    utc_text(r.scan.start.seconds, r.scan.start.micros).c_str());
        if (r.scan.skipped > 0) std::printf(", counted back over %d untimed blocks", r.scan.skipped);
        std::printf("\n");
    } else {
        std::printf("  start        none: the scan ended at %s\n",
                    walk_end_line(r.scan.end, r.scan.end_position).c_str());
    }
    if (r.last_valid_ns) {
        const int64_t end = *r.last_valid_ns / second_ns + 60;
        std::printf("  end          %lld s = %s\n", static_cast<long long>(end), utc_text(end).c_str());
    }
    std::printf("  untimed      %d block%s without a valid time\n", r.untimed, r.untimed == 1 ? "" : "s");
    if (r.steps.empty()) std::printf("  gaps         none\n");
    for (const TIME_STEP& s : r.steps)
        std::printf("  %-12s block %d at byte %lld: %s\n", s.difference_ns > 0 ? "gap" : "overlap", s.block,
                    static_cast<long long>(s.position), seconds_text(s.difference_ns).c_str());
    std::printf("  walk ended   %s\n", walk_end_line(r.end, r.end_position).c_str());
    std::printf("  import       %s\n", decision.c_str());
}

// A trace output: the 2048-byte header and the samples behind it.
bool is_trace_file(const std::string& path, std::vector<uint8_t>& header, int64_t& size) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    header.assign(trace_head_size, 0);
    const bool whole = std::fread(header.data(), 1, header.size(), file) == header.size();
    std::fseek(file, 0, SEEK_END);
    size = std::ftell(file);
    std::fclose(file);
    return whole && (std::memcmp(header.data(), "<ATEXHG>", 8) == 0 ||
                     std::memcmp(header.data(), "<ATTXHD>", 8) == 0);
}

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

ordered_json trace_json(const std::string& path, const std::vector<uint8_t>& h, int64_t size) {
    const int channels = get_int16(h.data(), trace_field::channel_count);
    const int64_t values = (size - static_cast<int64_t>(trace_head_size)) / 4;
    const int32_t seconds = get_int32(h.data(), trace_field::start_seconds);
    const int32_t micros = get_int32(h.data(), trace_field::start_micros);
    ordered_json j;
    j["file"] = path;
    j["kind"] = "trace";
    j["magic"] = std::string(reinterpret_cast<const char*>(h.data()), 8);
    j["channel_count"] = channels;
    j["sample_rate_hz"] = read_double(h, trace_field::sample_rate);
    j["start"] = {{"seconds", seconds}, {"micros", micros}, {"utc", utc_text(seconds, micros)}};
    j["double_956"] = read_double(h, trace_field::double_956);
    j["double_964"] = read_double(h, trace_field::double_964);
    j["float_972"] = read_float(h, trace_field::float_972);
    ordered_json present = ordered_json::array();
    for (int c = 1; c <= trace_channel_records; ++c)
        present.push_back(get_int16(h.data(), channel_record_offset(c) + channel_field::present) == -1);
    j["channels_present"] = present;
    j["samples"] = values;
    j["samples_per_channel"] = channels > 0 ? values / channels : 0;
    j["trailing_bytes"] = (size - static_cast<int64_t>(trace_head_size)) % 4;
    return j;
}

void print_trace(const ordered_json& j) {
    std::printf("%s\n", j["file"].get<std::string>().c_str());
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

RECORDING_REPORT read_recording(const std::string& path) {
    RECORDING_REPORT report;
    report.path = path;
    report.scan = scan_recording(path);
    RECORDING_FILE file;
    if (!file.open(path)) {
        report.end = WALK_END::no_file;
        return report;
    }
    report.size = file.size();
    BLOCK_WALK walk(file);
    VESK_HEAD head;
    std::optional<int64_t> previous_ns;
    while (walk.read_head(head) && walk.data_fits(head)) {
        ++report.blocks;
        report.channel_counts.insert(channel_count(channel_mask(head)));
        report.sample_counts.insert(sample_count(head));
        const int64_t time = time_ns(head);
        const bool valid = whole_seconds(time) >= smallest_valid_seconds;
        if (!valid) ++report.untimed;
        if (valid && previous_ns && time - *previous_ns != block_ns)
            report.steps.push_back({report.blocks, walk.position(), time - *previous_ns - block_ns});
        previous_ns = valid ? std::optional<int64_t>(time) : std::nullopt;
        if (valid) report.last_valid_ns = time;
        report.last_block_seconds = whole_seconds(time);
        walk.advance(data_stride(head));
    }
    report.end = walk.end();
    report.end_position = walk.position();
    return report;
}

// What the plug-in would do with each file of a list, from the start times
// and the last block of each file.
std::vector<std::string> import_decisions(const std::vector<RECORDING_REPORT>& reports) {
    std::vector<std::string> decisions;
    int32_t last = no_time;
    std::string last_path;
    for (const RECORDING_REPORT& r : reports) {
        const int32_t start = r.scan.start.seconds;
        if (start < smallest_accepted_start || r.end == WALK_END::no_file) {
            decisions.push_back(start == no_time ? "skipped: no usable start"
                                                 : "skipped: starts before 100 s");
            continue;
        }
        const bool continues = static_cast<uint32_t>(last) + 60u == static_cast<uint32_t>(start);
        decisions.push_back(continues ? "continues the output of " + last_path : "starts a new output");
        if (r.blocks > 0) last = r.last_block_seconds;
        if (!continues) last_path = r.path;
    }
    return decisions;
}

int run_info(const INFO_OPTIONS& options) {
    int status = 0;
    std::vector<RECORDING_REPORT> recordings;
    std::vector<std::optional<ordered_json>> traces;  // per file, when it is a trace file
    for (const std::string& path : options.files) {
        std::vector<uint8_t> header;
        int64_t size = 0;
        if (is_trace_file(path, header, size)) {
            traces.emplace_back(trace_json(path, header, size));
            continue;
        }
        traces.emplace_back();
        recordings.push_back(read_recording(path));
        if (recordings.back().end == WALK_END::no_file) {
            std::fprintf(stderr, "vesk: %s: cannot be read: %s\n", path.c_str(), std::strerror(errno));
            status = 1;
        }
    }
    const std::vector<std::string> decisions = import_decisions(recordings);

    ordered_json all = ordered_json::array();
    std::size_t next_recording = 0;
    for (std::size_t i = 0; i < options.files.size(); ++i) {
        if (traces[i]) {
            if (options.json) all.push_back(*traces[i]);
            else print_trace(*traces[i]);
            continue;
        }
        const RECORDING_REPORT& r = recordings[next_recording];
        const std::string& decision = decisions[next_recording++];
        if (r.end == WALK_END::no_file) continue;
        if (options.json) all.push_back(recording_json(r, decision));
        else print_recording(r, decision);
    }
    if (options.json) std::printf("%s\n", all.dump(2).c_str());
    else std::printf("(times are seconds since the Unix epoch, 1970-01-01 00:00:00 UTC)\n");
    return status;
}

COMMAND add_info_command(CLI::App& vesk) {
    auto options = std::make_shared<INFO_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "info", "Report what recordings and .trc files hold, without the plug-in");
    command->add_flag("--json", options->json, "Print JSON");
    command->add_option("files", options->files, "Recordings or trace files")->required();
    return {command, [options] { return run_info(*options); }};
}

}  // namespace vesk::tool

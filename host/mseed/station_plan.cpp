// Stations, their files in time order, and their streams.
#include "station_plan.h"

#if defined(_WIN32)
#include <windows.h>

#include "system_path.h"
#endif

#include <algorithm>

#include "recording/recording_reader.h"
#include "record_packer.h"
#include "sds_layout.h"

namespace vesk::mseed {

// Planning and feeding both ask this function, so they pass over the same blocks. An empty answer
// means the block can be written.
std::string unwritable_block(int channels, int32_t frames, int64_t time_us) {
    if (channels <= 0 || frames <= 0) return "no samples";
    if (rate_header(frames) == RATE_HEADER::impossible)
        return "a rate of " + std::to_string(frames) + " samples a minute, which miniSEED 2 cannot carry";
    // A block's start must leave room for its full length, hence the upper limit is lowered by one
    // block.
    if (time_us < earliest_record_us || time_us > latest_record_us - streams::block_us)
        return "a time outside the years 1900 to 9999";
    return "";
}

#if defined(_WIN32)

namespace {

// The text in the ANSI code page; false when the code page cannot spell it
// exactly.
bool ansi_of(const std::wstring& wide, std::string& text) {
    bool exact = false;
    text = tool::code_page_text(wide, CP_ACP, &exact);
    return exact;
}

}  // namespace

// Tries the full path in the ANSI code page, then the volume's short name, then the long-path
// form. An empty result means that none could be spelled, and error says why.
std::string reading_name(const std::string& path, std::string& error) {
    const std::wstring wide = tool::wide_text(path);
    std::wstring full(32768, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // The call returns 0 on failure and the needed size when the buffer is too small; both leave
    // full empty, and the path as given is used instead.
    full.resize(length > 0 && length < full.size() ? length : 0);
    if (full.empty()) full = wide;
    std::string name;
    // MAX_PATH includes the terminating null, so the name itself must be shorter.
    if (ansi_of(full, name) && name.size() < MAX_PATH) return name;
    std::wstring short_path(32768, L'\0');
    const DWORD short_length =
        GetShortPathNameW(full.c_str(), short_path.data(), static_cast<DWORD>(short_path.size()));
    if (short_length > 0 && short_length < short_path.size()) {
        short_path.resize(short_length);
        if (ansi_of(short_path, name) && name.size() < MAX_PATH) return name;
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) {
        error = "no such file";
        return "";
    }
    // The prefix turns off the system's path parsing, so relative parts would not be resolved;
    // that is why the full path is used.
    if (ansi_of(full, name)) return "\\\\?\\" + name;  // where the system takes long ANSI paths
    error = "cannot be named to the file layer: code page " + std::to_string(GetACP()) +
            " cannot spell its path and the volume gives it no short name";
    return "";
}

#else

std::string reading_name(const std::string& path, std::string&) { return path; }

#endif

namespace {

// The streams of blocks with `channels` channels of `frames` samples, made
// when first met.
bool streams_of(CONVERT_PLAN& plan, int station_index, const streams::NAME_OPTIONS& names, const std::string& path,
                int channels, int32_t frames, std::string& error, const std::vector<int>*& streams) {
    PLANNED_STATION& station = plan.stations[station_index];
    const auto key = std::make_pair(channels, frames);
    const auto found = station.stream_of_channel.find(key);
    if (found != station.stream_of_channel.end()) {
        streams = &found->second;
        return true;
    }
    // The station code was settled when the files were grouped, so it replaces the option in a
    // copy and every stream carries its group's code.
    streams::NAME_OPTIONS station_names = names;
    station_names.station = station.code;
    std::vector<int> indices;
    for (int number = 1; number <= channels; ++number) {
        streams::STREAM_NAME name;
        if (!streams::stream_name(station_names, path, frames / 60.0, channels, number, name, error)) return false;
        int index = -1;
        // Streams are matched by name, not by block shape. Blocks of 6000 and 12000 samples, 100
        // and 200 Hz, both have band code H, so their channels can share streams when the other
        // codes agree too.
        for (int s : station.streams)
            if (plan.streams[s].name.text() == name.text()) index = s;
        // Sharing a stream between shapes is fine, but two channels of one block would write
        // overlapping samples into it.
        if (std::find(indices.begin(), indices.end(), index) != indices.end() && index >= 0) {
            error = path + ": channels " + std::to_string(number) + " and another would both be " + name.text() +
                    "; give --channels with a code for each";
            return false;
        }
        if (index < 0) {
            index = static_cast<int>(plan.streams.size());
            plan.streams.push_back({name, station_index, {}});
            station.streams.push_back(index);
        }
        indices.push_back(index);
    }
    // Stored only once every channel has a stream, so a failed call leaves no partial list under
    // the key.
    streams = &station.stream_of_channel.emplace(key, std::move(indices)).first->second;
    return true;
}

}  // namespace

// Works in two passes: the first opens each file for its start time and station, the second walks
// the blocks for streams and days. Trouble with a single file stays in that file's error; false is
// kept for naming problems that stop the whole conversion, and the plan is then incomplete.
bool plan_conversion(const std::vector<std::string>& paths, const streams::NAME_OPTIONS& names, CONVERT_PLAN& plan,
                     std::string& usage_error) {
    plan = CONVERT_PLAN{};
    std::map<std::string, int> station_of_code;
    for (const std::string& path : paths) {
        PLANNED_FILE file;
        file.path = path;
        RECORDING_READER reader;
        const std::string name = reading_name(path, file.error);
        if (name.empty() || !reader.open(name, file.error)) {
            // A failed file is still added, so file indices follow the order of the paths.
            plan.files.push_back(std::move(file));
            continue;
        }
        file.size = reader.size();
        plan.total_bytes += file.size;
        file.has_time = reader.has_time();
        if (!file.has_time) {
            file.error = "no block carries a valid time";
        } else {
            // The first valid time may belong to a later block. With counted_back() at 3, the file
            // starts three block lengths before that time.
            file.start_us = time_micros(reader.first_time_ns()) - reader.counted_back() * block_micros;
            const std::string code = names.station ? *names.station : streams::station_from_path(path);
            if (code.empty()) {
                usage_error = path + ": no station code can be made from the file's name; give --station";
                return false;
            }
            // The size is taken before the station is added, so it is the new station's index; a
            // known code keeps its earlier one.
            const auto [entry, added] = station_of_code.emplace(code, static_cast<int>(plan.stations.size()));
            if (added) plan.stations.push_back({code, {}, {}, {}});
            file.station = entry->second;
        }
        plan.files.push_back(std::move(file));
    }

    // Stations by code, so that the order of streams does not depend on the
    // order of the arguments; each station's files by start time.
    std::vector<int> order(plan.stations.size());
    // Indices are sorted instead of the stations because the files still refer to the old
    // positions. Codes C, A, B give order {1, 2, 0} and its inverse rank {2, 0, 1}, so a file of
    // station 0 moves to station 2.
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return plan.stations[a].code < plan.stations[b].code; });
    std::vector<int> rank(order.size());
    std::vector<PLANNED_STATION> sorted;
    for (std::size_t i = 0; i < order.size(); ++i) {
        rank[order[i]] = static_cast<int>(i);
        sorted.push_back(std::move(plan.stations[order[i]]));
    }
    plan.stations = std::move(sorted);
    for (std::size_t f = 0; f < plan.files.size(); ++f) {
        PLANNED_FILE& file = plan.files[f];
        if (file.station < 0) continue;
        file.station = rank[file.station];
        plan.stations[file.station].files.push_back(static_cast<int>(f));
    }
    // The feed stops at the first file that starts after its window, which relies on this order.
    // Files with equal starts keep the order of the arguments.
    for (PLANNED_STATION& station : plan.stations)
        std::stable_sort(station.files.begin(), station.files.end(),
                         [&](int a, int b) { return plan.files[a].start_us < plan.files[b].start_us; });

    // The streams and days, from every head, station by station.
    for (std::size_t s = 0; s < plan.stations.size(); ++s) {
        for (int f : plan.stations[s].files) {
            PLANNED_FILE& file = plan.files[f];
            RECORDING_READER reader;
            std::string error;
            const std::string name = reading_name(file.path, error);
            if (name.empty() || !reader.open(name, error)) continue;  // the feed reports it
            READER_BLOCK block;
            while (reader.next(block)) {
                ++file.blocks;
                if (!unwritable_block(block.channels, block.frames, block.time_us).empty()) continue;
                const std::vector<int>* streams = nullptr;
                if (!streams_of(plan, static_cast<int>(s), names, file.path, block.channels, block.frames,
                                usage_error, streams))
                    return false;
                const int64_t first_day = streams::utc_day(block.time_us);
                // The day of the last sample counts, not that of the block's end: a block that
                // ends exactly at midnight adds no day file for the next day.
                const int64_t last_day = streams::utc_day(block.time_us + streams::sample_offset_us(block.frames - 1, block.frames));
                for (int stream : *streams)
                    for (int64_t day = first_day; day <= last_day; ++day) plan.streams[stream].days.insert(day);
            }
        }
    }
    return true;
}

// Works on a copy and leaves its list of streams whole, so stream indices mean the same in both
// plans.
CONVERT_PLAN keep_streams(const CONVERT_PLAN& plan, const std::vector<bool>& wanted) {
    CONVERT_PLAN kept = plan;
    // An index outside the list counts as unwanted. That covers the -1 of an earlier call, so a
    // reduced plan can be reduced again.
    const auto is_wanted = [&wanted](int stream) {
        return stream >= 0 && static_cast<std::size_t>(stream) < wanted.size() && wanted[stream];
    };
    for (PLANNED_STATION& station : kept.stations) {
        std::vector<int> streams;
        for (int stream : station.streams)
            if (is_wanted(stream)) streams.push_back(stream);
        station.streams = streams;
        // The position in this list is the channel's number in the block, so unwanted entries
        // become -1 rather than being removed: {4, 5, 6} with only 5 wanted becomes {-1, 5, -1}.
        for (auto& [key, channels] : station.stream_of_channel)
            for (int& stream : channels)
                if (!is_wanted(stream)) stream = -1;
    }
    return kept;
}

}  // namespace vesk::mseed

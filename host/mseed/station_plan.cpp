// Stations, their files in time order, and their streams.
#include "station_plan.h"

#if defined(_WIN32)
#include <windows.h>

#include "system_path.h"
#endif

#include <algorithm>

#include "recording/recording_reader.h"
#include "recording/vesk_format.h"
#include "record_packer.h"
#include "sds_layout.h"

namespace vesk::mseed {

namespace {

// The upper limit is taken one block length early, so that a block starting within it also ends
// within it. Both ends are inclusive.
bool writable_time(int64_t time_us) {
    return time_us >= earliest_record_us && time_us <= latest_record_us - streams::block_us;
}

// The first block of first .. end - 1 at which `holds` holds, where it holds
// for every block after one it holds at; `end` when at none.
template <typename HOLDS>
int64_t first_block_where(int64_t first, int64_t end, HOLDS holds) {
    // Halves the range until it is empty: `holds` is false for every block before `first` and true
    // from `end` on, as far as tested. With blocks 0 to 7 and `holds` true from 5, the middles are
    // 4, 6 and 5, and the answer is 5. A predicate that turns false again later would give a wrong
    // block.
    while (first < end) {
        const int64_t middle = first + (end - first) / 2;
        if (holds(middle)) end = middle;
        else first = middle + 1;
    }
    return first;
}

}  // namespace

// The same conditions as in writable_blocks, which tests a whole row at once. A change to one
// needs the same change in the other, or the blocks planned and the reasons given for skipping
// would disagree.
std::string unwritable_block(int channels, int32_t frames, int64_t time_us) {
    if (channels <= 0 || frames <= 0) return "no samples";
    if (rate_header(frames) == RATE_HEADER::impossible)
        return "a rate of " + std::to_string(frames) + " samples a minute, which miniSEED 2 cannot carry";
    if (!writable_time(time_us)) return "a time outside the years 1900 to 9999";
    return "";
}

#if defined(_WIN32)

namespace {

// The text in the ANSI code page; false when the code page cannot spell it
// exactly.
bool ansi_of(const std::wstring& wide, std::string& text) {
    bool exact = false;
    // `text` is overwritten even when the spelling is not exact, so callers may use it only after
    // true.
    text = tool::code_page_text(wide, CP_ACP, &exact);
    return exact;
}

}  // namespace

std::string reading_name(const std::string& path, std::string& error) {
    const std::wstring wide = tool::wide_text(path);
    std::wstring full(32768, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    // On success the call returns the length without the terminating null; with a buffer too small
    // it returns the size needed, and on failure 0. The last two leave `full` empty, and the path
    // is then used as given.
    full.resize(length > 0 && length < full.size() ? length : 0);
    if (full.empty()) full = wide;
    std::string name;
    // MAX_PATH counts the terminating null, so at most 259 bytes pass. The size is that of the
    // ANSI text, which can differ from the number of wide characters.
    if (ansi_of(full, name) && name.size() < MAX_PATH) return name;
    std::wstring short_path(32768, L'\0');
    const DWORD short_length =
        GetShortPathNameW(full.c_str(), short_path.data(), static_cast<DWORD>(short_path.size()));
    if (short_length > 0 && short_length < short_path.size()) {
        short_path.resize(short_length);
        if (ansi_of(short_path, name) && name.size() < MAX_PATH) return name;
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) {
        // Only a missing file or folder ends the search here. After any other failure to get a
        // short path the full path is still tried below.
        error = "no such file";
        return "";
    }
    // Reached by a path of 260 bytes or more without a usable short form. It is spelled again
    // because `name` may hold the short path by now.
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
    // Blocks of a shape already met take the streams made for it, so names are worked out once per
    // station and shape. The pointer handed out stays valid while later shapes are added, since a
    // std::map does not move its entries.
    const auto found = station.stream_of_channel.find(key);
    if (found != station.stream_of_channel.end()) {
        streams = &found->second;
        return true;
    }
    streams::NAME_OPTIONS station_names = names;
    station_names.station = station.code;
    std::vector<int> indices;
    for (int number = 1; number <= channels; ++number) {
        streams::STREAM_NAME name;
        if (!streams::stream_name(station_names, path, frames / 60.0, channels, number, name, error)) return false;
        int index = -1;
        // A stream is matched by its name's text within the station, so channels of different
        // block shapes share one stream when their names come out equal.
        for (int s : station.streams)
            if (plan.streams[s].name.text() == name.text()) index = s;
        // Two channels of one block must not feed one stream. If channels 1 and 2 have the same
        // name, channel 1 makes the stream and enters it in `station.streams`, channel 2 finds
        // that index there, and it is already in `indices`.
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
    // The shape is entered only once all its channels have a stream; an error above leaves no
    // partial entry behind.
    streams = &station.stream_of_channel.emplace(key, std::move(indices)).first->second;
    return true;
}

// The heads of the file at `file.path`, walked once: its size, the time of
// its first block, its blocks as rows and where the walk ended. False, with
// `error` saying why, when it cannot be read.
bool walk_heads(PLANNED_FILE& file, std::string& error) {
    RECORDING_READER reader;
    const std::string name = reading_name(file.path, error);
    if (name.empty() || !reader.open(name, error)) return false;
    file.size = reader.size();
    file.has_time = reader.has_time();
    // When the first blocks carry no valid time, the start is moved back by one block length for
    // each of them: with counted_back() at 2, it lies 2 * block_micros before the first stored
    // time.
    file.start_us = file.has_time ? time_micros(reader.first_time_ns()) - reader.counted_back() * block_micros : 0;
    file.blocks = 0;
    file.rows.clear();
    // As the scan keeps rows: every block after the first the plug-in does
    // not reach lies past its reach too.
    bool past_reach = false;
    READER_BLOCK block;
    while (reader.next(block)) {
        ++file.blocks;
        past_reach = past_reach || !within_plugin_reach(block.position, block.head);
        add_to_rows(file.rows, block, data_stride(block.head), past_reach);
    }
    file.end = reader.end();
    file.end_position = reader.end_position();
    // Set only after the walk has run to its end, because the rows, `end` and `end_position` are
    // relied on together once it is true.
    file.rows_known = true;
    return true;
}

}  // namespace

std::pair<int64_t, int64_t> writable_blocks(const BLOCK_ROW& row) {
    const int64_t first = row.first_block, end = row.end_block();
    // An unusable shape rules out every block of the row, so no time needs testing. The range
    // returned is empty but still starts at the row's first block.
    if (row.blocks <= 0 || row.channels <= 0 || row.frames <= 0 || rate_header(row.frames) == RATE_HEADER::impossible)
        return {first, first};
    // Times rise along a row: the early blocks that cannot be written come
    // first, the late ones last.
    const int64_t low = first_block_where(first, end, [&row](int64_t b) { return row.time_of(b) >= earliest_record_us; });
    // The search has to start at `low`: blocks before it are unwritable too, so over the whole row
    // the condition would go from true to false and back, which the halving cannot handle.
    const int64_t high = first_block_where(low, end, [&row](int64_t b) { return !writable_time(row.time_of(b)); });
    return {low, high};
}

std::pair<int64_t, int64_t> window_blocks(const BLOCK_ROW& row, int64_t start_us, int64_t end_us) {
    const auto [writable, writable_end] = writable_blocks(row);
    // A block counts once its last sample is at or after the start. With 60 frames, one a second,
    // a start 59 s into the block gives sample 59 and keeps it; a start 59.5 s in gives 60, which
    // is not below `frames`, and the block is passed over.
    const int64_t first = first_block_where(writable, writable_end, [&](int64_t b) {
        const int64_t time_us = row.time_of(b);
        return start_us <= time_us || streams::first_sample_at_or_after(time_us, row.frames, start_us) < row.frames;
    });
    // A block that starts exactly at `end_us` is kept, as its first sample still belongs to the
    // window.
    const int64_t end = first_block_where(first, writable_end, [&](int64_t b) { return row.time_of(b) > end_us; });
    return {first, end};
}

bool plan_conversion(const std::vector<std::string>& paths, const streams::NAME_OPTIONS& names, CONVERT_PLAN& plan,
                     std::string& usage_error) {
    std::vector<PLANNED_FILE> files;
    for (const std::string& path : paths) {
        PLANNED_FILE file;
        file.path = path;
        // A failed file stays in the list, so that the plan has one entry per path. The fallback
        // text matters because an empty `error` would make plan_from_files treat the file as
        // readable.
        if (!walk_heads(file, file.error) && file.error.empty()) file.error = "cannot be read";
        files.push_back(std::move(file));
    }
    return plan_from_files(std::move(files), names, plan, usage_error);
}

bool plan_from_files(std::vector<PLANNED_FILE> files, const streams::NAME_OPTIONS& names, CONVERT_PLAN& plan,
                     std::string& usage_error) {
    // Whatever the plan held is dropped first. When false is returned it is left partly built and
    // must not be used.
    plan = CONVERT_PLAN{};
    plan.files = std::move(files);
    std::map<std::string, int> station_of_code;
    for (PLANNED_FILE& file : plan.files) {
        // A file left at -1, because of an error or for want of a valid time, joins no station and
        // is skipped by the steps below.
        file.station = -1;
        if (!file.error.empty()) continue;
        plan.total_bytes += file.size;
        if (!file.has_time) {
            file.error = "no block carries a valid time";
            continue;
        }
        const std::string code = names.station ? *names.station : streams::station_from_path(file.path);
        if (code.empty()) {
            usage_error = file.path + ": no station code can be made from the file's name; give --station";
            return false;
        }
        // The index offered is the place the next station would take; for a code met before,
        // emplace keeps the earlier entry and its index.
        const auto [entry, added] = station_of_code.emplace(code, static_cast<int>(plan.stations.size()));
        if (added) plan.stations.push_back({code, {}, {}, {}});
        file.station = entry->second;
    }

    // Stations by code, so that the order of streams does not depend on the
    // order of the arguments; each station's files by start time.
    std::vector<int> order(plan.stations.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::sort(order.begin(), order.end(),
              [&](int a, int b) { return plan.stations[a].code < plan.stations[b].code; });
    // `order` gives the old index at each new place, `rank` the new place of each old index. Codes
    // met as C, A, B give order 1, 2, 0 and rank 2, 0, 1.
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
        // File lists are filled only now, after the stations have their final places, so that the
        // index stored here stays right.
        file.station = rank[file.station];
        plan.stations[file.station].files.push_back(static_cast<int>(f));
    }
    // The sort is stable: files with the same start time stay in the order given.
    for (PLANNED_STATION& station : plan.stations)
        std::stable_sort(station.files.begin(), station.files.end(),
                         [&](int a, int b) { return plan.files[a].start_us < plan.files[b].start_us; });

    // The streams and days, row by row, station by station: a stream is
    // made at its first writable block, and the days of a row's writable
    // blocks, which follow each other, run without a hole.
    for (std::size_t s = 0; s < plan.stations.size(); ++s) {
        for (int f : plan.stations[s].files) {
            PLANNED_FILE& file = plan.files[f];
            if (!file.rows_known) {
                // Walked into a separate PLANNED_FILE, so that a failure leaves the planned file
                // as it was, and success takes over only the blocks, the rows and the walk's end,
                // not the size or start time already used above.
                PLANNED_FILE walked;
                walked.path = file.path;
                std::string error;
                if (!walk_heads(walked, error)) continue;  // the feed reports it
                file.blocks = walked.blocks;
                file.rows = std::move(walked.rows);
                file.end = walked.end;
                file.end_position = walked.end_position;
                file.rows_known = true;
            }
            for (const BLOCK_ROW& row : file.rows) {
                const auto [first, end] = writable_blocks(row);
                // A row with nothing writable makes no stream, and its channel count is never
                // checked against the names given.
                if (first == end) continue;
                const std::vector<int>* streams = nullptr;
                if (!streams_of(plan, static_cast<int>(s), names, file.path, row.channels, row.frames, usage_error,
                                streams))
                    return false;
                // The last day is that of the last sample, not of the block's end. A block of 60
                // frames starting at 23:59:00 has its last sample at 23:59:59 and adds no further
                // day; one starting at 23:59:30 reaches 00:00:29 and does.
                const int64_t first_day = streams::utc_day(row.time_of(first));
                const int64_t last_day =
                    streams::utc_day(row.time_of(end - 1) + streams::sample_offset_us(row.frames - 1, row.frames));
                for (int stream : *streams)
                    for (int64_t day = first_day; day <= last_day; ++day) plan.streams[stream].days.insert(day);
            }
        }
    }
    return true;
}

namespace {

// The streams of `kept` narrowed to those wanted.
void narrow_streams(CONVERT_PLAN& kept, const std::vector<bool>& wanted) {
    // Indices past the end of `wanted` count as not wanted, and so does -1, which lets a plan
    // already narrowed be narrowed again.
    const auto is_wanted = [&wanted](int stream) {
        return stream >= 0 && static_cast<std::size_t>(stream) < wanted.size() && wanted[stream];
    };
    for (PLANNED_STATION& station : kept.stations) {
        std::vector<int> streams;
        for (int stream : station.streams)
            if (is_wanted(stream)) streams.push_back(stream);
        station.streams = streams;
        // An unwanted channel is marked, not erased, because the place in the vector is the
        // channel number: with only stream 4 wanted, 3, 4, 5 becomes -1, 4, -1.
        for (auto& [key, channels] : station.stream_of_channel)
            for (int& stream : channels)
                if (!is_wanted(stream)) stream = -1;
    }
}

bool may_hold(const PLANNED_FILE& file, int64_t start_us, int64_t end_us) {
    // Without rows nothing can be ruled out, so the file is kept.
    if (!file.rows_known) return true;
    for (const BLOCK_ROW& row : file.rows) {
        const auto [first, end] = window_blocks(row, start_us, end_us);
        if (first < end) return true;
    }
    return false;
}

}  // namespace

CONVERT_PLAN keep_streams(const CONVERT_PLAN& plan, const std::vector<bool>& wanted) {
    CONVERT_PLAN kept = plan;
    narrow_streams(kept, wanted);
    return kept;
}

CONVERT_PLAN keep_streams(const CONVERT_PLAN& plan, const std::vector<bool>& wanted, int64_t start_us,
                          int64_t end_us) {
    // Built part by part instead of copied whole, so that the rows of files outside the window are
    // never copied. `total_bytes` stays that of the full plan.
    CONVERT_PLAN kept;
    kept.stations = plan.stations;
    kept.streams = plan.streams;
    kept.total_bytes = plan.total_bytes;
    // The new index of each file, or -1 when it is dropped. Station lists refer to files by index
    // and have to be translated, since the files kept move up.
    std::vector<int> kept_index(plan.files.size(), -1);
    for (std::size_t f = 0; f < plan.files.size(); ++f) {
        if (!may_hold(plan.files[f], start_us, end_us)) continue;
        kept_index[f] = static_cast<int>(kept.files.size());
        kept.files.push_back(plan.files[f]);
    }
    for (PLANNED_STATION& station : kept.stations) {
        std::vector<int> files;
        // Going through the old list in order keeps the station's files in order of start time
        // without another sort.
        for (const int f : station.files)
            if (kept_index[f] >= 0) files.push_back(kept_index[f]);
        station.files = std::move(files);
    }
    narrow_streams(kept, wanted);
    return kept;
}

}  // namespace vesk::mseed

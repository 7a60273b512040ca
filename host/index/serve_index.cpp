// The index of what the server serves.
#include "serve_index.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <utility>

#include "sample_times.h"
#include "stream_clock.h"

namespace vesk::serve {

int64_t INDEX_STREAM::start_us() const {
    int64_t start = spans.empty() ? 0 : spans.front().start_us;
    for (const INDEX_SPAN& span : spans) start = std::min(start, span.start_us);
    return start;
}

int64_t INDEX_STREAM::end_us() const {
    int64_t end = spans.empty() ? 0 : spans.front().end_us;
    for (const INDEX_SPAN& span : spans) end = std::max(end, span.end_us);
    return end;
}

CLIPPED_SPAN clip_span(const INDEX_STATION& station, const INDEX_SPAN& span, int64_t start_us, int64_t end_us) {
    if (start_us > end_us || span.samples == 0 || end_us < span.start_us || start_us >= span.end_us) return {};
    const int32_t frames = span.frames;
    const STATION_BLOCKS& blocks = station.blocks;
    // The blocks of a span follow each other in time, so the first block
    // with a sample at or after the start, and the last with a sample at or
    // before the end, are found by halving.
    std::size_t first_block = span.first_block, first_sample = 0;
    if (start_us > span.start_us) {
        first_block = blocks.first_where(span.first_block, span.last_block + 1, [&](const INDEX_BLOCK& block) {
            return streams::first_sample_at_or_after(block.time_us, frames, start_us) < frames;
        });
        if (first_block > span.last_block) return {};
        first_sample = static_cast<std::size_t>(
            streams::first_sample_at_or_after(blocks[first_block].time_us, frames, start_us));
    }
    std::size_t last_block = span.last_block, end_sample = static_cast<std::size_t>(frames);
    if (end_us < span.end_us) {
        // Samples at or before end_us are those before the first one at or
        // after end_us + 1.
        const std::size_t after = blocks.first_where(span.first_block, span.last_block + 1,
                                                     [&](const INDEX_BLOCK& block) { return block.time_us > end_us; });
        if (after == span.first_block) return {};
        last_block = after - 1;
        end_sample = static_cast<std::size_t>(
            streams::first_sample_at_or_after(blocks[last_block].time_us, frames, end_us + 1));
    }
    if (last_block < first_block || (last_block == first_block && end_sample <= first_sample)) return {};
    CLIPPED_SPAN clipped;
    clipped.start_us = blocks[first_block].time_us + streams::sample_offset_us(first_sample, frames);
    clipped.end_us = blocks[last_block].time_us + streams::sample_offset_us(end_sample, frames);
    clipped.samples = last_block == first_block
                          ? static_cast<int64_t>(end_sample - first_sample)
                          : static_cast<int64_t>(frames - first_sample) +
                                static_cast<int64_t>(last_block - first_block - 1) * frames +
                                static_cast<int64_t>(end_sample);
    return clipped;
}

namespace {

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The blocks of a station in the order the conversion feeds them, and each
// stream's spans: a stream's span ends where its stream clock sees no
// continuation, exactly where the converter begins a new segment, or where
// a block does not hold the stream. Row by row: of a row's writable blocks
// (which lie together, see writable_blocks) only the first can break a
// span, as each after it starts exactly where the one before ended, with
// its shape, which the stream clock always takes as going on. `streams`
// are the plan's, by its numbers.
void index_station(const mseed::CONVERT_PLAN& plan, const MODIFIED_TIME& modified_us, INDEX_STATION& station,
                   std::vector<INDEX_STREAM>& streams) {
    const mseed::PLANNED_STATION& planned = plan.stations.front();
    std::vector<streams::STREAM_CLOCK> clocks(plan.streams.size());
    std::vector<bool> open(plan.streams.size(), false);
    for (const int f : planned.files) {
        const mseed::PLANNED_FILE& file = plan.files[f];
        station.updated_us = std::max(station.updated_us, modified_us(file.path));
        for (const BLOCK_ROW& row : file.rows) {
            const auto [first, end] = mseed::writable_blocks(row);
            if (first == end) continue;
            const auto key = planned.stream_of_channel.find({row.channels, row.frames});
            if (key == planned.stream_of_channel.end()) continue;  // changed since it was planned
            const std::size_t b = station.blocks.size();
            const auto count = static_cast<std::size_t>(end - first);
            const int64_t first_us = row.time_of(first), last_us = row.time_of(end - 1);
            station.blocks.add_row(first_us, count, row.frames, row.channels, row.time != BLOCK_TIME::stored);
            for (const int s : key->second) {
                if (s < 0) continue;
                INDEX_STREAM& stream = streams[static_cast<std::size_t>(s)];
                const streams::STEP step = clocks[s].classify(first_us, row.frames, row.channels);
                clocks[s].add(last_us, row.frames, row.channels);
                const bool continues =
                    open[s] && step == streams::STEP::continues && stream.spans.back().last_block + 1 == b;
                if (!continues) {
                    INDEX_SPAN span;
                    span.first_block = b;
                    span.start_us = first_us;
                    span.frames = row.frames;
                    stream.spans.push_back(span);
                    open[s] = true;
                }
                INDEX_SPAN& span = stream.spans.back();
                span.last_block = b + count - 1;
                span.end_us = last_us + streams::sample_offset_us(row.frames, row.frames);
                span.samples += static_cast<int64_t>(count) * row.frames;
            }
        }
    }
    for (INDEX_STREAM& stream : streams) stream.updated_us = station.updated_us;
}

// Why a file holds nothing to serve, or empty when it holds something.
std::string unserved_reason(const scan::FILE_SUMMARY& file) {
    if (!file.readable()) return "cannot be read: " + file.error;
    if (!file.recording()) return file.not_recording;
    if (!file.has_time) return "no block carries a valid time";
    return "";
}

bool served(const scan::FILE_SUMMARY& file) { return file.readable() && file.recording() && file.has_time; }

// A station of the index made from its files (their summaries, in the
// order the plan is given them): its group, and when it makes one, its
// station and streams (the station at 0, its streams from 0).
struct MADE_STATION {
    INDEX_GROUP group;
    INDEX_STATION station;
    std::vector<INDEX_STREAM> streams;
};

MADE_STATION make_station(const std::string& code, const std::vector<const scan::FILE_SUMMARY*>& files,
                          const INDEX_OPTIONS& options, const MODIFIED_TIME& modified_us) {
    MADE_STATION made;
    made.group.code = code;
    streams::NAME_OPTIONS names = options.names;
    names.station = code;
    auto plan = std::make_shared<mseed::CONVERT_PLAN>();
    std::vector<mseed::PLANNED_FILE> planned;
    planned.reserve(files.size());
    for (const scan::FILE_SUMMARY* file : files) planned.push_back(index::planned_file(*file));
    if (!mseed::plan_from_files(std::move(planned), names, *plan, made.group.usage_error)) return made;
    for (const mseed::PLANNED_FILE& file : plan->files)
        if (!file.error.empty()) made.group.left_out.push_back({file.path, file.error});
    if (plan->stations.size() != 1) return made;
    made.group.station = 0;
    INDEX_STATION& station = made.station;
    station.network = names.network;
    station.code = code;
    for (std::size_t s = 0; s < plan->streams.size(); ++s) {
        INDEX_STREAM stream;
        stream.name = plan->streams[s].name;
        stream.plan_stream = static_cast<int>(s);
        made.streams.push_back(stream);
    }
    index_station(*plan, modified_us, station, made.streams);
    station.plan = plan;
    bool any = false;
    for (const INDEX_STREAM& stream : made.streams) {
        if (stream.spans.empty()) continue;
        station.start_us = any ? std::min(station.start_us, stream.start_us()) : stream.start_us();
        station.end_us = any ? std::max(station.end_us, stream.end_us()) : stream.end_us();
        any = true;
    }
    // Streams by location and channel within the station.
    std::vector<int> order;
    for (std::size_t s = 0; s < made.streams.size(); ++s) order.push_back(static_cast<int>(s));
    std::sort(order.begin(), order.end(), [&made](int a, int b) {
        const streams::STREAM_NAME& x = made.streams[a].name;
        const streams::STREAM_NAME& y = made.streams[b].name;
        return std::tie(x.location, x.channel) < std::tie(y.location, y.channel);
    });
    station.streams = order;
    return made;
}

// Puts a group into the index as its next, with its station when it
// makes one: `station`, whose streams are `streams` from `first_stream`
// on (its numbers in INDEX_STATION::streams count from there too).
void add_group(SERVE_INDEX& index, INDEX_GROUP group, const INDEX_STATION* station,
               const std::vector<INDEX_STREAM>& streams, std::size_t first_stream) {
    group.station = -1;
    if (station != nullptr) {
        group.station = static_cast<int>(index.stations.size());
        const std::size_t into = index.streams.size();
        index.stations.push_back(*station);
        for (int& s : index.stations.back().streams)
            s = static_cast<int>(into + (static_cast<std::size_t>(s) - first_stream));
        for (std::size_t s = 0; s < station->streams.size(); ++s) {
            index.streams.push_back(streams[first_stream + s]);
            index.streams.back().station = group.station;
        }
    }
    index.groups.push_back(std::move(group));
}

}  // namespace

std::shared_ptr<const SERVE_INDEX> build_index(const INDEX_OPTIONS& options) {
    index::INDEXED_FILES files(options.paths);
    files.update_all(std::max(options.jobs, 1), nullptr);
    return build_index(files.scan(options.station_from), options,
                       [&files](const std::string& path) { return files.modified_us(path); });
}

std::shared_ptr<const SERVE_INDEX> build_index(scan::ARCHIVE_SCAN archive, const INDEX_OPTIONS& options,
                                               MODIFIED_TIME modified_us) {
    std::vector<CHANGED_FILE> files;
    files.reserve(archive.files.size());
    for (scan::FILE_SUMMARY& file : archive.files) {
        std::string path = file.path;
        files.push_back({std::move(path), std::make_shared<const scan::FILE_SUMMARY>(std::move(file))});
    }
    return update_index(SERVE_INDEX{}, files, std::move(archive.found.errors), options, std::move(modified_us));
}

std::shared_ptr<const SERVE_INDEX> update_index(const SERVE_INDEX& previous, const std::vector<CHANGED_FILE>& changed,
                                                std::vector<scan::PATH_ERROR> errors, const INDEX_OPTIONS& options,
                                                MODIFIED_TIME modified_us) {
    auto index = std::make_shared<SERVE_INDEX>();
    index->built_us = now_us();
    index->paths = options.paths;
    std::set<std::string> changed_paths;
    for (const CHANGED_FILE& file : changed) changed_paths.insert(file.path);

    // The scan's stations, as vesk scan groups the files: those holding a
    // changed file made anew, the others taken as they were.
    std::map<std::string, std::vector<const CHANGED_FILE*>> changed_stations;
    for (const CHANGED_FILE& file : changed)
        changed_stations[scan::station_of(file.path, options.station_from)].push_back(&file);
    std::set<std::string> remade;  // the scan's stations made anew
    {
        auto before = previous.scan.parts.begin();
        auto change = changed_stations.begin();
        while (before != previous.scan.parts.end() || change != changed_stations.end()) {
            const bool take_before =
                before != previous.scan.parts.end() &&
                (change == changed_stations.end() || (*before)->report.station < change->first);
            if (take_before) {
                index->scan.parts.push_back(*before++);
                continue;
            }
            const bool was = before != previous.scan.parts.end() && (*before)->report.station == change->first;
            auto part = std::make_shared<SCANNED_STATION>();
            if (was) {
                for (const auto& file : (*before)->files)
                    if (changed_paths.count(file->path) == 0) part->files.push_back(file);
                ++before;
            }
            for (const CHANGED_FILE* file : change->second)
                if (file->summary && file->summary->recording()) part->files.push_back(file->summary);
            std::sort(part->files.begin(), part->files.end(),
                      [](const auto& a, const auto& b) { return a->path < b->path; });
            remade.insert(change->first);
            if (!part->files.empty()) {
                std::vector<const scan::FILE_SUMMARY*> members;
                for (const auto& file : part->files) members.push_back(file.get());
                part->report = scan::station_report(change->first, std::move(members));
                index->scan.parts.push_back(std::move(part));
            }
            ++change;
        }
        for (const auto& part : index->scan.parts) index->scan.stations.push_back(&part->report);
    }

    // Files that hold nothing to serve, by path.
    for (const LEFT_OUT_FILE& file : previous.unserved)
        if (changed_paths.count(file.path) == 0) index->unserved.push_back(file);
    const std::size_t kept = index->unserved.size();
    for (const CHANGED_FILE& file : changed) {
        if (!file.summary) continue;
        std::string reason = unserved_reason(*file.summary);
        if (!reason.empty()) index->unserved.push_back({file.path, std::move(reason)});
    }
    std::sort(index->unserved.begin() + static_cast<std::ptrdiff_t>(kept), index->unserved.end(),
              [](const LEFT_OUT_FILE& a, const LEFT_OUT_FILE& b) { return a.path < b.path; });
    std::inplace_merge(index->unserved.begin(), index->unserved.begin() + static_cast<std::ptrdiff_t>(kept),
                       index->unserved.end(),
                       [](const LEFT_OUT_FILE& a, const LEFT_OUT_FILE& b) { return a.path < b.path; });
    for (scan::PATH_ERROR& error : errors) index->left_out.push_back({std::move(error.path), std::move(error.reason)});
    index->left_out.insert(index->left_out.end(), index->unserved.begin(), index->unserved.end());

    // The stations of the index: one of every file when its code is given,
    // else those of the scan, where folders whose names give one code make
    // one station. Those holding a changed file are made anew from their
    // files, in the order vesk convert is given them: by path, or scan
    // station by scan station in their reports' order.
    const auto code_of = [&options](const std::string& scanned) {
        return options.station_from == scan::STATION_FROM::folder ? streams::station_code_from(scanned) : scanned;
    };
    std::map<std::string, std::vector<const scan::FILE_SUMMARY*>> remade_files;  // by code
    if (options.names.station) {
        if (!changed.empty()) {
            std::vector<const scan::FILE_SUMMARY*>& files = remade_files[*options.names.station];
            for (const auto& part : index->scan.parts)
                for (const auto& file : part->files)
                    if (served(*file)) files.push_back(file.get());
            std::sort(files.begin(), files.end(), [](const auto* a, const auto* b) { return a->path < b->path; });
        }
    } else {
        std::set<std::string> remade_codes;
        for (const std::string& scanned : remade) remade_codes.insert(code_of(scanned));
        for (const auto& part : index->scan.parts) {
            const std::string code = code_of(part->report.station);
            if (!code.empty() && remade_codes.count(code) == 0) continue;
            std::vector<const scan::FILE_SUMMARY*> files;
            for (const scan::FILE_SUMMARY* file : part->report.files)
                if (served(*file)) files.push_back(file);
            if (files.empty()) continue;
            if (code.empty()) {
                for (const scan::FILE_SUMMARY* file : files)
                    index->left_out.push_back({file->path, "no station code can be made from its name"});
                continue;
            }
            std::vector<const scan::FILE_SUMMARY*>& station_files = remade_files[code];
            station_files.insert(station_files.end(), files.begin(), files.end());
        }
        // A code made anew that no longer has files makes no station.
        for (const std::string& code : remade_codes) remade_files.try_emplace(code);
    }

    // In code order: the stations made anew, and those taken as they were.
    auto before = previous.groups.begin();
    auto remake = remade_files.begin();
    while (before != previous.groups.end() || remake != remade_files.end()) {
        const bool take_before =
            before != previous.groups.end() && (remake == remade_files.end() || before->code < remake->first);
        if (take_before) {
            // Its streams lie together, from the first of them.
            const INDEX_STATION* station = before->station >= 0 ? &previous.stations[before->station] : nullptr;
            const std::size_t first_stream =
                station == nullptr || station->streams.empty()
                    ? 0
                    : static_cast<std::size_t>(*std::min_element(station->streams.begin(), station->streams.end()));
            add_group(*index, *before, station, previous.streams, first_stream);
            ++before;
            continue;
        }
        if (before != previous.groups.end() && before->code == remake->first) ++before;
        if (!remake->second.empty() || options.names.station) {
            MADE_STATION made = make_station(remake->first, remake->second, options, modified_us);
            const INDEX_STATION* station = made.group.station >= 0 ? &made.station : nullptr;
            add_group(*index, std::move(made.group), station, made.streams, 0);
        }
        ++remake;
    }
    for (const INDEX_GROUP& group : index->groups) {
        if (index->names_error.empty()) index->names_error = group.usage_error;
        index->left_out.insert(index->left_out.end(), group.left_out.begin(), group.left_out.end());
    }
    return index;
}

}  // namespace vesk::serve

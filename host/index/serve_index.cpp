// The index of what the server serves.
#include "serve_index.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <utility>

#include "file_stamp.h"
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
    // The blocks of a span follow each other in time, so the first block
    // with a sample at or after the start, and the last with a sample at or
    // before the end, are found by halving.
    std::size_t first_block = span.first_block, first_sample = 0;
    if (start_us > span.start_us) {
        std::size_t low = span.first_block, high = span.last_block + 1;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (streams::first_sample_at_or_after(station.blocks[middle].time_us, frames, start_us) < frames)
                high = middle;
            else
                low = middle + 1;
        }
        if (low > span.last_block) return {};
        first_block = low;
        first_sample = static_cast<std::size_t>(
            streams::first_sample_at_or_after(station.blocks[first_block].time_us, frames, start_us));
    }
    std::size_t last_block = span.last_block, end_sample = static_cast<std::size_t>(frames);
    if (end_us < span.end_us) {
        // Samples at or before end_us are those before the first one at or
        // after end_us + 1.
        std::size_t low = span.first_block, high = span.last_block + 1;
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (station.blocks[middle].time_us <= end_us)
                low = middle + 1;
            else
                high = middle;
        }
        if (low == span.first_block) return {};
        last_block = low - 1;
        end_sample = static_cast<std::size_t>(
            streams::first_sample_at_or_after(station.blocks[last_block].time_us, frames, end_us + 1));
    }
    if (last_block < first_block || (last_block == first_block && end_sample <= first_sample)) return {};
    CLIPPED_SPAN clipped;
    clipped.start_us = station.blocks[first_block].time_us + streams::sample_offset_us(first_sample, frames);
    clipped.end_us = station.blocks[last_block].time_us + streams::sample_offset_us(end_sample, frames);
    clipped.samples = last_block == first_block
                          ? static_cast<int64_t>(end_sample - first_sample)
                          : static_cast<int64_t>(frames - first_sample) +
                                static_cast<int64_t>(last_block - first_block - 1) * frames +
                                static_cast<int64_t>(end_sample);
    return clipped;
}

namespace {

// The modification time of a file, in microseconds since the epoch.
int64_t stat_modified_us(const std::string& path) { return tool::file_stamp(path).modified_us; }

int64_t now_us() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The blocks of a station in the order the conversion feeds them, and each
// stream's spans: a stream's span ends where its stream clock sees no
// continuation, exactly where the converter begins a new segment, or where
// a block does not hold the stream.
void index_station(const mseed::CONVERT_PLAN& plan, const std::map<std::string, const scan::FILE_SUMMARY*>& summaries,
                   const MODIFIED_TIME& modified_us, INDEX_STATION& station, std::vector<INDEX_STREAM>& streams,
                   std::size_t first_stream) {
    const mseed::PLANNED_STATION& planned = plan.stations.front();
    std::vector<streams::STREAM_CLOCK> clocks(plan.streams.size());
    std::vector<bool> open(plan.streams.size(), false);
    for (const int f : planned.files) {
        const auto found = summaries.find(plan.files[f].path);
        if (found == summaries.end()) continue;
        const scan::FILE_SUMMARY& file = *found->second;
        station.updated_us = std::max(station.updated_us, modified_us(file.path));
        for (const scan::BLOCK_RUN& run : file.runs) {
            const auto key = planned.stream_of_channel.find({run.channels, run.frames});
            for (int64_t k = 0; k < run.blocks; ++k) {
                const int64_t time_us = file.block_times[static_cast<std::size_t>(run.first_block + k)];
                if (!mseed::unwritable_block(run.channels, run.frames, time_us).empty()) continue;
                if (key == planned.stream_of_channel.end()) continue;  // changed since it was planned
                const std::size_t b = station.blocks.size();
                station.blocks.push_back({time_us, run.frames, run.channels, run.time != BLOCK_TIME::stored});
                for (const int s : key->second) {
                    if (s < 0) continue;
                    INDEX_STREAM& stream = streams[first_stream + static_cast<std::size_t>(s)];
                    const streams::STEP step = clocks[s].classify(time_us, run.frames, run.channels);
                    clocks[s].add(time_us, run.frames, run.channels);
                    const bool continues = open[s] && step == streams::STEP::continues &&
                                           stream.spans.back().last_block + 1 == b;
                    if (!continues) {
                        INDEX_SPAN span;
                        span.first_block = b;
                        span.start_us = time_us;
                        span.frames = run.frames;
                        stream.spans.push_back(span);
                        open[s] = true;
                    }
                    INDEX_SPAN& span = stream.spans.back();
                    span.last_block = b;
                    span.end_us = time_us + streams::sample_offset_us(run.frames, run.frames);
                    span.samples += run.frames;
                }
            }
        }
    }
    for (std::size_t s = 0; s < plan.streams.size(); ++s) streams[first_stream + s].updated_us = station.updated_us;
}

}  // namespace

std::shared_ptr<const SERVE_INDEX> build_index(const INDEX_OPTIONS& options) {
    index::INDEXED_FILES files(options.paths);
    files.update_all(std::max(options.jobs, 1), nullptr);
    return build_index(files.scan(options.station_from), options, nullptr);
}

std::shared_ptr<const SERVE_INDEX> build_index(scan::ARCHIVE_SCAN archive, const INDEX_OPTIONS& options,
                                               MODIFIED_TIME modified_us) {
    if (!modified_us) modified_us = stat_modified_us;
    auto index = std::make_shared<SERVE_INDEX>();
    index->built_us = now_us();
    index->paths = options.paths;
    index->scan = std::move(archive);
    const scan::ARCHIVE_SCAN& scan = index->scan;
    for (const scan::PATH_ERROR& error : scan.found.errors) index->left_out.push_back({error.path, error.reason});
    std::map<std::string, const scan::FILE_SUMMARY*> summaries;
    for (const scan::FILE_SUMMARY& file : scan.files) {
        if (!file.readable()) index->left_out.push_back({file.path, "cannot be read: " + file.error});
        else if (!file.recording()) index->left_out.push_back({file.path, file.not_recording});
        else if (!file.has_time) index->left_out.push_back({file.path, "no block carries a valid time"});
        else summaries[file.path] = &file;
    }

    // Stations as the scan groups them, or one station of every file when
    // its code is given; each planned as vesk convert plans it.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    if (options.names.station) {
        groups.push_back({*options.names.station, {}});
        for (const auto& [path, file] : summaries) groups.back().second.push_back(path);
    } else {
        for (const scan::STATION_REPORT& report : scan.stations) {
            std::vector<std::string> paths;
            for (const scan::FILE_SUMMARY* file : report.files)
                if (summaries.count(file->path) != 0) paths.push_back(file->path);
            if (paths.empty()) continue;
            const std::string code = options.station_from == scan::STATION_FROM::folder
                                         ? streams::station_code_from(report.station)
                                         : streams::station_from_path(paths.front());
            if (code.empty()) {
                for (const std::string& path : paths)
                    index->left_out.push_back({path, "no station code can be made from its name"});
                continue;
            }
            // Folders whose names give one code make one station.
            auto same = std::find_if(groups.begin(), groups.end(), [&code](const auto& g) { return g.first == code; });
            if (same == groups.end()) groups.push_back({code, paths});
            else same->second.insert(same->second.end(), paths.begin(), paths.end());
        }
    }
    std::sort(groups.begin(), groups.end());

    for (const auto& [code, paths] : groups) {
        streams::NAME_OPTIONS names = options.names;
        names.station = code;
        auto plan = std::make_shared<mseed::CONVERT_PLAN>();
        std::string usage;
        std::vector<mseed::PLANNED_FILE> files;
        for (const std::string& path : paths) files.push_back(index::planned_file(*summaries.at(path)));
        if (!mseed::plan_from_files(std::move(files), names, *plan, usage)) {
            if (index->names_error.empty()) index->names_error = usage;
            continue;
        }
        for (const mseed::PLANNED_FILE& file : plan->files)
            if (!file.error.empty()) index->left_out.push_back({file.path, file.error});
        if (plan->stations.size() != 1) continue;
        INDEX_STATION station;
        station.network = names.network;
        station.code = code;
        const std::size_t first_stream = index->streams.size();
        for (std::size_t s = 0; s < plan->streams.size(); ++s) {
            INDEX_STREAM stream;
            stream.name = plan->streams[s].name;
            stream.station = static_cast<int>(index->stations.size());
            stream.plan_stream = static_cast<int>(s);
            index->streams.push_back(stream);
        }
        index_station(*plan, summaries, modified_us, station, index->streams, first_stream);
        station.plan = plan;
        bool any = false;
        for (std::size_t s = first_stream; s < index->streams.size(); ++s) {
            const INDEX_STREAM& stream = index->streams[s];
            if (stream.spans.empty()) continue;
            station.start_us = any ? std::min(station.start_us, stream.start_us()) : stream.start_us();
            station.end_us = any ? std::max(station.end_us, stream.end_us()) : stream.end_us();
            any = true;
        }
        // Streams by location and channel within the station.
        std::vector<int> order;
        for (std::size_t s = first_stream; s < index->streams.size(); ++s) order.push_back(static_cast<int>(s));
        std::sort(order.begin(), order.end(), [&index](int a, int b) {
            const streams::STREAM_NAME& x = index->streams[a].name;
            const streams::STREAM_NAME& y = index->streams[b].name;
            return std::tie(x.location, x.channel) < std::tie(y.location, y.channel);
        });
        station.streams = order;
        index->stations.push_back(std::move(station));
    }
    return index;
}

}  // namespace vesk::serve

// Reading the recordings of a picture through the tools' reader, with the
// continuity of the blocks judged as the converter judges it.
#include "picture_source.h"

#include <algorithm>

#include "recording/recording_reader.h"
#include "stream_clock.h"

namespace vesk::plot {

namespace {

constexpr int64_t piece_frames = 4096;  // frames decoded at a time

// Marks the columns that [start_us, end_us) touches.
void mark_span(WINDOW& window, int64_t start_us, int64_t end_us, uint8_t mark) {
    if (end_us <= start_us) end_us = start_us + 1;  // a gap or overlap narrower than a column still shows
    const int64_t columns = window.envelope.columns;
    const int64_t first = std::max<int64_t>(column_of(window.envelope, start_us), 0);
    const int64_t last = std::min<int64_t>(column_of(window.envelope, end_us - 1), columns - 1);
    for (int64_t column = first; column <= last; ++column) window.marks[column] |= mark;
}

// The sums and counts of one channel's samples per column, for day rows
// drawn about their own mean.
void add_sums(WINDOW& window, int64_t block_time_us, int32_t frames, int64_t first, int64_t count,
              const int32_t* values) {
    for_each_column_run(window.envelope, block_time_us, frames, first, count,
                        [&](int64_t column, int64_t frame, int64_t run) {
                            const int32_t* run_values = values + (frame - first);
                            int64_t sum = 0;
                            for (int64_t i = 0; i < run; ++i) sum += run_values[i];
                            window.sums[column] += sum;
                            window.samples[column] += run;
                        });
}

void keep_points(WINDOW& window, const READER_BLOCK& block, int64_t first, int64_t count, int channels,
                 const int32_t* counts, bool starts_line) {
    const std::size_t bound = static_cast<std::size_t>(window.envelope.columns) * 4;
    for (int64_t frame = first; frame < first + count && window.points_whole; ++frame) {
        const int64_t time = frame_time(block.time_us, block.frames, frame);
        if (time < window.envelope.start_us || time >= window.envelope.end_us) continue;
        for (std::size_t channel = 0; channel < window.points.size(); ++channel) {
            if (static_cast<int>(channel) >= channels) continue;
            if (window.points[channel].size() >= bound) {
                window.points_whole = false;
                break;
            }
            window.points[channel].push_back(
                {time, counts[(frame - first) * channels + channel], starts_line && frame == first});
        }
        starts_line = false;
    }
}

}  // namespace

bool read_sources(const std::vector<std::string>& paths, SOURCES& sources, std::string& error) {
    sources = SOURCES{};
    for (const std::string& path : paths) {
        RECORDING_READER reader;
        std::string reason;
        if (!reader.open(path, reason)) {
            error = path + ": " + reason;
            return false;
        }
        SOURCE_FILE file;
        file.path = path;
        READER_BLOCK block;
        while (reader.next(block)) {
            if (file.blocks == 0) {
                file.start_us = block.time_us;
                file.channels = block.channels;
                file.frames = block.frames;
            }
            file.start_us = std::min(file.start_us, block.time_us);
            file.end_us = std::max(file.end_us, block.time_us + block_micros);
            ++file.blocks;
        }
        file.end = reader.end();
        file.end_position = reader.end_position();
        sources.files.push_back(file);
    }
    std::stable_sort(sources.files.begin(), sources.files.end(), [](const SOURCE_FILE& a, const SOURCE_FILE& b) {
        if ((a.blocks == 0) != (b.blocks == 0)) return b.blocks == 0;
        return a.start_us < b.start_us;
    });
    bool first = true;
    for (const SOURCE_FILE& file : sources.files) {
        if (file.blocks == 0) continue;
        sources.start_us = first ? file.start_us : std::min(sources.start_us, file.start_us);
        sources.end_us = first ? file.end_us : std::max(sources.end_us, file.end_us);
        sources.channels = std::max(sources.channels, file.channels);
        sources.most_frames = std::max(sources.most_frames, file.frames);
        first = false;
    }
    return true;
}

bool read_window(const SOURCES& sources, const WINDOW_REQUEST& request, WINDOW& window, std::string& error) {
    const int channels = request.channel >= 0 ? 1 : std::max(sources.channels, 1);
    window = WINDOW{};
    window.envelope = make_envelope(request.start_us, request.end_us, request.columns, channels);
    window.marks.assign(static_cast<std::size_t>(window.envelope.columns), 0);
    if (request.keep_points) {
        window.points.resize(static_cast<std::size_t>(channels));
        window.points_whole = true;
    }
    if (request.amplitudes) {
        window.sums.assign(window.marks.size(), 0);
        window.samples.assign(window.marks.size(), 0);
    }

    std::vector<int32_t> counts, picked;
    mseed::STREAM_CLOCK clock;
    for (const SOURCE_FILE& file : sources.files) {
        if (file.blocks == 0) continue;
        RECORDING_READER reader;
        std::string reason;
        if (!reader.open(file.path, reason)) {
            error = file.path + ": " + reason;
            return false;
        }
        READER_BLOCK block;
        while (reader.next(block)) {
            const int64_t block_end = block.time_us + block_micros;
            mseed::STEP step = clock.classify(block.time_us, block.frames, block.channels);
            if (step == mseed::STEP::rate_change || step == mseed::STEP::channels_change) {
                // A change of rate or channels is no break in time by itself.
                if (block.time_us > clock.end_us()) step = mseed::STEP::gap;
                else if (block.time_us < clock.end_us()) step = mseed::STEP::overlap;
            }
            if (step == mseed::STEP::gap) mark_span(window, clock.end_us(), block.time_us, mark_gap);
            if (step == mseed::STEP::overlap)
                mark_span(window, block.time_us, std::min(clock.end_us(), block_end), mark_overlap);
            clock.add(block.time_us, block.frames, block.channels);
            if (block_end <= request.start_us || block.time_us >= request.end_us) continue;
            if (block.questionable()) mark_span(window, block.time_us, block_end, mark_questionable);
            if (block.frames == 0 || block.channels == 0) continue;
            if (request.channel >= block.channels) continue;
            mark_span(window, block.time_us, block_end, mark_data);

            // Only the frames inside the window are read.
            const int64_t first = first_frame_at(block.time_us, block.frames, request.start_us);
            const int64_t stop = first_frame_at(block.time_us, block.frames, request.end_us);
            bool starts_line = step != mseed::STEP::continues;
            for (int64_t frame = first; frame < stop; frame += piece_frames) {
                const int64_t count = std::min(piece_frames, stop - frame);
                counts.resize(static_cast<std::size_t>(count * block.channels));
                if (!reader.read_counts(block, frame, count, counts.data())) {
                    error = file.path + ": cannot be read at the block at byte " + std::to_string(block.position);
                    return false;
                }
                const int32_t* values = counts.data();
                int stride = block.channels;
                if (request.channel >= 0) {
                    picked.resize(static_cast<std::size_t>(count));
                    for (int64_t f = 0; f < count; ++f) picked[f] = counts[f * block.channels + request.channel];
                    values = picked.data();
                    stride = 1;
                }
                add_frames(window.envelope, block.time_us, block.frames, frame, count, stride, values);
                if (request.keep_points)
                    keep_points(window, block, frame, count, stride, values, starts_line);
                if (request.amplitudes) {
                    if (!window.histogram.centred()) {
                        int64_t sum = 0;
                        for (int64_t f = 0; f < count; ++f) sum += values[f * stride];
                        window.histogram.set_centre(static_cast<int32_t>(sum / count));
                    }
                    window.histogram.add(values, count, stride);
                    if (stride == 1) add_sums(window, block.time_us, block.frames, frame, count, values);
                }
                starts_line = false;
            }
        }
    }
    return true;
}

}  // namespace vesk::plot

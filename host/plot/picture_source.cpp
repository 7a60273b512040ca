// Reading the recordings of a picture through the tools' reader, with the
// continuity of the blocks judged as the converter judges it.
#include "picture_source.h"

#include <algorithm>
#include <memory>
#include <thread>

#include "recording/recording_reader.h"
#include "stream_clock.h"

namespace vesk::plot {

namespace {

// Reading goes in two passes over the files. The first walks the block heads alone and yields the
// files sorted by time. The second needs that order: it walks the heads again, runs every block
// past one clock shared by all files, marks the columns, and decodes only the blocks that reach
// into the requested window. Decoded frames go into parts, which are added together at the end,
// while marks and kept points go straight into the window from the calling thread.
constexpr int64_t piece_frames = 4096;  // frames decoded at a time
constexpr std::size_t reading_threads = 4;
constexpr std::size_t batch_blocks = 32;  // blocks read side by side, then the walk goes on

// Marks the columns that [start_us, end_us) touches.
void mark_span(WINDOW& window, int64_t start_us, int64_t end_us, uint8_t mark) {
    if (end_us <= start_us) end_us = start_us + 1;  // a gap or overlap narrower than a column still shows
    const int64_t columns = window.envelope.columns;
    // The clamps keep the index inside marks. They are needed because blocks outside the window
    // are classified too, so a gap can start long before the window or end long after it.
    const int64_t first = std::max<int64_t>(column_of(window.envelope, start_us), 0);
    // end_us is exclusive, so the last touched microsecond is end_us - 1; a span ending exactly
    // where a column begins leaves that column unmarked.
    const int64_t last = std::min<int64_t>(column_of(window.envelope, end_us - 1), columns - 1);
    for (int64_t column = first; column <= last; ++column) window.marks[column] |= mark;
}

// counts begins at frame `first`, not at the block's start, hence the index (frame - first) *
// channels + channel. Each channel of the first frame gets the starts_line flag, because it is
// cleared only after the channel loop.
void keep_points(WINDOW& window, const READER_BLOCK& block, int64_t first, int64_t count, int channels,
                 const int32_t* counts, bool starts_line) {
    // The limit holds for each channel by itself: 800 columns allow 3200 points in each list.
    const std::size_t bound = static_cast<std::size_t>(window.envelope.columns) * 4;
    for (int64_t frame = first; frame < first + count && window.points_whole; ++frame) {
        const int64_t time = frame_time(block.time_us, block.frames, frame);
        if (time < window.envelope.start_us || time >= window.envelope.end_us) continue;
        for (std::size_t channel = 0; channel < window.points.size(); ++channel) {
            // There are as many lists as the widest first block has channels, so a narrower block
            // leaves the later lists untouched, and channels beyond the lists are not kept.
            if (static_cast<int>(channel) >= channels) continue;
            // A full list ends the keeping for good: the cleared flag stops this loop and makes
            // later calls do nothing. Points already stored stay, so points_whole must be checked
            // before they are taken as complete.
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
            // The first block gives the start a real value; taking the minimum against the initial
            // 0 would leave it at 0. Channels and frames come from this block alone, even if later
            // blocks differ.
            if (file.blocks == 0) {
                file.start_us = block.time_us;
                file.channels = block.channels;
                file.frames = block.frames;
            }
            // Blocks may step back in time, so the span is widened by each block instead of being
            // read off the first and last.
            file.start_us = std::min(file.start_us, block.time_us);
            file.end_us = std::max(file.end_us, block.time_us + block_micros);
            ++file.blocks;
        }
        // The reason and place of the stop are asked for once next() has returned false, when the
        // walk is over.
        file.end = reader.end();
        file.end_position = reader.end_position();
        sources.files.push_back(file);
    }
    // A file without blocks has start 0 and would sort to the front by time, so having blocks is
    // compared first. Files with equal starts keep the order they were given in.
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

namespace {

// What one reading thread gathers; the parts are merged into the window
// once every block is read. Minima, maxima, sums and counts do not depend
// on which part a block went to, so neither does the picture.
struct PART {
    ENVELOPE envelope;
    AMPLITUDE_HISTOGRAM histogram;
    // Per column, and empty unless amplitudes are requested.
    std::vector<int64_t> sums, samples;
    // Scratch buffers reused from piece to piece: all channels as decoded, and the one requested
    // channel.
    std::vector<int32_t> counts, picked;
    std::unique_ptr<RECORDING_READER> reader;  // a reader of its own on the current file
    std::string path;                          // the file it reads
    std::string error;
};

// The level a day plot's amplitudes are taken about: the mean of the first
// piece of the first block read.
bool amplitude_centre(RECORDING_READER& reader, const READER_BLOCK& block, const WINDOW_REQUEST& request,
                      int32_t& centre) {
    const int64_t first = first_frame_at(block.time_us, block.frames, request.start_us);
    const int64_t count = std::min(piece_frames, first_frame_at(block.time_us, block.frames, request.end_us) - first);
    // A block can touch the window without having a frame inside it; centre then keeps the value
    // the caller gave it.
    if (count <= 0) return true;
    std::vector<int32_t> counts(static_cast<std::size_t>(count * block.channels));
    if (!reader.read_counts(block, first, count, counts.data())) return false;
    const int channel = std::max(request.channel, 0);
    int64_t sum = 0;
    // At most 4096 counts of 32 bits are added, which stays far inside 64 bits.
    for (int64_t f = 0; f < count; ++f) sum += counts[static_cast<std::size_t>(f * block.channels + channel)];
    centre = static_cast<int32_t>(sum / count);
    return true;
}

// Reads the window's frames of one block, piece by piece, into a part; with
// `points`, every sample into the window's points too.
bool read_block(PART& part, RECORDING_READER& reader, const READER_BLOCK& block, const std::string& path,
                const WINDOW_REQUEST& request, WINDOW* points, bool starts_line) {
    const int64_t first = first_frame_at(block.time_us, block.frames, request.start_us);
    const int64_t stop = first_frame_at(block.time_us, block.frames, request.end_us);
    // Working in pieces bounds the buffers whatever the block's rate: 10000 frames are read as
    // 4096, 4096 and 1808.
    for (int64_t frame = first; frame < stop; frame += piece_frames) {
        const int64_t count = std::min(piece_frames, stop - frame);
        part.counts.resize(static_cast<std::size_t>(count * block.channels));
        if (!reader.read_counts(block, frame, count, part.counts.data())) {
            part.error = path + ": cannot be read at the block at byte " + std::to_string(block.position);
            return false;
        }
        const int32_t* values = part.counts.data();
        int stride = block.channels;
        // The requested channel is copied out so that what follows sees plain one-channel data.
        // With 3 channels and channel 1, the counts at 1, 4, 7 and so on are taken. The index is
        // in range because read_window skips blocks that lack the channel.
        if (request.channel >= 0) {
            part.picked.resize(static_cast<std::size_t>(count));
            for (int64_t f = 0; f < count; ++f) part.picked[f] = part.counts[f * block.channels + request.channel];
            values = part.picked.data();
            stride = 1;
        }
        add_frames(part.envelope, block.time_us, block.frames, frame, count, stride, values);
        if (points != nullptr) keep_points(*points, block, frame, count, stride, values, starts_line);
        if (request.amplitudes) {
            part.histogram.add(values, count, stride);
            // Column sums are gathered only for one-channel values; with several channels they
            // stay zero.
            if (stride == 1)
                for_each_column_run(part.envelope, block.time_us, block.frames, frame, count,
                                    [&](int64_t column, int64_t run_frame, int64_t run) {
                                        // run_frame counts from the block's start but values
                                        // starts at `frame`: in the piece from 4096, a run at 4100
                                        // begins at values + 4.
                                        const int32_t* run_values = values + (run_frame - frame);
                                        int64_t sum = 0;
                                        for (int64_t i = 0; i < run; ++i) sum += run_values[i];
                                        // Sum and number are kept apart because a column may be
                                        // filled by several blocks and parts, and means could not
                                        // simply be added.
                                        part.sums[column] += sum;
                                        part.samples[column] += run;
                                    });
        }
        // Only the first piece of a block can begin a line; the later ones continue it.
        starts_line = false;
    }
    return true;
}

// Reads a batch of blocks of one file, block i by part i mod the parts,
// part 0 on this thread with the walking reader, the others on threads of
// their own with readers of their own.
bool read_batch(std::vector<std::unique_ptr<PART>>& parts, RECORDING_READER& reader,
                const std::vector<READER_BLOCK>& batch, const std::string& path, const WINDOW_REQUEST& request) {
    // A short batch uses fewer parts: 3 blocks with 4 parts start 2 threads beside this one.
    const std::size_t used = std::min(parts.size(), batch.size());
    // No lock is needed: each call writes only to its own part through its own reader, and batch
    // and request are only read. With 4 parts, part 1 takes blocks 1, 5, 9 and so on.
    auto work = [&](std::size_t index, RECORDING_READER& own) {
        for (std::size_t i = index; i < batch.size(); i += used)
            if (!read_block(*parts[index], own, batch[i], path, request, nullptr, false)) return;
    };
    std::vector<std::thread> threads;
    for (std::size_t index = 1; index < used; ++index) {
        PART& part = *parts[index];
        // A part's reader is kept from batch to batch and reopened only when the file changes. The
        // path is stored after a successful open, so it names the file the reader really has.
        if (part.path != path) {
            part.reader = std::make_unique<RECORDING_READER>();
            std::string reason;
            if (!part.reader->open(path, reason)) {
                part.error = path + ": " + reason;
                // Returning here would destroy running threads before they are joined, which ends
                // the program. The error is stored instead and found after the joins.
                continue;
            }
            part.path = path;
        }
        threads.emplace_back(work, index, std::ref(*part.reader));
    }
    work(0, reader);
    // The errors below are written by the threads, so they may be read only after every join.
    for (std::thread& thread : threads) thread.join();
    for (std::size_t index = 0; index < used; ++index)
        if (!parts[index]->error.empty()) return false;
    return true;
}

}  // namespace

bool read_window(const SOURCES& sources, const WINDOW_REQUEST& request, WINDOW& window, std::string& error) {
    const int channels = request.channel >= 0 ? 1 : std::max(sources.channels, 1);
    window = WINDOW{};
    window.envelope = make_envelope(request.start_us, request.end_us, request.columns, channels);
    window.marks.assign(static_cast<std::size_t>(window.envelope.columns), 0);
    if (request.keep_points) {
        window.points.resize(static_cast<std::size_t>(channels));
        window.points_whole = true;
    }

    // Every sample in order on one thread when each is kept; otherwise a
    // few threads over the blocks.
    const std::size_t threads =
        request.keep_points ? 1 : std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, reading_threads);
    // hardware_concurrency() may return 0; the clamp turns that into 1, so parts[0] exists in
    // every case.
    std::vector<std::unique_ptr<PART>> parts;
    for (std::size_t i = 0; i < threads; ++i) {
        auto part = std::make_unique<PART>();
        // Every part starts as a copy of the same empty envelope, so equal indices mean the same
        // column and channel when the parts are merged.
        part->envelope = window.envelope;
        if (request.amplitudes) {
            part->sums.assign(window.marks.size(), 0);
            part->samples.assign(window.marks.size(), 0);
        }
        parts.push_back(std::move(part));
    }
    // Returns false so that callers can return its result directly. The error reported is that of
    // the lowest part, not necessarily of the earliest block.
    auto first_error = [&parts, &error] {
        for (const auto& part : parts)
            if (!part->error.empty()) {
                error = part->error;
                break;
            }
        return false;
    };

    // One clock runs through all files, so a gap or overlap between two files is found just like
    // one inside a file.
    streams::STREAM_CLOCK clock;
    bool centred = false;
    std::vector<READER_BLOCK> batch;
    for (const SOURCE_FILE& file : sources.files) {
        if (file.blocks == 0) continue;
        RECORDING_READER reader;
        std::string reason;
        if (!reader.open(file.path, reason)) {
            error = file.path + ": " + reason;
            return false;
        }
        batch.clear();
        READER_BLOCK block;
        while (reader.next(block)) {
            const int64_t block_end = block.time_us + block_micros;
            streams::STEP step = clock.classify(block.time_us, block.frames, block.channels);
            // These steps hide how the block lies in time, so it is compared with the clock again.
            // A block that starts exactly at the clock's end keeps its step and gets no mark, but
            // still starts a new line.
            if (step == streams::STEP::rate_change || step == streams::STEP::channels_change) {
                // A change of rate or channels is no break in time by itself.
                if (block.time_us > clock.end_us()) step = streams::STEP::gap;
                else if (block.time_us < clock.end_us()) step = streams::STEP::overlap;
            }
            if (step == streams::STEP::gap) mark_span(window, clock.end_us(), block.time_us, mark_gap);
            // The overlap ends with whichever ends first: if the clock stands at 120 s, a block
            // from 90 s to 150 s is marked from 90 s to 120 s.
            if (step == streams::STEP::overlap)
                mark_span(window, block.time_us, std::min(clock.end_us(), block_end), mark_overlap);
            // This moves the clock's end, so it must follow the marks above; it must also precede
            // the skips below, or the next block would be judged against an outdated end.
            clock.add(block.time_us, block.frames, block.channels);
            if (block_end <= request.start_us || block.time_us >= request.end_us) continue;
            if (block.questionable()) mark_span(window, block.time_us, block_end, mark_questionable);
            if (block.frames == 0 || block.channels == 0) continue;
            if (request.channel >= block.channels) continue;
            mark_span(window, block.time_us, block_end, mark_data);

            // The centre is set once, in all parts, before any sample reaches a histogram, so that
            // the parts count about the same level and can be merged.
            if (request.amplitudes && !centred) {
                int32_t centre = 0;
                if (!amplitude_centre(reader, block, request, centre)) {
                    error = file.path + ": cannot be read at the block at byte " + std::to_string(block.position);
                    return false;
                }
                for (auto& part : parts) part->histogram.set_centre(centre);
                centred = true;
            }
            if (threads == 1) {
                if (!read_block(*parts[0], reader, block, file.path, request, request.keep_points ? &window : nullptr,
                                step != streams::STEP::continues))
                    return first_error();
                continue;
            }
            batch.push_back(block);
            if (batch.size() == batch_blocks) {
                if (!read_batch(parts, reader, batch, file.path, request)) return first_error();
                batch.clear();
            }
        }
        // A batch belongs to one file and part 0 reads with this file's reader, so the rest is
        // read before the reader goes: 70 blocks make batches of 32, 32 and 6.
        if (!batch.empty() && !read_batch(parts, reader, batch, file.path, request)) return first_error();
    }

    // The parts into the window.
    window.envelope = parts[0]->envelope;
    window.histogram = parts[0]->histogram;
    window.sums = std::move(parts[0]->sums);
    window.samples = std::move(parts[0]->samples);
    for (std::size_t i = 1; i < parts.size(); ++i) {
        const PART& part = *parts[i];
        for (std::size_t at = 0; at < window.envelope.low.size(); ++at) {
            window.envelope.low[at] = std::min(window.envelope.low[at], part.envelope.low[at]);
            window.envelope.high[at] = std::max(window.envelope.high[at], part.envelope.high[at]);
        }
        window.histogram.merge(part.histogram);
        // Without amplitudes the sums are empty and this loop does nothing.
        for (std::size_t at = 0; at < window.sums.size(); ++at) {
            window.sums[at] += part.sums[at];
            window.samples[at] += part.samples[at];
        }
    }
    return true;
}

}  // namespace vesk::plot

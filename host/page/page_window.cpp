// Reading a window's samples for the page.
#include "page_window.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "recording/recording_reader.h"
#include "served_names.h"
#include "spectral.h"
#include "station_plan.h"
#include "stream_clock.h"

namespace vesk::serve {

namespace {

// Reads the samples of a window from the recordings and folds them into envelopes, histograms or a
// spectrogram. plan_window first turns streams and times into spans with sample ranges; the read
// functions cut these into tasks, locate finds the blocks in the files, and run_tasks spreads the
// tasks over threads. Each thread keeps its own readers, buffers and partial results, which are
// merged after the threads have joined, while index, plan and located blocks are shared and only
// read. Block heads are compared with the index before samples are decoded, so a file that no
// longer matches ends in an error that asks to try again.
constexpr int64_t piece_frames = 32768;  // frames decoded at a time
// 262144 samples a task: long spans are split so that threads can share them.
constexpr int64_t envelope_task_samples = int64_t{1} << 18;
// 256 MiB, shared by the threads of a filtered read; read_values lowers the thread count to stay
// within it.
constexpr int64_t filter_memory = int64_t{256} << 20;  // bytes the filtered pieces in flight may take
// Caps the work for a wide column, so a long window at few columns is sampled by some frames
// instead of being transformed whole.
constexpr int most_frames_per_column = 32;
constexpr int64_t spectral_task_samples = int64_t{1} << 18;

// A block of a station found in its files.
struct LOCATED {
    // Blocks are numbered through the whole station across its files; the walk in locate_blocks
    // translates that number into a file and a place in it.
    std::size_t block = 0;  // into INDEX_STATION::blocks
    int file = 0;           // into the plan's files
    READER_BLOCK head;
};

// The blocks of a row that count for the index, exactly as the index
// counts them: those whose samples can be written, of a shape the plan
// knows. They lie together in the row: blocks first .. end - 1 of the file.
std::pair<int64_t, int64_t> indexed_blocks(const BLOCK_ROW& row, const mseed::PLANNED_STATION& planned) {
    // An unknown shape yields an empty range, so the walk in locate_blocks gives the row no
    // station block numbers, just as the index gave it none.
    if (planned.stream_of_channel.count({row.channels, row.frames}) == 0) return {row.first_block, row.first_block};
    return mseed::writable_blocks(row);
}

// Merges block ranges (inclusive) into sorted, disjoint ones.
std::vector<std::pair<std::size_t, std::size_t>> merged(std::vector<std::pair<std::size_t, std::size_t>> ranges) {
    // Sorting lets one pass suffice. Ranges that only touch are joined as well: 3-5, 6-9 and 8-8
    // become 3-9, while 12-13 stays apart.
    std::sort(ranges.begin(), ranges.end());
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (const auto& range : ranges) {
        if (!out.empty() && range.first <= out.back().second + 1) out.back().second = std::max(out.back().second, range.second);
        else out.push_back(range);
    }
    return out;
}

// Used both when a block head differs from the index and when a block the plan counts on was not
// located.
const std::string changed_text = "the recordings changed since they were indexed; ask again in a few seconds";

using SUMMARIES = std::unordered_map<std::string, const scan::FILE_SUMMARY*>;

// The summaries of the files the index serves, by path.
SUMMARIES served_summaries(const SERVE_INDEX& index) {
    // The pointers refer into the index's scan, so the map must not outlive the index it was made
    // from.
    SUMMARIES summaries;
    for (const auto& part : index.scan.parts)
        for (const auto& file : part->files)
            if (file->readable() && file->recording() && file->has_time) summaries[file->path] = file.get();
    return summaries;
}

// The rows of a file of a station's plan: the plan's, or where the plan
// does not know them the file's summary's (the summaries are looked up
// once a request, when first needed); null when the index has no summary
// of the file.
const std::vector<BLOCK_ROW>* rows_of(const SERVE_INDEX& index, const mseed::PLANNED_FILE& file,
                                      std::optional<SUMMARIES>& summaries) {
    if (file.rows_known) return &file.rows;
    // Building the map walks every file of the scan, so it is put off until a plan lacks rows and
    // then kept for the request's other files and stations.
    if (!summaries) summaries = served_summaries(index);
    const auto found = summaries->find(file.path);
    return found == summaries->end() ? nullptr : &found->second->rows;
}

// Finds the blocks of `needed` (station block ranges, sorted and disjoint)
// in the station's files: the rows say where each lies, so only the heads
// of needed blocks are read, each checked against its row and the index.
bool locate_blocks(const SERVE_INDEX& index, std::optional<SUMMARIES>& summaries, int station_index,
                   const std::vector<std::pair<std::size_t, std::size_t>>& needed, std::vector<LOCATED>& located,
                   std::string& error) {
    located.clear();
    const INDEX_STATION& station = index.stations[station_index];
    const mseed::CONVERT_PLAN& plan = *station.plan;
    const mseed::PLANNED_STATION& planned = plan.stations.front();
    // The walk moves two positions forward together, the needed ranges and the station block
    // number, and never goes back; this is why the ranges must come sorted and disjoint.
    auto range = needed.begin();
    std::size_t first = 0;  // the station block of the row's first indexed block
    for (const int f : planned.files) {
        if (range == needed.end()) break;
        const std::vector<BLOCK_ROW>* rows = rows_of(index, plan.files[f], summaries);
        if (rows == nullptr) continue;
        const std::string& path = plan.files[f].path;
        std::unique_ptr<RECORDING_READER> reader;  // opened when a block of the file is needed
        for (std::size_t r = 0; r < rows->size() && range != needed.end(); ++r) {
            const BLOCK_ROW& row = (*rows)[r];
            // Blocks of the row outside this range have no number in the index, so station numbers
            // are counted from row_first and not from row.first_block.
            const auto [row_first, row_end] = indexed_blocks(row, planned);
            // The station number after the row's last indexed block. With first 100 and file
            // blocks 10 to 19 indexed, end is 110.
            const std::size_t end = first + static_cast<std::size_t>(row_end - row_first);
            int64_t next_block = -1;  // of the file, where the walk stands
            // One row can serve several ranges, and one range can run over several rows. Ranges
            // that start at or after end are left for a later row.
            while (range != needed.end() && range->first < end) {
                if (!reader) {
                    reader = std::make_unique<RECORDING_READER>();
                    std::string reason;
                    if (!reader->open(path, reason)) {
                        error = served_name(index.paths, path) + ": " + reason;
                        return false;
                    }
                }
                // Clips the range to this row. For the needed range 105-115 and a row holding
                // 100-109, blocks 105 to 109 are taken here, which are file blocks 15 to 19 when
                // row_first is 10.
                const std::size_t to = std::min(range->second, end - 1);
                for (std::size_t b = std::max(range->first, first); b <= to; ++b) {
                    const int64_t k = row_first + static_cast<int64_t>(b - first);
                    // The reader steps from block to block by itself; it is repositioned only at
                    // the start of a stretch and after a jump.
                    if (k != next_block) {
                        // The time of the block before, which a block
                        // without a valid time of its own follows.
                        int64_t previous_us = 0;
                        if (k > row.first_block) previous_us = row.time_of(k - 1);
                        else if (r > 0) previous_us = (*rows)[r - 1].time_of(row.first_block - 1);
                        reader->resume_at(k, row.position_of(k), previous_us);
                    }
                    READER_BLOCK block;
                    const INDEX_BLOCK known = station.blocks[b];
                    // The head must agree with the row in position, time, frames and channels, and
                    // with the index in time, frames and channels. Without this check a file
                    // rewritten since the scan could deliver samples under wrong times or
                    // channels.
                    if (!reader->next(block) || block.position != row.position_of(k) ||
                        block.time_us != row.time_of(k) || block.frames != row.frames ||
                        block.channels != row.channels || block.time != row.time || known.time_us != block.time_us ||
                        known.frames != block.frames || known.channels != block.channels) {
                        error = served_name(index.paths, path) + ": " + changed_text;
                        return false;
                    }
                    // Blocks are added in ascending station number, which the binary search in
                    // LOCATION::find relies on.
                    located.push_back({b, f, block});
                    next_block = k + 1;
                }
                // The range is kept, not advanced; first moves to end below, so the next row
                // resumes at exactly that block.
                if (range->second >= end) break;  // it goes on in the next row
                ++range;
            }
            first = end;
        }
    }
    // Success does not prove that each needed block was found. read_pieces notices one that was
    // not and reports changed recordings.
    return true;
}

// Readers of one thread, one per file it reads; `served` are the paths
// served, which its errors name the files relative to.
class FILE_READERS {
public:
    // Keeps references, not copies: the plan and the list of paths have to outlive the readers.
    FILE_READERS(const mseed::CONVERT_PLAN& plan, const std::vector<std::string>& served)
        : plan_(plan), served_(served) {}

    // Opens a file at its first use and hands out the same reader afterwards. The pointer stays
    // valid when open_ grows, because the readers live behind unique_ptr; on failure it is null,
    // error is set and nothing is stored.
    RECORDING_READER* reader(int file, std::string& error) {
        for (auto& [f, reader] : open_)
            if (f == file) return reader.get();
        auto reader = std::make_unique<RECORDING_READER>();
        std::string reason;
        if (!reader->open(plan_.files[file].path, reason)) {
            error = served_name(served_, plan_.files[file].path) + ": " + reason;
            return nullptr;
        }
        open_.emplace_back(file, std::move(reader));
        return open_.back().second.get();
    }

private:
    const mseed::CONVERT_PLAN& plan_;
    const std::vector<std::string>& served_;
    std::vector<std::pair<int, std::unique_ptr<RECORDING_READER>>> open_;
};

// What one thread keeps: its readers for each station it touched.
struct THREAD_STATE {
    // The map is filled as tasks touch stations. A reader has a position and buffers of its own
    // use, so it belongs to one thread and is not shared.
    std::map<int, std::unique_ptr<FILE_READERS>> readers;  // by station
    // Buffer of read_pieces, overwritten by each piece.
    std::vector<int32_t> counts;
    // Written by the owning thread alone and read by run_tasks after the join, so it needs no
    // lock.
    std::string error;

    FILE_READERS& of(const SERVE_INDEX& index, int station) {
        auto& slot = readers[station];
        if (!slot) slot = std::make_unique<FILE_READERS>(*index.stations[station].plan, index.paths);
        return *slot;
    }
};

// Located blocks of every station of a read.
struct LOCATION {
    std::vector<std::vector<LOCATED>> stations;  // by station of the index

    // Null when the block was not located. The station must be an index into
    // SERVE_INDEX::stations, for which locate makes room before any lookup.
    const LOCATED* find(int station, std::size_t block) const {
        const std::vector<LOCATED>& blocks = stations[station];
        const auto at = std::lower_bound(blocks.begin(), blocks.end(), block,
                                         [](const LOCATED& l, std::size_t b) { return l.block < b; });
        return at != blocks.end() && at->block == block ? &*at : nullptr;
    }
};

// Locates the blocks holding samples r0 .. r1 of each range's span.
bool locate(const SERVE_INDEX& index, const WINDOW_PLAN& plan,
            const std::vector<std::pair<std::size_t, std::pair<int64_t, int64_t>>>& reads, LOCATION& location,
            std::string& error) {
    // Turns sample ranges into inclusive block ranges. With 1200 frames a block and first block
    // 50, samples 1000 up to but not including 2500 need blocks 50 to 52.
    std::map<int, std::vector<std::pair<std::size_t, std::size_t>>> needed;
    for (const auto& [s, range] : reads) {
        const WINDOW_SPAN& span = plan.spans[s];
        // An empty range has no last sample, and the division below would name a block for it.
        if (range.second <= range.first) continue;
        needed[span.station].push_back({span.first_block + static_cast<std::size_t>(range.first / span.frames),
                                        span.first_block + static_cast<std::size_t>((range.second - 1) / span.frames)});
    }
    // One list per station of the index, empty for those not read, so that find can use the
    // station number directly.
    location.stations.assign(index.stations.size(), {});
    if (needed.empty()) return true;
    std::optional<SUMMARIES> summaries;
    // Ranges of several tasks and spans are merged per station, so each station's files are walked
    // once and a block needed twice is checked once.
    for (auto& [station, ranges] : needed)
        if (!locate_blocks(index, summaries, station, merged(ranges), location.stations[station], error)) return false;
    return true;
}

// Calls piece(block_time_us, first_frame, count, counts) for samples first
// .. end of the span, block by block in pieces, counts of every channel of
// the block, channel fastest.
template <typename PIECE>
bool read_pieces(const SERVE_INDEX& index, const LOCATION& location, THREAD_STATE& state, const WINDOW_SPAN& span,
                 int64_t first, int64_t end, PIECE piece) {
    FILE_READERS& readers = state.of(index, span.station);
    for (int64_t i = first; i < end;) {
        const std::size_t block = span.first_block + static_cast<std::size_t>(i / span.frames);
        const int64_t frame = i % span.frames;
        // A piece ends at the range's end, at the block's end or after 32768 frames. With 60000
        // frames a block, sample 70000 is frame 10000 of the second block: pieces of 32768 and
        // then 17232 frames finish that block.
        const int64_t count = std::min({end - i, span.frames - frame, piece_frames});
        const LOCATED* located = location.find(span.station, block);
        if (located == nullptr) {
            state.error = changed_text;
            return false;
        }
        RECORDING_READER* reader = readers.reader(located->file, state.error);
        if (reader == nullptr) return false;
        // Holds all channels of the block, also those not selected. The piece callback must use or
        // copy the counts before it returns, as the next piece reuses the buffer.
        state.counts.resize(static_cast<std::size_t>(count * span.channels));
        if (!reader->read_counts(located->head, frame, count, state.counts.data())) {
            state.error = served_name(index.paths, index.stations[span.station].plan->files[located->file].path) +
                          ": cannot be read at the block at byte " + std::to_string(located->head.position);
            return false;
        }
        // The block's own time goes along with the frame number, so each sample's time is derived
        // from its block and small shifts between blocks do not add up.
        piece(located->head.time_us, frame, count, state.counts.data());
        i += count;
    }
    return true;
}

// Runs work(thread, task) for every task on `threads` threads; stops at
// the first that answers false and gives its thread's error.
template <typename WORK>
bool run_tasks(std::size_t tasks, int threads, std::vector<THREAD_STATE>& states, WORK work, std::string& error) {
    // No more threads than tasks, and at least one, so that work(thread, ...) may index arrays
    // sized by the thread count asked for.
    const auto used = static_cast<std::size_t>(std::clamp<int64_t>(threads, 1, std::max<int64_t>(tasks, 1)));
    states.resize(used);
    // Each thread takes the next task number, which balances tasks of unequal cost; which thread
    // gets which task is therefore not fixed, and results must not depend on it.
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    auto loop = [&](std::size_t thread) {
        while (!failed.load()) {
            const std::size_t task = next.fetch_add(1);
            if (task >= tasks) return;
            // The other threads finish the task they are in and then see the flag; no task is
            // interrupted.
            if (!work(thread, task)) failed.store(true);
        }
    };
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < used; ++t) pool.emplace_back(loop, t);
    // The calling thread works as thread 0, so a read on one thread starts no other.
    loop(0);
    for (std::thread& thread : pool) thread.join();
    if (!failed.load()) return true;
    // When several threads failed, the error of the lowest thread number is given, which need not
    // be the earliest one.
    for (const THREAD_STATE& state : states)
        if (!state.error.empty()) {
            error = state.error;
            break;
        }
    return false;
}

// NaN is the only value unequal to itself and becomes 0. Other values are limited to the int32
// range before rounding, so 3e9 gives 2147483647 instead of an overflowing conversion; halves
// round away from zero.
int32_t rounded_count(double value) {
    if (!(value == value)) return 0;
    const double limited = std::clamp(value, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                      static_cast<double>(std::numeric_limits<int32_t>::max()));
    return static_cast<int32_t>(std::llround(limited));
}

// Marks the columns that [start_us, end_us) touches.
void mark_span(const plot::ENVELOPE& grid, std::vector<uint8_t>& marks, int64_t start_us, int64_t end_us,
               uint8_t mark) {
    // An empty or reversed stretch is widened to one microsecond, so that even a break without
    // length leaves a mark in the column it falls in.
    if (end_us <= start_us) end_us = start_us + 1;
    const int64_t first = std::max<int64_t>(plot::column_of(grid, start_us), 0);
    // The end is exclusive, so its last microsecond decides the column; a stretch ending exactly
    // on a column's edge does not mark the next one.
    const int64_t last = std::min<int64_t>(plot::column_of(grid, end_us - 1), grid.columns - 1);
    // Marks are bits that add up: a column can hold data, a gap and a questionable time together.
    for (int64_t column = first; column <= last; ++column) marks[static_cast<std::size_t>(column)] |= mark;
}

// Marks the minutes of blocks first .. end - 1 whose time was counted, run
// by run: the blocks of a run follow each other without a hole, so where no
// column is narrower than a microsecond the columns they touch are those
// their whole stretch touches. In a window narrower than that, which holds
// a block or two, block by block.
void mark_questionable(const plot::ENVELOPE& grid, std::vector<uint8_t>& marks, const STATION_BLOCKS& blocks,
                       std::size_t first, std::size_t end) {
    if (first >= end) return;
    const bool whole_runs = grid.columns <= grid.end_us - grid.start_us;
    for (std::size_t r = blocks.run_of(first); r < blocks.run_count() && blocks.run(r).first < end; ++r) {
        const STATION_BLOCKS::RUN& run = blocks.run(r);
        if (!run.questionable) continue;
        // The first and last run may reach beyond the blocks asked for, so each run is clipped to
        // them.
        const std::size_t from = std::max(run.first, first), to = std::min(blocks.run_end(r), end);
        if (whole_runs) {
            mark_span(grid, marks, run.time_of(from), run.time_of(to - 1) + block_micros, plot::mark_questionable);
            continue;
        }
        for (std::size_t b = from; b < to; ++b)
            mark_span(grid, marks, run.time_of(b), run.time_of(b) + block_micros, plot::mark_questionable);
    }
}

}  // namespace

// Counts a sample once per selected stream: three channels of one span over 1000 frames make 3000.
// This is the number the request limit is compared with.
int64_t WINDOW_PLAN::total_samples() const {
    int64_t total = 0;
    for (const int64_t n : samples) total += n;
    return total;
}

// Counts the samples of a span that lie before a time, which plan_window uses to turn the window's
// edges into sample numbers. With 1200 frames a block and unbroken minutes, a time 2 min 30 s
// after the span's start gives 2 * 1200 + 600 = 3000.
int64_t span_samples_before(const INDEX_STATION& station, std::size_t first_block, std::size_t last_block,
                            int32_t frames, int64_t time_us) {
    // The first block is settled here, so the search can start one block later and stepping back
    // by one stays inside the span.
    if (time_us <= station.blocks[first_block].time_us) return 0;
    // The last block starting at or before the time.
    const std::size_t low =
        station.blocks.first_where(first_block + 1, last_block + 1,
                                   [time_us](const INDEX_BLOCK& block) { return block.time_us > time_us; }) -
        1;
    return static_cast<int64_t>(low - first_block) * frames +
           plot::first_frame_at(station.blocks[low].time_us, frames, time_us);
}

// The way back from sample number to time. It starts from the time of the block that holds the
// sample, not from the span's start, so it agrees with the times read_pieces hands on.
int64_t span_sample_time(const INDEX_STATION& station, const WINDOW_SPAN& span, int64_t sample) {
    const std::size_t block = span.first_block + static_cast<std::size_t>(sample / span.frames);
    return plot::frame_time(station.blocks[block].time_us, span.frames, sample % span.frames);
}

WINDOW_PLAN plan_window(const SERVE_INDEX& index, const std::vector<int>& streams, int64_t start_us, int64_t end_us) {
    WINDOW_PLAN plan;
    plan.start_us = start_us;
    plan.end_us = end_us;
    plan.streams = streams;
    plan.samples.assign(streams.size(), 0);
    // Channels of one station recorded in the same blocks share a span entry, so the blocks are
    // read once however many of them are selected. The value is the entry's place in plan.spans.
    std::map<std::tuple<int, std::size_t, std::size_t>, std::size_t> known;  // one span of a station, once
    for (std::size_t slot = 0; slot < streams.size(); ++slot) {
        const INDEX_STREAM& stream = index.streams[streams[slot]];
        const INDEX_STATION& station = index.station_of(stream);
        const mseed::PLANNED_STATION& planned = station.plan->stations.front();
        for (const INDEX_SPAN& span : stream.spans) {
            // Only a first sieve by time; a span that touches the window may still have no sample
            // in it.
            if (span.samples == 0 || span.end_us <= start_us || span.start_us >= end_us) continue;
            const int64_t first = span_samples_before(station, span.first_block, span.last_block, span.frames, start_us);
            const int64_t end = span_samples_before(station, span.first_block, span.last_block, span.frames, end_us);
            // The window can fall between two samples, and then both edges give the same sample
            // number.
            if (end <= first) continue;
            const INDEX_BLOCK head = station.blocks[span.first_block];
            // The channel's place in a block depends on the block's shape, so it is looked up by
            // channels and frames of the span's first block. A span whose shape or stream the plan
            // does not list is left out.
            const auto layout = planned.stream_of_channel.find({head.channels, head.frames});
            if (layout == planned.stream_of_channel.end()) continue;
            const auto channel = std::find(layout->second.begin(), layout->second.end(), stream.plan_stream);
            if (channel == layout->second.end()) continue;
            const auto key = std::make_tuple(stream.station, span.first_block, span.last_block);
            auto found = known.find(key);
            if (found == known.end()) {
                WINDOW_SPAN window_span;
                window_span.station = stream.station;
                window_span.first_block = span.first_block;
                window_span.last_block = span.last_block;
                window_span.frames = span.frames;
                window_span.channels = head.channels;
                window_span.samples = span.samples;
                window_span.first = first;
                window_span.end = end;
                window_span.start_us = span.start_us;
                found = known.emplace(key, plan.spans.size()).first;
                plan.spans.push_back(window_span);
            }
            // A part pairs the stream's slot in the request with its channel in the block; results
            // are filed by slot, counts are picked by channel.
            plan.spans[found->second].parts.push_back(
                {static_cast<int>(slot), static_cast<int>(channel - layout->second.begin())});
            // Added for each slot, although the span itself may be shared with others.
            plan.samples[slot] += end - first;
        }
    }
    // Spans were collected stream by stream; now they go in order of time, with station and block
    // to settle ties. Kept points are joined in this order, and read_spectrogram takes its rate
    // from the first span. Sorting must wait until the loop above is done, as known holds
    // positions in the list.
    std::stable_sort(plan.spans.begin(), plan.spans.end(), [](const WINDOW_SPAN& a, const WINDOW_SPAN& b) {
        return std::tie(a.start_us, a.station, a.first_block) < std::tie(b.start_us, b.station, b.first_block);
    });
    // With parts ordered by channel, read_envelopes can tell by a simple comparison whether the
    // counts can be used as read, and equal selections give equal part lists.
    for (WINDOW_SPAN& span : plan.spans) std::sort(span.parts.begin(), span.parts.end(), [](const auto& a, const auto& b) {
        return a.second < b.second;
    });
    return plan;
}

std::vector<uint8_t> stream_marks(const SERVE_INDEX& index, const INDEX_STREAM& stream, const plot::ENVELOPE& grid) {
    std::vector<uint8_t> marks(static_cast<std::size_t>(grid.columns), 0);
    const INDEX_STATION& station = index.station_of(stream);
    for (std::size_t k = 0; k < stream.spans.size(); ++k) {
        const INDEX_SPAN& span = stream.spans[k];
        if (k > 0) {
            // The break before it, as the stream clock judges it.
            const INDEX_SPAN& before = stream.spans[k - 1];
            const INDEX_BLOCK last = station.blocks[before.last_block];
            const INDEX_BLOCK next = station.blocks[span.first_block];
            // A new clock that has seen only the last block before the break is enough, since the
            // break depends on that block and the next one.
            streams::STREAM_CLOCK clock;
            clock.add(last.time_us, last.frames, last.channels);
            streams::STEP step = clock.classify(next.time_us, next.frames, next.channels);
            // A change of rate or channels may also come with a hole or an overlap. The times
            // decide which of the two is marked; when the next block starts exactly where the
            // clock ends, neither is.
            if (step == streams::STEP::rate_change || step == streams::STEP::channels_change) {
                if (next.time_us > clock.end_us()) step = streams::STEP::gap;
                else if (next.time_us < clock.end_us()) step = streams::STEP::overlap;
            }
            // Done before the test below that skips spans outside the window, because a gap can
            // cover the window while the span after it starts later.
            if (step == streams::STEP::gap) mark_span(grid, marks, clock.end_us(), next.time_us, plot::mark_gap);
            // Only the part both sides cover is marked, at most one block long.
            if (step == streams::STEP::overlap)
                mark_span(grid, marks, next.time_us, std::min(clock.end_us(), next.time_us + block_micros),
                          plot::mark_overlap);
        }
        if (span.end_us <= grid.start_us || span.start_us >= grid.end_us) continue;
        mark_span(grid, marks, std::max(span.start_us, grid.start_us), std::min(span.end_us, grid.end_us),
                  plot::mark_data);
        // Its blocks in the window whose time was counted.
        const std::size_t first = station.blocks.first_where(
            span.first_block, span.last_block + 1,
            [&grid](const INDEX_BLOCK& block) { return block.time_us + block_micros > grid.start_us; });
        // Searches on from first, so first and end bound the blocks that touch the grid; both are
        // equal when there are none.
        const std::size_t end = station.blocks.first_where(
            first, span.last_block + 1, [&grid](const INDEX_BLOCK& block) { return block.time_us >= grid.end_us; });
        mark_questionable(grid, marks, station.blocks, first, end);
    }
    return marks;
}

// An empty list means that this rate has no filter yet, which prepare_filter uses to design each
// rate once. The static list keeps the returned reference valid in that case.
const std::vector<signal::SECTION>& WINDOW_FILTER::sections_of(int32_t frames) const {
    for (const auto& [f, s] : sections)
        if (f == frames) return s;
    static const std::vector<signal::SECTION> none;
    return none;
}

// Without an entry the margin is 0 and a read is not widened.
int64_t WINDOW_FILTER::margin_of(int32_t frames) const {
    for (const auto& [f, m] : margins)
        if (f == frames) return m;
    return 0;
}

bool prepare_filter(const SERVE_INDEX& index, const WINDOW_PLAN& plan, const signal::FILTER_DESIGN& design,
                    WINDOW_FILTER& filter, std::string& problem) {
    // Clears an earlier design, so that sections of other corners cannot be taken for those of
    // this one.
    filter = WINDOW_FILTER{};
    filter.design = design;
    for (const WINDOW_SPAN& span : plan.spans) {
        if (!filter.sections_of(span.frames).empty()) continue;
        // A corner that suits one rate may be too high for another, so the design is tested
        // against each rate in the plan.
        const std::string wrong = signal::design_problem(design, span.rate_hz());
        if (!wrong.empty()) {
            // Any stream of the span has the offending rate; the first part is named to give the
            // user a channel to look at.
            const INDEX_STREAM& stream = index.streams[plan.streams[span.parts.front().first]];
            problem = wrong + " of " + stream.name.text();
            return false;
        }
        std::vector<signal::SECTION> sections = signal::butterworth_sections(design, span.rate_hz());
        // The margin is worked out while sections still holds the filter; the next line moves it
        // away. It is limited to most_margin_samples, so a very low corner cannot demand an
        // endless run of extra samples.
        filter.margins.push_back({span.frames, signal::transient_samples(sections, most_margin_samples)});
        filter.sections.push_back({span.frames, std::move(sections)});
    }
    return true;
}

// Cuts each range into pieces of at most the given length, the last one shorter: 0 to 600000 at
// 262144 gives tasks starting at 0, 262144 and 524288. Tasks keep the order of the ranges, which
// later merging in task order relies on.
std::vector<VALUE_TASK> chunk_tasks(const std::vector<std::pair<int64_t, int64_t>>& ranges, int64_t most) {
    std::vector<VALUE_TASK> tasks;
    // A step of zero or less would never reach the end of a range.
    most = std::max<int64_t>(most, 1);
    for (std::size_t s = 0; s < ranges.size(); ++s)
        for (int64_t first = ranges[s].first; first < ranges[s].second; first += most)
            tasks.push_back({s, first, std::min(ranges[s].second, first + most)});
    return tasks;
}

// Hands the consumer each part of each task as doubles, filtered if asked. Tasks run on several
// threads, so the consumer must keep its state per thread or per task; the parts of one task come
// one after another on the same thread.
bool read_values(const SERVE_INDEX& index, const WINDOW_PLAN& plan, const std::vector<VALUE_TASK>& tasks,
                 int64_t extra, const WINDOW_FILTER* filter, int threads, const VALUE_CONSUMER& consume,
                 std::string& error) {
    // What each task reads: its samples, `extra` after them and the
    // filter's margin on both sides, within its span.
    std::vector<std::pair<std::size_t, std::pair<int64_t, int64_t>>> reads;
    int64_t largest = 0;
    for (const VALUE_TASK& task : tasks) {
        const WINDOW_SPAN& span = plan.spans[task.span];
        const int64_t margin = filter ? filter->margin_of(span.frames) : 0;
        const int64_t r0 = std::max<int64_t>(0, task.first - margin);
        const int64_t r1 = std::min(span.samples, task.end + extra + margin);
        reads.push_back({task.span, {r0, r1}});
        // Bytes per sample: four for the count of each channel in the block and eight for the one
        // channel held as double at a time.
        largest = std::max(largest, (r1 - r0) * (4 * span.channels + 8));
    }
    LOCATION location;
    if (!locate(index, plan, reads, location, error)) return false;
    // The largest task decides for all. At 20 MB for it, 256 MiB allow 13 threads; one thread
    // always remains, even if its task alone is larger.
    if (filter != nullptr && largest > 0)
        threads = static_cast<int>(std::clamp<int64_t>(filter_memory / largest, 1, std::max(threads, 1)));

    std::vector<THREAD_STATE> states;
    // Sized after the thread count was lowered. run_tasks numbers its threads below this size, so
    // each has its own buffers, which it reuses from task to task.
    std::vector<std::vector<int32_t>> frames_of(static_cast<std::size_t>(std::max(threads, 1)));
    std::vector<std::vector<double>> values_of(frames_of.size());
    auto work = [&](std::size_t thread, std::size_t t) {
        const VALUE_TASK& task = tasks[t];
        const WINDOW_SPAN& span = plan.spans[task.span];
        const auto [r0, r1] = reads[t].second;
        if (r1 <= r0) return true;
        std::vector<int32_t>& frames = frames_of[thread];
        frames.resize(static_cast<std::size_t>((r1 - r0) * span.channels));
        // Points into the buffer already sized for the whole read; it must not be resized while
        // pieces are copied in.
        int32_t* into = frames.data();
        const bool read = read_pieces(index, location, states[thread], span, r0, r1,
                                      [&](int64_t, int64_t, int64_t count, const int32_t* counts) {
                                          std::copy(counts, counts + count * span.channels, into);
                                          into += count * span.channels;
                                      });
        if (!read) return false;
        std::vector<double>& values = values_of[thread];
        values.resize(static_cast<std::size_t>(r1 - r0));
        // The end of what the consumer gets: the extra samples belong to it, the filter's margin
        // does not, and the span's end limits both.
        const int64_t reach = std::min(span.samples, task.end + extra);
        for (std::size_t part = 0; part < span.parts.size(); ++part) {
            const int channel = span.parts[part].second;
            // Picks one channel out of the interleaved frames. The values are refilled for each
            // part, because the filter works in place and the frames must stay as read.
            for (int64_t i = 0; i < r1 - r0; ++i) values[i] = frames[i * span.channels + channel];
            // The filter is told at each side whether the data really ends there or was only cut
            // by the task, since only at a cut does the margin hold real neighbouring samples.
            if (filter != nullptr)
                signal::filter_both_ways(filter->sections_of(span.frames), values.data(), r1 - r0,
                                         r0 == 0 ? signal::EDGE::data_end : signal::EDGE::cut,
                                         r1 == span.samples ? signal::EDGE::data_end : signal::EDGE::cut,
                                         filter->margin_of(span.frames));
            // Skips the margin in front, so the consumer's first value is sample task.first. In
            // the example above that is offset 500 and a count of 1256; near a span's end the
            // count can be less than task and extra together.
            consume(thread, t, span, part, task.first, values.data() + (task.first - r0), reach - task.first);
        }
        return true;
    };
    return run_tasks(tasks.size(), threads, states, work, error);
}

// Two ways lead to the same result. With a filter or amplitudes the samples go through read_values
// channel by channel; otherwise the counts are folded straight from the blocks, several channels
// at once. In both, threads fill envelopes of their own that are merged at the end, and result is
// only complete when true is returned.
bool read_envelopes(const SERVE_INDEX& index, const WINDOW_PLAN& plan, int columns,
                    const std::vector<bool>& keep_points, const WINDOW_FILTER* filter, bool amplitudes, int threads,
                    WINDOW_ENVELOPES& result, std::string& error) {
    const std::size_t slots = plan.streams.size();
    result.envelopes.assign(slots, plot::make_envelope(plan.start_us, plan.end_us, columns, 1));
    result.points.assign(slots, {});
    // Histograms, sums and sample counts stay empty lists when amplitudes are not asked for, and
    // the merge below relies on that size.
    result.histograms.assign(amplitudes ? slots : 0, {});
    result.sums.assign(amplitudes ? slots : 0, std::vector<int64_t>(static_cast<std::size_t>(columns), 0));
    result.samples = result.sums;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const WINDOW_SPAN& span : plan.spans) ranges.push_back({span.first, span.end});
    const std::vector<VALUE_TASK> tasks = chunk_tasks(ranges, envelope_task_samples);
    // Points per task and part, joined in task order afterwards.
    std::vector<std::vector<std::vector<plot::POINT>>> task_points(tasks.size());
    auto keep_task_points = [&](std::size_t t, const WINDOW_SPAN& span, std::size_t part, int64_t sample,
                                int64_t block_time, int64_t frame, int64_t count, const int32_t* counts, int stride,
                                int channel) {
        // Indexed by slot, so keep_points needs an entry for each stream of the plan.
        if (!keep_points[static_cast<std::size_t>(span.parts[part].first)]) return;
        auto& points = task_points[t];
        if (points.size() < span.parts.size()) points.resize(span.parts.size());
        // The last value of a point is true only for the first sample of its span in the window,
        // which tells where a new stretch of points begins.
        for (int64_t f = 0; f < count; ++f)
            points[part].push_back({plot::frame_time(block_time, span.frames, frame + f), counts[f * stride + channel],
                                    sample + f == span.first});
    };
    // Tasks follow the sorted spans, so each slot's points are appended span by span. To be called
    // only after the threads have joined.
    const auto finish_points = [&] {
        for (std::size_t t = 0; t < tasks.size(); ++t) {
            const WINDOW_SPAN& span = plan.spans[tasks[t].span];
            for (std::size_t part = 0; part < task_points[t].size(); ++part) {
                auto& into = result.points[static_cast<std::size_t>(span.parts[part].first)];
                into.insert(into.end(), task_points[t][part].begin(), task_points[t][part].end());
            }
        }
    };

    if (filter != nullptr || amplitudes) {
        // The level of each slot's amplitudes first: the mean of its first
        // block in the window (at most a piece of it), read as below.
        std::vector<int32_t> levels(slots, 0);
        if (amplitudes) {
            // For each slot the task that opens its first span in the window. Slots sharing a span
            // share the task, which is added once.
            std::vector<VALUE_TASK> firsts;
            std::vector<bool> found(slots, false);
            for (const VALUE_TASK& task : tasks)
                for (const auto& [slot, channel] : plan.spans[task.span].parts)
                    if (!found[static_cast<std::size_t>(slot)] && task.first == plan.spans[task.span].first) {
                        found[static_cast<std::size_t>(slot)] = true;
                        if (firsts.empty() || firsts.back().span != task.span) firsts.push_back(task);
                    }
            // A task picked for one slot also carries the span's other slots, which may have their
            // level already from an earlier span; the first one found is kept.
            std::vector<bool> levelled(slots, false);
            auto level = [&](std::size_t, std::size_t, const WINDOW_SPAN& span, std::size_t part, int64_t first,
                             const double* values, int64_t count) {
                const auto slot = static_cast<std::size_t>(span.parts[part].first);
                if (levelled[slot]) return;
                levelled[slot] = true;
                // Only the rest of the first block counts: with 1200 frames a block and a first
                // sample of 1000, that is 200 samples.
                const int64_t n = std::min({count, span.frames - first % span.frames, piece_frames});
                int64_t sum = 0;
                for (int64_t i = 0; i < n; ++i) sum += rounded_count(values[i]);
                // Whole-number division, which drops the fraction; the level only sets where the
                // histogram is centred.
                if (n > 0) levels[slot] = static_cast<int32_t>(sum / n);
            };
            // One thread: a slot's first block is taken once, in span order.
            if (!read_values(index, plan, firsts, 0, filter, 1, level, error)) return false;
        }

        // Values (filtered, rounded to counts) into one envelope per thread
        // and slot, and with amplitudes their histograms and column sums.
        struct THREAD_VALUES {
            std::vector<plot::ENVELOPE> envelopes;
            std::vector<plot::AMPLITUDE_HISTOGRAM> histograms;
            std::vector<std::vector<int64_t>> sums, samples;
            std::vector<int32_t> rounded;
        };
        std::vector<THREAD_VALUES> per_thread(static_cast<std::size_t>(std::max(threads, 1)));
        auto consume = [&](std::size_t thread, std::size_t t, const WINDOW_SPAN& span, std::size_t part,
                           int64_t first, const double* values, int64_t count) {
            THREAD_VALUES& mine = per_thread[thread];
            // Set up by the thread itself at its first task. A thread that got none keeps empty
            // lists, which the merge passes over.
            if (mine.envelopes.empty()) {
                mine.envelopes.assign(slots, plot::make_envelope(plan.start_us, plan.end_us, columns, 1));
                if (amplitudes) {
                    mine.histograms.assign(slots, {});
                    // The same centre in each thread and later in the result, so that the
                    // histograms of a slot line up when they are merged.
                    for (std::size_t slot = 0; slot < slots; ++slot) mine.histograms[slot].set_centre(levels[slot]);
                    // Copied for their shape: the result's sums are all zero until the threads
                    // have joined, and are only read here.
                    mine.sums = result.sums;
                    mine.samples = result.samples;
                }
            }
            std::vector<int32_t>& counts = mine.rounded;
            counts.resize(static_cast<std::size_t>(count));
            for (int64_t i = 0; i < count; ++i) counts[i] = rounded_count(values[i]);
            const std::size_t slot = static_cast<std::size_t>(span.parts[part].first);
            const INDEX_STATION& station = index.stations[span.station];
            if (amplitudes) mine.histograms[slot].add(counts.data(), count, 1);
            // Split at block ends, because each block brings its own time for the samples in it.
            for (int64_t i = 0; i < count;) {
                const std::size_t block = span.first_block + static_cast<std::size_t>((first + i) / span.frames);
                const int64_t frame = (first + i) % span.frames;
                const int64_t run = std::min(count - i, span.frames - frame);
                const int64_t block_time = station.blocks[block].time_us;
                const int32_t* run_counts = counts.data() + i;
                plot::add_frames(mine.envelopes[slot], block_time, span.frames, frame, run, 1, run_counts);
                keep_task_points(t, span, part, first + i, block_time, frame, run, run_counts, 1, 0);
                if (amplitudes)
                    plot::for_each_column_run(mine.envelopes[slot], block_time, span.frames, frame, run,
                                              [&](int64_t column, int64_t column_frame, int64_t frames) {
                                                  // column_frame counts from the block's start, while
                                                  // run_counts begins at frame, hence the difference.
                                                  const int32_t* v = run_counts + (column_frame - frame);
                                                  int64_t sum = 0;
                                                  for (int64_t k = 0; k < frames; ++k) sum += v[k];
                                                  mine.sums[slot][static_cast<std::size_t>(column)] += sum;
                                                  mine.samples[slot][static_cast<std::size_t>(column)] += frames;
                                              });
                i += run;
            }
        };
        if (!read_values(index, plan, tasks, 0, filter, threads, consume, error)) return false;
        // Has to precede the merge, for the result's histograms were created without a centre.
        for (std::size_t slot = 0; slot < result.histograms.size(); ++slot) result.histograms[slot].set_centre(levels[slot]);
        for (const THREAD_VALUES& mine : per_thread)
            for (std::size_t slot = 0; slot < mine.envelopes.size(); ++slot) {
                plot::ENVELOPE& into = result.envelopes[slot];
                for (std::size_t at = 0; at < into.low.size(); ++at) {
                    // Minimum and maximum do not depend on the order of merging, and neither do
                    // the whole-number sums below, so the result is the same for any number of
                    // threads.
                    into.low[at] = std::min(into.low[at], mine.envelopes[slot].low[at]);
                    into.high[at] = std::max(into.high[at], mine.envelopes[slot].high[at]);
                }
                if (!amplitudes) continue;
                result.histograms[slot].merge(mine.histograms[slot]);
                for (std::size_t c = 0; c < result.sums[slot].size(); ++c) {
                    result.sums[slot][c] += mine.sums[slot][c];
                    result.samples[slot][c] += mine.samples[slot][c];
                }
            }
        finish_points();
        return true;
    }

    // Unfiltered: every channel a span holds folded at once from the frames
    // as read, into one envelope per thread and kind of span.
    std::vector<std::vector<std::pair<int, int>>> kinds;  // distinct part lists
    // For each span the number of its part list in kinds. Spans with the same slots and channels
    // share an envelope per thread, which keeps the number of envelopes small when a stream has
    // many breaks.
    std::vector<std::size_t> kind_of(plan.spans.size());
    for (std::size_t s = 0; s < plan.spans.size(); ++s) {
        const auto found = std::find(kinds.begin(), kinds.end(), plan.spans[s].parts);
        kind_of[s] = static_cast<std::size_t>(found - kinds.begin());
        if (found == kinds.end()) kinds.push_back(plan.spans[s].parts);
    }
    std::vector<std::pair<std::size_t, std::pair<int64_t, int64_t>>> reads;
    // Exactly the tasks' samples: without a filter no margin is needed.
    for (const VALUE_TASK& task : tasks) reads.push_back({task.span, {task.first, task.end}});
    LOCATION location;
    if (!locate(index, plan, reads, location, error)) return false;
    struct THREAD_ENVELOPES {
        // Null until the thread meets a span of that kind.
        std::vector<std::unique_ptr<plot::ENVELOPE>> kinds;
        std::vector<int32_t> packed;
    };
    // The same bound run_tasks applies, so its thread numbers fit per_thread.
    const auto used = static_cast<std::size_t>(std::clamp<int64_t>(threads, 1, std::max<int64_t>(tasks.size(), 1)));
    std::vector<THREAD_ENVELOPES> per_thread(used);
    std::vector<THREAD_STATE> states;
    auto work = [&](std::size_t thread, std::size_t t) {
        const VALUE_TASK& task = tasks[t];
        const WINDOW_SPAN& span = plan.spans[task.span];
        THREAD_ENVELOPES& mine = per_thread[thread];
        if (mine.kinds.size() < kinds.size()) mine.kinds.resize(kinds.size());
        auto& envelope = mine.kinds[kind_of[task.span]];
        const int kept = static_cast<int>(span.parts.size());
        if (!envelope)
            envelope = std::make_unique<plot::ENVELOPE>(plot::make_envelope(plan.start_us, plan.end_us, columns, kept));
        bool in_order = true;  // the parts are the block's first channels, in order
        // True for channels 0 and 1 of 3: these can be folded from the frames as read, stepping
        // over the third. Channels 0 and 2 are not in order and have to be packed.
        for (int k = 0; k < kept; ++k) in_order = in_order && span.parts[k].second == k;
        // Sample number in the span of the piece being read; it is moved on by each piece's count,
        // since the callback is given only block time and frame.
        int64_t sample = task.first;
        return read_pieces(index, location, states[thread], span, task.first, task.end,
                           [&](int64_t block_time, int64_t frame, int64_t count, const int32_t* counts) {
                               if (in_order) {
                                   plot::add_frames(*envelope, block_time, span.frames, frame, count, span.channels,
                                                    counts);
                               } else {
                                   // Packed frames hold the selected channels only. For channels 0
                                   // and 2 of 3, frame f goes from places 3f and 3f + 2 to 2f and
                                   // 2f + 1.
                                   mine.packed.resize(static_cast<std::size_t>(count * kept));
                                   for (int64_t f = 0; f < count; ++f)
                                       for (int k = 0; k < kept; ++k)
                                           mine.packed[f * kept + k] = counts[f * span.channels + span.parts[k].second];
                                   plot::add_frames(*envelope, block_time, span.frames, frame, count, kept,
                                                    mine.packed.data());
                               }
                               // Points are taken from the counts as read, not from the packed
                               // ones, so stride and channel are those of the block.
                               for (std::size_t part = 0; part < span.parts.size(); ++part)
                                   keep_task_points(t, span, part, sample, block_time, frame, count, counts,
                                                    span.channels, span.parts[part].second);
                               sample += count;
                           });
    };
    if (!run_tasks(tasks.size(), static_cast<int>(used), states, work, error)) return false;
    for (const THREAD_ENVELOPES& mine : per_thread)
        for (std::size_t k = 0; k < mine.kinds.size(); ++k) {
            if (!mine.kinds[k]) continue;
            const plot::ENVELOPE& envelope = *mine.kinds[k];
            for (std::size_t part = 0; part < kinds[k].size(); ++part) {
                // A slot can occur in several kinds, for example when its channel moved between
                // blocks of different layout, so the envelopes are merged into the slot and not
                // assigned.
                plot::ENVELOPE& into = result.envelopes[static_cast<std::size_t>(kinds[k][part].first)];
                for (int c = 0; c < columns; ++c) {
                    into.low[c] = std::min(into.low[c], envelope.low_at(c, static_cast<int>(part)));
                    into.high[c] = std::max(into.high[c], envelope.high_at(c, static_cast<int>(part)));
                }
            }
        }
    finish_points();
    return true;
}

namespace {

// Tasks over frames sorted by start: frames close together share a task,
// so that a sparse spectrogram reads only around its frames.
std::vector<VALUE_TASK> frame_tasks(std::size_t span, const std::vector<int64_t>& starts, int64_t join, int64_t most) {
    // Needs the starts in ascending order. A task's range covers frame starts, not the samples the
    // frames reach. With join 256, starts 0, 128 and 600 give the tasks 0 to 129 and 600 to 601,
    // as long as neither exceeds the most allowed.
    std::vector<VALUE_TASK> tasks;
    for (const int64_t start : starts) {
        if (!tasks.empty() && start - (tasks.back().end - 1) <= join && start + 1 - tasks.back().first <= most)
            tasks.back().end = start + 1;
        else
            tasks.push_back({span, start, start + 1});
    }
    return tasks;
}

}  // namespace

// Places frames on the columns, sums their power per column and row in each task, and turns the
// mean into decibels. The plan must be of one stream: the consumer below takes no notice of the
// part and would overwrite one stream's sums with the next one's.
bool read_spectrogram(const SERVE_INDEX& index, const WINDOW_PLAN& plan, int window, int columns,
                      const WINDOW_FILTER* filter, int threads, WINDOW_SPECTROGRAM& result, std::string& error) {
    result = WINDOW_SPECTROGRAM{};
    const int rows = window / 2 + 1;
    result.window = window;
    result.columns = columns;
    result.rows = rows;
    // One rate: the stream's at the window's first sample.
    int32_t frames = 0;
    if (!plan.spans.empty()) frames = plan.spans.front().frames;
    else if (!plan.streams.empty() && !index.streams[plan.streams.front()].spans.empty())
        frames = index.streams[plan.streams.front()].spans.front().frames;
    result.frames = frames;
    // A block holds one minute, so 6000 frames mean 100 samples a second.
    const double rate = frames / 60.0;

    // Used only for the time of the columns' edges; nothing is folded into it.
    const plot::ENVELOPE grid = plot::make_envelope(plan.start_us, plan.end_us, columns, 1);
    std::vector<std::vector<signal::FRAME_PLACE>> places(plan.spans.size());
    std::vector<VALUE_TASK> tasks;
    for (std::size_t s = 0; s < plan.spans.size(); ++s) {
        const WINDOW_SPAN& span = plan.spans[s];
        // Frequencies of another rate would not fit the rows, so such spans are left out and add
        // no frames to their columns.
        if (span.frames != frames) continue;
        const INDEX_STATION& station = index.stations[span.station];
        // Sample numbers at the edges of the columns, one more than there are columns, counted
        // within the span.
        std::vector<int64_t> boundaries;
        for (int64_t c = 0; c <= columns; ++c)
            boundaries.push_back(span_samples_before(station, span.first_block, span.last_block, span.frames,
                                                     plot::column_start(grid, c)));
        places[s] = signal::place_frames(boundaries, span.samples, window, most_frames_per_column);
        // In order of start, as frame_tasks and the searches in consume need it; the order among
        // columns is not relied on.
        std::stable_sort(places[s].begin(), places[s].end(),
                         [](const auto& a, const auto& b) { return a.start < b.start; });
        std::vector<int64_t> starts;
        for (const signal::FRAME_PLACE& place : places[s]) starts.push_back(place.start);
        const int64_t margin = filter ? filter->margin_of(span.frames) : 0;
        // Frames no farther apart than two margins and a window would read overlapping or touching
        // samples, so reading them together costs nothing extra.
        for (const VALUE_TASK& task : frame_tasks(s, starts, 2 * margin + window, spectral_task_samples))
            tasks.push_back(task);
    }
    // Per task, the power sums of the columns its frames fall in, merged
    // in task order.
    struct TASK_SUMS {
        // The sums cover only the columns from here on that the task touches, not the whole
        // picture, which keeps many small tasks cheap.
        int first_column = 0;
        std::vector<double> sums;  // by column, then row
        std::vector<int> frames;
    };
    std::vector<TASK_SUMS> task_sums(tasks.size());
    // One per thread, made at the thread's first task and used again for later ones.
    std::vector<std::unique_ptr<signal::FRAME_POWER>> powers(static_cast<std::size_t>(std::max(threads, 1)));
    auto consume = [&](std::size_t thread, std::size_t t, const WINDOW_SPAN&, std::size_t, int64_t first,
                       const double* values, int64_t) {
        if (!powers[thread]) powers[thread] = std::make_unique<signal::FRAME_POWER>(window);
        const VALUE_TASK& task = tasks[t];
        const std::vector<signal::FRAME_PLACE>& span_places = places[task.span];
        // The task's range of starts finds its frames again in the sorted places; frames with
        // equal starts always lie in the same task.
        auto begin = std::lower_bound(span_places.begin(), span_places.end(), task.first,
                                      [](const auto& p, int64_t start) { return p.start < start; });
        auto end = std::lower_bound(begin, span_places.end(), task.end,
                                    [](const auto& p, int64_t start) { return p.start < start; });
        if (begin == end) return;
        // Lowest and highest column are searched for, since frames sorted by start need not be
        // sorted by column.
        int low = begin->column, high = begin->column;
        for (auto p = begin; p != end; ++p) low = std::min(low, p->column), high = std::max(high, p->column);
        TASK_SUMS& sums = task_sums[t];
        sums.first_column = low;
        sums.sums.assign(static_cast<std::size_t>(high - low + 1) * rows, 0.0);
        sums.frames.assign(static_cast<std::size_t>(high - low + 1), 0);
        for (auto p = begin; p != end; ++p) {
            // The values begin at sample task.first, so the frame starts at the difference. Its
            // window of samples is there because the read below asks for a whole window after each
            // task's last start.
            powers[thread]->add_power(values + (p->start - first),
                                      &sums.sums[static_cast<std::size_t>(p->column - low) * rows]);
            ++sums.frames[p->column - low];
        }
    };
    if (!read_values(index, plan, tasks, window, filter, threads, consume, error)) return false;
    std::vector<double> sums(static_cast<std::size_t>(columns) * rows, 0.0);
    result.frame_counts.assign(static_cast<std::size_t>(columns), 0);
    // Adding in task order matters for doubles: the rounding, and so the picture, stays the same
    // however the tasks fell to the threads.
    for (const TASK_SUMS& task : task_sums)
        for (std::size_t c = 0; c < task.frames.size(); ++c) {
            const std::size_t column = task.first_column + c;
            result.frame_counts[column] += task.frames[c];
            for (int k = 0; k < rows; ++k) sums[column * rows + k] += task.sums[c * rows + k];
        }

    const signal::FRAME_POWER scale(window);
    result.power_db.reserve(static_cast<std::size_t>(columns) * rows);
    // The result goes row by row, frequency 0 first, while the sums lie column by column; the
    // value of row k and column c ends at k * columns + c.
    for (int k = 0; k < rows; ++k)
        for (int c = 0; c < columns; ++c) {
            const int count = result.frame_counts[c];
            // A column without a frame gets no_power, which keeps it apart from a column of very
            // quiet data.
            if (count == 0) {
                result.power_db.push_back(no_power);
                continue;
            }
            // The mean over the column's frames, so columns with few and with many frames can be
            // compared.
            const double density = signal::power_density(sums[static_cast<std::size_t>(c) * rows + k] / count, k, scale, rate);
            result.power_db.push_back(
                density > 0 ? static_cast<int32_t>(std::max<long>(std::lround(10 * std::log10(density)), -999)) : -999);
        }
    for (int k = 0; k < rows; ++k) result.frequencies_hz.push_back(signal::bin_frequency(k, window, rate));
    // The middle of each column, halfway between its start and the start of the next.
    for (int c = 0; c < columns; ++c)
        result.times_us.push_back((plot::column_start(grid, c) + plot::column_start(grid, c + 1)) / 2);
    return true;
}

}  // namespace vesk::serve

// Summaries of recordings from their heads, one file per thread at a time.
#include "file_summary.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <iterator>
#include <optional>
#include <thread>

#include "recording/start_time.h"
#include "recording_kind.h"
#include "skip_reason.h"
#include "stream_clock.h"

namespace vesk::scan {

// Reads the block heads of recordings and folds them into runs, from which the small methods work
// out their answers anew at each call. summarize_file walks one file; summarize_files shares the
// paths out among threads and puts each summary in the slot of its path. The earliest start and
// latest end are sought over all runs, because file order need not be time order.
int64_t FILE_SUMMARY::start_us() const {
    int64_t start = runs.empty() ? 0 : runs.front().start_us;
    for (const BLOCK_RUN& run : runs) start = std::min(start, run.start_us);
    return start;
}

// Begins with the first run's end and not with 0, which would win over times before 1970.
int64_t FILE_SUMMARY::end_us() const {
    int64_t end = runs.empty() ? 0 : runs.front().end_us();
    for (const BLOCK_RUN& run : runs) end = std::max(end, run.end_us());
    return end;
}

// Points into `runs`, so it holds only while that vector is unchanged.
const BLOCK_RUN* FILE_SUMMARY::past_reach() const {
    for (const BLOCK_RUN& run : runs)
        if (run.past_reach) return &run;
    return nullptr;
}

int64_t FILE_SUMMARY::blocks_of(BLOCK_TIME kind) const {
    int64_t count = 0;
    for (const BLOCK_RUN& run : runs)
        if (run.time == kind) count += run.blocks;
    return count;
}

namespace {

// A block starts a new run where the stream clock sees no continuation
// after the run's last block, or where its kind of time or the plug-in's
// reach change.
void add_to_runs(FILE_SUMMARY& summary, int64_t index, int64_t position, int64_t time_us, int32_t frames,
                 int channels, BLOCK_TIME time, bool past_reach) {
    BLOCK_RUN* run = summary.runs.empty() ? nullptr : &summary.runs.back();
    bool continues = false;
    if (run != nullptr && run->time == time && run->past_reach == past_reach) {
        streams::STREAM_CLOCK clock;
        clock.add(run->last_start_us, run->frames, run->channels);
        continues = clock.classify(time_us, frames, channels) == streams::STEP::continues;
    }
    if (!continues) {
        summary.runs.push_back({index, 0, position, time_us, time_us, frames, channels, time, past_reach});
        run = &summary.runs.back();
    }
    ++run->blocks;
    run->last_start_us = time_us;
    ++summary.blocks;
}

}  // namespace

int64_t block_time(const FILE_SUMMARY& summary, int64_t block) {
    const auto after = std::upper_bound(summary.rows.begin(), summary.rows.end(), block,
                                        [](int64_t b, const BLOCK_ROW& row) { return b < row.first_block; });
    return std::prev(after)->time_of(block);
}

void add_block(FILE_SUMMARY& summary, const READER_BLOCK& block, int64_t stride, bool past_reach) {
    add_to_runs(summary, block.index, block.position, block.time_us, block.frames, block.channels, block.time,
                past_reach);
    add_to_rows(summary.rows, block, stride, past_reach);
}

void expand_rows(FILE_SUMMARY& summary) {
    summary.runs.clear();
    summary.blocks = 0;
    for (const BLOCK_ROW& row : summary.rows) {
        if (row.blocks <= 0) continue;
        add_to_runs(summary, row.first_block, row.position, row.start_us, row.frames, row.channels, row.time,
                    row.past_reach);
        // Each later block of the row starts exactly where the one before
        // ended, with its shape and kind of time: the stream clock takes it
        // as going on, so the run of the row's first block takes them all.
        BLOCK_RUN& run = summary.runs.back();
        run.blocks += row.blocks - 1;
        run.last_start_us = row.time_of(row.end_block() - 1);
        summary.blocks += row.blocks - 1;
    }
}

FILE_SUMMARY summarize_file(const std::string& path) {
    FILE_SUMMARY summary;
    summary.path = path;
    RECORDING_READER reader;
    if (!reader.open(path, summary.error)) return summary;
    summary.bytes = reader.size();
    summary.has_time = reader.has_time();

    // One head read per block. The plug-in's walk stops at the first block
    // it does not reach whole, so every block after that one lies past it
    // too.
    bool past_reach = false;
    READER_BLOCK block;
    while (reader.next(block)) {
        past_reach = past_reach || !within_plugin_reach(block.position, block.head);
        add_block(summary, block, data_stride(block.head), past_reach);
    }
    summary.end = reader.end();
    summary.end_position = reader.end_position();
    if (summary.end == WALK_END::wrong_magic && summary.end_position == 1)
        summary.not_recording = tool::not_a_recording_text(path);

    std::optional<int64_t> first_valid;
    if (reader.has_time()) first_valid = reader.first_time_ns();
    summary.skip_reason = tool::skip_reason(scan_recording(path), first_valid);
    return summary;
}

std::vector<FILE_SUMMARY> summarize_files(const std::vector<std::string>& paths, int jobs) {
    std::vector<FILE_SUMMARY> summaries(paths.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        // The atomic counter gives each index to one thread, so the slots need no lock.
        for (std::size_t i = next++; i < paths.size(); i = next++) {
            // An exception that left a thread's function would end the program; here it becomes
            // the error of its one file.
            try {
                summaries[i] = summarize_file(paths[i]);
            } catch (const std::exception& e) {
                summaries[i] = FILE_SUMMARY{};
                summaries[i].path = paths[i];
                summaries[i].error = e.what();
            }
        }
    };
    // Never more threads than paths: 8 jobs for 3 paths give 3. Jobs of 0 or less give 1, and so
    // does an empty list, whose upper bound is raised to 1.
    const std::size_t threads = std::clamp<std::size_t>(static_cast<std::size_t>(std::max(jobs, 1)), 1,
                                                        std::max<std::size_t>(paths.size(), 1));
    std::vector<std::thread> pool;
    // Counts from 1 because the calling thread works as well: 4 threads start 3 here.
    for (std::size_t t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    // The workers write into `summaries` and read `paths`, so all must have ended before the
    // return.
    for (std::thread& thread : pool) thread.join();
    return summaries;
}

}  // namespace vesk::scan

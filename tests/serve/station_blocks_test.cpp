// A station's blocks kept as runs against the same blocks kept one by one:
// every block, the runs rows make, the halving over them, copies; and a
// station indexed row by row against the block-by-block walk the
// conversion makes (unwritable_block and the stream clock for every
// block), for rows that break every way and rows across the years 1900
// and 9999.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sample_times.h"
#include "serve_index.h"
#include "station_plan.h"
#include "stream_clock.h"

namespace vesk::serve {
namespace {

// Times here are whole microseconds since 1970 UTC, so a start can be moved by a single
// microsecond and compared exactly.
constexpr int64_t second_us = 1000000;
// The step between the blocks of a row: block k starts k minutes after the row does.
constexpr int64_t minute_us = 60 * second_us;
constexpr int64_t t0_us = int64_t{1766361600} * second_us;  // 2025-12-22 00:00:00 UTC

// Blocks handed to STATION_BLOCKS::add_row.
struct ROW {
    // Time of the row's first block; the others follow a minute apart.
    int64_t start_us;
    // May be zero: such a row adds no block and must not break the run around it.
    std::size_t count;
    int32_t frames;
    int channels;
    bool questionable;
};

// The reference the runs are held to: each row is written out as separate blocks with no joining,
// so a row with a count of zero leaves nothing behind.
std::vector<INDEX_BLOCK> one_by_one(const std::vector<ROW>& rows) {
    std::vector<INDEX_BLOCK> blocks;
    for (const ROW& row : rows)
        for (std::size_t k = 0; k < row.count; ++k)
            blocks.push_back({row.start_us + static_cast<int64_t>(k) * minute_us, row.frames, row.channels,
                              row.questionable});
    return blocks;
}

// Hands over whole rows and leaves it to add_row to decide whether a row extends the last run or
// opens a new one.
STATION_BLOCKS as_runs(const std::vector<ROW>& rows) {
    STATION_BLOCKS blocks;
    for (const ROW& row : rows) blocks.add_row(row.start_us, row.count, row.frames, row.channels, row.questionable);
    return blocks;
}

struct RUNS_CASE {
    const char* name;
    std::vector<ROW> rows;
    // Runs expected after joining. A row joins the last run only if it starts exactly a minute
    // after that run's last block and has the same frames, channels and questionable flag.
    std::size_t runs;
};

// In the last case blocks start at minutes 0, 1 and 3: the second joins the first, the third
// leaves a gap, so two runs. The overlapping row starts at minute 9, where the first row's last
// block also starts; both blocks are kept, which makes 20 blocks in two runs.
const std::vector<RUNS_CASE> runs_cases = {
    {"one row", {{t0_us, 60, 600, 3, false}}, 1},
    {"rows that go on exactly, as hourly files do",
     {{t0_us, 60, 600, 3, false}, {t0_us + 60 * minute_us, 60, 600, 3, false}, {t0_us + 120 * minute_us, 1, 600, 3, false}},
     1},
    {"a row a microsecond late", {{t0_us, 10, 600, 3, false}, {t0_us + 10 * minute_us + 1, 10, 600, 3, false}}, 2},
    {"a row that overlaps", {{t0_us, 10, 600, 3, false}, {t0_us + 9 * minute_us, 10, 600, 3, false}}, 2},
    {"another rate", {{t0_us, 10, 600, 3, false}, {t0_us + 10 * minute_us, 10, 1200, 3, false}}, 2},
    {"another channel count", {{t0_us, 10, 600, 3, false}, {t0_us + 10 * minute_us, 10, 600, 2, false}}, 2},
    {"counted times", {{t0_us, 10, 600, 3, false}, {t0_us + 10 * minute_us, 2, 600, 3, true}, {t0_us + 12 * minute_us, 5, 600, 3, false}}, 3},
    {"an empty row between", {{t0_us, 10, 600, 3, false}, {t0_us, 0, 1, 1, true}, {t0_us + 10 * minute_us, 3, 600, 3, false}}, 1},
    {"blocks one by one", {{t0_us, 1, 600, 1, false}, {t0_us + minute_us, 1, 600, 1, false}, {t0_us + 3 * minute_us, 1, 600, 1, false}}, 2},
};

TEST(StationBlocks, EveryBlockIsTheOneKeptOneByOne) {
    for (const RUNS_CASE& test : runs_cases) {
        const std::vector<INDEX_BLOCK> expected = one_by_one(test.rows);
        const STATION_BLOCKS blocks = as_runs(test.rows);
        // Stops here on a wrong size, since the loop below indexes both by the same number.
        ASSERT_EQ(blocks.size(), expected.size()) << test.name;
        EXPECT_EQ(blocks.run_count(), test.runs) << test.name;
        for (std::size_t b = 0; b < expected.size(); ++b) EXPECT_EQ(blocks[b], expected[b]) << test.name << ", block " << b;
        // The runs tile the blocks.
        for (std::size_t r = 0; r < blocks.run_count(); ++r) {
            // No run is empty, and run_end is one past the run's last block. Looking up the first
            // and the last block of a run must both lead back to it, which catches a search that
            // is off by one at a border.
            EXPECT_LT(blocks.run(r).first, blocks.run_end(r)) << test.name;
            EXPECT_EQ(blocks.run_of(blocks.run(r).first), r) << test.name;
            EXPECT_EQ(blocks.run_of(blocks.run_end(r) - 1), r) << test.name;
        }
        // Taken block by block, the same runs.
        STATION_BLOCKS pushed;
        // The empty row never reaches this loop, as it has no blocks, so equality also demands
        // that add_row keeps no trace of it.
        for (const INDEX_BLOCK& block : expected) pushed.push_back(block);
        EXPECT_TRUE(pushed == blocks) << test.name;
    }
}

// Compares first_where with a plain linear search for every range within the 33 blocks, empty
// ranges included. Halving needs a test that stays true once it is true, hence the rising times.
TEST(StationBlocks, HalvingFindsTheFirstBlockATestHoldsAt) {
    // Times that rise throughout: rows with gaps and a row a microsecond late.
    const std::vector<ROW> rows = {{t0_us, 7, 600, 3, false},
                                   {t0_us + 10 * minute_us, 1, 600, 3, false},
                                   {t0_us + 11 * minute_us + 1, 20, 600, 3, true},
                                   {t0_us + 40 * minute_us, 5, 1200, 3, false}};
    const std::vector<INDEX_BLOCK> expected = one_by_one(rows);
    const STATION_BLOCKS blocks = as_runs(rows);
    // The gaps, the extra microsecond and the new rate must keep all four rows apart, so that the
    // search has run borders to cross.
    ASSERT_EQ(blocks.run_count(), 4u);
    for (std::size_t first = 0; first <= expected.size(); ++first)
        for (std::size_t end = first; end <= expected.size(); ++end)
            for (int64_t minutes = -1; minutes <= 46; ++minutes) {
                // Minutes -1 to 46 reach before the first block and past the last one at minute
                // 44, so there are searches where every block holds and where none does.
                const int64_t at_us = t0_us + minutes * minute_us;
                // Strictly later: for minute 10 the block at minute 10 does not count, and the
                // answer over the whole range is block 8, at minute 11 and a microsecond.
                const auto later = [at_us](const INDEX_BLOCK& block) { return block.time_us > at_us; };
                // Ends at end when no block in the range holds, and first_where must return the
                // same.
                std::size_t linear = first;
                while (linear < end && !later(expected[linear])) ++linear;
                ASSERT_EQ(blocks.first_where(first, end, later), linear)
                    << "blocks " << first << " to " << end << ", after minute " << minutes;
            }
}

// Growing the original touches its last run in place and then adds another; if the copy shared
// that storage, its size or its last run would change with it.
TEST(StationBlocks, ACopyKeepsItsBlocksWhenTheOtherTakesMore) {
    STATION_BLOCKS first = as_runs({{t0_us, 10, 600, 3, false}});
    const STATION_BLOCKS copy = first;
    first.add_row(t0_us + 10 * minute_us, 5, 600, 3, false);   // goes on in the last run
    first.add_row(t0_us + 30 * minute_us, 5, 600, 3, false);   // a run of its own
    EXPECT_EQ(copy.size(), 10u);
    EXPECT_EQ(copy.run_count(), 1u);
    EXPECT_EQ(copy[9].time_us, t0_us + 9 * minute_us);
    EXPECT_EQ(first.size(), 20u);
    EXPECT_EQ(first.run_count(), 2u);
    // Blocks 0 to 14 are minutes 0 to 14 in the first run; blocks 15 to 19 start at minute 30, so
    // block 19 is at minute 34.
    EXPECT_EQ(first[19].time_us, t0_us + 34 * minute_us);
    EXPECT_FALSE(first == copy);
}

// A file of rows as the index knows it, reading nothing.
scan::FILE_SUMMARY summary_of(const std::string& path, const std::vector<BLOCK_ROW>& rows) {
    scan::FILE_SUMMARY summary;
    summary.path = path;
    summary.has_time = true;
    // Positions count from 1, so the file's size is the next free position less one.
    int64_t position = 1;
    // Takes each row by value because the block number, position and stride are filled in here,
    // whatever the caller left in them.
    for (BLOCK_ROW row : rows) {
        // Block numbers run on through the file's rows, each row starting where the one before
        // ended.
        row.first_block = summary.rows.empty() ? 0 : summary.rows.back().end_block();
        row.position = position;
        // Widened before multiplying: the row of 715827883 frames gives 2147483649 for three bytes
        // a sample, just past what 32 bits hold. An ordinary row of 600 frames and one channel
        // gets 80 + 1800 = 1880.
        row.stride = 80 + int64_t{row.frames} * row.channels * 3;
        position += row.blocks * row.stride;
        summary.rows.push_back(row);
    }
    summary.bytes = position - 1;
    summary.end = WALK_END::end_of_file;
    summary.end_position = position;
    scan::expand_rows(summary);
    return summary;
}

// Sets only what a case varies; summary_of must still place the row in its file before it is used.
BLOCK_ROW row_at(int64_t start_us, int64_t blocks, int32_t frames = 600, int channels = 1,
                 BLOCK_TIME time = BLOCK_TIME::stored) {
    BLOCK_ROW row;
    row.blocks = blocks;
    row.start_us = start_us;
    row.frames = frames;
    row.channels = channels;
    row.time = time;
    return row;
}

// The station's blocks and each stream's spans as the conversion meets
// them, block by block: what the index must keep, however it keeps it.
struct WALKED {
    // Holds the writable blocks of all the station's files in plan order; the block numbers in the
    // spans are indexes into this list.
    std::vector<INDEX_BLOCK> blocks;
    std::vector<std::vector<INDEX_SPAN>> spans;  // by the plan's streams
};

// Walks the plan's first station only, so the caller must make sure there is just one. Each stream
// has its own clock and spans, and one block may feed several streams.
WALKED walk_block_by_block(const mseed::CONVERT_PLAN& plan) {
    const mseed::PLANNED_STATION& planned = plan.stations.front();
    WALKED walked;
    walked.spans.resize(plan.streams.size());
    std::vector<streams::STREAM_CLOCK> clocks(plan.streams.size());
    for (const int f : planned.files) {
        for (const BLOCK_ROW& row : plan.files[f].rows) {
            for (int64_t k = row.first_block; k < row.end_block(); ++k) {
                const int64_t time_us = row.time_of(k);
                // An empty answer means the block can be written. A skipped block takes no number,
                // so the blocks after it close up.
                if (!mseed::unwritable_block(row.channels, row.frames, time_us).empty()) continue;
                const auto key = planned.stream_of_channel.find({row.channels, row.frames});
                if (key == planned.stream_of_channel.end()) continue;
                // The number is taken before the push, so it is the index of this very block.
                const std::size_t b = walked.blocks.size();
                walked.blocks.push_back({time_us, row.frames, row.channels, row.time != BLOCK_TIME::stored});
                for (const int s : key->second) {
                    // A negative entry stands for no stream; the block itself has already been
                    // kept.
                    if (s < 0) continue;
                    std::vector<INDEX_SPAN>& spans = walked.spans[s];
                    // Classified before it is added, because the question is how the block follows
                    // what the stream held until now.
                    const streams::STEP step = clocks[s].classify(time_us, row.frames, row.channels);
                    clocks[s].add(time_us, row.frames, row.channels);
                    // A span covers consecutive blocks, so it also breaks when blocks of another
                    // kind came between, even if the clock sees the time go on. The empty check
                    // comes first because back() needs an element.
                    if (spans.empty() || step != streams::STEP::continues || spans.back().last_block + 1 != b) {
                        INDEX_SPAN span;
                        span.first_block = b;
                        span.start_us = time_us;
                        span.frames = row.frames;
                        spans.push_back(span);
                    }
                    // Done for new and continued spans alike: the end moves to just past this
                    // block's last sample and the samples add up.
                    spans.back().last_block = b;
                    spans.back().end_us = time_us + streams::sample_offset_us(row.frames, row.frames);
                    spans.back().samples += row.frames;
                }
            }
        }
    }
    return walked;
}

struct ROWS_CASE {
    const char* name;
    std::vector<std::vector<BLOCK_ROW>> files;  // ROWS.001, ROWS.002, ...
    // Worked out by hand, so the index and the walk cannot pass by agreeing on a wrong number of
    // blocks.
    std::size_t blocks;                          // those that can be written
};

const int64_t late_us = mseed::latest_record_us;  // just after the end of the year 9999
const int64_t early_us = mseed::earliest_record_us;

// At 600 frames a minute a sample lasts 100000 microseconds, so 49999 late is under half a sample
// and a further 50001 is over it. For the year 9999, the row starts 3 minutes and 7 microseconds
// before the limit: its first three blocks end in time, the fourth starts 7 microseconds before
// the limit and is dropped with the two after it.
const std::vector<ROWS_CASE> rows_cases = {
    {"hourly files that go on exactly",
     {{row_at(t0_us, 60)}, {row_at(t0_us + 60 * minute_us, 60)}, {row_at(t0_us + 120 * minute_us, 60)}},
     180},
    {"a row within half a sample of the one before, and one past it",
     {{row_at(t0_us, 5), row_at(t0_us + 5 * minute_us + 49999, 5), row_at(t0_us + 10 * minute_us + 49999 + 50001, 5)}},
     15},
    {"a gap, an overlap and a file inside another",
     {{row_at(t0_us, 10), row_at(t0_us + 12 * minute_us, 10)}, {row_at(t0_us + 20 * minute_us, 10)},
      {row_at(t0_us + 3 * minute_us, 2)}},
     32},
    {"the rate and the channel count change, then back",
     {{row_at(t0_us, 4, 600, 3), row_at(t0_us + 4 * minute_us, 4, 1200, 3), row_at(t0_us + 8 * minute_us, 4, 1200, 2),
       row_at(t0_us + 12 * minute_us, 4, 600, 3)}},
     16},
    {"blocks counted back and following, as rows of their own",
     {{row_at(t0_us, 2, 600, 1, BLOCK_TIME::counted_back), row_at(t0_us + 2 * minute_us, 3),
       row_at(t0_us + 5 * minute_us, 2, 600, 1, BLOCK_TIME::following), row_at(t0_us + 7 * minute_us, 3)}},
     10},
    {"rows without samples and of a rate miniSEED cannot carry",
     {{row_at(t0_us, 3), row_at(t0_us + 3 * minute_us, 2, 0, 1), row_at(t0_us + 5 * minute_us, 2, 715827883, 1),
       row_at(t0_us + 7 * minute_us, 3)}},
     6},
    // The last minute that can be written starts a minute before the end.
    {"a row across the end of the year 9999", {{row_at(late_us - 3 * minute_us - 7, 6)}}, 3},
    {"a row across the start of the year 1900",
     {{row_at(early_us - 2 * minute_us + 11, 5), row_at(early_us + 3 * minute_us + 11, 2)}},
     5},
    {"rows across both ends, in two files", {{row_at(early_us - minute_us, 3)}, {row_at(late_us - 2 * minute_us, 4)}}, 4},
};

TEST(StationRows, TheIndexOfRowsIsTheWalkOfTheirBlocks) {
    for (const ROWS_CASE& test : rows_cases) {
        scan::ARCHIVE_SCAN archive;
        for (std::size_t f = 0; f < test.files.size(); ++f) {
            // The files differ only in the extension, so grouping by file name must bring them
            // together as one station.
            const std::string path = "rows/ROWS.00" + std::to_string(f + 1);
            archive.found.files.push_back(path);
            archive.files.push_back(summary_of(path, test.files[f]));
        }
        archive.stations = scan::group_stations(archive.files, scan::STATION_FROM::file_name);
        INDEX_OPTIONS options;
        // The archive is moved into the index and must not be used afterwards. The callback
        // answers 0 whatever string it is given.
        const auto index = build_index(std::move(archive), options, [](const std::string&) { return int64_t{0}; });
        ASSERT_EQ(index->stations.size(), 1u) << test.name << ": " << index->names_error;
        const INDEX_STATION& station = index->stations[0];
        // Walks the plan the index itself holds, so both sides share the same stream numbers and
        // file order.
        const WALKED walked = walk_block_by_block(*station.plan);
        ASSERT_EQ(walked.blocks.size(), test.blocks) << test.name;
        ASSERT_EQ(station.blocks.size(), walked.blocks.size()) << test.name;
        for (std::size_t b = 0; b < walked.blocks.size(); ++b)
            EXPECT_EQ(station.blocks[b], walked.blocks[b]) << test.name << ", block " << b;
        for (const int s : station.streams) {
            const INDEX_STREAM& stream = index->streams[s];
            // The index numbers streams in its own way; plan_stream leads back to the number the
            // walk used.
            const std::vector<INDEX_SPAN>& spans = walked.spans[stream.plan_stream];
            // The counts must agree before the spans are compared one by one, or the loop would
            // index past the shorter list.
            ASSERT_EQ(stream.spans.size(), spans.size()) << test.name << ", " << stream.name.text();
            for (std::size_t k = 0; k < spans.size(); ++k) {
                const std::string what = std::string(test.name) + ", " + stream.name.text() + " span " + std::to_string(k);
                EXPECT_EQ(stream.spans[k].first_block, spans[k].first_block) << what;
                EXPECT_EQ(stream.spans[k].last_block, spans[k].last_block) << what;
                EXPECT_EQ(stream.spans[k].start_us, spans[k].start_us) << what;
                EXPECT_EQ(stream.spans[k].end_us, spans[k].end_us) << what;
                EXPECT_EQ(stream.spans[k].frames, spans[k].frames) << what;
                EXPECT_EQ(stream.spans[k].samples, spans[k].samples) << what;
            }
        }
    }
}

}  // namespace
}  // namespace vesk::serve

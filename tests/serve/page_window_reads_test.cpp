// The page's window reads on an index of a long station: every value read
// is the sample written at its place, whether the station's plan or only
// the scan's summaries know the files' rows, and a window late in the
// station reads a few blocks, however many files come before it.
#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "mseed/hourly_station.h"
#include "page_window.h"
#include "serve_index.h"
#include "support/temp_folder.h"

namespace vesk::serve {
namespace {

using vesk::testing::HOURLY_STATION;
using vesk::testing::hour_us;
using vesk::testing::TEMP_FOLDER;

constexpr int64_t minute_us = 60000000;

// Writes a station's files into a temporary folder and indexes them. The folder is declared first
// and so is destroyed last: the files stay on disk for as long as the index and the reads made
// through it need them.
struct INDEXED_STATION {
    TEMP_FOLDER folder;
    HOURLY_STATION station;
    std::shared_ptr<const SERVE_INDEX> index;

    explicit INDEXED_STATION(HOURLY_STATION given) : station(std::move(given)) {
        testing::write_hourly_station(folder.path().string(), station);
        INDEX_OPTIONS options;
        options.paths = {folder.path().string()};
        index = build_index(options);
    }

    // The station keeps its start in nanoseconds while the windows and the index blocks count
    // microseconds, hence the division by 1000.
    int64_t start_us() const { return station.start_ns / 1000; }

    // The positions of all streams in the index, so that a planned window takes in every channel
    // of the station.
    std::vector<int> streams() const {
        std::vector<int> all;
        for (std::size_t s = 0; s < index->streams.size(); ++s) all.push_back(static_cast<int>(s));
        return all;
    }
};

// What a read gave: how many samples were delivered, how many of them differ from what was
// written, and the message if the read failed.
struct VALUES {
    int64_t read = 0, wrong = 0;
    std::string error;
};

// Reads every sample of the window's plan and checks each against the
// sample written at its block's time.
VALUES read_window(const SERVE_INDEX& index, const WINDOW_PLAN& plan, int threads) {
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const WINDOW_SPAN& span : plan.spans) ranges.push_back({span.first, span.end});
    const std::vector<VALUE_TASK> tasks = chunk_tasks(ranges, 500);
    // With more than one thread the callback may run on several at once, so both counters are
    // atomic and are copied into the plain result after read_values has returned.
    std::atomic<int64_t> read{0}, wrong{0};
    VALUES values;
    const bool done = read_values(
        index, plan, tasks, 0, nullptr, threads,
        [&](std::size_t, std::size_t, const WINDOW_SPAN& span, std::size_t part, int64_t first, const double* got,
            int64_t count) {
            const INDEX_STATION& station = index.stations[span.station];
            const int channel = span.parts[part].second;
            for (int64_t i = 0; i < count; ++i) {
                const int64_t sample = first + i;
                // `sample` counts from the start of the span's first block, and the blocks of a
                // span have `frames` samples each. With 60 frames, sample 125 lies in the block
                // two after first_block, at place 5. The expected value is then made from that
                // block's own time.
                const INDEX_BLOCK& block = station.blocks[span.first_block + static_cast<std::size_t>(sample / span.frames)];
                if (got[i] != testing::hourly_sample(block.time_us, channel, sample % span.frames)) ++wrong;
            }
            read += count;
        },
        values.error);
    // A failed read without a message gets one here, because the tests look at `error` and would
    // otherwise not notice the failure.
    if (!done && values.error.empty()) values.error = "not read";
    values.read = read.load();
    values.wrong = wrong.load();
    return values;
}

TEST(PageWindowReads, EveryValueIsTheSampleWrittenAtItsPlace) {
    INDEXED_STATION long_station{HOURLY_STATION{}};
    const SERVE_INDEX& index = *long_station.index;
    ASSERT_EQ(index.stations.size(), 1u);
    ASSERT_EQ(index.streams.size(), 2u);
    const int64_t t0 = long_station.start_us();
    struct WINDOW {
        const char* what;
        int64_t start_us, end_us;
    };
    // File n (1-based) holds hour n - 1; see HOURLY_STATION for its breaks.
    const WINDOW windows[] = {
        {"late", t0 + 47 * hour_us + 20 * minute_us, t0 + 47 * hour_us + 25 * minute_us},
        {"across a file boundary", t0 + 11 * hour_us + 50 * minute_us, t0 + 12 * hour_us + 10 * minute_us},
        {"inside a block", t0 + 30 * hour_us + 5 * minute_us + 12250000, t0 + 30 * hour_us + 5 * minute_us + 40750000},
        {"across blocks without a valid time, following", t0 + 9 * hour_us + 19 * minute_us,
         t0 + 9 * hour_us + 23 * minute_us},
        {"across blocks counted back at a file's start", t0 + 28 * hour_us + 59 * minute_us,
         t0 + 29 * hour_us + 3 * minute_us},
        {"across a cut tail and the missing hour", t0 + 39 * hour_us + 55 * minute_us, t0 + 41 * hour_us},
        {"everything", t0 - hour_us, t0 + 49 * hour_us},
    };
    // The same index with the station's plan not knowing the rows: the
    // reads take them from the scan's summaries. (build_index makes the
    // index as an object of its own, so the test may change it.)
    mseed::CONVERT_PLAN plain = *index.stations[0].plan;
    // The flag and the rows are both reset in the copy, so that the second round cannot find rows
    // in the plan.
    for (mseed::PLANNED_FILE& file : plain.files) {
        file.rows_known = false;
        file.rows.clear();
    }
    // This second owner keeps the original plan alive while the index points to the changed copy;
    // it is put back at the end of the test.
    const std::shared_ptr<const mseed::CONVERT_PLAN> known = index.stations[0].plan;
    auto& changed = const_cast<SERVE_INDEX&>(index);
    for (const bool rows_in_plan : {true, false}) {
        changed.stations[0].plan = rows_in_plan ? known : std::make_shared<const mseed::CONVERT_PLAN>(plain);
        for (const WINDOW& window : windows) {
            // One thread and four must deliver the same values, whatever the order in which the
            // tasks finish.
            for (const int threads : {1, 4}) {
                const std::string what = std::string(window.what) + ", " + std::to_string(threads) + " threads" +
                                         (rows_in_plan ? "" : ", rows from the summaries");
                const WINDOW_PLAN plan = plan_window(index, long_station.streams(), window.start_us, window.end_us);
                // An empty plan would let the comparisons below pass with 0 samples read and 0
                // wrong, so it stops the test here.
                ASSERT_GT(plan.total_samples(), 0) << what;
                const VALUES values = read_window(index, plan, threads);
                EXPECT_EQ(values.error, "") << what;
                // Checked apart from `wrong`, since a sample that was never delivered cannot be
                // counted as wrong.
                EXPECT_EQ(values.read, plan.total_samples()) << what;
                EXPECT_EQ(values.wrong, 0) << what;
            }
        }
    }
    changed.stations[0].plan = known;
}

TEST(PageWindowReads, AChangedFileIsToldNotRead) {
    INDEXED_STATION short_station{HOURLY_STATION{"SHORT", 3, 120, 0x03}};
    const int64_t t0 = short_station.start_us();
    // The second file rewritten later than indexed.
    testing::rewrite_two_hours_later(short_station.station, short_station.index->stations[0].plan->files[1].path);
    // The window lies from minute 10 to minute 20 of the second hour, which is inside the
    // rewritten file. The index still describes the file as it was before, and the read has to
    // notice the difference.
    const WINDOW_PLAN plan = plan_window(*short_station.index, short_station.streams(), t0 + hour_us + 10 * minute_us,
                                         t0 + hour_us + 20 * minute_us);
    const VALUES values = read_window(*short_station.index, plan, 1);
    EXPECT_NE(values.error.find("changed since they were indexed"), std::string::npos) << values.error;
}

TEST(PageWindowReads, ALateWindowReadsAFewBlocksHoweverManyFilesComeBefore) {
    // A negative count means that the platform does not tell how many bytes a process has read;
    // the test then has nothing to measure.
    if (testing::bytes_read_so_far() < 0) GTEST_SKIP() << "the bytes a process reads cannot be told here";
    HOURLY_STATION station;
    station.frames = 60;
    station.mask = 0x01;
    station.irregular = false;
    // One block is an 80-byte head and 60 samples of 3 bytes for the single channel of mask 0x01:
    // 80 + 180 = 260 bytes.
    const int64_t block_bytes = 80 + 3 * 60;
    std::map<int, int64_t> late;
    for (const int count : {10, 200}) {
        station.files = count;
        const INDEXED_STATION indexed{station};
        // Minutes 20 to 25 of the last file: five blocks.
        const int64_t start = indexed.start_us() + (count - 1) * hour_us + 20 * minute_us;
        const WINDOW_PLAN plan = plan_window(*indexed.index, indexed.streams(), start, start + 5 * minute_us);
        ASSERT_EQ(plan.total_samples(), 5 * 60) << count << " files";
        // The counter belongs to the whole process, so it is taken directly before and after the
        // read. The bytes spent on writing, indexing and planning stay out of the difference.
        const int64_t before = testing::bytes_read_so_far();
        const VALUES values = read_window(*indexed.index, plan, 1);
        late[count] = testing::bytes_read_so_far() - before;
        EXPECT_EQ(values.error, "") << count << " files";
        EXPECT_EQ(values.wrong, 0) << count << " files";
    }
    // The heads of 200 files with 60 blocks of 80 bytes each come to 960000 bytes, the cost of
    // walking through every block to reach the last file.
    const int64_t every_head = 200 * 60 * 80;
    // The lower bound, 5 * 260 = 1300 bytes, shows that the counter really saw the read; a counter
    // standing still would satisfy the two checks after it.
    EXPECT_GE(late[200], 5 * block_bytes);
    EXPECT_NEAR(static_cast<double>(late[200]), static_cast<double>(late[10]), 1024.0);
    // The late read must stay under a twentieth of the cost of all heads, which is 48000 bytes.
    EXPECT_LT(late[200] * 20, every_head);
}

}  // namespace
}  // namespace vesk::serve

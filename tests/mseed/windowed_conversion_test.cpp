// Windowed conversions of a long station whose rows the plan knows: the
// records are the bytes of the same conversion walking every file from the
// first, at any thread count and piece size, and the samples of a whole
// conversion cut to the window; every file's result is what the walk
// finds; and a window late in the station reads a few blocks, however many
// files come before it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <map>

#include "convert_engine.h"
#include "mseed/hourly_station.h"
#include "mseed/mseed_reading.h"
#include "station_plan.h"
#include "support/temp_folder.h"

namespace vesk::mseed {
namespace {

using vesk::testing::HOURLY_STATION;
using vesk::testing::hour_us;
using vesk::testing::MEMORY_OUTPUT;
using vesk::testing::TEMP_FOLDER;

// Checks conversions limited to a time window by running the same plan twice, once with the rows
// found in planning and once with them removed, and comparing what comes out. STATION_FILES writes
// a station into a temporary folder and plans it, convert() runs a plan into memory, and
// timed_samples() turns the record bytes into times and values that can be cut and compared. The
// first test compares bytes, samples and file results; the others rewrite a file after planning,
// and count the bytes the process reads. Files have to be written before they are planned, and
// planned before they are converted.
constexpr int64_t minute_us = 60000000;
constexpr int64_t second_us = 1000000;
constexpr int64_t open_start = std::numeric_limits<int64_t>::min();
constexpr int64_t open_end = std::numeric_limits<int64_t>::max();

// The constructor writes the files and plans them, so an instance is ready to convert. The folder
// is the first member and is therefore destroyed last, after the plan and the paths that refer to
// its files.
struct STATION_FILES {
    TEMP_FOLDER folder;
    HOURLY_STATION station;
    std::vector<std::string> paths;
    CONVERT_PLAN plan;

    explicit STATION_FILES(HOURLY_STATION given) : station(std::move(given)) {
        paths = testing::write_hourly_station(folder.path().string(), station);
        std::string usage;
        // A constructor cannot use the ASSERT macros, which return a value from the function, so a
        // failed plan is recorded as a failure and the test carries on.
        if (!plan_conversion(paths, {}, plan, usage)) ADD_FAILURE() << usage;
    }

    int64_t start_us() const { return station.start_ns / 1000; }
};

// The plan as a walk from every file's first head takes it.
CONVERT_PLAN without_rows(CONVERT_PLAN plan) {
    // The plan came in by value, so the caller's plan keeps its rows. The end found in planning
    // goes with the rows, which leaves the conversion to find both by itself.
    for (PLANNED_FILE& file : plan.files) {
        file.rows_known = false;
        file.rows.clear();
        file.end = WALK_END::none;
        file.end_position = 0;
    }
    return plan;
}

struct RUN {
    std::vector<uint8_t> bytes;
    CONVERT_RESULT result;
};

RUN convert(const CONVERT_PLAN& plan, int64_t start_us, int64_t end_us, int jobs, int64_t piece_samples = 8192) {
    CONVERT_OPTIONS options;
    options.jobs = jobs;
    options.piece_samples = piece_samples;
    options.start_us = start_us;
    options.end_us = end_us;
    MEMORY_OUTPUT output;
    RUN run;
    // The context is the address of a local, so the bytes are moved out after run_conversion() has
    // returned and not before.
    run.result = run_conversion(plan, options, {MEMORY_OUTPUT::write, &output, true}, nullptr, nullptr);
    EXPECT_EQ(run.result.failure, "");
    run.bytes = std::move(output.bytes);
    return run;
}

// Every sample of the records with its time, stream by stream.
using TIMED = std::map<std::string, std::vector<std::pair<int64_t, int32_t>>>;

TIMED timed_samples(const std::vector<uint8_t>& bytes) {
    std::string error;
    const std::vector<testing::READ_RECORD> records = testing::parse_records(bytes, error);
    EXPECT_EQ(error, "");
    TIMED timed;
    // Multiplying by the index before dividing by the rate rounds once per sample, so no error
    // builds up along a record: at 2 Hz, sample 3 lies 3 * 1e6 / 2 = 1,500,000 us after the
    // record's start.
    for (const testing::READ_RECORD& record : records)
        for (std::size_t i = 0; i < record.samples.size(); ++i)
            timed[record.stream].push_back(
                {record.start_us + std::llround(static_cast<double>(i) * 1e6 / record.rate_hz), record.samples[i]});
    return timed;
}

TIMED cut_to(const TIMED& whole, int64_t start_us, int64_t end_us) {
    TIMED cut;
    // Both ends of the window are inclusive. A stream gets an entry only once a sample of it is
    // kept, as in timed_samples(), so a window without samples gives an empty map on both sides of
    // a comparison.
    for (const auto& [stream, samples] : whole)
        for (const auto& [time_us, value] : samples)
            if (time_us >= start_us && time_us <= end_us) cut[stream].push_back({time_us, value});
    return cut;
}

void expect_same_results(const std::vector<FILE_RESULT>& a, const std::vector<FILE_RESULT>& b,
                         const CONVERT_PLAN& plan, const std::string& what) {
    // Guards the indexing below. A fatal failure here leaves this helper, not the test that called
    // it.
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t f = 0; f < a.size(); ++f) {
        const std::string file = what + ", " + plan.files[f].path;
        EXPECT_EQ(a[f].read, b[f].read) << file;
        EXPECT_EQ(a[f].end, b[f].end) << file;
        EXPECT_EQ(a[f].end_position, b[f].end_position) << file;
        EXPECT_EQ(a[f].unconverted_bytes, b[f].unconverted_bytes) << file;
        EXPECT_EQ(a[f].blocks, b[f].blocks) << file;
        EXPECT_EQ(a[f].samples, b[f].samples) << file;
        EXPECT_EQ(a[f].questionable_blocks, b[f].questionable_blocks) << file;
        EXPECT_EQ(a[f].skipped_blocks, b[f].skipped_blocks) << file;
        EXPECT_EQ(a[f].skipped_reason, b[f].skipped_reason) << file;
        EXPECT_EQ(a[f].error, b[f].error) << file;
    }
}

TEST(WindowedConversion, RecordsAreTheBytesOfAWalkFromTheFirstFileAndTheWholeConversionCut) {
    const STATION_FILES files{HOURLY_STATION{}};
    ASSERT_EQ(files.plan.stations.size(), 1u);
    ASSERT_EQ(files.plan.streams.size(), 2u);
    const CONVERT_PLAN walked = without_rows(files.plan);
    const TIMED whole = timed_samples(convert(files.plan, open_start, open_end, 4).bytes);
    ASSERT_EQ(whole.size(), 2u);

    const int64_t t0 = files.start_us();
    struct WINDOW {
        const char* what;
        // Both inclusive. The window from 12.25 s to 40.75 s into a minute takes the samples at
        // 12.5 s to 40.5 s, 57 of them at 2 Hz, and a window with equal ends can still hold one
        // sample.
        int64_t start_us, end_us;
        bool empty = false;
    };
    // 2 Hz: a sample every 500 ms from each minute's start. File n
    // (1-based) holds hour n - 1; see HOURLY_STATION for its breaks.
    const WINDOW windows[] = {
        {"the start", t0, t0 + 10 * minute_us},
        {"the middle", t0 + 23 * hour_us + 10 * minute_us, t0 + 23 * hour_us + 50 * minute_us},
        {"the end", t0 + 47 * hour_us + 30 * minute_us, open_end},
        {"across a file boundary", t0 + 11 * hour_us + 50 * minute_us, t0 + 12 * hour_us + 10 * minute_us},
        {"inside a block, between samples", t0 + 30 * hour_us + 5 * minute_us + 12250000,
         t0 + 30 * hour_us + 5 * minute_us + 40750000},
        {"one sample", t0 + 20 * hour_us + 30 * second_us, t0 + 20 * hour_us + 30 * second_us},
        {"across blocks without a valid time, following",
         t0 + 9 * hour_us + 19 * minute_us + 250000, t0 + 9 * hour_us + 23 * minute_us},
        {"across blocks counted back at a file's start", t0 + 28 * hour_us + 59 * minute_us,
         t0 + 29 * hour_us + 3 * minute_us + 100000},
        {"across a cut tail", t0 + 39 * hour_us + 55 * minute_us, t0 + 40 * hour_us + 5 * minute_us},
        {"within the missing hour", t0 + 24 * hour_us + 10 * minute_us, t0 + 24 * hour_us + 20 * minute_us, true},
        {"before the station", t0 - 2 * hour_us, t0 - hour_us, true},
        {"everything", open_start, open_end},
    };
    struct SETTING {
        int jobs;
        int64_t piece_samples;
    };
    // Pieces of 50 samples are shorter than the 120 samples a minute holds at 2 Hz, so piece
    // boundaries also fall inside a minute.
    const SETTING settings[] = {{1, 8192}, {4, 8192}, {4, 50}};
    for (const WINDOW& window : windows) {
        const TIMED cut = cut_to(whole, window.start_us, window.end_us);
        // Without this check a window placed in a gap by mistake would compare nothing with
        // nothing and pass.
        EXPECT_EQ(cut.empty(), window.empty) << window.what;
        for (const SETTING& setting : settings) {
            const std::string what = std::string(window.what) + ", -j " + std::to_string(setting.jobs) +
                                     ", pieces of " + std::to_string(setting.piece_samples);
            const RUN known = convert(files.plan, window.start_us, window.end_us, setting.jobs, setting.piece_samples);
            const RUN walk = convert(walked, window.start_us, window.end_us, setting.jobs, setting.piece_samples);
            // Equal bytes also mean the same records in the same order, whatever the number of
            // jobs.
            EXPECT_EQ(known.bytes, walk.bytes) << what;
            // Compares samples and times rather than bytes, so it does not matter how the whole
            // conversion split them into records.
            EXPECT_EQ(timed_samples(known.bytes), cut) << what;
            expect_same_results(known.result.files, walk.result.files, files.plan, what);
        }
    }
}

TEST(WindowedConversion, AChangedFileIsToldAndItsBlocksAreNotTrusted) {
    STATION_FILES files{HOURLY_STATION{"LONG", 3, 120, 0x03}};
    const int64_t t0 = files.start_us();
    // The second file rewritten later than planned: its heads no longer
    // say what its rows say.
    testing::rewrite_two_hours_later(files.station, files.paths[1]);
    // Minutes 10 to 20 of the second hour lie in the rewritten file as it was planned. convert()
    // expects no failure of the run, so the change has to show in that file's own result.
    const RUN run = convert(files.plan, t0 + hour_us + 10 * minute_us, t0 + hour_us + 20 * minute_us, 1);
    EXPECT_TRUE(run.bytes.empty());
    EXPECT_EQ(run.result.files[1].error, "the recording changed while it was read");
}

TEST(WindowedConversion, ALateWindowReadsAFewBlocksHoweverManyFilesComeBefore) {
    if (testing::bytes_read_so_far() < 0) GTEST_SKIP() << "the bytes a process reads cannot be told here";
    HOURLY_STATION station;
    station.frames = 60;
    station.mask = 0x01;
    station.irregular = false;
    // A head of 80 bytes and 3 bytes for each of the 60 samples of the one channel: 260 bytes.
    const int64_t block_bytes = 80 + 3 * 60;
    std::map<int, int64_t> late, walk;
    for (const int count : {10, 200}) {
        station.files = count;
        const STATION_FILES files{station};
        // Minutes 20 to 25 of the last file: six blocks.
        const int64_t start = files.start_us() + (count - 1) * hour_us + 20 * minute_us;
        // The end is inclusive, so the sample at minute 25 counts and brings in a sixth block.
        const int64_t end = start + 5 * minute_us;
        for (const bool rows : {true, false}) {
            const CONVERT_PLAN plan = rows ? files.plan : without_rows(files.plan);
            // The counter covers the whole process, so it is read after writing and planning,
            // right before the run.
            const int64_t before = testing::bytes_read_so_far();
            const RUN run = convert(plan, start, end, 1);
            (rows ? late : walk)[count] = testing::bytes_read_so_far() - before;
            // 60 samples in each of five minutes and the one at the inclusive end: 301.
            EXPECT_EQ(run.result.streams[0].samples, 5 * 60 + 1) << count << " files";
        }
    }
    // 200 files of 60 blocks with 80 bytes of head each: 960,000 bytes.
    const int64_t every_head = 200 * 60 * 80;
    // Six blocks are 1560 bytes. This lower bound catches a counter that misses the reads, which
    // would satisfy the upper bounds below.
    EXPECT_GE(late[200], 6 * block_bytes);
    EXPECT_NEAR(static_cast<double>(late[200]), static_cast<double>(late[10]), 1024.0);
    // Fewer than 48,000 bytes, a twentieth of the heads.
    EXPECT_LT(late[200] * 20, every_head);
    // The walk from the first file reads every head before the window.
    EXPECT_GE(walk[200], every_head);
}

}  // namespace
}  // namespace vesk::mseed

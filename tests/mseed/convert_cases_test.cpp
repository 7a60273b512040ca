// Whole conversions through vesk convert, in-process, read back with
// libmseed: counts bit for bit against the blocks written, codes, rates,
// record times, the questionable-time flag, segment boundaries, midnight
// cuts, times past 2038, damaged files, existing outputs, and the same
// bytes for every thread count.
#include <gtest/gtest.h>

#include <bit>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>

#include "convert_command.h"
#include "mseed_reading.h"
#include "record_packer.h"
#include "recording_writer.h"
#include "sds_layout.h"
#include "support/temp_folder.h"

namespace vesk::tool {
namespace {

namespace fs = std::filesystem;
using testing::READ_RECORD;
using testing::TEMP_FOLDER;

// All block times are integer nanoseconds, while records and the report give microseconds, so
// expectations divide by us or are built from whole seconds times 1000000. Keeping the arithmetic
// in int64_t matters: t0 is about 1.77e18, far beyond 32 bits and beyond what a double holds
// exactly.
constexpr int64_t second_ns = 1000000000;
constexpr int64_t t0_s = 1766361600;  // 2025-12-22 00:00:00 UTC
constexpr int64_t t0 = t0_s * second_ns;
constexpr int64_t minute_ns = 60 * second_ns;
constexpr int64_t us = 1000;  // ns per microsecond

// Builds a block whose samples are interleaved: one value per set bit of the mask for sample 0,
// then for sample 1, and so on. The tests treat a block as one minute long, so the sample count
// sets the rate they expect: 600 samples give 10 Hz, 3000 give 50 Hz and 6000 give 100 Hz.
BLOCK block_at(int64_t time_ns, int32_t samples = 600, uint8_t mask = 0x07) {
    BLOCK block;
    block.channel_mask = mask;
    block.sample_count = samples;
    block.time_ns = time_ns;
    // Each block's own samples, even for blocks written with time 0.
    static int64_t made = 0;
    // The counter goes into the sample seed, so two calls with the same arguments produce
    // different samples. A test must therefore keep the blocks it wrote and compare with those;
    // building them again for the comparison would give other values.
    ++made;
    for (int s = 0; s < samples; ++s)
        for (int c = 0; c < std::popcount(mask); ++c) block.samples.push_back(test_sample(time_ns + made, c, s));
    return block;
}

// Channel c (0-based) of blocks, in order.
std::vector<int32_t> channel_of(const std::vector<BLOCK>& blocks, int c) {
    // Undoes the interleaving by starting at index c and stepping by the block's channel count.
    // With mask 0x07 and c = 1 it takes values 1, 4, 7 and so on. c counts set bits of the mask
    // and must be below their number in the blocks given, or values of other channels are picked
    // up.
    std::vector<int32_t> samples;
    for (const BLOCK& block : blocks) {
        const int channels = std::popcount(block.channel_mask);
        const std::vector<int32_t> all = block_samples(block);
        for (std::size_t i = c; i < all.size(); i += channels) samples.push_back(all[i]);
    }
    return samples;
}

// What one run left behind. records stays empty when a run has no -o file, so the archive tests
// open their day files themselves, and report stays null when the run printed nothing to stdout.
struct CONVERSION {
    int status = 0;
    nlohmann::json report;
    std::vector<READ_RECORD> records;  // of the -o file
    std::string error;
};

// Runs the command in-process with both output streams captured, then gathers status, JSON and
// records. The options are taken by value, so forcing json here leaves the caller's copy alone and
// the caller can change a field and run again.
CONVERSION convert(CONVERT_COMMAND_OPTIONS options) {
    options.json = true;
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    CONVERSION result;
    result.status = run_convert(options);
    // Both captures are fetched right after the run, which also ends them; a failure message
    // printed later then reaches the real output instead of being swallowed.
    const std::string out = ::testing::internal::GetCapturedStdout();
    result.error = ::testing::internal::GetCapturedStderr();
    // The last argument turns parse exceptions off: malformed output becomes a discarded value,
    // and the checks on the report fail instead of an exception ending the helper.
    if (!out.empty()) result.report = nlohmann::json::parse(out, nullptr, false);
    // A refused or failed run may leave no output, so existence is checked first. A file that is
    // there must parse to its last byte, because any parse error fails the test here.
    if (!options.output.empty() && fs::exists(options.output)) {
        std::string error;
        result.records = testing::read_records(options.output, error);
        EXPECT_EQ(error, "");
    }
    return result;
}

// Finds a stream by its full name. The result refers into the report of c, so c must outlive it. A
// missing stream is recorded as a failure and yields a static null value, which keeps the returned
// reference valid.
const nlohmann::json& stream_report(const CONVERSION& c, const std::string& name) {
    static const nlohmann::json none;
    for (const auto& s : c.report["streams"])
        if (s["stream"] == name) return s;
    ADD_FAILURE() << "no stream " << name;
    return none;
}

// Each case writes its files, converts them with three jobs, and checks records and report against
// the same expected segments. Comparing the decoded records as well as the JSON catches a report
// that disagrees with the data actually written.
TEST(ConvertCases, BlockTimesSegmentsAndFlags) {
    // The odd nanoseconds make rounding visible: cutting off instead of rounding would give 123456
    // and miss the expected starts by one microsecond.
    const int64_t T = t0 + 123456789;  // sub-microsecond part: 123456.789 us rounds to 123457
    const int64_t Tus = t0_s * 1000000 + 123457;
    // The outer list of files holds the files, the inner ones their blocks. segment_starts_us and
    // began run in parallel, one entry per segment, while the three counts are expected of each of
    // the three channels.
    const struct CASE {
        const char* what;
        std::vector<std::vector<BLOCK>> files;  // given in this order
        std::vector<int> order;                 // the files' time order
        std::vector<int64_t> segment_starts_us;
        std::vector<std::string> began;
        int64_t questionable_blocks;
        int64_t gaps, overlaps;
    } cases[] = {
        {"two untimed leading blocks, counted back from the first valid one",
         {{block_at(0), block_at(5 * second_ns), block_at(T), block_at(T + minute_ns)}},
         {0},
         {Tus - 120000000},
         {"first"},
         2, 0, 0},
        {"an untimed middle block follows 60 s after the one before",
         {{block_at(T), block_at(29 * second_ns), block_at(T + 2 * minute_ns)}},
         {0},
         {Tus},
         {"first"},
         1, 0, 0},
        {"a gap between files given in reverse order",
         {{block_at(T + 10 * minute_ns)}, {block_at(T), block_at(T + minute_ns)}},
         {1, 0},
         {Tus, Tus + 600000000},
         {"first", "gap"},
         0, 1, 0},
        {"an overlap between files: nothing dropped",
         {{block_at(T), block_at(T + minute_ns)}, {block_at(T + 90 * second_ns)}},
         {0, 1},
         {Tus, Tus + 90000000},
         {"first", "overlap"},
         0, 0, 1},
        {"half a sample late (5 ms at 10 Hz is less) continues",
         {{block_at(T), block_at(T + minute_ns + 49 * 1000 * us)}},
         {0},
         {Tus},
         {"first"},
         0, 0, 0},
    };
    // The numbers behind the cases: two untimed minutes before T move the start back 120 s; the
    // gap runs from T + 120 s to T + 600 s; the overlapping file starts 30 s before the first one
    // ends; and a block 49 ms late stays under the 50 ms that make half a sample at 10 Hz.
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        TEMP_FOLDER folder;
        CONVERT_COMMAND_OPTIONS options;
        std::vector<BLOCK> in_time_order;
        for (std::size_t f = 0; f < c.files.size(); ++f)
            options.files.push_back(folder.write("sta." + std::to_string(f + 1) + "00", encode_recording(c.files[f])));
        // The expected samples follow time order, not the order on the command line. For the
        // reversed files, order {1, 0} puts the second file's two blocks before the first file's
        // single one.
        for (int f : c.order) in_time_order.insert(in_time_order.end(), c.files[f].begin(), c.files[f].end());
        options.output = (folder.path() / "out.mseed").string();
        options.jobs = 3;
        const CONVERSION run = convert(options);
        // Guessed times, gaps and overlaps are reported but do not make the run fail, hence status
        // 0 in all the cases.
        EXPECT_EQ(run.status, 0) << run.error;
        for (int channel = 0; channel < 3; ++channel) {
            const std::string name = "XX.STA..BH" + std::to_string(channel + 1);  // 10 Hz
            const std::vector<READ_RECORD> records = testing::stream_records(run.records, name);
            EXPECT_EQ(testing::stream_samples(records, name), channel_of(in_time_order, channel)) << name;
            EXPECT_EQ(testing::trace_starts(records), c.segment_starts_us) << name;
            const nlohmann::json& stream = stream_report(run, name);
            // This one is an ASSERT because the loop below indexes both lists by s, and differing
            // lengths would read past the end.
            ASSERT_EQ(stream["segments"].size(), c.segment_starts_us.size());
            for (std::size_t s = 0; s < c.segment_starts_us.size(); ++s) {
                EXPECT_EQ(stream["segments"][s]["start_us"], c.segment_starts_us[s]);
                EXPECT_EQ(stream["segments"][s]["began"], c.began[s]);
            }
            EXPECT_EQ(stream["questionable_blocks"], c.questionable_blocks);
            EXPECT_EQ(stream["gaps"], c.gaps);
            EXPECT_EQ(stream["overlaps"], c.overlaps);
            // The flag marks exactly the samples of counted blocks.
            int64_t flagged = 0;
            // Summing whole records also proves that no record mixes timed and untimed samples: a
            // mixed record would push the sum past 600 per counted block. For the case with two
            // untimed blocks it must be exactly 1200.
            for (const READ_RECORD& r : records) {
                EXPECT_EQ(r.rate_hz, 10.0);
                EXPECT_EQ(r.quality, 'D');
                if (r.dq_flags == mseed::time_tag_questionable) flagged += static_cast<int64_t>(r.samples.size());
                else EXPECT_EQ(r.dq_flags, 0);
            }
            EXPECT_EQ(flagged, 600 * c.questionable_blocks);
        }
    }
}

// The second block starts exactly where the first one ends, since 6000 samples at 100 Hz fill the
// minute. The rate alone can therefore cause the split, not a gap.
TEST(ConvertCases, ARateChangeStartsASegmentOrAStream) {
    TEMP_FOLDER folder;
    const std::vector<BLOCK> blocks = {block_at(t0, 6000, 0x01), block_at(t0 + minute_ns, 3000, 0x01)};
    CONVERT_COMMAND_OPTIONS options;
    options.files = {folder.write("sta.001", encode_recording(blocks))};
    options.output = (folder.path() / "default.mseed").string();
    // Default names follow the band code: HH1 at 100 Hz, BH1 at 50 Hz.
    CONVERSION run = convert(options);
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(testing::stream_samples(run.records, "XX.STA..HH1"), channel_of({blocks[0]}, 0));
    EXPECT_EQ(testing::stream_samples(run.records, "XX.STA..BH1"), channel_of({blocks[1]}, 0));
    // One name for both: one stream, a new segment at the change.
    options.names.channels = {"HHZ"};
    // A new output name is needed because the first run's file still exists, and neither force nor
    // append is set.
    options.output = (folder.path() / "named.mseed").string();
    run = convert(options);
    EXPECT_EQ(run.status, 0) << run.error;
    const auto records = testing::stream_records(run.records, "XX.STA..HHZ");
    EXPECT_EQ(testing::stream_samples(records, "XX.STA..HHZ"), channel_of(blocks, 0));
    // trace_starts opens a new run when the rate differs from the previous record's, so it reports
    // two starts here even though the times join without a gap.
    EXPECT_EQ(testing::trace_starts(records), (std::vector<int64_t>{t0 / us, (t0 + minute_ns) / us}));
    EXPECT_EQ(stream_report(run, "XX.STA..HHZ")["segments"][1]["began"], "rate_change");
}

// The block with its tail missing gives no samples at all, even those whose bytes are present,
// while the two whole blocks before it are still converted. The run ends with status 1 although it
// has written an output.
TEST(ConvertCases, ACutBlockIsLostAndSaidSo) {
    TEMP_FOLDER folder;
    const std::vector<BLOCK> blocks = {block_at(t0), block_at(t0 + minute_ns), block_at(t0 + 2 * minute_ns)};
    std::vector<uint8_t> bytes = encode_recording(blocks);
    const std::size_t whole = bytes.size();
    bytes.resize(whole - 100);
    CONVERT_COMMAND_OPTIONS options;
    options.files = {folder.write("sta.001", bytes)};
    options.output = (folder.path() / "out.mseed").string();
    const CONVERSION run = convert(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::stream_samples(run.records, "XX.STA..BH2"), channel_of({blocks[0], blocks[1]}, 1));
    const nlohmann::json& file = run.report["files"][0];
    EXPECT_EQ(file["whole"], false);
    EXPECT_EQ(file["walk_end"]["reason"], "a data block cut");
    // A block takes 80 bytes of head plus 3 bytes for each of 3 channels times 600 samples, 5480
    // in all. The reported byte counts from 1, so the third block starts at 2 * 5480 + 1 = 10961.
    EXPECT_EQ(file["walk_end"]["byte"], 2 * (80 + 3 * 3 * 600) + 1);
    // The whole remainder of the cut block counts as unconverted: 5480 - 100 = 5380 bytes.
    EXPECT_EQ(file["unconverted_bytes"], 80 + 3 * 3 * 600 - 100);
}

TEST(ConvertCases, DayFilesAreCutAtMidnightAtTheSampleLevel) {
    TEMP_FOLDER folder;
    // 100 Hz from 23:59:30.005: the sample at 00:00:00.005 opens the new day.
    const int64_t start = t0 + (86400 - 30) * second_ns + 5 * 1000 * us;
    // Midnight falls inside the first block: its samples 0 to 2999 run from 23:59:30.005 to
    // 23:59:59.995 and belong to day 356, while its other 3000 and the whole second block go to
    // day 357.
    const std::vector<BLOCK> blocks = {block_at(start, 6000, 0x01), block_at(start + minute_ns, 6000, 0x01)};
    CONVERT_COMMAND_OPTIONS options;
    options.files = {folder.write("sta.001", encode_recording(blocks))};
    options.archive = (folder.path() / "archive").string();
    options.jobs = 2;
    const CONVERSION run = convert(options);
    ASSERT_EQ(run.status, 0) << run.error;
    const fs::path day1 = fs::path(options.archive) / "2025/XX/STA/HH1.D/XX.STA..HH1.D.2025.356";
    const fs::path day2 = fs::path(options.archive) / "2025/XX/STA/HH1.D/XX.STA..HH1.D.2025.357";
    std::string error;
    const auto first = testing::read_records(day1.string(), error);
    const auto second = testing::read_records(day2.string(), error);
    // Both reads share one error string, which a successful read leaves untouched, so a single
    // check covers the two files. A missing file gives no error, just no records, hence the
    // separate check that second is not empty.
    ASSERT_EQ(error, "");
    const int64_t midnight = (t0_s + 86400) * 1000000;
    // At 100 Hz samples are 10000 us apart, so a record's last sample lies (n - 1) * 10000 after
    // its start. That sample is what must stay before midnight, not the start of the record.
    for (const READ_RECORD& r : first)
        EXPECT_LT(r.start_us + (static_cast<int64_t>(r.samples.size()) - 1) * 10000, midnight);
    ASSERT_FALSE(second.empty());
    EXPECT_EQ(second.front().start_us, midnight + 5000);
    const std::vector<int32_t> all = channel_of(blocks, 0);
    std::vector<int32_t> joined = testing::stream_samples(first, "XX.STA..HH1");
    EXPECT_EQ(joined.size(), 3000u);
    const std::vector<int32_t> rest = testing::stream_samples(second, "XX.STA..HH1");
    joined.insert(joined.end(), rest.begin(), rest.end());
    // Joining the two days must give back the written samples, which shows that the cut neither
    // loses nor repeats one at the border.
    EXPECT_EQ(joined, all);
    // The midnight cut splits files, not segments: the stream is still one unbroken segment,
    // spread over two files.
    EXPECT_EQ(stream_report(run, "XX.STA..HH1")["segments"].size(), 1u);
    EXPECT_EQ(stream_report(run, "XX.STA..HH1")["files"].size(), 2u);
}

TEST(ConvertCases, TimesPast2038) {
    TEMP_FOLDER folder;
    // The value is above 2147483647, the largest signed 32-bit second count, so any step that
    // narrows seconds to 32 bits would give a wrong date and a wrong folder.
    const int64_t start_s = 2208988800;  // 2040-01-01 00:00:00 UTC
    // The second block lies 250 us before the predicted time, far inside half a sample, so the
    // stream simply continues. The 250 us start also needs the finer time field, as the fixed
    // header counts in units of 100 us.
    const std::vector<BLOCK> blocks = {block_at(start_s * second_ns + 250 * us), block_at((start_s + 60) * second_ns)};
    CONVERT_COMMAND_OPTIONS options;
    options.files = {folder.write("late.001", encode_recording(blocks))};
    options.archive = (folder.path() / "archive").string();
    const CONVERSION run = convert(options);
    ASSERT_EQ(run.status, 0) << run.error;
    std::string error;
    const auto records =
        testing::read_records((fs::path(options.archive) / "2040/XX/LATE/BH3.D/XX.LATE..BH3.D.2040.001").string(), error);
    ASSERT_EQ(error, "");
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().start_us, start_s * 1000000 + 250);
    EXPECT_EQ(testing::stream_samples(records, "XX.LATE..BH3"), channel_of(blocks, 2));
}

// Three runs aim at the same day files: the first creates them, and the second recording, an hour
// later on the same day, then meets them under each policy in turn. The order matters, since every
// step compares with what the one before left.
TEST(ConvertCases, ExistingFilesChangeOnlyWithForceOrAppend) {
    TEMP_FOLDER folder;
    const std::vector<BLOCK> morning = {block_at(t0), block_at(t0 + minute_ns)};
    const std::vector<BLOCK> later = {block_at(t0 + 60 * minute_ns)};
    const std::string a = folder.write("sta.001", encode_recording(morning));
    const std::string b = folder.write("sta.002", encode_recording(later));
    CONVERT_COMMAND_OPTIONS options;
    options.archive = (folder.path() / "archive").string();
    options.files = {a};
    ASSERT_EQ(convert(options).status, 0);
    const std::string day = (fs::path(options.archive) / "2025/XX/STA/BH1.D/XX.STA..BH1.D.2025.356").string();
    const std::vector<uint8_t> first = testing::file_bytes(day);

    // Refused: nothing changes, and the error names the file.
    options.files = {b};
    CONVERSION run = convert(options);
    EXPECT_EQ(run.status, 1);
    // Just the common part of the name is looked for, because three channel files exist and the
    // message may name any of them.
    EXPECT_NE(run.error.find("XX.STA..BH"), std::string::npos);
    EXPECT_NE(run.error.find("exists (use --force"), std::string::npos);
    EXPECT_EQ(testing::file_bytes(day), first);

    // Appended: the first run's records, then the new ones.
    options.append = true;
    run = convert(options);
    EXPECT_EQ(run.status, 0) << run.error;
    const std::vector<uint8_t> appended = testing::file_bytes(day);
    // The size is asserted first because std::equal reads first.size() bytes from appended and
    // would run past its end if that were shorter.
    ASSERT_GT(appended.size(), first.size());
    EXPECT_TRUE(std::equal(first.begin(), first.end(), appended.begin()));
    std::string error;
    std::vector<BLOCK> both = morning;
    both.insert(both.end(), later.begin(), later.end());
    EXPECT_EQ(testing::stream_samples(testing::read_records(day, error), "XX.STA..BH1"), channel_of(both, 0));

    // Replaced: the new records alone.
    options.append = false;
    options.force = true;
    // options.files still holds just the later recording, so nothing of the morning may remain in
    // the day file afterwards.
    run = convert(options);
    EXPECT_EQ(run.status, 0) << run.error;
    EXPECT_EQ(testing::stream_samples(testing::read_records(day, error), "XX.STA..BH1"), channel_of(later, 0));

    // No temporary file is left anywhere.
    for (const auto& entry : fs::recursive_directory_iterator(folder.path()))
        EXPECT_EQ(entry.path().filename().string().find(".vesk-"), std::string::npos) << entry.path();
}

// Offsets here need 64 bits: the data of the first block is 3 * 715827883 = 2147483649 bytes,
// which puts the second head at byte offset 2147483729.
TEST(ConvertCases, BlocksPastTheFirstTwoGigabytesAreConverted) {
    // A sparse file: a head claiming 715,827,883 samples (2,147,483,649
    // bytes of zeros, at a rate no miniSEED 2 header holds, so it is skipped
    // and said so), then a block whose head lies past 2^31 bytes.
    TEMP_FOLDER folder;
    // Its samples stay empty: just the head is encoded, so the test never holds two gigabytes in
    // memory.
    BLOCK huge;
    huge.channel_mask = 0x01;
    huge.sample_count = 715827883;
    huge.time_ns = t0;
    const BLOCK last = block_at(t0 + minute_ns, 6000, 0x01);
    const std::string path = (folder.path() / "far.001").string();
    {
        std::ofstream out(path, std::ios::binary);
        const std::vector<uint8_t> head = encode_head(huge);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        // Widening 3 to 64 bits before multiplying is needed, as the product does not fit in 32
        // bits. Writing after a seek past the end leaves a hole that reads as zeros, so the file
        // takes little space where the file system supports holes.
        out.seekp(80 + int64_t{3} * huge.sample_count);
        const std::vector<uint8_t> block = encode_block(last);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size()));
        // The stream is checked here, and the closing brace below then closes it, so that the data
        // is on file before the conversion opens it.
        ASSERT_TRUE(out.good());
    }
    CONVERT_COMMAND_OPTIONS options;
    options.files = {path};
    options.output = (folder.path() / "far.mseed").string();
    const CONVERSION run = convert(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(testing::stream_samples(run.records, "XX.FAR..HH1"), channel_of({last}, 0));
    ASSERT_FALSE(run.records.empty());
    EXPECT_EQ(run.records.front().start_us, (t0 + minute_ns) / us);
    const nlohmann::json& file = run.report["files"][0];
    // The skipped block is still counted among the blocks, and skipping it is enough to give
    // status 1 even though the walk reaches the end of the file.
    EXPECT_EQ(file["blocks"], 2);
    EXPECT_EQ(file["skipped_blocks"], 1);
    EXPECT_EQ(file["walk_end"]["reason"], "end of file");
    EXPECT_GT(file["walk_end"]["byte"].get<int64_t>(), int64_t{1} << 31);
}

TEST(ConvertCases, EveryThreadCountWritesTheSameBytes) {
    TEMP_FOLDER folder;
    CONVERT_COMMAND_OPTIONS options;
    // Two stations, files out of order, a gap, an untimed block, a block
    // across midnight, enough samples for many records and pieces.
    const int64_t evening = t0 + (1440 - 2) * minute_ns;
    // Four north channels run from 23:58 to 00:01 over two files, with the untimed block expected
    // at 23:59. Two south channels have a gap of four minutes within one day.
    options.files = {
        folder.write("north.002", encode_recording({block_at(evening + 2 * minute_ns, 60000, 0x0F)})),
        folder.write("north.001", encode_recording({block_at(evening, 60000, 0x0F), block_at(0, 60000, 0x0F)})),
        folder.write("south.001", encode_recording({block_at(t0, 6000, 0x03), block_at(t0 + 5 * minute_ns, 6000, 0x03)})),
    };
    std::map<int, std::vector<uint8_t>> one_file;
    std::map<int, std::map<std::string, std::vector<uint8_t>>> archives;
    // Each job count converts twice, once to a single file and once to an archive; the unused
    // target is cleared before each run so that one kind of output is made at a time.
    for (int jobs : {1, 8}) {
        options.jobs = jobs;
        options.archive.clear();
        options.output = (folder.path() / ("j" + std::to_string(jobs) + ".mseed")).string();
        ASSERT_EQ(convert(options).status, 0);
        one_file[jobs] = testing::file_bytes(options.output);
        options.output.clear();
        options.archive = (folder.path() / ("sds" + std::to_string(jobs))).string();
        ASSERT_EQ(convert(options).status, 0);
        // Paths are kept relative to the archive root, because the two roots differ in name and
        // full paths could not compare equal.
        for (const auto& entry : fs::recursive_directory_iterator(options.archive))
            if (entry.is_regular_file())
                archives[jobs][fs::relative(entry.path(), options.archive).string()] = testing::file_bytes(entry.path().string());
    }
    // This rules out a hollow match, as two empty or nearly empty outputs would also be equal.
    EXPECT_GT(one_file[1].size(), 100000u);
    EXPECT_EQ(one_file[1], one_file[8]);
    EXPECT_EQ(archives[1].size(), 4u * 2 + 2u);  // four channels on two days, two channels on one
    EXPECT_EQ(archives[1], archives[8]);
}

}  // namespace
}  // namespace vesk::tool

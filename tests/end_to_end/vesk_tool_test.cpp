// vesk's commands run in-process: imports through the real plug-in with the
// trace files checked byte for byte against the written recordings, and the
// reports of damaged recordings.
#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <stdexcept>

#include "guarded_run.h"
#include "import_command.h"
#include "info_command.h"
#include "json_text.h"
#include "output_file.h"
#include "plugin_library.h"
#include "recording/file_access.h"
#include "recording_writer.h"
#include "skip_reason.h"
#include "support/host_recorder.h"
#include "support/temp_folder.h"
#include "tool_paths.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vesk::tool {
namespace {

namespace fs = std::filesystem;
using testing::TEMP_FOLDER;

// Block times are int64_t nanoseconds since 1970 and header times are whole seconds, so the tests
// build times as t0 plus a multiple of second and expect 1766361600 plus the same number of
// seconds.
constexpr int64_t second = 1000000000;
constexpr int64_t t0 = int64_t{1766361600} * second;

// A file that cannot be opened gives an empty vector instead of an error, so a missing trace shows
// up in expect_trace as a size mismatch. Binary mode keeps Windows from translating line ends,
// which would change the byte count.
std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real a trace file must hold for a stored sample, worked out apart
// from the plug-in: v x 1000 / 2^23 in double, rounded once.
uint32_t expected_bits(int32_t v) {
    // The product of an int32_t and 1000 fits a double exactly, and dividing by a power of two
    // loses nothing, so the cast to float is the one step that rounds. For example -4194304 gives
    // -500.0f. Returning the bits lets the caller compare exactly, without a tolerance.
    return std::bit_cast<uint32_t>(static_cast<float>(static_cast<double>(v) * 1000.0 / 8388608.0));
}

// The defaults give 30 samples for each of the two channels in mask 0x05. At three bytes a sample
// that is 180 data bytes after the 80-byte head. A block stands for one minute, so 30 samples mean
// a rate of 0.5 Hz, and blocks follow on without a gap when their times lie 60 * second apart.
BLOCK block_at(int64_t time_ns, uint8_t mask = 0x05, int32_t samples = 30) {
    BLOCK block;
    block.channel_mask = mask;
    block.sample_count = samples;
    block.time_ns = time_ns;
    block.aux_value = -5;
    block.aux_fixed_1 = 100;
    return block;
}

// Reads four bytes, lowest first, with no bounds check: the caller must know that at + 4 does not
// pass the end of b.
int32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    // The top byte is widened to uint32_t before the shift because a value of 0x80 or more,
    // shifted by 24 as an int, would run into the sign bit. The other three bytes fit an int after
    // their shifts.
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24);
}

// Checks a trace file: its header describes the first block at `start`, and
// its samples are those of every block, in order.
void expect_trace(const fs::path& path, const std::vector<BLOCK>& blocks, int32_t start_seconds) {
    // The ASSERT further down returns from this helper alone, so the calling test goes on with its
    // next check. The trace adds the path to each failure, which tells apart several calls in one
    // test.
    SCOPED_TRACE(path.string());
    const std::vector<uint8_t> bytes = read_bytes(path);
    std::vector<int32_t> samples;
    for (const BLOCK& block : blocks) {
        const std::vector<int32_t> one = block_samples(block);
        samples.insert(samples.end(), one.begin(), one.end());
    }
    // A trace is a 2048-byte header and four bytes for each sample: 144 samples make 2048 + 576 =
    // 2624 bytes. This has to be an ASSERT, since the reads below index the header and the samples
    // without checking the size again.
    ASSERT_EQ(bytes.size(), 2048 + 4 * samples.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "<ATEXHG>");
    // The header holds the number of channels, not the mask: 0x05 gives 2 and 0xFF gives 8. The
    // mask comes from blocks.front(), so blocks must not be empty.
    EXPECT_EQ(bytes[8] | bytes[9] << 8, std::popcount(blocks.front().channel_mask));
    double rate;
    // The rate is a double at offset 16, copied out because a byte buffer may not be read through
    // a double pointer. The exact comparison works even for 7 / 60.0, which has no exact double,
    // because both sides are the same correctly rounded quotient.
    std::memcpy(&rate, bytes.data() + 16, 8);
    EXPECT_EQ(rate, blocks.front().sample_count / 60.0);
    EXPECT_EQ(le32(bytes, 24), start_seconds);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 972, bytes.begin() + 976),
              (std::vector<uint8_t>{0x00, 0x00, 0xA0, 0xC0}));
    EXPECT_EQ(std::string(bytes.begin() + 2046, bytes.begin() + 2048), "$$");
    // Both sides are compared as bit patterns, so even a difference in the last bit counts. The
    // loop returns at the first mismatch; a trace shifted by one sample would otherwise report a
    // failure for nearly every sample.
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (static_cast<uint32_t>(le32(bytes, 2048 + 4 * i)) != expected_bits(samples[i])) {
            ADD_FAILURE() << "sample " << i << " of value " << samples[i];
            return;
        }
    }
}

// Leaves force at its default, and KeepsAnExistingOutputUnlessForced depends on that default
// refusing to overwrite.
IMPORT_OPTIONS options_for(const fs::path& output, std::vector<std::string> files) {
    IMPORT_OPTIONS options;
    options.output_folder = output.string();
    options.plugin = VESK_PLUGIN_PATH;
    options.files = std::move(files);
    return options;
}

// Three files become two outputs. site.002 starts at t0 + 120 s, exactly where the two one-minute
// blocks of site.001 end, so it joins that output; site.003 starts at t0 + 4000 s and opens one of
// its own. Each output is named after the first file in it, so no site.002.trc may appear.
TEST(VeskImport, WritesOneTraceFilePerOutputWithTheHeaderAndEverySample) {
    TEMP_FOLDER folder;
    const std::vector<BLOCK> first = {block_at(t0), block_at(t0 + 60 * second)};
    // Twelve samples instead of 30 show that a shorter block still joins the output. The header
    // keeps the rate of the first block, 30 / 60 = 0.5, as expect_trace takes it from
    // blocks.front().
    const std::vector<BLOCK> second_file = {block_at(t0 + 120 * second, 0x05, 12)};
    const std::vector<BLOCK> later = {block_at(t0 + 4000 * second, 0xFF, 7)};
    const std::string a = folder.write("site.001", encode_recording(first));
    const std::string b = folder.write("site.002", encode_recording(second_file));
    const std::string c = folder.write("site.003", encode_recording(later));
    const fs::path out = folder.path() / "out";
    fs::create_directory(out);

    EXPECT_EQ(run_import(options_for(out, {a, b, c})), 0);

    std::vector<BLOCK> joined = first;
    joined.insert(joined.end(), second_file.begin(), second_file.end());
    expect_trace(out / "site.001.trc", joined, 1766361600);
    expect_trace(out / "site.003.trc", later, 1766365600);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out)) names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no specified order, so the names are sorted before the
    // comparison.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"site.001.trc", "site.003.trc"}));  // no temporary left
}

// The output folder is also the input folder, and the output's name is taken before the first run.
// That run must fail with status 1, leave the four bytes as they were and leave no .part file; the
// second run differs in force alone and must replace them with a full trace.
TEST(VeskImport, KeepsAnExistingOutputUnlessForced) {
    TEMP_FOLDER folder;
    const std::vector<BLOCK> blocks = {block_at(t0)};
    const std::string a = folder.write("site.001", encode_recording(blocks));
    const fs::path existing = folder.path() / "site.001.trc";
    write_file(existing.string(), {'k', 'e', 'e', 'p'});

    EXPECT_EQ(run_import(options_for(folder.path(), {a})), 1);
    EXPECT_EQ(read_bytes(existing), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
    EXPECT_FALSE(fs::exists(folder.path() / "site.001.trc.part"));

    IMPORT_OPTIONS forced = options_for(folder.path(), {a});
    forced.force = true;
    EXPECT_EQ(run_import(forced), 0);
    expect_trace(existing, blocks, 1766361600);
}

// Both files are called x.001 and would both give x.001.trc. The first in the list keeps that name
// and the second gets -2 before the extension.
TEST(VeskImport, GivesOutputsOfEqualFileNamesNamesOfTheirOwn) {
    TEMP_FOLDER folder;
    fs::create_directories(folder.path() / "north");
    fs::create_directories(folder.path() / "south");
    const std::vector<BLOCK> one = {block_at(t0)};
    // The start 9000 s later keeps the second file from continuing the first. Were it at t0 + 60
    // s, the two would share one output and no names would clash.
    const std::vector<BLOCK> two = {block_at(t0 + 9000 * second)};
    const std::string a = folder.write("north/x.001", encode_recording(one));
    const std::string b = folder.write("south/x.001", encode_recording(two));

    EXPECT_EQ(run_import(options_for(folder.path(), {a, b})), 0);
    expect_trace(folder.path() / "x.001.trc", one, 1766361600);
    expect_trace(folder.path() / "x.001-2.trc", two, 1766361600 + 9000);
}

TEST(VeskImport, FailsWithoutTouchingAnythingWhenThePluginIsMissing) {
    TEMP_FOLDER folder;
    const std::string a = folder.write("site.001", encode_recording({block_at(t0)}));
    IMPORT_OPTIONS options = options_for(folder.path(), {a});
    // The path lies in a fresh temporary folder, so nothing can exist there whatever is installed
    // on the machine.
    options.plugin = (folder.path() / "no-such-plugin").string();
    EXPECT_EQ(run_import(options), 1);
    EXPECT_FALSE(fs::exists(folder.path() / "site.001.trc"));
}

// The request holds one folder and names relative to it, so files from different folders need the
// deepest folder they share. With d1/a.001 and d2/e/b.001 that is the root, and the names keep
// their subfolders.
TEST(VeskImport, SplitsPathsIntoTheirCommonFolderAndNames) {
    TEMP_FOLDER folder;
    const fs::path root = folder.path();
    REQUEST_FILES request;
    ASSERT_TRUE(split_request_files({(root / "a.001").string(), (root / "b.001").string()}, request));
    EXPECT_EQ(fs::path(request.folder), root);
    EXPECT_EQ(request.names, (std::vector<std::string>{"a.001", "b.001"}));

    // The same request is filled a second time on purpose: if the names were appended rather than
    // replaced, names[0] would still be a.001 and the check below would fail.
    ASSERT_TRUE(split_request_files({(root / "d1" / "a.001").string(), (root / "d2" / "e" / "b.001").string()},
                                    request));
    EXPECT_EQ(fs::path(request.folder), root);
    // Compared as paths rather than strings, so that on Windows either kind of separator matches.
    EXPECT_EQ(fs::path(request.names[0]), fs::path("d1") / "a.001");
    EXPECT_EQ(fs::path(request.names[1]), fs::path("d2") / "e" / "b.001");

    // An empty list has no common folder, so the split reports failure.
    EXPECT_FALSE(split_request_files({}, request));
}

// How a walk over a damaged recording ends, and where.
TEST(VeskInfo, SaysWhereAndWhyTheWalkEnded) {
    TEMP_FOLDER folder;
    SYNTH synth;
    synth.rate = 2;  // 120 samples a block, 3 channels: 1080 data bytes
    synth.minutes = 4;
    // An 80-byte head and the data make 1160 bytes, the distance from one head to the next.
    const int64_t block = 80 + 1080;
    struct CASE {
        DAMAGE damage;
        WALK_END end;
        int64_t position;
        int32_t blocks;
    };
    // Positions count from 1, so a whole file of 4 * 1160 = 4640 bytes ends at 4641. A block that
    // is cut or has a wrong magic is not counted, and the position is that of its first byte: 3 *
    // 1160 + 1 = 3481 for a cut fourth block, 2321 for a bad third one. Garbage ends as
    // wrong_magic and not as short_head because its 200 bytes are enough for a whole head.
    const CASE cases[] = {
        {DAMAGE::none, WALK_END::end_of_file, 4 * block + 1, 4},
        {DAMAGE::cut_data, WALK_END::cut_data, 3 * block + 1, 3},
        {DAMAGE::short_head, WALK_END::short_head, 4 * block + 1, 4},
        {DAMAGE::garbage, WALK_END::wrong_magic, 4 * block + 1, 4},
        {DAMAGE::wrong_magic, WALK_END::wrong_magic, 2 * block + 1, 2},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(walk_end_text(c.end));
        synth.damage = c.damage;
        const std::string path = (folder.path() / "r.001").string();
        ASSERT_TRUE(write_synthetic(path, synth));
        const RECORDING_REPORT report = read_recording(path);
        EXPECT_EQ(report.end, c.end);
        EXPECT_EQ(report.end_position, c.position);
        EXPECT_EQ(report.blocks, c.blocks);
        // The damage sits in the third block or later, so the start found from the first blocks
        // must be the same in every case.
        EXPECT_EQ(report.scan.start.seconds, 1766361600);
    }
}

// Each step is measured against the end of the block before it, not against the start. Block 3 is
// due at t0 + 120 s and comes at 125, so +5 s; block 4 is then due at 185 and comes at 180, so -5
// s, although it is on time when counted from the start. Block numbers count from 1, and the
// untimed first block is number 1.
TEST(VeskInfo, CountsUntimedBlocksAndFindsGapsAndOverlaps) {
    TEMP_FOLDER folder;
    std::vector<BLOCK> blocks = {block_at(0), block_at(t0 + 60 * second), block_at(t0 + 125 * second),
                                 block_at(t0 + 180 * second)};
    const std::string path = folder.write("r.001", encode_recording(blocks));
    const RECORDING_REPORT report = read_recording(path);
    EXPECT_EQ(report.untimed, 1);
    EXPECT_EQ(report.scan.start.seconds, 1766361600);  // counted back over the untimed block
    // An ASSERT, because the lines after it index the two steps.
    ASSERT_EQ(report.steps.size(), 2u);
    EXPECT_EQ(report.steps[0].block, 3);
    EXPECT_EQ(report.steps[0].difference_ns, 5 * second);   // a gap
    EXPECT_EQ(report.steps[1].block, 4);
    EXPECT_EQ(report.steps[1].difference_ns, -5 * second);  // an overlap
}

TEST(VeskInfo, TellsWhichFilesOfAListContinueTheOutputBeforeThem) {
    TEMP_FOLDER folder;
    // Each file after the first is judged against the end of the last file that was not skipped.
    // The fourth starts at t0 + 180 s, where the second ends, so the skipped third does not break
    // the chain. The last would have to start at t0 + 240 s, and one second more is enough to open
    // a new output.
    const std::vector<std::vector<BLOCK>> files = {
        {block_at(t0), block_at(t0 + 60 * second)},
        {block_at(t0 + 120 * second)},      // continues
        {block_at(50 * second)},            // starts before 100 s: skipped
        {block_at(t0 + 180 * second)},      // continues across the skipped file
        {block_at(t0 + 241 * second)},      // one second late: a new output
    };
    std::vector<RECORDING_REPORT> reports;
    for (std::size_t i = 0; i < files.size(); ++i)
        reports.push_back(read_recording(folder.write("f.00" + std::to_string(i), encode_recording(files[i]))));
    const std::vector<std::string> decisions = import_decisions(reports);
    ASSERT_EQ(decisions.size(), 5u);
    EXPECT_EQ(decisions[0], "starts a new output");
    // rfind with position 0 can match at the very beginning alone, so this tests for a prefix; the
    // name that follows it is left unchecked.
    EXPECT_EQ(decisions[1].rfind("continues the output of ", 0), 0u);
    EXPECT_EQ(decisions[2], "skipped: starts before 100 s");
    EXPECT_EQ(decisions[3].rfind("continues the output of ", 0), 0u);
    EXPECT_EQ(decisions[4], "starts a new output");
}

// Times past 2038 are valid times past the host format's range: the report
// counts them apart from blocks without a valid time, shows the real start,
// and says why the plug-in skips the file (or takes it for another time).
TEST(VeskInfo, TellsValidTimesPastTheHostRangeFromBlocksWithoutATime) {
    TEMP_FOLDER folder;
    // 2208988800 s is above 2147483647, the largest signed 32-bit value, but its nanoseconds still
    // fit an int64_t.
    const int64_t t2040 = int64_t{2208988800} * second;           // 2040-01-01 00:00:00 UTC
    // Cut to 32 bits, 2^32 + 100 seconds become 100, the earliest start that does not count as
    // before 100 s. The file is therefore not skipped but would be taken for one from 1970, which
    // is why wrapped is true and skip is empty in its case.
    const int64_t wrapping = (int64_t{1} << 32) * second + 100 * second;  // 32-bit seconds: 100
    struct CASE {
        const char* what;
        std::vector<BLOCK> blocks;
        int64_t untimed, past;
        std::string skip;
        bool wrapped;
    };
    // What decides a skip is the first block: with both blocks in 2040 the file is skipped, while
    // a start at t0 followed by a block in 2040 raises the past count to 1 and gives no reason to
    // skip.
    const CASE cases[] = {
        {"all past 2038", {block_at(t2040), block_at(t2040 + 60 * second)}, 0, 2,
         "its first block time, 2040-01-01 00:00:00 UTC, lies past 2038-01-19 03:14:07 UTC, the last time the "
         "host format holds",
         false},
        {"past 2038 after a start before it", {block_at(t0), block_at(t2040)}, 0, 1, "", false},
        {"wrapping to a valid 32-bit time", {block_at(wrapping)}, 0, 1, "", true},
        {"no valid time at all", {block_at(0), block_at(5 * second)}, 2, 0, "no block head carries a valid time",
         false},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        const RECORDING_REPORT r = read_recording(folder.write("r.001", encode_recording(c.blocks)));
        EXPECT_EQ(r.untimed, c.untimed);
        EXPECT_EQ(r.past_host_range, c.past);
        EXPECT_EQ(r.skip, c.skip);
        // skip_reason is given just the path, and it must come to the same text as the full
        // report.
        EXPECT_EQ(skip_reason((folder.path() / "r.001").string()), c.skip);
        EXPECT_EQ(!wrapped_start_text(r).empty(), c.wrapped);
        // The start is compared with the first block's time where that block is known to carry
        // one. The report keeps microseconds, hence the division by 1000.
        if (c.past > 0 && c.untimed == 0) {
            ASSERT_TRUE(r.start_us.has_value());
            EXPECT_EQ(*r.start_us, c.blocks.front().time_ns / 1000);
        }
    }
    const RECORDING_REPORT wrapped = read_recording(folder.write("w.001", encode_recording({block_at(wrapping)})));
    EXPECT_NE(wrapped_start_text(wrapped).find("take it for 1970-01-01 00:01:40.000000 UTC"), std::string::npos)
        << wrapped_start_text(wrapped);
    const RECORDING_REPORT late = read_recording(folder.write("l.001", encode_recording({block_at(t2040)})));
    EXPECT_EQ(import_decisions({late}).front(), "skipped: " + late.skip);
}

// A sparse file: block heads at their offsets and holes (zero samples)
// between them, so that files past 2 GiB cost no disk and no time.
void write_sparse(const fs::path& path, int64_t size, const std::vector<std::pair<int64_t, BLOCK>>& heads) {
    std::ofstream out(path, std::ios::binary);
    for (const auto& [offset, block] : heads) {
        const std::vector<uint8_t> head = encode_head(block);
        out.seekp(offset);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
    }
    // Seeking alone does not lengthen a file, so one byte is written at size - 1 to give it its
    // full length.
    out.seekp(size - 1);
    out.put('\0');
    ASSERT_TRUE(out.good()) << path.string();
}

// A whole recording of 2,160,120,000 bytes (8 channels at 1000 Hz, 1500
// minutes) is reported to its end, with the plug-in's reach apart.
TEST(VeskInfo, ReportsAFilePastThePluginsReachWholeAndSaysWhatTheImportLeavesOut) {
    TEMP_FOLDER folder;
    // 80 + 1,440,000 = 1,440,080 bytes a block, and 1500 of them make the 2,160,120,000 bytes
    // expected below.
    const int64_t stride = 80 + 8 * 3 * 60000;
    std::vector<std::pair<int64_t, BLOCK>> heads;
    for (int i = 0; i < 1500; ++i) heads.emplace_back(i * stride, block_at(t0 + i * 60 * second, 0xFF, 60000));
    const fs::path path = folder.path() / "day.001";
    write_sparse(path, 1500 * stride, heads);

    const RECORDING_REPORT r = read_recording(path.string());
    EXPECT_EQ(r.size, 2160120000);
    EXPECT_EQ(r.blocks, 1500);
    EXPECT_EQ(r.end, WALK_END::end_of_file);
    EXPECT_EQ(r.end_position, 2160120001);
    // The reach is 2,147,483,647 bytes. 1491 blocks end at byte 2,147,159,280, inside it; a 1492nd
    // would end at 2,148,599,360, past it, so it is left out as a whole. The tool's own walk is
    // not bound by this and counts all 1500.
    EXPECT_EQ(r.plugin_blocks, 1491);
    ASSERT_TRUE(r.left_out.has_value());
    EXPECT_EQ(r.left_out->last_read_block, 1491);
    EXPECT_EQ(r.left_out->last_read_byte, 2147159280);
    EXPECT_EQ(r.left_out->first_block, 1492);
    EXPECT_EQ(r.left_out->last_block, 1500);
    EXPECT_EQ(left_out_text(*r.left_out),
              "the plug-in reaches only the first 2147483647 bytes: it stops after block 1491 (byte "
              "2147159280), and the import leaves out blocks 1492 to 1500, 9 minutes from 2025-12-23 00:51:00 UTC "
              "to 2025-12-23 01:00:00 UTC");
    EXPECT_EQ(r.last_block_seconds, 1766361600 + 1490 * 60);  // the last block the plug-in hands over
    EXPECT_EQ(r.skip, "");

    // A first block larger than the reach: the plug-in reads none.
    const fs::path one = folder.path() / "one.001";
    // int64_t{3} comes first so that the whole product is worked out in 64 bits: 3 * 8 * 100000000
    // is 2.4 billion and would overflow an int.
    write_sparse(one, 80 + int64_t{3} * 8 * 100000000, {{0, block_at(t0, 0xFF, 100000000)}});
    const RECORDING_REPORT single = read_recording(one.string());
    EXPECT_EQ(single.blocks, 1);
    EXPECT_EQ(single.plugin_blocks, 0);
    ASSERT_TRUE(single.left_out.has_value());
    // Blocks count from 1, so a last read block of 0 means that none was read.
    EXPECT_EQ(single.left_out->last_read_block, 0);
    EXPECT_EQ(single.left_out->first_block, 1);
}

// Blocks past the reach are a warning on stderr and not a failure: the status stays 0 and the
// trace holds the first block alone.
TEST(VeskImport, WarnsOfTheBlocksPastThePluginsReachAndImportsTheRest) {
    TEMP_FOLDER folder;
    const BLOCK first = block_at(t0);
    // The second head must start right where the first block ends. The same number appears in the
    // warning as the byte after which the plug-in stops.
    const int64_t second_at = static_cast<int64_t>(encode_block(first).size());
    const BLOCK huge = block_at(t0 + 60 * second, 0xFF, 100000000);  // 2.4 GB of data: past the reach
    const fs::path path = folder.path() / "x.001";
    write_sparse(path, second_at + 80 + int64_t{3} * 8 * 100000000, {{0, first}, {second_at, huge}});
    {
        // write_sparse leaves the first block's samples as zeros, but expect_trace compares them
        // with block_samples, so the real bytes are written over the start. Opening with both in
        // and out keeps the rest of the file, where out alone would truncate it, and the scope
        // closes the stream before the import reads.
        std::fstream samples(path, std::ios::binary | std::ios::in | std::ios::out);
        const std::vector<uint8_t> whole = encode_block(first);
        samples.write(reinterpret_cast<const char*>(whole.data()), static_cast<std::streamsize>(whole.size()));
    }
    const fs::path out = folder.path() / "out";
    fs::create_directory(out);

    ::testing::internal::CaptureStderr();
    const int status = run_import(options_for(out, {path.string()}));
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(status, 0);
    EXPECT_NE(errors.find("x.001: the plug-in reaches only the first 2147483647 bytes: it stops after block 1 (byte " +
                          std::to_string(second_at) + "), and the import leaves out block 2, 1 minute from"),
              std::string::npos)
        << errors;
    expect_trace(out / "x.001.trc", {first}, 1766361600);
}

// synth writes blocks in pieces; the bytes are those of whole blocks.
TEST(VeskSynth, WritesBlocksInPiecesWithTheBytesOfWholeBlocks) {
    TEMP_FOLDER folder;
    struct CASE {
        const char* what;
        uint8_t mask;
        int32_t rate, minutes, untimed;
        DAMAGE damage;
    };
    // A piece is 65,536 frames, and the rates are chosen around that: 1100 Hz gives 66,000 frames
    // a block, just over one piece. The cut block at 2000 Hz has 720,080 bytes and keeps 480,054,
    // so it ends in its second piece and in the middle of a frame. With rate 0 a block is a bare
    // 80-byte head, of which 54 bytes stay.
    const CASE cases[] = {
        {"a block of more frames than a piece", 0x01, 1100, 2, 0, DAMAGE::none},
        {"eight channels over piece ends", 0xFF, 1200, 1, 0, DAMAGE::none},
        {"a cut last block over piece ends", 0x03, 2000, 2, 0, DAMAGE::cut_data},
        {"a cut block of no samples cuts its head", 0x07, 0, 1, 0, DAMAGE::cut_data},
        {"untimed blocks and a short head", 0x05, 3, 3, 2, DAMAGE::short_head},
        {"garbage after the blocks", 0x05, 3, 2, 0, DAMAGE::garbage},
        {"a wrong magic in the middle", 0x05, 3, 3, 0, DAMAGE::wrong_magic},
        {"no channels", 0x00, 50, 2, 0, DAMAGE::none},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        SYNTH synth;
        synth.channel_mask = c.mask;
        synth.rate = c.rate;
        synth.minutes = c.minutes;
        synth.untimed = c.untimed;
        synth.damage = c.damage;
        std::vector<uint8_t> expected;
        for (int32_t i = 0; i < c.minutes; ++i) {
            // The wrong magic has to come from synth_block itself, since nothing below adds it.
            // The cut, the short head and the garbage are applied to the expected bytes here by
            // hand.
            std::vector<uint8_t> block = encode_block(synth_block(synth, i));
            if (i == c.minutes - 1 && c.damage == DAMAGE::cut_data) block.resize(block.size() - block.size() / 3);
            expected.insert(expected.end(), block.begin(), block.end());
        }
        if (c.damage == DAMAGE::short_head) {
            const std::vector<uint8_t> head = encode_head(BLOCK{});
            expected.insert(expected.end(), head.begin(), head.begin() + 40);
        }
        if (c.damage == DAMAGE::garbage) expected.insert(expected.end(), 200, 0xA5);
        const std::string path = (folder.path() / "s.001").string();
        ASSERT_TRUE(write_synthetic(path, synth));
        // Wrapped in EXPECT_TRUE so that a failure does not print the contents of two vectors of
        // several hundred thousand bytes.
        EXPECT_TRUE(read_bytes(path) == expected);
    }

    // Asked to stop between pieces, it stops and says so.
    SYNTH synth;
    synth.channel_mask = 0x01;
    synth.rate = 3000;  // 180,000 frames: three pieces
    synth.minutes = 1;
    std::FILE* file = std::fopen((folder.path() / "stop.001").string().c_str(), "wb");
    ASSERT_NE(file, nullptr);
    int asked = 0;
    // The callback says yes once and then no. The file must then hold the head and one piece of
    // one channel, 80 + 3 * 65,536 = 196,688 bytes, and the false result tells the caller that it
    // is incomplete.
    EXPECT_FALSE(write_synthetic(file, synth, [&asked] { return ++asked < 2; }));
    // Closing flushes the stream; before that, file_size could miss bytes still in the buffer.
    std::fclose(file);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(fs::file_size(folder.path() / "stop.001"), 80u + 3u * 65536u);
}

// Two outputs for one name: the first put in place stays, the second is
// refused and leaves nothing, unless it may replace.
TEST(VeskOutputs, TakeTheirNameOnlyWhenItIsFree) {
    TEMP_FOLDER folder;
    const fs::path target = folder.path() / "x.trc";
    OUTPUT_FILE first, second;
    std::string error;
    ASSERT_TRUE(first.create(target, error)) << error;
    // Creating does not claim the target name, so both succeed side by side on temporary files of
    // their own. The name is decided in put_in_place, where the first caller wins.
    ASSERT_TRUE(second.create(target, error)) << error;
    EXPECT_NE(first.temporary_path(), second.temporary_path());
    std::fputs("first", first.stream());
    std::fputs("second", second.stream());
    // Copied before placing, so that the check for leftovers does not depend on what the object
    // reports afterwards.
    const fs::path second_temporary = second.temporary_path();

    EXPECT_EQ(first.put_in_place(false, error), OUTPUT_FILE::PLACING::placed);
    EXPECT_EQ(second.put_in_place(false, error), OUTPUT_FILE::PLACING::exists);
    // The object first is still in scope, so put_in_place itself must have got the buffered text
    // into the file, not the destructor.
    EXPECT_EQ(read_bytes(target), (std::vector<uint8_t>{'f', 'i', 'r', 's', 't'}));
    EXPECT_FALSE(fs::exists(second_temporary));
    // One entry in the folder means that neither temporary file is left beside x.trc.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);

    OUTPUT_FILE forced;
    ASSERT_TRUE(forced.create(target, error)) << error;
    std::fputs("forced", forced.stream());
    EXPECT_EQ(forced.put_in_place(true, error), OUTPUT_FILE::PLACING::placed);
    EXPECT_EQ(read_bytes(target), (std::vector<uint8_t>{'f', 'o', 'r', 'c', 'e', 'd'}));

    // Discarded (as when a run stops), it leaves nothing behind.
    OUTPUT_FILE dropped;
    ASSERT_TRUE(dropped.create(folder.path() / "y.trc", error)) << error;
    const fs::path dropped_temporary = dropped.temporary_path();
    dropped.discard();
    EXPECT_FALSE(fs::exists(dropped_temporary));
    EXPECT_FALSE(fs::exists(folder.path() / "y.trc"));
}

// Names in JSON: well-formed UTF-8 as it is, every stray byte as \xHH.
TEST(VeskJson, CarriesNamesThatAreNotUtf8LegiblyAndLosslessly) {
    struct CASE {
        std::string name, legible;
        bool utf8;
    };
    // The invalid sequences fail for different reasons: an overlong form, a surrogate, a value
    // past the last code point and a cut sequence. Each of their bytes is escaped by itself, while
    // valid characters around them stay as they are. In the last name the literal is split because
    // b is a hex digit and would otherwise be read as part of the escape.
    const CASE cases[] = {
        {"day.001", "day.001", true},
        {"\xE5\x8F\xB0\xE7\xAB\x99.001", "\xE5\x8F\xB0\xE7\xAB\x99.001", true},  // two Chinese characters
        {"\xD6\xD0.001", "\\xD6\\xD0.001", false},                             // the same in code page 936
        {"\xC0\xAF", "\\xC0\\xAF", false},                                     // an overlong slash
        {"\xED\xA0\x80", "\\xED\\xA0\\x80", false},                           // a surrogate
        {"\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", false},                 // past U+10FFFF
        {"a\xE4\xB8", "a\\xE4\\xB8", false},                                   // a sequence cut short
        {"a\xFF" "b\xC3\xA4", "a\\xFFb\xC3\xA4", false},                        // a stray byte before a letter
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.legible);
        EXPECT_EQ(is_utf8(c.name), c.utf8);
        EXPECT_EQ(legible_text(c.name), c.legible);
        nlohmann::ordered_json object;
        put_name(object, "file", c.name);
        // nlohmann's dump throws by default on a string that is not valid UTF-8, so this shows
        // that put_name stored the escaped text and not the raw bytes.
        EXPECT_NO_THROW(object.dump());
        EXPECT_EQ(object["file"], c.legible);
        EXPECT_EQ(object.contains("file_hex"), !c.utf8);
    }
    nlohmann::ordered_json object;
    put_name(object, "file", "\xD6\xD0.001");
    // The escaped text alone is ambiguous, as a name could really contain a backslash and xD6. The
    // hex field spells out every byte of the name, including the plain ones, and so settles it.
    EXPECT_EQ(object["file_hex"], "d6d02e303031");
}

// Whatever a command throws ends in one line and exit status 1.
TEST(VeskMain, TurnsAnEscapingExceptionIntoOneLine) {
    struct CASE {
        std::function<int()> command;
        int status;
        std::string line;
    };
    // Returned statuses pass through unchanged, even nonzero ones, and print nothing. A line break
    // inside a message becomes a space to keep it to one line, and a thrown int, which has no
    // message, gets a fixed text. The lambdas that throw state -> int because their return type
    // would otherwise be void, which std::function<int()> does not accept.
    const CASE cases[] = {
        {[] { return 0; }, 0, ""},
        {[] { return 2; }, 2, ""},
        {[]() -> int { throw std::bad_alloc(); }, 1, "vesk: out of memory\n"},
        {[]() -> int { throw std::runtime_error("a library's error\nover two lines"); }, 1,
         "vesk: a library's error over two lines\n"},
        {[]() -> int { throw 316; }, 1, "vesk: stopped by an unknown error\n"},
    };
    for (const CASE& c : cases) {
        ::testing::internal::CaptureStderr();
        const int status = run_guarded(c.command);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
        EXPECT_EQ(status, c.status);
    }
}

#if defined(_WIN32)

// Under Wine the code page follows the locale; the tests that run in a
// given code page say which, and fail when the locale did not give it.
TEST(HostNames, RunInTheCodePageTheTestAsksFor) {
    const char* expected = std::getenv("VESK_EXPECTED_CODE_PAGE");
    // Without the variable the test passes and checks nothing, so an ordinary run works under any
    // code page.
    if (expected != nullptr) {
        EXPECT_EQ(std::to_string(GetACP()), expected) << "the locale did not set the code page";
    }
}

// A recording in a folder named in Chinese characters, and one with a
// Western letter: the plug-in gets each name in the ANSI code page where it
// can spell it, else as the short path; the outputs keep their characters.
TEST(HostNames, NamesReachThePluginInTheCodePageOrAsShortPaths) {
    TEMP_FOLDER folder;
    const fs::path chinese = folder.path() / L"\u53F0\u7AD9";  // 台站
    fs::create_directory(chinese);
    const std::vector<BLOCK> blocks = {block_at(t0)};
    const std::vector<uint8_t> bytes = encode_recording(blocks);
    const fs::path paths[] = {chinese / L"\u6570\u636E.001", folder.path() / L"\u00C4.001"};  // 数据.001, Ä.001
    for (const fs::path& path : paths) {
        // The unnamed stream is destroyed at the end of the statement, which closes the file
        // before anything reads it.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
    }
    const UINT code_page = GetACP();
    for (int k = 0; k < 2; ++k) {
        const std::string tool_path = path_text(paths[k]);
        SCOPED_TRACE(tool_path);
        std::string error;
        const std::string host = plugin_file_name_for(tool_path, error);
        ASSERT_FALSE(host.empty()) << error;
        // Code page 936 has the Chinese characters but not Ä, and 1252 the reverse, so at most one
        // of the two names can be spelt in a given run and the other takes the short path. Under
        // any other code page the test expects short paths for both.
        const bool spelt = (k == 0 && code_page == 936) || (k == 1 && code_page == 1252);
        if (spelt) {
            // The tail is written as raw bytes of the code page, so the test does not lean on the
            // conversion it checks.
            const std::string tail = k == 0 ? "\\\xCC\xA8\xD5\xBE\\\xCA\xFD\xBE\xDD.001" : "\\\xC4.001";
            EXPECT_EQ(host.substr(host.size() - tail.size()), tail);
        } else {
            // Short names that Windows makes up contain a tilde, as in NAME~1, which is how one is
            // recognised here.
            EXPECT_NE(host.find('~'), std::string::npos) << "not a short path: " << host;
        }
        RECORDING_FILE file;
        // The two names must lead to the same recording: the plug-in's file layer opens the one
        // made for it, and read_recording below takes the tool's own.
        EXPECT_TRUE(file.open(host)) << "the plug-in's file layer cannot open " << host;
        EXPECT_EQ(read_recording(tool_path).blocks, 1);

        const fs::path out = folder.path() / ("out" + std::to_string(k));
        fs::create_directory(out);
        EXPECT_EQ(run_import(options_for(out, {tool_path})), 0);
        // The expected name is built from the original wide path, so an output named after the
        // short path would not be found.
        expect_trace(out / (paths[k].filename().wstring() + L".trc"), blocks, 1766361600);
    }
}

// The DLL itself, handed the folder as the host hands it under code page
// 936: the GBK bytes of a Chinese folder name.
TEST(HostNames, ThePluginOpensAFolderNamedInCodePage936) {
    if (GetACP() != 936) GTEST_SKIP() << "runs under code page 936 (the vesk_names_936 test)";
    TEMP_FOLDER folder;
    const fs::path chinese = folder.path() / L"\u53F0\u7AD9";  // 台站, in GBK CC A8 D5 BE
    fs::create_directory(chinese);
    const std::vector<uint8_t> bytes = encode_recording({block_at(t0)});
    std::ofstream(chinese / L"x.001", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    PLUGIN_LIBRARY plugin;
    std::string error;
    ASSERT_TRUE(plugin.load(VESK_PLUGIN_PATH, error)) << error;
    // The recorder is shared state, so calls from earlier tests must be cleared before the counts
    // below mean anything. The order is reset, then init with the table, then import.
    vesk::testing::reset_recorder();
    const std::vector<host_entry> table = vesk::testing::recorder_table();
    ASSERT_EQ(plugin.init(host_interface_version, table.data(), static_cast<int32_t>(table.size())), 0);
    const std::string host_folder = folder.path().string() + "\\\xCC\xA8\xD5\xBE";  // the temporary folder is ASCII
    const char* names[] = {"x.001"};
    QTW_REQUEST request{};
    // The request holds bare pointers, so host_folder and names must outlive the import call. The
    // braces above set the fields not filled in here to zero.
    request.folder = host_folder.c_str();
    request.file_count = 1;
    request.files = names;
    request.progress = vesk::testing::recorder_progress;
    EXPECT_EQ(plugin.import(&request), 0);
    const vesk::testing::HOST_RECORDER& host = vesk::testing::recorder();
    // One recording with one block must reach the host as a single create and a single write,
    // which shows that the folder was really opened and read.
    EXPECT_EQ(host.count("create"), 1);
    EXPECT_EQ(host.count("write"), 1);
    ASSERT_EQ(host.progress.size(), 1u);
    EXPECT_NE(host.progress[0].text, "xxx");
}

#endif

}  // namespace
}  // namespace vesk::tool

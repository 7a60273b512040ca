// vesk's commands run in-process: imports through the real plug-in with the
// trace files checked byte for byte against the written recordings, and the
// reports of damaged recordings.
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "import_command.h"
#include "info_command.h"
#include "recording_writer.h"
#include "support/temp_folder.h"

namespace vesk::tool {
namespace {

namespace fs = std::filesystem;
using testing::TEMP_FOLDER;

constexpr int64_t second = 1000000000;
constexpr int64_t t0 = int64_t{1766361600} * second;

std::vector<uint8_t> read_bytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The real a trace file must hold for a stored sample, worked out apart
// from the plug-in: v x 1000 / 2^23 in double, rounded once.
uint32_t expected_bits(int32_t v) {
    return std::bit_cast<uint32_t>(static_cast<float>(static_cast<double>(v) * 1000.0 / 8388608.0));
}

BLOCK block_at(int64_t time_ns, uint8_t mask = 0x05, int32_t samples = 30) {
    BLOCK block;
    block.channel_mask = mask;
    block.sample_count = samples;
    block.time_ns = time_ns;
    block.aux_value = -5;
    block.aux_fixed_1 = 100;
    return block;
}

int32_t le32(const std::vector<uint8_t>& b, std::size_t at) {
    return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24);
}

// Checks a trace file: its header describes the first block at `start`, and
// its samples are those of every block, in order.
void expect_trace(const fs::path& path, const std::vector<BLOCK>& blocks, int32_t start_seconds) {
    SCOPED_TRACE(path.string());
    const std::vector<uint8_t> bytes = read_bytes(path);
    std::vector<int32_t> samples;
    for (const BLOCK& block : blocks) {
        const std::vector<int32_t> one = block_samples(block);
        samples.insert(samples.end(), one.begin(), one.end());
    }
    ASSERT_EQ(bytes.size(), 2048 + 4 * samples.size());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "<ATEXHG>");
    EXPECT_EQ(bytes[8] | bytes[9] << 8, std::popcount(blocks.front().channel_mask));
    double rate;
    std::memcpy(&rate, bytes.data() + 16, 8);
    EXPECT_EQ(rate, blocks.front().sample_count / 60.0);
    EXPECT_EQ(le32(bytes, 24), start_seconds);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 972, bytes.begin() + 976),
              (std::vector<uint8_t>{0x00, 0x00, 0xA0, 0xC0}));
    EXPECT_EQ(std::string(bytes.begin() + 2046, bytes.begin() + 2048), "$$");
    for (std::size_t i = 0; i < samples.size(); ++i) {
        if (static_cast<uint32_t>(le32(bytes, 2048 + 4 * i)) != expected_bits(samples[i])) {
            ADD_FAILURE() << "sample " << i << " of value " << samples[i];
            return;
        }
    }
}

IMPORT_OPTIONS options_for(const fs::path& output, std::vector<std::string> files) {
    IMPORT_OPTIONS options;
    options.output_folder = output.string();
    options.plugin = VESK_PLUGIN_PATH;
    options.files = std::move(files);
    return options;
}

TEST(VeskImport, WritesOneTraceFilePerOutputWithTheHeaderAndEverySample) {
    TEMP_FOLDER folder;
    const std::vector<BLOCK> first = {block_at(t0), block_at(t0 + 60 * second)};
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
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"site.001.trc", "site.003.trc"}));  // no temporary left
}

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

TEST(VeskImport, GivesOutputsOfEqualFileNamesNamesOfTheirOwn) {
    TEMP_FOLDER folder;
    fs::create_directories(folder.path() / "north");
    fs::create_directories(folder.path() / "south");
    const std::vector<BLOCK> one = {block_at(t0)};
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
    options.plugin = (folder.path() / "no-such-plugin").string();
    EXPECT_EQ(run_import(options), 1);
    EXPECT_FALSE(fs::exists(folder.path() / "site.001.trc"));
}

TEST(VeskImport, SplitsPathsIntoTheirCommonFolderAndNames) {
    TEMP_FOLDER folder;
    const fs::path root = folder.path();
    REQUEST_FILES request;
    ASSERT_TRUE(split_request_files({(root / "a.001").string(), (root / "b.001").string()}, request));
    EXPECT_EQ(fs::path(request.folder), root);
    EXPECT_EQ(request.names, (std::vector<std::string>{"a.001", "b.001"}));

    ASSERT_TRUE(split_request_files({(root / "d1" / "a.001").string(), (root / "d2" / "e" / "b.001").string()},
                                    request));
    EXPECT_EQ(fs::path(request.folder), root);
    EXPECT_EQ(fs::path(request.names[0]), fs::path("d1") / "a.001");
    EXPECT_EQ(fs::path(request.names[1]), fs::path("d2") / "e" / "b.001");

    EXPECT_FALSE(split_request_files({}, request));
}

// How a walk over a damaged recording ends, and where.
TEST(VeskInfo, SaysWhereAndWhyTheWalkEnded) {
    TEMP_FOLDER folder;
    SYNTH synth;
    synth.rate = 2;  // 120 samples a block, 3 channels: 1080 data bytes
    synth.minutes = 4;
    const int64_t block = 80 + 1080;
    struct CASE {
        DAMAGE damage;
        WALK_END end;
        int64_t position;
        int32_t blocks;
    };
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
        EXPECT_EQ(report.scan.start.seconds, 1766361600);
    }
}

TEST(VeskInfo, CountsUntimedBlocksAndFindsGapsAndOverlaps) {
    TEMP_FOLDER folder;
    std::vector<BLOCK> blocks = {block_at(0), block_at(t0 + 60 * second), block_at(t0 + 125 * second),
                                 block_at(t0 + 180 * second)};
    const std::string path = folder.write("r.001", encode_recording(blocks));
    const RECORDING_REPORT report = read_recording(path);
    EXPECT_EQ(report.untimed, 1);
    EXPECT_EQ(report.scan.start.seconds, 1766361600);  // counted back over the untimed block
    ASSERT_EQ(report.steps.size(), 2u);
    EXPECT_EQ(report.steps[0].block, 3);
    EXPECT_EQ(report.steps[0].difference_ns, 5 * second);   // a gap
    EXPECT_EQ(report.steps[1].block, 4);
    EXPECT_EQ(report.steps[1].difference_ns, -5 * second);  // an overlap
}

TEST(VeskInfo, TellsWhichFilesOfAListContinueTheOutputBeforeThem) {
    TEMP_FOLDER folder;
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
    EXPECT_EQ(decisions[1].rfind("continues the output of ", 0), 0u);
    EXPECT_EQ(decisions[2], "skipped: starts before 100 s");
    EXPECT_EQ(decisions[3].rfind("continues the output of ", 0), 0u);
    EXPECT_EQ(decisions[4], "starts a new output");
}

}  // namespace
}  // namespace vesk::tool

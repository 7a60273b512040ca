// The file layer and the start-time scan, on small recordings written to a
// temporary folder.
#include "recording/start_time.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "recording/file_access.h"
#include "recording_writer.h"
#include "support/temp_folder.h"

namespace vesk {
namespace {

using testing::TEMP_FOLDER;

// Tests three layers from the bottom up: one-based reads through RECORDING_FILE, the rounding in
// start_micros, and the scan that walks from head to head until it meets a valid time. Small
// recordings are built from BLOCK values, some with deliberately odd strides, and written to a
// temporary folder. The scan tests expect the valid head's seconds less 60 for each head skipped
// before it, with the microseconds unchanged. The large table also pins down why and where a walk
// stops, and checks that scan_recording and scan_start_time agree.
constexpr int64_t second_ns = 1000000000;

// A block of 3 channels and 4 samples: 80 + 36 = 116 bytes.
constexpr int64_t block_bytes = 116;

BLOCK block_at(int64_t time_ns) {
    BLOCK block;
    block.sample_count = 4;
    block.time_ns = time_ns;
    return block;
}

// A head with no data behind it whose scan stride is 80 + frame x samples.
BLOCK untimed_stepping(int8_t frame, int32_t samples) {
    // The time is left at its default, so the scan has to step over this head unless a case sets
    // one.
    BLOCK block;
    block.channel_mask = 0x00;
    // The frame size is a signed byte, so 0x80 means -128 and can make the stride negative: 80 -
    // 128 x 1 = -48.
    block.frame_bytes = frame;
    block.sample_count = samples;
    return block;
}

// The path with every separator written as a backslash, as the host writes paths.
std::string with_backslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class FileAccess : public ::testing::Test {
protected:
    TEMP_FOLDER folder;
    // Each byte equals its zero-based offset, so position p must deliver p - 1 and a read that is
    // off by one shows at once.
    std::vector<uint8_t> counting = [] {
        std::vector<uint8_t> bytes(100);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
        return bytes;
    }();
};

using BYTES = std::vector<uint8_t>;

// What a read delivers, or nothing when it fails.
std::optional<BYTES> read_at(RECORDING_FILE& file, int64_t position, std::size_t count) {
    // The optional keeps a failed read apart from delivered bytes, so one comparison checks both
    // success and content.
    BYTES bytes(count);
    if (!file.read_at(position, bytes.data(), count)) return std::nullopt;
    return bytes;
}

std::optional<BYTES> read_next(RECORDING_FILE& file, std::size_t count) {
    BYTES bytes(count);
    if (!file.read_next(bytes.data(), count)) return std::nullopt;
    return bytes;
}

TEST_F(FileAccess, ReadsAtOneBasedPositionsAndRightAfterThePreviousRead) {
    const std::string path = folder.write("counting.001", counting);
    RECORDING_FILE file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(file.size(), 100);
    EXPECT_EQ(read_at(file, 1, 4), (BYTES{0x00, 0x01, 0x02, 0x03}));
    EXPECT_EQ(read_at(file, 50, 3), (BYTES{0x31, 0x32, 0x33}));
    // The previous read took positions 50 to 52, so this one starts at 53, whose byte is 52 or
    // 0x34.
    EXPECT_EQ(read_next(file, 2), (BYTES{0x34, 0x35}));
    EXPECT_EQ(read_at(file, 97, 4), (BYTES{0x60, 0x61, 0x62, 0x63}));  // the last four bytes
}

TEST_F(FileAccess, AReadThatCannotDeliverEveryByteFails) {
    const std::string path = folder.write("counting.001", counting);
    RECORDING_FILE file;
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(read_at(file, 98, 4), std::nullopt);  // three bytes left
    EXPECT_EQ(read_at(file, 101, 1), std::nullopt);  // past the end
    EXPECT_EQ(read_at(file, 0, 1), std::nullopt);    // positions start at 1
    EXPECT_EQ(read_at(file, int64_t{1} << 32, 1), std::nullopt);
    ASSERT_NE(read_at(file, 95, 3), std::nullopt);
    EXPECT_EQ(read_next(file, 4), std::nullopt);     // three bytes left after position 98
    // Positions the file afresh, so that the next check does not depend on where the failed read
    // left it. Positions 98 to 100 then hold exactly the three bytes asked for.
    ASSERT_NE(read_at(file, 95, 3), std::nullopt);
    EXPECT_EQ(read_next(file, 3), (BYTES{0x61, 0x62, 0x63}));
}

TEST_F(FileAccess, OpensOnlyExistingRegularFiles) {
    // One object is used for all the opens, so a refused open must leave it able to open a good
    // file afterwards.
    RECORDING_FILE file;
    EXPECT_FALSE(file.open((folder.path() / "missing.001").string()));
    EXPECT_FALSE(file.open(folder.path().string()));  // a folder
    EXPECT_FALSE(file.open(""));
    const std::string path = folder.write("empty.001", {});
    // An empty file is a regular file and opens; even position 1 is then past its end.
    ASSERT_TRUE(file.open(path));
    EXPECT_EQ(file.size(), 0);
    uint8_t byte = 0;
    EXPECT_FALSE(file.read_at(1, &byte, 1));
}

TEST_F(FileAccess, OpensAFileThatMayOnlyBeRead) {
    const std::string path = folder.write("locked.001", counting);
    namespace fs = std::filesystem;
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    RECORDING_FILE file;
    // Results are kept in variables and checked last. The file is closed and its write permission
    // restored first, so a failed expectation cannot leave a file that the folder cannot remove.
    const bool opened = file.open(path);
    uint8_t bytes[2] = {};
    const bool read = opened && file.read_at(99, bytes, 2);
    file.close();
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::add);  // so it can be removed
    EXPECT_TRUE(opened);
    EXPECT_TRUE(read);
    EXPECT_EQ(bytes[1], 0x63);
}

TEST_F(FileAccess, APathWrittenWithBackslashesOpens) {
    const std::string path = folder.write("counting.001", counting);
    RECORDING_FILE file;
    // Where the slash is the separator, a backslash is an ordinary character in a name, so this
    // opens only if the file layer converts it.
    ASSERT_TRUE(file.open(with_backslashes(path)));
    uint8_t byte = 0;
    ASSERT_TRUE(file.read_at(42, &byte, 1));
    EXPECT_EQ(byte, 41);
}

TEST(StartMicros, RoundsHalvesAwayFromZero) {
    struct CASE {
        int64_t time_ns;
        int32_t micros;
    };
    // Only the part below one second counts: 1700000123456789012 leaves 456,789,012 ns, which
    // gives 456789. Rounding may reach 1000000, which is kept and not wrapped to 0. Negative times
    // keep their sign, so -1500 gives -2. The smallest 64-bit value has no positive counterpart,
    // so negating the time before taking the remainder would overflow.
    const std::vector<CASE> cases = {
        {0, 0},
        {499, 0},
        {500, 1},
        {1499, 1},
        {1500, 2},
        {2500, 3},
        {999999499, 999999},
        {999999500, 1000000},
        {1700000123456789012, 456789},
        {1700000123999999999, 1000000},
        {-499, 0},
        {-500, -1},
        {-1499, -1},
        {-1500, -2},
        {-2500, -3},
        {-999999500, -1000000},
        {-1700000123456789500, -456790},
        {std::numeric_limits<int64_t>::max(), 854776},   // remainder 854,775,807 ns
        {std::numeric_limits<int64_t>::min(), -854776},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.time_ns);
        EXPECT_EQ(start_micros(c.time_ns), c.micros);
    }
}

class StartTime : public ::testing::Test {
protected:
    TEMP_FOLDER folder;
};

TEST_F(StartTime, MicrosecondsComeFromTheValidHead) {
    struct CASE {
        int64_t time_ns;
        int32_t seconds;
        int32_t micros;
    };
    // In the last case the whole seconds are -4294967196, and adding 2^32 gives 100, so the head
    // counts as valid although its time is negative. The remaining -1500 ns still rounds to -2.
    const std::vector<CASE> cases = {
        {100 * second_ns + 1499, 100, 1},
        {100 * second_ns + 1500, 100, 2},
        {100 * second_ns + 2500, 100, 3},
        {100 * second_ns + 999999499, 100, 999999},
        {100 * second_ns + 999999500, 100, 1000000},  // not carried into the seconds
        {-4294967196000001500, 100, -2},              // negative time, low 32 bits of seconds 100
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.time_ns);
        const std::string path =
            folder.write("micros.001", encode_recording({block_at(0), block_at(c.time_ns)}));
        const START_TIME start = scan_start_time(path);
        // The untimed block in front costs one minute, so the first case expects 100 - 60 = 40
        // seconds. The microseconds come unchanged from the second head.
        EXPECT_EQ(start.seconds, c.seconds - 60);
        EXPECT_EQ(start.micros, c.micros);
    }
}

TEST_F(StartTime, WalksTheHeadsToTheFirstValidTime) {
    BLOCK seismic_untimed = block_at(0);
    seismic_untimed.magic = magic_seismic;
    BLOCK blank_for_nul = block_at(200 * second_ns);
    // The twelfth byte is part of the comparison, so a blank there makes the magic wrong even
    // though the text before it matches.
    blank_for_nul.magic[11] = ' ';
    BLOCK lower_case = block_at(200 * second_ns);
    lower_case.magic = {'s', 'e', 'i', 's', 'm', 'i', 'c', 'd', 'a', 't', 'a', '\0'};
    BLOCK frame_too_small = block_at(0);
    // The stride becomes 80 + 6 x 4 = 104 while the next head lies 116 bytes on, so the walk lands
    // in sample data.
    frame_too_small.frame_bytes = 6;  // 3 channels need 9
    BLOCK stepping_back = untimed_stepping(9, -1);  // stride 71

    struct CASE {
        const char* name;
        // An absent value means the path does not exist; a present but empty vector means a file
        // of zero bytes. The two end differently, as no_file and end_of_file.
        std::optional<std::vector<uint8_t>> bytes;  // no file when empty
        START_TIME start;
        WALK_END end;
        int64_t end_position;
        int32_t skipped;
    };
    // End positions are one-based and name the head where the walk stopped, or the position it
    // would have read next. Two skipped blocks give 1 + 2 x 116 = 233 and take 120 s off the time.
    // Strides need 64 bits: 80 + 16 x 268435456 is 2^32 + 80, which cut to 32 bits would be 80 and
    // land on the valid head behind. A stride of zero or less stops the walk at its own head, as
    // it could otherwise loop forever.
    const std::vector<CASE> cases = {
        {"first head valid", encode_recording({block_at(1700000123456789012)}),
         {1700000123, 456789}, WALK_END::found, 1, 0},
        {"two untimed heads counted back",
         encode_recording({block_at(0), seismic_untimed, block_at(1700000120250000000)}),
         {1700000000, 250000}, WALK_END::found, 1 + 2 * block_bytes, 2},
        {"29.999999999 s is no valid time",
         encode_recording({block_at(29999999999), block_at(30000000000)}),
         {-30, 0}, WALK_END::found, 1 + block_bytes, 1},
        {"30 s is valid", encode_recording({block_at(30000000000)}), {30, 0}, WALK_END::found, 1,
         0},
        {"a negative time is skipped",
         encode_recording({block_at(-5 * second_ns), block_at(1000 * second_ns + 500)}),
         {940, 1}, WALK_END::found, 1 + block_bytes, 1},
        {"seconds whose low 32 bits are negative are skipped",
         encode_recording({block_at(2147483648000000000), block_at(200 * second_ns)}),
         {140, 0}, WALK_END::found, 1 + block_bytes, 1},
        {"seconds past 32 bits keep their low 32 bits",
         encode_recording({block_at(4294967396000002500)}), {100, 3}, WALK_END::found, 1, 0},
        {"missing file", std::nullopt, {no_time, 0}, WALK_END::no_file, 1, 0},
        {"empty file", std::vector<uint8_t>{}, {no_time, 0}, WALK_END::end_of_file, 1, 0},
        {"79 bytes", cut(encode_head(block_at(200 * second_ns)), 79), {no_time, 0},
         WALK_END::short_head, 1, 0},
        {"an untimed block, then a cut head",
         concat({encode_block(block_at(0)), cut(encode_head(block_at(200 * second_ns)), 79)}),
         {no_time, 0}, WALK_END::short_head, 1 + block_bytes, 1},
        {"a blank for the NUL before the valid head",
         encode_recording({blank_for_nul, block_at(300 * second_ns)}), {no_time, 0},
         WALK_END::wrong_magic, 1, 0},
        {"a lower-case magic after an untimed head",
         encode_recording({block_at(0), lower_case, block_at(300 * second_ns)}), {no_time, 0},
         WALK_END::wrong_magic, 1 + block_bytes, 1},
        {"no valid head: reads to the end",
         encode_recording({block_at(0), block_at(29 * second_ns), block_at(-1)}), {no_time, 0},
         WALK_END::end_of_file, 1 + 3 * block_bytes, 3},
        {"frame_bytes too small lands inside the data",
         encode_recording({frame_too_small, block_at(300 * second_ns)}), {no_time, 0},
         WALK_END::wrong_magic, 1 + 80 + 6 * 4, 1},
        {"the scan follows frame_bytes, not the mask",
         concat({encode_head(untimed_stepping(9, 4)), std::vector<uint8_t>(36, 0x00),
                 encode_block(block_at(300 * second_ns))}),
         {240, 0}, WALK_END::found, 1 + block_bytes, 1},
        {"a stride below 80 steps back into the head",
         concat({cut(encode_head(stepping_back), 71), encode_head(block_at(300 * second_ns))}),
         {240, 0}, WALK_END::found, 72, 1},
        {"zero stride", encode_head(untimed_stepping(-8, 10)), {no_time, 0},
         WALK_END::no_progress, 1, 0},
        {"negative stride from frame_bytes 0x80",
         concat({encode_head(untimed_stepping(-128, 1)), encode_block(block_at(300 * second_ns))}),
         {no_time, 0}, WALK_END::no_progress, 1, 0},
        {"negative stride from a negative sample_count",
         concat({encode_block(block_at(0)), encode_head(untimed_stepping(9, -100)),
                 encode_block(block_at(300 * second_ns))}),
         {no_time, 0}, WALK_END::no_progress, 1 + block_bytes, 1},
        {"a valid head with a zero stride is still found",
         [] {
             BLOCK block = untimed_stepping(-8, 10);
             // The expected result is found, which shows that the time is tested before the
             // stride: a valid head needs no next position.
             block.time_ns = 500 * second_ns;
             return encode_head(block);
         }(),
         {500, 0}, WALK_END::found, 1, 0},
        {"a stride of 2^32 ends the walk",
         concat({encode_head(untimed_stepping(16, 268435451)),
                 encode_block(block_at(300 * second_ns))}),
         {no_time, 0}, WALK_END::end_of_file, 1 + 4294967296, 1},
        {"a stride past 32 bits does not wrap onto the next head",
         concat({encode_head(untimed_stepping(16, 268435456)),
                 encode_block(block_at(300 * second_ns))}),
         {no_time, 0}, WALK_END::end_of_file, 1 + 4294967376, 1},
        {"a next position just past the last reachable byte",
         concat({encode_head(untimed_stepping(1, 2147483567)),
                 encode_block(block_at(300 * second_ns))}),
         {no_time, 0}, WALK_END::end_of_file, 2147483648, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Tests whether bytes are present, not whether there are any, so the empty file is still
        // written.
        const std::string path = c.bytes ? folder.write("scan.001", *c.bytes)
                                         : (folder.path() / "missing.001").string();
        const SCAN_RESULT result = scan_recording(path);
        EXPECT_EQ(result.start.seconds, c.start.seconds);
        EXPECT_EQ(result.start.micros, c.start.micros);
        // Comparing the texts makes a failure print the two end reasons in words.
        EXPECT_STREQ(walk_end_text(result.end), walk_end_text(c.end));
        EXPECT_EQ(result.end_position, c.end_position);
        EXPECT_EQ(result.skipped, c.skipped);
        // The shorter entry point must give the same start as the full scan, including no_time for
        // walks that find nothing.
        const START_TIME start = scan_start_time(path);
        EXPECT_EQ(start.seconds, c.start.seconds);
        EXPECT_EQ(start.micros, c.start.micros);
    }
}

TEST_F(StartTime, APathWrittenWithBackslashesIsScanned) {
    const std::string path =
        folder.write("slashes.001", encode_recording({block_at(0), block_at(1000 * second_ns)}));
    const SCAN_RESULT result = scan_recording(with_backslashes(path));
    EXPECT_EQ(result.end, WALK_END::found);
    // The valid head is the second one, so 1000 - 60 = 940 shows that the walk ran over the file
    // and did not merely open it.
    EXPECT_EQ(result.start.seconds, 940);
}

}  // namespace
}  // namespace vesk

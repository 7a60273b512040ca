// The converter against the recording host stand-in: which services it calls
// with what, the answer, and what it keeps for the next file.
#include "recording/convert_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "recording_writer.h"
#include "support/host_recorder.h"
#include "support/temp_folder.h"

// The largest single allocation while a conversion is watched, so that a test
// can tell that no memory was made for a block the file cannot hold.
namespace {
// The tests write small recordings to a temporary folder, run convert_file on them with the
// recorder's services, and compare the answer, the order of service calls, the data handed over
// and the CONVERSION state left behind. The block builders supply both the bytes of a file and the
// values expected from it. State and recorder last through a whole test, so successive convert
// calls act as successive files, while loops over cases reset both. The allocation operators are
// replaced for the whole program and note the largest request only while the flag beside this
// counter is set.
std::size_t largest_allocation = 0;
bool watching_allocations = false;
}  // namespace

// Memory from malloc goes back to free; GCC cannot see that through the
// replaced operators once they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// The standard array and nothrow forms end up here as well, so vectors, strings and new[] are all
// measured. The size is noted before malloc is tried, so a huge request that fails still counts.
void* operator new(std::size_t size) {
    if (watching_allocations && size > largest_allocation) largest_allocation = size;
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* memory = std::malloc(size > 0 ? size : 1)) return memory;
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
// Compilers may call the sized form when the size is known; it too must hand the memory to free,
// because it came from malloc.
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }

namespace vesk {
namespace {

using testing::DATA_CALL;
using testing::recorder;
using testing::recorder_output_services;
using testing::reset_recorder;
using testing::TEMP_FOLDER;

constexpr int64_t second_ns = 1000000000;
constexpr int32_t base = 1700000000;
// A file starting at 4302 s would continue this one. No case that uses the constant starts there,
// so a converted file opens a new output.
constexpr int32_t earlier = 4242;  // last_block_seconds left by an earlier file
constexpr int32_t int32_max = std::numeric_limits<int32_t>::max();
constexpr int32_t int32_min = std::numeric_limits<int32_t>::min();

// A block of `samples` samples per channel at `seconds` + 0.25 s; 3 channels
// and 20 samples make 80 + 180 = 260 bytes.
BLOCK block_at(int64_t seconds, uint8_t mask = 0x07, int32_t samples = 20) {
    BLOCK block;
    block.channel_mask = mask;
    block.sample_count = samples;
    // The quarter second shows up as 250,000 microseconds in the output header, and is dropped
    // wherever whole seconds are compared or kept.
    block.time_ns = seconds * second_ns + 250000000;
    return block;
}

BLOCK untimed(uint8_t mask = 0x07, int32_t samples = 20) {
    BLOCK block = block_at(0, mask, samples);
    // A time of 0 counts as no valid time. The start of the file is then worked back from a later
    // head, 60 s for each block before it.
    block.time_ns = 0;
    return block;
}

// Consecutive one-minute blocks from `first` seconds on.
std::vector<BLOCK> minutes(int32_t first, int count) {
    std::vector<BLOCK> blocks;
    // The widening to 64 bits keeps the later multiplication into nanoseconds in range: 1700000000
    // s is 1.7e18 ns.
    for (int k = 0; k < count; ++k) blocks.push_back(block_at(int64_t{first} + 60 * k));
    return blocks;
}

// The block comes in by value, so a shared one such as ten[2] can be altered for a single case and
// stay intact for the others.
BLOCK with_magic(BLOCK block, const std::array<char, 12>& magic) {
    block.magic = magic;
    return block;
}

BLOCK with_frame_bytes(BLOCK block, int8_t frame) {
    block.frame_bytes = frame;
    return block;
}

BLOCK with_time(BLOCK block, int64_t time_ns) {
    block.time_ns = time_ns;
    return block;
}

const std::array<char, 12> lower_case_magic = {'s', 'e', 'i', 's', 'm', 'i',
                                               'c', 'd', 'a', 't', 'a', '\0'};

// A head whose data cannot follow in the file, padded with bytes to `length`.
std::vector<uint8_t> lying_head(uint8_t mask, int32_t samples, std::size_t length) {
    BLOCK block = block_at(base + 600, mask, samples);
    std::vector<uint8_t> bytes = encode_head(block);
    // The length includes the 80-byte head, so a length of 200 leaves 120 bytes of filler, far
    // fewer than the claimed samples need.
    bytes.resize(length, 0x5A);
    return bytes;
}

std::string padded(std::string text) {
    // Answers are compared at full length, blanks included, so a short text such as "---" must be
    // filled up before it can match.
    text.resize(answer_length, ' ');
    return text;
}

std::vector<std::string> new_output(int writes) {
    std::vector<std::string> calls = {"create"};
    // The count and the text differ in type, so this is the insert of repeated copies. With 0
    // writes the list is just "create", as for a file whose only block is incomplete.
    calls.insert(calls.end(), writes, "write");
    return calls;
}

std::vector<std::string> writes_only(int writes) {
    return std::vector<std::string>(writes, "write");
}

// v x 1000 / 2^23, exact in double, rounded once to single precision.
uint32_t exact_real_bits(int32_t value) {
    // A 24-bit sample times 1000 stays below 2^34 and the divisor is a power of two, so the double
    // holds the exact quotient and only the cast to float rounds.
    const double exact = static_cast<double>(value) * 1000.0 / 8388608.0;
    return std::bit_cast<uint32_t>(static_cast<float>(exact));
}

// One write_data call carries this block: its channel count, its stored
// sample count, and the reals of its samples in file order.
void expect_block_handed_over(const DATA_CALL& call, const BLOCK& block) {
    EXPECT_EQ(call.channels, std::popcount(block.channel_mask));
    // The count is passed on as stored, even when it is zero or negative and no values come with
    // it.
    EXPECT_EQ(call.samples_per_channel, block.sample_count);
    // The pointer has to be valid for blocks without samples too, not just for those with values
    // to read.
    EXPECT_TRUE(call.pointer_valid);
    const std::vector<int32_t> samples = block_samples(block);
    // A wrong number of values ends this helper here, since the loop below reads both lists with
    // one index.
    ASSERT_EQ(call.values.size(), samples.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        // Bits are compared, so even a zero of the wrong sign is caught. The counter moves only on
        // a mismatch, and only the first one is described; a wrong scale thus gives one message
        // with its values instead of one for each sample.
        if (std::bit_cast<uint32_t>(call.values[i]) != exact_real_bits(samples[i]) &&
            mismatches++ == 0)
            ADD_FAILURE() << "value " << i << " is " << call.values[i] << " for sample "
                          << samples[i];
    }
    EXPECT_EQ(mismatches, 0u);
}

void expect_blocks_handed_over(const std::vector<BLOCK>& blocks) {
    // These are the data calls of all files converted since the last reset, so a test with several
    // files must list the blocks of each in order.
    const std::vector<DATA_CALL>& data = recorder().data;
    ASSERT_EQ(data.size(), blocks.size());
    for (std::size_t k = 0; k < blocks.size(); ++k) {
        SCOPED_TRACE("block " + std::to_string(k + 1));
        expect_block_handed_over(data[k], blocks[k]);
    }
}

std::vector<uint8_t> bytes_at(const std::vector<uint8_t>& bytes, std::size_t offset,
                              std::size_t count) {
    // Offset plus count must not pass the end of the bytes. The header test makes sure of 2048
    // bytes before it takes 20 from offset 956.
    return std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + count);
}

std::vector<uint8_t> file_bytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

// GoogleTest builds a new fixture for each test, so folder and state start fresh. Within a test
// the state carries over from one convert call to the next, which is what joins files into one
// output.
class ConvertFile : public ::testing::Test {
protected:
    // The recorder is shared by all tests, so calls left by an earlier one would otherwise be
    // counted in this one.
    void SetUp() override { reset_recorder(); }

    std::string write(const std::vector<uint8_t>& bytes, const std::string& name = "file.001") {
        return folder.write(name, bytes);
    }

    std::string convert(const std::string& name) {
        const ANSWER answer = convert_file(name, state, recorder_output_services());
        // The string is built from pointer and length, because the answer is a fixed-width field
        // padded with blanks and nothing here relies on a closing zero.
        return std::string(answer.data(), answer.size());
    }

    TEMP_FOLDER folder;
    CONVERSION state;
};

TEST_F(ConvertFile, FirstFileCreatesAnOutputAndHandsOverEveryBlock) {
    const std::vector<BLOCK> blocks = minutes(base, 3);
    const std::vector<uint8_t> bytes = encode_recording(blocks);
    const std::string path = write(bytes);

    EXPECT_EQ(convert(path), padded("OUT1"));
    EXPECT_EQ(recorder().calls, new_output(3));
    ASSERT_EQ(recorder().outputs.size(), 1u);
    EXPECT_TRUE(recorder().outputs[0].name_buffer_blank);
    expect_blocks_handed_over(blocks);
    // The last of three blocks starts 120 s after the first. The state keeps the start of the last
    // block, not its end.
    EXPECT_EQ(state.last_block_seconds, base + 120);
    EXPECT_EQ(state.import_failed, 0);
    EXPECT_EQ(file_bytes(path), bytes);  // read only
}

TEST_F(ConvertFile, HeaderComesFromTheFirstHeadAndTheScannedStart) {
    // The first head has no time and the second has other values in every field the header uses,
    // so the test shows which head each one comes from. 120 samples in a 60 s block make 2.0 Hz;
    // the second block would give 1.0 Hz.
    BLOCK first = untimed(0x07, 120);
    first.aux_value = -5;
    first.aux_fixed_1 = 100;
    first.aux_fixed_2 = -250;
    BLOCK second = block_at(base + 60, 0xFF, 60);  // starts the clock: S = base, U = 250,000
    second.aux_value = 7;
    second.aux_fixed_1 = 1;
    second.aux_fixed_2 = 2;
    const std::string path = write(encode_recording({first, second}));

    EXPECT_EQ(convert(path), padded("OUT1"));
    EXPECT_EQ(recorder().calls, new_output(2));
    ASSERT_EQ(recorder().outputs.size(), 1u);
    const std::vector<uint8_t>& header = recorder().outputs[0].header;
    ASSERT_EQ(header.size(), 2048u);
    // Numbers are stored low byte first: 1700000000 is 0x6553F100 and appears as 00 F1 53 65, and
    // 250,000 is 0x0003D090 and appears as 90 D0 03 00.
    EXPECT_EQ(bytes_at(header, 0, 32),
              (std::vector<uint8_t>{0x3C, 0x41, 0x54, 0x45, 0x58, 0x48, 0x47, 0x3E,  // <ATEXHG>
                                    0x03, 0x00,                                      // 3 channels
                                    0x20, 0x00, 0x00, 0x00, 0x00, 0x00,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,  // 2.0 Hz
                                    0x00, 0xF1, 0x53, 0x65,                          // S
                                    0x90, 0xD0, 0x03, 0x00}));                       // U
    // The two fixed values are divided by 100,000 and stored as doubles, so 100 becomes 0.001 and
    // -250 becomes -0.0025. aux_value follows unscaled as a float.
    EXPECT_EQ(bytes_at(header, 956, 20),
              (std::vector<uint8_t>{0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F,   // 0.001
                                    0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x64, 0xBF,   // -0.0025
                                    0x00, 0x00, 0xA0, 0xC0}));                        // -5.0
    expect_blocks_handed_over({first, second});
    EXPECT_EQ(state.last_block_seconds, base + 60);
}

TEST_F(ConvertFile, AnswerIsTheHostsNameCutOrPaddedTo128) {
    struct CASE {
        const char* name;
        std::string host_name;
        std::string answer;
    };
    // The cut falls after character 128: with 127 Q and an R the R survives, with 128 R and an S
    // the S is lost. A blank name is still a success and is not turned into "xxx".
    const std::vector<CASE> cases = {
        {"short", "A", padded("A")},
        {"trailing blanks", "NAME WITH BLANKS    ", padded("NAME WITH BLANKS")},
        {"200 characters", std::string(200, 'N'), std::string(128, 'N')},
        {"128 characters", std::string(127, 'Q') + "R", std::string(127, 'Q') + "R"},
        {"129 characters", std::string(128, 'R') + "S", std::string(128, 'R')},
        {"nothing written", "", std::string(128, ' ')},
        {"blanks only", std::string(512, ' '), std::string(128, ' ')},
    };
    const std::string path = write(encode_recording(minutes(base, 1)));
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        reset_recorder().output_names = {c.host_name};
        state = CONVERSION{};
        EXPECT_EQ(convert(path), c.answer);
        EXPECT_EQ(recorder().calls, new_output(1));
    }
}

TEST_F(ConvertFile, EveryOutputGetsABlankNameBuffer) {
    // The second name is shorter on purpose: written over a buffer that still held the first, it
    // would read "B-LONG-FIRST-NAME".
    recorder().output_names = {"A-LONG-FIRST-NAME", "B"};
    const std::string first = write(encode_recording(minutes(base, 1)), "first.001");
    const std::string second = write(encode_recording(minutes(base + 3600, 1)), "second.001");
    EXPECT_EQ(convert(first), padded("A-LONG-FIRST-NAME"));
    EXPECT_EQ(convert(second), padded("B"));
    ASSERT_EQ(recorder().outputs.size(), 2u);
    EXPECT_TRUE(recorder().outputs[0].name_buffer_blank);
    EXPECT_TRUE(recorder().outputs[1].name_buffer_blank);
}

TEST_F(ConvertFile, ContinuesOnlyExactlyOneBlockAfterTheLastBlock) {
    struct CASE {
        const char* name;
        int32_t last_before;
        std::vector<BLOCK> blocks;
        std::string answer;
        std::vector<std::string> calls;
    };
    // A file continues when its start is exactly last_block_seconds + 60. In the fourth case base
    // + 120 less one block gives base + 60, which fits. In the fifth the first block's own time of
    // 0 would fit -60, but the worked-back start is base, so a new output is made.
    const std::vector<CASE> cases = {
        {"60 s after", base, minutes(base + 60, 2), "---", writes_only(2)},
        {"59 s after", base + 1, minutes(base + 60, 2), "OUT1", new_output(2)},
        {"61 s after", base - 1, minutes(base + 60, 2), "OUT1", new_output(2)},
        {"the start worked back from a later head", base,
         {untimed(), block_at(base + 120)}, "---", writes_only(2)},
        {"the first block's own time is not the start", -60,
         {untimed(), block_at(base + 60)}, "OUT1", new_output(2)},
        {"last_block_seconds at the top of its range", int32_max, minutes(base, 1), "OUT1",
         new_output(1)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        reset_recorder();
        state = CONVERSION{};
        // With int32_max here, adding 60 in 32 bits would overflow; the case expects a new output
        // instead.
        state.last_block_seconds = c.last_before;
        const std::string path = write(encode_recording(c.blocks));
        EXPECT_EQ(convert(path), padded(c.answer));
        EXPECT_EQ(recorder().calls, c.calls);
        expect_blocks_handed_over(c.blocks);
        // The last block's own head decides the value, not the start of the file plus 60 s a
        // block.
        EXPECT_EQ(state.last_block_seconds, c.blocks.back().time_ns / second_ns);
        EXPECT_EQ(state.import_failed, 0);
    }
}

TEST_F(ConvertFile, FilesOfOneRecordingJoinIntoOneOutput) {
    const std::vector<BLOCK> first = minutes(base, 2);
    // The first file leaves base + 60, so a start worked back to base + 120 continues it. That
    // leaves base + 180, and the third file at base + 241 misses the next minute by one second.
    const std::vector<BLOCK> second = {untimed(), block_at(base + 180)};  // starts at base + 120
    const std::vector<BLOCK> third = minutes(base + 241, 1);              // 61 s after
    EXPECT_EQ(convert(write(encode_recording(first), "rec.001")), padded("OUT1"));
    EXPECT_EQ(convert(write(encode_recording(second), "rec.002")), padded("---"));
    EXPECT_EQ(state.last_block_seconds, base + 180);
    EXPECT_EQ(convert(write(encode_recording(third), "rec.003")), padded("OUT2"));
    EXPECT_EQ(recorder().calls, (std::vector<std::string>{"create", "write", "write", "write",
                                                          "write", "create", "write"}));
    // One list covers both outputs, as the recorder keeps data calls in order without a break at
    // "create".
    expect_blocks_handed_over({first[0], first[1], second[0], second[1], third[0]});
    EXPECT_EQ(state.last_block_seconds, base + 241);
    EXPECT_EQ(state.import_failed, 0);
}

// Recordings that are skipped, or converted only in part. Each starts with
// last_block_seconds set by an earlier file.
TEST_F(ConvertFile, SkippedAndDamagedRecordings) {
    const std::vector<BLOCK> ten = minutes(base, 10);
    const std::vector<BLOCK> three = minutes(base, 3);
    const std::vector<uint8_t> three_bytes = encode_recording(three);
    BLOCK no_channels = block_at(base, 0x00);
    // Zero channels mean zero data bytes whatever the sample count says, so a million samples here
    // must not move the next head.
    BLOCK no_channels_many_samples = block_at(base + 120, 0x00, 1000000);
    BLOCK no_samples = block_at(base + 60, 0x07, 0);
    BLOCK negative_samples = block_at(base + 120, 0x07, -5);
    // Multiplied out as it stands, this count would give a negative size and move the reader
    // backwards. A count below 1 has to mean no data, and the next head follows 80 bytes on.
    BLOCK lowest_samples = block_at(base + 180, 0xFF, int32_min);
    const std::vector<BLOCK> masks = {block_at(base, 0x07), block_at(base + 60, 0xFF),
                                      block_at(base + 120, 0x01), block_at(base + 180, 0x80)};
    // Each of these blocks is still 260 bytes long: samples are read as three bytes whatever
    // frame_bytes holds.
    const std::vector<BLOCK> odd_frames = {with_frame_bytes(block_at(base), 1),
                                           with_frame_bytes(block_at(base + 60), -128),
                                           with_frame_bytes(block_at(base + 120), 0)};
    const std::vector<BLOCK> both_magics = {with_magic(block_at(base), magic_seismic),
                                            with_magic(block_at(base + 60), magic_tolb),
                                            with_magic(block_at(base + 120), magic_seismic)};

    struct CASE {
        const char* name;
        std::optional<std::vector<uint8_t>> bytes;  // no file when empty
        int32_t last_before;
        std::string answer;
        std::vector<std::string> calls;
        // The blocks expected in write_data calls, which can be fewer than the file contains.
        std::vector<BLOCK> handed;
        // Equal to last_before when no block was handed over, even if an output was created.
        int32_t last_after;
    };
    // A file is refused with "xxx" before any service call if it is missing, has no usable first
    // head, or starts before 100 s; {untimed(), block_at(60)} starts at 60 - 60 = 0. Once the
    // output exists, a bad or incomplete block only ends the pass, and the answer stays "OUT1".
    // The lying counts aim at 32-bit sizes: 3 x 8 x 100000000 is 2.4e9, above 2^31 - 1, and 2^30 x
    // 4 would wrap to 0. At the end, -1.5 s is kept as -1, and 2^32 + 7 s as 7.
    const std::vector<CASE> cases = {
        {"missing file", std::nullopt, earlier, "xxx", {}, {}, earlier},
        {"empty file", std::vector<uint8_t>{}, earlier, "xxx", {}, {}, earlier},
        {"79 bytes", cut(encode_head(block_at(base)), 79), earlier, "xxx", {}, {}, earlier},
        {"no head with a valid time", encode_recording({untimed(), untimed(), untimed()}),
         earlier, "xxx", {}, {}, earlier},
        {"a wrong magic in the first head",
         encode_recording({with_magic(block_at(base), lower_case_magic), block_at(base + 60)}),
         earlier, "xxx", {}, {}, earlier},
        {"start 99 s, although it is 60 s after the last block", encode_recording({block_at(99)}),
         39, "xxx", {}, {}, 39},
        {"start 30 s", encode_recording({block_at(30)}), earlier, "xxx", {}, {}, earlier},
        {"start 0 s worked back", encode_recording({untimed(), block_at(60)}), earlier, "xxx",
         {}, {}, earlier},
        {"start -20 s worked back", encode_recording({untimed(), untimed(), block_at(100)}),
         earlier, "xxx", {}, {}, earlier},
        {"start 100 s is converted", encode_recording({block_at(100)}), earlier, "OUT1",
         new_output(1), {block_at(100)}, 100},
        {"ten blocks, the last one byte short",
         [&] {
             std::vector<uint8_t> bytes = encode_recording(ten);
             bytes.pop_back();
             return bytes;
         }(),
         earlier, "OUT1", new_output(9), std::vector<BLOCK>(ten.begin(), ten.begin() + 9),
         base + 8 * 60},
        {"the only block one byte short", cut(encode_block(block_at(base)), 259), earlier,
         "OUT1", new_output(0), {}, earlier},
        {"200 trailing bytes that are no head",
         concat({three_bytes, std::vector<uint8_t>(200, 0xA5)}), earlier, "OUT1", new_output(3),
         three, base + 120},
        {"79 trailing bytes of a head",
         concat({three_bytes, cut(encode_head(block_at(base + 180)), 79)}), earlier, "OUT1",
         new_output(3), three, base + 120},
        {"a trailing block with a lower-case magic",
         concat({three_bytes, encode_block(with_magic(block_at(base + 180), lower_case_magic))}),
         earlier, "OUT1", new_output(3), three, base + 120},
        {"a wrong magic in the middle ends the pass",
         encode_recording({ten[0], ten[1], with_magic(ten[2], lower_case_magic), ten[3]}),
         earlier, "OUT1", new_output(2), {ten[0], ten[1]}, base + 60},
        {"channel_mask 0: no data, the next head 80 bytes on",
         encode_recording({no_channels, block_at(base + 60), no_channels_many_samples,
                           block_at(base + 180)}),
         earlier, "OUT1", new_output(4),
         {no_channels, block_at(base + 60), no_channels_many_samples, block_at(base + 180)},
         base + 180},
        {"sample_count 0, negative and lowest",
         encode_recording({block_at(base), no_samples, negative_samples, lowest_samples,
                           block_at(base + 240)}),
         earlier, "OUT1", new_output(5),
         {block_at(base), no_samples, negative_samples, lowest_samples, block_at(base + 240)},
         base + 240},
        {"later blocks with other masks", encode_recording(masks), earlier, "OUT1",
         new_output(4), masks, base + 180},
        {"frame_bytes plays no part in the data pass", encode_recording(odd_frames), earlier,
         "OUT1", new_output(3), odd_frames, base + 120},
        {"both magics in one file", encode_recording(both_magics), earlier, "OUT1",
         new_output(3), both_magics, base + 120},
        {"a lying sample_count in the first head", lying_head(0xFF, int32_max, 200), earlier,
         "OUT1", new_output(0), {}, earlier},
        {"a lying sample_count after a good block",
         concat({encode_block(block_at(base)), lying_head(0xFF, int32_max, 200)}), earlier,
         "OUT1", new_output(1), {block_at(base)}, base},
        {"3 x C x N past 31 bits",
         concat({encode_block(block_at(base)), lying_head(0xFF, 100000000, 200)}), earlier,
         "OUT1", new_output(1), {block_at(base)}, base},
        {"C x N x 4 exactly 2^32",
         concat({encode_block(block_at(base)), lying_head(0x01, 1 << 30, 200)}), earlier,
         "OUT1", new_output(1), {block_at(base)}, base},
        {"more samples than the file holds",
         concat({encode_block(block_at(base)), lying_head(0x07, 1000000, 4000)}), earlier,
         "OUT1", new_output(1), {block_at(base)}, base},
        {"a later block with a negative time",
         encode_recording({block_at(base), with_time(block_at(0), -1500000000)}), earlier,
         "OUT1", new_output(2), {block_at(base), with_time(block_at(0), -1500000000)}, -1},
        {"a later block whose seconds pass 32 bits",
         encode_recording({block_at(base), block_at((int64_t{1} << 32) + 7)}), earlier, "OUT1",
         new_output(2), {block_at(base), block_at((int64_t{1} << 32) + 7)}, 7},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        reset_recorder();
        state = CONVERSION{};
        state.last_block_seconds = c.last_before;
        // The temporary folder is new for this test and nothing writes this name, so opening it is
        // sure to fail.
        const std::string path =
            c.bytes ? write(*c.bytes) : (folder.path() / "missing.001").string();
        // The counter only ever grows, so it goes back to 0 before each case; otherwise one large
        // case would hide the sizes of the later ones.
        largest_allocation = 0;
        watching_allocations = true;
        const std::string answer = convert(path);
        // Watching ends before the checks, so that memory taken for messages and for the expected
        // samples does not count.
        watching_allocations = false;
        EXPECT_EQ(answer, padded(c.answer));
        EXPECT_EQ(recorder().calls, c.calls);
        expect_blocks_handed_over(c.handed);
        // The reals of a block take 4/3 of its bytes; the rest is small.
        EXPECT_LE(largest_allocation, 2 * (c.bytes ? c.bytes->size() : 0) + 4096);
        // A block that was claimed but not fully present must not move this value, or the next
        // file would be joined at the wrong minute.
        EXPECT_EQ(state.last_block_seconds, c.last_after);
        EXPECT_EQ(state.import_failed, 0);
    }
}

TEST_F(ConvertFile, RefusedCreateOutputHandsNothingOver) {
    recorder().fail_create_output_at = 1;
    // A value other than the default shows that a refused output leaves the state of the earlier
    // file untouched.
    state.last_block_seconds = earlier;
    EXPECT_EQ(convert(write(encode_recording(minutes(base, 3)))), padded("xxx"));
    EXPECT_EQ(recorder().calls, (std::vector<std::string>{"create"}));
    EXPECT_EQ(state.import_failed, -1);
    EXPECT_EQ(state.last_block_seconds, earlier);
}

TEST_F(ConvertFile, RefusedCreateOutputLeavesTheOpenOutputAlone) {
    recorder().fail_create_output_at = 2;
    // The first file ends at base + 60 and the second starts at base + 600, so the second asks for
    // an output of its own, and that request is the one refused.
    const std::vector<BLOCK> first = minutes(base, 2);
    EXPECT_EQ(convert(write(encode_recording(first), "a.001")), padded("OUT1"));
    EXPECT_EQ(convert(write(encode_recording(minutes(base + 600, 2)), "b.001")), padded("xxx"));
    EXPECT_EQ(recorder().calls, (std::vector<std::string>{"create", "write", "write", "create"}));
    expect_blocks_handed_over(first);
    // The state still describes the first output, with nothing from the refused file mixed in.
    EXPECT_EQ(state.last_block_seconds, base + 60);
    EXPECT_EQ(state.import_failed, -1);
}

TEST_F(ConvertFile, RefusedWriteDataStillHandsOverTheRest) {
    // Only the second write is refused. The four writes, the answer and the last block time come
    // out as without a failure, and import_failed alone tells of it.
    recorder().fail_write_data_at = 2;
    const std::vector<BLOCK> blocks = minutes(base, 4);
    EXPECT_EQ(convert(write(encode_recording(blocks))), padded("OUT1"));
    EXPECT_EQ(recorder().calls, new_output(4));
    expect_blocks_handed_over(blocks);
    EXPECT_EQ(state.last_block_seconds, base + 180);
    EXPECT_EQ(state.import_failed, -1);
}

TEST_F(ConvertFile, AnEarlierFailureIsNeitherReadNorCleared) {
    // The flag is set before a conversion that succeeds: the file is converted as usual, and the
    // -1 is still there afterwards for the caller to see.
    state.import_failed = -1;
    const std::vector<BLOCK> blocks = minutes(base, 2);
    EXPECT_EQ(convert(write(encode_recording(blocks))), padded("OUT1"));
    EXPECT_EQ(recorder().calls, new_output(2));
    EXPECT_EQ(state.import_failed, -1);
    EXPECT_EQ(state.last_block_seconds, base + 60);
}

TEST_F(ConvertFile, WorkedSampleValuesReachTheHost) {
    BLOCK block = block_at(base, 0x07, 2);
    // The first two values are the ends of the 24-bit range, and 4194304 is half of full scale,
    // which becomes 500.0.
    block.samples = {-8388608, 8388607, 4194304, 1, -1, 0};
    EXPECT_EQ(convert(write(encode_recording({block}))), padded("OUT1"));
    ASSERT_EQ(recorder().data.size(), 1u);
    const DATA_CALL& call = recorder().data[0];
    EXPECT_EQ(call.channels, 3);
    EXPECT_EQ(call.samples_per_channel, 2);
    // -8388608 gives exactly -1000.0. 8388607 gives 1000 less about 0.00012, which rounds to the
    // second float below 1000, hence 0x4479FFFE.
    const std::vector<uint32_t> expected = {0xC47A0000, 0x4479FFFE, 0x43FA0000,
                                            0x38FA0000, 0xB8FA0000, 0x00000000};
    ASSERT_EQ(call.values.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::bit_cast<uint32_t>(call.values[i]), expected[i]);
    }
}

TEST_F(ConvertFile, NameMayCarryTrailingBlanksAndBackslashes) {
    const std::string path = write(encode_recording(minutes(base, 1)));
    std::string blank_padded = path;
    // A name may arrive in a fixed field filled with blanks, so they have to be dropped before the
    // file is opened.
    blank_padded.resize(512, ' ');
    EXPECT_EQ(convert(blank_padded), padded("OUT1"));

    reset_recorder();
    state = CONVERSION{};
    std::string backslashes = path;
    // On a POSIX system a backslash is an ordinary character in a file name, so this path opens
    // only if the converter turns the separators back.
    std::replace(backslashes.begin(), backslashes.end(), '/', '\\');
    EXPECT_EQ(convert(backslashes), padded("OUT1"));
    EXPECT_EQ(recorder().calls, new_output(1));
}

}  // namespace
}  // namespace vesk

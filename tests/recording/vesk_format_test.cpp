// Block heads: the magic test, field decoding, strides and the sample
// conversion, on heads built in memory.
#include "recording/sample_conversion.h"
#include "recording/vesk_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>
#include <vector>

#include "recording_writer.h"

namespace vesk {
namespace {

constexpr int32_t int32_max = std::numeric_limits<int32_t>::max();
constexpr int32_t int32_min = std::numeric_limits<int32_t>::min();
constexpr int64_t int64_max = std::numeric_limits<int64_t>::max();
constexpr int64_t int64_min = std::numeric_limits<int64_t>::min();

// The vector must hold at least vesk_head_size bytes, because copy_n does not check its length.
// Bytes beyond the head are ignored.
VESK_HEAD head_of(const std::vector<uint8_t>& bytes) {
    VESK_HEAD head{};
    std::copy_n(bytes.begin(), vesk_head_size, head.bytes.begin());
    return head;
}

// Goes through the writer's encode_head, so tests that start from a BLOCK check the decoders
// against the layout the writer produces, while tests built on head_with place the bytes
// themselves.
VESK_HEAD head_of(const BLOCK& block) { return head_of(encode_head(block)); }

// A head whose every byte is `fill`, with the given bytes placed at `offset`.
VESK_HEAD head_with(uint8_t fill, std::size_t offset, const std::vector<uint8_t>& bytes) {
    // The fill goes in first so that the placed bytes overwrite it. Nothing checks the range:
    // offset plus the number of bytes must stay within head.bytes.
    VESK_HEAD head{};
    head.bytes.fill(fill);
    std::copy(bytes.begin(), bytes.end(), head.bytes.begin() + offset);
    return head;
}

// Twelve bytes with the closing NUL, which counts as part of the magic: the near misses below show
// that a blank in its place is refused.
const std::vector<uint8_t> tolb_bytes = {0x54, 0x4F, 0x4C, 0x42, 0x5F, 0x56,
                                         0x45, 0x53, 0x4B, 0x5F, 0x32, 0x00};
const std::vector<uint8_t> seismic_bytes = {0x53, 0x65, 0x69, 0x73, 0x6D, 0x69,
                                            0x63, 0x44, 0x61, 0x74, 0x61, 0x00};

TEST(IsBlockHead, AcceptsBothMagicsWhateverFollows) {
    // Bytes 12 to 79 play no part in the test.
    for (uint8_t fill : {uint8_t{0x00}, uint8_t{0xFF}, uint8_t{0x20}}) {
        // The cast makes the trace show a number, since a uint8_t would be streamed as a
        // character.
        SCOPED_TRACE(static_cast<int>(fill));
        EXPECT_TRUE(is_block_head(head_with(fill, 0, tolb_bytes)));
        EXPECT_TRUE(is_block_head(head_with(fill, 0, seismic_bytes)));
    }
}

TEST(IsBlockHead, RefusesNearMisses) {
    struct CASE {
        const char* name;
        std::vector<uint8_t> magic;
    };
    const std::vector<CASE> cases = {
        {"TOLB_VESK_2 with a blank for the NUL",
         {0x54, 0x4F, 0x4C, 0x42, 0x5F, 0x56, 0x45, 0x53, 0x4B, 0x5F, 0x32, 0x20}},
        {"SeismicData with a blank for the NUL",
         {0x53, 0x65, 0x69, 0x73, 0x6D, 0x69, 0x63, 0x44, 0x61, 0x74, 0x61, 0x20}},
        {"seismicdata in lower case",
         {0x73, 0x65, 0x69, 0x73, 0x6D, 0x69, 0x63, 0x64, 0x61, 0x74, 0x61, 0x00}},
        {"tolb_vesk_2 in lower case",
         {0x74, 0x6F, 0x6C, 0x62, 0x5F, 0x76, 0x65, 0x73, 0x6B, 0x5F, 0x32, 0x00}},
        {"SEISMICDATA in upper case",
         {0x53, 0x45, 0x49, 0x53, 0x4D, 0x49, 0x43, 0x44, 0x41, 0x54, 0x41, 0x00}},
        {"TOLB_VESK_1", {0x54, 0x4F, 0x4C, 0x42, 0x5F, 0x56, 0x45, 0x53, 0x4B, 0x5F, 0x31, 0x00}},
        {"blank before TOLB_VESK_2",
         {0x20, 0x54, 0x4F, 0x4C, 0x42, 0x5F, 0x56, 0x45, 0x53, 0x4B, 0x5F, 0x32}},
        {"all NUL", std::vector<uint8_t>(12, 0x00)},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        // Only the first twelve bytes are then replaced. The rest stays as the writer encodes a
        // default block, so a refusal comes down to the magic.
        VESK_HEAD head = head_of(encode_head(BLOCK{}));
        std::copy(c.magic.begin(), c.magic.end(), head.bytes.begin());
        EXPECT_FALSE(is_block_head(head));
    }
}

TEST(IsBlockHead, EveryOneOfTheTwelveBytesCounts) {
    for (const std::vector<uint8_t>& magic : {tolb_bytes, seismic_bytes}) {
        for (std::size_t position = 0; position < 12; ++position) {
            // XOR with a nonzero value always alters the byte. 0x01 gives a neighbouring value,
            // 0x20 swaps the case of an ASCII letter, and 0x80 sets the top bit, which a
            // comparison limited to seven bits would miss.
            for (uint8_t change : {uint8_t{0x01}, uint8_t{0x20}, uint8_t{0x80}}) {
                SCOPED_TRACE("byte " + std::to_string(position) + " xor " + std::to_string(change));
                VESK_HEAD head = head_with(0x00, 0, magic);
                head.bytes[position] ^= change;
                EXPECT_FALSE(is_block_head(head));
            }
        }
    }
}

TEST(ChannelCount, CountsTheSetBitsOfTheMask) {
    struct CASE {
        uint8_t mask;
        int channels;
    };
    // The masks with holes tell a count of bits from the position of the highest one: 0x05 has
    // bits 0 and 2 set and gives 2, not 3, and 0x80 gives 1, not 8.
    const std::vector<CASE> cases = {
        {0x00, 0}, {0x01, 1}, {0x80, 1}, {0x05, 2}, {0x07, 3}, {0x55, 4},
        {0xAA, 4}, {0x7F, 7}, {0xFE, 7}, {0xFF, 8},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mask));
        EXPECT_EQ(channel_count(c.mask), c.channels);
    }
}

TEST(HeadFields, DecodesEachFieldFromItsBytes) {
    // Every byte that is not interpreted holds 0xEE, so a field read at the
    // wrong offset or width shows.
    VESK_HEAD head = head_with(0xEE, 0, tolb_bytes);
    // Writes into the captured head, so the calls build up one head in which the untouched bytes
    // keep their 0xEE.
    const auto put = [&head](std::size_t offset, std::initializer_list<uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), head.bytes.begin() + offset);
    };
    put(14, {0xA5});
    put(15, {0xFD});
    // Multi-byte fields have their lowest byte first: 0x70, 0x17 reads as 0x1770, which is 6000.
    put(16, {0x70, 0x17, 0x00, 0x00});
    put(20, {0x15, 0x81, 0xE9, 0x7D, 0xF4, 0x10, 0x22, 0x11});
    // A field of two bytes: 0xFFFB is -5 as a signed 16-bit value. Bytes 70 and 71 stay 0xEE, so a
    // 32-bit read would give a different number.
    put(68, {0xFB, 0xFF});
    put(72, {0x64, 0x00, 0x00, 0x00});
    // 0xFFFFFF06 lies 250 below 2^32, hence -250.
    put(76, {0x06, 0xFF, 0xFF, 0xFF});

    EXPECT_EQ(channel_mask(head), 0xA5);
    EXPECT_EQ(channel_count(channel_mask(head)), 4);
    EXPECT_EQ(frame_bytes(head), -3);
    EXPECT_EQ(sample_count(head), 6000);
    EXPECT_EQ(time_ns(head), int64_t{1234567890123456789});
    EXPECT_EQ(whole_seconds(time_ns(head)), 1234567890);

    const HEAD_VALUES values = head_values(head);
    EXPECT_EQ(values.channel_mask, 0xA5);
    EXPECT_EQ(values.sample_count, 6000);
    EXPECT_EQ(values.aux_value, -5);
    EXPECT_EQ(values.aux_fixed_1, 100);
    EXPECT_EQ(values.aux_fixed_2, -250);
}

TEST(HeadFields, SignedFieldsUseTwosComplement) {
    struct CASE {
        std::vector<uint8_t> bytes;
        // Wide enough for the fields of one, four and eight bytes, so that one CASE type serves
        // all three tables.
        int64_t value;
    };
    const std::vector<CASE> frames = {
        {{0x09}, 9}, {{0x7F}, 127}, {{0x80}, -128}, {{0xFD}, -3}, {{0xFF}, -1}};
    for (const CASE& c : frames) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(frame_bytes(head_with(0x00, 15, c.bytes)), c.value);
    }
    // The extremes fix the sign handling, and 01 02 03 04 fixes the byte order, since each byte
    // differs: lowest first it reads 0x04030201.
    const std::vector<CASE> counts = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{0xFF, 0xFF, 0xFF, 0x7F}, int32_max},
        {{0x00, 0x00, 0x00, 0x80}, int32_min},
        {{0x01, 0x02, 0x03, 0x04}, 0x04030201},
    };
    for (const CASE& c : counts) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(sample_count(head_with(0x00, 16, c.bytes)), c.value);
    }
    const std::vector<CASE> times = {
        {{0xEB, 0x7E, 0x16, 0x82, 0x0B, 0xEF, 0xDD, 0xEE}, -1234567890123456789},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}, int64_max},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, int64_min},
        {{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08}, 0x0807060504030201},
    };
    for (const CASE& c : times) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(time_ns(head_with(0x00, 20, c.bytes)), c.value);
    }
}

// A round trip through the writer. Negative and extreme values in the signed fields would show a
// lost sign or a narrowed width on either side, which small positive values could hide.
TEST(HeadFields, ReadsWhatTheRecordingWriterWrites) {
    BLOCK block;
    block.magic = magic_seismic;
    block.channel_mask = 0x3C;
    block.frame_bytes = -7;
    block.sample_count = -123456;
    block.time_ns = -987654321012345678;
    block.aux_value = -32768;
    block.aux_fixed_1 = int32_min;
    block.aux_fixed_2 = int32_max;
    const VESK_HEAD head = head_of(block);
    EXPECT_TRUE(is_block_head(head));
    EXPECT_EQ(channel_mask(head), 0x3C);
    EXPECT_EQ(frame_bytes(head), -7);
    EXPECT_EQ(sample_count(head), -123456);
    EXPECT_EQ(time_ns(head), -987654321012345678);
    const HEAD_VALUES values = head_values(head);
    EXPECT_EQ(values.aux_value, -32768);
    EXPECT_EQ(values.aux_fixed_1, int32_min);
    EXPECT_EQ(values.aux_fixed_2, int32_max);
}

TEST(WholeSeconds, TruncatesTowardZeroAndKeepsTheLow32Bits) {
    struct CASE {
        int64_t time_ns;
        int32_t seconds;
    };
    // Division drops the fraction toward zero, so -1999999999 gives -1 where rounding down would
    // give -2. The quotient then keeps its low 32 bits as a signed number: int64_max gives
    // 9,223,372,036, and taking off 2 x 2^32 leaves 633,437,444. In a double, 1234567890999999999
    // would become 1234567891000000000 and yield one second too many.
    const std::vector<CASE> cases = {
        {1234567890123456789, 1234567890},
        {-1234567890123456789, -1234567890},
        {999999999, 0},
        {-999999999, 0},
        {-1000000000, -1},
        {-1999999999, -1},
        {1234567890999999999, 1234567890},            // no rounding through a double
        {-1234567890999999999, -1234567890},
        {29999999999, 29},
        {30000000000, 30},
        {2147483647000000000, int32_max},
        {2147483648000000000, int32_min},             // 2^31 seconds wrap to -2^31
        {4294967396000002500, 100},                   // 2^32 + 100 seconds
        {-4294967196000001500, 100},                  // -(2^32 - 100) seconds
        {int64_max, 633437444},                       // 9,223,372,036 seconds
        {int64_min, -633437444},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.time_ns);
        EXPECT_EQ(whole_seconds(c.time_ns), c.seconds);
    }
}

// The stride is 80 + frame_bytes x sample_count, both signed and multiplied in 64 bits. 9 x 6000 +
// 80 gives 54080, while 9 x -100 + 80 gives -820. The result is not clamped, so a caller has to
// expect zero and negative steps.
TEST(ScanStride, StepsByTheSignedFrameBytes) {
    struct CASE {
        uint8_t mask;
        int8_t frame_bytes;
        int32_t sample_count;
        int64_t stride;
    };
    const std::vector<CASE> cases = {
        {0x07, 9, 6000, 54080},
        {0x07, 9, 0, 80},
        {0x07, 9, -1, 71},
        {0x07, 9, -100, -820},
        {0x07, 0, 100, 80},
        {0x00, 24, 10, 320},           // the mask plays no part
        {0xFF, 3, 10, 110},
        {0x07, -3, 10, 50},            // stored 0xFD
        {0x00, -8, 10, 0},             // stored 0xF8: a zero stride
        {0x00, -9, 10, -10},
        {0x01, -128, 1, -48},          // stored 0x80
        {0x01, -128, -1, 208},
        {0x00, 16, 268435451, 4294967296},     // 2^32: exact, no 32-bit wrap to 0
        {0x00, 127, int32_max, 272730423249},
        {0x00, -128, int32_min, 274877907024},
        {0x00, -128, int32_max, -274877906736},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.frame_bytes) + " x " + std::to_string(c.sample_count));
        BLOCK block;
        block.channel_mask = c.mask;
        block.frame_bytes = c.frame_bytes;
        block.sample_count = c.sample_count;
        EXPECT_EQ(scan_stride(head_of(block)), c.stride);
    }
}

// The data takes 3 bytes x channels in the mask x samples, with a negative count taken as 0: mask
// 0x07 and 6000 samples give 3 x 3 x 6000 = 54000. Unlike the scan stride, this one cannot fall
// below the 80 bytes of the head; a count of -1 gives exactly 80.
TEST(DataStride, StepsByTheChannelCountAndClampedSampleCount) {
    struct CASE {
        uint8_t mask;
        int8_t frame_bytes;
        int32_t sample_count;
        int64_t data_bytes;
    };
    const std::vector<CASE> cases = {
        {0x07, 9, 6000, 54000},
        {0x07, 1, 6000, 54000},        // frame_bytes plays no part
        {0x07, -128, 6000, 54000},
        {0x00, 9, 6000, 0},
        {0x01, 3, 1, 3},
        {0xFF, 24, 2, 48},
        {0xFF, 24, 0, 0},
        {0xFF, 24, -1, 0},
        {0x07, 9, int32_min, 0},
        {0xFF, 24, int32_max, 51539607528},    // 3 x 8 x (2^31 - 1), past 32 bits
        {0x80, 3, int32_max, 6442450941},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(std::to_string(c.mask) + " / " + std::to_string(c.sample_count));
        BLOCK block;
        block.channel_mask = c.mask;
        block.frame_bytes = c.frame_bytes;
        block.sample_count = c.sample_count;
        // One head serves both checks, so the stride is tested as the head size plus the very
        // count data_bytes returns.
        const VESK_HEAD head = head_of(block);
        EXPECT_EQ(data_bytes(head), c.data_bytes);
        EXPECT_EQ(data_stride(head), 80 + c.data_bytes);
    }
}

struct WORKED_SAMPLE {
    // A signed 24-bit sample, lowest byte first.
    uint8_t bytes[3];
    uint32_t real_bits;  // IEEE 754 single precision
    double value;
};

// The full range of 2^23 steps maps to 1000, so one step is 1000 / 8388608 =
// 0.00011920928955078125. 0x400000 is half the range and gives 500. The largest sample, 8388607,
// falls just short of 1000 and is rounded to the nearest single-precision value, which is the
// decimal listed here.
const std::vector<WORKED_SAMPLE> worked_samples = {
    {{0x00, 0x00, 0x80}, 0xC47A0000, -1000.0},
    {{0xFF, 0xFF, 0x7F}, 0x4479FFFE, 999.9998779296875},
    {{0x00, 0x00, 0x40}, 0x43FA0000, 500.0},
    {{0x01, 0x00, 0x00}, 0x38FA0000, 0.00011920928955078125},
    {{0xFF, 0xFF, 0xFF}, 0xB8FA0000, -0.00011920928955078125},
    {{0x00, 0x00, 0x00}, 0x00000000, 0.0},
};

TEST(SampleToReal, WorkedValuesBitForBit) {
    for (const WORKED_SAMPLE& c : worked_samples) {
        SCOPED_TRACE(c.value);
        const float real = sample_to_real(c.bytes);
        // Comparing bits is stricter than comparing values: -0.0 equals 0.0 as a number but has
        // its sign bit set.
        EXPECT_EQ(std::bit_cast<uint32_t>(real), c.real_bits);
        EXPECT_EQ(static_cast<double>(real), c.value);
    }
}

TEST(SampleToReal, ManySamplesAtOnceGiveTheSameBits) {
    std::vector<uint8_t> bytes;
    // Packs the samples end to end with no padding, three bytes each, as samples_to_reals reads
    // them.
    for (const WORKED_SAMPLE& c : worked_samples) bytes.insert(bytes.end(), c.bytes, c.bytes + 3);
    // One element more than there are samples. Its 7.0 matches none of the worked values, so a
    // write past the count would change it visibly.
    std::vector<float> reals(worked_samples.size() + 1, 7.0f);
    samples_to_reals(bytes.data(), worked_samples.size(), reals.data());
    for (std::size_t i = 0; i < worked_samples.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(std::bit_cast<uint32_t>(reals[i]), worked_samples[i].real_bits);
    }
    EXPECT_EQ(reals.back(), 7.0f);  // nothing written past the count
}

}  // namespace
}  // namespace vesk

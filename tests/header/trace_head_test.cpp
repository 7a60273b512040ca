// The 2048-byte trace header: the default header and the header built from a
// block head, each compared byte for byte with an image written out here.
#include "header/trace_head.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace vesk::testing {
namespace {

using BYTES = std::vector<uint8_t>;

// The value must differ from what the builders write. A byte they leave alone then shows up as
// 0xA5 in the comparison, where a buffer of zeros would hide it among the many zero fields of the
// image.
constexpr uint8_t dirt = 0xA5;  // what a buffer holds before a header is built in it

BYTES repeat(std::size_t count, uint8_t value) { return BYTES(count, value); }

// The parts are appended in the order given, so the offset of a part is the sum of the lengths
// before it. A brace list of bytes works as a part because it converts to BYTES.
BYTES join(std::initializer_list<BYTES> parts) {
    BYTES all;
    for (const BYTES& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Overwrites bytes in place and never changes the length of the image. The function has to return
// void because ASSERT_LE leaves by a plain return; that ends only this call, so after a failed
// range check the caller goes on with the field left out and the test already marked as failed.
void place(BYTES& image, std::size_t offset, const BYTES& bytes) {
    ASSERT_LE(offset + bytes.size(), image.size());
    std::copy(bytes.begin(), bytes.end(), image.begin() + offset);
}

// Equal bytes, or the first differing offsets with both values.
::testing::AssertionResult same_bytes(const BYTES& actual, const BYTES& expected) {
    // The lengths have to agree before the loop below, which uses an index bounded by actual for
    // both vectors.
    if (actual.size() != expected.size()) {
        return ::testing::AssertionFailure()
               << "length " << actual.size() << ", expected " << expected.size();
    }
    std::ostringstream differences;
    int count = 0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i]) continue;
        // Only the first 12 differences are written out, but the count runs on, so the message
        // still gives the full number of differing bytes.
        if (count < 12) {
            // The conversion to int makes the stream print a number instead of a character.
            // std::hex stays in force until it is undone, so std::dec at the end keeps the next
            // offset decimal.
            differences << "\n  byte " << i << ": 0x" << std::hex << int{actual[i]}
                        << ", expected 0x" << int{expected[i]} << std::dec;
        }
        ++count;
    }
    if (count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " bytes differ:" << differences.str();
}

// Seven letters and nine blanks fill the 16 positions; the text carries no NUL. It serves both the
// header field at 62 and the 16 bytes behind the label in each channel record.
const BYTES unknown_16 = join({{0x55, 0x4E, 0x4B, 0x4E, 0x4F, 0x57, 0x4E}, repeat(9, 0x20)});

// The label of each channel record, channels 1 to 16.
const std::vector<BYTES> labels = {
    {0x31, 0x20, 0x20, 0x20}, {0x32, 0x20, 0x20, 0x20}, {0x33, 0x20, 0x20, 0x20},
    {0x34, 0x20, 0x20, 0x20}, {0x35, 0x20, 0x20, 0x20}, {0x36, 0x20, 0x20, 0x20},
    {0x37, 0x20, 0x20, 0x20}, {0x38, 0x20, 0x20, 0x20}, {0x39, 0x20, 0x20, 0x20},
    {0x31, 0x30, 0x20, 0x20}, {0x31, 0x31, 0x20, 0x20}, {0x31, 0x32, 0x20, 0x20},
    {0x31, 0x33, 0x20, 0x20}, {0x31, 0x34, 0x20, 0x20}, {0x31, 0x35, 0x20, 0x20},
    {0x31, 0x36, 0x20, 0x20},
};

// A default channel record: present 0, words 1 and 1, 100.0, the label,
// "UNKNOWN", the scale 1/1, zeros.
BYTES default_record(const BYTES& label) {
    // The parts add up to 10 + 4 + 16 + 4 + 20 = 54 bytes, the stride used by record_start. Within
    // a record the label therefore lies at 10, the text at 14, the scale at 30 and the zeros from
    // 34 to 53. A part of another length would shift all that follow it.
    return join({{0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0xC8, 0x42},
                 label,
                 unknown_16,
                 {0x01, 0x00, 0x01, 0x80},
                 repeat(20, 0x00)});
}

// Channels count from 1: channel 1 starts at 88, channel 10 at 88 + 54 * 9 = 574 and channel 16 at
// 88 + 54 * 15 = 898, which makes 951 the last byte of the records.
std::size_t record_start(int channel) { return 88 + 54 * static_cast<std::size_t>(channel - 1); }

// Starts from zeros and places only the fields that hold something else. The length is the literal
// 2048 and not trace_head_size, so a change of that constant fails in the length check of
// same_bytes instead of moving the expectation along with it.
BYTES default_image() {
    BYTES image(2048, 0x00);
    // An eight-character tag at 0, then a 16-bit zero at 8 where a filled header has its channel
    // count, then 32 at 10, low byte first.
    place(image, 0,
          {0x3C, 0x41, 0x54, 0x54, 0x58, 0x48, 0x44, 0x3E, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00,
           0x00, 0x00});
    // The little-endian double 1.0. A header built from a block head has its sample rate in these
    // eight bytes.
    place(image, 16, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F});
    place(image, 62, unknown_16);
    for (int channel = 1; channel <= 16; ++channel) {
        place(image, record_start(channel), default_record(labels[channel - 1]));
    }
    // The little-endian float 1.0. It lies behind the fields at 956 to 979 that filled_image
    // replaces, so it is the same in both kinds of header.
    place(image, 980, {0x00, 0x00, 0x80, 0x3F});
    // Two dollar signs close the image in its last two bytes, 2046 and 2047.
    place(image, 2046, {0x24, 0x24});
    return image;
}

// Builds the default header in a buffer without a single zero, so the zeros of the result must
// have been written by fill_default_header.
BYTES default_header_over_dirt() {
    BYTES header(trace_head_size, dirt);
    fill_default_header(header.data(), header.size());
    return header;
}

TEST(DefaultHeader, MatchesTheImageByteForByte) {
    EXPECT_TRUE(same_bytes(default_header_over_dirt(), default_image()));
}

// The offsets are written out as numbers and do not come from record_start, so a mistake in that
// formula cannot confirm itself here. The label of channel 10, for example, is expected at 88 + 54
// * 9 + 10 = 584, and the scale of channel 16 at 898 + 30 = 928.
TEST(DefaultHeader, ChannelRecordsLieBackToBackFromByte88) {
    const BYTES header = default_header_over_dirt();
    struct AT {
        std::size_t offset;
        BYTES bytes;
    };
    const std::vector<AT> rows = {
        {86, {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00}},  // end of the zeros, record 1
        {98, {0x31, 0x20, 0x20, 0x20, 0x55}},                    // label of channel 1
        {584, {0x31, 0x30, 0x20, 0x20}},                         // label of channel 10
        {898, {0x00, 0x00, 0x01, 0x00, 0x01, 0x00}},             // record 16 starts
        {908, {0x31, 0x36, 0x20, 0x20}},                         // label of channel 16
        {928, {0x01, 0x00, 0x01, 0x80}},                         // scale of channel 16
        {948, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  // record 16 ends at 951
    };
    for (const AT& row : rows) {
        SCOPED_TRACE(row.offset);
        const BYTES actual(header.begin() + row.offset,
                           header.begin() + row.offset + row.bytes.size());
        EXPECT_TRUE(same_bytes(actual, row.bytes));
    }
}

// The length argument decides how much is cleared: 2100 bytes are the 2048 of the header and 52
// more, which must become zero too. The closing pair of bytes stays at 2046 and does not move to
// the end of the larger buffer.
TEST(DefaultHeader, ClearsTheWholeBufferItIsGiven) {
    BYTES buffer(2100, dirt);
    fill_default_header(buffer.data(), buffer.size());
    const BYTES expected = join({default_image(), repeat(52, 0x00)});
    EXPECT_TRUE(same_bytes(buffer, expected));
}

TEST(DefaultHeader, RebuildingOverAFilledHeaderLeavesNoTraceOfIt) {
    BYTES header(trace_head_size, dirt);
    // The full mask makes eight records present, and the other values and the start time are not
    // zero, so the default build has many fields to put back.
    const HEAD_VALUES head = {.channel_mask = 0xFF, .sample_count = 6000, .aux_value = -5,
                              .aux_fixed_1 = 3, .aux_fixed_2 = 100};
    fill_header_from_head(header.data(), head, 1700000000, 250000);
    fill_default_header(header.data(), header.size());
    EXPECT_TRUE(same_bytes(header, default_image()));
}

// The buffer is 3 + 54 + 3 bytes. The three dirty bytes on either side must survive, which shows
// that the function writes neither before nor behind its record. The label is expected as four
// zeros: the function clears it and leaves the characters to whoever builds the whole header.
TEST(DefaultChannel, ClearsTheRecordAndWritesAllButTheLabel) {
    BYTES buffer(60, dirt);
    fill_default_channel(buffer.data() + 3);
    const BYTES expected =
        join({repeat(3, dirt), default_record({0x00, 0x00, 0x00, 0x00}), repeat(3, dirt)});
    EXPECT_TRUE(same_bytes(buffer, expected));
}

// A header built from a block head: which head values and start time go in,
// how many leading records become present, and the bytes of every field
// that depends on the input.
struct FILL_CASE {
    const char* name;
    HEAD_VALUES head;
    int32_t start_seconds;
    int32_t start_micros;
    // The same number as channel_count, which holds it as bytes. filled_image loops up to it, so
    // the two have to be changed together.
    int present_records;
    // The number of bits set in channel_mask, as 16 bits with the low byte first: 0x07 gives 3 and
    // 0xA0 gives 2.
    BYTES channel_count;  // at 8
    // The sample count divided by 60 as a little-endian double, so 6000 samples give 100.0. The
    // sign is kept: -60 gives -1.0.
    BYTES sample_rate;    // at 16
    // Both are 32-bit values with the low byte first. 1700000000 is 0x6553F100 and becomes 00 F1
    // 53 65; 250000 is 0x0003D090 and becomes 90 D0 03 00.
    BYTES start;          // at 24: seconds, then microseconds
    // aux_fixed_1 times 1.0e-5 as a double. It has to be a multiplication: dividing 3 by 100000
    // gives the double nearest to 3e-05, which differs in the last bit from the bytes expected in
    // the first row.
    BYTES double_956;
    // aux_fixed_2, scaled in the same way as aux_fixed_1, so 100 becomes 0.001.
    BYTES double_964;
    // aux_value converted to a float without scaling: -5 becomes -5.0, which is 0xC0A00000 and is
    // stored low byte first.
    BYTES float_972;
};

// The rows cover zero, negative and extreme inputs as well as masks with gaps.
// RefillingWithFewerChannelsRestoresTheOtherRecords picks rows 0 and 3 by index and needs row 3 to
// have more channels than row 0, so new rows belong at the end.
const std::vector<FILL_CASE> fill_cases = {
    {"three channels, 100 per second, aux_fixed 3 and 100, aux_value -5",
     {.channel_mask = 0x07, .sample_count = 6000, .aux_value = -5, .aux_fixed_1 = 3,
      .aux_fixed_2 = 100},
     1700000000, 250000, 3,
     {0x03, 0x00},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x40},
     {0x00, 0xF1, 0x53, 0x65, 0x90, 0xD0, 0x03, 0x00},
     // 3 x 1.0e-5 = 3.0000000000000004e-05, one bit above 3e-05
     {0x6A, 0x1D, 0x55, 0x4D, 0x10, 0x75, 0xFF, 0x3E},
     {0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F},  // 0.001
     {0x00, 0x00, 0xA0, 0xC0}},
    {"no channel, no samples, zero head values",
     {.channel_mask = 0x00, .sample_count = 0, .aux_value = 0, .aux_fixed_1 = 0,
      .aux_fixed_2 = 0},
     100, 0, 0,
     {0x00, 0x00},
     repeat(8, 0x00),
     {0x64, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
     repeat(8, 0x00),
     repeat(8, 0x00),
     repeat(4, 0x00)},
    {"mask 0x05 marks records 1 and 2, -60 samples give -1.0",
     {.channel_mask = 0x05, .sample_count = -60, .aux_value = 32767, .aux_fixed_1 = -250,
      .aux_fixed_2 = 3},
     -999, 999999, 2,
     {0x02, 0x00},
     {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0xBF},
     {0x19, 0xFC, 0xFF, 0xFF, 0x3F, 0x42, 0x0F, 0x00},
     {0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x64, 0xBF},  // -0.0025
     {0x6A, 0x1D, 0x55, 0x4D, 0x10, 0x75, 0xFF, 0x3E},
     {0x00, 0xFE, 0xFF, 0x46}},
    {"all eight channels, 1000 samples give 16.666666666666668",
     {.channel_mask = 0xFF, .sample_count = 1000, .aux_value = -32768, .aux_fixed_1 = 100,
      .aux_fixed_2 = -250},
     INT32_MAX, 0, 8,
     {0x08, 0x00},
     {0xAB, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0x30, 0x40},
     {0xFF, 0xFF, 0xFF, 0x7F, 0x00, 0x00, 0x00, 0x00},
     {0xFC, 0xA9, 0xF1, 0xD2, 0x4D, 0x62, 0x50, 0x3F},
     {0x7B, 0x14, 0xAE, 0x47, 0xE1, 0x7A, 0x64, 0xBF},
     {0x00, 0x00, 0x00, 0xC7}},
    {"only the highest mask bit marks record 1; extreme head values",
     {.channel_mask = 0x80, .sample_count = INT32_MAX, .aux_value = 1,
      .aux_fixed_1 = INT32_MIN, .aux_fixed_2 = INT32_MAX},
     INT32_MIN, -1, 1,
     {0x01, 0x00},
     {0xEF, 0xEE, 0xEE, 0x10, 0x11, 0x11, 0x81, 0x41},  // 35791394.11666667
     {0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF, 0xFF, 0xFF},
     {0xF1, 0x68, 0xE3, 0x88, 0xB5, 0xF8, 0xD4, 0xC0},  // -21474.83648
     {0x86, 0x77, 0xB9, 0x88, 0xB5, 0xF8, 0xD4, 0x40},  // 21474.836470000002
     {0x00, 0x00, 0x80, 0x3F}},
    {"mask 0xA0 marks records 1 and 2, most negative sample count",
     {.channel_mask = 0xA0, .sample_count = INT32_MIN, .aux_value = 0, .aux_fixed_1 = 0,
      .aux_fixed_2 = 0},
     0, 0, 2,
     {0x02, 0x00},
     {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x81, 0xC1},  // -35791394.13333333
     repeat(8, 0x00),
     repeat(8, 0x00),
     repeat(8, 0x00),
     repeat(4, 0x00)},
};

// Lays the fields of a filled header over the default image. Whatever is not placed here, such as
// the 32 at byte 10 or the labels, is thereby expected to be the same in both headers.
BYTES filled_image(const FILL_CASE& c) {
    BYTES image = default_image();
    place(image, 0, {0x3C, 0x41, 0x54, 0x45, 0x58, 0x48, 0x47, 0x3E});
    place(image, 8, c.channel_count);
    place(image, 16, c.sample_rate);
    place(image, 24, c.start);
    // These two bytes hold 33 in every filled header, whatever the head values are; in the default
    // header they are zero.
    place(image, 58, {0x21, 0x00});
    // A zero byte and 15 blanks replace the whole 16-byte text of the default header, so none of
    // its letters may remain.
    place(image, 62, join({{0x00}, repeat(15, 0x20)}));
    place(image, 956, c.double_956);
    place(image, 964, c.double_964);
    place(image, 972, c.float_972);
    place(image, 976, {0x01, 0x00, 0x00, 0x00});
    // A present record: present -1, word_2 3, word_4 1; the rest as by default.
    for (int channel = 1; channel <= c.present_records; ++channel) {
        // Only the first six bytes of a record change. The records are taken from the front by
        // count and not by bit position, so mask 0x80 marks record 1 and not record 8.
        place(image, record_start(channel), {0xFF, 0xFF, 0x03, 0x00, 0x01, 0x00});
    }
    return image;
}

TEST(HeaderFromHead, MatchesTheImageByteForByte) {
    for (const FILL_CASE& c : fill_cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a freshly dirtied buffer, so a field that one case fails to write cannot
        // pass on the bytes of the case before.
        BYTES header(trace_head_size, dirt);
        fill_header_from_head(header.data(), c.head, c.start_seconds, c.start_micros);
        EXPECT_TRUE(same_bytes(header, filled_image(c)));
    }
}

// Spells out the start of the header without the help of filled_image. The start time has a
// different value in each byte, so a wrong byte order or swapped fields would show: 0x01020304
// must appear as 04 03 02 01.
TEST(HeaderFromHead, HeadAndFirstRecordOfAThreeChannelRecording) {
    BYTES header(trace_head_size, dirt);
    const HEAD_VALUES head = {.channel_mask = 0x07, .sample_count = 6000, .aux_value = 0,
                              .aux_fixed_1 = 0, .aux_fixed_2 = 0};
    fill_header_from_head(header.data(), head, 0x01020304, 0x0A0B0C0D);
    const BYTES first_32(header.begin(), header.begin() + 32);
    EXPECT_TRUE(same_bytes(first_32, {0x3C, 0x41, 0x54, 0x45, 0x58, 0x48, 0x47, 0x3E,
                                      0x03, 0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00,
                                      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x40,
                                      0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A}));
    const BYTES head_name(header.begin() + 62, header.begin() + 78);
    EXPECT_TRUE(same_bytes(head_name, join({{0x00}, repeat(15, 0x20)})));
    // The 34 bytes run from the present flag to the end of the scale, 10 + 4 + 16 + 4, and leave
    // out the 20 zeros that end the record.
    const BYTES record_1(header.begin() + 88, header.begin() + 88 + 34);
    EXPECT_TRUE(same_bytes(record_1, join({{0xFF, 0xFF, 0x03, 0x00, 0x01, 0x00, 0x00, 0x00,
                                            0xC8, 0x42, 0x31, 0x20, 0x20, 0x20},
                                           unknown_16,
                                           {0x01, 0x00, 0x01, 0x80}})));
}

// The first fill marks eight records as present, the second only three in the same buffer. Records
// 4 to 8 must go back to their default words, so the second fill may not rely on a clean buffer.
TEST(HeaderFromHead, RefillingWithFewerChannelsRestoresTheOtherRecords) {
    BYTES header(trace_head_size, dirt);
    fill_header_from_head(header.data(), fill_cases[3].head, fill_cases[3].start_seconds,
                          fill_cases[3].start_micros);
    fill_header_from_head(header.data(), fill_cases[0].head, fill_cases[0].start_seconds,
                          fill_cases[0].start_micros);
    EXPECT_TRUE(same_bytes(header, filled_image(fill_cases[0])));
}

}  // namespace
}  // namespace vesk::testing

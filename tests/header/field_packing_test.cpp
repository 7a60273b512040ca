// Byte-field packing: every put routine writes exactly its field's bytes at
// the offset and nothing around it; the readers sign-extend; integer labels.
#include "header/field_packing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace vesk::testing {
namespace {

using BYTES = std::vector<uint8_t>;

// A byte that none of the routines writes on its own, so that a byte of the
// buffer outside the field, or a byte of the field left unwritten, shows.
constexpr uint8_t untouched = 0xA5;
// The longest field in the table is 16 bytes; at offset 5 it ends before index 21, so 5 filler
// bytes stand in front of it and at least 11 behind it. A longer case needs this raised, since
// both the put and the copy into the expected buffer would otherwise run past the end.
constexpr std::size_t buffer_length = 32;
constexpr std::size_t field_offset = 5;  // odd, so no routine can rely on alignment

// One call and its outcome. The buffer start and the offset are passed to put separately, so the
// routine's own offset arithmetic is under test too. The size of field is the width the routine
// may write; an empty field means the call must leave the buffer as it was.
struct PUT_CASE {
    const char* name;
    std::function<void(uint8_t*, std::size_t)> put;
    BYTES field;  // the bytes expected at the offset; every other byte stays untouched
};

// The expected bytes are spelled out, lowest first, instead of being computed, so they hold
// whatever the byte order of the host: 0x1234 is 34 12, and 100.0f, whose bits are 0x42C80000, is
// 00 00 C8 42. Zeros of both signs, a denormal and a NaN payload are told apart only by their
// bits, which a comparison of floating-point values could not do.
std::vector<PUT_CASE> put_cases() {
    using namespace std::string_view_literals;
    // The sv suffix matters for texts holding a NUL: "\0"sv has length 1 and "A\0B"sv length 3,
    // whereas a plain literal turned into a string_view stops at the first NUL and would give
    // lengths 0 and 1.
    return {
        {"int16 -1", [](uint8_t* b, std::size_t o) { put_int16(b, o, -1); }, {0xFF, 0xFF}},
        {"int16 33", [](uint8_t* b, std::size_t o) { put_int16(b, o, 33); }, {0x21, 0x00}},
        {"int16 0x1234", [](uint8_t* b, std::size_t o) { put_int16(b, o, 0x1234); }, {0x34, 0x12}},
        {"int16 minimum", [](uint8_t* b, std::size_t o) { put_int16(b, o, INT16_MIN); },
         {0x00, 0x80}},
        {"int16 0", [](uint8_t* b, std::size_t o) { put_int16(b, o, 0); }, {0x00, 0x00}},
        {"int32 0x80010001",
         [](uint8_t* b, std::size_t o) { put_int32(b, o, static_cast<int32_t>(0x80010001u)); },
         {0x01, 0x00, 0x01, 0x80}},
        {"int32 0x12345678", [](uint8_t* b, std::size_t o) { put_int32(b, o, 0x12345678); },
         {0x78, 0x56, 0x34, 0x12}},
        {"int32 -2", [](uint8_t* b, std::size_t o) { put_int32(b, o, -2); },
         {0xFE, 0xFF, 0xFF, 0xFF}},
        {"int32 0", [](uint8_t* b, std::size_t o) { put_int32(b, o, 0); },
         {0x00, 0x00, 0x00, 0x00}},
        {"int64 0x0102030405060708",
         [](uint8_t* b, std::size_t o) { put_int64(b, o, 0x0102030405060708); },
         {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
        {"int64 minimum", [](uint8_t* b, std::size_t o) { put_int64(b, o, INT64_MIN); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {"float 100.0", [](uint8_t* b, std::size_t o) { put_float(b, o, 100.0f); },
         {0x00, 0x00, 0xC8, 0x42}},
        {"float 1.0", [](uint8_t* b, std::size_t o) { put_float(b, o, 1.0f); },
         {0x00, 0x00, 0x80, 0x3F}},
        {"float -5.0", [](uint8_t* b, std::size_t o) { put_float(b, o, -5.0f); },
         {0x00, 0x00, 0xA0, 0xC0}},
        {"float -0.0", [](uint8_t* b, std::size_t o) { put_float(b, o, -0.0f); },
         {0x00, 0x00, 0x00, 0x80}},
        {"float smallest denormal",
         [](uint8_t* b, std::size_t o) {
             // Its bits are 0x00000001, so a conversion that flushed denormals to zero would lose
             // the single 01 byte.
             put_float(b, o, std::numeric_limits<float>::denorm_min());
         },
         {0x01, 0x00, 0x00, 0x00}},
        {"float quiet NaN with payload",
         [](uint8_t* b, std::size_t o) { put_float(b, o, std::bit_cast<float>(0x7FC12345u)); },
         {0x45, 0x23, 0xC1, 0x7F}},
        {"double 1.0", [](uint8_t* b, std::size_t o) { put_double(b, o, 1.0); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF0, 0x3F}},
        {"double 100.0", [](uint8_t* b, std::size_t o) { put_double(b, o, 100.0); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x59, 0x40}},
        {"double 1/3", [](uint8_t* b, std::size_t o) { put_double(b, o, 1.0 / 3.0); },
         {0x55, 0x55, 0x55, 0x55, 0x55, 0x55, 0xD5, 0x3F}},
        {"double -0.0", [](uint8_t* b, std::size_t o) { put_double(b, o, -0.0); },
         {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {"text of the field's length",
         [](uint8_t* b, std::size_t o) { put_text(b, o, 8, "<ATTXHD>"); },
         {0x3C, 0x41, 0x54, 0x54, 0x58, 0x48, 0x44, 0x3E}},
        {"text padded with blanks",
         [](uint8_t* b, std::size_t o) { put_text(b, o, 16, "UNKNOWN"); },
         {0x55, 0x4E, 0x4B, 0x4E, 0x4F, 0x57, 0x4E, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
          0x20, 0x20}},
        {"text holding one NUL",
         [](uint8_t* b, std::size_t o) { put_text(b, o, 16, "\0"sv); },
         {0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
          0x20, 0x20}},
        {"text with a NUL inside", [](uint8_t* b, std::size_t o) { put_text(b, o, 5, "A\0B"sv); },
         {0x41, 0x00, 0x42, 0x20, 0x20}},
        {"text longer than the field",
         [](uint8_t* b, std::size_t o) { put_text(b, o, 16, "ABCDEFGHIJKLMNOPQRST"); },
         {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E,
          0x4F, 0x50}},
        {"empty text", [](uint8_t* b, std::size_t o) { put_text(b, o, 4, ""); },
         {0x20, 0x20, 0x20, 0x20}},
        {"text with bytes above 0x7F",
         [](uint8_t* b, std::size_t o) { put_text(b, o, 3, "\xFF\x80"); }, {0xFF, 0x80, 0x20}},
        {"text into a field of length 0",
         [](uint8_t* b, std::size_t o) { put_text(b, o, 0, "AB"); }, {}},
        {"text into a field of negative length",
         [](uint8_t* b, std::size_t o) { put_text(b, o, -3, "AB"); }, {}},
        {"bytes copied unchanged", [](uint8_t* b, std::size_t o) { put_bytes(b, o, "a\0 c"sv); },
         {0x61, 0x00, 0x20, 0x63}},
        {"no bytes", [](uint8_t* b, std::size_t o) { put_bytes(b, o, ""); }, {}},
    };
}

TEST(FieldPacking, EachPutWritesExactlyItsFieldAndNothingAround) {
    // The vector returned here lives until the loop ends, so the references into it stay valid.
    for (const PUT_CASE& c : put_cases()) {
        SCOPED_TRACE(c.name);
        BYTES buffer(buffer_length, untouched);
        c.put(buffer.data(), field_offset);
        // Starting from the same filler lets one comparison check the field and its surroundings:
        // for "int16 33", indexes 5 and 6 must be 21 00 and the other 30 bytes still 0xA5.
        BYTES expected(buffer_length, untouched);
        std::copy(c.field.begin(), c.field.end(), expected.begin() + field_offset);
        EXPECT_EQ(buffer, expected);
    }
}

// Unlike the table cases, this one writes to a field that already holds text. The second put
// supplies one character for indexes 4 to 19, so the NKNOWN left by the first must turn into
// blanks.
TEST(FieldPacking, ShortTextRewritesEveryByteOfALongerOne) {
    BYTES buffer(24, untouched);
    put_text(buffer.data(), 4, 16, "UNKNOWN");
    put_text(buffer.data(), 4, 16, std::string_view("\0", 1));
    // Index 20 directly follows the 16-byte field, so this also shows that neighbouring fields
    // don't disturb each other; a third $ would land on index 22.
    put_text(buffer.data(), 20, 2, "$$$");
    const BYTES expected = {0xA5, 0xA5, 0xA5, 0xA5,                          // before
                            0x00, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  // the NUL text
                            0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,  //
                            0x24, 0x24,                                      // cut to 2
                            0xA5, 0xA5};                                     // after
    EXPECT_EQ(buffer, expected);
}

// The bytes are in buffer order, lowest first. Their number must match the reader, 2 or 4, because
// the loops index them without checking the size.
struct READ_CASE {
    BYTES bytes;
    int64_t value;  // as a wider integer, to show the sign extension
};

// The sign comes from the top bit of the second byte: 01 C0 is 0xC001, 49153 unsigned, and 49153 -
// 65536 gives -16383.
TEST(FieldPacking, GetInt16ReadsLittleEndianAndSignExtends) {
    const std::vector<READ_CASE> cases = {
        {{0xFF, 0xFF}, -1},     {{0x00, 0x80}, -32768}, {{0xFF, 0x7F}, 32767},
        {{0x21, 0x00}, 33},     {{0x34, 0x12}, 0x1234}, {{0xFE, 0xFF}, -2},
        {{0x00, 0x00}, 0},      {{0x01, 0xC0}, -16383},
    };
    for (const READ_CASE& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        // The neighbours differ from the field, so a read at the wrong offset shows: for FF FF,
        // one byte too early gives 33 FF, which is -205, not -1.
        BYTES buffer = {0x11, 0x22, 0x33, c.bytes[0], c.bytes[1], 0x44};
        // Widening exposes the signedness of the returned type: an unsigned 16-bit result would
        // turn FF FF into 65535 here.
        const int64_t widened = get_int16(buffer.data(), 3);
        EXPECT_EQ(widened, c.value);
        const int32_t as_int32 = get_int16(buffer.data(), 3);
        EXPECT_EQ(as_int32, c.value);
    }
}

// The case 01 00 01 80 is 0x80010001, or 2147549185 unsigned; less 4294967296 that is -2147418111.
TEST(FieldPacking, GetInt32ReadsLittleEndianAndSignExtends) {
    const std::vector<READ_CASE> cases = {
        {{0x01, 0x00, 0x01, 0x80}, -2147418111},
        {{0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {{0x78, 0x56, 0x34, 0x12}, 0x12345678},
        {{0x00, 0x00, 0x00, 0x80}, INT32_MIN},
        {{0xFF, 0xFF, 0xFF, 0x7F}, INT32_MAX},
        {{0x19, 0xFC, 0xFF, 0xFF}, -999},
        {{0x00, 0x00, 0x00, 0x00}, 0},
    };
    for (const READ_CASE& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.bytes));
        BYTES buffer = {0x11, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0x22, 0x33};
        // With an unsigned 32-bit result FF FF FF FF would widen to 4294967295 and fail against
        // -1.
        const int64_t widened = get_int32(buffer.data(), 1);
        EXPECT_EQ(widened, c.value);
    }
}

// INT32_MIN is the longest value, 11 characters with its sign, so even it leaves one trailing
// blank.
TEST(FieldPacking, IntToTextIsDecimalLeftAdjustedInTwelveCharacters) {
    struct TEXT_CASE {
        int32_t value;
        std::string text;
    };
    const std::vector<TEXT_CASE> cases = {
        {0, "0           "},
        {7, "7           "},
        {16, "16          "},
        {-1, "-1          "},
        {-999, "-999        "},
        {100, "100         "},
        {1000000000, "1000000000  "},
        {INT32_MAX, "2147483647  "},
        {INT32_MIN, "-2147483648 "},
    };
    for (const TEXT_CASE& c : cases) {
        SCOPED_TRACE(c.value);
        // Guards the table itself: a mistyped count of blanks ends the test here instead of
        // looking like a wrong conversion.
        ASSERT_EQ(c.text.size(), 12u);
        const auto text = int_to_text(c.value);
        // Built from pointer and size, the string needs no terminator, and a stray NUL or a wrong
        // length in the result would make the comparison fail.
        EXPECT_EQ(std::string(text.data(), text.size()), c.text);
    }
}

}  // namespace
}  // namespace vesk::testing

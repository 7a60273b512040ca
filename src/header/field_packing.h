// Byte-field packing: the routines through which every field of the trace
// header is written, at a 0-based byte offset of a caller-owned buffer.
// Numbers are stored little-endian, reals as their IEEE 754 bit patterns;
// texts are blank-padded or cut to the field's length, with no terminator.
// The caller keeps offset + width within the buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk {

void put_int16(uint8_t* buffer, std::size_t offset, int16_t value);
void put_int32(uint8_t* buffer, std::size_t offset, int32_t value);
void put_int64(uint8_t* buffer, std::size_t offset, int64_t value);
void put_float(uint8_t* buffer, std::size_t offset, float value);
void put_double(uint8_t* buffer, std::size_t offset, double value);

// Writes exactly `field_length` bytes: the text, then blanks, or the text's
// first `field_length` bytes. A field length of zero or less writes nothing.
void put_text(uint8_t* buffer, std::size_t offset, int field_length, std::string_view text);

// Copies a text that already has the field's length, unchanged.
void put_bytes(uint8_t* buffer, std::size_t offset, std::string_view text);

int16_t get_int16(const uint8_t* buffer, std::size_t offset);
int32_t get_int32(const uint8_t* buffer, std::size_t offset);

// The value in decimal, left-adjusted and blank-padded to 12 characters.
std::array<char, 12> int_to_text(int32_t value);

}  // namespace vesk

// Byte-field packing and integer labels.
#include "header/field_packing.h"

#include <bit>
#include <cstring>

#include "common/fixed_text.h"

namespace vesk {

namespace {

// Stores and reads header fields byte by byte, so neither the machine's byte order nor the
// alignment of the offset matters. Each numeric put function turns its value into an unsigned bit
// pattern and passes it here, lowest byte first. Texts are copied as they are or through
// set_fixed_text.
void put_little_endian(uint8_t* buffer, std::size_t offset, uint64_t bits, int width) {
    for (int i = 0; i < width; ++i) buffer[offset + i] = static_cast<uint8_t>(bits >> (8 * i));
}

}  // namespace

void put_int16(uint8_t* buffer, std::size_t offset, int16_t value) {
    // -2 becomes 0xFFFE and is stored as FE FF.
    put_little_endian(buffer, offset, static_cast<uint16_t>(value), 2);
}

void put_int32(uint8_t* buffer, std::size_t offset, int32_t value) {
    put_little_endian(buffer, offset, static_cast<uint32_t>(value), 4);
}

void put_int64(uint8_t* buffer, std::size_t offset, int64_t value) {
    put_little_endian(buffer, offset, static_cast<uint64_t>(value), 8);
}

void put_float(uint8_t* buffer, std::size_t offset, float value) {
    put_little_endian(buffer, offset, std::bit_cast<uint32_t>(value), 4);
}

void put_double(uint8_t* buffer, std::size_t offset, double value) {
    put_little_endian(buffer, offset, std::bit_cast<uint64_t>(value), 8);
}

void put_text(uint8_t* buffer, std::size_t offset, int field_length, std::string_view text) {
    if (field_length <= 0) return;
    set_fixed_text(reinterpret_cast<char*>(buffer + offset), static_cast<std::size_t>(field_length),
                   text.data(), text.size());
}

void put_bytes(uint8_t* buffer, std::size_t offset, std::string_view text) {
    // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (!text.empty()) std::memcpy(buffer + offset, text.data(), text.size());
}

int16_t get_int16(const uint8_t* buffer, std::size_t offset) {
    return static_cast<int16_t>(buffer[offset] | buffer[offset + 1] << 8);
}

int32_t get_int32(const uint8_t* buffer, std::size_t offset) {
    // Each byte is widened to unsigned first, so a top byte of 0x80 or more can be shifted into
    // bit 31 without overflowing a signed int.
    return static_cast<int32_t>(uint32_t{buffer[offset]} | uint32_t{buffer[offset + 1]} << 8 |
                                uint32_t{buffer[offset + 2]} << 16 |
                                uint32_t{buffer[offset + 3]} << 24);
}

std::array<char, 12> int_to_text(int32_t value) {
    std::array<char, 12> text;
    fill_blanks(text.data(), text.size());
    // Digits of the magnitude, taken in unsigned arithmetic so that the most
    // negative value has one too.
    uint32_t magnitude = value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    // The largest magnitude, 2147483648, has ten digits; with the sign that makes 11 of the 12
    // characters.
    char digits[10];
    int count = 0;
    // Runs at least once, so that 0 yields one digit.
    do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    // The digits were gathered lowest first and are read back in reverse: -305 is held as 5, 0, 3
    // and comes out as "-305" and eight blanks.
    std::size_t at = 0;
    if (value < 0) text[at++] = '-';
    while (count > 0) text[at++] = digits[--count];
    return text;
}

}  // namespace vesk

// The Vesk block format: a recording is a sequence of blocks, each an 80-byte
// head followed by one minute of 24-bit samples, with no file header, gap or
// alignment. Positions in a recording are 1-based and reach 2,147,483,647.
//
// VESK_HEAD, 80 bytes, little-endian, two's complement where signed
//   offset width type    field         meaning
//      0    12  bytes   magic         "TOLB_VESK_2\0" or "SeismicData\0"
//     12     2  -       -             not interpreted
//     14     1  uint8   channel_mask  one bit per channel; the bit count is the channel count
//     15     1  int8    frame_bytes   bytes of one sample frame; the start-time scan steps by it
//     16     4  int32   sample_count  samples per channel in this block (60 seconds)
//     20     8  int64   time_ns       time of the block in nanoseconds
//     28    40  -       -             not interpreted
//     68     2  int16   aux_value     carried into the trace header
//     70     2  -       -             not interpreted
//     72     4  int32   aux_fixed_1   fixed point with five decimals
//     76     4  int32   aux_fixed_2   fixed point with five decimals
//
// The data block follows its head directly: sample_count frames, each one
// 3-byte little-endian sample per channel, channel index varying fastest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "header/trace_head.h"

namespace vesk {

constexpr std::size_t vesk_head_size = 80;
constexpr int64_t last_position = 2147483647;  // the furthest byte a position can name
constexpr int32_t nanoseconds_per_second = 1000000000;

// A block head as stored, and the fields decoded from it.
struct VESK_HEAD {
    std::array<uint8_t, vesk_head_size> bytes;
};
static_assert(sizeof(VESK_HEAD) == vesk_head_size);

namespace head_field {
constexpr std::size_t magic = 0, channel_mask = 14, frame_bytes = 15, sample_count = 16,
                      time_ns = 20, aux_value = 68, aux_fixed_1 = 72, aux_fixed_2 = 76;
}

bool is_block_head(const VESK_HEAD& head);
uint8_t channel_mask(const VESK_HEAD& head);
int8_t frame_bytes(const VESK_HEAD& head);
int32_t sample_count(const VESK_HEAD& head);
int64_t time_ns(const VESK_HEAD& head);
HEAD_VALUES head_values(const VESK_HEAD& head);

// The number of set bits of a channel mask, 0 to 8.
int channel_count(uint8_t mask);

// Whole seconds of a block time: the quotient of a signed division by 10^9,
// truncated toward zero, taken as its low 32 bits.
int32_t whole_seconds(int64_t time_ns);

// The distance from a head to the next as the start-time scan steps:
// 80 + frame_bytes x sample_count, exact (it may be zero or negative).
int64_t scan_stride(const VESK_HEAD& head);

// Bytes of a head's data block as the conversion pass reads it:
// 3 x channel_count x max(sample_count, 0), exact.
int64_t data_bytes(const VESK_HEAD& head);

// The distance from a head to the next as the conversion pass steps.
inline int64_t data_stride(const VESK_HEAD& head) {
    return static_cast<int64_t>(vesk_head_size) + data_bytes(head);
}

// One stored sample (three bytes, little-endian two's complement) as a real:
// the value x 1000 / 2^23, rounded once to single precision.
inline float sample_to_real(const uint8_t* sample) {
    // The bytes in the top of a 32-bit word: 256 times the sample, which a
    // float holds exactly; 0x34FA0000 is exactly 125 x 2^-28.
    const uint32_t word = uint32_t{sample[0]} << 8 | uint32_t{sample[1]} << 16 |
                          uint32_t{sample[2]} << 24;
    return static_cast<float>(static_cast<int32_t>(word)) * 4.6566128730773926e-07f;
}

// One stored sample as its count, -8,388,608 to 8,388,607.
inline int32_t sample_to_count(const uint8_t* sample) {
    const uint32_t word = uint32_t{sample[0]} << 8 | uint32_t{sample[1]} << 16 |
                          uint32_t{sample[2]} << 24;
    return static_cast<int32_t>(word) >> 8;  // arithmetic: C++20 defines it
}

}  // namespace vesk

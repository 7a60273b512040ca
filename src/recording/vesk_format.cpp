// Block heads, strides and samples of a Vesk recording.
#include "recording/vesk_format.h"

#include <bit>
#include <cstring>

#include "header/field_packing.h"

namespace vesk {

namespace {

// Both names are 11 characters plus an explicit zero, and is_block_head compares all 12 bytes, so
// a longer name with the same beginning does not match.
constexpr char magic_new[12] = {'T', 'O', 'L', 'B', '_', 'V', 'E', 'S', 'K', '_', '2', '\0'};
constexpr char magic_old[12] = {'S', 'e', 'i', 's', 'm', 'i', 'c', 'D', 'a', 't', 'a', '\0'};

}  // namespace

bool is_block_head(const VESK_HEAD& head) {
    const uint8_t* magic = head.bytes.data() + head_field::magic;
    return std::memcmp(magic, magic_new, 12) == 0 || std::memcmp(magic, magic_old, 12) == 0;
}

uint8_t channel_mask(const VESK_HEAD& head) { return head.bytes[head_field::channel_mask]; }

// Read as signed: a stored 0xFF is -1, so scan_stride can come out negative.
int8_t frame_bytes(const VESK_HEAD& head) {
    return static_cast<int8_t>(head.bytes[head_field::frame_bytes]);
}

int32_t sample_count(const VESK_HEAD& head) {
    return get_int32(head.bytes.data(), head_field::sample_count);
}

int64_t time_ns(const VESK_HEAD& head) {
    uint64_t bits = 0;
    // Built from the highest byte down, which gives the same value on a host of either byte order.
    for (int i = 7; i >= 0; --i) bits = bits << 8 | head.bytes[head_field::time_ns + i];
    return static_cast<int64_t>(bits);
}

HEAD_VALUES head_values(const VESK_HEAD& head) {
    return {channel_mask(head), sample_count(head), get_int16(head.bytes.data(), head_field::aux_value),
            get_int32(head.bytes.data(), head_field::aux_fixed_1),
            get_int32(head.bytes.data(), head_field::aux_fixed_2)};
}

int channel_count(uint8_t mask) { return std::popcount(mask); }

int32_t whole_seconds(int64_t time_ns) {
    return static_cast<int32_t>(static_cast<uint32_t>(time_ns / nanoseconds_per_second));
}

// Steps by the stored frame_bytes, not the channel mask. Both factors are 64-bit before the
// product: 9 bytes x 6000 samples gives 54,080.
int64_t scan_stride(const VESK_HEAD& head) {
    return static_cast<int64_t>(vesk_head_size) +
           static_cast<int64_t>(frame_bytes(head)) * sample_count(head);
}

// Goes by the mask alone: mask 0x07 with 6000 samples gives 3 x 3 x 6000 = 54,000. A negative
// count gives 0, so data_stride never falls below 80.
int64_t data_bytes(const VESK_HEAD& head) {
    const int32_t samples = sample_count(head);
    return samples > 0 ? int64_t{3} * channel_count(channel_mask(head)) * samples : 0;
}

}  // namespace vesk

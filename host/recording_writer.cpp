// The recording writer.
#include "recording_writer.h"

#include <bit>
#include <cstdio>

namespace vesk {

namespace {

void put_le(std::vector<uint8_t>& bytes, std::size_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

int channels_of(const BLOCK& block) { return std::popcount(block.channel_mask); }

}  // namespace

std::vector<uint8_t> encode_head(const BLOCK& block) {
    std::vector<uint8_t> head(80, 0);
    for (int i = 0; i < 12; ++i) head[i] = static_cast<uint8_t>(block.magic[i]);
    head[14] = block.channel_mask;
    head[15] = static_cast<uint8_t>(block.frame_bytes.value_or(static_cast<int8_t>(3 * channels_of(block))));
    put_le(head, 16, static_cast<uint32_t>(block.sample_count), 4);
    put_le(head, 20, static_cast<uint64_t>(block.time_ns), 8);
    put_le(head, 68, static_cast<uint16_t>(block.aux_value), 2);
    put_le(head, 72, static_cast<uint32_t>(block.aux_fixed_1), 4);
    put_le(head, 76, static_cast<uint32_t>(block.aux_fixed_2), 4);
    return head;
}

int32_t test_sample(int64_t time_ns, int channel, int sample) {
    // A multiplicative hash folded into 24 bits.
    uint64_t x = static_cast<uint64_t>(time_ns) * 0x9E3779B97F4A7C15ull +
                 static_cast<uint64_t>(channel) * 0xBF58476D1CE4E5B9ull +
                 static_cast<uint64_t>(sample) * 0x94D049BB133111EBull;
    x ^= x >> 31;
    x *= 0xD6E8FEB86659FD93ull;
    x ^= x >> 32;
    return static_cast<int32_t>(x & 0xFFFFFF) - (1 << 23);
}

std::vector<int32_t> block_samples(const BLOCK& block) {
    if (!block.samples.empty()) return block.samples;
    const int channels = channels_of(block);
    const int count = block.sample_count > 0 ? block.sample_count : 0;
    std::vector<int32_t> samples;
    samples.reserve(static_cast<std::size_t>(channels) * count);
    for (int s = 0; s < count; ++s)
        for (int c = 0; c < channels; ++c) samples.push_back(test_sample(block.time_ns, c, s));
    return samples;
}

void append_sample(std::vector<uint8_t>& bytes, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    bytes.push_back(static_cast<uint8_t>(bits));
    bytes.push_back(static_cast<uint8_t>(bits >> 8));
    bytes.push_back(static_cast<uint8_t>(bits >> 16));
}

std::vector<uint8_t> encode_block(const BLOCK& block) {
    std::vector<uint8_t> bytes = encode_head(block);
    for (int32_t value : block_samples(block)) append_sample(bytes, value);
    return bytes;
}

std::vector<uint8_t> encode_recording(const std::vector<BLOCK>& blocks) {
    std::vector<uint8_t> bytes;
    for (const BLOCK& block : blocks) {
        const std::vector<uint8_t> one = encode_block(block);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    return bytes;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

}  // namespace vesk

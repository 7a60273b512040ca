// Writes Vesk recordings: block heads with every field chosen, sample data,
// and the damage a field recording may carry (cut blocks, trailing bytes).
// The tests' fixtures and the sample recordings come from it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace vesk {

constexpr std::array<char, 12> magic_tolb = {'T', 'O', 'L', 'B', '_', 'V', 'E', 'S', 'K', '_', '2', '\0'};
constexpr std::array<char, 12> magic_seismic = {'S', 'e', 'i', 's', 'm', 'i', 'c', 'D', 'a', 't', 'a', '\0'};

struct BLOCK {
    std::array<char, 12> magic = magic_tolb;
    uint8_t channel_mask = 0x07;
    std::optional<int8_t> frame_bytes;  // 3 x channels unless set
    int32_t sample_count = 0;
    int64_t time_ns = 0;
    int16_t aux_value = 0;
    int32_t aux_fixed_1 = 0;
    int32_t aux_fixed_2 = 0;
    // The block's samples, channel index fastest, each -2^23 .. 2^23-1; when
    // empty, test_sample() fills the block.
    std::vector<int32_t> samples;
};

// The 80 bytes of a block head.
std::vector<uint8_t> encode_head(const BLOCK& block);

// The samples of a block as stored, channels x max(sample_count, 0) of them.
std::vector<int32_t> block_samples(const BLOCK& block);

// A head followed by its data block.
std::vector<uint8_t> encode_block(const BLOCK& block);

// Consecutive blocks.
std::vector<uint8_t> encode_recording(const std::vector<BLOCK>& blocks);

// A deterministic sample value for sample `sample` of `channel` of a block
// whose time is `time_ns`, spread over the whole 24-bit range.
int32_t test_sample(int64_t time_ns, int channel, int sample);

// Pieces of a recording one after the other, and a recording cut short.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts);
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, std::size_t length);

// Appends one stored 24-bit sample.
void append_sample(std::vector<uint8_t>& bytes, int32_t value);

// Writes bytes to a file; false when it cannot.
bool write_file(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace vesk

namespace vesk {

// How a synthetic recording ends.
enum class DAMAGE {
    none,
    cut_data,     // the last block's data is cut short
    short_head,   // a partial head follows the last block
    garbage,      // bytes that are no block head follow the last block
    wrong_magic,  // the middle block's head carries a wrong magic
};

// A synthetic recording: a quiet background with a local event (a P and a
// larger, slower S arrival that decay), later on each further channel.
struct SYNTH {
    uint8_t channel_mask = 0x07;
    int32_t rate = 100;     // samples per second of each channel
    int32_t minutes = 10;   // blocks
    int64_t start_ns = int64_t{1766361600} * 1000000000;
    std::array<char, 12> magic = magic_tolb;
    int32_t untimed = 0;    // leading blocks whose head carries time 0
    DAMAGE damage = DAMAGE::none;
    std::optional<double> event_s = 150.0;  // seconds from the start to the P arrival; may be negative
    uint32_t seed = 1;
    int16_t aux_value = 0;
    int32_t aux_fixed_1 = 0;
    int32_t aux_fixed_2 = 0;
};

// Block `index` (0-based) of a synthetic recording, samples included.
BLOCK synth_block(const SYNTH& synth, int32_t index);

// Writes the synthetic recording block by block; false when it cannot.
bool write_synthetic(const std::string& path, const SYNTH& synth);

// Writes the synthetic recording to an open file, each block's samples in
// pieces of a fixed size, so that memory does not grow with the block. Asks
// `go_on` (when given) between pieces; false from it stops the writing, and
// the answer is then false.
bool write_synthetic(std::FILE* file, const SYNTH& synth, const std::function<bool()>& go_on = {});

}  // namespace vesk

// The recording writer.
#include "recording_writer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

namespace vesk {

namespace {

// Stores the low `width` bytes of `value`, lowest first, whatever the byte order of the machine:
// 0x0102 with width 2 becomes 02 01. The caller must have sized `bytes` to hold offset + width.
void put_le(std::vector<uint8_t>& bytes, std::size_t offset, uint64_t value, int width) {
    for (int i = 0; i < width; ++i) bytes[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

int channels_of(const BLOCK& block) { return std::popcount(block.channel_mask); }

}  // namespace

// The buffer starts as zeros, so the bytes no field covers (12-13, 28-67 and 70-71) are stored as
// 0.
std::vector<uint8_t> encode_head(const BLOCK& block) {
    std::vector<uint8_t> head(80, 0);
    for (int i = 0; i < 12; ++i) head[i] = static_cast<uint8_t>(block.magic[i]);
    head[14] = block.channel_mask;
    // Three bytes per channel: mask 0x07 gives 9, and all eight channels give 24, which still fits
    // the signed byte. A value set in the block wins, even one that contradicts the mask.
    head[15] = static_cast<uint8_t>(block.frame_bytes.value_or(static_cast<int8_t>(3 * channels_of(block))));
    // Signed fields go through the unsigned type of their own width, which keeps the two's
    // complement bits: a count of -1 is stored as FF FF FF FF.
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
    // The shifts bring the high bits down, since only the low 24 bits survive at the end.
    x ^= x >> 31;
    x *= 0xD6E8FEB86659FD93ull;
    x ^= x >> 32;
    // The low 24 bits give 0 to 16,777,215; taking off 8,388,608 centres that on zero, as
    // -8,388,608 to 8,388,607.
    return static_cast<int32_t>(x & 0xFFFFFF) - (1 << 23);
}

std::vector<int32_t> block_samples(const BLOCK& block) {
    // Samples given by the caller are returned as they are, without comparing their number with
    // sample_count, so a head can announce more or less data than follows it.
    if (!block.samples.empty()) return block.samples;
    const int channels = channels_of(block);
    // A zero or negative count yields no samples, although encode_head still stores the count as
    // it stands.
    const int count = block.sample_count > 0 && channels > 0 ? block.sample_count : 0;
    std::vector<int32_t> samples;
    samples.reserve(static_cast<std::size_t>(channels) * count);
    for (int s = 0; s < count; ++s)
        for (int c = 0; c < channels; ++c) samples.push_back(test_sample(block.time_ns, c, s));
    return samples;
}

// Two's complement, lowest byte first: -1 becomes FF FF FF and 1 becomes 01 00 00. Bits above the
// 24th are dropped, so a value must already be in range, as clip() and test_sample() ensure.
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

std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> bytes;
    for (const auto& part : parts) bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// Works on its own copy, so the caller's recording stays whole. A length beyond the end would
// append zeros.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

bool write_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // The file is closed even after a failed write, and the close counts too, because buffered
    // bytes may reach the disk only then.
    return std::fclose(file) == 0 && written;
}


namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int32_t largest_sample = (1 << 23) - 1;

// A small deterministic generator for the background noise.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

double noise(uint32_t seed, int channel, int64_t sample) {
    // Both halves of the 64-bit sample number enter the hash, so the noise does not repeat after
    // 2^32 samples merely because the low half does.
    const uint32_t h = mix(seed * 0x9E3779B9u ^ mix(static_cast<uint32_t>(sample)) ^
                           mix(static_cast<uint32_t>(channel) + 0x51ED27u) ^
                           static_cast<uint32_t>(sample >> 32));
    // Dividing by 2^32 gives 0 up to but not including 1, so the noise runs from -0.5 to just
    // under 0.5.
    return static_cast<double>(h) / 4294967296.0 - 0.5;
}

// Ground motion in counts at `t` seconds after the start on a channel.
double ground_motion(const SYNTH& synth, int channel, double t, int64_t sample) {
    // The microseism follows the clock, so that consecutive files join.
    const double clock = static_cast<double>(synth.start_ns % (int64_t{3600} * 1000000000)) / 1e9 + t;
    // Noise of up to 3000 counts either way plus a wave of 2500 counts and 5 s period. An hour
    // holds 720 whole periods, so taking the start time modulo the hour leaves the wave unbroken.
    double value = 6000.0 * noise(synth.seed, channel, sample) +
                   2500.0 * std::sin(2 * pi * 0.2 * clock + channel);
    if (synth.event_s) {
        // Each further channel sees the event 0.05 s later, and the S wave starts 9 s after the P
        // wave. With event_s 150, channel 2 gets them at 150.1 s and 159.1 s. A negative event_s
        // leaves just the decaying remainder in the recording.
        const double p = t - *synth.event_s - 0.05 * channel;
        const double s = p - 9.0;
        if (p > 0) value += 4.0e5 * std::exp(-p / 6.0) * std::sin(2 * pi * 5.0 * p + channel);
        if (s > 0) value += 2.2e6 * std::exp(-s / 18.0) * std::sin(2 * pi * 1.4 * s + 0.5 * channel);
    }
    return value;
}

constexpr std::size_t vesk_head_bytes = 80;

// Rounds before comparing, so that a value just over the limit cannot round out of the 24-bit
// range. The strong S wave is flattened at the limits instead of wrapping to the other sign.
int32_t clip(double value) {
    const double rounded = std::nearbyint(value);
    if (rounded > largest_sample) return largest_sample;
    if (rounded < -largest_sample - 1) return -largest_sample - 1;
    return static_cast<int32_t>(rounded);
}

// Block `index` of a synthetic recording without its samples.
BLOCK synth_head(const SYNTH& synth, int32_t index) {
    BLOCK block;
    block.magic = synth.magic;
    block.channel_mask = synth.channel_mask;
    // Each block holds one minute: at 100 samples per second, 6000 samples per channel.
    block.sample_count = 60 * synth.rate;
    const int64_t minute_ns = int64_t{60} * 1000000000;
    // Untimed blocks still take up their minutes: with `untimed` 2, block 2 is stamped two minutes
    // after start_ns.
    block.time_ns = index < synth.untimed ? 0 : synth.start_ns + index * minute_ns;
    block.aux_value = synth.aux_value;
    block.aux_fixed_1 = synth.aux_fixed_1;
    block.aux_fixed_2 = synth.aux_fixed_2;
    // Of 10 blocks, block 5 gets the wrong magic. The first block is exempt, so a recording of a
    // single block keeps its magic.
    if (synth.damage == DAMAGE::wrong_magic && index == synth.minutes / 2 && index > 0)
        block.magic[0] = 'X';
    return block;
}

// Sample `s` of every channel of block `index`, handed to `put` channel by
// channel.
template <typename PUT>
void synth_frame(const SYNTH& synth, int32_t index, int32_t sample_count, int32_t s, int channels, PUT put) {
    // Samples are numbered from the start of the recording, not of the block, so the signal runs
    // on across blocks: sample 5 of block 2 at rate 100 is number 12,005, at 120.05 s.
    const int64_t sample = static_cast<int64_t>(index) * sample_count + s;
    const double t = static_cast<double>(sample) / synth.rate;
    for (int c = 0; c < channels; ++c) put(clip(ground_motion(synth, c, t, sample)));
}

}  // namespace

BLOCK synth_block(const SYNTH& synth, int32_t index) {
    BLOCK block = synth_head(synth, index);
    const int channels = std::popcount(synth.channel_mask);
    block.samples.reserve(static_cast<std::size_t>(channels) * block.sample_count);
    for (int32_t s = 0; s < block.sample_count; ++s)
        synth_frame(synth, index, block.sample_count, s, channels,
                    [&](int32_t value) { block.samples.push_back(value); });
    return block;
}

bool write_synthetic(const std::string& path, const SYNTH& synth) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    const bool written = write_synthetic(file, synth);
    return std::fclose(file) == 0 && written;
}

// Produces the same frames as synth_block() but holds at most 65,536 of them in memory. A false
// answer leaves what was written so far in the file.
bool write_synthetic(std::FILE* file, const SYNTH& synth, const std::function<bool()>& go_on) {
    constexpr int32_t piece_frames = 65536;
    const int channels = std::popcount(synth.channel_mask);
    std::vector<uint8_t> piece;
    const auto put = [&](const uint8_t* bytes, std::size_t count) {
        return count == 0 || std::fwrite(bytes, 1, count, file) == count;
    };
    for (int32_t index = 0; index < synth.minutes; ++index) {
        if (go_on && !go_on()) return false;
        const BLOCK head = synth_head(synth, index);
        const int32_t frames = std::max(head.sample_count, 0);
        // The block's bytes, all of them or, for a cut last block, the
        // first two thirds.
        int64_t left = static_cast<int64_t>(vesk_head_bytes) + int64_t{3} * channels * frames;
        // With three channels at rate 100 a block has 80 + 54,000 = 54,080 bytes; a cut one keeps
        // 36,054, which ends one byte into a frame.
        if (index == synth.minutes - 1 && synth.damage == DAMAGE::cut_data) left -= left / 3;
        const std::vector<uint8_t> head_bytes = encode_head(head);
        // A cut block without frames has just 54 bytes left, so the head itself can be cut.
        const auto head_part = static_cast<std::size_t>(std::min<int64_t>(left, vesk_head_bytes));
        if (!put(head_bytes.data(), head_part)) return false;
        left -= static_cast<int64_t>(head_part);
        for (int32_t first = 0; first < frames && left > 0; first += piece_frames) {
            const int32_t count = std::min(piece_frames, frames - first);
            piece.clear();
            for (int32_t s = first; s < first + count; ++s)
                synth_frame(synth, index, head.sample_count, s, channels,
                            [&](int32_t value) { append_sample(piece, value); });
            // The piece that reaches the cut is written in part; `left` is then 0 and ends the
            // loop.
            const auto part = static_cast<std::size_t>(std::min<int64_t>(left, static_cast<int64_t>(piece.size())));
            if (!put(piece.data(), part)) return false;
            left -= static_cast<int64_t>(part);
            if (go_on && !go_on()) return false;
        }
    }
    std::vector<uint8_t> tail;
    if (synth.damage == DAMAGE::short_head) {
        tail = encode_head(BLOCK{});
        tail.resize(40);
    }
    // Longer than a head, so a reader finds a whole head's worth of bytes here, but no valid
    // magic.
    if (synth.damage == DAMAGE::garbage) tail.assign(200, 0xA5);
    // The other kinds of damage leave the tail empty, which counts as written.
    return put(tail.data(), tail.size());
}

}  // namespace vesk

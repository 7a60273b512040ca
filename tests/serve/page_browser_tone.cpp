// Writes the recording of known content that the page's browser test
// reads: three channels at 100 Hz, each minute one block.
//   channel 1: a 12.5 Hz tone of 20000 counts, and from BURST_START for
//              BURST_MINUTES a burst of the same tone at 400000 counts;
//   channel 2: a 0.5 Hz swell of 500000 counts under a 20 Hz tone of
//              40000 counts (a high-pass between them leaves the tone);
//   channel 3: a small 3 Hz tone of 5000 counts.
// Each channel carries a little deterministic noise so no column is flat.
// Usage: page_browser_tone FILE START_SECONDS MINUTES BURST_START_SECONDS BURST_MINUTES
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "recording_writer.h"

namespace {

constexpr int rate = 100;
constexpr int samples_a_block = 60 * rate;

int32_t noise(int64_t index, int channel) {
    // A small hash of the sample's place, within +-1000 counts.
    uint64_t x = static_cast<uint64_t>(index) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(channel + 1) * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 29;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 32;
    return static_cast<int32_t>(x % 2001) - 1000;
}

int32_t sample(int64_t index, int channel, int64_t burst_first, int64_t burst_end) {
    const double t = static_cast<double>(index) / rate;
    const double two_pi = 2 * std::numbers::pi;
    double value = 0;
    if (channel == 0) {
        const bool burst = index >= burst_first && index < burst_end;
        value = (burst ? 400000.0 : 20000.0) * std::sin(two_pi * 12.5 * t);
    } else if (channel == 1) {
        value = 500000.0 * std::sin(two_pi * 0.5 * t) + 40000.0 * std::sin(two_pi * 20.0 * t);
    } else {
        value = 5000.0 * std::sin(two_pi * 3.0 * t);
    }
    return static_cast<int32_t>(std::lround(value)) + noise(index, channel);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: page_browser_tone FILE START_SECONDS MINUTES BURST_START_SECONDS BURST_MINUTES\n");
        return 2;
    }
    const std::string file = argv[1];
    const int64_t start_s = std::atoll(argv[2]);
    const int minutes = std::atoi(argv[3]);
    const int64_t burst_start_s = std::atoll(argv[4]);
    const int burst_minutes = std::atoi(argv[5]);
    if (minutes <= 0 || burst_minutes < 0) {
        std::fprintf(stderr, "page_browser_tone: MINUTES must be positive and BURST_MINUTES not negative\n");
        return 2;
    }
    const int64_t burst_first = (burst_start_s - start_s) * rate;
    const int64_t burst_end = burst_first + int64_t{burst_minutes} * samples_a_block;

    std::vector<uint8_t> bytes;
    for (int minute = 0; minute < minutes; ++minute) {
        vesk::BLOCK block;
        block.channel_mask = 0x07;
        block.sample_count = samples_a_block;
        block.time_ns = (start_s + int64_t{minute} * 60) * 1000000000;
        block.samples.reserve(3 * samples_a_block);
        for (int s = 0; s < samples_a_block; ++s)
            for (int channel = 0; channel < 3; ++channel)
                block.samples.push_back(sample(int64_t{minute} * samples_a_block + s, channel, burst_first, burst_end));
        const std::vector<uint8_t> one = vesk::encode_block(block);
        bytes.insert(bytes.end(), one.begin(), one.end());
    }
    if (!vesk::write_file(file, bytes)) {
        std::fprintf(stderr, "page_browser_tone: %s: cannot be written\n", file.c_str());
        return 1;
    }
    return 0;
}

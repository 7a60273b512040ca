// vesk qc's generated recordings.
#include "qc/qc_fixture.h"

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "recording_writer.h"

namespace vesk::qc::testing {

// Noise is drawn in pairs from a seeded generator, and recordings are built minute by minute from
// a function of the sample index. Both are repeatable, so tests can expect fixed numbers. The half
// added in uniform keeps its result above zero, where the logarithm would be infinite. An odd
// count drops the last pair's second value.
std::vector<int32_t> gaussian_noise(int64_t count, double sigma, uint64_t seed) {
    std::vector<int32_t> values;
    values.reserve(static_cast<std::size_t>(count));
    uint64_t state = seed * 2862933555777941757ULL + 3037000493ULL;
    auto uniform = [&state] {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return (static_cast<double>(state >> 11) + 0.5) / 9007199254740992.0;
    };
    while (static_cast<int64_t>(values.size()) < count) {
        const double radius = std::sqrt(-2 * std::log(uniform())), angle = 2 * std::numbers::pi * uniform();
        values.push_back(static_cast<int32_t>(std::lround(sigma * radius * std::cos(angle))));
        if (static_cast<int64_t>(values.size()) < count)
            values.push_back(static_cast<int32_t>(std::lround(sigma * radius * std::sin(angle))));
    }
    return values;
}

void write_signal(const std::string& path, const SIGNAL& signal, std::vector<int32_t>* written) {
    std::vector<BLOCK> blocks;
    const int32_t frames = signal.rate * 60;
    for (int32_t m = 0; m < signal.minutes; ++m) {
        // Left-out blocks still use up their indexes: at 100 Hz, block 41 starts at index 246000
        // whether or not block 40 is written.
        if (signal.missing.count(m) != 0) continue;
        BLOCK block;
        block.channel_mask = 0x01;
        block.sample_count = frames;
        block.time_ns = day0_ns + m * int64_t{60000000000};
        for (int32_t i = 0; i < frames; ++i) block.samples.push_back(signal.at(static_cast<int64_t>(m) * frames + i));
        // The samples must be copied before the block is moved away below.
        if (written != nullptr) written->insert(written->end(), block.samples.begin(), block.samples.end());
        blocks.push_back(std::move(block));
    }
    if (!write_file(path, encode_recording(blocks))) throw std::runtime_error("cannot write " + path);
}

}  // namespace vesk::qc::testing

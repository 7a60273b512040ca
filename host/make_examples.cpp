// Writes the sample recordings of examples/ with the recording writer:
// three consecutive files of one station that join into one output, a later
// file that starts an output of its own, and a damaged file whose second
// block is cut short.
//
//   make_examples FOLDER
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "recording_writer.h"

namespace {

constexpr int64_t second = 1000000000;
constexpr int rate = 20;  // samples per second
constexpr int block_samples = 60 * rate;

// A quiet background with an event: a burst that decays, later on the
// second and third channels.
int32_t signal(int64_t time_ns, int channel, int sample, int64_t event_ns) {
    const double t = static_cast<double>(time_ns - event_ns) / second + static_cast<double>(sample) / rate -
                     0.8 * channel;
    const double noise = 2000.0 * std::sin(0.37 * sample + 1.7 * channel) * std::cos(0.011 * sample);
    const double burst = t > 0 ? 2.5e6 * std::exp(-t / 12.0) * std::sin(2 * 3.14159265 * 1.3 * t) : 0.0;
    return static_cast<int32_t>(std::lround(noise + burst));
}

std::vector<vesk::BLOCK> minutes(int64_t start_ns, int count, int64_t event_ns) {
    std::vector<vesk::BLOCK> blocks;
    for (int m = 0; m < count; ++m) {
        vesk::BLOCK block;
        block.channel_mask = 0x07;
        block.sample_count = block_samples;
        block.time_ns = start_ns + m * 60 * second;
        block.aux_value = 21;
        block.aux_fixed_1 = 4712345;   // 47.12345
        block.aux_fixed_2 = 1534567;   // 15.34567
        for (int s = 0; s < block_samples; ++s)
            for (int c = 0; c < 3; ++c) block.samples.push_back(signal(block.time_ns, c, s, event_ns));
        blocks.push_back(block);
    }
    return blocks;
}

bool write(const std::string& path, const std::vector<uint8_t>& bytes) {
    if (vesk::write_file(path, bytes)) return true;
    std::fprintf(stderr, "make_examples: cannot write %s\n", path.c_str());
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_examples FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const int64_t day = int64_t{1766361600} * second;  // whole seconds of the first block
    const int64_t event = day + 150 * second;
    bool ok = true;
    for (int file = 0; file < 3; ++file)
        ok &= write(folder + "/station.00" + std::to_string(file + 1),
                    vesk::encode_recording(minutes(day + file * 2 * 60 * second, 2, event)));
    ok &= write(folder + "/station.010",
                vesk::encode_recording(minutes(day + 3600 * second, 2, day + 3650 * second)));
    std::vector<uint8_t> damaged = vesk::encode_recording(minutes(day + 7200 * second, 2, day + 7230 * second));
    damaged.resize(damaged.size() - 5000);
    ok &= write(folder + "/damaged.020", damaged);
    return ok ? 0 : 1;
}

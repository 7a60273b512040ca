// Converts COUNT samples with the block kernel, in blocks of one minute of 8
// channels at 1000 Hz; run under an instruction counter with two counts to
// find the instructions per sample.
//
//   kernel_loop COUNT
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "recording/sample_conversion.h"
#include "recording/vesk_format.h"

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    const long long count = std::atoll(argv[1]);
    const std::size_t block = 8 * 60000;
    std::vector<uint8_t> raw(3 * block);
    for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 131 + 7);
    std::vector<float> real(block);
    double sum = 0;
    for (long long done = 0; done < count; done += block) {
        const std::size_t n = static_cast<std::size_t>(std::min<long long>(block, count - done));
        vesk::samples_to_reals(raw.data(), n, real.data());
        sum += real[n - 1];
    }
    std::printf("%g\n", sum);
    return 0;
}

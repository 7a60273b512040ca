// The transforms alone that vesk qc's PPSD needs for one day of a channel
// at a rate: its 47 windows of Welch segments, each a real transform
// through KISS FFT on one thread, with nothing else (no detrend, taper,
// smoothing or reading). Prints the milliseconds taken for CHANNELS
// channels.
//   qc_fft_alone RATE CHANNELS
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ppsd.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: qc_fft_alone RATE CHANNELS\n");
        return 2;
    }
    const double rate = std::atof(argv[1]);
    const int channels = std::atoi(argv[2]);
    const vesk::qc::PPSD_SETUP setup = vesk::qc::ppsd_setup(rate);
    std::vector<double> samples(static_cast<std::size_t>(setup.window_samples));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<double>((i * 7919) % 2001) - 1000;
    vesk::qc::WELCH_WORK work(setup);
    const auto start = std::chrono::steady_clock::now();
    for (int c = 0; c < channels; ++c)
        for (int window = 0; window < 47; ++window) work.transform_only(samples.data(), setup.segments);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.2f\n", ms);
    return 0;
}

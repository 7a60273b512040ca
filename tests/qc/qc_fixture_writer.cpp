// Writes one of vesk qc's generated recordings and its samples, for the
// tests that run the command and compare it with a reference computed
// from the samples: qc_fixture_writer CASE RECORDING SAMPLES, where SAMPLES
// receives the samples written as little-endian 32-bit integers.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>

#include "qc/qc_fixture.h"
#include "recording_writer.h"

using namespace vesk::qc::testing;

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: qc_fixture_writer noise|sine|gap RECORDING SAMPLES\n");
        return 2;
    }
    const std::string kind = argv[1];
    const int64_t count = 2 * 3600 * 100;
    const auto noise = std::make_shared<std::vector<int32_t>>(gaussian_noise(count, 1000, 11));
    SIGNAL signal{100, 120, {}, [noise](int64_t i) { return (*noise)[static_cast<std::size_t>(i)]; }};
    if (kind == "sine") {
        // A sine at 2.5 Hz (no bin's frequency) over a little noise.
        signal.at = [noise](int64_t i) {
            return static_cast<int32_t>(std::lround(20000 * std::sin(2 * std::numbers::pi * 2.5 * i / 100.0))) +
                   (*noise)[static_cast<std::size_t>(i)] / 10;
        };
    } else if (kind == "gap") {
        signal.missing = {40};
    } else if (kind != "noise") {
        std::fprintf(stderr, "qc_fixture_writer: %s is no case\n", kind.c_str());
        return 2;
    }
    std::vector<int32_t> written;
    write_signal(argv[2], signal, &written);
    std::vector<uint8_t> bytes;
    for (const int32_t value : written)
        for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * b)));
    return vesk::write_file(argv[3], bytes) ? 0 : 1;
}

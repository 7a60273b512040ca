// Generated recordings for vesk qc's tests: one channel whose samples a
// function of their index gives, in blocks of a minute from a UTC midnight,
// with chosen blocks left out.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace vesk::qc::testing {

constexpr int64_t day0 = 20444;  // 2025-12-22
constexpr int64_t day0_ns = day0 * 86400 * int64_t{1000000000};

struct SIGNAL {
    int32_t rate = 100;                  // samples per second
    int32_t minutes = 60;                // blocks, the first at 00:00 of day0
    std::set<int32_t> missing;           // blocks left out
    std::function<int32_t(int64_t)> at;  // the sample at index i since 00:00
};

// Gaussian noise of standard deviation `sigma` from a fixed seed, the same
// on every system (Box-Muller over a 64-bit linear congruential generator).
std::vector<int32_t> gaussian_noise(int64_t count, double sigma, uint64_t seed);

// Writes the recording to `path`; its samples (those written, in order,
// missing blocks left out) into `written` when given.
void write_signal(const std::string& path, const SIGNAL& signal, std::vector<int32_t>* written = nullptr);

}  // namespace vesk::qc::testing

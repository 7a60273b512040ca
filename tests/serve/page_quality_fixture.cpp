// Writes the campaign the quality view's tests read: two stations of one
// channel at 20 Hz over three UTC days from 2025-12-22, Gaussian noise of
// 1000 counts, each day showing one thing the quality view marks:
//   QA.001  day 1 whole; day 2 whole with 12 samples at the 24-bit rails
//           (clipped); day 3 from 00:00 to 12:00 only (50 % available);
//   QB.001  day 1 whole, one value held from 02:00 to 04:00 (dead or stuck);
//           day 2 without data; day 3 whole but for one minute (a gap).
// Usage: page_quality_fixture FOLDER
#include <cstdio>
#include <memory>
#include <string>

#include "qc/qc_fixture.h"

using namespace vesk::qc::testing;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_quality_fixture FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    constexpr int32_t rate = 20;
    constexpr int32_t minutes = 3 * 1440;
    constexpr int64_t per_minute = rate * 60;
    const auto noise = std::make_shared<std::vector<int32_t>>(gaussian_noise(minutes * per_minute, 1000, 23));

    SIGNAL a{rate, minutes, {}, nullptr};
    const int64_t clipped_first = (1440 + 600) * per_minute;  // day 2, 10:00
    a.at = [noise, clipped_first](int64_t i) {
        const int64_t k = i - clipped_first;
        if (k >= 0 && k < 12) return k % 2 == 0 ? int32_t{8388607} : int32_t{-8388608};
        return (*noise)[static_cast<std::size_t>(i)];
    };
    for (int32_t m = 2 * 1440 + 720; m < minutes; ++m) a.missing.insert(m);

    SIGNAL b{rate, minutes, {}, nullptr};
    b.at = [noise](int64_t i) {
        const int64_t minute = i / per_minute;
        if (minute >= 120 && minute < 240) return int32_t{4321};
        return (*noise)[static_cast<std::size_t>(minutes * per_minute - 1 - i)];
    };
    for (int32_t m = 1440; m < 2 * 1440; ++m) b.missing.insert(m);
    b.missing.insert(2 * 1440 + 300);

    try {
        write_signal(folder + "/QA.001", a);
        write_signal(folder + "/QB.001", b);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "page_quality_fixture: %s\n", e.what());
        return 1;
    }
    return 0;
}

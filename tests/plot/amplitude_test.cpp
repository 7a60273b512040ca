// Amplitude ticks and texts, and the percentiles of the absolute-amplitude
// histogram against the exact ones.
#include "amplitude.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace vesk::plot {
namespace {

TEST(AmplitudeHistogram, PercentilesLieWithinABinOfTheExactOnes) {
    // One distribution and the centre its absolute amplitudes are measured from.
    struct CASE {
        const char* name;
        int32_t centre;
        std::vector<int32_t> values;
    };
    std::vector<int32_t> noise, event, wide;
    uint32_t x = 5;
    for (int i = 0; i < 100000; ++i) {
        // A linear congruential generator on wrapping 32-bit arithmetic, so each run sees the same
        // values. The shift by 8 drops the low bits, which repeat after short periods.
        x = x * 1103515245u + 12345u;
        noise.push_back(1000 + static_cast<int32_t>((x >> 8) % 201) - 100);
        // Quiet, then a short loud stretch: the 99.5th percentile lands in it.
        event.push_back(i < 99000 ? static_cast<int32_t>((x >> 8) % 41) - 20
                                  : static_cast<int32_t>((x >> 8) % 4000001) - 2000000);
        // The shifted value has 24 bits, so taking away 8388608 spreads it over -8388608 to
        // 8388607.
        wide.push_back(static_cast<int32_t>(x >> 8) - 8388608);
    }
    const std::vector<CASE> cases = {
        {"noise about an offset", 1000, noise},
        {"an event in quiet", 0, event},
        {"the whole 24-bit range about its far end", -8388608, wide},
        {"one value", 7, {7}},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        AMPLITUDE_HISTOGRAM histogram;
        histogram.set_centre(c.centre);
        // Once in pieces with a stride, as the window adds them.
        std::vector<int32_t> strided;
        // A zero follows each value. Were the stride ignored, those zeros would be counted as
        // samples and shift the percentiles.
        for (int32_t v : c.values) strided.insert(strided.end(), {v, 0});
        for (std::size_t at = 0; at < c.values.size(); at += 333) {
            const auto count = static_cast<int64_t>(std::min<std::size_t>(333, c.values.size() - at));
            histogram.add(strided.data() + 2 * at, count, 2);
        }
        EXPECT_EQ(histogram.total(), static_cast<int64_t>(c.values.size()));
        std::vector<int64_t> absolute;
        for (int32_t v : c.values) absolute.push_back(std::abs(int64_t{v} - c.centre));
        std::sort(absolute.begin(), absolute.end());
        for (double fraction : {0.5, 0.9, 0.995, 1.0}) {
            SCOPED_TRACE(fraction);
            // The nearest-rank rule: 0.995 of 100000 values is rank 99500, at index 99499. A
            // single value at 0.5 gives rank 1, index 0.
            const auto rank = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(absolute.size())));
            const int64_t exact = absolute[std::max<std::size_t>(rank, 1) - 1];
            const int64_t got = histogram.percentile(fraction);
            EXPECT_GE(got, exact);
            // The histogram may answer too high but not too low, by at most 1/64 or one count,
            // whichever is more: 6400 allows up to 6500, and 20 allows up to 21.
            EXPECT_LE(static_cast<double>(got), std::max(static_cast<double>(exact) * (1 + 1.0 / 64), double(exact + 1)));
        }
    }
    // With nothing added there is no rank to find, and the answer is 0.
    EXPECT_EQ(AMPLITUDE_HISTOGRAM{}.percentile(0.995), 0);
}

TEST(AmplitudeTicks, RoundValuesAtOneTwoOrFiveTimesAPowerOfTen) {
    struct CASE {
        double low, high;
        // An upper limit that drives the step: the first range fits five ticks at 1000000, and a
        // limit of three pushes the step to 2000000.
        int max_ticks;
        std::vector<double> ticks;
    };
    const CASE cases[] = {
        {-2200000, 2137000, 5, {-2000000, -1000000, 0, 1000000, 2000000}},
        {-2200000, 2137000, 3, {-2000000, 0, 2000000}},
        {0, 15, 8, {0, 2, 4, 6, 8, 10, 12, 14}},
        {-0.26, 0.27, 6, {-0.2, -0.1, 0, 0.1, 0.2}},
        {3, 3, 4, {}},
    };
    for (const CASE& c : cases) {
        const std::vector<double> ticks = value_ticks(c.low, c.high, c.max_ticks);
        // Stops on a wrong count, because the loop below indexes both lists by the same i.
        ASSERT_EQ(ticks.size(), c.ticks.size()) << c.low << " .. " << c.high;
        for (std::size_t i = 0; i < ticks.size(); ++i) EXPECT_NEAR(ticks[i], c.ticks[i], 1e-9);
    }
    // The second argument is the tick step, which sets the decimals: 0.25 at a step of 0.05 needs
    // two.
    EXPECT_EQ(value_text(-2000000, 1000000), "-2000000");
    EXPECT_EQ(value_text(0.1, 0.1), "0.1");
    EXPECT_EQ(value_text(0.25, 0.05), "0.25");
    EXPECT_EQ(amplitude_text(real_of_count(8388607), true), "1000");
    EXPECT_EQ(amplitude_text(-2200202, false), "-2200202");
}

}  // namespace
}  // namespace vesk::plot

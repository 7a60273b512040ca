// The quick ways vesk qc takes through a day, each against the plain way it
// stands for: the spike count against a Hampel filter that sorts every
// window, the spectra of counts against the spectra of the same samples as
// doubles (bit for bit), the day's median against nth_element, a day read
// out of order against the same day read in order; and the PPSD's median
// and mode as ObsPy's PPSD picks them from a histogram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "day_metrics.h"
#include "ppsd.h"
#include "qc/qc_fixture.h"

namespace vesk::qc {
namespace {

using testing::gaussian_noise;

// MUSTANG's detector written the slow way: every window of 41 sorted, its
// distances sorted, an outlier where |x - median| / (1.4826 MAD) > 10 with
// MAD > 0, neighbouring outliers one spike.
int64_t spikes_by_sorting(const std::vector<int32_t>& values) {
    const int64_t half = 20, count = static_cast<int64_t>(values.size());
    int64_t spikes = 0;
    bool in_spike = false;
    for (int64_t centre = half; centre + half < count; ++centre) {
        std::vector<double> window(values.begin() + centre - half, values.begin() + centre + half + 1);
        std::sort(window.begin(), window.end());
        const double median = window[half];
        std::vector<double> distances;
        for (const double v : window) distances.push_back(std::fabs(v - median));
        std::sort(distances.begin(), distances.end());
        const double deviation = distances[half];
        const double distance = std::fabs(values[centre] - median);
        const bool outlier = deviation > 0 && distance / (1.4826 * deviation) > 10;
        if (outlier && !in_spike) ++spikes;
        in_spike = outlier;
    }
    return spikes;
}

std::vector<int32_t> with_spikes(std::vector<int32_t> values, const std::vector<std::pair<int64_t, int32_t>>& set) {
    for (const auto& [at, value] : set) values[static_cast<std::size_t>(at)] = value;
    return values;
}

std::vector<int32_t> steps(int64_t count, int64_t width) {
    std::vector<int32_t> values;
    for (int64_t i = 0; i < count; ++i) values.push_back(static_cast<int32_t>(i / width) * 3);
    return values;
}

std::vector<int32_t> slow_sine(int64_t count, double amplitude, double period) {
    const std::vector<int32_t> noise = gaussian_noise(count, 50, 5);
    std::vector<int32_t> values;
    for (int64_t i = 0; i < count; ++i)
        values.push_back(static_cast<int32_t>(std::lround(amplitude * std::sin(2 * std::numbers::pi * i / period))) +
                         noise[static_cast<std::size_t>(i)]);
    return values;
}

// A random walk: the median moves under the window by steps of `step`.
std::vector<int32_t> random_walk(int64_t count, double step, uint64_t seed) {
    const std::vector<int32_t> steps = gaussian_noise(count, step, seed);
    std::vector<int32_t> values;
    int64_t at = 0;
    for (const int32_t s : steps) values.push_back(static_cast<int32_t>(at += s));
    return values;
}

// Noise brought to a few levels, so that many samples repeat one value.
std::vector<int32_t> levels(int64_t count, int32_t step, uint64_t seed) {
    std::vector<int32_t> values = gaussian_noise(count, 1000, seed);
    for (int32_t& v : values) v = v / 700 * step;
    return values;
}

// One value, and another at every `every`-th sample: the deviation is 0
// while more than half the window holds the first.
std::vector<int32_t> mostly(int64_t count, int32_t value, int32_t other, int64_t every) {
    std::vector<int32_t> values;
    for (int64_t i = 0; i < count; ++i) values.push_back(i % every ? value : other);
    return values;
}

// Noise with spikes of heights climbing through the threshold (10 scaled
// deviations of noise of 1000 are about 10000) every 150 samples.
std::vector<int32_t> threshold_sweep(int64_t count) {
    std::vector<int32_t> values = gaussian_noise(count, 1000, 31);
    for (int64_t at = 100, height = 8000; at < count; at += 150, height += 40)
        values[static_cast<std::size_t>(at)] += static_cast<int32_t>(at % 300 ? height : -height);
    return values;
}

// Noise of `sigma` with every `every`-th sample 20 times louder.
std::vector<int32_t> heavy_tails(int64_t count, double sigma, int64_t every, uint64_t seed) {
    std::vector<int32_t> values = gaussian_noise(count, sigma, seed);
    for (int64_t i = 0; i < count; i += every) values[static_cast<std::size_t>(i)] *= 20;
    return values;
}

// Noise pressed against the upper rail, as a clipping channel records.
std::vector<int32_t> at_the_rail(int64_t count) {
    std::vector<int32_t> values = gaussian_noise(count, 3000, 33);
    for (int32_t& v : values) v = std::min(highest_count, highest_count - 2000 + v);
    return values;
}

struct SPIKE_CASE {
    const char* name;
    std::vector<int32_t> values;
    int64_t spikes;  // what the slow way says too
};

class SPIKE_CASES : public ::testing::TestWithParam<SPIKE_CASE> {};

TEST_P(SPIKE_CASES, AsTheSlowWay) {
    const SPIKE_CASE& c = GetParam();
    ASSERT_EQ(spikes_by_sorting(c.values), c.spikes);
    EXPECT_EQ(count_spikes(c.values.data(), static_cast<int64_t>(c.values.size())), c.spikes);
}

constexpr int32_t int_max = std::numeric_limits<int32_t>::max(), int_min = std::numeric_limits<int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Qc, SPIKE_CASES,
    ::testing::Values(
        SPIKE_CASE{"noise", gaussian_noise(20000, 1000, 3), 0},
        // One sample, three neighbours, two apart by one sample (one spike
        // each: an outlier run), and one of each sign.
        SPIKE_CASE{"single", with_spikes(gaussian_noise(5000, 1000, 4), {{2500, 60000}}), 1},
        SPIKE_CASE{"three_neighbours", with_spikes(gaussian_noise(5000, 1000, 4), {{900, 70000}, {901, 71000}, {902, 69000}}), 1},
        SPIKE_CASE{"apart", with_spikes(gaussian_noise(5000, 1000, 4), {{1000, 80000}, {1002, -80000}, {3000, -90000}}), 3},
        // Steps of equal values: a deviation of 0 (no outliers) then a step.
        SPIKE_CASE{"stuck_steps", steps(3000, 100), 0},
        SPIKE_CASE{"stuck_with_jump", with_spikes(steps(3000, 1000), {{500, 40}}), 0},
        // A slow sine moves the median under the samples; a spike on it.
        SPIKE_CASE{"slow_sine", with_spikes(slow_sine(20000, 3000000, 4000), {{10100, 8388607}}), 1},
        // The extremes of int32 as samples, and the 24-bit rails.
        SPIKE_CASE{"int32_extremes", with_spikes(gaussian_noise(3000, 1000, 6), {{100, int_max}, {1500, int_min}, {1501, int_min}}), 2},
        SPIKE_CASE{"rails", with_spikes(gaussian_noise(3000, 100, 8), {{50, highest_count}, {2900, lowest_count}}), 2},
        // Shorter than a window, and exactly one window.
        SPIKE_CASE{"forty", with_spikes(gaussian_noise(40, 10, 9), {{20, 100000}}), 0},
        SPIKE_CASE{"one_window", with_spikes(gaussian_noise(41, 10, 9), {{20, 100000}}), 1},
        // Spikes on the first and the last centre and on either side of
        // where one stretch of 64 centres gives way to the next (a pair
        // across such a border is one spike), and a burst of ten.
        SPIKE_CASE{"stretch_borders",
                   with_spikes(gaussian_noise(4000, 1000, 13),
                               {{20, 50000}, {83, 50000}, {84, 52000}, {147, -50000}, {148, -50000}, {211, 60000}, {3979, 70000}}),
                   5},
        SPIKE_CASE{"burst", with_spikes(gaussian_noise(3000, 1000, 14), {{1000, 40000}, {1001, 41000}, {1002, 42000}, {1003, 43000}, {1004, 44000},
                                                                          {1005, 45000}, {1006, 46000}, {1007, 47000}, {1008, 48000}, {1009, 49000}}), 1},
        // White noise long enough to reach its own rare tails, and spikes
        // climbing through the threshold.
        SPIKE_CASE{"long_noise", gaussian_noise(400000, 2000, 15), 0},
        SPIKE_CASE{"threshold_sweep", threshold_sweep(60000), 353},
        SPIKE_CASE{"heavy_tails", heavy_tails(60000, 500, 37, 16), 1019},
        // A moving median: a random walk, and microseisms far louder than
        // the noise on them.
        SPIKE_CASE{"random_walk", with_spikes(random_walk(50000, 300, 17), {{20000, 2000000}}), 1},
        SPIKE_CASE{"microseisms", with_spikes(slow_sine(50000, 200000, 500), {{30000, 8000000}}), 1},
        // A constant channel (deviation 0: no outliers, a spike or not),
        // repeated values, and windows whose deviation is 0 or not by one
        // sample.
        SPIKE_CASE{"constant", with_spikes(std::vector<int32_t>(3000, -4711), {{1500, 900000}}), 0},
        SPIKE_CASE{"repeated_levels", with_spikes(levels(20000, 5, 18), {{7000, 400}, {12000, -400}}), 1},
        SPIKE_CASE{"mostly_one_in_three", with_spikes(mostly(3000, 7, 8, 3), {{1501, 90000}}), 0},
        SPIKE_CASE{"mostly_one_in_two", with_spikes(mostly(3000, 7, 8, 2), {{1501, 90000}, {2001, 90000}}), 2},
        // The 24-bit rails: a clipping channel (its flat top makes the
        // deviation small, so the dips below it count too), and a step
        // from one rail to the other.
        SPIKE_CASE{"at_the_rail", with_spikes(at_the_rail(20000), {{9000, lowest_count}}), 9},
        SPIKE_CASE{"rail_to_rail", [] {
                       std::vector<int32_t> v(3000, highest_count);
                       std::fill(v.begin() + 1500, v.end(), lowest_count);
                       return with_spikes(v, {{700, 0}, {2200, 0}});
                   }(), 0}),
    [](const ::testing::TestParamInfo<SPIKE_CASE>& info) { return std::string(info.param.name); });

// The densities of counts and of the same samples as doubles, bit for bit,
// whether the integer sums can be used (quiet, offset, trending counts) or
// not (loud counts, counts beyond 24 bits).
struct DENSITY_CASE {
    const char* name;
    double rate_hz, window_s;
    std::function<int32_t(int64_t, int32_t noise)> at;
};

class DENSITY_CASES : public ::testing::TestWithParam<DENSITY_CASE> {};

TEST_P(DENSITY_CASES, CountsAsDoubles) {
    const DENSITY_CASE& c = GetParam();
    const PPSD_SETUP setup = ppsd_setup(c.rate_hz, c.window_s);
    ASSERT_GT(setup.segments, 1);
    const std::vector<int32_t> noise = gaussian_noise(setup.window_samples, 1000, 12);
    std::vector<int32_t> counts;
    for (int64_t i = 0; i < setup.window_samples; ++i) counts.push_back(c.at(i, noise[static_cast<std::size_t>(i)]));
    const std::vector<double> doubles(counts.begin(), counts.end());
    WELCH_WORK from_doubles(setup), from_counts(setup);
    const std::vector<double> expected = from_doubles.raw_density(doubles.data());
    const std::vector<double>& got = from_counts.raw_density(counts.data());
    ASSERT_EQ(got.size(), expected.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < got.size(); ++i) differing += std::memcmp(&got[i], &expected[i], sizeof(double)) != 0;
    EXPECT_EQ(differing, 0u);
    // The same work again: nothing of the last window stays behind.
    const std::vector<double>& again = from_counts.raw_density(counts.data());
    EXPECT_EQ(std::memcmp(again.data(), expected.data(), expected.size() * sizeof(double)), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Qc, DENSITY_CASES,
    ::testing::Values(
        DENSITY_CASE{"noise_100hz", 100, 3600, [](int64_t, int32_t n) { return n; }},
        DENSITY_CASE{"noise_20hz", 20, 3600, [](int64_t, int32_t n) { return n; }},
        DENSITY_CASE{"offset", 20, 3600, [](int64_t, int32_t n) { return 5000000 + n; }},
        DENSITY_CASE{"trend", 20, 3600, [](int64_t i, int32_t n) { return static_cast<int32_t>(i * 50 - 3000000) + n; }},
        DENSITY_CASE{"loud", 20, 3600, [](int64_t, int32_t n) { return n * 1000; }},
        DENSITY_CASE{"beyond_24_bits", 20, 3600, [](int64_t i, int32_t n) { return i % 5000 == 7 ? 100000000 : n; }},
        DENSITY_CASE{"short_window", 1, 600, [](int64_t, int32_t n) { return n / 10; }}),
    [](const ::testing::TestParamInfo<DENSITY_CASE>& info) { return std::string(info.param.name); });

// The day's median (the mean of the middle two of an even count) against
// nth_element, over narrow and wide ranges of values.
struct MEDIAN_CASE {
    const char* name;
    std::vector<int32_t> values;
};

class MEDIAN_CASES : public ::testing::TestWithParam<MEDIAN_CASE> {};

TEST_P(MEDIAN_CASES, AsNthElement) {
    const MEDIAN_CASE& c = GetParam();
    std::vector<int32_t> sorted = c.values;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t middle = sorted.size() / 2;
    const double expected = sorted.size() % 2 ? sorted[middle] : (static_cast<double>(sorted[middle]) + sorted[middle - 1]) / 2.0;
    DAY_SAMPLES day;
    day.day = testing::day0;
    day.add(testing::day0 * 86400000000, 60, c.values.data(), static_cast<int64_t>(c.values.size()), false);
    EXPECT_EQ(day_metrics(day).sample_median, expected);
}

std::vector<int32_t> spread(int64_t count, int64_t step, int64_t from) {
    std::vector<int32_t> values;
    for (int64_t i = 0; i < count; ++i) values.push_back(static_cast<int32_t>(from + (i * 7919 % count) * step));
    return values;
}

INSTANTIATE_TEST_SUITE_P(
    Qc, MEDIAN_CASES,
    ::testing::Values(MEDIAN_CASE{"noise_odd", gaussian_noise(10001, 1000, 2)},
                      MEDIAN_CASE{"noise_even", gaussian_noise(10000, 1000, 2)},
                      MEDIAN_CASE{"wide_even", spread(10000, 400000, -2000000000)},
                      MEDIAN_CASE{"wide_odd", spread(9999, 400000, -1999000000)},
                      MEDIAN_CASE{"middle_two_apart", {5, -7, 1000000, -2000000, 9, 3}},
                      MEDIAN_CASE{"extremes", {int_min, int_max, int_min, int_max}},
                      MEDIAN_CASE{"one", {42}},
                      MEDIAN_CASE{"equal", std::vector<int32_t>(501, -3)}),
    [](const ::testing::TestParamInfo<MEDIAN_CASE>& info) { return std::string(info.param.name); });

// A day whose pieces arrive out of time order is gathered before its spikes
// and stuck stretches are counted: the same metrics as in order.
TEST(QcDayMetrics, PiecesOutOfOrderAsInOrder) {
    std::vector<int32_t> values = gaussian_noise(3 * 6000, 1000, 21);
    values[6000 - 1] = 90000;                                   // a spike at a piece's end
    std::fill(values.begin() + 12100, values.begin() + 12600, 77);  // stuck for 5 s
    const int64_t start = testing::day0 * 86400000000;
    DAY_SAMPLES in_order, out_of_order;
    in_order.day = out_of_order.day = testing::day0;
    for (int piece = 0; piece < 3; ++piece)
        in_order.add(start + piece * 60000000, 6000, values.data() + piece * 6000, 6000, false);
    for (const int piece : {2, 0, 1})
        out_of_order.add(start + piece * 60000000, 6000, values.data() + piece * 6000, 6000, false);
    const DAY_METRICS a = day_metrics(in_order), b = day_metrics(out_of_order);
    EXPECT_EQ(a.num_spikes, spikes_by_sorting(values));
    EXPECT_GE(a.num_spikes, 1);
    EXPECT_EQ(b.num_spikes, a.num_spikes);
    EXPECT_DOUBLE_EQ(a.max_constant_s, 5.0);
    EXPECT_EQ(b.max_constant_s, a.max_constant_s);
    EXPECT_EQ(b.sample_median, a.sample_median);
    EXPECT_EQ(a.num_gaps, 1);  // the rest of the day
    EXPECT_EQ(b.num_gaps, a.num_gaps);
}

// ObsPy's PPSD: get_percentile answers the lower edge of the first bin whose
// cumulative share reaches the percentile (for 0, the first that passes
// it), get_mode the centre of the first largest bin.
struct PICK_CASE {
    const char* name;
    std::vector<uint64_t> hits;  // one period bin, dB bins of 1 from 0
    double share;
    double percentile_db, mode_db;
};

class PICK_CASES : public ::testing::TestWithParam<PICK_CASE> {};

TEST_P(PICK_CASES, AsObsPy) {
    const PICK_CASE& c = GetParam();
    PPSD_HISTOGRAM histogram;
    histogram.db = DB_BINS{0, static_cast<int>(c.hits.size())};
    histogram.periods = {PERIOD_BIN{1, 1.4, 2}};
    histogram.hits = c.hits;
    for (const uint64_t h : c.hits) histogram.windows += static_cast<int64_t>(h);
    const double percentile = histogram.percentile_db(c.share)[0], mode = histogram.mode_db()[0];
    if (std::isnan(c.percentile_db)) {
        EXPECT_TRUE(std::isnan(percentile));
        EXPECT_TRUE(std::isnan(mode));
    } else {
        EXPECT_EQ(percentile, c.percentile_db);
        EXPECT_EQ(mode, c.mode_db);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Qc, PICK_CASES,
    ::testing::Values(PICK_CASE{"half_reached_in_a_bin", {0, 2, 2, 0, 0}, 0.5, 1, 1.5},
                      PICK_CASE{"half_reached_exactly", {1, 0, 0, 0, 1}, 0.5, 0, 0.5},
                      PICK_CASE{"zero_passes_empty_bins", {0, 0, 3, 0, 1}, 0, 2, 2.5},
                      PICK_CASE{"all", {0, 1, 1, 1, 0}, 1.0, 3, 1.5},
                      PICK_CASE{"ninety", {1, 2, 3, 4, 0}, 0.9, 3, 3.5},
                      PICK_CASE{"thirds", {1, 1, 1}, 0.5, 1, 0.5},
                      PICK_CASE{"empty", {0, 0, 0}, 0.5, std::numeric_limits<double>::quiet_NaN(), 0}),
    [](const ::testing::TestParamInfo<PICK_CASE>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vesk::qc

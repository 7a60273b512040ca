// vesk qc's known answers: small generated recordings, each with what its
// day's metrics and its PPSD must say.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "noise_models.h"
#include "ppsd.h"
#include "qc/qc_fixture.h"
#include "qc_outputs.h"
#include "qc_run.h"
#include "station_plan.h"
#include "support/temp_folder.h"

namespace vesk::qc {
namespace {

using testing::day0;
using testing::SIGNAL;

// The station's first channel over day0, read from `signal` written out.
CHANNEL_QC channel_of(const SIGNAL& signal, bool zero_fill = false, RESPONSE_OF responses = {}) {
    vesk::testing::TEMP_FOLDER folder;
    const std::string path = (folder.path() / "QCA.001").string();
    testing::write_signal(path, signal);
    mseed::CONVERT_PLAN plan;
    std::string usage;
    EXPECT_TRUE(mseed::plan_conversion({path}, {}, plan, usage)) << usage;
    QC_OPTIONS options;
    options.first_day = options.last_day = day0;
    options.zero_fill = zero_fill;
    options.responses = std::move(responses);
    STATION_QC station = station_qc(plan, 0, options);
    EXPECT_TRUE(station.errors.empty());
    return station.channels.at(0);
}

std::function<int32_t(int64_t)> noise(double sigma, int64_t count) {
    auto values = std::make_shared<std::vector<int32_t>>(testing::gaussian_noise(count, sigma, 7));
    return [values](int64_t i) { return (*values)[static_cast<std::size_t>(i)]; };
}

struct METRICS_CASE {
    const char* name;
    SIGNAL signal;
    int64_t num_gaps;
    double max_gap, availability;
    int64_t clipped, spikes;
    double constant_s;
};

class DAY_METRICS_CASES : public ::testing::TestWithParam<METRICS_CASE> {};

TEST_P(DAY_METRICS_CASES, KnownAnswers) {
    const METRICS_CASE& c = GetParam();
    const CHANNEL_QC channel = channel_of(c.signal);
    ASSERT_EQ(channel.days.size(), 1u);
    const DAY_METRICS& day = channel.days[0];
    EXPECT_EQ(day.num_gaps, c.num_gaps);
    EXPECT_NEAR(day.max_gap, c.max_gap, 1e-9);
    EXPECT_NEAR(day.percent_availability, c.availability, 5e-7);
    EXPECT_EQ(day.clipped_samples, c.clipped);
    EXPECT_EQ(day.num_spikes, c.spikes);
    // Noise repeats a value now and then for a sample or two; a stuck
    // channel holds it for its whole stretch.
    if (c.constant_s > 10) EXPECT_NEAR(day.max_constant_s, c.constant_s, 1e-9);
    else EXPECT_LT(day.max_constant_s, 10);
}

const int64_t day_at_1hz = 86400;
INSTANTIATE_TEST_SUITE_P(
    Qc, DAY_METRICS_CASES,
    ::testing::Values(
        // One missing block, in the middle, first or last: one gap of 60 s.
        METRICS_CASE{"missing_middle", {1, 1440, {700}, noise(1000, day_at_1hz)}, 1, 60, 99.930556, 0, 0, 1.0 / 1},
        METRICS_CASE{"missing_first", {1, 1440, {0}, noise(1000, day_at_1hz)}, 1, 60, 99.930556, 0, 0, 1},
        METRICS_CASE{"missing_last", {1, 1440, {1439}, noise(1000, day_at_1hz)}, 1, 60, 99.930556, 0, 0, 1},
        // A whole day: no gap.
        METRICS_CASE{"whole_day", {1, 1440, {}, noise(1000, day_at_1hz)}, 0, 0, 100, 0, 0, 1},
        // Samples at the rails, 3 high and 2 low.
        METRICS_CASE{"rails",
                     {1, 1440, {},
                      [n = noise(1000, day_at_1hz)](int64_t i) {
                          if (i == 100 || i == 5000 || i == 70000) return highest_count;
                          if (i == 300 || i == 80000) return lowest_count;
                          return n(i);
                      }},
                     0, 0, 100, 5, 5, 1},
        // Stuck at one value for the last two hours (7200 samples).
        METRICS_CASE{"stuck",
                     {1, 1440, {}, [n = noise(1000, day_at_1hz)](int64_t i) { return i >= 79200 ? 1234 : n(i); }},
                     0, 0, 100, 0, 0, 7200},
        // Spikes: one lone sample, two neighbours (one spike), two one apart (two).
        METRICS_CASE{"spikes",
                     {1, 1440, {},
                      [n = noise(1000, day_at_1hz)](int64_t i) {
                          if (i == 1000 || i == 20000 || i == 20001 || i == 40000 || i == 40002) return 1000000;
                          return n(i);
                      }},
                     0, 0, 100, 0, 4, 1}),
    [](const ::testing::TestParamInfo<METRICS_CASE>& info) { return std::string(info.param.name); });

TEST(QcDayMetrics, SampleStatisticsOfAnOffsetSine) {
    // 5000 + 1000 sin: mean 5000, population SD 1000/sqrt(2), extremes at the peaks.
    const CHANNEL_QC channel = channel_of(
        {1, 1440, {}, [](int64_t i) { return static_cast<int32_t>(std::lround(5000 + 1000 * std::sin(2 * std::numbers::pi * i / 40.0))); }});
    const DAY_METRICS& day = channel.days[0];
    EXPECT_NEAR(day.sample_mean, 5000, 1e-6);
    EXPECT_NEAR(day.sample_rms, 1000 / std::sqrt(2.0), 0.5);
    EXPECT_EQ(day.sample_min, 4000);
    EXPECT_EQ(day.sample_max, 6000);
    EXPECT_EQ(day.sample_median, 5000);
}

TEST(QcDayMetrics, ADayWithoutDataIsARow) {
    vesk::testing::TEMP_FOLDER folder;
    const std::string path = (folder.path() / "QCA.001").string();
    testing::write_signal(path, {1, 10, {}, [](int64_t) { return 1; }});
    mseed::CONVERT_PLAN plan;
    std::string usage;
    ASSERT_TRUE(mseed::plan_conversion({path}, {}, plan, usage));
    QC_OPTIONS options;
    options.first_day = day0 - 1;
    options.last_day = day0;
    const STATION_QC station = station_qc(plan, 0, options);
    ASSERT_EQ(station.channels.at(0).days.size(), 2u);
    const DAY_METRICS& empty = station.channels[0].days[0];
    EXPECT_EQ(empty.day, day0 - 1);
    EXPECT_EQ(empty.percent_availability, 0);
    EXPECT_EQ(empty.num_gaps, 1);
    EXPECT_EQ(empty.max_gap, 86400);
    EXPECT_TRUE(std::isnan(empty.sample_mean));
    EXPECT_NE(metrics_rows(station).find("percent_availability,0\n"), std::string::npos);
}

// White noise of SD 1000 at 100 Hz: a one-sided density of 2 sigma^2 / fs,
// 43.01 dB, which the mean of the dB reads about 0.28 dB lower.
TEST(QcPpsd, WhiteNoiseInEveryPeriodBin) {
    const CHANNEL_QC channel = channel_of({100, 120, {}, noise(1000, 720000)});
    EXPECT_EQ(channel.days[0].psd_windows, 3);
    ASSERT_EQ(channel.windows.size(), 3u);
    ASSERT_EQ(channel.ppsd.periods.size(), 121u);
    EXPECT_NEAR(channel.ppsd.periods.front().centre_s, 0.02, 1e-12);
    const double expected = 10 * std::log10(2 * 1000.0 * 1000.0 / 100) - 0.28;
    // A bin's mean over the windows scatters as its raw bins allow: an
    // estimate of 18 overlapping segments is good to about 1.5 dB a raw bin.
    const PPSD_SETUP setup = ppsd_setup(100);
    for (std::size_t p = 0; p < setup.bins.size(); ++p) {
        double mean = 0;
        for (const WINDOW_PSD& window : channel.windows) mean += window.db[p] / 3;
        const int raw_bins = setup.bin_spans[p].second - setup.bin_spans[p].first;
        EXPECT_NEAR(mean, expected, 0.1 + 3 * 1.5 / std::sqrt(3.0 * raw_bins)) << "period " << setup.bins[p].centre_s;
        if (setup.bins[p].centre_s < 1) {
            EXPECT_NEAR(mean, expected, 0.15) << "period " << setup.bins[p].centre_s;
        }
    }
}

// A sine at a bin's frequency: its raw density peak is (A^2/2) / (ENBW df).
TEST(QcPpsd, SineAtABinFrequency) {
    const PPSD_SETUP setup = ppsd_setup(100);
    EXPECT_EQ(setup.nfft, 65536);
    EXPECT_EQ(setup.segments, 18);
    const int k = 4096;  // 6.25 Hz
    const double f0 = k * 100.0 / setup.nfft, amplitude = 1000;
    std::vector<double> samples(static_cast<std::size_t>(setup.window_samples));
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = amplitude * std::sin(2 * std::numbers::pi * f0 * i / 100.0);
    WELCH_WORK work(setup);
    const std::vector<double>& raw = work.raw_density(samples.data());
    double sum = 0, sum_squares = 0;
    for (const double w : setup.taper) sum += w, sum_squares += w * w;
    const double enbw_bins = setup.nfft * sum_squares / (sum * sum);
    const double peak = (amplitude * amplitude / 2) / (enbw_bins * 100.0 / setup.nfft);
    const std::size_t at = static_cast<std::size_t>(setup.nfft / 2 - k);  // periods_s order
    EXPECT_NEAR(1.0 / setup.periods_s[at], f0, 1e-12);
    EXPECT_NEAR(10 * std::log10(raw[at]), 10 * std::log10(peak), 0.01);
    EXPECT_LT(raw[at + 20], raw[at] * 1e-6);
}

// A gap inside a window: left out by default, filled with zeros on request.
TEST(QcPpsd, GapInsideAWindow) {
    const SIGNAL signal{100, 120, {40}, noise(1000, 720000)};
    const CHANNEL_QC skipped = channel_of(signal);
    EXPECT_EQ(skipped.days[0].psd_windows, 1);
    EXPECT_EQ(skipped.days[0].psd_windows_with_gaps, 2);
    const CHANNEL_QC filled = channel_of(signal, true);
    EXPECT_EQ(filled.days[0].psd_windows, 3);
    EXPECT_EQ(filled.days[0].psd_windows_with_gaps, 2);
    // The zeros drag the filled window's spectrum down.
    EXPECT_LT(filled.windows[0].db[60], skipped.windows[0].db[60] - 0.05);
}

// A flat gain in acceleration moves every bin by exactly its dB.
TEST(QcPpsd, FlatGainShiftsByItsDecibels) {
    const SIGNAL signal{100, 60, {}, noise(1000, 360000)};
    const CHANNEL_QC counts = channel_of(signal);
    const double gain = 1e9;
    const CHANNEL_QC acceleration = channel_of(signal, false, [gain](const streams::STREAM_NAME&, int64_t) {
        return std::optional<PSD_RESPONSE>(PSD_RESPONSE{[gain](double) { return std::complex<double>(0, gain); }, 0});
    });
    ASSERT_TRUE(acceleration.acceleration);
    ASSERT_EQ(counts.windows.size(), 1u);
    ASSERT_EQ(acceleration.windows.size(), 1u);
    EXPECT_EQ(acceleration.ppsd.db.low_db, -200);
    for (std::size_t p = 0; p < counts.windows[0].db.size(); ++p)
        EXPECT_NEAR(acceleration.windows[0].db[p], counts.windows[0].db[p] - 180.0, 1e-3);
    // White counts at -137 dB: between the models over the short periods.
    EXPECT_FALSE(std::isnan(acceleration.days[0].pct_below_nlnm));
}

TEST(QcNoiseModels, PetersonSpotValues) {
    struct SPOT {
        double period, low, high;
    };
    for (const SPOT& spot : {SPOT{0.1, -168.00, -91.50}, SPOT{1, -166.40, -116.85}, SPOT{5, -141.10, -97.69},
                             SPOT{10, -163.75, -115.79}, SPOT{100, -185.07, -131.50}, SPOT{1000, -178.48, -111.77}}) {
        EXPECT_NEAR(low_noise_db(spot.period), spot.low, 0.01) << spot.period;
        EXPECT_NEAR(high_noise_db(spot.period), spot.high, 0.01) << spot.period;
    }
    EXPECT_TRUE(std::isnan(low_noise_db(0.05)));
    EXPECT_TRUE(std::isnan(high_noise_db(200000)));
}

TEST(QcPpsd, DecibelBinsAreClosedOnTheRight) {
    struct BIN_CASE {
        double db;
        int bin;
    };
    for (const BIN_CASE& c : {BIN_CASE{-199.5, 0}, BIN_CASE{-199.0, 0}, BIN_CASE{-198.9, 1}, BIN_CASE{-3076.5, 0},
                              BIN_CASE{-50.0, 149}, BIN_CASE{-49.0, 149}, BIN_CASE{-140.0, 59}})
        EXPECT_EQ(acceleration_db_bins.bin_of(c.db), c.bin) << c.db;
}

}  // namespace
}  // namespace vesk::qc

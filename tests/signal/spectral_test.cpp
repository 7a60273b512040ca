// Spectrograms and spectra of tones of known frequency and amplitude,
// where frames go in the columns, and the scaling against Parseval.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "spectral.h"

namespace vesk::signal {
namespace {

std::vector<double> tones(const std::vector<std::pair<double, double>>& parts, double rate_hz, int64_t samples,
                          double offset = 0) {
    std::vector<double> values(static_cast<std::size_t>(samples), offset);
    for (int64_t i = 0; i < samples; ++i)
        for (const auto& [amplitude, frequency] : parts)
            values[i] += amplitude * std::sin(2 * std::numbers::pi * frequency * i / rate_hz + 0.3);
    return values;
}

int brightest_row(const SPECTROGRAM& s, int column) {
    int best = 0;
    for (int k = 1; k < s.rows; ++k)
        if (s.at(k, column) > s.at(best, column)) best = k;
    return best;
}

TEST(Spectrogram, ATonesRowIsTheBrightestInEveryColumn) {
    struct CASE {
        double rate_hz;
        int window;
        double tone_hz;
        int row;  // the bin nearest the tone
    };
    const CASE cases[] = {
        {100, 256, 10, 26}, {100, 256, 25, 64}, {100, 64, 3.2, 2}, {1000, 1024, 123, 126}, {20, 16, 7.5, 6},
    };
    for (const CASE& c : cases) {
        const int64_t samples = static_cast<int64_t>(c.rate_hz * 120);
        const std::vector<double> values = tones({{500, c.tone_hz}}, c.rate_hz, samples, 80000);
        const SPECTROGRAM s = stretch_spectrogram(values.data(), samples, c.rate_hz, 37, c.window, 32);
        ASSERT_EQ(s.rows, c.window / 2 + 1);
        for (int column = 0; column < s.columns; ++column) {
            EXPECT_GT(s.frames[column], 0);
            EXPECT_EQ(brightest_row(s, column), c.row) << c.tone_hz << " Hz at " << c.rate_hz << " Hz, column " << column;
        }
    }
}

TEST(Spectrogram, TwoTonesShowAsTwoRowsTheirAmplitudesApart) {
    const double rate = 100;
    const int window = 512;
    const int64_t samples = 6000 * 2;
    // On bins 40 and 150: 7.8125 and 29.296875 Hz, 100 and 10 counts.
    const double f1 = 40 * rate / window, f2 = 150 * rate / window;
    const std::vector<double> values = tones({{100, f1}, {10, f2}}, rate, samples, -3000);
    const SPECTROGRAM s = stretch_spectrogram(values.data(), samples, rate, 5, window, 32);
    for (int column = 0; column < s.columns; ++column) {
        EXPECT_EQ(brightest_row(s, column), 40);
        // The second row is the brightest far from the first.
        int second = 60;
        for (int k = 60; k < s.rows; ++k)
            if (s.at(k, column) > s.at(second, column)) second = k;
        EXPECT_EQ(second, 150);
        EXPECT_NEAR(s.at(40, column) - s.at(150, column), 20.0, 0.5);
    }
}

TEST(Spectrogram, ATonesChangeShowsInTheColumnsAfterIt) {
    const double rate = 50;
    const int window = 128;
    const int64_t half = 50 * 300;
    std::vector<double> values = tones({{200, 5}}, rate, half);
    const std::vector<double> later = tones({{200, 15}}, rate, half);
    values.insert(values.end(), later.begin(), later.end());
    const SPECTROGRAM s = stretch_spectrogram(values.data(), 2 * half, rate, 10, window, 32);
    for (int column = 0; column < 10; ++column)
        EXPECT_EQ(brightest_row(s, column), column < 5 ? 13 : 38) << "column " << column;  // 5 Hz, 15 Hz
}

TEST(FramePlaces, FramesSpreadOverTheirColumnsWithinTheStretch) {
    struct CASE {
        std::vector<int64_t> boundaries;
        int64_t samples;
        int window, most;
        std::vector<FRAME_PLACE> places;
    };
    const CASE cases[] = {
        // Columns of 100 samples, frames of 16: six frames each at most two.
        {{0, 100, 200}, 200, 16, 2, {{0, 17}, {0, 67}, {1, 117}, {1, 167}}},
        // Up to 11 frames fill a column of 100: 2 x 100 / 16 - 1.
        {{0, 100}, 100, 16, 32, {{0, 0}, {0, 5}, {0, 14}, {0, 23}, {0, 32}, {0, 42}, {0, 51}, {0, 60}, {0, 69}, {0, 78}, {0, 84}}},
        // Columns of 4 samples, frames of 16: one each, centred, moved in at the ends.
        {{0, 4, 8, 12, 16, 20}, 20, 16, 32, {{0, 0}, {1, 0}, {2, 2}, {3, 4}, {4, 4}}},
        // A column beyond the stretch and one before it hold nothing.
        {{-50, -10, 30, 70, 120}, 70, 16, 1, {{1, 7}, {2, 42}}},
        // A stretch shorter than a frame gives none.
        {{0, 5, 10}, 10, 16, 4, {}},
    };
    for (const CASE& c : cases) EXPECT_EQ(place_frames(c.boundaries, c.samples, c.window, c.most), c.places);
}

TEST(Spectrum, ASinesAmplitudeReadsAtItsFrequency) {
    struct CASE {
        double rate_hz;
        int window;
        int bin;
        double amplitude;
    };
    const CASE cases[] = {{100, 1024, 100, 1000}, {100, 256, 3, 7.5}, {1000, 4096, 800, 123456}, {20, 64, 31, 50}};
    for (const CASE& c : cases) {
        const double frequency = bin_frequency(c.bin, c.window, c.rate_hz);
        const int64_t samples = c.window * 20;
        const std::vector<double> values = tones({{c.amplitude, frequency}}, c.rate_hz, samples, 12345);
        const SPECTRUM spectrum = stretch_spectrum(values.data(), samples, c.rate_hz, c.window);
        EXPECT_EQ(spectrum.frames, 39);  // 20 frames and the 19 between them
        ASSERT_EQ(spectrum.amplitude.size(), static_cast<std::size_t>(c.window / 2 + 1));
        EXPECT_NEAR(spectrum.amplitude[c.bin], c.amplitude, 1e-6 * c.amplitude) << frequency << " Hz";
        // Two bins away the Hann window has let nothing through.
        EXPECT_LT(spectrum.amplitude[c.bin - 2], 1e-6 * c.amplitude);
    }
}

TEST(Spectrum, TheDensityOfNoiseHoldsItsVariance) {
    // Parseval: the density squared summed over the bins, times their
    // width, is the variance.
    std::mt19937 random(11);
    std::normal_distribution<double> noise(0, 300);
    const double rate = 200;
    const int window = 512;
    std::vector<double> values(200000);
    for (double& v : values) v = noise(random);
    const SPECTRUM spectrum = stretch_spectrum(values.data(), static_cast<int64_t>(values.size()), rate, window);
    double power = 0;
    for (const double d : spectrum.density) power += d * d * rate / window;
    EXPECT_NEAR(power, 300.0 * 300.0, 0.03 * 300 * 300);
}

TEST(Spectrum, WelchFramesAreHalfAFrameApart) {
    EXPECT_EQ(welch_starts(100, 32), (std::vector<int64_t>{0, 16, 32, 48, 64}));
    EXPECT_EQ(welch_starts(31, 32), (std::vector<int64_t>{}));
    EXPECT_EQ(welch_starts(32, 32), (std::vector<int64_t>{0}));
}

}  // namespace
}  // namespace vesk::signal

// The Butterworth sections against the design's own magnitude, tones run
// through the filter both ways, a pulse that must not move, stretches
// that end at the data and stretches filtered piece by piece with margins.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "butterworth.h"

namespace vesk::signal {
namespace {

// Builds filters from tables of designs and compares them with numbers worked out another way: the
// design's own magnitude, a projection onto sine and cosine, symmetry about a pulse, or a second
// run over the whole stretch. Most tests turn a table row into a FILTER_DESIGN, get its sections
// at the row's rate, and then either evaluate the sections' response or run samples through
// filter_both_ways. That call overwrites the buffer it is given, so input needed later must be
// copied or used first. The margin passed to it mostly comes from transient_samples on the same
// sections. Tests share only constant tables and helpers, so they can run in any order.
struct DESIGN_CASE {
    BAND band;
    double low_hz, high_hz;
    int order;
    double rate_hz;
};

std::string case_name(const DESIGN_CASE& c) {
    return std::string(band_name(c.band)) + " " + std::to_string(c.low_hz) + "-" + std::to_string(c.high_hz) +
           " Hz order " + std::to_string(c.order) + " at " + std::to_string(c.rate_hz) + " Hz";
}

FILTER_DESIGN design_of(const DESIGN_CASE& c) { return {c.band, c.low_hz, c.high_hz, c.order}; }

// A corner the band does not use is 0, and the corner test relies on that to skip it. The rows mix
// odd and even orders and put corners very near 0 Hz and near half the rate, where poles crowd the
// unit circle.
const DESIGN_CASE designs[] = {
    {BAND::highpass, 1, 0, 1, 100},        {BAND::highpass, 1, 0, 4, 100},     {BAND::highpass, 0.05, 0, 8, 100},
    {BAND::highpass, 40, 0, 3, 100},       {BAND::lowpass, 0, 10, 1, 100},     {BAND::lowpass, 0, 10, 5, 100},
    {BAND::lowpass, 0, 45, 8, 100},        {BAND::lowpass, 0, 0.5, 2, 1000},   {BAND::bandpass, 1, 10, 1, 100},
    {BAND::bandpass, 1, 10, 4, 100},       {BAND::bandpass, 0.1, 40, 7, 100},  {BAND::bandpass, 9, 11, 8, 100},
    {BAND::bandpass, 2, 250, 3, 1000},     {BAND::bandpass, 0.02, 0.2, 2, 20},
};

// The number of sections a design has: a conjugate pair each, a real pole alone.
std::size_t expected_sections(const DESIGN_CASE& c) {
    // A bandpass of order n has 2n poles, hence n sections: 7 for order 7. The other bands have n
    // poles, and rounding up gives an odd one its own section: order 5 gives 3, order 4 gives 2.
    return c.band == BAND::bandpass ? static_cast<std::size_t>(c.order) : static_cast<std::size_t>((c.order + 1) / 2);
}

TEST(Butterworth, SectionsHaveTheDesignsMagnitudeEverywhere) {
    for (const DESIGN_CASE& c : designs) {
        const std::vector<SECTION> sections = butterworth_sections(design_of(c), c.rate_hz);
        EXPECT_EQ(sections.size(), expected_sections(c)) << case_name(c);
        for (int k = 1; k < 200; ++k) {
            // k runs from 1 to 199, so 0 Hz and the Nyquist frequency themselves are left out: at
            // 100 Hz the checks go from 0.25 to 49.75 Hz.
            const double f = c.rate_hz / 2 * k / 200.0;
            const double expected = design_magnitude(design_of(c), f, c.rate_hz);
            const double got = std::abs(sections_response(sections, f, c.rate_hz));
            // The relative part governs in the passband. The fixed 1e-9 takes over deep in the
            // stopband, where the expected magnitude is almost zero and a purely relative bound
            // would fail on rounding.
            EXPECT_NEAR(got, expected, 1e-9 + 1e-7 * expected) << case_name(c) << " at " << f << " Hz";
        }
    }
}

TEST(Butterworth, CornersAreAtHalfPowerAndPolesInsideTheUnitCircle) {
    for (const DESIGN_CASE& c : designs) {
        const std::vector<SECTION> sections = butterworth_sections(design_of(c), c.rate_hz);
        for (const double corner : {c.low_hz, c.high_hz}) {
            if (corner <= 0) continue;
            // This is one pass through the sections, so a corner reads 0.7071. After
            // filter_both_ways the same corner would read 0.5.
            EXPECT_NEAR(std::abs(sections_response(sections, corner, c.rate_hz)), std::sqrt(0.5), 1e-9) << case_name(c);
        }
        for (const SECTION& s : sections) {
            // |poles| < 1: a2 < 1 and the triangle of stability.
            EXPECT_LT(std::abs(s.a2), 1.0) << case_name(c);
            // With a2 at 0 this comes down to |a1| < 1, the condition for a single real pole.
            EXPECT_LT(std::abs(s.a1), 1.0 + s.a2) << case_name(c);
        }
    }
}

std::vector<double> tone(double amplitude, double frequency_hz, double rate_hz, int64_t samples, double offset = 0) {
    std::vector<double> values(static_cast<std::size_t>(samples));
    for (int64_t i = 0; i < samples; ++i)
        values[i] = offset + amplitude * std::sin(2 * std::numbers::pi * frequency_hz * i / rate_hz);
    return values;
}

// The amplitude of the sine and cosine parts at `frequency_hz` over
// values[first .. first + count), by least squares over whole periods.
std::pair<double, double> sine_and_cosine(const std::vector<double>& values, double frequency_hz, double rate_hz,
                                          int64_t first, int64_t count) {
    // Over whole periods the squared sine sums to count / 2, while its products with the cosine
    // and with a constant sum to zero. Hence the factor 2 / count, and an offset in the values
    // does not matter. The phase uses the absolute index i, as tone() does, so an unshifted tone
    // lands wholly in the sine part wherever the window starts.
    double s = 0, c = 0;
    for (int64_t i = first; i < first + count; ++i) {
        const double phase = 2 * std::numbers::pi * frequency_hz * i / rate_hz;
        s += values[i] * std::sin(phase);
        c += values[i] * std::cos(phase);
    }
    return {2 * s / count, 2 * c / count};
}

struct TONE_CASE {
    DESIGN_CASE design;
    double tone_hz;
};

TEST(Butterworth, TonesComeThroughAtTheSquaredMagnitudeAndInPhase) {
    const TONE_CASE cases[] = {
        {{BAND::highpass, 1, 0, 4, 100}, 0.5},   {{BAND::highpass, 1, 0, 4, 100}, 2},
        {{BAND::highpass, 1, 0, 4, 100}, 10},    {{BAND::lowpass, 0, 10, 6, 100}, 5},
        {{BAND::lowpass, 0, 10, 6, 100}, 12.5},  {{BAND::lowpass, 0, 10, 2, 100}, 25},
        {{BAND::bandpass, 2, 8, 3, 100}, 1},     {{BAND::bandpass, 2, 8, 3, 100}, 4},
        {{BAND::bandpass, 2, 8, 3, 100}, 20},    {{BAND::bandpass, 0.5, 5, 8, 50}, 0.25},
    };
    for (const TONE_CASE& c : cases) {
        const double rate = c.design.rate_hz;
        const int64_t samples = static_cast<int64_t>(rate * 400);  // whole periods of every tone
        std::vector<double> values = tone(1000, c.tone_hz, rate, samples, 250);
        const std::vector<SECTION> sections = butterworth_sections(design_of(c.design), rate);
        filter_both_ways(sections, values.data(), samples, EDGE::data_end, EDGE::data_end,
                         transient_samples(sections, samples));
        // The middle half, far from both ends.
        const auto [s, co] = sine_and_cosine(values, c.tone_hz, rate, samples / 4, samples / 2);
        const double magnitude = design_magnitude(design_of(c.design), c.tone_hz, rate);
        // The magnitude is squared because the samples pass through the filter twice, once in each
        // direction.
        EXPECT_NEAR(s / 1000, magnitude * magnitude, 2e-3) << case_name(c.design) << ", tone " << c.tone_hz << " Hz";
        EXPECT_NEAR(co / 1000, 0, 2e-3) << case_name(c.design) << ", tone " << c.tone_hz << " Hz: a phase shift";
    }
}

TEST(Butterworth, APulseStaysWhereItIsAndSymmetric) {
    const DESIGN_CASE cases[] = {{BAND::lowpass, 0, 5, 4, 100}, {BAND::bandpass, 1, 10, 3, 100},
                                 {BAND::highpass, 2, 0, 8, 100}, {BAND::lowpass, 0, 1, 1, 20}};
    for (const DESIGN_CASE& c : cases) {
        // An odd length puts the pulse exactly in the centre, with 10000 samples on either side,
        // so both ends affect the output alike.
        const int64_t samples = 20001, middle = 10000;
        std::vector<double> values(samples, 0.0);
        values[middle] = 1e6;
        const std::vector<SECTION> sections = butterworth_sections(design_of(c), c.rate_hz);
        filter_both_ways(sections, values.data(), samples, EDGE::data_end, EDGE::data_end, 1000);
        // Compared by absolute value, since highpass and bandpass responses also swing negative.
        const auto peak = std::max_element(values.begin(), values.end(),
                                           [](double a, double b) { return std::abs(a) < std::abs(b); });
        EXPECT_EQ(peak - values.begin(), middle) << case_name(c);
        for (int64_t k = 1; k < 2000; ++k)
            ASSERT_NEAR(values[middle + k], values[middle - k], 1e-6 * std::abs(*peak)) << case_name(c) << " at " << k;
    }
}

TEST(Butterworth, AnOffsetAtTheDatasEndsDoesNotRing) {
    // Counts sit on an offset; a highpass over a stretch that starts and
    // ends with the data takes it away without a step at either end.
    for (const int order : {1, 4, 8}) {
        const DESIGN_CASE c{BAND::highpass, 0.5, 0, order, 100};
        const std::vector<SECTION> sections = butterworth_sections(design_of(c), c.rate_hz);
        std::vector<double> values = tone(10, 5, 100, 6000, 150000);
        filter_both_ways(sections, values.data(), 6000, EDGE::data_end, EDGE::data_end,
                         transient_samples(sections, 1 << 18));
        // The bound is twice the tone's amplitude but a tiny part of the 150000 offset, so even a
        // slight step at an end would break it. ASSERT leaves the test at the first bad sample
        // instead of reporting thousands.
        for (int64_t i = 0; i < 6000; ++i) ASSERT_LT(std::abs(values[i]), 20.0) << case_name(c) << " at sample " << i;
    }
}

TEST(Butterworth, PiecesWithMarginsMatchTheWholeStretch) {
    // Filtering a stretch piece by piece, each with its margin of samples
    // on the sides that go on, gives what filtering it whole gives.
    std::mt19937 random(7);
    std::normal_distribution<double> noise(0, 1000);
    const DESIGN_CASE cases[] = {{BAND::bandpass, 1, 10, 4, 100}, {BAND::highpass, 0.2, 0, 8, 100},
                                 {BAND::lowpass, 0, 2, 6, 100}};
    for (const DESIGN_CASE& c : cases) {
        const int64_t samples = 200000, piece = 30000;
        std::vector<double> whole(samples);
        for (double& v : whole) v = 5000 + noise(random);
        const std::vector<SECTION> sections = butterworth_sections(design_of(c), c.rate_hz);
        const int64_t margin = transient_samples(sections, 1 << 18);
        std::vector<double> pieces(samples);
        for (int64_t first = 0; first < samples; first += piece) {
            const int64_t end = std::min(samples, first + piece);
            // The margin is clipped at the ends of the stretch. With a margin of 4000, the second
            // piece covers 30000 to 60000 and reads 26000 to 64000.
            const int64_t r0 = std::max<int64_t>(0, first - margin), r1 = std::min(samples, end + margin);
            std::vector<double> part(whole.begin() + r0, whole.begin() + r1);
            // A side counts as the data's end only where the range read touches the end of the
            // stretch; elsewhere real samples continue and the side is a cut.
            filter_both_ways(sections, part.data(), r1 - r0, r0 == 0 ? EDGE::data_end : EDGE::cut,
                             r1 == samples ? EDGE::data_end : EDGE::cut, margin);
            // Only the piece itself is kept. Its margins, where the cut still shows, are dropped
            // by starting at first - r0, which is 4000 in the example above and 0 for the first
            // piece.
            std::copy(part.begin() + (first - r0), part.begin() + (end - r0), pieces.begin() + first);
        }
        // Must come after the loop, because the pieces are cut from the unfiltered values that
        // this call overwrites.
        filter_both_ways(sections, whole.data(), samples, EDGE::data_end, EDGE::data_end, margin);
        double largest = 0;
        for (int64_t i = 0; i < samples; ++i) largest = std::max(largest, std::abs(pieces[i] - whole[i]));
        EXPECT_LT(largest, 0.5) << case_name(c) << " (margin " << margin << " samples)";
    }
}

TEST(Butterworth, TheMarginGrowsAsTheCornerFalls) {
    int64_t previous = 0;
    for (const double corner : {10.0, 1.0, 0.1, 0.01}) {
        // The cap of 1 << 30 is far above any margin here, so the true length shows; the lowest
        // corner needs about 48000 samples.
        const int64_t margin = transient_samples(butterworth_sections({BAND::highpass, corner, 0, 4}, 100), 1 << 30);
        EXPECT_GT(margin, previous) << corner << " Hz";
        // About ln(1e5) / (2 pi fc sin(pi / 8)) seconds.
        const double expected = std::log(1e5) / (2 * std::numbers::pi * corner * std::sin(std::numbers::pi / 8)) * 100;
        EXPECT_NEAR(static_cast<double>(margin), expected, 0.1 * expected + 2) << corner << " Hz";
        previous = margin;
    }
    // The second argument is an upper limit. By the same estimate this design would need over nine
    // million samples, so the limit itself comes back.
    EXPECT_EQ(transient_samples(butterworth_sections({BAND::highpass, 0.001, 0, 8}, 1000), 262144), 262144);
}

TEST(Butterworth, DesignsThatCannotBeMadeSayWhy) {
    struct CASE {
        FILTER_DESIGN design;
        double rate_hz;
        std::string problem;
    };
    // Several rows sit right on a limit: a corner equal to the Nyquist frequency, two equal
    // corners, a corner of 0, and orders 0 and 9. The 25 Hz row shows that the limit follows the
    // rate.
    const CASE cases[] = {
        {{BAND::lowpass, 0, 50, 4}, 100, "high: 50 Hz is at or above the Nyquist frequency (50 Hz)"},
        {{BAND::highpass, 60, 0, 4}, 100, "low: 60 Hz is at or above the Nyquist frequency (50 Hz)"},
        {{BAND::bandpass, 1, 20, 4}, 25, "high: 20 Hz is at or above the Nyquist frequency (12.5 Hz)"},
        {{BAND::bandpass, 5, 5, 4}, 100, "low: 5 Hz is not below high, 5 Hz"},
        {{BAND::highpass, 0, 0, 4}, 100, "low: 0 Hz is not above 0 Hz"},
        {{BAND::lowpass, 0, 10, 9}, 100, "order: 9 is outside 1 to 8"},
        {{BAND::lowpass, 0, 10, 0}, 100, "order: 0 is outside 1 to 8"},
        {{BAND::bandpass, 0.5, 49.9, 8}, 100, ""},
    };
    // The whole text is compared, so changing a message's wording or number format means changing
    // this table too.
    for (const CASE& c : cases) EXPECT_EQ(design_problem(c.design, c.rate_hz), c.problem);
}

}  // namespace
}  // namespace vesk::signal

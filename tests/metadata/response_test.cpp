// The response evaluation against closed forms: a single pole in rad/s and
// in Hz, a chain of gains, digital poles and zeros and coefficients, FIR
// filters (all three symmetries) at their decimation's input rate, a
// response list between and outside its rows, the A0 that normalises a
// stage; and FDSN's STS-2 + RT130 example, whose stated sensitivity was
// computed from its stages.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>

#include "response.h"
#include "station_metadata.h"

namespace vesk::metadata {
namespace {

using COMPLEX = std::complex<double>;
constexpr double two_pi = 2 * std::numbers::pi;

RESPONSE_STAGE gain_stage(double value, double frequency) {
    RESPONSE_STAGE stage;
    stage.gain = STAGE_GAIN{value, frequency};
    return stage;
}

RESPONSE_STAGE single_pole(TRANSFER_FUNCTION transfer, double pole, double a0, double normalization_hz, double gain) {
    RESPONSE_STAGE stage = gain_stage(gain, normalization_hz);
    stage.filter = STAGE_FILTER::poles_zeros;
    stage.poles_zeros.transfer = transfer;
    stage.poles_zeros.poles = {COMPLEX(pole, 0)};
    stage.poles_zeros.normalization_factor = a0;
    stage.poles_zeros.normalization_frequency = normalization_hz;
    return stage;
}

void expect_near(COMPLEX got, COMPLEX expected, const std::string& what) {
    const double scale = std::max(1e-6, std::abs(expected));  // near a zero, absolutely
    EXPECT_LT(std::abs(got - expected) / scale, 1e-9) << what << ": got " << got << ", expected " << expected;
}

// A low-pass pole at 1 Hz, normalised at 0.1 Hz, with a gain of 1500 there:
// H(f) = 1500 · |s(0.1) - p| / (s(f) - p), whether written in rad/s or Hz.
TEST(Response, SinglePoleInRadiansAndHertz) {
    const double corner = 1.0, normalization = 0.1, gain = 1500;
    const double pole_radians = -two_pi * corner, pole_hertz = -corner;
    const double a0_radians = std::abs(COMPLEX(0, two_pi * normalization) - pole_radians);
    const double a0_hertz = std::abs(COMPLEX(0, normalization) - pole_hertz);
    const RESPONSE_STAGE stages[] = {
        single_pole(TRANSFER_FUNCTION::laplace_radians, pole_radians, a0_radians, normalization, gain),
        single_pole(TRANSFER_FUNCTION::laplace_hertz, pole_hertz, a0_hertz, normalization, gain),
    };
    for (const RESPONSE_STAGE& stage : stages)
        for (const double f : {0.0, 0.01, 0.1, 1.0, 3.0, 40.0}) {
            const COMPLEX expected = gain * a0_hertz / (COMPLEX(0, f) - pole_hertz);
            expect_near(stage_response_at(stage, f), expected, "f=" + std::to_string(f));
            RESPONSE response;
            response.stages = {stage};
            expect_near(response_at(response, f), expected, "chain f=" + std::to_string(f));
        }
    // At the corner: -3 dB and -45° relative to DC.
    const COMPLEX at_corner = stage_response_at(stages[0], corner) / stage_response_at(stages[0], 0.0);
    EXPECT_NEAR(std::abs(at_corner), 1 / std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(std::arg(at_corner), -std::numbers::pi / 4, 1e-12);
}

// The A0 that normalises a stage, and what an A0 for the wrong kind of
// poles looks like: a factor 2π per pole beyond the zeros.
TEST(Response, ExpectedNormalizationFactor) {
    struct CASE {
        const char* name;
        TRANSFER_FUNCTION transfer;
        double pole;
        double a0_given;
        double a0_expected;
    };
    const double fn = 1.0;
    const double radians = std::abs(COMPLEX(0, two_pi * fn) + two_pi * 5);
    const double hertz = std::abs(COMPLEX(0, fn) + 5.0);
    const CASE cases[] = {
        {"rad/s poles, rad/s A0", TRANSFER_FUNCTION::laplace_radians, -two_pi * 5, radians, radians},
        {"Hz poles, Hz A0", TRANSFER_FUNCTION::laplace_hertz, -5.0, hertz, hertz},
        {"rad/s poles, Hz A0", TRANSFER_FUNCTION::laplace_radians, -two_pi * 5, hertz, radians},
    };
    for (const CASE& c : cases) {
        const RESPONSE_STAGE stage = single_pole(c.transfer, c.pole, c.a0_given, fn, 1.0);
        const std::optional<double> expected = expected_normalization_factor(stage);
        ASSERT_TRUE(expected) << c.name;
        EXPECT_NEAR(*expected / c.a0_expected, 1.0, 1e-12) << c.name;
        // |A0·H(fn)| is 1 only with the right A0.
        const double at_fn = std::abs(stage_filter_at(stage, fn));
        EXPECT_NEAR(at_fn, c.a0_given / c.a0_expected, 1e-12) << c.name;
    }
    EXPECT_NEAR(radians / hertz, two_pi, 1e-12);
    EXPECT_FALSE(expected_normalization_factor(gain_stage(1, 1)));
}

TEST(Response, GainOnlyChainIsTheProductOfItsGains) {
    RESPONSE response;
    response.stages = {gain_stage(2, 1), gain_stage(3, 0.05), gain_stage(0.5, 10)};
    for (const double f : {0.0, 0.05, 1.0, 20.0}) expect_near(response_at(response, f), 3.0, "f=" + std::to_string(f));
    EXPECT_EQ(response_at(RESPONSE{}, 1.0), COMPLEX(0.0));  // no stages, no response
}

RESPONSE_STAGE fir_stage(FIR_SYMMETRY symmetry, std::vector<double> coefficients, double input_rate, int factor) {
    RESPONSE_STAGE stage = gain_stage(1, 0);
    stage.filter = STAGE_FILTER::fir;
    stage.fir.symmetry = symmetry;
    stage.fir.coefficients = std::move(coefficients);
    stage.decimation = DECIMATION{input_rate, factor, 0, 0, 0};
    return stage;
}

// FIR filters at their input rate, e = exp(-2πi f / rate):
// [½ ½] is ½(1 + e), [¼ ½ ¼] is ¼(1 + e)², [1 2 2 1]/6 is (1 + 2e + 2e² + e³)/6.
TEST(Response, FirAtItsDecimationInputRate) {
    struct CASE {
        const char* name;
        RESPONSE_STAGE stage;
        std::vector<double> taps;
        COMPLEX (*expected)(COMPLEX e);
    };
    const CASE cases[] = {
        {"none", fir_stage(FIR_SYMMETRY::none, {0.5, 0.5}, 100, 2), {0.5, 0.5},
         [](COMPLEX e) { return 0.5 * (1.0 + e); }},
        {"odd", fir_stage(FIR_SYMMETRY::odd, {0.25, 0.5}, 100, 2), {0.25, 0.5, 0.25},
         [](COMPLEX e) { return 0.25 * (1.0 + e) * (1.0 + e); }},
        {"even", fir_stage(FIR_SYMMETRY::even, {1 / 6.0, 2 / 6.0}, 200, 4), {1 / 6.0, 2 / 6.0, 2 / 6.0, 1 / 6.0},
         [](COMPLEX e) { return (1.0 + 2.0 * e + 2.0 * e * e + e * e * e) / 6.0; }},
    };
    for (const CASE& c : cases) {
        EXPECT_EQ(c.stage.fir.taps(), c.taps) << c.name;
        const double rate = c.stage.decimation->input_sample_rate;
        for (const double f : {0.0, 1.0, 10.0, 25.0, rate / 2}) {
            const COMPLEX e = std::polar(1.0, -two_pi * f / rate);
            expect_near(stage_response_at(c.stage, f), c.expected(e), std::string(c.name) + " f=" + std::to_string(f));
        }
    }
    // At its input Nyquist frequency the two-tap average lets nothing through.
    EXPECT_LT(std::abs(stage_response_at(cases[0].stage, 50.0)), 1e-12);
    EXPECT_DOUBLE_EQ(cases[0].stage.decimation->output_sample_rate(), 50.0);
}

// Digital stages: a recursive one-pole smoother y = (1-a)x + a·y[n-1] as
// coefficients, and a zero at z = -1 as poles and zeros.
TEST(Response, DigitalCoefficientsAndPolesZeros) {
    const double a = 0.9, rate = 100;
    RESPONSE_STAGE smoother = gain_stage(1, 0);
    smoother.filter = STAGE_FILTER::coefficients;
    smoother.coefficients.transfer = COEFFICIENTS_TRANSFER::digital;
    smoother.coefficients.numerators = {1 - a};
    smoother.coefficients.denominators = {1, -a};
    smoother.decimation = DECIMATION{rate, 1, 0, 0, 0};

    RESPONSE_STAGE zero = gain_stage(2, 0);
    zero.filter = STAGE_FILTER::poles_zeros;
    zero.poles_zeros.transfer = TRANSFER_FUNCTION::digital;
    zero.poles_zeros.zeros = {COMPLEX(-1, 0)};
    zero.poles_zeros.normalization_factor = 0.5;
    zero.decimation = DECIMATION{rate, 1, 0, 0, 0};
    for (const double f : {0.0, 1.0, 10.0, 30.0}) {
        const COMPLEX e = std::polar(1.0, -two_pi * f / rate);
        expect_near(stage_response_at(smoother, f), (1 - a) / (1.0 - a * e), "smoother f=" + std::to_string(f));
        expect_near(stage_response_at(zero, f), 2.0 * 0.5 * (1.0 / e + 1.0), "zero f=" + std::to_string(f));
        EXPECT_NEAR(std::abs(stage_response_at(zero, f)), 2 * std::abs(std::cos(std::numbers::pi * f / rate)), 1e-12);
    }
}

// Amplitude and phase linear in log frequency between rows, held outside.
TEST(Response, ResponseListInterpolates) {
    RESPONSE_STAGE list;
    list.filter = STAGE_FILTER::response_list;
    list.response_list.elements = {{100, 4, 90}, {1, 2, 0}};  // out of order on purpose
    struct CASE {
        double f, amplitude, phase_degrees;
    };
    const CASE cases[] = {{0.1, 2, 0}, {1, 2, 0}, {10, 3, 45}, {std::sqrt(10.0), 2.5, 22.5}, {100, 4, 90}, {1000, 4, 90}};
    for (const CASE& c : cases) {
        const COMPLEX got = stage_filter_at(list, c.f);
        EXPECT_NEAR(std::abs(got), c.amplitude, 1e-9) << c.f;
        EXPECT_NEAR(std::arg(got) * 180 / std::numbers::pi, c.phase_degrees, 1e-9) << c.f;
    }
}

#ifndef VESK_METADATA_FIXTURES
#error "VESK_METADATA_FIXTURES names the folder of the fixtures"
#endif

// FDSN's STS-2 + RT130 example: the stated sensitivity, 941864732.693 at
// 1 Hz, is the stages' product re-evaluated there (the gains of stages 2
// and 3 are given at 0.05 Hz, and the plain product, 943693500, is 0.19 %
// off). The chain must reach the stated value, not the plain product.
TEST(Response, StatedSensitivityOfTheSts2Example) {
    STATION_METADATA metadata;
    std::string error;
    ASSERT_TRUE(metadata.load({VESK_METADATA_FIXTURES "/sts-2_rt130.xml"}, error)) << error;
    const STATION_METADATA::FOUND found = metadata.find("XX", "ABCD", "10", "BHZ", 0);
    ASSERT_TRUE(found.channel);
    ASSERT_TRUE(found.channel->response);
    const RESPONSE& response = *found.channel->response;
    ASSERT_EQ(response.stages.size(), 11u);
    ASSERT_TRUE(response.sensitivity);
    EXPECT_EQ(response.sensitivity->value, 941864732.693);
    double plain_product = 1;
    for (const RESPONSE_STAGE& stage : response.stages) plain_product *= stage.gain->value;
    EXPECT_NEAR(plain_product, 943693500, 1);
    const std::optional<double> computed = computed_sensitivity(response);
    ASSERT_TRUE(computed);
    EXPECT_NEAR(*computed / response.sensitivity->value, 1.0, 1e-4) << *computed;
    // The last stage's decimation gives the channel's rate.
    EXPECT_DOUBLE_EQ(response.stages.back().decimation->output_sample_rate(), 40.0);
    // The seismometer's A0 normalises its poles and zeros at 1 Hz.
    const std::optional<double> a0 = expected_normalization_factor(response.stages.front());
    ASSERT_TRUE(a0);
    EXPECT_NEAR(*a0 / response.stages.front().poles_zeros.normalization_factor, 1.0, 1e-3);
}

}  // namespace
}  // namespace vesk::metadata

// The value of a response's stages and chain at a frequency.
#include "response.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vesk::metadata {

namespace {

using COMPLEX = std::complex<double>;
constexpr double two_pi = 2.0 * std::numbers::pi;

// Π(x - roots), for the poles and zeros.
COMPLEX product_of_differences(COMPLEX x, const std::vector<COMPLEX>& roots) {
    // With no roots the product stays 1, so a stage without zeros has a numerator of 1 and one
    // without poles a denominator of 1.
    COMPLEX product = 1.0;
    for (const COMPLEX& root : roots) product *= x - root;
    return product;
}

// Σ c_k x^k, lowest power first.
COMPLEX polynomial_at(const std::vector<double>& coefficients, COMPLEX x) {
    // `power` holds x^k when coefficient k is added: {1, 2, 3} at x = 2 gives 1 + 4 + 12 = 17. An
    // empty list gives 0, not 1, which matters to a caller that uses the result as a divisor.
    COMPLEX sum = 0.0, power = 1.0;
    for (double coefficient : coefficients) {
        sum += coefficient * power;
        power *= x;
    }
    return sum;
}

// e^(-iωT) at the stage's input rate: the unit delay of a digital stage.
// Without a rate the stage is taken at 0 Hz.
COMPLEX unit_delay(const RESPONSE_STAGE& stage, double frequency_hz) {
    // The negated comparison also turns away a NaN rate, which `<= 0.0` would let through to the
    // division below.
    if (!stage.decimation || !(stage.decimation->input_sample_rate > 0.0)) return 1.0;
    // At 25 Hz with an input rate of 100 Hz the angle is -π/2, so the delay is -i.
    return std::polar(1.0, -two_pi * frequency_hz / stage.decimation->input_sample_rate);
}

COMPLEX poles_zeros_at(const RESPONSE_STAGE& stage, double frequency_hz) {
    const POLES_ZEROS& pz = stage.poles_zeros;
    COMPLEX x;
    switch (pz.transfer) {
    case TRANSFER_FUNCTION::laplace_radians: x = COMPLEX(0.0, two_pi * frequency_hz); break;
    case TRANSFER_FUNCTION::laplace_hertz: x = COMPLEX(0.0, frequency_hz); break;
    // Digital poles and zeros are roots in z, while the helper gives z⁻¹, hence the reciprocal.
    // The delay has magnitude 1, so this never divides by zero.
    case TRANSFER_FUNCTION::digital: x = 1.0 / unit_delay(stage, frequency_hz); break;
    }
    // A pole lying exactly at x makes the divisor 0 and the result non-finite. The callers that
    // divide by this magnitude test for that first.
    return pz.normalization_factor * product_of_differences(x, pz.zeros) / product_of_differences(x, pz.poles);
}

COMPLEX coefficients_at(const RESPONSE_STAGE& stage, double frequency_hz) {
    const COEFFICIENTS& cf = stage.coefficients;
    COMPLEX x;
    switch (cf.transfer) {
    case COEFFICIENTS_TRANSFER::analog_radians: x = COMPLEX(0.0, two_pi * frequency_hz); break;
    case COEFFICIENTS_TRANSFER::analog_hertz: x = COMPLEX(0.0, frequency_hz); break;
    case COEFFICIENTS_TRANSFER::digital: x = unit_delay(stage, frequency_hz); break;
    }
    const COMPLEX numerator = polynomial_at(cf.numerators, x);
    // An empty denominator list has to be caught here, because `polynomial_at` would return 0 for
    // it and the ratio would divide by zero.
    const COMPLEX denominator = cf.denominators.empty() ? COMPLEX(1.0) : polynomial_at(cf.denominators, x);
    return numerator / denominator;
}

COMPLEX fir_at(const RESPONSE_STAGE& stage, double frequency_hz) {
    // The taps are powers of z⁻¹, so the delay goes in directly, without the reciprocal that
    // digital poles and zeros need.
    return polynomial_at(stage.fir.taps(), unit_delay(stage, frequency_hz));
}

// Amplitude and phase linear in log frequency between the rows about it,
// held at the nearest row outside them; the rows are taken in frequency
// order whatever order the file gives.
COMPLEX response_list_at(const RESPONSE_STAGE& stage, double frequency_hz) {
    // Sorted as a copy, since the stage is const and its rows keep the order of the file.
    std::vector<RESPONSE_LIST_ELEMENT> rows = stage.response_list.elements;
    if (rows.empty()) return 1.0;
    std::stable_sort(rows.begin(), rows.end(),
                     [](const RESPONSE_LIST_ELEMENT& a, const RESPONSE_LIST_ELEMENT& b) { return a.frequency < b.frequency; });
    const auto value = [](double amplitude, double phase_degrees) {
        return std::polar(amplitude, phase_degrees * std::numbers::pi / 180.0);
    };
    // These two returns also cover a single row, and they leave only frequencies strictly inside
    // the rows, so the search below finds a row with another one before it.
    if (frequency_hz <= rows.front().frequency) return value(rows.front().amplitude, rows.front().phase_degrees);
    if (frequency_hz >= rows.back().frequency) return value(rows.back().amplitude, rows.back().phase_degrees);
    const auto above = std::upper_bound(rows.begin(), rows.end(), frequency_hz,
                                        [](double f, const RESPONSE_LIST_ELEMENT& row) { return f < row.frequency; });
    const RESPONSE_LIST_ELEMENT& high = *above;
    const RESPONSE_LIST_ELEMENT& low = *(above - 1);
    double weight = 0.0;
    // A lower row at 0 Hz has no logarithm, so that interval is interpolated linearly in frequency
    // instead. Between rows at 1 Hz and 100 Hz, 10 Hz gets weight 0.5: amplitudes 10 and 20 give
    // 15.
    if (low.frequency > 0.0 && high.frequency > low.frequency)
        weight = std::log(frequency_hz / low.frequency) / std::log(high.frequency / low.frequency);
    else if (high.frequency > low.frequency)
        weight = (frequency_hz - low.frequency) / (high.frequency - low.frequency);
    return value(low.amplitude + weight * (high.amplitude - low.amplitude),
                 low.phase_degrees + weight * (high.phase_degrees - low.phase_degrees));
}

}  // namespace

std::vector<double> FIR::taps() const {
    std::vector<double> all = coefficients;
    // The empty test must come before the odd case below, where `size() - 1` would wrap round to a
    // huge unsigned count.
    if (symmetry == FIR_SYMMETRY::none || coefficients.empty()) return all;
    // Even: the whole half is mirrored; odd: all but the middle tap.
    const std::size_t mirrored = symmetry == FIR_SYMMETRY::even ? coefficients.size() : coefficients.size() - 1;
    // Walks the written half backwards: {1, 2, 3} becomes 1, 2, 3, 3, 2, 1 when even and 1, 2, 3,
    // 2, 1 when odd. The decrement sits inside the test because an unsigned k can't go below 0.
    for (std::size_t k = mirrored; k-- > 0;) all.push_back(coefficients[k]);
    return all;
}

COMPLEX stage_filter_at(const RESPONSE_STAGE& stage, double frequency_hz) {
    switch (stage.filter) {
    case STAGE_FILTER::poles_zeros: return poles_zeros_at(stage, frequency_hz);
    case STAGE_FILTER::coefficients: return coefficients_at(stage, frequency_hz);
    case STAGE_FILTER::fir: return fir_at(stage, frequency_hz);
    case STAGE_FILTER::response_list: return response_list_at(stage, frequency_hz);
    case STAGE_FILTER::none:
    case STAGE_FILTER::polynomial: return 1.0;
    }
    return 1.0;
}

COMPLEX stage_response_at(const RESPONSE_STAGE& stage, double frequency_hz) {
    const COMPLEX filter = stage_filter_at(stage, frequency_hz);
    if (!stage.gain) return filter;
    // The filter is evaluated a second time, at the gain's own frequency. Magnitude 2 there with a
    // gain of 10 scales the filter by 5. The scale is real, so the phase is untouched, and the
    // size of A0 cancels out of the result.
    const double at_gain = std::abs(stage_filter_at(stage, stage.gain->frequency));
    if (!(at_gain > 0.0) || !std::isfinite(at_gain)) return filter * stage.gain->value;
    return filter * (stage.gain->value / at_gain);
}

COMPLEX response_at(const RESPONSE& response, double frequency_hz) {
    if (response.stages.empty()) return 0.0;
    COMPLEX chain = 1.0;
    for (const RESPONSE_STAGE& stage : response.stages) chain *= stage_response_at(stage, frequency_hz);
    return chain;
}

std::optional<double> computed_sensitivity(const RESPONSE& response) {
    if (!response.sensitivity || response.stages.empty()) return std::nullopt;
    // Only the frequency of the stated sensitivity is used, never its value, so the result can be
    // compared with that value independently.
    return std::abs(response_at(response, response.sensitivity->frequency));
}

std::optional<double> expected_normalization_factor(const RESPONSE_STAGE& stage) {
    if (stage.filter != STAGE_FILTER::poles_zeros) return std::nullopt;
    RESPONSE_STAGE unscaled = stage;
    // With A0 set to 1 on a copy, the magnitude below is that of the bare poles and zeros: 0.25
    // there gives a factor of 4.
    unscaled.poles_zeros.normalization_factor = 1.0;
    const double magnitude = std::abs(poles_zeros_at(unscaled, stage.poles_zeros.normalization_frequency));
    if (!(magnitude > 0.0) || !std::isfinite(magnitude)) return std::nullopt;
    return 1.0 / magnitude;
}

}  // namespace vesk::metadata

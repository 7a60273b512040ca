// A channel's instrument response as StationXML states it, and its value at
// any frequency.
//
// A response is an overall InstrumentSensitivity and an ordered chain of
// stages; each stage is at most one filter (poles and zeros, coefficients,
// FIR, a response list), or a lone polynomial, with its decimation and its
// gain. The chain's complex value at a frequency is computed the way
// evalresp (inside ObsPy) computes it, so that figures made here agree with
// what a user's ObsPy makes of the same file:
//   - each stage's filter is evaluated as written (poles and zeros with A0,
//     FIR and digital coefficients at the stage's input sample rate);
//   - each stage is scaled so that its magnitude at its StageGain frequency
//     is its StageGain value (for a filter normalised at that frequency this
//     is just the gain times the filter);
//   - the chain is the product of its stages.
// At the sensitivity frequency the chain's magnitude is then what the
// stages, re-evaluated there, say the sensitivity is, which the checks
// compare with the stated InstrumentSensitivity.
#pragma once

#include <complex>
#include <optional>
#include <string>
#include <vector>

namespace vesk::metadata {

// Units of a stage's or the sensitivity's input or output: "m/s", "V", "count".
struct RESPONSE_UNITS {
    std::string name;         // as written; empty when the element is missing
    std::string description;  // empty when not given
};

// How a stage's poles and zeros are to be read.
enum class TRANSFER_FUNCTION {
    laplace_radians,  // LAPLACE (RADIANS/SECOND): s = 2πi·f
    laplace_hertz,    // LAPLACE (HERTZ): s = i·f, poles and zeros in Hz
    digital,          // DIGITAL (Z-TRANSFORM): z = exp(2πi·f / input rate)
};

struct POLES_ZEROS {
    TRANSFER_FUNCTION transfer = TRANSFER_FUNCTION::laplace_radians;
    double normalization_factor = 1.0;     // A0: makes |A0·H(fn)| = 1 at the normalisation frequency
    double normalization_frequency = 0.0;  // fn, in Hz
    std::vector<std::complex<double>> zeros;  // in the order of the file
    std::vector<std::complex<double>> poles;
};

// How a Coefficients stage's polynomials are to be read.
enum class COEFFICIENTS_TRANSFER {
    analog_radians,  // ANALOG (RADIANS/SECOND): N(s)/D(s), s = 2πi·f
    analog_hertz,    // ANALOG (HERTZ): N(s)/D(s), s = i·f
    digital,         // DIGITAL: N(z⁻¹)/D(z⁻¹), z = exp(2πi·f / input rate)
};

struct COEFFICIENTS {
    COEFFICIENTS_TRANSFER transfer = COEFFICIENTS_TRANSFER::digital;
    std::vector<double> numerators;    // lowest power first
    std::vector<double> denominators;  // lowest power first; none means 1
};

// Which half of a symmetric FIR the file writes.
enum class FIR_SYMMETRY {
    none,  // every coefficient is written
    even,  // the first half of an even count: the filter is h0..hn-1, hn-1..h0
    odd,   // the first half and the middle of an odd count: h0..hn-1, hn-2..h0
};

struct FIR {
    FIR_SYMMETRY symmetry = FIR_SYMMETRY::none;
    std::vector<double> coefficients;  // as written (half the filter when symmetric)

    // The filter's taps, with the half the file leaves out put back.
    std::vector<double> taps() const;
};

// One row of a response list: the stage's value at one frequency.
struct RESPONSE_LIST_ELEMENT {
    double frequency = 0.0;      // Hz
    double amplitude = 0.0;      // |H|
    double phase_degrees = 0.0;  // arg H, in degrees
};

// A stage given as measured values; between rows it is interpolated
// (amplitude and phase linearly in the logarithm of the frequency), and
// outside its rows it is held at the nearest row.
struct RESPONSE_LIST {
    std::vector<RESPONSE_LIST_ELEMENT> elements;  // in the order of the file
};

// A polynomial stage (a sensor whose output is a polynomial of its input,
// a thermometer for instance): it has no frequency response.
struct POLYNOMIAL {
    std::string approximation_type = "MACLAURIN";
    double frequency_lower = 0.0, frequency_upper = 0.0;          // Hz
    double approximation_lower = 0.0, approximation_upper = 0.0;  // in the input units
    double maximum_error = 0.0;
    std::vector<double> coefficients;  // lowest power first
};

struct DECIMATION {
    double input_sample_rate = 0.0;  // Hz, of the stage's input
    int factor = 1;                  // the output rate is input_sample_rate / factor
    int offset = 0;                  // which sample of each factor is kept
    double delay = 0.0;              // seconds the stage delays its signal by
    double correction = 0.0;         // seconds already taken off the time tags for it

    double output_sample_rate() const { return factor > 0 ? input_sample_rate / factor : 0.0; }
};

struct STAGE_GAIN {
    double value = 0.0;      // the stage's magnitude at `frequency`
    double frequency = 0.0;  // Hz
};

// Which filter a stage has.
enum class STAGE_FILTER { none, poles_zeros, coefficients, fir, response_list, polynomial };

struct RESPONSE_STAGE {
    int number = 0;                        // the file's `number` attribute, from 1
    STAGE_FILTER filter = STAGE_FILTER::none;  // none: a gain-only stage
    std::string filter_name;               // the filter's `name` attribute; empty when not given
    std::string description;               // the filter's Description; empty when not given
    RESPONSE_UNITS input_units, output_units;  // the filter's; empty for a gain-only stage
    POLES_ZEROS poles_zeros;               // when filter is poles_zeros
    COEFFICIENTS coefficients;             // when filter is coefficients
    FIR fir;                               // when filter is fir
    RESPONSE_LIST response_list;           // when filter is response_list
    POLYNOMIAL polynomial;                 // when filter is polynomial
    std::optional<DECIMATION> decimation;  // digital stages have one
    std::optional<STAGE_GAIN> gain;        // every stage but a polynomial one has one
    int line = 0;                          // of the Stage element in its file, from 1; 0 when not from a file
};

// The response of the whole chain at one frequency, as the file states it.
struct INSTRUMENT_SENSITIVITY {
    double value = 0.0;      // counts per input unit at `frequency`
    double frequency = 0.0;  // Hz
    RESPONSE_UNITS input_units, output_units;
    std::optional<double> frequency_start, frequency_end, frequency_db_variation;  // the flat band, when given
};

struct RESPONSE {
    std::optional<INSTRUMENT_SENSITIVITY> sensitivity;  // unset when the file gives none
    std::optional<POLYNOMIAL> polynomial;              // InstrumentPolynomial, when given instead
    RESPONSE_UNITS polynomial_input_units, polynomial_output_units;  // the InstrumentPolynomial's
    std::vector<RESPONSE_STAGE> stages;                // in the order of the file
    std::string resource_id;                           // the resourceId attribute; empty when not given
    int line = 0;                                      // of the Response element, from 1; 0 when not from a file

    // A response a client can correct data with: stages and a sensitivity.
    bool usable() const { return sensitivity.has_value() && !stages.empty(); }
};

// The complex value of a stage's filter alone at `frequency_hz`, as
// written: A0·H(s) for poles and zeros, the polynomials' ratio for
// coefficients, the FIR's sum at its input sample rate (from the stage's
// decimation; a digital stage without one is taken at 0 Hz, the sum of its
// taps), the list interpolated; 1 for a gain-only or polynomial stage.
std::complex<double> stage_filter_at(const RESPONSE_STAGE& stage, double frequency_hz);

// The complex value of a stage at `frequency_hz`: its filter scaled so that
// its magnitude at the StageGain frequency is the StageGain value. A stage
// without a gain, or whose filter is 0 at the gain's frequency, is its
// filter times the gain value (1 without one).
std::complex<double> stage_response_at(const RESPONSE_STAGE& stage, double frequency_hz);

// The complex value of the whole chain at `frequency_hz`: the product of
// its stages; 0 for a response without stages.
std::complex<double> response_at(const RESPONSE& response, double frequency_hz);

// The magnitude of the chain at the sensitivity's frequency (the stages
// re-evaluated there, as evalresp does before it deconvolves); unset
// without a sensitivity or without stages.
std::optional<double> computed_sensitivity(const RESPONSE& response);

// A0 such that |A0·H(fn)| = 1 at the stage's normalisation frequency, for
// the checks to compare with the stated one; unset when H is 0 or infinite
// there, or the stage has no poles and zeros.
std::optional<double> expected_normalization_factor(const RESPONSE_STAGE& stage);

}  // namespace vesk::metadata

// What a picture's amplitudes are drawn in: counts, the host's values, or
// the ground unit of the channel's sensitivity (velocity, acceleration,
// displacement or pressure: counts divided by the sensitivity's value). The
// trace panels, the day plot and the page take their values and the words
// after them from here, so that they name a unit alike.
#pragma once

#include <string>

namespace vesk::plot {

enum class AMPLITUDE_UNITS { counts, reals, ground };

// The words of --units and the page's units=: "counts", "reals", "ground".
const char* units_word(AMPLITUDE_UNITS units);
bool units_of_word(const std::string& word, AMPLITUDE_UNITS& units);

// The unit drawn for a sensitivity's input units, as station metadata spell
// them (any case, blanks ignored): M/S -> "m/s", M/S**2 (M/S^2, M/S/S,
// M/S2) -> "m/s²", M -> "m", PA -> "Pa". Empty for units that are not of
// the ground (V, COUNTS, anything else): a channel whose sensitivity ends
// in them has no ground unit to draw.
std::string ground_unit_name(const std::string& input_units);

// A channel's sensitivity as the pictures use it.
struct GROUND_SCALE {
    double counts_per_unit = 0;  // the sensitivity's value: counts for one ground unit
    double frequency_hz = 0;     // where that value holds
    std::string unit;            // as drawn ("m/s")
};

// The ground scale of a sensitivity (value, frequency, input units as
// written); false when the value is not a positive finite number or the
// units are no ground unit.
bool make_ground_scale(double value, double frequency_hz, const std::string& input_units, GROUND_SCALE& scale);

// How one panel's or one row's amplitudes are shown.
struct AMPLITUDE_SCALE {
    AMPLITUDE_UNITS units = AMPLITUDE_UNITS::counts;
    GROUND_SCALE ground;  // with ground units

    // The value shown for a count: itself, the host's value (count x 1000 /
    // 2^23), or count / the sensitivity.
    double value(double count) const;
    // The count a value shown stands for.
    double count_of(double value) const;
    // What follows a range or a scale: "counts", "(host values)", "m/s".
    std::string unit_text() const;
    // A value in full for a label: a count as an integer, other values with
    // four significant digits.
    std::string value_text(double shown) const;
};

AMPLITUDE_SCALE counts_or_reals(bool reals);
AMPLITUDE_SCALE ground_amplitudes(const GROUND_SCALE& ground);

}  // namespace vesk::plot

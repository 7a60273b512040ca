// Amplitude units: their words, the ground unit of a sensitivity, and the
// values and texts a picture draws in them.
#include "amplitude_units.h"

#include <cctype>
#include <cmath>

#include "amplitude.h"

namespace vesk::plot {

// Counts leaves the switch by break and shares the final return, which also answers for a value
// outside the enum. units_of_word compares against these same words, so the two directions cannot
// drift apart.
const char* units_word(AMPLITUDE_UNITS units) {
    switch (units) {
    case AMPLITUDE_UNITS::reals: return "reals";
    case AMPLITUDE_UNITS::ground: return "ground";
    case AMPLITUDE_UNITS::counts: break;
    }
    return "counts";
}

// Tries each unit's word in turn; the match is exact, case included. With no match `units` keeps
// its old value.
bool units_of_word(const std::string& word, AMPLITUDE_UNITS& units) {
    for (const AMPLITUDE_UNITS candidate : {AMPLITUDE_UNITS::counts, AMPLITUDE_UNITS::reals, AMPLITUDE_UNITS::ground})
        if (word == units_word(candidate)) {
            units = candidate;
            return true;
        }
    return false;
}

// Brings the spelling to one form before the lookup: blanks go wherever they stand and letters
// become capitals, so "m / s" is looked up as "M/S". The whole key must match, so "M/S" is never
// taken for "M".
std::string ground_unit_name(const std::string& input_units) {
    std::string key;
    for (const char c : input_units)
        if (!std::isspace(static_cast<unsigned char>(c))) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct SPELLING {
        const char* key;
        const char* unit;
    };
    static const SPELLING spellings[] = {
        {"M/S", "m/s"},        {"M/SEC", "m/s"},     {"M/S**2", "m/s\u00B2"}, {"M/S^2", "m/s\u00B2"},
        {"M/S/S", "m/s\u00B2"}, {"M/S2", "m/s\u00B2"}, {"M/SEC**2", "m/s\u00B2"}, {"M", "m"},
        {"PA", "Pa"},
    };
    for (const SPELLING& spelling : spellings)
        if (key == spelling.key) return spelling.unit;
    return "";
}

// The value becomes a divisor in AMPLITUDE_SCALE::value, so zero, negative, infinite and NaN
// values are turned away here. `scale` is written only on success.
bool make_ground_scale(double value, double frequency_hz, const std::string& input_units, GROUND_SCALE& scale) {
    const std::string unit = ground_unit_name(input_units);
    if (unit.empty() || !std::isfinite(value) || !(value > 0)) return false;
    scale = GROUND_SCALE{value, frequency_hz, unit};
    return true;
}

// With ground units the sensitivity must already be set: its default of 0 would be the divisor. As
// host values, 8388608 counts give 1000.
double AMPLITUDE_SCALE::value(double count) const {
    switch (units) {
    case AMPLITUDE_UNITS::reals: return count * real_of_count(1);
    case AMPLITUDE_UNITS::ground: return count / ground.counts_per_unit;
    case AMPLITUDE_UNITS::counts: break;
    }
    return count;
}

// The inverse of value(), case by case: a unit added to one needs its counterpart in the other.
double AMPLITUDE_SCALE::count_of(double shown) const {
    switch (units) {
    case AMPLITUDE_UNITS::reals: return shown / real_of_count(1);
    case AMPLITUDE_UNITS::ground: return shown * ground.counts_per_unit;
    case AMPLITUDE_UNITS::counts: break;
    }
    return shown;
}

std::string AMPLITUDE_SCALE::unit_text() const {
    switch (units) {
    case AMPLITUDE_UNITS::reals: return "(host values)";
    case AMPLITUDE_UNITS::ground: return ground.unit;
    case AMPLITUDE_UNITS::counts: break;
    }
    return "counts";
}

// `shown` is already in the scale's unit, as value() gives it, and is not converted again.
std::string AMPLITUDE_SCALE::value_text(double shown) const {
    return amplitude_text(shown, units != AMPLITUDE_UNITS::counts);
}

AMPLITUDE_SCALE counts_or_reals(bool reals) {
    AMPLITUDE_SCALE scale;
    scale.units = reals ? AMPLITUDE_UNITS::reals : AMPLITUDE_UNITS::counts;
    return scale;
}

AMPLITUDE_SCALE ground_amplitudes(const GROUND_SCALE& ground) {
    AMPLITUDE_SCALE scale;
    scale.units = AMPLITUDE_UNITS::ground;
    scale.ground = ground;
    return scale;
}

}  // namespace vesk::plot

// Amplitudes on a picture: values in counts or the host's values, round
// tick values for an amplitude axis, their texts, and the distribution of
// absolute amplitudes a day plot takes its scale from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::plot {

// The host's value of a count: count x 1000 / 2^23.
constexpr double real_of_count(double count) { return count * 1000.0 / 8388608.0; }

// Round values from `low` to `high`, at most `max_ticks` of them, at a step
// of 1, 2 or 5 times a power of ten.
std::vector<double> value_ticks(double low, double high, int max_ticks);

// A value as an axis shows it: digits as the step between ticks needs
// ("1500", "-2.5", "0.125"), with "e" for very large or small values.
std::string value_text(double value, double step);

// A count or a host's value in full for a label: a count as an integer,
// a host's value with four significant digits.
std::string amplitude_text(double value, bool reals);

// How often each absolute amplitude |count - centre| occurs, in bins that
// are exact below 128 and 1/64 of their value wide above: percentiles to
// within 1.6 %, in a few kilobytes.
class AMPLITUDE_HISTOGRAM {
public:
    void set_centre(int32_t centre) { centre_ = centre; centred_ = true; }
    bool centred() const { return centred_; }

    // `count` values `stride` apart.
    void add(const int32_t* values, int64_t count, int stride);

    int64_t total() const { return total_; }

    // Adds another histogram's values (taken about the same centre).
    void merge(const AMPLITUDE_HISTOGRAM& other);

    // The absolute amplitude below which `fraction` of the values lie (the
    // upper end of the bin where that fraction is reached); 0 without
    // values.
    int64_t percentile(double fraction) const;

private:
    int32_t centre_ = 0;
    bool centred_ = false;
    int64_t total_ = 0;
    static constexpr std::size_t bin_count = 128 + 19 * 64;
    // Four interleaved copies, so that runs of like values do not wait on
    // one counter; added up when read.
    std::vector<int64_t> bins_ = std::vector<int64_t>(4 * bin_count, 0);
};

}  // namespace vesk::plot

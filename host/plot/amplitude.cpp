// Amplitude ticks, texts and the absolute-amplitude histogram.
#include "amplitude.h"

#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vesk::plot {

namespace {

// The bin of an absolute amplitude: itself below 128, above by its
// power of two and the six bits after the leading one.
std::size_t bin_of(uint32_t value) {
    // Small amplitudes have a bin each, so bin 5 holds just 5.
    if (value < 128) return value;
    const int exponent = std::bit_width(value) - 1;  // 7 and up
    const uint32_t top = value >> (exponent - 6);    // 64 .. 127
    // For 1000 the exponent is 9 and the top bits are 125, which gives bin 128 + 2 * 64 + 61 =
    // 317.
    return 128 + static_cast<std::size_t>(exponent - 7) * 64 + (top - 64);
}

// The largest amplitude a bin holds.
int64_t bin_top(std::size_t bin) {
    if (bin < 128) return static_cast<int64_t>(bin);
    const int exponent = static_cast<int>((bin - 128) / 64) + 7;
    const int64_t top = static_cast<int64_t>((bin - 128) % 64) + 64;
    // The inverse of bin_of(): bin 317 gives exponent 9 and top 125, so (126 << 3) - 1 = 1007, the
    // end of 1000 to 1007.
    return ((top + 1) << (exponent - 6)) - 1;
}

}  // namespace

std::vector<double> value_ticks(double low, double high, int max_ticks) {
    std::vector<double> ticks;
    // Written as a negation so that NaN limits also give no ticks.
    if (!(high > low) || max_ticks < 1) return ticks;
    const double rough = (high - low) / max_ticks;
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    double step = 10 * power;
    // From 0 to 10 with 4 ticks the power is 1; factors 1 and 2 span only 4 and 8, so the step is
    // 5 and the ticks are 0, 5 and 10.
    for (double factor : {1.0, 2.0, 5.0, 10.0})
        if (factor * power * max_ticks >= high - low) {
            step = factor * power;
            break;
        }
    // The small allowance keeps a last tick that rounding pushed just past `high`.
    for (double tick = std::ceil(low / step) * step; tick <= high + step * 1e-9; tick += step)
        ticks.push_back(std::abs(tick) < step * 1e-9 ? 0.0 : tick);
    return ticks;
}

std::string value_text(double value, double step) {
    char text[48];
    const double magnitude = std::max(std::abs(value), step);
    if (magnitude >= 1e7 || (magnitude < 1e-3 && value != 0)) {
        std::snprintf(text, sizeof text, "%.3g", value);
    } else {
        // A step of 0.5 needs 1 decimal and 0.01 needs 2; the 1e-9 stops noise in the logarithm
        // from adding another.
        const int decimals = step >= 1 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
        std::snprintf(text, sizeof text, "%.*f", decimals, value);
    }
    return text;
}

std::string amplitude_text(double value, bool reals) {
    char text[48];
    if (reals) std::snprintf(text, sizeof text, "%.4g", value);
    else std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

void AMPLITUDE_HISTOGRAM::add(const int32_t* values, int64_t count, int stride) {
    int64_t* bins = bins_.data();
    int64_t i = 0;
    for (; i + 4 <= count; i += 4, values += 4 * stride)
        for (int copy = 0; copy < 4; ++copy) {
            // Widened first, as the difference of two 32-bit values can overflow 32 bits.
            const int64_t difference = static_cast<int64_t>(values[copy * stride]) - centre_;
            ++bins[4 * bin_of(static_cast<uint32_t>(difference < 0 ? -difference : difference)) + copy];
        }
    for (; i < count; ++i, values += stride) {
        const int64_t difference = static_cast<int64_t>(*values) - centre_;
        // The last one to three values go to the first copy, which is fine because percentile()
        // sums all four.
        ++bins[4 * bin_of(static_cast<uint32_t>(difference < 0 ? -difference : difference))];
    }
    total_ += count;
}

void AMPLITUDE_HISTOGRAM::merge(const AMPLITUDE_HISTOGRAM& other) {
    for (std::size_t i = 0; i < bins_.size(); ++i) bins_[i] += other.bins_[i];
    total_ += other.total_;
}

int64_t AMPLITUDE_HISTOGRAM::percentile(double fraction) const {
    if (total_ == 0) return 0;
    // Half of 5 values is 2.5, so the third smallest is wanted.
    const auto wanted = static_cast<int64_t>(std::ceil(fraction * static_cast<double>(total_)));
    int64_t seen = 0;
    for (std::size_t bin = 0; bin < bin_count; ++bin) {
        for (int copy = 0; copy < 4; ++copy) seen += bins_[4 * bin + copy];
        // Without `seen > 0` a fraction of 0 would stop at an empty first bin.
        if (seen >= wanted && seen > 0) return bin_top(bin);
    }
    return bin_top(bin_count - 1);
}

}  // namespace vesk::plot

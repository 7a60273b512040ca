// Butterworth sections and running them both ways.
//
// The analog prototype of order n has its poles on the left half of the
// unit circle, p_k = exp(j pi (2k + n - 1) / (2n)), k = 1..n. The corners
// are prewarped, W = tan(pi f / rate), so that the bilinear transform
// s = (z - 1) / (z + 1) puts them exactly where asked; the prototype is
// moved to the band (lowpass s = W p, highpass s = W / p, bandpass the two
// roots of s^2 - p B s + W0^2 with B = Wh - Wl, W0^2 = Wl Wh), each pole
// mapped to z = (1 + s) / (1 - s), the zeros of the band put at z = -1
// (infinity) and z = 1 (0 Hz), and the poles paired into sections.
#include "butterworth.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace vesk::signal {

namespace {

using complex = std::complex<double>;

std::string hertz_text(double value) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr) + " Hz";
}

double prewarped(double frequency_hz, double rate_hz) { return std::tan(std::numbers::pi * frequency_hz / rate_hz); }

// The section's response at z = e^{jw}.
complex section_response(const SECTION& s, double w) {
    const complex z1 = std::polar(1.0, -w), z2 = z1 * z1;
    return (s.b0 + s.b1 * z1 + s.b2 * z2) / (1.0 + s.a1 * z1 + s.a2 * z2);
}

// The input level at which every section holds still: the states of each
// section for a constant input x.
template <std::size_t most>
void steady_states(const std::vector<SECTION>& sections, double x, double (&z1)[most], double (&z2)[most]) {
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const SECTION& s = sections[k];
        const double y = x * (s.b0 + s.b1 + s.b2) / (1.0 + s.a1 + s.a2);
        z2[k] = s.b2 * x - s.a2 * y;
        z1[k] = y - s.b0 * x;
        x = y;
    }
}

constexpr std::size_t most_sections = 8;

// Runs the cascade over values from `first` in steps of `step` (1 forward,
// -1 backward), `count` of them, from the steady state of the first value.
void run(const std::vector<SECTION>& sections, double* values, int64_t count, int64_t step) {
    if (count <= 0 || sections.empty()) return;
    double z1[most_sections], z2[most_sections];
    steady_states(sections, values[0], z1, z2);
    const std::size_t n = sections.size();
    double* at = values;
    for (int64_t i = 0; i < count; ++i, at += step) {
        double x = *at;
        for (std::size_t k = 0; k < n; ++k) {
            const SECTION& s = sections[k];
            const double y = s.b0 * x + z1[k];
            z1[k] = s.b1 * x - s.a1 * y + z2[k];
            z2[k] = s.b2 * x - s.a2 * y;
            x = y;
        }
        *at = x;
    }
}

}  // namespace

const char* band_name(BAND band) {
    switch (band) {
        case BAND::lowpass: return "lowpass";
        case BAND::bandpass: return "bandpass";
        case BAND::highpass: break;
    }
    return "highpass";
}

std::string design_problem(const FILTER_DESIGN& design, double rate_hz) {
    if (design.order < 1 || design.order > 8) return "order: " + std::to_string(design.order) + " is outside 1 to 8";
    const double nyquist = rate_hz / 2;
    const bool low = design.band != BAND::lowpass, high = design.band != BAND::highpass;
    if (low && !(design.low_hz > 0 && std::isfinite(design.low_hz)))
        return "low: " + hertz_text(design.low_hz) + " is not above 0 Hz";
    if (high && !(design.high_hz > 0 && std::isfinite(design.high_hz)))
        return "high: " + hertz_text(design.high_hz) + " is not above 0 Hz";
    if (low && design.low_hz >= nyquist)
        return "low: " + hertz_text(design.low_hz) + " is at or above the Nyquist frequency (" + hertz_text(nyquist) + ")";
    if (high && design.high_hz >= nyquist)
        return "high: " + hertz_text(design.high_hz) + " is at or above the Nyquist frequency (" + hertz_text(nyquist) +
               ")";
    if (low && high && design.low_hz >= design.high_hz)
        return "low: " + hertz_text(design.low_hz) + " is not below high, " + hertz_text(design.high_hz);
    return "";
}

std::vector<SECTION> butterworth_sections(const FILTER_DESIGN& design, double rate_hz) {
    const int n = design.order;
    std::vector<complex> prototype;
    for (int k = 1; k <= n; ++k) prototype.push_back(std::polar(1.0, std::numbers::pi * (2 * k + n - 1) / (2.0 * n)));

    // Analog poles of the band, then digital ones.
    std::vector<complex> analog;
    double reference_w = 0;  // where the gain is made 1
    if (design.band == BAND::lowpass) {
        const double wc = prewarped(design.high_hz, rate_hz);
        for (const complex& p : prototype) analog.push_back(wc * p);
    } else if (design.band == BAND::highpass) {
        const double wc = prewarped(design.low_hz, rate_hz);
        for (const complex& p : prototype) analog.push_back(wc / p);
        reference_w = std::numbers::pi;
    } else {
        const double wl = prewarped(design.low_hz, rate_hz), wh = prewarped(design.high_hz, rate_hz);
        const double bandwidth = wh - wl, centre2 = wl * wh;
        for (const complex& p : prototype) {
            const complex half = p * bandwidth / 2.0;
            const complex root = std::sqrt(half * half - centre2);
            analog.push_back(half + root);
            analog.push_back(half - root);
        }
        reference_w = 2 * std::atan(std::sqrt(centre2));
    }
    std::vector<complex> pairs;  // one of each conjugate pair
    std::vector<double> reals;
    for (const complex& s : analog) {
        const complex z = (1.0 + s) / (1.0 - s);
        if (std::abs(z.imag()) <= 1e-12 * std::max(1.0, std::abs(z))) reals.push_back(z.real());
        else if (z.imag() > 0) pairs.push_back(z);
    }
    std::sort(reals.begin(), reals.end());

    // Zeros: z = -1 for a lowpass, z = 1 for a highpass, one of each in
    // every section of a bandpass.
    SECTION second, first;
    switch (design.band) {
        case BAND::lowpass: second = {1, 2, 1, 0, 0}, first = {1, 1, 0, 0, 0}; break;
        case BAND::highpass: second = {1, -2, 1, 0, 0}, first = {1, -1, 0, 0, 0}; break;
        case BAND::bandpass: second = first = {1, 0, -1, 0, 0}; break;
    }
    std::vector<SECTION> sections;
    for (const complex& p : pairs) {
        SECTION s = second;
        s.a1 = -2 * p.real();
        s.a2 = std::norm(p);
        sections.push_back(s);
    }
    std::size_t r = 0;
    for (; r + 1 < reals.size(); r += 2) {
        SECTION s = second;
        s.a1 = -(reals[r] + reals[r + 1]);
        s.a2 = reals[r] * reals[r + 1];
        sections.push_back(s);
    }
    if (r < reals.size()) {
        SECTION s = first;
        s.a1 = -reals[r];
        sections.push_back(s);
    }
    for (SECTION& s : sections) {
        const double gain = 1.0 / std::abs(section_response(s, reference_w));
        s.b0 *= gain, s.b1 *= gain, s.b2 *= gain;
    }
    return sections;
}

std::complex<double> sections_response(const std::vector<SECTION>& sections, double frequency_hz, double rate_hz) {
    const double w = 2 * std::numbers::pi * frequency_hz / rate_hz;
    complex h = 1;
    for (const SECTION& s : sections) h *= section_response(s, w);
    return h;
}

double design_magnitude(const FILTER_DESIGN& design, double frequency_hz, double rate_hz) {
    const double w = prewarped(frequency_hz, rate_hz);
    double x = 0;
    switch (design.band) {
        case BAND::lowpass: x = w / prewarped(design.high_hz, rate_hz); break;
        case BAND::highpass: x = prewarped(design.low_hz, rate_hz) / w; break;
        case BAND::bandpass: {
            const double wl = prewarped(design.low_hz, rate_hz), wh = prewarped(design.high_hz, rate_hz);
            x = (w * w - wl * wh) / (w * (wh - wl));
            break;
        }
    }
    return 1.0 / std::sqrt(1.0 + std::pow(std::abs(x), 2.0 * design.order));
}

int64_t transient_samples(const std::vector<SECTION>& sections, int64_t most) {
    double slowest = 0;  // the largest pole radius
    for (const SECTION& s : sections) {
        const double discriminant = s.a1 * s.a1 - 4 * s.a2;
        if (discriminant < 0) {
            slowest = std::max(slowest, std::sqrt(s.a2));
        } else {
            const double root = std::sqrt(discriminant);
            slowest = std::max({slowest, std::abs((-s.a1 + root) / 2), std::abs((-s.a1 - root) / 2)});
        }
    }
    if (slowest <= 0) return 1;
    if (slowest >= 1) return most;
    const double samples = std::ceil(std::log(1e5) / -std::log(slowest));
    return samples >= static_cast<double>(most) ? most : std::max<int64_t>(static_cast<int64_t>(samples), 1);
}

void filter_both_ways(const std::vector<SECTION>& sections, double* values, int64_t count, EDGE left, EDGE right,
                      int64_t reflect) {
    if (count <= 0 || sections.empty()) return;
    const int64_t most = std::max<int64_t>(std::min(reflect, count - 1), 0);
    const int64_t before = left == EDGE::data_end ? most : 0;
    const int64_t after = right == EDGE::data_end ? most : 0;
    if (before == 0 && after == 0) {
        run(sections, values, count, 1);
        run(sections, values + count - 1, count, -1);
        return;
    }
    // The stretch with its reflections on the data's ends.
    std::vector<double> extended(static_cast<std::size_t>(before + count + after));
    for (int64_t i = 0; i < before; ++i) extended[i] = 2 * values[0] - values[before - i];
    std::copy(values, values + count, extended.begin() + before);
    for (int64_t i = 0; i < after; ++i) extended[before + count + i] = 2 * values[count - 1] - values[count - 2 - i];
    const int64_t total = static_cast<int64_t>(extended.size());
    run(sections, extended.data(), total, 1);
    run(sections, extended.data() + total - 1, total, -1);
    std::copy(extended.begin() + before, extended.begin() + before + count, values);
}

void filter_forward(const std::vector<SECTION>& sections, double* values, int64_t count) {
    run(sections, values, count, 1);
}

}  // namespace vesk::signal

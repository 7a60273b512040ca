// Butterworth filters for the page's views: high-, low- and band-pass of
// order 1 to 8, designed as second-order sections by the bilinear transform
// with prewarped corners, and run forward and backward over a stretch of
// samples so that nothing is shifted in time (zero phase, the magnitude
// response squared). A stretch is filtered on its own: at an edge that is
// the end of the data it is extended by its odd reflection, at an edge that
// is only the end of what was read, the filter starts from the steady state
// of the first sample and the caller keeps a margin of samples there.
#pragma once

#include <complex>
#include <cstdint>
#include <string>
#include <vector>

namespace vesk::signal {

enum class BAND { highpass, lowpass, bandpass };

// "highpass", "lowpass", "bandpass".
const char* band_name(BAND band);

struct FILTER_DESIGN {
    BAND band = BAND::highpass;
    double low_hz = 0;   // highpass and bandpass: the lower corner
    double high_hz = 0;  // lowpass and bandpass: the upper corner
    int order = 4;       // 1 to 8; a bandpass of order n has 2n poles
};

// One second-order section, a0 = 1: H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2).
// A first-order section has b2 = a2 = 0.
struct SECTION {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};

// Empty when the design can be made at `rate_hz`; otherwise what is wrong
// with it, starting with the parameter at fault ("high: 60 Hz is at or
// above the Nyquist frequency (50 Hz)").
std::string design_problem(const FILTER_DESIGN& design, double rate_hz);

// The sections of the design at `rate_hz` (which design_problem accepts).
// The gain is 1 in the pass band: at 0 Hz for a lowpass, at the Nyquist
// frequency for a highpass, at the prewarped centre for a bandpass.
std::vector<SECTION> butterworth_sections(const FILTER_DESIGN& design, double rate_hz);

// H(e^{jw}) of the sections at `frequency_hz`, one pass.
std::complex<double> sections_response(const std::vector<SECTION>& sections, double frequency_hz, double rate_hz);

// The magnitude the design asks for at `frequency_hz`, one pass: the
// analog Butterworth magnitude at the prewarped frequency,
// 1 / sqrt(1 + x^(2n)) with x = W / Wc (lowpass), Wc / W (highpass) or
// (W^2 - Wl Wh) / (W (Wh - Wl)) (bandpass), W = tan(pi f / rate).
double design_magnitude(const FILTER_DESIGN& design, double frequency_hz, double rate_hz);

// Samples for the slowest pole's transient to fall to 1e-5 of its size:
// the margin a stretch needs on a side that continues beyond what is
// filtered, at most `most`.
int64_t transient_samples(const std::vector<SECTION>& sections, int64_t most);

// How a stretch's edge is treated.
enum class EDGE {
    data_end,  // no samples beyond: extended by the odd reflection about the edge sample
    cut,       // samples go on beyond (a margin was read): started from the edge sample's steady state
};

// Filters values[0..count) forward and backward in place. `reflect` is how
// many samples the odd reflection at a data_end edge takes (at most
// count - 1 are used).
void filter_both_ways(const std::vector<SECTION>& sections, double* values, int64_t count, EDGE left, EDGE right,
                      int64_t reflect);

// Filters values[0..count) forward once, in place, starting from the steady
// state of values[0] (for tests of the one-pass response).
void filter_forward(const std::vector<SECTION>& sections, double* values, int64_t count);

}  // namespace vesk::signal

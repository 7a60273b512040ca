// Frames through KISS FFT, spectrogram columns and Welch averages.
#include "spectral.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

namespace vesk::signal {

// Turns stretches of samples into power spectra: each frame loses its mean, is weighted by a Hann
// window and transformed, and its squared magnitudes are added to sums the caller holds. The
// spectrogram picks frames per column, the spectrum takes them half a window apart; both average
// raw power first and scale it afterwards. The scaling reads the window's sums from the
// FRAME_POWER that did the transforms, so both steps must use the same one.
static_assert(sizeof(kiss_fft_cpx) == 2 * sizeof(double), "the transform works in double precision");

// Divides by length rather than length - 1, so the window is periodic: length 4 gives 0, 0.5, 1,
// 0.5. A negative length gives an empty window.
std::vector<double> hann_window(int length) {
    std::vector<double> window(static_cast<std::size_t>(std::max(length, 0)));
    for (int i = 0; i < length; ++i) window[i] = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / length);
    return window;
}

FRAME_POWER::FRAME_POWER(int window) : window_(window), hann_(hann_window(window)) {
    for (const double w : hann_) {
        window_sum_ += w;
        window_power_ += w * w;
    }
    in_.resize(static_cast<std::size_t>(window_));
    // The real transform needs an even length; an odd one returns null too and ends in the throw
    // below.
    transform_ = kiss_fftr_alloc(window_, 0, nullptr, nullptr);
    if (transform_ == nullptr) throw std::bad_alloc();
    out_ = new kiss_fft_cpx[static_cast<std::size_t>(bins())];
}

FRAME_POWER::~FRAME_POWER() {
    kiss_fftr_free(transform_);
    delete[] static_cast<kiss_fft_cpx*>(out_);
}

// Adds to sums without clearing them, so the caller zeroes bins() values before the first frame.
// The scratch buffers are members, so concurrent calls need separate objects.
void FRAME_POWER::add_power(const double* frame, double* sums) {
    double mean = 0;
    for (int i = 0; i < window_; ++i) mean += frame[i];
    mean /= window_;
    // The mean goes before weighting; otherwise the window would spread a constant offset into bin
    // 1.
    for (int i = 0; i < window_; ++i) in_[i] = (frame[i] - mean) * hann_[i];
    auto* out = static_cast<kiss_fft_cpx*>(out_);
    kiss_fftr(static_cast<kiss_fftr_cfg>(transform_), in_.data(), out);
    for (int k = 0; k < bins(); ++k) sums[k] += out[k].r * out[k].r + out[k].i * out[k].i;
}

// Inner bins count double for their mirrored negative frequency; 0 Hz and Nyquist have no mirror.
// With window 8, bins 0 and 4 count once.
double power_density(double mean_power, int bin, const FRAME_POWER& frames, double rate_hz) {
    const bool edge = bin == 0 || 2 * bin == frames.window();
    return (edge ? 1.0 : 2.0) * mean_power / (rate_hz * frames.window_power());
}

// A sine of amplitude A centred on an inner bin has magnitude A * window_sum / 2, which this
// inverts.
double sine_amplitude(double mean_power, int bin, const FRAME_POWER& frames) {
    const bool edge = bin == 0 || 2 * bin == frames.window();
    return (edge ? 1.0 : 2.0) * std::sqrt(mean_power) / frames.window_sum();
}

std::vector<FRAME_PLACE> place_frames(const std::vector<int64_t>& boundaries, int64_t samples, int window, int most) {
    std::vector<FRAME_PLACE> places;
    if (window <= 0 || samples < window || boundaries.size() < 2) return places;
    const int columns = static_cast<int>(boundaries.size()) - 1;
    for (int c = 0; c < columns; ++c) {
        const int64_t low = std::clamp<int64_t>(boundaries[c], 0, samples);
        const int64_t high = std::clamp<int64_t>(boundaries[c + 1], 0, samples);
        const int64_t held = high - low;
        if (held <= 0) continue;
        // Frames half a frame apart fill a column of many samples.
        const int64_t fill = held >= window ? 2 * held / window - 1 : 1;
        // Holding 1000 samples with window 256 gives 2000 / 256 - 1 = 6 frames, before the cap.
        const int64_t count = std::clamp<int64_t>(fill, 1, std::max(most, 1));
        int64_t previous = -1;
        for (int64_t j = 0; j < count; ++j) {
            // Middles of count equal parts: 100 samples in 2 frames give low + 25 and low + 75.
            const int64_t centre = low + (2 * j + 1) * held / (2 * count);
            // A frame may reach into neighbouring columns but not past the data; samples >=
            // window, checked above, keeps the clamp's range valid.
            const int64_t start = std::clamp<int64_t>(centre - window / 2, 0, samples - window);
            // Starts never decrease within a column, so this comparison is enough to avoid
            // counting a frame twice.
            if (start == previous) continue;
            places.push_back({c, start});
            previous = start;
        }
    }
    return places;
}

std::vector<int64_t> welch_starts(int64_t samples, int window) {
    std::vector<int64_t> starts;
    if (window <= 0) return starts;
    // At least 1, or a window of 1 would never advance.
    const int64_t hop = std::max(window / 2, 1);
    // Only whole frames: 10 samples with window 4 start at 0, 2, 4, 6.
    for (int64_t start = 0; start + window <= samples; start += hop) starts.push_back(start);
    return starts;
}

SPECTROGRAM stretch_spectrogram(const double* values, int64_t samples, double rate_hz, int columns, int window,
                                int most_frames) {
    SPECTROGRAM result;
    FRAME_POWER power(window);
    result.rows = power.bins();
    result.columns = columns;
    result.frames.assign(static_cast<std::size_t>(columns), 0);
    std::vector<int64_t> boundaries(static_cast<std::size_t>(columns) + 1);
    for (int c = 0; c <= columns; ++c) boundaries[c] = samples * c / columns;
    std::vector<double> sums(static_cast<std::size_t>(result.rows) * columns, 0.0);
    std::vector<double> bins(static_cast<std::size_t>(result.rows));
    for (const FRAME_PLACE& place : place_frames(boundaries, samples, window, most_frames)) {
        std::fill(bins.begin(), bins.end(), 0.0);
        power.add_power(values + place.start, bins.data());
        for (int k = 0; k < result.rows; ++k) sums[static_cast<std::size_t>(k) * columns + place.column] += bins[k];
        ++result.frames[place.column];
    }
    // Columns that received no frame stay NaN, distinct from zero power, which becomes minus
    // infinity.
    result.power_db.assign(sums.size(), std::numeric_limits<double>::quiet_NaN());
    for (int k = 0; k < result.rows; ++k)
        for (int c = 0; c < columns; ++c) {
            if (result.frames[c] == 0) continue;
            const std::size_t at = static_cast<std::size_t>(k) * columns + c;
            result.power_db[at] = 10 * std::log10(power_density(sums[at] / result.frames[c], k, power, rate_hz));
        }
    return result;
}

SPECTRUM spectrum_of_sums(const std::vector<double>& sums, int frames, const FRAME_POWER& power, double rate_hz) {
    SPECTRUM spectrum;
    spectrum.frames = frames;
    // Without frames both vectors stay empty, as for a stretch shorter than the window.
    if (frames == 0) return spectrum;
    for (int k = 0; k < power.bins(); ++k) {
        const double mean = sums[k] / frames;
        spectrum.amplitude.push_back(sine_amplitude(mean, k, power));
        spectrum.density.push_back(std::sqrt(power_density(mean, k, power, rate_hz)));
    }
    return spectrum;
}

SPECTRUM stretch_spectrum(const double* values, int64_t samples, double rate_hz, int window) {
    FRAME_POWER power(window);
    std::vector<double> sums(static_cast<std::size_t>(power.bins()), 0.0);
    const std::vector<int64_t> starts = welch_starts(samples, window);
    for (const int64_t start : starts) power.add_power(values + start, sums.data());
    return spectrum_of_sums(sums, static_cast<int>(starts.size()), power, rate_hz);
}

}  // namespace vesk::signal

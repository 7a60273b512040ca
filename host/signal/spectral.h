// Spectra of stretches of samples through KISS FFT (third_party/kissfft,
// the same code in both builds): the power of Hann-windowed frames, where a spectrogram's frames go in its
// columns, Welch averages and their scaling to power spectral density and
// to amplitude. Frames have their mean taken out first, so that a count
// offset does not leak into the lowest rows.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::signal {

// The periodic Hann window of `length` points: 0.5 - 0.5 cos(2 pi i / length).
std::vector<double> hann_window(int length);

// The power |X_k|^2, k = 0 .. window/2, of frames of `window` samples (a
// power of two): the real transform's tables made once and run for each
// frame. One object is used by one thread at a time.
class FRAME_POWER {
public:
    explicit FRAME_POWER(int window);
    ~FRAME_POWER();
    FRAME_POWER(const FRAME_POWER&) = delete;
    FRAME_POWER& operator=(const FRAME_POWER&) = delete;

    int window() const { return window_; }
    int bins() const { return window_ / 2 + 1; }
    double window_sum() const { return window_sum_; }        // sum of w
    double window_power() const { return window_power_; }    // sum of w^2

    // Adds the power of the frame at `frame` (window() samples), its mean
    // removed and the Hann window applied, into sums[0 .. bins()).
    void add_power(const double* frame, double* sums);

private:
    int window_;
    std::vector<double> hann_;
    double window_sum_ = 0, window_power_ = 0;
    std::vector<double> in_;
    void* out_ = nullptr;        // kiss_fft_cpx[bins()]
    void* transform_ = nullptr;  // kiss_fftr_cfg
};

// The frequency of bin k of a window at `rate_hz`.
inline double bin_frequency(int bin, int window, double rate_hz) { return bin * rate_hz / window; }

// The one-sided power spectral density (counts^2/Hz) of bin `bin` from
// the mean power of its frames.
double power_density(double mean_power, int bin, const FRAME_POWER& frames, double rate_hz);

// The amplitude (counts) a sine at the bin's frequency has, from the mean
// power of its frames: 2 sqrt(P) / sum(w), sqrt(P) / sum(w) at 0 Hz and at
// the Nyquist frequency.
double sine_amplitude(double mean_power, int bin, const FRAME_POWER& frames);

// A frame of a spectrogram: its column and its first sample.
struct FRAME_PLACE {
    int column = 0;
    int64_t start = 0;
    bool operator==(const FRAME_PLACE&) const = default;
};

// The frames of a stretch of `samples` samples (indices 0 .. samples) in
// the columns whose sample ranges are boundaries[c] .. boundaries[c + 1]
// (columns + 1 non-decreasing indices, which may reach outside the
// stretch): in each column that holds samples of the stretch, `most` frames
// at most, at least one, their centres spread evenly over its samples,
// about half a frame apart when the column holds many; a frame is moved
// inward to lie within the stretch, and a stretch shorter than a frame
// gives none. In order of column, then start.
std::vector<FRAME_PLACE> place_frames(const std::vector<int64_t>& boundaries, int64_t samples, int window, int most);

// The first samples of Welch frames over `samples` samples: 0, window/2,
// window, ... while a whole frame fits.
std::vector<int64_t> welch_starts(int64_t samples, int window);

// A spectrogram of one evenly sampled stretch, its columns splitting the
// stretch evenly: power spectral density in dB per bin (row) and column,
// rows x columns by row; NaN where a column has no frame.
struct SPECTROGRAM {
    int rows = 0, columns = 0;
    std::vector<double> power_db;
    std::vector<int> frames;  // per column
    double at(int row, int column) const { return power_db[static_cast<std::size_t>(row) * columns + column]; }
};
SPECTROGRAM stretch_spectrogram(const double* values, int64_t samples, double rate_hz, int columns, int window,
                                int most_frames);

// The Welch spectrum of one stretch: per bin the sine amplitude and the
// amplitude density (counts/sqrt(Hz)); empty when no frame fits.
struct SPECTRUM {
    int frames = 0;
    std::vector<double> amplitude, density;
};
SPECTRUM stretch_spectrum(const double* values, int64_t samples, double rate_hz, int window);

// The spectrum from power sums over `frames` frames.
SPECTRUM spectrum_of_sums(const std::vector<double>& sums, int frames, const FRAME_POWER& power, double rate_hz);

}  // namespace vesk::signal

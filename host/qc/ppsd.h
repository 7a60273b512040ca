// Probabilistic power spectral densities as ObsPy's PPSD makes them with its
// defaults, so that its figures and ours agree bin for bin: windows of one
// hour every half hour; in each, Welch segments of 2^floor(log2(N/4))
// samples overlapping 75 %, each linearly detrended and tapered by a 10 %
// cosine at either end (ObsPy's cosine_taper(nfft, 0.2)), the one-sided
// density averaged over the segments; without its 0 Hz bin, in order of
// period; through the channel's response to acceleration where one is
// known; in dB, then the mean of the dB over one octave around centres
// stepped by 1/8 octave from the Nyquist period; and a histogram of 1-dB
// bins, closed on the right, values beyond either end counted in the end bin.
#pragma once

#include <complex>
#include <cstdint>
#include <functional>
#include <vector>

namespace vesk::qc {

// A period bin: the dB of the raw periods in [left_s, right_s] are averaged
// into the value at centre_s.
struct PERIOD_BIN {
    double left_s = 0, centre_s = 0, right_s = 0;
};

// The dB bins of the histogram: `count` bins of 1 dB from `low_db`. ObsPy's
// -200 .. -50 dB is for acceleration; densities in counts (no response)
// have bins from -50 to 150 dB re 1 count^2/Hz, where 24-bit recordings lie.
struct DB_BINS {
    double low_db = -200;
    int count = 150;
    double high_db() const { return low_db + count; }
    double centre(int bin) const { return low_db + bin + 0.5; }
    // The bin of a value: (low + i, low + i + 1] is bin i, clamped.
    int bin_of(double db) const;
};
constexpr DB_BINS acceleration_db_bins{-200, 150};
constexpr DB_BINS count_db_bins{-50, 200};

// Everything fixed by a sample rate: the window, the segments, the taper
// and the period bins.
struct PPSD_SETUP {
    double rate_hz = 0;
    int64_t window_samples = 0;  // int(rate x 3600)
    int nfft = 0;                // segment length
    int overlap = 0;             // int(0.75 nfft)
    int segments = 0;            // Welch segments in a window
    std::vector<double> taper;   // nfft values
    double taper_power = 0;      // sum of the squared taper
    std::vector<double> periods_s;  // of the raw bins, shortest first: rate/2 Hz .. rate/nfft Hz
    std::vector<PERIOD_BIN> bins;   // shortest centre first
    // The first and one past the last raw period (index into periods_s) of
    // each bin.
    std::vector<std::pair<int, int>> bin_spans;
};

constexpr double ppsd_window_s = 3600;
constexpr double ppsd_step_s = 1800;

// The setup for `rate_hz`; window_s is 3600 s unless a test asks for less.
PPSD_SETUP ppsd_setup(double rate_hz, double window_s = ppsd_window_s);

// ObsPy's cosine_taper(npts, p): a half cosine over p/2 of the points at
// each end (0 at the first and last point), 1 between.
std::vector<double> cosine_taper(int points, double fraction);

// What turns a raw density in counts^2/Hz into acceleration: the channel's
// response (counts per its input unit) at a frequency, and how many times
// the input unit is differentiated to reach acceleration (displacement 2,
// velocity 1, acceleration 0). The density is divided by |H(f)|^2 and
// multiplied by (2 pi f)^2 for each differentiation, as ObsPy's PPSD does
// with the velocity response and omega^2.
struct PSD_RESPONSE {
    std::function<std::complex<double>(double hz)> at;
    int differentiations = 1;
};

// The factor each raw bin (periods_s order) is multiplied by for `response`.
std::vector<double> response_factors(const PPSD_SETUP& setup, const PSD_RESPONSE& response);

// The Welch estimate of one window, reused from window to window by one
// thread: the real transform's tables and the work arrays.
class WELCH_WORK {
public:
    explicit WELCH_WORK(const PPSD_SETUP& setup);
    ~WELCH_WORK();
    WELCH_WORK(const WELCH_WORK&) = delete;
    WELCH_WORK& operator=(const WELCH_WORK&) = delete;

    // The raw one-sided density (counts^2/Hz) of window_samples samples, in
    // periods_s order (the 0 Hz bin left out).
    const std::vector<double>& raw_density(const double* samples);
    // The same of samples in counts, with the same values, sooner.
    const std::vector<double>& raw_density(const int32_t* counts);

    // The transform alone over `segments` frames of `samples` (for the
    // benchmarks' measure of what the transforms cost).
    void transform_only(const double* samples, int segments);

private:
    const PPSD_SETUP& setup_;
    std::vector<double> segment_, sums_, density_;
    // raw_density of counts: per block of the window, the running sums and
    // the extremes; the counts as doubles where the sums cannot be used.
    std::vector<int64_t> block_sums_;
    std::vector<double> block_extremes_, as_doubles_;
    const std::vector<double>& finish_density();
    void* out_ = nullptr;        // kiss_fft_cpx[nfft / 2 + 1]
    void* transform_ = nullptr;  // kiss_fftr_cfg
};

// The smoothed dB of one window from its raw density: the density times
// `factors` (empty: none), clamped at the smallest normal double, in dB,
// averaged over each period bin. One value a period bin.
std::vector<float> smoothed_db(const PPSD_SETUP& setup, const std::vector<double>& raw,
                               const std::vector<double>& factors);

// A channel's probabilistic PSD: how many windows fell in each dB bin of
// each period bin.
struct PPSD_HISTOGRAM {
    DB_BINS db;
    std::vector<PERIOD_BIN> periods;
    int64_t windows = 0;
    std::vector<uint64_t> hits;  // periods x db.count, period after period

    uint64_t at(std::size_t period, int bin) const { return hits[period * db.count + bin]; }
    void add(const std::vector<float>& smoothed);
    // The centre of the dB bin holding most windows, per period bin (the
    // lowest such bin on a tie); NaN without windows.
    std::vector<double> mode_db() const;
    // The lower edge of the dB bin where the cumulative share of windows
    // first reaches `share` (0..1; for 0, first passes it), per period bin,
    // as ObsPy's PPSD.get_percentile answers; NaN without windows.
    std::vector<double> percentile_db(double share) const;
};

PPSD_HISTOGRAM empty_histogram(const PPSD_SETUP& setup, const DB_BINS& db);

}  // namespace vesk::qc

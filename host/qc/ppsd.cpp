// The PPSD's windows, Welch segments, taper, smoothing and binning.
#include "ppsd.h"

#include <kiss_fftr.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <numbers>

namespace vesk::qc {

int DB_BINS::bin_of(double db) const {
    // searchsorted(edges, v, 'left') - 1 over the edges low .. low + count.
    const int bin = static_cast<int>(std::ceil(db - low_db)) - 1;
    return std::clamp(bin, 0, count - 1);
}

std::vector<double> cosine_taper(int points, double fraction) {
    int frac = static_cast<int>(points * fraction / 2.0 + 0.5);
    if (fraction == 0.0 || fraction == 1.0) frac = static_cast<int>(points * fraction / 2.0);
    int idx1 = 0, idx2 = frac - 1, idx3 = points - frac, idx4 = points - 1;
    if (idx1 == idx2) ++idx2;
    if (idx3 == idx4) --idx3;
    std::vector<double> taper(static_cast<std::size_t>(points), 0.0);
    for (int i = idx1; i <= idx2 && i < points; ++i)
        taper[i] = 0.5 * (1.0 - std::cos(std::numbers::pi * (i - idx1) / (idx2 - idx1)));
    for (int i = idx2 + 1; i < idx3; ++i) taper[i] = 1.0;
    for (int i = std::max(idx3, 0); i <= idx4; ++i)
        taper[i] = 0.5 * (1.0 + std::cos(std::numbers::pi * (idx3 - i) / (idx4 - idx3)));
    if (idx1 == idx2) taper[idx1] = 0.0;
    if (idx3 == idx4) taper[idx3] = 0.0;
    return taper;
}

PPSD_SETUP ppsd_setup(double rate_hz, double window_s) {
    PPSD_SETUP setup;
    setup.rate_hz = rate_hz;
    setup.window_samples = static_cast<int64_t>(rate_hz * window_s);
    setup.nfft = 1 << static_cast<int>(std::floor(std::log2(window_s * rate_hz / 4.0)));
    setup.overlap = static_cast<int>(0.75 * setup.nfft);
    const int64_t step = setup.nfft - setup.overlap;
    setup.segments = static_cast<int>((setup.window_samples - setup.overlap) / step);
    setup.taper = cosine_taper(setup.nfft, 0.2);
    for (const double w : setup.taper) setup.taper_power += w * w;
    // Raw bins k = nfft/2 .. 1: the periods nfft / (k rate), shortest first.
    for (int k = setup.nfft / 2; k >= 1; --k) setup.periods_s.push_back(1.0 / (k * rate_hz / setup.nfft));

    const double step_factor = std::pow(2.0, 0.125);
    const double width_factor = 2.0;
    const double first = setup.periods_s.front(), last = setup.periods_s.back();
    double left = first / std::sqrt(width_factor);
    double right = left * width_factor;
    double centre = std::sqrt(left * right);
    std::vector<PERIOD_BIN> all{{left, centre, right}};
    while (centre < last) {
        left *= step_factor;
        right = left * width_factor;
        centre = std::sqrt(left * right);
        all.push_back({left, centre, right});
    }
    for (const PERIOD_BIN& bin : all) {
        if (!(bin.right_s > first && bin.left_s < last)) continue;
        const auto low = std::lower_bound(setup.periods_s.begin(), setup.periods_s.end(), bin.left_s);
        const auto high = std::upper_bound(setup.periods_s.begin(), setup.periods_s.end(), bin.right_s);
        setup.bins.push_back(bin);
        setup.bin_spans.emplace_back(static_cast<int>(low - setup.periods_s.begin()),
                                     static_cast<int>(high - setup.periods_s.begin()));
    }
    return setup;
}

std::vector<double> response_factors(const PPSD_SETUP& setup, const PSD_RESPONSE& response) {
    std::vector<double> factors;
    factors.reserve(setup.periods_s.size());
    for (const double period : setup.periods_s) {
        const double hz = 1.0 / period;
        const double omega_squared = std::pow(2 * std::numbers::pi * hz, 2);
        const double gain = std::norm(response.at(hz));
        factors.push_back(std::pow(omega_squared, response.differentiations) / gain);
    }
    return factors;
}

WELCH_WORK::WELCH_WORK(const PPSD_SETUP& setup) : setup_(setup) {
    segment_.resize(static_cast<std::size_t>(setup.nfft));
    sums_.resize(static_cast<std::size_t>(setup.nfft / 2 + 1));
    density_.resize(setup.periods_s.size());
    transform_ = kiss_fftr_alloc(setup.nfft, 0, nullptr, nullptr);
    if (transform_ == nullptr) throw std::bad_alloc();
    out_ = new kiss_fft_cpx[static_cast<std::size_t>(setup.nfft / 2 + 1)];
}

WELCH_WORK::~WELCH_WORK() {
    kiss_fftr_free(transform_);
    delete[] static_cast<kiss_fft_cpx*>(out_);
}

namespace {

// One Welch segment, its line taken out with `y_mean` and `slope`, tapered,
// transformed, its squared magnitudes added to `sums`.
template <class SAMPLE>
void add_segment(const SAMPLE* y, const PPSD_SETUP& setup, double y_mean, double slope, double* segment,
                 kiss_fftr_cfg transform, kiss_fft_cpx* out, double* sums) {
    const int n = setup.nfft;
    const double x_mean = (n - 1) / 2.0;
    for (int i = 0; i < n; ++i) segment[i] = (y[i] - (y_mean + slope * (i - x_mean))) * setup.taper[i];
    kiss_fftr(transform, segment, out);
    for (int k = 0; k <= n / 2; ++k) sums[k] += out[k].r * out[k].r + out[k].i * out[k].i;
}

// The variance of x = 0 .. n-1 about its mean, summed in order.
double x_variance_of(int n) {
    const double x_mean = (n - 1) / 2.0;
    double x_variance = 0;
    for (int i = 0; i < n; ++i) x_variance += (i - x_mean) * (i - x_mean);
    return x_variance;
}

// Samples per block of the integer sums below.
constexpr int sum_block = 32;

}  // namespace

const std::vector<double>& WELCH_WORK::raw_density(const double* samples) {
    const int n = setup_.nfft;
    const int64_t step = n - setup_.overlap;
    std::fill(sums_.begin(), sums_.end(), 0.0);
    auto* out = static_cast<kiss_fft_cpx*>(out_);
    // The least-squares line over x = 0 .. n-1: its slope from the
    // covariance of x and y over the variance of x.
    const double x_mean = (n - 1) / 2.0;
    const double x_variance = x_variance_of(n);
    for (int s = 0; s < setup_.segments; ++s) {
        const double* y = samples + s * step;
        double y_mean = 0;
        for (int i = 0; i < n; ++i) y_mean += y[i];
        y_mean /= n;
        double covariance = 0;
        for (int i = 0; i < n; ++i) covariance += (i - x_mean) * (y[i] - y_mean);
        add_segment(y, setup_, y_mean, covariance / x_variance, segment_.data(), static_cast<kiss_fftr_cfg>(transform_),
                    out, sums_.data());
    }
    return finish_density();
}

// The same from counts, with the mean and the covariance of each segment
// taken from running integer sums over the window instead of two passes of
// doubles. The doubles' sums are exact, and so equal to these, while every
// partial sum stays below 2^53 in units of their last bit: the counts are
// within 24 bits (the mean's sum then always is), the segment length is a
// power of two, and a bound on the covariance's partial sums, checked block
// by block, holds. Where any of that fails the doubles are summed as above.
const std::vector<double>& WELCH_WORK::raw_density(const int32_t* counts) {
    const int n = setup_.nfft;
    const int64_t step = n - setup_.overlap;
    const int64_t span = (setup_.segments - 1) * step + n;
    bool exact = setup_.segments > 0 && (n & (n - 1)) == 0 && n % sum_block == 0 && step % sum_block == 0 &&
                 span <= 700000;  // keeps the weighted sums of 24-bit counts within int64
    for (int64_t t = 0; exact && t < span; ++t) exact = counts[t] >= -(1 << 23) && counts[t] <= (1 << 23);
    if (!exact) {
        as_doubles_.assign(counts, counts + std::max<int64_t>(span, 0));
        return raw_density(as_doubles_.data());
    }
    // Per block: the sums before it of y_t and of t y_t, and its extremes.
    const int64_t blocks = span / sum_block;
    block_sums_.assign(static_cast<std::size_t>(2 * (blocks + 1)), 0);
    block_extremes_.resize(static_cast<std::size_t>(2 * blocks));
    for (int64_t b = 0; b < blocks; ++b) {
        int64_t sum = 0, weighted = 0;
        int32_t low = counts[b * sum_block], high = low;
        for (int64_t t = b * sum_block; t < (b + 1) * sum_block; ++t) {
            sum += counts[t];
            weighted += t * counts[t];
            low = std::min(low, counts[t]);
            high = std::max(high, counts[t]);
        }
        block_sums_[2 * (b + 1)] = block_sums_[2 * b] + sum;
        block_sums_[2 * (b + 1) + 1] = block_sums_[2 * b + 1] + weighted;
        block_extremes_[2 * b] = low;
        block_extremes_[2 * b + 1] = high;
    }
    std::fill(sums_.begin(), sums_.end(), 0.0);
    auto* out = static_cast<kiss_fft_cpx*>(out_);
    const double x_mean = (n - 1) / 2.0;
    const double x_variance = x_variance_of(n);
    const int64_t segment_blocks = n / sum_block;
    for (int s = 0; s < setup_.segments; ++s) {
        const int64_t origin = s * step, first = origin / sum_block;
        const int32_t* y = counts + origin;
        // With H_i = 2i - (n-1) = 2 (i - x_mean): the sums over i < k of y
        // and of H_i y, and so the covariance's partial sum times 2n,
        // n sum(H_i y) - S sum(H_i), whose last bit is 1.
        auto sums_before = [&](int64_t k_blocks, int64_t& plain, int64_t& h_weighted) {
            plain = block_sums_[2 * (first + k_blocks)] - block_sums_[2 * first];
            const int64_t weighted = block_sums_[2 * (first + k_blocks) + 1] - block_sums_[2 * first + 1] - origin * plain;
            h_weighted = 2 * weighted - (n - 1) * plain;
        };
        int64_t total = 0, h_total = 0;
        sums_before(segment_blocks, total, h_total);
        const double y_mean = static_cast<double>(total) / n;
        bool bounded = true;
        for (int64_t kb = 0; kb < segment_blocks && bounded; ++kb) {
            int64_t plain = 0, h_weighted = 0;
            sums_before(kb, plain, h_weighted);
            const double k = static_cast<double>(kb * sum_block);
            const double partial = n * static_cast<double>(h_weighted) - static_cast<double>(total) * (k * (k - n));
            const double deviation = std::max(block_extremes_[2 * (first + kb) + 1] - y_mean,
                                              y_mean - block_extremes_[2 * (first + kb)]);
            // Within the block each term is at most |H_i| (n deviation),
            // |H_i| largest at one of its ends; the check keeps a factor of
            // two for its own rounding.
            const double h_largest = std::max(std::fabs(2 * k - (n - 1)), std::fabs(2 * (k + sum_block - 1) - (n - 1)));
            bounded = std::fabs(partial) + sum_block * h_largest * (static_cast<double>(n) * deviation) < 0x1p52;
        }
        double covariance = 0;
        if (bounded) {
            covariance = static_cast<double>(h_total) / 2.0;
        } else {
            for (int i = 0; i < n; ++i) covariance += (i - x_mean) * (y[i] - y_mean);
        }
        add_segment(y, setup_, y_mean, covariance / x_variance, segment_.data(), static_cast<kiss_fftr_cfg>(transform_),
                    out, sums_.data());
    }
    return finish_density();
}

const std::vector<double>& WELCH_WORK::finish_density() {
    const int n = setup_.nfft;
    const double scale = 1.0 / (setup_.rate_hz * setup_.taper_power * setup_.segments);
    const int half = n / 2;
    for (int k = 1; k <= half; ++k) {
        const double one_sided = k == half ? 1.0 : 2.0;
        density_[half - k] = one_sided * sums_[k] * scale;
    }
    return density_;
}

void WELCH_WORK::transform_only(const double* samples, int segments) {
    const int64_t step = setup_.nfft - setup_.overlap;
    auto* out = static_cast<kiss_fft_cpx*>(out_);
    for (int s = 0; s < segments; ++s) {
        std::copy(samples + s * step, samples + s * step + setup_.nfft, segment_.begin());
        kiss_fftr(static_cast<kiss_fftr_cfg>(transform_), segment_.data(), out);
    }
}

std::vector<float> smoothed_db(const PPSD_SETUP& setup, const std::vector<double>& raw,
                               const std::vector<double>& factors) {
    std::vector<double> db(raw.size());
    const double tiny = std::numeric_limits<double>::min();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        double value = factors.empty() ? raw[i] : raw[i] * factors[i];
        if (!(value >= tiny)) value = tiny;
        db[i] = 10 * std::log10(value);
    }
    std::vector<float> smoothed;
    smoothed.reserve(setup.bins.size());
    for (const auto& [low, high] : setup.bin_spans) {
        double sum = 0;
        for (int i = low; i < high; ++i) sum += db[i];
        smoothed.push_back(high > low ? static_cast<float>(sum / (high - low)) : std::numeric_limits<float>::quiet_NaN());
    }
    return smoothed;
}

PPSD_HISTOGRAM empty_histogram(const PPSD_SETUP& setup, const DB_BINS& db) {
    PPSD_HISTOGRAM histogram;
    histogram.db = db;
    histogram.periods = setup.bins;
    histogram.hits.assign(setup.bins.size() * static_cast<std::size_t>(db.count), 0);
    return histogram;
}

void PPSD_HISTOGRAM::add(const std::vector<float>& smoothed) {
    for (std::size_t p = 0; p < smoothed.size() && p < periods.size(); ++p) {
        if (std::isnan(smoothed[p])) continue;
        ++hits[p * db.count + db.bin_of(smoothed[p])];
    }
    ++windows;
}

std::vector<double> PPSD_HISTOGRAM::mode_db() const {
    std::vector<double> mode(periods.size(), std::numeric_limits<double>::quiet_NaN());
    if (windows == 0) return mode;
    for (std::size_t p = 0; p < periods.size(); ++p) {
        int best = 0;
        for (int b = 1; b < db.count; ++b)
            if (at(p, b) > at(p, best)) best = b;
        if (at(p, best) > 0) mode[p] = db.centre(best);
    }
    return mode;
}

std::vector<double> PPSD_HISTOGRAM::percentile_db(double share) const {
    std::vector<double> values(periods.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t p = 0; p < periods.size(); ++p) {
        uint64_t total = 0;
        for (int b = 0; b < db.count; ++b) total += at(p, b);
        if (total == 0) continue;
        // As ObsPy's PPSD.get_percentile: the cumulative shares searched for
        // `share` from the left (from the right for 0, so that empty bins
        // below are passed over), answered with the bin's lower edge.
        uint64_t running = 0;
        for (int b = 0; b < db.count; ++b) {
            running += at(p, b);
            const double cumulative = static_cast<double>(running) / static_cast<double>(total);
            if (share == 0 ? cumulative > share : cumulative >= share) {
                values[p] = db.low_db + b;
                break;
            }
        }
    }
    return values;
}

}  // namespace vesk::qc

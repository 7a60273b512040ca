// The metrics of one channel over one UTC day (00:00 to 24:00), from the
// samples the day holds. Where a metric means what MUSTANG's of the same
// name means, it carries that name and definition (counts, the day's
// samples); the others are this tool's own. A day without samples is a row
// too: 0 % available, one gap of the whole day, no sample statistics.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vesk::qc {

constexpr double no_value = std::numeric_limits<double>::quiet_NaN();

// The 24-bit rails of the recorders.
constexpr int32_t highest_count = 8388607;
constexpr int32_t lowest_count = -8388608;

// Samples that follow one another at the rate: one piece of a block.
struct SAMPLE_RUN {
    int64_t start_us = 0;      // time of its first sample
    int32_t frames = 0;        // samples per 60 s
    int64_t first = 0;         // into DAY_SAMPLES::counts
    int64_t count = 0;
    bool questionable = false; // the block's time was counted, not recorded
};

// What one channel holds of one UTC day, in the order it was read.
struct DAY_SAMPLES {
    int64_t day = 0;  // days since 1970-01-01
    std::vector<int32_t> counts;
    std::vector<SAMPLE_RUN> runs;
    void add(int64_t start_us, int32_t frames, const int32_t* values, int64_t count, bool questionable);
};

struct DAY_METRICS {
    int64_t day = 0;
    int64_t samples = 0;
    // MUSTANG's: the share of the day not in gaps (the missing time at
    // either end of the day counts as a gap; overlaps are ignored).
    double percent_availability = 0;
    // Spacings longer than 1.5 sample intervals, the day's ends included;
    // a gap's length is the spacing less one interval, in seconds.
    int64_t num_gaps = 1;
    double max_gap = 86400;
    // The same test with the sign reversed: a sample earlier than the
    // next expected one by more than half an interval.
    int64_t num_overlaps = 0;
    double max_overlap = 0;
    double sample_min = no_value, sample_max = no_value;
    double sample_mean = no_value;
    double sample_median = no_value;  // the mean of the middle two of an even count
    double sample_rms = no_value;     // MUSTANG's: the population standard deviation
    // MUSTANG's detector: a Hampel filter of 41 samples (|x - median| over
    // 1.4826 times the median absolute deviation) above 10; neighbouring
    // outliers are one spike.
    int64_t num_spikes = 0;
    // This tool's own.
    int64_t clipped_samples = 0;     // at +8388607 or -8388608
    double max_constant_s = 0;       // the longest stretch of one repeated value, in seconds
    double percent_counted_time = 0; // of the day, samples in blocks whose time was counted, not recorded
    int64_t damaged_file_ends = 0;   // files whose walk ended inside them at a block of this day
    // The PPSD's windows of the day: those computed, and those left out
    // because a gap fell in them (or, with zero fill, filled with zeros).
    int64_t psd_windows = 0;
    int64_t psd_windows_with_gaps = 0;
    // MUSTANG's, in acceleration only: per period bin under 1/3 of the rate
    // and within the models' periods, the share of the day's windows below
    // the low noise model (above the high one), averaged over the bins.
    double pct_below_nlnm = no_value, pct_above_nhnm = no_value;

    bool any() const { return samples > 0; }
};

// The metrics of a day's samples (the PPSD's fields are left as they are).
DAY_METRICS day_metrics(const DAY_SAMPLES& samples);

// MUSTANG's spike count over consecutive samples.
int64_t count_spikes(const int32_t* values, int64_t count);

}  // namespace vesk::qc

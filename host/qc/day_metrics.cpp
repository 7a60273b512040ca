// A day's gaps, overlaps, sample statistics, spikes, clipping and stuck
// stretches.
#include "day_metrics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numeric>

#include "sample_times.h"

namespace vesk::qc {

void DAY_SAMPLES::add(int64_t start_us, int32_t frames, const int32_t* values, int64_t count, bool questionable) {
    if (count <= 0) return;
    SAMPLE_RUN run{start_us, frames, static_cast<int64_t>(counts.size()), count, questionable};
    // A piece that goes on where the last one ended extends it.
    if (!runs.empty()) {
        SAMPLE_RUN& last = runs.back();
        if (last.frames == frames && last.questionable == questionable &&
            last.start_us + streams::sample_offset_us(last.count, frames) == start_us &&
            last.first + last.count == run.first) {
            last.count += count;
            counts.insert(counts.end(), values, values + count);
            return;
        }
    }
    runs.push_back(run);
    counts.insert(counts.end(), values, values + count);
}

namespace {

constexpr int hampel_half = 20;  // 41 samples
constexpr double hampel_threshold = 10;
constexpr double mad_scale = 1.4826;

// The 41 samples around the one tested, kept in order as the window slides.
class SORTED_WINDOW {
public:
    void insert(int32_t value) {
        const auto at = std::upper_bound(values_.begin(), values_.begin() + size_, value);
        std::memmove(&*at + 1, &*at, static_cast<std::size_t>(values_.begin() + size_ - at) * sizeof(int32_t));
        *at = value;
        ++size_;
    }
    void erase(int32_t value) {
        const auto at = std::lower_bound(values_.begin(), values_.begin() + size_, value);
        std::memmove(&*at, &*at + 1, static_cast<std::size_t>(values_.begin() + size_ - at - 1) * sizeof(int32_t));
        --size_;
    }
    double median() const { return values_[size_ / 2]; }
    // The median of |x - median| over the window: the middle one of the
    // distances, met by walking outward from the median.
    double median_deviation() const {
        const int middle = size_ / 2;
        const double m = values_[middle];
        int low = middle - 1, high = middle + 1;
        double distance = 0;
        for (int taken = 1; taken <= middle; ++taken) {
            const double below = low >= 0 ? m - values_[low] : INFINITY;
            const double above = high < size_ ? values_[high] - m : INFINITY;
            if (below <= above) distance = below, --low;
            else distance = above, ++high;
        }
        return distance;
    }

private:
    std::array<int32_t, 2 * hampel_half + 2> values_{};
    int size_ = 0;
};

// The longest run of one value in consecutive samples.
int64_t longest_constant(const int32_t* values, int64_t count) {
    int64_t longest = count > 0 ? 1 : 0, run = 1;
    for (int64_t i = 1; i < count; ++i) {
        run = values[i] == values[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

int64_t count_spikes(const int32_t* values, int64_t count) {
    if (count < 2 * hampel_half + 1) return 0;
    SORTED_WINDOW window;
    for (int i = 0; i < 2 * hampel_half + 1; ++i) window.insert(values[i]);
    int64_t spikes = 0;
    bool in_spike = false;
    for (int64_t centre = hampel_half; centre + hampel_half < count; ++centre) {
        if (centre > hampel_half) {
            window.erase(values[centre - hampel_half - 1]);
            window.insert(values[centre + hampel_half]);
        }
        const double median = window.median();
        const double distance = std::fabs(values[centre] - median);
        bool outlier = false;
        // Most samples lie near the median: the deviation is only needed
        // for those that might be outliers.
        if (distance > 0) {
            const double deviation = window.median_deviation();
            outlier = deviation > 0 && distance / (mad_scale * deviation) > hampel_threshold;
        }
        if (outlier && !in_spike) ++spikes;
        in_spike = outlier;
    }
    return spikes;
}

DAY_METRICS day_metrics(const DAY_SAMPLES& samples) {
    DAY_METRICS m;
    m.day = samples.day;
    m.samples = static_cast<int64_t>(samples.counts.size());
    if (m.samples == 0) return m;
    const int64_t day_start = samples.day * streams::day_us;
    const int64_t day_end = day_start + streams::day_us;

    std::vector<std::size_t> order(samples.runs.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return samples.runs[a].start_us < samples.runs[b].start_us; });

    // Gaps and overlaps against the latest sample so far, the day's
    // start and end included.
    double gap_total_s = 0;
    m.num_gaps = 0;
    m.max_gap = 0;
    auto note_spacing = [&](double spacing_s, double interval_s) {
        const double gap = spacing_s - interval_s;
        if (gap > 0.5 * interval_s) {
            ++m.num_gaps;
            m.max_gap = std::max(m.max_gap, gap);
            gap_total_s += gap;
        } else if (-gap > 0.5 * interval_s) {
            ++m.num_overlaps;
            m.max_overlap = std::max(m.max_overlap, -gap);
        }
    };
    int64_t latest_us = 0;
    double latest_interval_s = 0;
    double counted_s = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const SAMPLE_RUN& run = samples.runs[order[i]];
        const double interval_s = 60.0 / run.frames;
        if (i == 0) note_spacing((run.start_us - day_start) / 1e6 + interval_s, interval_s);
        else note_spacing((run.start_us - latest_us) / 1e6, interval_s);
        const int64_t end_us = run.start_us + streams::sample_offset_us(run.count - 1, run.frames);
        if (i == 0 || end_us > latest_us) latest_us = end_us, latest_interval_s = interval_s;
        if (run.questionable) counted_s += run.count * interval_s;
    }
    note_spacing((day_end - latest_us) / 1e6, latest_interval_s);
    m.percent_availability = std::clamp(100.0 - 100.0 * gap_total_s / 86400.0, 0.0, 100.0);
    m.percent_counted_time = std::min(100.0, 100.0 * counted_s / 86400.0);

    const std::vector<int32_t>& counts = samples.counts;
    const auto [low, high] = std::minmax_element(counts.begin(), counts.end());
    m.sample_min = *low;
    m.sample_max = *high;
    double sum = 0;
    for (const int32_t value : counts) sum += value;
    m.sample_mean = sum / m.samples;
    double squares = 0;
    for (const int32_t value : counts) squares += (value - m.sample_mean) * (value - m.sample_mean);
    m.sample_rms = std::sqrt(squares / m.samples);
    for (const int32_t value : counts) m.clipped_samples += value == highest_count || value == lowest_count;
    {
        std::vector<int32_t> sorted = counts;
        const std::size_t middle = sorted.size() / 2;
        std::nth_element(sorted.begin(), sorted.begin() + middle, sorted.end());
        double median = sorted[middle];
        if (sorted.size() % 2 == 0) {
            const int32_t below = *std::max_element(sorted.begin(), sorted.begin() + middle);
            median = (median + below) / 2.0;
        }
        m.sample_median = median;
    }

    // Spikes and stuck stretches over samples that follow one another in
    // time: the runs in time order, joined where one goes on from the last.
    std::vector<int32_t> stretch;
    int64_t longest = 0;
    double longest_s = 0;
    auto end_stretch = [&](double interval_s) {
        m.num_spikes += count_spikes(stretch.data(), static_cast<int64_t>(stretch.size()));
        const int64_t constant = longest_constant(stretch.data(), static_cast<int64_t>(stretch.size()));
        if (constant > longest) longest = constant, longest_s = constant * interval_s;
        stretch.clear();
    };
    int64_t expected_us = 0;
    int32_t frames = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const SAMPLE_RUN& run = samples.runs[order[i]];
        const double interval_us = 60e6 / run.frames;
        if (i > 0 && (run.frames != frames || std::fabs(static_cast<double>(run.start_us - expected_us)) > 0.5 * interval_us))
            end_stretch(60.0 / frames);
        stretch.insert(stretch.end(), counts.begin() + run.first, counts.begin() + run.first + run.count);
        expected_us = run.start_us + streams::sample_offset_us(run.count, run.frames);
        frames = run.frames;
    }
    end_stretch(60.0 / frames);
    m.max_constant_s = longest_s;
    return m;
}

}  // namespace vesk::qc

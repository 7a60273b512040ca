// A day's gaps, overlaps, sample statistics, spikes, clipping and stuck
// stretches.
#include "day_metrics.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <numeric>
#include <utility>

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
constexpr int hampel_size = 2 * hampel_half + 1;
constexpr double hampel_threshold = 10;
constexpr double mad_scale = 1.4826;

// The 41 samples around the one tested, kept in order as the window slides:
// each step takes out the oldest value and puts in the newest by moving the
// values between their two places one slot. Sentinels at both ends let the
// counts run over whole groups of four slots.
class SORTED_WINDOW {
public:
    explicit SORTED_WINDOW(const int32_t* values) {
        std::fill(slots_.begin(), slots_.begin() + first, std::numeric_limits<int32_t>::min());
        std::copy(values, values + hampel_size, slots_.begin() + first);
        std::sort(slots_.begin() + first, slots_.begin() + first + hampel_size);
        std::fill(slots_.begin() + first + hampel_size, slots_.end(), std::numeric_limits<int32_t>::max());
    }
    void replace(int32_t old_value, int32_t new_value) {
        // The slots below each value from slot 4 on (the last low sentinel
        // among them unless the value is the lowest there is), four at a
        // time over the 44 slots that hold the values.
        const LANES old_lanes = LANES{} + old_value, new_lanes = LANES{} + new_value;
        LANES below_old{}, below_new{};
        for (int i = first - 1; i < first - 1 + 44; i += 4) {
            const LANES four = load(i);
            below_old += four < old_lanes;  // -1 where true
            below_new += four < new_lanes;
        }
        const int at = std::max(first, first - 1 - (below_old[0] + below_old[1] + below_old[2] + below_old[3]));
        const int under_new = std::max(first, first - 1 - (below_new[0] + below_new[1] + below_new[2] + below_new[3]));
        // The values between the two places move one slot towards the old
        // value's place.
        if (new_value > old_value) {
            const int to = under_new - 1;
            std::memmove(&slots_[at], &slots_[at + 1], static_cast<std::size_t>(to - at) * sizeof(int32_t));
            slots_[to] = new_value;
        } else {
            const int to = under_new;
            std::memmove(&slots_[to + 1], &slots_[to], static_cast<std::size_t>(at - to) * sizeof(int32_t));
            slots_[to] = new_value;
        }
    }
    // The value of rank `rank` (0 the smallest).
    int32_t at(int rank) const { return slots_[first + rank]; }
    double median() const { return at(hampel_half); }
    // The median of |x - median| over the window: the middle one of the
    // distances, met by walking outward from the median.
    double median_deviation() const {
        const int middle = hampel_half;
        const double m = at(middle);
        int low = middle - 1, high = middle + 1;
        double distance = 0;
        for (int taken = 1; taken <= middle; ++taken) {
            const double below = low >= 0 ? m - at(low) : INFINITY;
            const double above = high < hampel_size ? at(high) - m : INFINITY;
            if (below <= above) distance = below, --low;
            else distance = above, ++high;
        }
        return distance;
    }
    // A floor under median_deviation() from three ranks alone: the 21
    // values nearest the median are 21 neighbours in order, which reach
    // down to rank 10 or up to rank 30.
    double deviation_floor() const {
        const double m = median();
        return std::min(m - at(hampel_half / 2), at(hampel_half + hampel_half / 2) - m);
    }

private:
    using LANES = int32_t __attribute__((vector_size(16)));
    LANES load(int slot) const {
        LANES four;
        std::memcpy(&four, &slots_[slot], sizeof four);
        return four;
    }

    static constexpr int first = 5;  // the slot of the smallest value
    // Low sentinels, the 41 values in order, high sentinels.
    std::array<int32_t, 56> slots_{};
};

// The quick test ahead of the sorted window. Over a block of centres the
// samples are put in 32 buckets of one width (a power of two) around the
// block's middle, and a count of the window's samples at or below each
// bucket slides with the centre, sixteen bytes at a time. The buckets of the
// window's ranks 10, 20 and 31 then bound its median from both sides and
// its median absolute deviation from below (the 21 samples nearest the
// median reach down to rank 10 or up to rank 31); a sample within 14 such
// floors of every median its bucket allows is no outlier, and where ranks 10
// to 31 share a bucket one value wide the deviation is 0. Only the samples
// these bounds cannot settle go to the sorted window.
class BUCKET_COUNTS {
public:
    static constexpr int edges = 32;
    BUCKET_COUNTS() {
        for (int q = 0; q <= edges; ++q)
            for (int e = 0; e < edges; ++e) steps_[q][e] = e >= q ? 1 : 0;
    }
    // Buckets for the samples from `first` to `last` (exclusive), centred
    // on their mean, wide enough for 1.2 mean absolute deviations each way
    // (finer buckets settle more samples; those outside fall in the two
    // open buckets at the ends).
    void place(const int32_t* first, const int32_t* last) {
        const int64_t n = last - first;
        int64_t sum = 0;
        int32_t lowest = first[0], highest = first[0];
        for (int64_t i = 0; i < n; ++i) {
            sum += first[i];
            lowest = std::min(lowest, first[i]);
            highest = std::max(highest, first[i]);
        }
        const int64_t mean = sum / n;
        int64_t spread = 0;
        for (int64_t i = 0; i < n; ++i) spread += std::abs(first[i] - mean);
        // 2.4 mean deviations over the 31 buckets between the edges.
        const int64_t wanted = spread * 24 / (10 * (edges - 1) * n);
        shift_ = 0;
        while ((int64_t{1} << shift_) < wanted) ++shift_;
        width_ = int64_t{1} << shift_;
        base_ = mean - (edges - 1) * width_ / 2;
        buckets_.resize(static_cast<std::size_t>(n));
        uint8_t* buckets = buckets_.data();
        if (base_ >= std::numeric_limits<int32_t>::min() && highest - base_ <= std::numeric_limits<int32_t>::max() &&
            lowest - base_ >= std::numeric_limits<int32_t>::min()) {
            // The same in 32 bits, where every difference fits: four
            // samples at a time.
            const int32_t base = static_cast<int32_t>(base_);
            const int shift = shift_;
            for (int64_t i = 0; i < n; ++i) {
                const int32_t d = std::max(first[i] - base, -1);
                buckets[i] = static_cast<uint8_t>(std::min(edges, (d >> shift) + 1));
            }
        } else {
            for (int64_t i = 0; i < n; ++i) {
                const int64_t d = std::max<int64_t>(first[i] - base_, -1);
                buckets[i] = static_cast<uint8_t>(std::min<int64_t>(edges, (d >> shift_) + 1));
            }
        }
    }
    // The counts of the window of samples from `at` to `at` + 41 (into the
    // samples placed).
    void start(std::size_t at) {
        low_ = high_ = _mm_setzero_si128();
        for (std::size_t i = at; i < at + hampel_size; ++i) add(buckets_[i]);
    }
    // The window one sample on: the sample at `leaving` out, at `entering` in.
    void slide(std::size_t leaving, std::size_t entering) {
        add(buckets_[entering]);
        const uint8_t* s = steps_[buckets_[leaving]];
        low_ = _mm_sub_epi8(low_, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        high_ = _mm_sub_epi8(high_, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)));
    }
    // True where the bounds show that `value` at the window's centre is no
    // outlier.
    bool settles(int32_t value) const {
        const int b10 = bucket_of_rank(10), b20 = bucket_of_rank(20), b31 = bucket_of_rank(31);
        if (b20 == 0 || b20 == edges) return false;  // the median in an open bucket
        if (b10 == b31 && width_ == 1) return true;    // ranks 10 to 31 one value: deviation 0
        const int k = std::min(b20 - 1 - b10, b31 - b20 - 1);
        if (k < 0) return false;
        const int64_t floor = k * width_ + 1;
        const int64_t low = base_ + (b20 - 1) * width_, high = low + width_ - 1;
        const int64_t farthest = std::max(value - low, high - value);
        return farthest <= 14 * floor;
    }

private:
    void add(uint8_t bucket) {
        const uint8_t* s = steps_[bucket];
        low_ = _mm_add_epi8(low_, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s)));
        high_ = _mm_add_epi8(high_, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16)));
    }
    // The bucket of the sample of rank `rank`: the number of edges with at
    // most `rank` samples at or below them.
    int bucket_of_rank(int rank) const {
        const __m128i limit = _mm_set1_epi8(static_cast<char>(rank + 1));
        const uint32_t below = static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(limit, low_))) |
                               static_cast<uint32_t>(_mm_movemask_epi8(_mm_cmpgt_epi8(limit, high_))) << 16;
        return __builtin_ctzll(~static_cast<uint64_t>(below));
    }

    alignas(16) uint8_t steps_[edges + 1][edges];  // steps_[q][e]: 1 where a sample of bucket q is at or below edge e
    std::vector<uint8_t> buckets_;
    int64_t base_ = 0, width_ = 1;
    int shift_ = 0;
    __m128i low_{}, high_{};  // the counts at edges 0-15 and 16-31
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

// The values of ranks `rank` and `rank` + 1 (0 the smallest) among `count`
// values from `low` to `high`: those nth_element would put there (the
// second is the first again where rank + 1 is past the end). A tally over
// at most 65536 groups of equal width from `low` finds their groups (of one
// value each where the range is that narrow, as for most channels); those
// groups alone are then ordered.
std::pair<int32_t, int32_t> values_of_ranks(const int32_t* values, int64_t count, int64_t rank, int32_t low,
                                            int32_t high) {
    const uint32_t range = static_cast<uint32_t>(high) - static_cast<uint32_t>(low);
    int shift = 0;
    while ((range >> shift) >= (1u << 16)) ++shift;
    auto group = [&](int32_t value) { return (static_cast<uint32_t>(value) - static_cast<uint32_t>(low)) >> shift; };
    std::vector<uint32_t> tally((range >> shift) + 1, 0);
    for (int64_t i = 0; i < count; ++i) ++tally[group(values[i])];
    const int64_t next_rank = std::min(rank + 1, count - 1);
    // The group of each rank, and its rank within the group.
    auto find = [&](int64_t r) {
        uint32_t chosen = 0;
        while (r >= tally[chosen]) r -= tally[chosen++];
        return std::pair<uint32_t, int64_t>{chosen, r};
    };
    const auto [first_group, first_rank] = find(rank);
    const auto [second_group, second_rank] = find(next_rank);
    if (shift == 0)
        return {static_cast<int32_t>(static_cast<uint32_t>(low) + first_group),
                static_cast<int32_t>(static_cast<uint32_t>(low) + second_group)};
    // Both groups' members in order of group, so that a rank within the
    // second group counts after the first's members.
    std::vector<int32_t> members;
    members.reserve(tally[first_group] + (second_group != first_group ? tally[second_group] : 0));
    for (int64_t i = 0; i < count; ++i)
        if (group(values[i]) == first_group) members.push_back(values[i]);
    const std::size_t second_from = second_group != first_group ? members.size() : 0;
    if (second_group != first_group)
        for (int64_t i = 0; i < count; ++i)
            if (group(values[i]) == second_group) members.push_back(values[i]);
    const auto first_end = members.begin() + (second_group != first_group ? second_from : members.size());
    std::nth_element(members.begin(), members.begin() + first_rank, first_end);
    const int32_t first_value = members[static_cast<std::size_t>(first_rank)];
    if (second_group == first_group) {
        std::nth_element(members.begin(), members.begin() + second_rank, members.end());
        return {first_value, members[static_cast<std::size_t>(second_rank)]};
    }
    std::nth_element(members.begin() + second_from, members.begin() + second_from + second_rank, members.end());
    return {first_value, members[second_from + static_cast<std::size_t>(second_rank)]};
}

}  // namespace

int64_t count_spikes(const int32_t* values, int64_t count) {
    if (count < hampel_size) return 0;
    constexpr int64_t block = 64;
    BUCKET_COUNTS buckets;
    // The sorted window, brought to a centre only when the buckets leave
    // it open: slid there when it is near, sorted anew otherwise.
    SORTED_WINDOW window(values);
    int64_t window_centre = hampel_half;
    int64_t spikes = 0;
    bool in_spike = false;
    const int64_t last_centre = count - 1 - hampel_half;
    for (int64_t from = hampel_half; from <= last_centre; from += block) {
        const int64_t to = std::min(last_centre + 1, from + block);
        const int32_t* first = values + from - hampel_half;
        buckets.place(first, values + to + hampel_half);
        buckets.start(0);
        for (int64_t centre = from; centre < to; ++centre) {
            const std::size_t at = static_cast<std::size_t>(centre - from);
            if (centre > from) buckets.slide(at - 1, at + 2 * hampel_half);
            bool outlier = false;
            if (!buckets.settles(values[centre])) {
                if (centre < window_centre || centre - window_centre > 2 * hampel_size) {
                    window = SORTED_WINDOW(values + centre - hampel_half);
                    window_centre = centre;
                }
                for (; window_centre < centre; ++window_centre)
                    window.replace(values[window_centre - hampel_half], values[window_centre + hampel_half + 1]);
                const double median = window.median();
                const double distance = std::fabs(values[centre] - median);
                // Most samples lie well within 14 floors of the median, where the
                // ratio to the deviation cannot pass 10; only the others need the
                // deviation itself.
                if (distance > 0 && !(distance <= 14.0 * window.deviation_floor())) {
                    const double deviation = window.median_deviation();
                    outlier = deviation > 0 && distance / (mad_scale * deviation) > hampel_threshold;
                }
            }
            if (outlier && !in_spike) ++spikes;
            in_spike = outlier;
        }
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
    // The extremes by value alone (minmax_element's positions keep it
    // from running over several samples at a time).
    int32_t low = counts[0], high = counts[0];
    for (const int32_t value : counts) {
        low = std::min(low, value);
        high = std::max(high, value);
    }
    m.sample_min = low;
    m.sample_max = high;
    double sum = 0;
    // While every partial sum is below 2^53 the sum of the doubles is exact,
    // and the same as the sum in integers.
    const double largest = std::max(std::fabs(m.sample_min), std::fabs(m.sample_max));
    if (largest * static_cast<double>(m.samples) < 0x1p53) {
        int64_t whole = 0;
        for (const int32_t value : counts) whole += value;
        sum = static_cast<double>(whole);
    } else {
        for (const int32_t value : counts) sum += value;
    }
    m.sample_mean = sum / m.samples;
    double squares = 0;
    for (const int32_t value : counts) squares += (value - m.sample_mean) * (value - m.sample_mean);
    m.sample_rms = std::sqrt(squares / m.samples);
    for (const int32_t value : counts) m.clipped_samples += value == highest_count || value == lowest_count;
    {
        // The middle value, or the mean of the two middle values.
        const int64_t middle = (m.samples - 1) / 2;
        const auto [lower, upper] = values_of_ranks(counts.data(), m.samples, middle, low, high);
        m.sample_median = m.samples % 2 == 0 ? (static_cast<double>(upper) + static_cast<double>(lower)) / 2.0 : lower;
    }

    // Spikes and stuck stretches over samples that follow one another in
    // time: the runs in time order, joined where one goes on from the last.
    // A stretch whose runs lie one after another in `counts` too (a day
    // read in order) is taken where it lies; others are gathered.
    std::vector<int32_t> stretch;
    int64_t stretch_first = 0, stretch_count = 0;
    bool gathered = false;
    int64_t longest = 0;
    double longest_s = 0;
    auto end_stretch = [&](double interval_s) {
        const int32_t* values = gathered ? stretch.data() : counts.data() + stretch_first;
        m.num_spikes += count_spikes(values, stretch_count);
        const int64_t constant = longest_constant(values, stretch_count);
        if (constant > longest) longest = constant, longest_s = constant * interval_s;
        stretch.clear();
        stretch_count = 0;
        gathered = false;
    };
    auto extend_stretch = [&](const SAMPLE_RUN& run) {
        if (stretch_count == 0) {
            stretch_first = run.first;
        } else if (!gathered && stretch_first + stretch_count != run.first) {
            stretch.assign(counts.begin() + stretch_first, counts.begin() + stretch_first + stretch_count);
            gathered = true;
        }
        if (gathered) stretch.insert(stretch.end(), counts.begin() + run.first, counts.begin() + run.first + run.count);
        stretch_count += run.count;
    };
    int64_t expected_us = 0;
    int32_t frames = 0;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const SAMPLE_RUN& run = samples.runs[order[i]];
        const double interval_us = 60e6 / run.frames;
        if (i > 0 && (run.frames != frames || std::fabs(static_cast<double>(run.start_us - expected_us)) > 0.5 * interval_us))
            end_stretch(60.0 / frames);
        extend_stretch(run);
        expected_us = run.start_us + streams::sample_offset_us(run.count, run.frames);
        frames = run.frames;
    }
    end_stretch(60.0 / frames);
    m.max_constant_s = longest_s;
    return m;
}

}  // namespace vesk::qc

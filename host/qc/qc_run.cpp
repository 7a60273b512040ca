// Reading a station day by day, and the pool over stations.
#include "qc_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "noise_models.h"
#include "sample_times.h"
#include "station_feed.h"

namespace vesk::qc {

// Picks the days to report, reads each station's samples into one buffer per stream and day, and
// turns every closed day into metrics and PPSD windows. campaign_qc hands station indexes to a
// pool of threads, and each station gets a reader of its own, so day buffers are not shared
// between threads. Inside a reader, data goes from the feed to an open day, through finish_day and
// add_windows, and into the done map; from then on samples for that day are passed over.
std::pair<int64_t, int64_t> campaign_days(const mseed::CONVERT_PLAN& plan, int64_t start_us, int64_t end_us,
                                          bool start_given, bool end_given) {
    // first > last marks that there are no days. Without stream days the pair stays that way
    // through the clamps below, as first can only rise from 1 and last only fall from 0.
    int64_t first = 1, last = 0;
    for (const mseed::PLANNED_STREAM& stream : plan.streams)
        if (!stream.days.empty()) {
            if (first > last) first = *stream.days.begin(), last = *stream.days.rbegin();
            first = std::min(first, *stream.days.begin());
            last = std::max(last, *stream.days.rbegin());
        }
    if (start_given && end_given) return {streams::utc_day(start_us), streams::utc_day(end_us)};
    if (start_given) first = std::max(first, streams::utc_day(start_us));
    if (end_given) last = std::min(last, streams::utc_day(end_us));
    return {first, last};
}

namespace {

// What a station's reading keeps per stream.
struct STREAM_STATE {
    CHANNEL_QC channel;
    std::map<int64_t, DAY_METRICS> done;   // by day
    std::map<int64_t, DAY_SAMPLES> open;   // by day, still being read
    std::map<int32_t, std::unique_ptr<PPSD_SETUP>> setups;  // by frames per block
    std::map<int32_t, std::unique_ptr<WELCH_WORK>> welch;   // by frames per block, on setups' entries
    bool histogram_made = false;
};

class STATION_READER {
public:
    STATION_READER(const mseed::CONVERT_PLAN& plan, int station, const QC_OPTIONS& options)
        : plan_(plan), station_(station), options_(options) {}

    STATION_QC run();

private:
    void finish_day(STREAM_STATE& state, DAY_SAMPLES& samples);
    void add_windows(STREAM_STATE& state, const DAY_SAMPLES& samples, DAY_METRICS& metrics);

    const mseed::CONVERT_PLAN& plan_;
    int station_;
    const QC_OPTIONS& options_;
    // Day-sized buffers kept from day to day and channel to channel, so
    // that a day's tens of megabytes are not mapped and zeroed afresh: the
    // samples of finished days, and the day laid out in slots.
    std::vector<std::vector<int32_t>> spare_counts_;
    std::vector<int32_t> slot_values_;
    std::vector<uint8_t> slot_filled_;
};

// Cuts the day into windows that each lie within the UTC day, so none spans midnight. The rate of
// the first run stands for the day, which must hold at least one run. frames counts samples per
// minute: 6000 is 100 Hz and makes 8640000 slots.
void STATION_READER::add_windows(STREAM_STATE& state, const DAY_SAMPLES& samples, DAY_METRICS& metrics) {
    const int32_t frames = samples.runs.front().frames;
    auto& setup_slot = state.setups[frames];
    if (!setup_slot) setup_slot = std::make_unique<PPSD_SETUP>(ppsd_setup(frames / 60.0, options_.window_s));
    const PPSD_SETUP& setup = *setup_slot;
    CHANNEL_QC& channel = state.channel;
    // The unit settled here holds for the channel's whole result: one that starts in counts stays
    // in counts even if a later day has a response, since one histogram cannot mix the two.
    if (!state.histogram_made) {
        // The channel's rate and unit are those of its first day with samples.
        std::optional<PSD_RESPONSE> response;
        if (options_.responses) response = options_.responses(channel.name, samples.day);
        channel.acceleration = response.has_value();
        channel.rate_hz = frames / 60.0;
        channel.ppsd = empty_histogram(setup, channel.acceleration ? acceleration_db_bins : count_db_bins);
        state.histogram_made = true;
    }
    // A day at another rate keeps its day metrics but adds no windows, as the histogram was laid
    // out for the first rate.
    if (channel.rate_hz != frames / 60.0 || setup.window_samples <= 0 || setup.nfft < 2) return;
    std::vector<double> factors;
    if (channel.acceleration) {
        const std::optional<PSD_RESPONSE> response = options_.responses(channel.name, samples.day);
        if (!response) return;  // a day outside every epoch of the channel's response
        factors = response_factors(setup, *response);
    }

    // The day as slots of one sample each, from 00:00.
    const int64_t day_start = samples.day * streams::day_us;
    const int64_t slots = static_cast<int64_t>(frames) * 1440;
    // A day read whole in one run is taken where it lies; any other is
    // laid out in slots, its gaps zero.
    const int32_t* values = nullptr;
    // Stays null when the day has no gaps; the window loop then takes every window as fully held.
    const uint8_t* filled = nullptr;
    int64_t first_filled = -1, last_filled = -1;
    if (samples.runs.size() == 1 && samples.runs[0].frames == frames && samples.runs[0].start_us == day_start &&
        samples.runs[0].count >= slots) {
        values = samples.counts.data() + samples.runs[0].first;
        first_filled = 0, last_filled = slots - 1;
    } else {
        slot_values_.assign(static_cast<std::size_t>(slots), 0);
        slot_filled_.assign(static_cast<std::size_t>(slots), 0);
        for (const SAMPLE_RUN& run : samples.runs) {
            // Samples at another rate do not fit these slots, so their time counts as a gap.
            if (run.frames != frames) continue;
            // Rounds to the nearest slot: at 6000 frames a minute, a run starting 10004 us into
            // the day gives (60024000 + 30000000) / 60000000 = 1.
            const int64_t first_slot = ((run.start_us - day_start) * frames + 30000000) / 60000000;
            // Clips the run to the day: 2000 samples from slot 8639000 of 8640000 keep their first
            // 1000. Where runs overlap, the later one in the list overwrites the earlier.
            const int64_t from = std::max<int64_t>(0, -first_slot);
            const int64_t to = std::min<int64_t>(run.count, slots - first_slot);
            if (from >= to) continue;
            std::copy(samples.counts.begin() + run.first + from, samples.counts.begin() + run.first + to,
                      slot_values_.begin() + first_slot + from);
            std::fill(slot_filled_.begin() + first_slot + from, slot_filled_.begin() + first_slot + to, 1);
            if (first_filled < 0 || first_slot + from < first_filled) first_filled = first_slot + from;
            last_filled = std::max(last_filled, first_slot + to - 1);
        }
        values = slot_values_.data();
        filled = slot_filled_.data();
    }

    const int64_t length = setup.window_samples;
    // Scales with the window, so a shorter window keeps the same relative overlap. The cast cuts
    // to whole samples and may give 0, which the loop condition catches; without that check the
    // loop would never advance.
    const int64_t step = static_cast<int64_t>(frames / 60.0 * options_.window_s * (ppsd_step_s / ppsd_window_s));
    auto& work_slot = state.welch[frames];
    if (!work_slot) work_slot = std::make_unique<WELCH_WORK>(setup);
    WELCH_WORK& work = *work_slot;
    // Per period bin: the windows below the low model and above the high one.
    std::vector<int64_t> below(setup.bins.size(), 0), above(setup.bins.size(), 0);
    for (int64_t start = 0; start + length <= slots && step > 0; start += step) {
        const int64_t held = filled == nullptr ? length : std::count(filled + start, filled + start + length, uint8_t{1});
        if (held == 0) continue;
        if (held < length) {
            // Only a window within the day's data has a gap in it; one
            // reaching past the data's first or last sample is not covered.
            if (start < first_filled || start + length - 1 > last_filled) continue;
            ++metrics.psd_windows_with_gaps;
            if (!options_.zero_fill) continue;
        }
        const std::vector<float> db = smoothed_db(setup, work.raw_density(values + start), factors);
        channel.ppsd.add(db);
        if (channel.acceleration)
            for (std::size_t p = 0; p < db.size(); ++p) {
                const double period = setup.bins[p].centre_s;
                // Each comparison adds 0 or 1. Where the model gives NaN the comparison is false
                // and nothing is added.
                below[p] += db[p] < low_noise_db(period);
                above[p] += db[p] > high_noise_db(period);
            }
        channel.windows.push_back({day_start + streams::sample_offset_us(start, frames), db});
        ++metrics.psd_windows;
    }
    if (channel.acceleration && metrics.psd_windows > 0) {
        double below_sum = 0, above_sum = 0;
        int used = 0;
        for (std::size_t p = 0; p < setup.bins.size(); ++p) {
            const double period = setup.bins[p].centre_s;
            // Leaves out bins at or above a third of the sample rate and those the low noise model
            // does not cover: at 100 Hz a period of 0.02 s (50 Hz) is dropped, while one of 0.05 s
            // (20 Hz) passes the rate test.
            if (1.0 / period >= channel.rate_hz / 3 || std::isnan(low_noise_db(period))) continue;
            // Each bin's share of windows, averaged over the bins: with 40 windows, 10 below in
            // one bin and 30 in another give 25 and 75, so 50 percent.
            below_sum += 100.0 * below[p] / metrics.psd_windows;
            above_sum += 100.0 * above[p] / metrics.psd_windows;
            ++used;
        }
        if (used > 0) metrics.pct_below_nlnm = below_sum / used, metrics.pct_above_nhnm = above_sum / used;
    }
}

// add_windows fills in the window fields of metrics, so the copy into done must come after it. The
// sample buffer is emptied but keeps its capacity and goes to the spares, so the caller must not
// use samples afterwards.
void STATION_READER::finish_day(STREAM_STATE& state, DAY_SAMPLES& samples) {
    DAY_METRICS metrics = day_metrics(samples);
    if (metrics.any()) add_windows(state, samples, metrics);
    state.done[samples.day] = metrics;
    samples.counts.clear();
    spare_counts_.push_back(std::move(samples.counts));
}

STATION_QC STATION_READER::run() {
    const mseed::PLANNED_STATION& planned = plan_.stations[station_];
    STATION_QC result;
    result.code = planned.code;
    std::map<int, STREAM_STATE> states;  // by stream index
    for (const int s : planned.streams) {
        STREAM_STATE& state = states[s];
        state.channel.name = plan_.streams[s].name;
        state.channel.target = plan_.streams[s].name.text() + ".D";
    }
    std::vector<mseed::FILE_RESULT> files(plan_.files.size());
    mseed::STATION_FEED feed(plan_, station_, true, 1 << 16, options_.start_us, options_.end_us, files);
    std::map<int, int64_t> last_day_of_file;
    mseed::PIECE piece;
    while (feed.next(piece)) {
        if (piece.day < options_.first_day || piece.day > options_.last_day) continue;
        const int64_t start_us = piece.block_time_us + streams::sample_offset_us(piece.first, piece.frames);
        for (int c = 0; c < piece.channels; ++c) {
            const int stream = (*piece.streams)[c];
            if (stream < 0) continue;
            STREAM_STATE& state = states[stream];
            if (state.done.count(piece.day) != 0) continue;  // a day already finished: read again by an overlap
            DAY_SAMPLES& day = state.open[piece.day];
            // A whole day's samples at the piece's rate, held without regrowing.
            if (day.counts.capacity() == 0 && !spare_counts_.empty()) {
                day.counts = std::move(spare_counts_.back());
                spare_counts_.pop_back();
            }
            if (day.counts.empty()) day.counts.reserve(static_cast<std::size_t>(piece.frames) * 1440);
            day.day = piece.day;
            day.add(start_us, piece.frames, piece.channel_counts(c), piece.count, piece.questionable);
        }
        last_day_of_file[piece.file] = piece.day;
        // Days two behind the newest piece are done: files follow in time.
        for (auto& [stream, state] : states)
            while (!state.open.empty() && state.open.begin()->first < piece.day - 1) {
                finish_day(state, state.open.begin()->second);
                state.open.erase(state.open.begin());
            }
    }
    // Closes the days still open when the feed ends. The damage count below looks days up in done
    // and so depends on this.
    for (auto& [stream, state] : states)
        for (auto& [day, samples] : state.open) finish_day(state, samples);

    for (const int f : planned.files) {
        const mseed::FILE_RESULT& file = files[f];
        if (!file.error.empty()) result.errors.push_back(plan_.files[f].path + ": " + file.error);
        // The file was read but its walk stopped before the end. The damage is counted on the last
        // campaign day that a piece of the file gave, for each stream of the station that has that
        // day in done.
        const bool cut = file.read && file.end != WALK_END::end_of_file && file.end != WALK_END::none;
        const auto last = last_day_of_file.find(f);
        if (!cut || last == last_day_of_file.end()) continue;
        for (auto& [stream, state] : states) {
            const auto day = state.done.find(last->second);
            if (day != state.done.end()) ++day->second.damaged_file_ends;
        }
    }
    for (const int s : planned.streams) {
        STREAM_STATE& state = states[s];
        // A day without samples gets default metrics, so days holds one entry per campaign day, at
        // index day - first_day.
        for (int64_t day = options_.first_day; day <= options_.last_day; ++day) {
            const auto found = state.done.find(day);
            DAY_METRICS metrics;
            metrics.day = day;
            state.channel.days.push_back(found != state.done.end() ? found->second : metrics);
        }
        result.channels.push_back(std::move(state.channel));
    }
    return result;
}

}  // namespace

STATION_QC station_qc(const mseed::CONVERT_PLAN& plan, int station, const QC_OPTIONS& options) {
    return STATION_READER(plan, station, options).run();
}

std::vector<STATION_QC> campaign_qc(const mseed::CONVERT_PLAN& plan, const QC_OPTIONS& options,
                                    const std::function<void(int64_t done, int64_t total)>& progress,
                                    const std::atomic<bool>* stop) {
    const int64_t total = static_cast<int64_t>(plan.stations.size());
    std::vector<STATION_QC> results(plan.stations.size());
    std::atomic<int64_t> next{0};
    std::mutex mutex;
    std::condition_variable changed;
    int64_t done = 0;
    // Runs on several threads at once, so options.responses must allow concurrent calls.
    auto work = [&] {
        for (;;) {
            if (stop != nullptr && stop->load()) break;
            // Gives each station to one thread. results has its full size beforehand, so writing
            // an element needs no lock.
            const int64_t s = next.fetch_add(1);
            if (s >= total) break;
            results[s] = station_qc(plan, static_cast<int>(s), options);
            std::lock_guard lock(mutex);
            ++done;
            changed.notify_all();
        }
        // Wakes the caller also when this worker leaves without finishing a station, as after a
        // stop.
        std::lock_guard lock(mutex);
        changed.notify_all();
    };
    const int threads = static_cast<int>(std::clamp<int64_t>(options.jobs, 1, std::max<int64_t>(total, 1)));
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work);
    {
        std::unique_lock lock(mutex);
        int64_t shown = -1;
        while (done < total && !(stop != nullptr && stop->load())) {
            if (progress && done != shown) progress(shown = done, total);
            // The timeout lets a raised stop be seen, since setting the flag notifies nobody.
            // progress is called with the mutex held, so a slow callback holds up workers that
            // have just finished a station.
            changed.wait_for(lock, std::chrono::milliseconds(200));
        }
    }
    // After the joins, done can be read without the lock. Stations not taken because of a stop
    // stay default-made in results, with an empty code.
    for (std::thread& thread : pool) thread.join();
    if (progress) progress(done, total);
    return results;
}

}  // namespace vesk::qc

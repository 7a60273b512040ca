// The quality endpoints and the cache of stations' quality behind them.
#include "page_quality.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <atomic>
#include <exception>
#include <functional>
#include <list>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "colors.h"
#include "fdsn_time.h"
#include "json_text.h"
#include "noise_models.h"
#include "page_params.h"
#include "page_request.h"
#include "page_window.h"
#include "qc_outputs.h"
#include "qc_run.h"
#include "sample_times.h"
#include "served_names.h"
#if defined(VESK_PICTURES)
#include "qc_pictures.h"
#endif

namespace vesk::serve {

namespace {

using json = nlohmann::ordered_json;

// Stations' results the cache keeps; a result is a few hundred kilobytes
// a channel (its days and its histogram), whatever the window's length.
constexpr std::size_t most_cached = 48;
// Requests computing stations at once; each uses up to the page's threads.
constexpr int most_computing = 2;
// The days one request may cover (about five years).
constexpr int64_t most_days = 1830;

// What a station's quality was computed from: the station's plan (a new
// one whenever its files change; held, so that its address cannot be taken
// by another while the entry lives) and the window.
struct QUALITY_KEY {
    std::shared_ptr<const mseed::CONVERT_PLAN> plan;
    int64_t first_day = 0, last_day = -1, start_us = 0, end_us = 0;
    bool acceleration = false;  // through the station metadata's responses

    bool operator==(const QUALITY_KEY& other) const {
        return plan == other.plan && first_day == other.first_day && last_day == other.last_day &&
               start_us == other.start_us && end_us == other.end_us && acceleration == other.acceleration;
    }
};

// The stations' results, most recently used first, and the keys being
// computed. One of it serves the whole process.
class QUALITY_CACHE {
public:
    // What a request finds: the results known (null where missing), and
    // whether it may compute the missing ones; when it may, they are marked
    // as under way until finish().
    bool claim(const std::vector<QUALITY_KEY>& keys, std::vector<std::shared_ptr<const qc::STATION_QC>>& found) {
        std::lock_guard lock(mutex_);
        drop_unused();
        found.assign(keys.size(), nullptr);
        bool missing = false;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            const auto entry = std::find_if(entries_.begin(), entries_.end(), [&](const ENTRY& e) { return e.key == keys[k]; });
            if (entry != entries_.end()) {
                found[k] = entry->result;
                entries_.splice(entries_.begin(), entries_, entry);
                continue;
            }
            missing = true;
            if (std::find(under_way_.begin(), under_way_.end(), keys[k]) != under_way_.end()) return false;
        }
        if (!missing) return true;
        if (computing_ >= most_computing) return false;
        ++computing_;
        for (std::size_t k = 0; k < keys.size(); ++k)
            if (!found[k]) under_way_.push_back(keys[k]);
        return true;
    }

    // The results of a claim's missing keys (null: not kept, for a station
    // whose read failed), and the claim ended.
    void finish(const std::vector<QUALITY_KEY>& keys, const std::vector<std::shared_ptr<const qc::STATION_QC>>& results) {
        std::lock_guard lock(mutex_);
        for (std::size_t k = 0; k < keys.size(); ++k) {
            under_way_.erase(std::remove(under_way_.begin(), under_way_.end(), keys[k]), under_way_.end());
            if (!results[k]) continue;
            entries_.push_front({keys[k], results[k]});
            ++computed_;
        }
        while (entries_.size() > most_cached) entries_.pop_back();
        --computing_;
    }

    QUALITY_CACHE_FIGURES figures() {
        std::lock_guard lock(mutex_);
        return {entries_.size(), computing_, computed_};
    }

private:
    struct ENTRY {
        QUALITY_KEY key;
        std::shared_ptr<const qc::STATION_QC> result;
    };
    // Entries whose plan no index holds any more (only the cache does):
    // their station's files changed.
    void drop_unused() {
        entries_.remove_if([](const ENTRY& e) { return e.key.plan.use_count() == 1; });
    }

    std::mutex mutex_;
    std::list<ENTRY> entries_;
    std::vector<QUALITY_KEY> under_way_;
    int computing_ = 0;
    int64_t computed_ = 0;
};

QUALITY_CACHE& quality_cache() {
    static QUALITY_CACHE cache;
    return cache;
}

// The claim's end on every way out.
struct CLAIM_END {
    const std::vector<QUALITY_KEY>& keys;
    std::vector<std::shared_ptr<const qc::STATION_QC>> results;
    explicit CLAIM_END(const std::vector<QUALITY_KEY>& claimed) : keys(claimed), results(claimed.size()) {}
    ~CLAIM_END() { quality_cache().finish(keys, results); }
};

// A station's errors name its files as the station list does, relative to
// the paths served.
qc::STATION_QC served_errors(qc::STATION_QC station, const SERVE_INDEX& index, const mseed::CONVERT_PLAN& plan) {
    for (std::string& line : station.errors)
        for (const mseed::PLANNED_FILE& file : plan.files)
            if (line.rfind(file.path + ": ", 0) == 0) {
                line = tool::legible_text(served_name(index.paths, file.path)) + line.substr(file.path.size());
                break;
            }
    return station;
}

// The selection, its window and days, and every selected station's
// quality, computed where the cache does not know it.
struct QUALITY_READ {
    std::vector<int> streams;      // into SERVE_INDEX::streams
    std::vector<int> stations;     // into SERVE_INDEX::stations, in the index's order
    int64_t start_us = 0, end_us = 1;
    int64_t first_day = 0, last_day = -1;
    std::vector<std::shared_ptr<const qc::STATION_QC>> results;  // per station
    std::vector<std::string> restricted;  // stations left out of a campaign asked for without a login
};

// The streams and window of a request. A request that names no stream (the
// whole campaign) and carries no login gets the open streams, the locked
// ones' stations listed as left out; one that names locked streams is
// refused with 401, as every endpoint that reads samples refuses it.
bool select_open_window(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const PAGE_QUERY& query,
                        const std::string& query_string, QUALITY_READ& read, QUERY_ERROR& error) {
    const bool named = std::any_of(query.selection_given.begin(), query.selection_given.end(), [](const std::string& name) {
        return name == "network" || name == "station" || name == "location" || name == "channel";
    });
    if (!settings.locked || named)
        return select_window(index, settings, query, query_string, read.streams, read.start_us, read.end_us, error);
    if (!select_window(index, query, query_string, read.streams, read.start_us, read.end_us, error)) return false;
    std::vector<int> open;
    for (const int s : read.streams) {
        const streams::STREAM_NAME& name = index.streams[s].name;
        if (!settings.locked->closed(name.network, name.station, name.location, name.channel)) {
            open.push_back(s);
            continue;
        }
        const std::string station = name.network + "." + name.station;
        if (std::find(read.restricted.begin(), read.restricted.end(), station) == read.restricted.end())
            read.restricted.push_back(station);
    }
    if (open.empty()) return refuse(error, 401, "every station is restricted: log in to read them");
    read.streams = std::move(open);
    return true;
}

bool read_quality(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const PAGE_QUERY& query,
                  const std::string& query_string, QUALITY_READ& read, QUERY_ERROR& error) {
    if (!select_open_window(index, settings, query, query_string, read, error)) return false;
    read.first_day = streams::utc_day(read.start_us);
    read.last_day = streams::utc_day(read.end_us - 1);
    const int64_t days = read.last_day - read.first_day + 1;
    if (days > most_days)
        return refuse(error, 413, "the window covers " + std::to_string(days) + " days, more than the " +
                                      std::to_string(most_days) + " days one quality request takes");
    std::set<int> stations;
    for (const int s : read.streams) stations.insert(index.streams[s].station);
    read.stations.assign(stations.begin(), stations.end());
    // Each station's quality reads all its streams in the window.
    std::vector<int> read_streams;
    for (const int s : read.stations)
        read_streams.insert(read_streams.end(), index.stations[s].streams.begin(), index.stations[s].streams.end());
    if (!within_limit(settings, plan_window(index, read_streams, read.start_us, read.end_us).total_samples(), error))
        return false;

    std::vector<QUALITY_KEY> keys;
    for (const int s : read.stations)
        keys.push_back({index.stations[s].plan, read.first_day, read.last_day, read.start_us, read.end_us,
                        static_cast<bool>(settings.quality_responses)});
    if (!quality_cache().claim(keys, read.results))
        return refuse(error, 503, "the quality of other stations is being computed; ask again in a few seconds");
    std::vector<std::size_t> missing;
    for (std::size_t k = 0; k < keys.size(); ++k)
        if (!read.results[k]) missing.push_back(k);
    if (missing.empty()) return true;

    std::vector<QUALITY_KEY> claimed;
    for (const std::size_t k : missing) claimed.push_back(keys[k]);
    CLAIM_END end(claimed);
    qc::QC_OPTIONS options;
    options.start_us = read.start_us;
    options.end_us = read.end_us - 1;  // the samples at or before it
    options.first_day = read.first_day;
    options.last_day = read.last_day;
    options.jobs = 1;
    options.responses = settings.quality_responses;
    // Stations on the page's threads, each read by one.
    std::vector<qc::STATION_QC> computed(missing.size());
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t m = next++; m < missing.size(); m = next++) {
            try {
                computed[m] = qc::station_qc(*claimed[m].plan, 0, options);
            } catch (const std::exception& e) {
                // Told in the answer, and not kept: the next request tries again.
                computed[m] = qc::STATION_QC{};
                computed[m].code = claimed[m].plan->stations.front().code;
                computed[m].errors.push_back(std::string("the quality could not be computed: ") + e.what());
            }
        }
    };
    const int threads = std::min<int>(page_threads(settings), static_cast<int>(missing.size()));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (std::thread& thread : pool) thread.join();

    for (std::size_t m = 0; m < missing.size(); ++m) {
        qc::STATION_QC& station = computed[m];
        // The windows' own densities are vesk qc's CSV only; the page needs
        // the histogram.
        for (qc::CHANNEL_QC& channel : station.channels) std::vector<qc::WINDOW_PSD>().swap(channel.windows);
        auto result = std::make_shared<const qc::STATION_QC>(served_errors(std::move(station), index, *claimed[m].plan));
        read.results[missing[m]] = result;
        // A station whose read failed is asked again next time.
        if (result->errors.empty()) end.results[m] = result;
    }
    return true;
}

// The selected channels of a station's result, in its order.
qc::STATION_QC selected_channels(const qc::STATION_QC& station, const SERVE_INDEX& index, const std::vector<int>& streams) {
    qc::STATION_QC chosen;
    chosen.code = station.code;
    chosen.errors = station.errors;
    for (const qc::CHANNEL_QC& channel : station.channels)
        for (const int s : streams)
            if (index.streams[s].name.text() == channel.name.text()) {
                chosen.channels.push_back(channel);
                break;
            }
    return chosen;
}

OUTCOME json_answer(HTTP_ANSWER& answer, const json& document) {
    answer.status = 200;
    answer.content_type = "application/json";
    answer.body = document.dump(-1, ' ', false, json::error_handler_t::replace);
    return OUTCOME::document;
}

json window_json(const QUALITY_READ& read) {
    return {{"start_us", read.start_us},
            {"end_us", read.end_us},
            {"start", fdsn_time_text(read.start_us)},
            {"end", fdsn_time_text(read.end_us)},
            {"first_day", qc::day_text(read.first_day)},
            {"last_day", qc::day_text(read.last_day)}};
}

json number_or_null(double value) { return std::isfinite(value) ? json(value) : json(nullptr); }

#if defined(VESK_PICTURES)
OUTCOME picture_answer(HTTP_ANSWER& answer, QUERY_ERROR& error, std::size_t format,
                       const std::function<std::string(plot::PICTURE_FORMAT, std::string&)>& draw) {
    std::string failure;
    const std::string bytes = draw(format == 1 ? plot::PICTURE_FORMAT::png : plot::PICTURE_FORMAT::svg, failure);
    if (bytes.empty()) return refused(error, 500, "the picture could not be drawn: " + failure);
    answer.status = 200;
    answer.content_type = format == 1 ? "image/png" : "image/svg+xml";
    answer.body = bytes;
    return OUTCOME::document;
}
#endif

// format=json|png|svg; a build without pictures refuses the two pictures.
bool read_format(const PAGE_QUERY& query, std::size_t& format, QUERY_ERROR& error) {
    if (!page_word(query, "format", {"json", "png", "svg"}, 0, format, error)) return false;
#if !defined(VESK_PICTURES)
    if (format != 0)
        return refuse(error, 501, "this build of vesk serve draws no pictures (the Linux build does, with cairo)");
#endif
    return true;
}

std::string hex_color(const plot::COLOR& color) {
    char text[8];
    const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(color.red), byte(color.green), byte(color.blue));
    return text;
}

// The colours of vesk qc's campaign picture: a day at or above `from`
// percent available takes the first colour whose `from` it reaches; a day
// without data the gap colour; clipped days a bar in the cut colour.
json day_colours() {
    struct STEP {
        double from;
        plot::COLOR color;
        const char* label;
    };
    const STEP steps[] = {{99.99, {0.16, 0.62, 0.3}, "100 %"},
                          {90, {0.62, 0.8, 0.35}, "90 to 99.99 %"},
                          {50, {0.98, 0.78, 0.3}, "50 to 90 %"},
                          {0, {0.9, 0.4, 0.25}, "under 50 %"}};
    json list = json::array();
    for (const STEP& step : steps) list.push_back({{"from", step.from}, {"color", hex_color(step.color)}, {"label", step.label}});
    return list;
}

}  // namespace

QUALITY_CACHE_FIGURES quality_cache_figures() { return quality_cache().figures(); }

OUTCOME answer_quality(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                       HTTP_ANSWER& answer, QUERY_ERROR& error) {
    PAGE_QUERY query;
    if (!parse_page_query(request.query, {"format"}, query, error)) return OUTCOME::refused;
    std::size_t format = 0;
    if (!read_format(query, format, error)) return OUTCOME::refused;
    QUALITY_READ read;
    if (!read_quality(index, settings, query, request.query, read, error)) return OUTCOME::refused;
    std::vector<qc::STATION_QC> chosen;
    for (std::size_t k = 0; k < read.stations.size(); ++k)
        chosen.push_back(selected_channels(*read.results[k], index, read.streams));
#if defined(VESK_PICTURES)
    if (format != 0)
        return picture_answer(answer, error, format, [&](plot::PICTURE_FORMAT picture, std::string& failure) {
            return qc::campaign_picture(chosen, read.first_day, read.last_day, picture, failure);
        });
#endif
    json document = window_json(read);
    json days = json::array();
    for (int64_t day = read.first_day; day <= read.last_day; ++day) days.push_back(qc::day_text(day));
    document["days"] = std::move(days);
    const qc::THRESHOLDS thresholds;
    document["dead_constant_s"] = thresholds.constant_from_s;
    document["colors"] = {{"days", day_colours()}, {"none", hex_color(plot::gap_color)}, {"clipped", hex_color(plot::cut_color)}};
    json stations = json::array();
    for (std::size_t k = 0; k < read.stations.size(); ++k) {
        json station{{"network", index.stations[read.stations[k]].network}};
        station.update(qc::station_json(chosen[k]));
        stations.push_back(std::move(station));
    }
    document["stations"] = std::move(stations);
    json restricted = json::array();
    for (const std::string& station : read.restricted) restricted.push_back(station);
    document["restricted"] = std::move(restricted);
    return json_answer(answer, document);
}

OUTCOME answer_ppsd(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                    HTTP_ANSWER& answer, QUERY_ERROR& error) {
    PAGE_QUERY query;
    if (!parse_page_query(request.query, {"format"}, query, error)) return OUTCOME::refused;
    std::size_t format = 0;
    if (!read_format(query, format, error)) return OUTCOME::refused;
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    if (!select_window(index, settings, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;
    if (!one_stream(index, streams, "a PPSD", error)) return OUTCOME::refused;
    QUALITY_READ read;
    if (!read_quality(index, settings, query, request.query, read, error)) return OUTCOME::refused;
    const qc::STATION_QC chosen = selected_channels(*read.results.front(), index, read.streams);
    if (chosen.channels.empty() && !chosen.errors.empty()) return refused(error, 503, chosen.errors.front());
    if (chosen.channels.empty())
        return refused(error, 404, index.streams[streams.front()].name.text() + ": its station's plan holds no such channel");
    const qc::CHANNEL_QC& channel = chosen.channels.front();
#if defined(VESK_PICTURES)
    if (format != 0)
        return picture_answer(answer, error, format, [&](plot::PICTURE_FORMAT picture, std::string& failure) {
            return qc::ppsd_picture(channel, picture, failure);
        });
#endif
    const qc::PPSD_HISTOGRAM& ppsd = channel.ppsd;
    const INDEX_STREAM& stream = index.streams[streams.front()];
    json document{{"network", stream.name.network},
                  {"station", stream.name.station},
                  {"location", stream.name.location},
                  {"channel", stream.name.channel},
                  {"target", channel.target}};
    document.update(window_json(read));
    int64_t with_gaps = 0;
    for (const qc::DAY_METRICS& day : channel.days) with_gaps += day.psd_windows_with_gaps;
    document["sample_rate_hz"] = channel.rate_hz;
    document["unit"] = channel.acceleration ? "dB re 1 (m/s^2)^2/Hz" : "dB re 1 count^2/Hz";
    document["acceleration"] = channel.acceleration;
    document["windows"] = ppsd.windows;
    document["windows_with_gaps"] = with_gaps;
    document["db_low"] = ppsd.db.low_db;
    document["db_high"] = ppsd.db.high_db();
    // The rows of hits, cut to the dB bins any period holds.
    int lowest = ppsd.db.count, highest = -1;
    for (std::size_t p = 0; p < ppsd.periods.size(); ++p)
        for (int b = 0; b < ppsd.db.count; ++b)
            if (ppsd.at(p, b) > 0) lowest = std::min(lowest, b), highest = std::max(highest, b);
    if (highest < 0) lowest = 0;
    document["hits_from_db"] = ppsd.db.low_db + lowest;  // the lower edge of each row's first bin
    json left = json::array(), centre = json::array(), right = json::array(), hits = json::array();
    json low_model = json::array(), high_model = json::array();
    for (std::size_t p = 0; p < ppsd.periods.size(); ++p) {
        left.push_back(ppsd.periods[p].left_s);
        centre.push_back(ppsd.periods[p].centre_s);
        right.push_back(ppsd.periods[p].right_s);
        json row = json::array();
        for (int b = lowest; b <= highest; ++b) row.push_back(ppsd.at(p, b));
        hits.push_back(std::move(row));
        low_model.push_back(number_or_null(qc::low_noise_db(ppsd.periods[p].centre_s)));
        high_model.push_back(number_or_null(qc::high_noise_db(ppsd.periods[p].centre_s)));
    }
    json mode = json::array(), median = json::array();
    for (const double db : ppsd.mode_db()) mode.push_back(number_or_null(db));
    for (const double db : ppsd.percentile_db(0.5)) median.push_back(number_or_null(db));
    document["period_s"] = std::move(centre);
    document["period_left_s"] = std::move(left);
    document["period_right_s"] = std::move(right);
    document["hits"] = std::move(hits);
    document["mode_db"] = std::move(mode);
    document["median_db"] = std::move(median);
    document["nlnm_db"] = std::move(low_model);
    document["nhnm_db"] = std::move(high_model);
    return json_answer(answer, document);
}

}  // namespace vesk::serve

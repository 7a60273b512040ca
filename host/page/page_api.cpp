// The page's interface under /vesk/1/ (GET and HEAD), all computed from
// the index; no request names a file, and every file an answer names is
// named relative to the path served it was found under (served_name), so
// that no answer tells the server's folders. JSON answers are compact UTF-8;
// times are microseconds since the epoch (keys ending in _us) and, for
// single instants, FDSN text as well. Refusals become the services' error
// document: 400 naming the parameter, 404 for an unknown path or a
// selection without streams, 413 over the sample limit, 503 when the files
// changed under a read.
//
// Selection (every endpoint but stations): net/network, sta/station,
// loc/location, cha/channel, start/starttime, end/endtime, read by the
// FDSN parser; a missing start or end is the selected data's. Windows are
// [start, end); column c of N holds floor((t - start) N / (end - start)) = c.
// Filters: filter=highpass|lowpass|bandpass, low=, high= (Hz), order=1..8
// (default 4): zero-phase Butterworth, each span on its own with a margin
// read on each side; a corner at or above a stream's Nyquist frequency is
// a 400.
//
// /vesk/1/stations      the campaign: per station network, station, start,
//                       end, streams (location, channel, reals_per_count:
//                       the host's real of one count, sample_rates_hz,
//                       samples, spans [[start_us, end_us, samples, rate_hz]]),
//                       the scan's stretches [[start_us, end_us, kind]],
//                       gaps and overlaps [[start_us, end_us, file before,
//                       file after]], questionable [[start_us, end_us,
//                       blocks, kind, file]], damaged [[at_us, byte, reason,
//                       file]], untimed, files, summary; the colours of
//                       vesk scan -o and vesk plot; left_out.
// /vesk/1/envelope      columns=1..8000 (1000), filters: per stream min and
//                       max per column (null without samples) and marks
//                       [[first column, count, bits]] (1 data, 2 gap,
//                       4 overlap, 8 questionable); under two samples a
//                       column, mode "samples": offsets_us, counts, lines.
// /vesk/1/samples       filters: every sample of the window (at most 200000
//                       a stream): offsets_us, counts, lines.
// /vesk/1/spectrogram   one stream, window=16..65536 (256, a power of two),
//                       columns=1..4000 (800), filters: power_db rows x
//                       columns (whole dB of the power spectral density,
//                       null without a frame), frequencies_hz, times_us, frames.
// /vesk/1/spectrum      window=16..65536 (default: the power of two of a
//                       quarter of the longest stretch, 16 to 8192), filters: per stream Welch
//                       amplitude and density, frequencies_hz, frames.
// /vesk/1/picture       format=png|svg, width=200..8000 (1200),
//                       view=station|day|campaign|spectrogram (station;
//                       day=1 is view=day), each view's own parameters only:
//                       station: one station, height=100..8000, filters;
//                       day: one stream, height, row_minutes=1..1440 (15),
//                       scale=, filters; campaign: rows=stations|channels,
//                       cut to the window; spectrogram: one stream, height,
//                       window, columns (the image's width), filters,
//                       range=10..160 (60 dB below the strongest cell).
//                       Unfiltered station and day pictures are vesk plot's
//                       of the station's files, filtered ones drawn from the
//                       envelope's filtered read (host/serve/page_pictures.cpp).
// /vesk/1/convert       one station: the vesk convert command of the window
//                       (its files named as the station list names them,
//                       to be run in the folder served) and the dataselect
//                       URL, as two lines of text.
// /vesk/1/quality       format=json|png|svg: vesk qc's daily metrics of the
//                       selected channels, per station, for the window's
//                       UTC days; or its campaign picture (page_quality.h).
// /vesk/1/ppsd          one stream, format=json|png|svg: its PPSD (hits per
//                       period and dB bin, mode, median, the noise models),
//                       or vesk qc's PPSD picture.
// host/serve/page_api.md says the same at length, with examples.
#include "page_api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>

#include "availability_colors.h"
#include "availability_rows.h"
#include "json_text.h"
#include "page_params.h"
#include "page_quality.h"
#if defined(VESK_PICTURES)
#include "page_pictures.h"
#endif
#include "page_request.h"
#include "page_window.h"
#include "recording/vesk_format.h"
#include "served_names.h"
#include "spectral.h"
#include "station_plan.h"
#include "colors.h"

namespace vesk::serve {

namespace {

// The real the plug-in hands the host for a count of 1: every count
// becomes count times it (exactly, in single precision), so the page can
// show the host's values.
double reals_per_count() {
    const uint8_t one[3] = {1, 0, 0};
    return static_cast<double>(sample_to_real(one));
}

using json = nlohmann::ordered_json;

constexpr int most_columns = 8000;
constexpr int64_t most_samples_per_stream = 200000;
constexpr int64_t spectral_task_samples = int64_t{1} << 18;

OUTCOME json_document(HTTP_ANSWER& answer, const json& document) {
    answer.status = 200;
    answer.content_type = "application/json";
    answer.body = document.dump(-1, ' ', false, json::error_handler_t::replace);
    return OUTCOME::document;
}

std::string hex_color(const plot::COLOR& color) {
    char text[8];
    const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(color.red), byte(color.green), byte(color.blue));
    return text;
}

// Four significant digits: what a spectrum's values are worth. Scaled by
// exact powers of ten only (multiplied up, or divided down), so that the
// result is the nearest double to the decimal and each system's own pow()
// does not show in the last digit.
double significant(double value) {
    if (value == 0 || !std::isfinite(value)) return value;
    const int shift = 3 - static_cast<int>(std::floor(std::log10(std::fabs(value))));
    double power = 1;
    for (int i = 0; i < std::min(std::abs(shift), 22); ++i) power *= 10;  // exact up to 1e22
    if (std::abs(shift) > 22) return value;
    return shift >= 0 ? std::round(value * power) / power : std::round(value / power) * power;
}

json rate_json(int32_t frames) { return frames % 60 == 0 ? json(frames / 60) : json(frames / 60.0); }

json stream_head(const INDEX_STREAM& stream) {
    return {{"network", stream.name.network},
            {"station", stream.name.station},
            {"location", stream.name.location},
            {"channel", stream.name.channel}};
}

// The rate of a slot: of its first span in the window, else of its first span.
int32_t slot_frames(const SERVE_INDEX& index, const WINDOW_PLAN& plan, std::size_t slot) {
    for (const WINDOW_SPAN& span : plan.spans)
        for (const auto& part : span.parts)
            if (part.first == static_cast<int>(slot)) return span.frames;
    const INDEX_STREAM& stream = index.streams[plan.streams[slot]];
    return stream.spans.empty() ? 0 : stream.spans.front().frames;
}

json window_json(int64_t start_us, int64_t end_us) {
    return {{"start_us", start_us}, {"end_us", end_us}, {"start", fdsn_time_text(start_us)}, {"end", fdsn_time_text(end_us)}};
}

json filter_json(const std::optional<signal::FILTER_DESIGN>& design, const WINDOW_FILTER& filter) {
    if (!design) return nullptr;
    json j{{"type", signal::band_name(design->band)}};
    if (design->band != signal::BAND::lowpass) j["low"] = design->low_hz;
    if (design->band != signal::BAND::highpass) j["high"] = design->high_hz;
    j["order"] = design->order;
    double margin_s = 0;
    for (const auto& [frames, margin] : filter.margins) margin_s = std::max(margin_s, margin * 60.0 / frames);
    j["margin_s"] = significant(margin_s);
    return j;
}

// Runs of columns with the same marks, runs of none left out.
json marks_json(const std::vector<uint8_t>& marks) {
    json runs = json::array();
    for (std::size_t c = 0; c < marks.size();) {
        std::size_t end = c;
        while (end < marks.size() && marks[end] == marks[c]) ++end;
        if (marks[c] != 0) runs.push_back({c, end - c, marks[c]});
        c = end;
    }
    return runs;
}

void put_points(json& j, const std::vector<plot::POINT>& points, int64_t start_us) {
    json offsets = json::array(), counts = json::array(), lines = json::array();
    for (std::size_t i = 0; i < points.size(); ++i) {
        offsets.push_back(points[i].time_us - start_us);
        counts.push_back(points[i].count);
        if (i == 0 || points[i].starts_line) lines.push_back(i);
    }
    j["offsets_us"] = std::move(offsets);
    j["counts"] = std::move(counts);
    j["lines"] = std::move(lines);
}

// ---- stations -------------------------------------------------------------

const char* stretch_name(scan::STRETCH_KIND kind) {
    switch (kind) {
        case scan::STRETCH_KIND::questionable: return "questionable";
        case scan::STRETCH_KIND::past_reach: return "past_reach";
        case scan::STRETCH_KIND::damaged: return "damaged";
        case scan::STRETCH_KIND::data: break;
    }
    return "data";
}

std::string legible(const std::string& text) { return tool::legible_text(text); }

// Whether this build draws pictures: the Linux build, with cairo. The
// Windows build's page saves its own canvas instead.
#if defined(VESK_PICTURES)
constexpr bool draws_pictures = true;
#else
constexpr bool draws_pictures = false;
#endif

OUTCOME answer_stations(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, HTTP_ANSWER& answer) {
    const scan::AVAILABILITY availability = scan::availability_rows(index.scan.stations, false);
    const auto named = [&index](const std::string& path) { return legible(served_name(index.paths, path)); };
    json stations = json::array();
    bool any = false;
    int64_t first = 0, last = 0;
    for (const INDEX_STATION& station : index.stations) {
        json j{{"network", station.network}, {"station", station.code}};
        const bool timed = station.end_us > station.start_us;
        j.update(timed ? window_json(station.start_us, station.end_us)
                       : json{{"start_us", nullptr}, {"end_us", nullptr}, {"start", nullptr}, {"end", nullptr}});
        if (timed) {
            first = any ? std::min(first, station.start_us) : station.start_us;
            last = any ? std::max(last, station.end_us) : station.end_us;
            any = true;
        }
        json streams = json::array();
        for (const int s : station.streams) {
            const INDEX_STREAM& stream = index.streams[s];
            std::set<int32_t> rates;
            json spans = json::array();
            int64_t samples = 0;
            for (const INDEX_SPAN& span : stream.spans) {
                rates.insert(span.frames);
                spans.push_back({span.start_us, span.end_us, span.samples, rate_json(span.frames)});
                samples += span.samples;
            }
            json rate_list = json::array();
            for (const int32_t frames : rates) rate_list.push_back(rate_json(frames));
            json entry{{"location", stream.name.location},
                       {"channel", stream.name.channel},
                       {"reals_per_count", reals_per_count()}};
            // The ground unit, where the station metadata give the channel's sensitivity.
            if (settings.ground_scale)
                if (const auto ground = settings.ground_scale(station.network, station.code, stream.name.location,
                                                              stream.name.channel, station.start_us))
                    entry["ground"] = {{"unit", ground->unit},
                                       {"per_count", 1.0 / ground->counts_per_unit},
                                       {"sensitivity", ground->counts_per_unit},
                                       {"frequency_hz", ground->frequency_hz}};
            entry["sample_rates_hz"] = rate_list;
            entry["samples"] = samples;
            entry["spans"] = spans;
            // Its samples need a login (the key only where one does).
            if (settings.restriction && settings.restriction->closed(station.network, station.code,
                                                                     stream.name.location, stream.name.channel)) {
                entry["restricted"] = true;
                j["restricted"] = true;
            }
            streams.push_back(entry);
        }
        j["streams"] = streams;

        // The scan's stations whose files are this station's.
        json stretches = json::array(), gaps = json::array(), overlaps = json::array(), questionable = json::array(),
             damaged = json::array(), untimed = json::array(), files = json::array();
        int64_t counted_gaps = 0, counted_overlaps = 0, counted_damaged = 0, counted_untimed = 0, past_reach = 0;
        for (const std::size_t r : station_reports(index, station)) {
            const scan::STATION_REPORT& report = *index.scan.stations[r];
            for (const scan::STRETCH& stretch : availability.rows[r].stretches)
                stretches.push_back({stretch.start_us, stretch.end_us, stretch_name(stretch.kind)});
            for (const scan::STREAM_BREAK& b : report.breaks) {
                json entry{b.start_us, b.end_us, named(report.files[b.file_before]->path),
                           named(report.files[b.file_after]->path)};
                if (b.kind == streams::STEP::gap) {
                    gaps.push_back(entry);
                    ++counted_gaps;
                } else {
                    overlaps.push_back(entry);
                    ++counted_overlaps;
                }
            }
            for (const scan::FILE_SUMMARY* file : report.files) {
                files.push_back(named(file->path));
                if (file->untimed()) {
                    untimed.push_back(named(file->path));
                    ++counted_untimed;
                }
                if (file->damaged()) {
                    const bool placed = file->has_time && !file->runs.empty();
                    damaged.push_back({placed ? json(file->runs.back().end_us()) : json(nullptr), file->end_position,
                                       walk_end_text(file->end), named(file->path)});
                    ++counted_damaged;
                }
                past_reach += file->past_reach() != nullptr;
                if (!file->has_time) continue;
                for (const scan::BLOCK_RUN& run : file->runs)
                    if (run.time == BLOCK_TIME::counted_back || run.time == BLOCK_TIME::following)
                        questionable.push_back({run.start_us, run.end_us(), run.blocks,
                                                run.time == BLOCK_TIME::counted_back ? "counted back" : "following",
                                                named(file->path)});
            }
        }
        j["stretches"] = stretches;
        j["gaps"] = gaps;
        j["overlaps"] = overlaps;
        j["questionable"] = questionable;
        j["damaged"] = damaged;
        j["untimed"] = untimed;
        j["files"] = files;
        j["summary"] = {{"files", files.size()},        {"gaps", counted_gaps},       {"overlaps", counted_overlaps},
                        {"damaged", counted_damaged},   {"untimed", counted_untimed}, {"past_plugin_reach", past_reach}};
        stations.push_back(std::move(j));
    }
    json left_out = json::array();
    for (const LEFT_OUT_FILE& file : index.left_out) left_out.push_back({{"path", named(file.path)}, {"reason", legible(file.reason)}});
    namespace color = scan::availability_color;
    json document{{"version", 1},
                  {"built_us", index.built_us},
                  {"built", fdsn_time_text(index.built_us)},
                  {"max_samples", settings.max_samples},
                  {"pictures", draws_pictures}};
    document.update(any ? window_json(first, last)
                        : json{{"start_us", nullptr}, {"end_us", nullptr}, {"start", nullptr}, {"end", nullptr}});
    document["colors"] = {{"data", hex_color(color::data)},
                          {"questionable", hex_color(color::questionable)},
                          {"past_reach", hex_color(color::past_reach)},
                          {"damaged", hex_color(color::damaged)},
                          {"gap", hex_color(color::gap)},
                          {"overlap", hex_color(color::overlap)},
                          {"trace_gap", hex_color(plot::gap_color)},
                          {"trace_overlap", hex_color(plot::overlap_color)},
                          {"trace_questionable", hex_color(plot::questionable_color)},
                          {"trace_cut", hex_color(plot::cut_color)}};
    document["stations"] = std::move(stations);
    document["left_out"] = std::move(left_out);
    return json_document(answer, document);
}

// ---- envelope and samples -------------------------------------------------

OUTCOME answer_envelope(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                        bool samples_only, HTTP_ANSWER& answer, QUERY_ERROR& error) {
    std::vector<std::string> names = filter_parameters;
    if (!samples_only) names.push_back("columns");
    PAGE_QUERY query;
    if (!parse_page_query(request.query, names, query, error)) return OUTCOME::refused;
    int64_t columns = 1;
    if (!samples_only && !page_integer(query, "columns", 1, most_columns, 1000, columns, error)) return OUTCOME::refused;
    std::optional<signal::FILTER_DESIGN> design;
    if (!page_filter(query, design, error)) return OUTCOME::refused;
    if (samples_only && (!query.start_given || !query.end_given))
        return refused(error, 400, std::string(query.start_given ? "endtime" : "starttime") +
                                       ": required: the samples of a window are asked for with its start and end");
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    if (!select_window(index, settings, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;
    const WINDOW_PLAN plan = plan_window(index, streams, start_us, end_us);
    if (!within_limit(settings, plan.total_samples(), error)) return OUTCOME::refused;
    std::vector<bool> keep(streams.size());
    for (std::size_t slot = 0; slot < streams.size(); ++slot) {
        if (samples_only && plan.samples[slot] > most_samples_per_stream)
            return refused(error, 413,
                           "the window holds " + std::to_string(plan.samples[slot]) + " samples of " +
                               index.streams[streams[slot]].name.text() + ", more than the " +
                               std::to_string(most_samples_per_stream) +
                               " samples a stream this endpoint gives; ask for the envelope instead");
        keep[slot] = samples_only || plan.samples[slot] < 2 * columns;
    }
    WINDOW_FILTER filter;
    if (!plan_filter(index, plan, design, filter, error)) return OUTCOME::refused;
    WINDOW_ENVELOPES envelopes;
    std::string failure;
    if (!read_envelopes(index, plan, static_cast<int>(columns), keep, design ? &filter : nullptr, false,
                        page_threads(settings), envelopes, failure))
        return refused(error, 503, "the recordings could not be read: " + failure);

    json document = window_json(start_us, end_us);
    if (!samples_only) document["columns"] = columns;
    document["filter"] = filter_json(design, filter);
    json channels = json::array();
    for (std::size_t slot = 0; slot < streams.size(); ++slot) {
        const INDEX_STREAM& stream = index.streams[streams[slot]];
        json j = stream_head(stream);
        j["sample_rate_hz"] = rate_json(slot_frames(index, plan, slot));
        j["samples"] = plan.samples[slot];
        if (!samples_only) j["mode"] = keep[slot] ? "samples" : "envelope";
        if (keep[slot]) {
            put_points(j, envelopes.points[slot], start_us);
        } else {
            const plot::ENVELOPE& envelope = envelopes.envelopes[slot];
            json low = json::array(), high = json::array();
            for (int c = 0; c < envelope.columns; ++c) {
                const bool has = envelope.has(c, 0);
                low.push_back(has ? json(envelope.low_at(c, 0)) : json(nullptr));
                high.push_back(has ? json(envelope.high_at(c, 0)) : json(nullptr));
            }
            j["min"] = std::move(low);
            j["max"] = std::move(high);
        }
        if (!samples_only) j["marks"] = marks_json(stream_marks(index, stream, envelopes.envelopes[slot]));
        channels.push_back(std::move(j));
    }
    document["channels"] = std::move(channels);
    return json_document(answer, document);
}

// ---- spectrogram and spectrum ---------------------------------------------

OUTCOME answer_spectrogram(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                           HTTP_ANSWER& answer, QUERY_ERROR& error) {
    std::vector<std::string> names = filter_parameters;
    names.insert(names.end(), spectrogram_parameters.begin(), spectrogram_parameters.end());
    PAGE_QUERY query;
    if (!parse_page_query(request.query, names, query, error)) return OUTCOME::refused;
    SPECTROGRAM_REQUEST asked;
    if (!spectrogram_request(index, settings, query, request.query, 800, asked, error)) return OUTCOME::refused;
    WINDOW_SPECTROGRAM spectrogram;
    std::string failure;
    if (!read_spectrogram(index, asked.plan, static_cast<int>(asked.window), static_cast<int>(asked.columns),
                          asked.design ? &asked.filter : nullptr, page_threads(settings), spectrogram, failure))
        return refused(error, 503, "the recordings could not be read: " + failure);

    json power = json::array();
    for (const int32_t db : spectrogram.power_db) power.push_back(db == no_power ? json(nullptr) : json(db));
    json document = stream_head(index.streams[asked.stream]);
    document["sample_rate_hz"] = rate_json(spectrogram.frames);
    document.update(window_json(asked.start_us, asked.end_us));
    document["columns"] = asked.columns;
    document["window"] = asked.window;
    document["rows"] = spectrogram.rows;
    document["filter"] = filter_json(asked.design, asked.filter);
    document["unit"] = "dB re 1 count^2/Hz";
    document["frequencies_hz"] = spectrogram.frequencies_hz;
    document["times_us"] = spectrogram.times_us;
    document["frames"] = spectrogram.frame_counts;
    document["power_db"] = std::move(power);
    return json_document(answer, document);
}

OUTCOME answer_spectrum(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                        HTTP_ANSWER& answer, QUERY_ERROR& error) {
    std::vector<std::string> names = filter_parameters;
    names.push_back("window");
    PAGE_QUERY query;
    if (!parse_page_query(request.query, names, query, error)) return OUTCOME::refused;
    int64_t window = 0;
    if (!page_power_of_two(query, "window", 16, 65536, 0, window, error)) return OUTCOME::refused;
    std::optional<signal::FILTER_DESIGN> design;
    if (!page_filter(query, design, error)) return OUTCOME::refused;
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    if (!select_window(index, settings, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;
    const WINDOW_PLAN plan = plan_window(index, streams, start_us, end_us);
    if (!within_limit(settings, plan.total_samples(), error)) return OUTCOME::refused;
    WINDOW_FILTER filter;
    if (!plan_filter(index, plan, design, filter, error)) return OUTCOME::refused;
    if (window == 0) {
        int64_t longest = 0;
        for (const WINDOW_SPAN& span : plan.spans) longest = std::max(longest, span.end - span.first);
        // At least seven frames of the longest stretch, at most 4097 bins.
        window = 16;
        while (window * 2 <= std::min<int64_t>(longest / 4, 8192)) window *= 2;
    }
    // Each slot's rate is its first span's; its spans at other rates are left out.
    std::vector<int32_t> rates(streams.size());
    for (std::size_t slot = 0; slot < streams.size(); ++slot) rates[slot] = slot_frames(index, plan, slot);
    std::vector<std::pair<int64_t, int64_t>> ranges;
    for (const WINDOW_SPAN& span : plan.spans) ranges.push_back({span.first, span.end});
    const std::vector<VALUE_TASK> tasks = chunk_tasks(ranges, spectral_task_samples);
    const int bins = static_cast<int>(window / 2 + 1);
    struct PART_SUMS {
        std::vector<double> sums;
        int frames = 0;
    };
    std::vector<std::vector<PART_SUMS>> task_sums(tasks.size());
    const int threads = page_threads(settings);
    std::vector<std::unique_ptr<signal::FRAME_POWER>> powers(static_cast<std::size_t>(threads));
    auto consume = [&](std::size_t thread, std::size_t t, const WINDOW_SPAN& span, std::size_t part, int64_t first,
                       const double* values, int64_t count) {
        if (span.frames != rates[static_cast<std::size_t>(span.parts[part].first)]) return;
        if (!powers[thread]) powers[thread] = std::make_unique<signal::FRAME_POWER>(static_cast<int>(window));
        const VALUE_TASK& task = tasks[t];
        if (task_sums[t].size() < span.parts.size()) task_sums[t].resize(span.parts.size());
        PART_SUMS& sums = task_sums[t][part];
        sums.sums.assign(static_cast<std::size_t>(bins), 0.0);
        // Welch frames from the span's first sample in the window, half a
        // frame apart, whole within the window; those starting in the task.
        const int64_t hop = window / 2;
        const int64_t skip = std::max<int64_t>(0, (task.first - span.first + hop - 1) / hop);
        for (int64_t start = span.first + skip * hop; start < task.end && start + window <= span.end; start += hop) {
            if (start + window > first + count) break;
            powers[thread]->add_power(values + (start - first), sums.sums.data());
            ++sums.frames;
        }
    };
    std::string failure;
    if (!read_values(index, plan, tasks, window, design ? &filter : nullptr, threads, consume, failure))
        return refused(error, 503, "the recordings could not be read: " + failure);
    std::vector<std::vector<double>> sums(streams.size(), std::vector<double>(static_cast<std::size_t>(bins), 0.0));
    std::vector<int> frame_counts(streams.size(), 0);
    for (std::size_t t = 0; t < tasks.size(); ++t) {
        const WINDOW_SPAN& span = plan.spans[tasks[t].span];
        for (std::size_t part = 0; part < task_sums[t].size(); ++part) {
            const PART_SUMS& part_sums = task_sums[t][part];
            if (part_sums.frames == 0) continue;
            const auto slot = static_cast<std::size_t>(span.parts[part].first);
            frame_counts[slot] += part_sums.frames;
            for (int k = 0; k < bins; ++k) sums[slot][k] += part_sums.sums[k];
        }
    }
    const signal::FRAME_POWER scale(static_cast<int>(window));
    json channels = json::array();
    for (std::size_t slot = 0; slot < streams.size(); ++slot) {
        json j = stream_head(index.streams[streams[slot]]);
        const double rate = rates[slot] / 60.0;
        j["sample_rate_hz"] = rate_json(rates[slot]);
        j["frames"] = frame_counts[slot];
        const signal::SPECTRUM spectrum = signal::spectrum_of_sums(sums[slot], frame_counts[slot], scale, rate);
        json frequencies = json::array(), amplitude = json::array(), density = json::array();
        for (std::size_t k = 0; k < spectrum.amplitude.size(); ++k) {
            frequencies.push_back(signal::bin_frequency(static_cast<int>(k), static_cast<int>(window), rate));
            amplitude.push_back(significant(spectrum.amplitude[k]));
            density.push_back(significant(spectrum.density[k]));
        }
        j["frequencies_hz"] = std::move(frequencies);
        j["amplitude"] = std::move(amplitude);
        j["density"] = std::move(density);
        channels.push_back(std::move(j));
    }
    json document = window_json(start_us, end_us);
    document["window"] = window;
    document["filter"] = filter_json(design, filter);
    document["channels"] = std::move(channels);
    return json_document(answer, document);
}

// ---- picture and convert --------------------------------------------------

// A word for the shell of the server's system: as it is when it needs no
// quotes; else, for a POSIX shell, in single quotes, and on Windows in
// double quotes, which Command Prompt and PowerShell both take (a Windows
// name holds no double quote).
std::string shell_word(const std::string& word) {
#if defined(_WIN32)
    const std::string plain_marks = "/._-+,:=@%\\";
#else
    const std::string plain_marks = "/._-+,:=@%";
#endif
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [&plain_marks](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || plain_marks.find(c) != std::string::npos;
    });
    if (plain) return word;
#if defined(_WIN32)
    return "\"" + word + "\"";
#else
    std::string quoted = "'";
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
#endif
}

OUTCOME answer_convert(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                       HTTP_ANSWER& answer, QUERY_ERROR& error) {
    PAGE_QUERY query;
    if (!parse_page_query(request.query, {}, query, error)) return OUTCOME::refused;
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    if (!select_window(index, settings, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;
    int station_index = 0;
    if (!one_station(index, streams, "a conversion", station_index, error)) return OUTCOME::refused;
    const INDEX_STATION& station = index.stations[station_index];
    // Convert's end is a sample at or before it: the window's end, less 1 us.
    const std::string start = fdsn_time_text(start_us), end = fdsn_time_text(end_us - 1);
    const mseed::PLANNED_STATION& planned = station.plan->stations.front();
    // --channels when every layout of the station names its channels alike.
    std::vector<std::string> codes;
    bool alike = true;
    for (const auto& [layout, plan_streams] : planned.stream_of_channel) {
        std::vector<std::string> these;
        for (const int s : plan_streams) these.push_back(s >= 0 ? station.plan->streams[s].name.channel : "");
        if (codes.empty()) codes = these;
        else alike = alike && these == codes;
    }
    const std::string& location = index.streams[streams.front()].name.location;
    std::string command = "vesk convert --start " + start + " --end " + end + " --network " + station.network +
                          " --station " + station.code;
    if (!location.empty()) command += " --location " + location;
    if (alike && !codes.empty() && std::none_of(codes.begin(), codes.end(), [](const auto& c) { return c.empty(); })) {
        std::string list;
        for (const std::string& code : codes) list += (list.empty() ? "" : ",") + code;
        command += " --channels " + list;
    }
    command += " --record-length " + std::to_string(settings.pack.record_length) + " --encoding " +
               mseed::encoding_name(settings.pack.encoding);
    if (settings.pack.quality != 'D') command += std::string(" --quality ") + settings.pack.quality;
    command += " -o " + shell_word(station.network + "." + station.code + ".mseed");
    for (const std::string& path : station_files(index, station))
        command += " " + shell_word(served_name(index.paths, path));

    std::string channel_list;
    for (const int s : streams) channel_list += (channel_list.empty() ? "" : ",") + index.streams[s].name.channel;
    const std::string host = request.host.empty() ? std::string("localhost") : request.host;
    const std::string url = "http://" + host + "/fdsnws/dataselect/1/query?net=" + station.network + "&sta=" +
                            station.code + "&loc=" + (location.empty() ? "--" : location) + "&cha=" + channel_list +
                            "&start=" + start + "&end=" + end;
    answer.status = 200;
    answer.content_type = "text/plain; charset=utf-8";
    answer.body = command + "\n" + url + "\n";
    return OUTCOME::document;
}

}  // namespace

OUTCOME answer_page_api(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                        HTTP_ANSWER& answer, QUERY_ERROR& error) {
    const std::string prefix = "/vesk/1/";
    const std::string name = request.path.rfind(prefix, 0) == 0 ? request.path.substr(prefix.size()) : "";
    if (name == "stations") {
        PAGE_QUERY query;
        if (!parse_page_query(request.query, {}, query, error)) return OUTCOME::refused;
        if (!query.selection_given.empty())
            return refused(error, 400, query.selection_given.front() + ": not taken: the station list holds every station");
        return answer_stations(index, settings, answer);
    }
    if (name == "envelope") return answer_envelope(index, settings, request, false, answer, error);
    if (name == "samples") return answer_envelope(index, settings, request, true, answer, error);
    if (name == "spectrogram") return answer_spectrogram(index, settings, request, answer, error);
    if (name == "spectrum") return answer_spectrum(index, settings, request, answer, error);
    if (name == "picture") {
#if defined(VESK_PICTURES)
        return answer_picture(index, settings, request, answer, error);
#else
        return refused(error, 501, "this build of vesk serve draws no pictures (the Linux build does, with cairo); "
                                   "the page saves what it shows as PNG itself");
#endif
    }
    if (name == "convert") return answer_convert(index, settings, request, answer, error);
    if (name == "quality") return answer_quality(index, settings, request, answer, error);
    if (name == "ppsd") return answer_ppsd(index, settings, request, answer, error);
    return refused(error, 404, "nothing is served at " + request.path);
}

}  // namespace vesk::serve

// The page's interface under /vesk/1/ (GET and HEAD), all computed from
// the index; no request names a file. JSON answers are compact UTF-8;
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
// /vesk/1/picture       one station; format=png|svg, width=200..8000 (1200),
//                       height=100..8000, day=1 with one stream,
//                       row_minutes=1..1440 (15), scale=: vesk plot's picture.
// /vesk/1/convert       one station: the vesk convert command of the window
//                       and the dataselect URL, as two lines of text.
// host/serve/page_api.md says the same at length, with examples.
#include "page_api.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "availability_picture.h"
#include "availability_rows.h"
#include "canvas.h"
#include "day_rows.h"
#include "json_text.h"
#include "page_params.h"
#include "page_window.h"
#include "picture_source.h"
#include "recording/vesk_format.h"
#include "spectral.h"
#include "station_plan.h"
#include "trace_panels.h"

namespace vesk::serve {

namespace {

// The real the plug-in hands the host for a count of 1: every count
// becomes count times it (exactly, in single precision), so the page can
// show the host's values.
double reals_per_count() {
    // The count 1 as three bytes, low byte first. It goes through the conversion itself instead of
    // a constant written here, so the page's factor follows sample_to_real if that changes.
    const uint8_t one[3] = {1, 0, 0};
    return static_cast<double>(sample_to_real(one));
}

using json = nlohmann::ordered_json;

constexpr int most_columns = 8000;
constexpr int most_spectrogram_columns = 4000;
// 2^21 = 2097152 values, rows times columns. A window of 256 has 129 rows, so even 4000 columns
// (516000 values) fit; a window of 65536 has 32769 rows and leaves room for 63 columns.
constexpr int64_t most_spectrogram_values = int64_t{1} << 21;
// Bounds the work of a long window: place_frames is given this as the most frames for one column,
// however many samples the column spans.
constexpr int most_frames_per_column = 32;
constexpr int64_t most_samples_per_stream = 200000;
// 262144 samples, the size asked for when the spectral endpoints split their reading into tasks.
// Larger tasks leave less to share between threads, smaller ones repeat more filter margins.
constexpr int64_t spectral_task_samples = int64_t{1} << 18;

// Returns false so that a helper returning bool can fill in the error and leave in one statement.
bool refuse(QUERY_ERROR& error, int status, std::string message) {
    error.status = status;
    error.message = std::move(message);
    return false;
}

// The same for the endpoints, which return an OUTCOME instead of a bool.
OUTCOME refused(QUERY_ERROR& error, int status, std::string message) {
    refuse(error, status, std::move(message));
    return OUTCOME::refused;
}

OUTCOME json_document(HTTP_ANSWER& answer, const json& document) {
    answer.status = 200;
    answer.content_type = "application/json";
    // File paths may hold bytes that are not UTF-8. The `replace` handler puts a replacement
    // character there, where the default one would throw and lose the whole answer.
    answer.body = document.dump(-1, ' ', false, json::error_handler_t::replace);
    return OUTCOME::document;
}

std::string hex_color(const plot::COLOR& color) {
    // Room for '#', six digits and the closing null. The clamp in `byte` keeps each part within 0
    // to 255 and so to two digits; 0.5 becomes 127.5, rounds to 128 and prints as 80.
    char text[8];
    const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(color.red), byte(color.green), byte(color.blue));
    return text;
}

// Four significant digits: what a spectrum's values are worth.
double significant(double value) {
    // Zero has no logarithm, and infinities and NaN have no digits to round, so they pass
    // unchanged.
    if (value == 0 || !std::isfinite(value)) return value;
    // The scale moves the fourth significant digit to the units: for 0.0123456 the floor of the
    // logarithm is -2, the scale 10^5, and 1234.56 rounds to 1235, giving 0.01235.
    const double scale = std::pow(10.0, 3 - std::floor(std::log10(std::fabs(value))));
    return std::round(value * scale) / scale;
}

// `frames` are samples per 60 s block, so the rate in Hz is a sixtieth of them. Whole rates are
// written as integers: 6000 gives 100, while 50 gives 0.8333...
json rate_json(int32_t frames) { return frames % 60 == 0 ? json(frames / 60) : json(frames / 60.0); }

// The streams a selection names, in the index's order.
std::vector<int> selected_streams(const SERVE_INDEX& index, const SELECTION_LINE& selection) {
    // Holds positions in index.streams. Once a plan is made from this vector, a "slot" is a
    // position in it, not a stream number of the index.
    std::vector<int> streams;
    for (std::size_t s = 0; s < index.streams.size(); ++s) {
        const streams::STREAM_NAME& name = index.streams[s].name;
        if (selection.streams.matches(name.network, name.station, name.location, name.channel))
            streams.push_back(static_cast<int>(s));
    }
    return streams;
}

std::string selection_text(const std::string& query) {
    // The query is cut to 120 characters so that a long request does not come back whole in the
    // error message.
    return query.empty() ? "the selection" : "the selection '" + query.substr(0, 120) + "'";
}

// The streams and the window of a request: the streams selected, the
// window as given or the selected data's.
bool select_window(const SERVE_INDEX& index, const PAGE_QUERY& query, const std::string& query_string,
                   std::vector<int>& streams, int64_t& start_us, int64_t& end_us, QUERY_ERROR& error) {
    streams = selected_streams(index, query.selection);
    if (streams.empty()) return refuse(error, 404, "no stream matches " + selection_text(query_string));
    bool any = false;
    // The initial 0 and 1 stand when no selected stream has a span: the window is then one
    // microsecond long and passes the test below, so a selection without data is answered and not
    // refused.
    int64_t first = 0, last = 1;
    for (const int s : streams) {
        const INDEX_STREAM& stream = index.streams[s];
        if (stream.spans.empty()) continue;
        first = any ? std::min(first, stream.start_us()) : stream.start_us();
        last = any ? std::max(last, stream.end_us()) : stream.end_us();
        any = true;
    }
    // Each end is settled on its own, so a request may give just one of them. A start after the
    // data's end then meets the data's end here and is refused, and the message says which of the
    // two came from the request.
    start_us = query.start_given ? query.selection.start_us : first;
    end_us = query.end_given ? query.selection.end_us : last;
    if (end_us <= start_us)
        return refuse(error, 400,
                      (query.end_given ? "endtime " : "the data's end ") + fdsn_time_text(end_us) + " is not after " +
                          (query.start_given ? "starttime " : "the data's start ") + fdsn_time_text(start_us));
    return true;
}

bool within_limit(const PAGE_SETTINGS& settings, int64_t samples, QUERY_ERROR& error) {
    // A limit of 0 or less means no limit, and exactly the limit is still allowed. The endpoints
    // call this on the plan, before they read samples, so a refused request costs little.
    if (settings.max_samples <= 0 || samples <= settings.max_samples) return true;
    return refuse(error, 413,
                  "the window holds " + std::to_string(samples) + " samples, more than this server's limit of " +
                      std::to_string(settings.max_samples) + " samples a request; choose a shorter window or fewer channels");
}

// The station all streams belong to; false when they are of several.
bool one_station(const SERVE_INDEX& index, const std::vector<int>& streams, const char* what, int& station,
                 QUERY_ERROR& error) {
    // The set counts each station once, however many of its streams are selected. It is never
    // empty after select_window, which refuses a selection without streams.
    std::set<int> stations;
    for (const int s : streams) stations.insert(index.streams[s].station);
    if (stations.size() == 1) {
        station = *stations.begin();
        return true;
    }
    std::string names;
    for (const int s : stations) names += (names.empty() ? "" : ", ") + index.stations[s].network + "." + index.stations[s].code;
    return refuse(error, 400, std::string("station: the selection holds streams of ") + std::to_string(stations.size()) +
                                  " stations (" + names + "); " + what + " takes one");
}

json stream_head(const INDEX_STREAM& stream) {
    return {{"network", stream.name.network},
            {"station", stream.name.station},
            {"location", stream.name.location},
            {"channel", stream.name.channel}};
}

// The rate of a slot: of its first span in the window, else of its first span.
int32_t slot_frames(const SERVE_INDEX& index, const WINDOW_PLAN& plan, std::size_t slot) {
    // A span carries several streams at once, one per part, and part.first is the slot the part
    // belongs to. The result is 0 when the stream has no span at all.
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
    // An explicit null tells the page that the values are unfiltered, as against a key that is
    // missing.
    if (!design) return nullptr;
    json j{{"type", signal::band_name(design->band)}};
    // Only the corners the band uses are written: a lowpass has no `low`, a highpass no `high`, a
    // bandpass both.
    if (design->band != signal::BAND::lowpass) j["low"] = design->low_hz;
    if (design->band != signal::BAND::highpass) j["high"] = design->high_hz;
    j["order"] = design->order;
    double margin_s = 0;
    // Margins are in samples and differ by rate, so each is turned into seconds and the longest is
    // given: 300 samples at 6000 frames a block (100 Hz) are 3 s.
    for (const auto& [frames, margin] : filter.margins) margin_s = std::max(margin_s, margin * 60.0 / frames);
    j["margin_s"] = significant(margin_s);
    return j;
}

// Runs of columns with the same marks, runs of none left out.
json marks_json(const std::vector<uint8_t>& marks) {
    // Marks 0, 1, 1, 5 become [[1, 2, 1], [3, 1, 5]]: first column, number of columns, bits.
    // Columns in no run have no marks.
    json runs = json::array();
    for (std::size_t c = 0; c < marks.size();) {
        // The scan starts at `c` itself, which equals its own mark, so `end` moves by at least one
        // and the outer loop ends.
        std::size_t end = c;
        while (end < marks.size() && marks[end] == marks[c]) ++end;
        if (marks[c] != 0) runs.push_back({c, end - c, marks[c]});
        c = end;
    }
    return runs;
}

void put_points(json& j, const std::vector<plot::POINT>& points, int64_t start_us) {
    json offsets = json::array(), counts = json::array(), lines = json::array();
    // `lines` holds positions in the two other arrays where a new line begins; the first point
    // opens one even if it is not flagged. Points of different lines must not be joined when
    // drawn.
    for (std::size_t i = 0; i < points.size(); ++i) {
        offsets.push_back(points[i].time_us - start_us);
        counts.push_back(points[i].count);
        if (i == 0 || points[i].starts_line) lines.push_back(i);
    }
    j["offsets_us"] = std::move(offsets);
    j["counts"] = std::move(counts);
    j["lines"] = std::move(lines);
}

// The spectral endpoints size their per-thread state by this number and also pass it to
// read_values, so both must come from the same call. The lower bound of 1 keeps that state from
// being empty.
int page_threads(const PAGE_SETTINGS& settings) { return std::clamp(settings.jobs, 1, 64); }

// The filter of a request designed for the plan's rates.
bool plan_filter(const SERVE_INDEX& index, const WINDOW_PLAN& plan, const std::optional<signal::FILTER_DESIGN>& design,
                 WINDOW_FILTER& filter, QUERY_ERROR& error) {
    // Without a design the filter stays as it was made, and the callers then pass a null pointer
    // to the reading functions in its place.
    if (!design) return true;
    std::string problem;
    // The check depends on the rates in the plan, so it can only follow plan_window: a corner that
    // suits one stream may be too high for another.
    if (!prepare_filter(index, plan, *design, filter, problem)) return refuse(error, 400, problem);
    return true;
}

// ---- stations -------------------------------------------------------------

const char* stretch_name(scan::STRETCH_KIND kind) {
    // The data case leaves the switch and shares the return below it, so a value outside the enum
    // would also read as "data".
    switch (kind) {
        case scan::STRETCH_KIND::questionable: return "questionable";
        case scan::STRETCH_KIND::past_reach: return "past_reach";
        case scan::STRETCH_KIND::damaged: return "damaged";
        case scan::STRETCH_KIND::data: break;
    }
    return "data";
}

std::string legible(const std::string& text) { return tool::legible_text(text); }

// Joins two groupings of the same files: the streams and spans of the served stations, and the
// stretches and breaks the scan found for its own stations. Nothing is read from the recordings;
// it all comes from the index.
OUTCOME answer_stations(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, HTTP_ANSWER& answer) {
    // Without channel rows each scan station gives exactly one row, in the scan's order. The loop
    // below relies on that when it takes rows[r] for scan.stations[r].
    const scan::AVAILABILITY availability = scan::availability_rows(index.scan, false);
    json stations = json::array();
    bool any = false;
    int64_t first = 0, last = 0;
    for (const INDEX_STATION& station : index.stations) {
        // File paths tie the two groupings together, since the network and station codes of the
        // plan need not be the name the scan gave.
        std::set<std::string> paths;
        for (const int f : station.plan->stations.front().files) paths.insert(station.plan->files[f].path);
        json j{{"network", station.network}, {"station", station.code}};
        // A station without a timed span keeps its keys with nulls, so the page finds the same
        // shape everywhere, and it stays out of the campaign's overall start and end.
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
            // A set, so that a rate found in many spans is listed once, lowest first.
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
            streams.push_back({{"location", stream.name.location},
                               {"channel", stream.name.channel},
                               {"reals_per_count", reals_per_count()},
                               {"sample_rates_hz", rate_list},
                               {"samples", samples},
                               {"spans", spans}});
        }
        j["streams"] = streams;

        // The scan's stations whose files are this station's.
        json stretches = json::array(), gaps = json::array(), overlaps = json::array(), questionable = json::array(),
             damaged = json::array(), untimed = json::array(), files = json::array();
        int64_t counted_gaps = 0, counted_overlaps = 0, counted_damaged = 0, counted_untimed = 0, past_reach = 0;
        for (std::size_t r = 0; r < index.scan.stations.size(); ++r) {
            const scan::STATION_REPORT& report = index.scan.stations[r];
            // One shared file is enough, and then the whole report is taken in. Several scan
            // stations can match one served station, and their entries follow each other in the
            // lists.
            const bool ours = std::any_of(report.files.begin(), report.files.end(),
                                          [&paths](const scan::FILE_SUMMARY* f) { return paths.count(f->path) != 0; });
            if (!ours) continue;
            for (const scan::STRETCH& stretch : availability.rows[r].stretches)
                stretches.push_back({stretch.start_us, stretch.end_us, stretch_name(stretch.kind)});
            for (const scan::STREAM_BREAK& b : report.breaks) {
                json entry{b.start_us, b.end_us, legible(report.files[b.file_before]->path),
                           legible(report.files[b.file_after]->path)};
                // find_breaks stores gaps and overlaps alone, so what is not a gap here is an
                // overlap.
                if (b.kind == streams::STEP::gap) {
                    gaps.push_back(entry);
                    ++counted_gaps;
                } else {
                    overlaps.push_back(entry);
                    ++counted_overlaps;
                }
            }
            for (const scan::FILE_SUMMARY* file : report.files) {
                files.push_back(legible(file->path));
                if (file->untimed()) {
                    untimed.push_back(legible(file->path));
                    ++counted_untimed;
                }
                if (file->damaged()) {
                    // The place of the damage is the end of the last whole block. A file without
                    // valid time or without blocks has no such place and gets null, though its
                    // byte position is still given.
                    const bool placed = file->has_time && !file->runs.empty();
                    damaged.push_back({placed ? json(file->runs.back().end_us()) : json(nullptr), file->end_position,
                                       walk_end_text(file->end), legible(file->path)});
                    ++counted_damaged;
                }
                // Adds one for a file, however many of its runs lie past the reach: the summary
                // counts files.
                past_reach += file->past_reach() != nullptr;
                // The times of an untimed file's runs mean nothing, so they must not reach the
                // questionable stretches. The file was already named under `untimed` if it has
                // blocks.
                if (!file->has_time) continue;
                for (const scan::BLOCK_RUN& run : file->runs)
                    if (run.time == BLOCK_TIME::counted_back || run.time == BLOCK_TIME::following)
                        questionable.push_back({run.start_us, run.end_us(), run.blocks,
                                                run.time == BLOCK_TIME::counted_back ? "counted back" : "following",
                                                legible(file->path)});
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
    for (const LEFT_OUT_FILE& file : index.left_out) left_out.push_back({{"path", legible(file.path)}, {"reason", legible(file.reason)}});
    namespace color = scan::availability_color;
    json document{{"version", 1},
                  {"built_us", index.built_us},
                  {"built", fdsn_time_text(index.built_us)},
                  {"max_samples", settings.max_samples}};
    // `update` merges the four window keys into the document. They are null when no station is
    // timed, as the zeros in `first` and `last` would read as a real instant.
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
    // Serves both endpoints, and the names accepted here are what tells them apart to a client:
    // `columns` is refused as unknown by the samples endpoint, not ignored.
    std::vector<std::string> names = filter_parameters;
    if (!samples_only) names.push_back("columns");
    PAGE_QUERY query;
    if (!parse_page_query(request.query, names, query, error)) return OUTCOME::refused;
    // The samples endpoint still has its envelopes built, with a single column, because
    // read_envelopes makes points and envelopes in one pass.
    int64_t columns = 1;
    if (!samples_only && !page_integer(query, "columns", 1, most_columns, 1000, columns, error)) return OUTCOME::refused;
    std::optional<signal::FILTER_DESIGN> design;
    if (!page_filter(query, design, error)) return OUTCOME::refused;
    // Without this a bare request would default to all the data of the selection, which is seldom
    // what a client of single samples can take.
    if (samples_only && (!query.start_given || !query.end_given))
        return refused(error, 400, std::string(query.start_given ? "endtime" : "starttime") +
                                       ": required: the samples of a window are asked for with its start and end");
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    if (!select_window(index, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;
    const WINDOW_PLAN plan = plan_window(index, streams, start_us, end_us);
    if (!within_limit(settings, plan.total_samples(), error)) return OUTCOME::refused;
    // One flag a slot, telling read_envelopes whose points to keep. The mode is chosen for each
    // stream on its own, so one answer can mix samples and envelopes.
    std::vector<bool> keep(streams.size());
    for (std::size_t slot = 0; slot < streams.size(); ++slot) {
        if (samples_only && plan.samples[slot] > most_samples_per_stream)
            return refused(error, 413,
                           "the window holds " + std::to_string(plan.samples[slot]) + " samples of " +
                               index.streams[streams[slot]].name.text() + ", more than the " +
                               std::to_string(most_samples_per_stream) +
                               " samples a stream this endpoint gives; ask for the envelope instead");
        // With 1000 columns, 1999 samples are sent as they are and 2000 as an envelope: from there
        // on, minimum and maximum are no more values than the samples.
        keep[slot] = samples_only || plan.samples[slot] < 2 * columns;
    }
    WINDOW_FILTER filter;
    if (!plan_filter(index, plan, design, filter, error)) return OUTCOME::refused;
    WINDOW_ENVELOPES envelopes;
    std::string failure;
    // The first step that reads recordings. A failure here comes from the files and not from the
    // request, hence the 503 where the checks above give 400, 404 or 413.
    if (!read_envelopes(index, plan, static_cast<int>(columns), keep, design ? &filter : nullptr, page_threads(settings),
                        envelopes, failure))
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
            // Each column gets an entry in both lists, null where it holds no sample, so that the
            // position in the list is the column's number.
            for (int c = 0; c < envelope.columns; ++c) {
                const bool has = envelope.has(c, 0);
                low.push_back(has ? json(envelope.low_at(c, 0)) : json(nullptr));
                high.push_back(has ? json(envelope.high_at(c, 0)) : json(nullptr));
            }
            j["min"] = std::move(low);
            j["max"] = std::move(high);
        }
        // Marks are made from the stream's envelope, which is there in samples mode too, so gaps
        // and overlaps show in both modes.
        if (!samples_only) j["marks"] = marks_json(stream_marks(index, stream, envelopes.envelopes[slot]));
        channels.push_back(std::move(j));
    }
    document["channels"] = std::move(channels);
    return json_document(answer, document);
}

// ---- spectrogram and spectrum ---------------------------------------------

// Tasks over frames sorted by start: frames close together share a task,
// so that a sparse spectrogram reads only around its frames.
std::vector<VALUE_TASK> frame_tasks(std::size_t span, const std::vector<int64_t>& starts, int64_t join, int64_t most) {
    // A task is a range of frame starts, not of samples. With `join` 256 and starts 0, 200 and
    // 1000 the tasks are [0, 201) and [1000, 1001). The starts must ascend, as each is compared
    // with the last task alone; equal starts fall into one task, so no frame is done twice.
    std::vector<VALUE_TASK> tasks;
    for (const int64_t start : starts) {
        if (!tasks.empty() && start - (tasks.back().end - 1) <= join && start + 1 - tasks.back().first <= most)
            tasks.back().end = start + 1;
        else
            tasks.push_back({span, start, start + 1});
    }
    return tasks;
}

// Frames are placed in the columns first, then grouped into reading tasks, their power summed by
// task in parallel, and the sums merged and turned into decibels. All limits are tested before the
// recordings are read.
OUTCOME answer_spectrogram(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                           HTTP_ANSWER& answer, QUERY_ERROR& error) {
    std::vector<std::string> names = filter_parameters;
    names.insert(names.end(), {"window", "columns"});
    PAGE_QUERY query;
    if (!parse_page_query(request.query, names, query, error)) return OUTCOME::refused;
    int64_t window = 256, columns = 800;
    if (!page_power_of_two(query, "window", 16, 65536, 256, window, error) ||
        !page_integer(query, "columns", 1, most_spectrogram_columns, 800, columns, error))
        return OUTCOME::refused;
    // A real signal of `window` samples has window / 2 + 1 distinct frequencies, from 0 to
    // Nyquist: 129 for 256.
    const int64_t rows = window / 2 + 1;
    if (rows * columns > most_spectrogram_values)
        return refused(error, 400,
                       "columns: " + std::to_string(columns) + " columns of " + std::to_string(rows) + " rows are " +
                           std::to_string(rows * columns) + " values, more than " +
                           std::to_string(most_spectrogram_values) + "; ask for fewer columns or a shorter window");
    std::optional<signal::FILTER_DESIGN> design;
    if (!page_filter(query, design, error)) return OUTCOME::refused;
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    if (!select_window(index, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;
    // The message names at most eight of the streams, so that a wide selection does not make it
    // endless.
    if (streams.size() != 1) {
        std::string list;
        for (std::size_t i = 0; i < streams.size() && i < 8; ++i)
            list += (i == 0 ? "" : ", ") + index.streams[streams[i]].name.text();
        return refused(error, 400, "channel: the selection holds " + std::to_string(streams.size()) + " streams (" + list +
                                       (streams.size() > 8 ? ", ..." : "") + "); a spectrogram takes one");
    }
    WINDOW_PLAN plan = plan_window(index, streams, start_us, end_us);
    if (!within_limit(settings, plan.total_samples(), error)) return OUTCOME::refused;
    // One rate: the stream's at the window's first sample.
    const int32_t frames = plan.spans.empty() ? slot_frames(index, plan, 0) : plan.spans.front().frames;
    // Blocks last 60 s, so samples per block over 60 is the rate in Hz, which sets the frequency
    // of each row.
    const double rate = frames / 60.0;
    WINDOW_FILTER filter;
    if (!plan_filter(index, plan, design, filter, error)) return OUTCOME::refused;

    // Used for its column edges alone, so that a spectrogram's columns fall at the same instants
    // as those of an envelope with the same window and count.
    const plot::ENVELOPE grid = plot::make_envelope(start_us, end_us, static_cast<int>(columns), 1);
    std::vector<std::vector<signal::FRAME_PLACE>> places(plan.spans.size());
    std::vector<VALUE_TASK> tasks;
    for (std::size_t s = 0; s < plan.spans.size(); ++s) {
        const WINDOW_SPAN& span = plan.spans[s];
        // At another rate the same row would mean another frequency, so such spans get no frames.
        // Their entry in `places` stays empty and no task refers to it.
        if (span.frames != frames) continue;
        const INDEX_STATION& station = index.stations[span.station];
        // The column edges as sample positions within this span, columns + 1 of them, so that each
        // column has a lower and an upper one.
        std::vector<int64_t> boundaries;
        for (int64_t c = 0; c <= columns; ++c)
            boundaries.push_back(span_samples_before(station, span.first_block, span.last_block, span.frames,
                                                     plot::column_start(grid, c)));
        places[s] = signal::place_frames(boundaries, span.samples, static_cast<int>(window), most_frames_per_column);
        // frame_tasks needs ascending starts and the binary searches in `consume` need the same
        // order, so the places must be sorted before either uses them.
        std::stable_sort(places[s].begin(), places[s].end(),
                         [](const auto& a, const auto& b) { return a.start < b.start; });
        std::vector<int64_t> starts;
        for (const signal::FRAME_PLACE& place : places[s]) starts.push_back(place.start);
        const int64_t margin = design ? filter.margin_of(span.frames) : 0;
        // Two frames whose starts are less than 2 * margin + window apart need some of the same
        // samples once margins are added, so they are read together. Farther apart, separate reads
        // repeat nothing.
        for (const VALUE_TASK& task : frame_tasks(s, starts, 2 * margin + window, spectral_task_samples))
            tasks.push_back(task);
    }
    // Per task, the power sums of the columns its frames fall in, merged
    // in task order.
    struct TASK_SUMS {
        // The sums cover just the columns the task's frames fall in; this is the number of the
        // first, to be added back when merging.
        int first_column = 0;
        std::vector<double> sums;  // by column, then row
        std::vector<int> frames;
    };
    // Each task writes its own entry, so the threads share no sums and need no lock. Adding them
    // up afterwards in a fixed order also keeps floating-point results from depending on which
    // thread finished first.
    std::vector<TASK_SUMS> task_sums(tasks.size());
    const int threads = page_threads(settings);
    // One worker object per thread, made when that thread gets its first task, so a request with
    // few tasks does not set up all of them.
    std::vector<std::unique_ptr<signal::FRAME_POWER>> powers(static_cast<std::size_t>(threads));
    auto consume = [&](std::size_t thread, std::size_t t, const WINDOW_SPAN&, std::size_t, int64_t first,
                       const double* values, int64_t) {
        if (!powers[thread]) powers[thread] = std::make_unique<signal::FRAME_POWER>(static_cast<int>(window));
        const VALUE_TASK& task = tasks[t];
        const std::vector<signal::FRAME_PLACE>& span_places = places[task.span];
        // Finds the frames that start in [task.first, task.end). The end is exclusive and the
        // tasks of a span do not overlap, so each frame is counted by exactly one task.
        auto begin = std::lower_bound(span_places.begin(), span_places.end(), task.first,
                                      [](const auto& p, int64_t start) { return p.start < start; });
        auto end = std::lower_bound(begin, span_places.end(), task.end,
                                    [](const auto& p, int64_t start) { return p.start < start; });
        if (begin == end) return;
        // Frames are in order of start and not strictly of column, so both ends of the column
        // range are searched for.
        int low = begin->column, high = begin->column;
        for (auto p = begin; p != end; ++p) low = std::min(low, p->column), high = std::max(high, p->column);
        TASK_SUMS& sums = task_sums[t];
        sums.first_column = low;
        // One flat block, column after column: for columns 5 to 7 and 129 rows it has 387 values,
        // and column 6 begins at 129.
        sums.sums.assign(static_cast<std::size_t>(high - low + 1) * rows, 0.0);
        sums.frames.assign(static_cast<std::size_t>(high - low + 1), 0);
        for (auto p = begin; p != end; ++p) {
            // values[0] is sample `first` of the span, while p->start counts from the span's
            // beginning, so the difference is the frame's place in the buffer.
            powers[thread]->add_power(values + (p->start - first), &sums.sums[static_cast<std::size_t>(p->column - low) * rows]);
            ++sums.frames[p->column - low];
        }
    };
    std::string failure;
    // The window length goes along because tasks hold starts only: a frame starting at a task's
    // last position reaches window - 1 samples beyond it.
    if (!read_values(index, plan, tasks, window, design ? &filter : nullptr, threads, consume, failure))
        return refused(error, 503, "the recordings could not be read: " + failure);
    std::vector<double> sums(static_cast<std::size_t>(columns * rows), 0.0);
    std::vector<int> counts(static_cast<std::size_t>(columns), 0);
    for (const TASK_SUMS& task : task_sums)
        for (std::size_t c = 0; c < task.frames.size(); ++c) {
            // Several tasks can share a column at their borders, so both the sums and the frame
            // counts are added, not assigned.
            const std::size_t column = task.first_column + c;
            counts[column] += task.frames[c];
            for (int64_t k = 0; k < rows; ++k) sums[column * rows + k] += task.sums[c * rows + k];
        }

    // This one only supplies the scaling for power_density; the sums were made by the threads' own
    // objects of the same window length.
    const signal::FRAME_POWER scale(static_cast<int>(window));
    json power = json::array();
    // The values form one flat list, row after row from frequency 0 up: row k, column c is at k *
    // columns + c.
    for (int64_t k = 0; k < rows; ++k)
        for (int64_t c = 0; c < columns; ++c) {
            // A column without a frame is unknown, not silent, and null keeps it apart from the
            // lowest value.
            if (counts[c] == 0) {
                power.push_back(nullptr);
                continue;
            }
            const double density = signal::power_density(sums[c * rows + k] / counts[c], static_cast<int>(k), scale, rate);
            // The mean power is given in whole decibels: a density of 0.001 gives -30. Zero has no
            // logarithm, so it takes the floor of -999, which also bounds very small values.
            power.push_back(density > 0 ? std::max<int64_t>(std::lround(10 * std::log10(density)), -999) : -999);
        }
    json frequencies = json::array(), times = json::array(), frame_counts = json::array();
    for (int64_t k = 0; k < rows; ++k) frequencies.push_back(signal::bin_frequency(static_cast<int>(k), static_cast<int>(window), rate));
    for (int64_t c = 0; c < columns; ++c) {
        // A column's time is its middle, halfway between its own edge and the next.
        times.push_back((plot::column_start(grid, c) + plot::column_start(grid, c + 1)) / 2);
        frame_counts.push_back(counts[c]);
    }
    json document = stream_head(index.streams[streams.front()]);
    document["sample_rate_hz"] = rate_json(frames);
    document.update(window_json(start_us, end_us));
    document["columns"] = columns;
    document["window"] = window;
    document["rows"] = rows;
    document["filter"] = filter_json(design, filter);
    document["unit"] = "dB re 1 count^2/Hz";
    document["frequencies_hz"] = std::move(frequencies);
    document["times_us"] = std::move(times);
    document["frames"] = std::move(frame_counts);
    document["power_db"] = std::move(power);
    return json_document(answer, document);
}

// Welch's method over each span: overlapping frames are summed by task and part, the sums gathered
// by stream, then scaled by the number of frames. Unlike the spectrogram it takes several streams
// at once.
OUTCOME answer_spectrum(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                        HTTP_ANSWER& answer, QUERY_ERROR& error) {
    std::vector<std::string> names = filter_parameters;
    names.push_back("window");
    PAGE_QUERY query;
    if (!parse_page_query(request.query, names, query, error)) return OUTCOME::refused;
    // 0 means not given, and the length is then chosen from the data below. The parameter itself
    // cannot be 0, as its smallest value is 16.
    int64_t window = 0;
    if (!page_power_of_two(query, "window", 16, 65536, 0, window, error)) return OUTCOME::refused;
    std::optional<signal::FILTER_DESIGN> design;
    if (!page_filter(query, design, error)) return OUTCOME::refused;
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    if (!select_window(index, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;
    const WINDOW_PLAN plan = plan_window(index, streams, start_us, end_us);
    if (!within_limit(settings, plan.total_samples(), error)) return OUTCOME::refused;
    WINDOW_FILTER filter;
    if (!plan_filter(index, plan, design, filter, error)) return OUTCOME::refused;
    // The choice has to wait for the plan, since it depends on the longest span. A span of 1000
    // samples gives 250 and so 128; 100000 gives 25000, held to 8192; anything under 128 samples
    // stays at 16.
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
    // One range for each span, in the plan's order and with none left out: a task's `span` is used
    // as an index into plan.spans further down.
    for (const WINDOW_SPAN& span : plan.spans) ranges.push_back({span.first, span.end});
    const std::vector<VALUE_TASK> tasks = chunk_tasks(ranges, spectral_task_samples);
    const int bins = static_cast<int>(window / 2 + 1);
    struct PART_SUMS {
        std::vector<double> sums;
        int frames = 0;
    };
    // By task, then by part of its span. As in the spectrogram, separate entries spare the threads
    // a lock and fix the order of the additions.
    std::vector<std::vector<PART_SUMS>> task_sums(tasks.size());
    const int threads = page_threads(settings);
    std::vector<std::unique_ptr<signal::FRAME_POWER>> powers(static_cast<std::size_t>(threads));
    auto consume = [&](std::size_t thread, std::size_t t, const WINDOW_SPAN& span, std::size_t part, int64_t first,
                       const double* values, int64_t count) {
        // Each part is tested against the rate of its own stream, because frames at another rate
        // would add different frequencies into the same bin. A part left out keeps an empty sum
        // and a frame count of 0.
        if (span.frames != rates[static_cast<std::size_t>(span.parts[part].first)]) return;
        if (!powers[thread]) powers[thread] = std::make_unique<signal::FRAME_POWER>(static_cast<int>(window));
        const VALUE_TASK& task = tasks[t];
        if (task_sums[t].size() < span.parts.size()) task_sums[t].resize(span.parts.size());
        PART_SUMS& sums = task_sums[t][part];
        sums.sums.assign(static_cast<std::size_t>(bins), 0.0);
        // Welch frames from the span's first sample in the window, half a
        // frame apart, whole within the window; those starting in the task.
        const int64_t hop = window / 2;
        // Division rounded up to the first frame at or after the task's start. With a hop of 128,
        // a span from 0 and a task from 300, it is (300 + 127) / 128 = 3, so sample 384. Counting
        // from the span's start keeps the frames the same however the span is cut into tasks.
        const int64_t skip = std::max<int64_t>(0, (task.first - span.first + hop - 1) / hop);
        // A frame belongs to the task it starts in, even when it runs on into the next, so none is
        // lost or doubled at a border. The last samples of a span that do not fill a frame are
        // unused.
        for (int64_t start = span.first + skip * hop; start < task.end && start + window <= span.end; start += hop) {
            // The frame must also lie whole in the values handed over, which end at first + count;
            // reading on would leave the buffer.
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
            // More than a shortcut: a part left out by its rate has an empty vector of sums, and
            // the loop below would read past it.
            if (part_sums.frames == 0) continue;
            const auto slot = static_cast<std::size_t>(span.parts[part].first);
            frame_counts[slot] += part_sums.frames;
            // Sums of all spans of a stream are added before any division, so each frame weighs
            // the same whether its span is long or short.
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
        // The loop follows the size of the returned spectrum, so the three lists have equal
        // lengths whatever that is.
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

// The station's files that the index serves, in time order.
std::vector<std::string> station_files(const SERVE_INDEX& index, const INDEX_STATION& station) {
    // The plan can hold files the scan cannot place. Only those that are recordings with a valid
    // time are kept, while the order is that of the plan's list.
    std::set<std::string> served;
    for (const scan::FILE_SUMMARY& file : index.scan.files)
        if (file.readable() && file.recording() && file.has_time) served.insert(file.path);
    std::vector<std::string> paths;
    for (const int f : station.plan->stations.front().files)
        if (served.count(station.plan->files[f].path) != 0) paths.push_back(station.plan->files[f].path);
    return paths;
}

// The channel (0-based, of its blocks) of a stream in the station's first
// layout that holds it.
int channel_of(const INDEX_STATION& station, const INDEX_STREAM& stream) {
    // Streams are matched by their number in the plan, not by name. The first layout that has the
    // stream decides, so a stream that sits elsewhere in a later layout still gets this channel.
    // The result is -1 when no layout holds it.
    for (const auto& [layout, streams] : station.plan->stations.front().stream_of_channel)
        for (std::size_t c = 0; c < streams.size(); ++c)
            if (streams[c] == stream.plan_stream) return static_cast<int>(c);
    return -1;
}

// Draws with the code of the plotting command, so the station's files are read through
// plot::read_sources and not through the index. Day plots and trace plots share the checks, the
// sources and the cut marks, then part for layout and drawing.
OUTCOME answer_picture(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                       HTTP_ANSWER& answer, QUERY_ERROR& error) {
    PAGE_QUERY query;
    if (!parse_page_query(request.query, {"format", "width", "height", "day", "row_minutes", "scale"}, query, error))
        return OUTCOME::refused;
    std::size_t format = 0, day = 0;
    // A height of 0 stands for not given: the trace plot then takes a height by its number of
    // panels, and the day layout receives the 0.
    int64_t width = 1200, height = 0, row_minutes = 15;
    std::optional<double> scale;
    if (!page_word(query, "format", {"png", "svg"}, 0, format, error) ||
        !page_integer(query, "width", 200, 8000, 1200, width, error) ||
        !page_integer(query, "height", 100, 8000, 0, height, error) ||
        !page_word(query, "day", {"0", "1", "false", "true"}, 0, day, error) ||
        !page_integer(query, "row_minutes", 1, 1440, 15, row_minutes, error) || !page_decimal(query, "scale", scale, error))
        return OUTCOME::refused;
    // `day` is the position in the list of words, where "1" and "true" have the odd places 1 and
    // 3.
    const bool day_plot = day % 2 == 1;
    // Written as "not above 0" so that a NaN, for which every comparison is false, is refused too.
    if (scale && !(*scale > 0)) return refused(error, 400, "scale: " + *query.value("scale") + " is not above 0");
    // Options that would have no effect are refused and not dropped, so that a client who forgot
    // day=1 learns of it.
    if (!day_plot && (query.value("row_minutes") || scale))
        return refused(error, 400, std::string(query.value("row_minutes") ? "row_minutes" : "scale") + ": taken by a day plot only (day=1)");
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    if (!select_window(index, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;
    int station_index = 0;
    if (!one_station(index, streams, "a picture", station_index, error)) return OUTCOME::refused;
    if (day_plot && streams.size() != 1)
        return refused(error, 400, "channel: the selection holds " + std::to_string(streams.size()) +
                                       " streams; a day plot takes one");
    const INDEX_STATION& station = index.stations[station_index];
    const WINDOW_PLAN plan = plan_window(index, streams, start_us, end_us);
    if (!within_limit(settings, plan.total_samples(), error)) return OUTCOME::refused;
    // An empty picture is a 404 here, whereas the JSON endpoints answer such a window with nulls
    // and empty lists.
    if (plan.total_samples() == 0)
        return refused(error, 404, "no samples of the selection in " + fdsn_time_text(start_us) + " to " + fdsn_time_text(end_us));

    plot::SOURCES sources;
    std::string failure;
    if (!plot::read_sources(station_files(index, station), sources, failure))
        return refused(error, 503, "the recordings could not be read: " + failure);
    // A file whose walk ended early is marked where its last block ends. If it has no block there
    // is no such time, and the mark goes to the start of the sources.
    std::vector<plot::CUT_MARK> cuts;
    for (const plot::SOURCE_FILE& file : sources.files)
        if (file.cut())
            cuts.push_back({file.blocks > 0 ? file.end_us : sources.start_us,
                            std::filesystem::path(file.path).filename().string() + ": " + walk_end_text(file.end) +
                                " at byte " + std::to_string(file.end_position)});
    const plot::PICTURE_FORMAT picture_format = format == 0 ? plot::PICTURE_FORMAT::png : plot::PICTURE_FORMAT::svg;
    // One picture is drawn at a time: cairo and its fonts were set up for
    // the one-picture command. Held until the canvas is gone.
    static std::mutex drawing_lock;
    // Made unlocked, so that requests can read their samples side by side and queue only for the
    // drawing. It is declared before the canvas on purpose: locals are destroyed in reverse order,
    // so the canvas is gone before the lock is released.
    std::unique_lock<std::mutex> drawing(drawing_lock, std::defer_lock);
    std::unique_ptr<plot::CANVAS> canvas;
    plot::WINDOW window;
    std::string problem;
    if (day_plot) {
        const INDEX_STREAM& stream = index.streams[streams.front()];
        plot::DAY_LAYOUT layout;
        if (!plot::day_layout(static_cast<int>(width), static_cast<int>(height), start_us, end_us,
                              static_cast<int>(row_minutes), layout, problem))
            return refused(error, 400, (height > 0 ? "height: " : "width: ") + problem);
        plot::WINDOW_REQUEST read;
        // The layout's own start and end are read, not the request's, because its rows are what
        // gets drawn.
        read.start_us = layout.start_us;
        read.end_us = layout.end_us();
        // All rows are read as one long line of columns, later split by row: 1000 columns in 96
        // rows make 96000.
        read.columns = layout.columns() * layout.rows;
        read.channel = channel_of(station, stream);
        read.amplitudes = true;
        if (!plot::read_window(sources, read, window, failure))
            return refused(error, 503, "the recordings could not be read: " + failure);
        plot::DAY_PICTURE picture;
        picture.label = stream.name.text();
        // Set only when given; otherwise the picture keeps the default of its own type.
        if (scale) picture.scale = *scale;
        for (const plot::CUT_MARK& cut : cuts) {
            picture.cuts.push_back(cut.time_us);
            picture.cut_texts.push_back(cut.text);
        }
        // From here to the end of the function only this request draws. The reading above must
        // stay before this line, or slow files would hold up every other picture.
        drawing.lock();
        canvas = std::make_unique<plot::CANVAS>(picture_format, static_cast<int>(width),
                                                static_cast<int>(layout.bottom + plot::day_margin_bottom));
        plot::draw_day(*canvas, layout, window, picture);
    } else {
        plot::TRACE_PICTURE picture;
        picture.cuts = cuts;
        for (const int s : streams) {
            const int channel = channel_of(station, index.streams[s]);
            // Channels the sources do not have get no panel. The floor of 1 lets channel 0 through
            // even when the sources report no channels. Label and channel are added together, so
            // they stay in step.
            if (channel < 0 || channel >= std::max(sources.channels, 1)) continue;
            picture.channels.push_back(channel);
            picture.labels.push_back(index.streams[s].name.text());
        }
        const int panels = static_cast<int>(picture.channels.size());
        const int picture_height = height > 0 ? static_cast<int>(height) : plot::default_trace_height(panels);
        plot::TRACE_LAYOUT layout;
        if (!plot::trace_layout(static_cast<int>(width), picture_height, panels, start_us, end_us, layout, problem))
            return refused(error, 400, (height > 0 ? "height: " : "width: ") + problem);
        plot::WINDOW_REQUEST read;
        read.start_us = start_us;
        read.end_us = end_us;
        read.columns = layout.columns();
        // Samples for each pixel column at the highest rate of the sources: 6000 frames a block
        // are 100 Hz, and 10 s of them over 1000 columns make 1. Below 2 the single points are
        // kept, the same threshold the envelope endpoint uses.
        const double per_column =
            sources.most_frames / 60.0 * static_cast<double>(end_us - start_us) / 1e6 / layout.columns();
        read.keep_points = per_column < 2;
        if (!plot::read_window(sources, read, window, failure))
            return refused(error, 503, "the recordings could not be read: " + failure);
        // A line is drawn only if the points were asked for and all of them were kept; otherwise
        // the picture falls back on the column ranges.
        picture.line = read.keep_points && window.points_whole;
        drawing.lock();
        canvas = std::make_unique<plot::CANVAS>(picture_format, static_cast<int>(width), picture_height);
        plot::draw_traces(*canvas, layout, window, picture);
    }
    // Drawing errors gather in the canvas and are asked for once, before finish turns it into the
    // bytes of the answer.
    if (!canvas->ok(problem)) return refused(error, 500, "the picture cannot be drawn: " + problem);
    answer.status = 200;
    answer.content_type = format == 0 ? "image/png" : "image/svg+xml";
    answer.body = canvas->finish();
    // An empty body counts as a failed drawing, so it is refused with a 500 in place of an empty
    // image.
    return answer.body.empty() ? refused(error, 500, "the picture cannot be drawn") : OUTCOME::document;
}

// A word for a POSIX shell: as it is when it needs no quotes, else in
// single quotes.
std::string shell_word(const std::string& word) {
    // An empty word is not plain, because unquoted it would vanish from the command line. The cast
    // matters: std::isalnum is undefined for negative values, which bytes of a UTF-8 name can be.
    const bool plain = !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || std::string("/._-+,:=@%").find(c) != std::string::npos;
    });
    if (plain) return word;
    std::string quoted = "'";
    // Nothing can be escaped inside single quotes, so a quote in the word closes them, adds an
    // escaped quote and opens them again: it's becomes 'it'\''s'.
    for (const char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Writes text only: the command is not run and no sample is read, so neither the sample limit nor
// a plan of the window is needed. The two lines describe the same window, once for the whole
// station's files and once for the selected channels.
OUTCOME answer_convert(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                       HTTP_ANSWER& answer, QUERY_ERROR& error) {
    PAGE_QUERY query;
    if (!parse_page_query(request.query, {}, query, error)) return OUTCOME::refused;
    std::vector<int> streams;
    int64_t start_us = 0, end_us = 0;
    if (!select_window(index, query, request.query, streams, start_us, end_us, error)) return OUTCOME::refused;
    int station_index = 0;
    if (!one_station(index, streams, "a conversion", station_index, error)) return OUTCOME::refused;
    const INDEX_STATION& station = index.stations[station_index];
    // Convert's end is a sample at or before it: the window's end, less 1 us.
    const std::string start = fdsn_time_text(start_us), end = fdsn_time_text(end_us - 1);
    const mseed::PLANNED_STATION& planned = station.plan->stations.front();
    // --channels when every layout of the station names its channels alike.
    std::vector<std::string> codes;
    bool alike = true;
    // The first layout's codes are the pattern and each later one must equal them in number, names
    // and order. A station with layouts of three channels and of one therefore gets no --channels.
    for (const auto& [layout, plan_streams] : planned.stream_of_channel) {
        std::vector<std::string> these;
        // A channel without a stream gives an empty code to keep its place in the list. The test
        // below then drops the whole option, as a list with a hole would not name the channels.
        for (const int s : plan_streams) these.push_back(s >= 0 ? station.plan->streams[s].name.channel : "");
        if (codes.empty()) codes = these;
        else alike = alike && these == codes;
    }
    const std::string& location = index.streams[streams.front()].name.location;
    std::string command = "vesk convert --start " + start + " --end " + end + " --network " + station.network +
                          " --station " + station.code;
    // An empty location is left out of the command, but the URL below needs "--" for it, the FDSN
    // way to write a blank location.
    if (!location.empty()) command += " --location " + location;
    if (alike && !codes.empty() && std::none_of(codes.begin(), codes.end(), [](const auto& c) { return c.empty(); })) {
        std::string list;
        for (const std::string& code : codes) list += (list.empty() ? "" : ",") + code;
        command += " --channels " + list;
    }
    command += " --record-length " + std::to_string(settings.pack.record_length) + " --encoding " +
               mseed::encoding_name(settings.pack.encoding);
    // Written only when it differs from 'D', which keeps the usual command short, while record
    // length and encoding are always spelled out.
    if (settings.pack.quality != 'D') command += std::string(" --quality ") + settings.pack.quality;
    command += " -o " + shell_word(station.network + "." + station.code + ".mseed");
    // All served files of the station are listed, not just those in the window: --start and --end
    // do the cutting.
    for (const std::string& path : station_files(index, station)) command += " " + shell_word(path);

    std::string channel_list;
    for (const int s : streams) channel_list += (channel_list.empty() ? "" : ",") + index.streams[s].name.channel;
    // The URL repeats the host the client used, so it works from where the client is. A request
    // without one gets localhost.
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

// Picks the endpoint by the path after the prefix. Each one checks its own parameters, and a
// refusal leaves its status and text in `error` for the caller to turn into a document.
OUTCOME answer_page_api(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const HTTP_REQUEST& request,
                        HTTP_ANSWER& answer, QUERY_ERROR& error) {
    const std::string prefix = "/vesk/1/";
    // rfind from position 0 tests only whether the path begins with the prefix. Any other path
    // gives an empty name, which matches no endpoint and ends at the 404 below.
    const std::string name = request.path.rfind(prefix, 0) == 0 ? request.path.substr(prefix.size()) : "";
    if (name == "stations") {
        PAGE_QUERY query;
        if (!parse_page_query(request.query, {}, query, error)) return OUTCOME::refused;
        // Selection parameters are understood by every parser call, so they have to be turned down
        // here by hand; ignoring them would let a client take the full list for a filtered one.
        if (!query.selection_given.empty())
            return refused(error, 400, query.selection_given.front() + ": not taken: the station list holds every station");
        return answer_stations(index, settings, answer);
    }
    // The flag is `samples_only`: false gives columns or samples as the window allows, true in the
    // next line always gives samples.
    if (name == "envelope") return answer_envelope(index, settings, request, false, answer, error);
    if (name == "samples") return answer_envelope(index, settings, request, true, answer, error);
    if (name == "spectrogram") return answer_spectrogram(index, settings, request, answer, error);
    if (name == "spectrum") return answer_spectrum(index, settings, request, answer, error);
    if (name == "picture") return answer_picture(index, settings, request, answer, error);
    if (name == "convert") return answer_convert(index, settings, request, answer, error);
    return refused(error, 404, "nothing is served at " + request.path);
}

}  // namespace vesk::serve

// The steps every page endpoint takes with a request.
#include "page_request.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "station_plan.h"

namespace vesk::serve {

namespace {

// Turns a parsed page query into the streams, window, plan and filter an endpoint works with, and
// refuses the request as soon as a step fails. A failed check sets the QUERY_ERROR and answers
// false, so that a caller only has to return at once. select_window comes before the other steps
// because they need its streams and window; spectrogram_request shows the whole chain, from
// parameters over selection, plan and sample limit to the filter. The station helpers match a
// station's plan against the scan by file path. The code here opens no recording itself and works
// from the index and the settings.
constexpr int most_spectrogram_columns = 4000;
// Rows times columns, so long windows get fewer columns than the column limit allows: window 2048
// has 1025 rows and may have 2046 columns, window 65536 has 32769 rows and may have 63.
constexpr int64_t most_spectrogram_values = int64_t{1} << 21;

// The query is cut to 120 bytes so that a long one cannot swell the message.
std::string selection_text(const std::string& query) {
    return query.empty() ? "the selection" : "the selection '" + query.substr(0, 120) + "'";
}

// Gives the shortest text that reads back as the same value, so 1.0 becomes "1" and 0.5 stays
// "0.5". to_chars writes no terminating zero, hence the string is built from the end pointer.
std::string number_text(double value) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

}  // namespace

const std::vector<std::string> spectrogram_parameters = {"window", "columns"};

// Answers false in every case, so that a check can set the error and leave in one return
// statement.
bool refuse(QUERY_ERROR& error, int status, std::string message) {
    error.status = status;
    error.message = std::move(message);
    return false;
}

OUTCOME refused(QUERY_ERROR& error, int status, std::string message) {
    refuse(error, status, std::move(message));
    return OUTCOME::refused;
}

// The numbers returned index index.streams and ascend; an empty result is left for the caller to
// refuse.
std::vector<int> selected_streams(const SERVE_INDEX& index, const SELECTION_LINE& selection) {
    std::vector<int> streams;
    for (std::size_t s = 0; s < index.streams.size(); ++s) {
        const streams::STREAM_NAME& name = index.streams[s].name;
        if (selection.streams.matches(name.network, name.station, name.location, name.channel))
            streams.push_back(static_cast<int>(s));
    }
    return streams;
}

// Without given times the window runs from the earliest start to the latest end of the selected
// streams that have spans. A given time replaces its side only, so a starttime after the data's
// end leaves an empty window and is refused with 400.
bool select_window(const SERVE_INDEX& index, const PAGE_QUERY& query, const std::string& query_string,
                   std::vector<int>& streams, int64_t& start_us, int64_t& end_us, QUERY_ERROR& error) {
    streams = selected_streams(index, query.selection);
    if (streams.empty()) return refuse(error, 404, "no stream matches " + selection_text(query_string));
    bool any = false;
    // These values stand when no selected stream has a span: the window is then 0 to 1
    // microsecond, which passes the check for an empty window below.
    int64_t first = 0, last = 1;
    for (const int s : streams) {
        const INDEX_STREAM& stream = index.streams[s];
        if (stream.spans.empty()) continue;
        first = any ? std::min(first, stream.start_us()) : stream.start_us();
        last = any ? std::max(last, stream.end_us()) : stream.end_us();
        any = true;
    }
    start_us = query.start_given ? query.selection.start_us : first;
    end_us = query.end_given ? query.selection.end_us : last;
    // The message says for each side whether it came from the request or from the data, since the
    // user may have given only one of them.
    if (end_us <= start_us)
        return refuse(error, 400,
                      (query.end_given ? "endtime " : "the data's end ") + fdsn_time_text(end_us) + " is not after " +
                          (query.start_given ? "starttime " : "the data's start ") + fdsn_time_text(start_us));
    return true;
}

// Runs the plain selection first, so a 404 or 400 takes precedence over the 401. One closed stream
// refuses the whole request, open streams included; the message names stations as network.station,
// not single channels.
bool select_window(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const PAGE_QUERY& query,
                   const std::string& query_string, std::vector<int>& streams, int64_t& start_us, int64_t& end_us,
                   QUERY_ERROR& error) {
    if (!select_window(index, query, query_string, streams, start_us, end_us, error)) return false;
    if (!settings.locked) return true;
    std::string locked;
    for (const int s : streams) {
        const streams::STREAM_NAME& name = index.streams[s].name;
        if (!settings.locked->closed(name.network, name.station, name.location, name.channel)) continue;
        const std::string text = name.network + "." + name.station;
        if (locked.find(text) == std::string::npos) locked += (locked.empty() ? "" : ", ") + text;
    }
    if (locked.empty()) return true;
    return refuse(error, 401, locked + " is restricted: log in to read it");
}

// A limit of zero or less means no limit, and a request of exactly the limit passes.
bool within_limit(const PAGE_SETTINGS& settings, int64_t samples, QUERY_ERROR& error) {
    if (settings.max_samples <= 0 || samples <= settings.max_samples) return true;
    return refuse(error, 413,
                  "the window holds " + std::to_string(samples) + " samples, more than this server's limit of " +
                      std::to_string(settings.max_samples) + " samples a request; choose a shorter window or fewer channels");
}

// Writes station only on success. Two channels of one station count once because the set holds
// station numbers; an empty stream list is refused too, as 0 stations.
bool one_station(const SERVE_INDEX& index, const std::vector<int>& streams, const char* what, int& station,
                 QUERY_ERROR& error) {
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

// The message lists at most eight streams and then "...", while the count before it is the full
// one.
bool one_stream(const SERVE_INDEX& index, const std::vector<int>& streams, const char* what, QUERY_ERROR& error) {
    if (streams.size() == 1) return true;
    std::string list;
    for (std::size_t i = 0; i < streams.size() && i < 8; ++i)
        list += (i == 0 ? "" : ", ") + index.streams[streams[i]].name.text();
    return refuse(error, 400, "channel: the selection holds " + std::to_string(streams.size()) + " streams (" + list +
                                  (streams.size() > 8 ? ", ..." : "") + "); " + what + " takes one");
}

// Without a design the filter is left as it was and the request goes on; with one, prepare_filter
// checks it against each rate in the plan, so the plan must exist first.
bool plan_filter(const SERVE_INDEX& index, const WINDOW_PLAN& plan, const std::optional<signal::FILTER_DESIGN>& design,
                 WINDOW_FILTER& filter, QUERY_ERROR& error) {
    if (!design) return true;
    std::string problem;
    if (!prepare_filter(index, plan, *design, filter, problem)) return refuse(error, 400, problem);
    return true;
}

std::string filter_text(const signal::FILTER_DESIGN& design) {
    std::string corners;
    // A high-pass is described by its low corner and a low-pass by its high corner; only a
    // band-pass shows both, as in "1-10".
    switch (design.band) {
        case signal::BAND::highpass: corners = number_text(design.low_hz); break;
        case signal::BAND::lowpass: corners = number_text(design.high_hz); break;
        case signal::BAND::bandpass: corners = number_text(design.low_hz) + "-" + number_text(design.high_hz); break;
    }
    const char* name = design.band == signal::BAND::highpass  ? "high-pass"
                       : design.band == signal::BAND::lowpass ? "low-pass"
                                                              : "band-pass";
    return std::string(name) + " " + corners + " Hz, order " + std::to_string(design.order);
}

// Keeps a setting of 0 or less at one thread and caps a large one at 64.
int page_threads(const PAGE_SETTINGS& settings) { return std::clamp(settings.jobs, 1, 64); }

// The order comes from the station's plan; the scan's parts only decide which of those paths stay.
// The test for a served file is the one served_summaries in page_window.cpp uses, and the two must
// agree.
std::vector<std::string> station_files(const SERVE_INDEX& index, const INDEX_STATION& station) {
    std::set<std::string> served;
    for (const auto& part : index.scan.parts)
        for (const auto& file : part->files)
            if (file->readable() && file->recording() && file->has_time) served.insert(file->path);
    std::vector<std::string> paths;
    for (const int f : station.plan->stations.front().files)
        if (served.count(station.plan->files[f].path) != 0) paths.push_back(station.plan->files[f].path);
    return paths;
}

// Compares plan stream numbers, not names. The position is that of the first layout in the map
// that holds the stream; another layout may hold it elsewhere, which is why plan_window looks it
// up per span.
int channel_of(const INDEX_STATION& station, const INDEX_STREAM& stream) {
    for (const auto& [layout, streams] : station.plan->stations.front().stream_of_channel)
        for (std::size_t c = 0; c < streams.size(); ++c)
            if (streams[c] == stream.plan_stream) return static_cast<int>(c);
    return -1;
}

// One shared file path is enough for a report to count, and each report is listed once, in the
// scan's order.
std::vector<std::size_t> station_reports(const SERVE_INDEX& index, const INDEX_STATION& station) {
    std::set<std::string> paths;
    for (const int f : station.plan->stations.front().files) paths.insert(station.plan->files[f].path);
    std::vector<std::size_t> reports;
    for (std::size_t r = 0; r < index.scan.stations.size(); ++r) {
        const scan::STATION_REPORT& report = *index.scan.stations[r];
        if (std::any_of(report.files.begin(), report.files.end(),
                        [&paths](const scan::FILE_SUMMARY* f) { return paths.count(f->path) != 0; }))
            reports.push_back(r);
    }
    return reports;
}

bool spectrogram_request(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const PAGE_QUERY& query,
                         const std::string& query_string, int64_t fallback_columns, SPECTROGRAM_REQUEST& request,
                         QUERY_ERROR& error) {
    // Parameters are checked before the index is searched, so a malformed request is refused
    // without planning. The fallback is clamped first, because it comes from the caller and has to
    // lie in the range allowed for columns.
    if (!page_power_of_two(query, "window", 16, 65536, 256, request.window, error) ||
        !page_integer(query, "columns", 1, most_spectrogram_columns,
                      std::clamp<int64_t>(fallback_columns, 1, most_spectrogram_columns), request.columns, error))
        return false;
    // One row per frequency from zero up to half the sampling rate: window 256 gives 129 rows.
    const int64_t rows = request.window / 2 + 1;
    if (rows * request.columns > most_spectrogram_values)
        return refuse(error, 400,
                      "columns: " + std::to_string(request.columns) + " columns of " + std::to_string(rows) +
                          " rows are " + std::to_string(rows * request.columns) + " values, more than " +
                          std::to_string(most_spectrogram_values) + "; ask for fewer columns or a shorter window");
    if (!page_filter(query, request.design, error)) return false;
    std::vector<int> streams;
    if (!select_window(index, settings, query, query_string, streams, request.start_us, request.end_us, error))
        return false;
    if (!one_stream(index, streams, "a spectrogram", error)) return false;
    request.stream = streams.front();
    request.plan = plan_window(index, streams, request.start_us, request.end_us);
    // The plan counts the samples from the index alone, so an oversized request is turned away
    // before the filter is designed and before samples are read.
    if (!within_limit(settings, request.plan.total_samples(), error)) return false;
    return plan_filter(index, request.plan, request.design, request.filter, error);
}

}  // namespace vesk::serve

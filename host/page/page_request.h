// What the page's endpoints do alike with a request before their own work:
// the streams and the window a selection names in the index, the one
// station or stream some of them take, the sample limit, the filter
// designed for the rates read, a station's files, and the refusals, each
// naming the parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "answer.h"
#include "fdsn_query.h"
#include "page_params.h"
#include "page_settings.h"
#include "page_window.h"

namespace vesk::serve {

// Sets the refusal and answers false (or OUTCOME::refused).
bool refuse(QUERY_ERROR& error, int status, std::string message);
OUTCOME refused(QUERY_ERROR& error, int status, std::string message);

// The streams a selection names, in the index's order.
std::vector<int> selected_streams(const SERVE_INDEX& index, const SELECTION_LINE& selection);

// The streams and the window of a request: the streams selected (404
// without any), the window as given or the selected data's (400 when it
// is empty).
bool select_window(const SERVE_INDEX& index, const PAGE_QUERY& query, const std::string& query_string,
                   std::vector<int>& streams, int64_t& start_us, int64_t& end_us, QUERY_ERROR& error);
// The same for endpoints that read samples: a 401 naming the streams when
// any selected one is locked (restricted, and the request has no login).
bool select_window(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const PAGE_QUERY& query,
                   const std::string& query_string, std::vector<int>& streams, int64_t& start_us, int64_t& end_us,
                   QUERY_ERROR& error);

// 413 when `samples` is over the server's limit.
bool within_limit(const PAGE_SETTINGS& settings, int64_t samples, QUERY_ERROR& error);

// The station all streams belong to; a 400 naming the stations when they
// are of several (`what` says who takes one: "a picture").
bool one_station(const SERVE_INDEX& index, const std::vector<int>& streams, const char* what, int& station,
                 QUERY_ERROR& error);

// A 400 naming the streams unless there is exactly one (`what`: "a spectrogram").
bool one_stream(const SERVE_INDEX& index, const std::vector<int>& streams, const char* what, QUERY_ERROR& error);

// The filter of a request designed for the plan's rates; a 400 when a
// rate cannot take it.
bool plan_filter(const SERVE_INDEX& index, const WINDOW_PLAN& plan, const std::optional<signal::FILTER_DESIGN>& design,
                 WINDOW_FILTER& filter, QUERY_ERROR& error);

// The filter as a picture names it: "high-pass 1 Hz, order 4".
std::string filter_text(const signal::FILTER_DESIGN& design);

int page_threads(const PAGE_SETTINGS& settings);

// The station's files that the index serves, in time order.
std::vector<std::string> station_files(const SERVE_INDEX& index, const INDEX_STATION& station);

// The channel (0-based, of its blocks) of a stream in the station's first
// layout that holds it; -1 when none does.
int channel_of(const INDEX_STATION& station, const INDEX_STREAM& stream);

// The scan's stations (into index.scan.stations) whose files are this station's.
std::vector<std::size_t> station_reports(const SERVE_INDEX& index, const INDEX_STATION& station);

// A spectrogram request read and checked: window=16..65536 (256, a power
// of two), columns=1..4000 (`fallback_columns`), at most 2^21 values, the
// filter, one stream, the window, the sample limit and the filter against
// the stream's rates.
struct SPECTROGRAM_REQUEST {
    int64_t window = 256, columns = 800;
    std::optional<signal::FILTER_DESIGN> design;
    int stream = 0;  // into SERVE_INDEX::streams
    int64_t start_us = 0, end_us = 1;
    WINDOW_PLAN plan;
    WINDOW_FILTER filter;
};

// The spectrogram's own parameters, for parse_page_query.
extern const std::vector<std::string> spectrogram_parameters;

bool spectrogram_request(const SERVE_INDEX& index, const PAGE_SETTINGS& settings, const PAGE_QUERY& query,
                         const std::string& query_string, int64_t fallback_columns, SPECTROGRAM_REQUEST& request,
                         QUERY_ERROR& error);

}  // namespace vesk::serve

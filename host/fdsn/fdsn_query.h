// The FDSN requests the server takes, parsed once for GET and POST alike:
// the query string of a GET (percent-encoded, as sent) or the raw body of a
// POST (key=value lines, then NET STA LOC CHA START END lines), whatever the
// Content-Type says. Long and short parameter names, comma lists, * and ?
// wildcards, "--" or blank for the empty location, a missing code meaning
// any, times with 0 to 6 decimals with or without a trailing Z, and plain
// dates. Every refusal names the parameter or the line at fault.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fdsn_time.h"
#include "selection.h"

namespace vesk::serve {

// Why a request is refused: its HTTP status (400 unless said otherwise)
// and the detail for the error document ("starttime: '2025-13-01' is not a
// time", "line 3: ...").
struct QUERY_ERROR {
    int status = 400;
    std::string message;
};

// The status of an answer without data: 204 by default, or 404 when asked.
struct NODATA {
    int status = 204;
};

struct DATASELECT_QUERY {
    std::vector<SELECTION_LINE> lines;  // one for a GET, one per stream line of a POST
    char quality = 'B';                 // D, R, Q, M or B
    double minimum_length_s = 0;        // segments shorter than this are left out
    bool longest_only = false;          // only the longest segment of each stream
    NODATA nodata;
};

enum class STATION_LEVEL { network, station, channel, response };
enum class STATION_FORMAT { xml, text };

struct STATION_QUERY {
    std::vector<SELECTION_LINE> lines;  // epochs that intersect the window are selected
    std::optional<int64_t> start_before, start_after, end_before, end_after;
    // Box: decimal degrees.
    std::optional<double> min_latitude, max_latitude, min_longitude, max_longitude;
    // Radius around a point: latitude, longitude, minradius, maxradius in
    // degrees (latitude and longitude default to 0, minradius to 0,
    // maxradius to 180 when only some are given).
    std::optional<double> latitude, longitude, min_radius, max_radius;
    STATION_LEVEL level = STATION_LEVEL::station;
    STATION_FORMAT format = STATION_FORMAT::xml;
    bool include_restricted = true;     // false leaves restricted channels out
    bool include_availability = false;  // taken, never refused
    bool match_timeseries = false;      // only where data exist in the window
    std::optional<int64_t> updated_after;
    NODATA nodata;
};

enum class AVAILABILITY_FORMAT { text, geocsv, json, request };
enum class AVAILABILITY_ORDER {
    nslc_time_quality_samplerate,  // the default
    timespancount,
    timespancount_desc,
    latestupdate,
    latestupdate_desc,
};

struct AVAILABILITY_QUERY {
    bool extent = false;                // /extent rather than /query
    std::vector<SELECTION_LINE> lines;
    std::vector<char> qualities;        // empty: any
    bool merge_samplerate = false, merge_quality = false, merge_overlap = false;
    std::optional<double> merge_gaps_s;  // /query only
    bool show_latest_update = false;     // /query only; /extent always shows it
    AVAILABILITY_ORDER order = AVAILABILITY_ORDER::nslc_time_quality_samplerate;
    std::optional<int64_t> limit;        // rows, at least 1
    AVAILABILITY_FORMAT format = AVAILABILITY_FORMAT::text;
    bool include_restricted = false;
    NODATA nodata;
};

// Text from a request as an error message shows it: quoted, cut short after
// 60 bytes, and bytes that are not printable ASCII written as \xHH.
std::string quoted(std::string_view text);

// A query string's name or value percent-decoded ('+' is a space); false,
// with `bad_escape` set to it, at a malformed escape.
bool percent_decode(std::string_view text, std::string& decoded, std::string& bad_escape);

// Each parses a GET query string (as sent, before percent-decoding) or a
// POST body into its query; false with `error` set when the request is
// refused (unknown parameter, bad value, an end before its start, a code
// with characters SEED does not allow, a parameter twice).
bool parse_dataselect_get(const std::string& query_string, DATASELECT_QUERY& query, QUERY_ERROR& error);
bool parse_dataselect_post(const std::string& body, DATASELECT_QUERY& query, QUERY_ERROR& error);
bool parse_station_get(const std::string& query_string, STATION_QUERY& query, QUERY_ERROR& error);
bool parse_station_post(const std::string& body, STATION_QUERY& query, QUERY_ERROR& error);
bool parse_availability_get(const std::string& query_string, bool extent, AVAILABILITY_QUERY& query,
                            QUERY_ERROR& error);
bool parse_availability_post(const std::string& body, bool extent, AVAILABILITY_QUERY& query, QUERY_ERROR& error);

}  // namespace vesk::serve

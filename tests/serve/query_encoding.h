// Parsed FDSN queries written out: as short text for the tests to compare
// with what they expect, and as a canonical GET query string and POST body
// that parse back to the same query. Two queries are equal when their texts
// are: the text holds every field (defaults left out), times to the
// microsecond and numbers to the last bit.
#pragma once

#include <optional>
#include <string>

#include "fdsn_query.h"

namespace vesk::serve::query_testing {

// "XX ALP -- HH1 2024-01-01T00:00:00.000000Z open": each code as its list of
// patterns, "--" for the empty location, "(any)" for no constraint; "open"
// for an open start or end.
std::string line_text(const SELECTION_LINE& line);

// The lines joined by " | ", then "; " and the parameters that differ from
// their defaults as key=value, in a fixed order (availability starts with
// "/query: " or "/extent: ").
std::string describe(const DATASELECT_QUERY& query);
std::string describe(const STATION_QUERY& query);
std::string describe(const AVAILABILITY_QUERY& query);

// A GET query string with long names; none unless the query has exactly one
// line, as a GET has.
std::optional<std::string> encode_get(const DATASELECT_QUERY& query);
std::optional<std::string> encode_get(const STATION_QUERY& query);
std::optional<std::string> encode_get(const AVAILABILITY_QUERY& query);

// A POST body: key=value lines, then one stream line per line ("*" for no
// constraint and for an open start, END left out when open); none without
// lines.
std::optional<std::string> encode_post(const DATASELECT_QUERY& query);
std::optional<std::string> encode_post(const STATION_QUERY& query);
std::optional<std::string> encode_post(const AVAILABILITY_QUERY& query);

// What a request reads as: describe() of its query, or "refused STATUS:
// MESSAGE".
enum class FORM { get, post };
std::string read_dataselect(FORM form, const std::string& request);
std::string read_station(FORM form, const std::string& request);
std::string read_availability(FORM form, bool extent, const std::string& request);

}  // namespace vesk::serve::query_testing

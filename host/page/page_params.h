// The parameters of the page's requests: the FDSN selection (streams and
// window), read by the services' own parser so that the page and the
// services cannot disagree about what a selection means, and each
// endpoint's own parameters, read by name with their limits. Every refusal
// names the parameter.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "butterworth.h"
#include "fdsn_query.h"

namespace vesk::serve {

struct PAGE_QUERY {
    SELECTION_LINE selection;
    bool start_given = false, end_given = false;
    std::vector<std::string> selection_given;  // the selection's parameters given, by long name
    std::vector<std::pair<std::string, std::string>> values;  // the endpoint's own, by long name, decoded

    // The value of `name`, or empty when it was not given (or given empty).
    const std::string* value(const std::string& name) const;
};

// Reads a GET query string: the selection parameters (network/net,
// station/sta, location/loc, channel/cha, starttime/start, endtime/end)
// and the endpoint's own `names`; anything else, a parameter given twice
// or a malformed escape is refused.
bool parse_page_query(const std::string& query_string, const std::vector<std::string>& names, PAGE_QUERY& query,
                      QUERY_ERROR& error);

// An integer parameter within [low, high], `fallback` when not given.
bool page_integer(const PAGE_QUERY& query, const std::string& name, int64_t low, int64_t high, int64_t fallback,
                  int64_t& value, QUERY_ERROR& error);

// A decimal parameter (plain decimal notation), when given.
bool page_decimal(const PAGE_QUERY& query, const std::string& name, std::optional<double>& value,
                  QUERY_ERROR& error);

// One of `words` (any case), `fallback` (an index) when not given.
bool page_word(const PAGE_QUERY& query, const std::string& name, const std::vector<std::string>& words,
               std::size_t fallback, std::size_t& index, QUERY_ERROR& error);

// A power of two within [low, high], `fallback` when not given (0: none).
bool page_power_of_two(const PAGE_QUERY& query, const std::string& name, int64_t low, int64_t high,
                       int64_t fallback, int64_t& value, QUERY_ERROR& error);

// The parameters of every filter: filter, low, high, order.
extern const std::vector<std::string> filter_parameters;

// The filter asked for (none without `filter`): highpass takes low,
// lowpass high, bandpass both; low or high without filter, or the one a
// band does not take, is refused. Corners against the rates are checked
// later, against the streams read.
bool page_filter(const PAGE_QUERY& query, std::optional<signal::FILTER_DESIGN>& filter, QUERY_ERROR& error);

}  // namespace vesk::serve

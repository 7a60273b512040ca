// Fuzz target: the FDSN query parser. Each input is read as the query string
// of a GET and as the body of a POST, by dataselect, station and
// availability (/query and /extent). A refusal is a 400 with a message; an
// accepted request must be one the answers can trust: every window in order,
// codes of SEED characters and wildcards within their lengths, values within
// their ranges, and its canonical GET and POST forms reading back as the
// same query (so that GET and POST of one selection cannot differ).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fdsn_query.h"
#include "serve/query_encoding.h"

using namespace vesk::serve;

namespace {

// Reads one input through every parser below, eight readings in all: dataselect and station as GET
// and POST, and availability as both for /query and for /extent. A refused reading goes to
// check_refusal alone. An accepted one passes check_lines, then the check_values overload for its
// type, then check_forms, which encodes the query again and parses the result. A broken rule ends
// here: the message goes to stderr and abort makes the fuzzer or the replay program stop on that
// input. No state is kept between inputs.
[[noreturn]] void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "query parser fault: %s: %s\n", what, detail.c_str());
    std::abort();
}

// An empty pattern list passes, and a shortest length of 0, as used for locations, also lets an
// empty code through. Lengths count wildcards as characters, so "B*" has length 2.
void check_codes(const CODE_PATTERNS& codes, std::size_t shortest, std::size_t longest, const char* name) {
    for (const std::string& pattern : codes.patterns) {
        if (pattern.size() < shortest || pattern.size() > longest) fault("code length", name + (": " + pattern));
        // A lone * may not remain as a pattern, although it would pass the character check below
        // and, for every code, the length check above.
        if (pattern == "*") fault("a lone * kept as a pattern", name);
        for (char c : pattern)
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '?'))
                fault("code character", name + (": " + pattern));
    }
}

template <typename QUERY>
void check_lines(const QUERY& query, bool get) {
    if (query.lines.empty()) fault("no line", query_testing::describe(query));
    // A GET has room for one selection, while a POST may carry several lines.
    if (get && query.lines.size() != 1) fault("a GET of several lines", query_testing::describe(query));
    for (const SELECTION_LINE& line : query.lines) {
        // Equal start and end are let through; only a reversed window is a fault.
        if (line.start_us > line.end_us) fault("window out of order", query_testing::line_text(line));
        check_codes(line.streams.network, 1, 2, "network");
        check_codes(line.streams.station, 1, 5, "station");
        check_codes(line.streams.location, 0, 2, "location");
        check_codes(line.streams.channel, 1, 3, "channel");
    }
}

void check_refusal(const QUERY_ERROR& error) {
    if (error.status != 400 || error.message.empty()) fault("refusal", error.message);
}

void check_values(const DATASELECT_QUERY& query) {
    // B is allowed here but not among the availability qualities below.
    if (std::string("DRQMB").find(query.quality) == std::string::npos) fault("quality", query_testing::describe(query));
    // Written as !(x >= 0) because NaN fails every comparison: x < 0 would let it pass. Infinity
    // passes the first test and is caught by isfinite.
    if (!(query.minimum_length_s >= 0) || !std::isfinite(query.minimum_length_s))
        fault("minimumlength", query_testing::describe(query));
    if (query.nodata.status != 204 && query.nodata.status != 404) fault("nodata", query_testing::describe(query));
}

void check_values(const STATION_QUERY& query) {
    const std::string text = query_testing::describe(query);
    // An absent value passes. The negated range test also makes NaN a fault, and both bounds are
    // inclusive.
    const auto within = [&](const std::optional<double>& value, double low, double high) {
        if (value && !(*value >= low && *value <= high)) fault("range", text);
    };
    within(query.min_latitude, -90, 90);
    within(query.max_latitude, -90, 90);
    within(query.min_longitude, -180, 180);
    within(query.max_longitude, -180, 180);
    within(query.latitude, -90, 90);
    within(query.longitude, -180, 180);
    within(query.min_radius, 0, 180);
    within(query.max_radius, 0, 180);
    // The order of the two edges is checked only when both were given; a box with a single edge is
    // allowed.
    if (query.min_latitude && query.max_latitude && *query.min_latitude > *query.max_latitude) fault("box", text);
    if (query.min_longitude && query.max_longitude && *query.min_longitude > *query.max_longitude) fault("box", text);
    // These ask whether an optional is set, not what it holds, so a latitude of 0 counts as given.
    const bool box = query.min_latitude || query.max_latitude || query.min_longitude || query.max_longitude;
    const bool some_radius = query.latitude || query.longitude || query.min_radius || query.max_radius;
    const bool whole_radius = query.latitude && query.longitude && query.min_radius && query.max_radius;
    if (box && some_radius) fault("box and radius", text);
    // A radius needs all four values once one of them is given. whole_radius is tested first so
    // that the two radii are dereferenced only when they are set.
    if (some_radius && (!whole_radius || *query.min_radius > *query.max_radius)) fault("radius", text);
    if (query.level == STATION_LEVEL::response && query.format == STATION_FORMAT::text) fault("level", text);
    if (query.nodata.status != 204 && query.nodata.status != 404) fault("nodata", text);
}

void check_values(const AVAILABILITY_QUERY& query) {
    const std::string text = query_testing::describe(query);
    // Each quality is compared with those before it, so a repeated one is found at its second
    // place: for D, R, D the fault comes at i = 2, j = 0.
    for (std::size_t i = 0; i < query.qualities.size(); ++i) {
        if (std::string("DRQM").find(query.qualities[i]) == std::string::npos) fault("quality", text);
        for (std::size_t j = 0; j < i; ++j)
            if (query.qualities[j] == query.qualities[i]) fault("quality twice", text);
    }
    if (query.merge_gaps_s && (!(*query.merge_gaps_s >= 0) || !std::isfinite(*query.merge_gaps_s)))
        fault("mergegaps", text);
    if (query.limit && *query.limit < 1) fault("limit", text);
    const bool timespancount = query.order == AVAILABILITY_ORDER::timespancount ||
                               query.order == AVAILABILITY_ORDER::timespancount_desc;
    // The merge options belong to /query and the timespancount orders to /extent, so each is a
    // fault on the other service.
    if (query.extent && (query.merge_overlap || query.merge_gaps_s)) fault("/query parameter on /extent", text);
    if (!query.extent && timespancount) fault("/extent order on /query", text);
    if (query.nodata.status != 204 && query.nodata.status != 404) fault("nodata", text);
}

// The canonical GET (when there is one line) and POST forms of an accepted
// query read back as it.
template <typename QUERY, typename READ_GET, typename READ_POST>
void check_forms(const QUERY& query, READ_GET read_get, READ_POST read_post) {
    // Queries are compared through their descriptions, so a field that describe leaves out would
    // not be compared here.
    const std::string text = query_testing::describe(query);
    QUERY again;
    QUERY_ERROR error;
    // encode_get may return nothing only when the query does not have exactly one line; with one
    // line, the branch below makes a missing form a fault.
    if (const std::optional<std::string> get = query_testing::encode_get(query)) {
        if (!read_get(*get, again, error)) fault("GET form refused", *get + " -> " + error.message);
        if (query_testing::describe(again) != text) fault("GET form differs", text + " -> " + *get);
    } else if (query.lines.size() == 1) {
        fault("no GET form", text);
    }
    // Unlike the GET form, the POST form must exist for every accepted query, however many lines
    // it has.
    const std::optional<std::string> post = query_testing::encode_post(query);
    if (!post) fault("no POST form", text);
    if (!read_post(*post, again, error)) fault("POST form refused", *post + " -> " + error.message);
    if (query_testing::describe(again) != text) fault("POST form differs", text + " -> " + *post);
}

// QUERY cannot be deduced from the arguments, so callers name it. Both readers are needed on each
// pass, because check_forms tries both forms whichever way the input was first read.
template <typename QUERY, typename READ_GET, typename READ_POST>
void check_service(const std::string& input, READ_GET read_get, READ_POST read_post) {
    for (const bool get : {true, false}) {
        // Declared inside the loop so that nothing the GET reading left behind reaches the POST
        // reading.
        QUERY query;
        QUERY_ERROR error;
        if (!(get ? read_get(input, query, error) : read_post(input, query, error))) {
            check_refusal(error);
            continue;
        }
        check_lines(query, get);
        check_values(query);
        check_forms(query, read_get, read_post);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    // Built with an explicit length, so zero bytes within the input reach the parsers instead of
    // ending the string.
    const std::string input(reinterpret_cast<const char*>(data), size);
    check_service<DATASELECT_QUERY>(input, parse_dataselect_get, parse_dataselect_post);
    check_service<STATION_QUERY>(input, parse_station_get, parse_station_post);
    // The lambdas bind extent, which gives the availability parsers the same three-argument shape
    // as the others. false stands for /query and true for /extent.
    for (const bool extent : {false, true})
        check_service<AVAILABILITY_QUERY>(
            input,
            [extent](const std::string& text, AVAILABILITY_QUERY& query, QUERY_ERROR& error) {
                return parse_availability_get(text, extent, query, error);
            },
            [extent](const std::string& text, AVAILABILITY_QUERY& query, QUERY_ERROR& error) {
                return parse_availability_post(text, extent, query, error);
            });
    return 0;
}

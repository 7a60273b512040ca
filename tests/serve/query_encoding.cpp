// Parsed FDSN queries as text, GET query strings and POST bodies.
#include "serve/query_encoding.h"

#include <charconv>
#include <vector>

namespace vesk::serve::query_testing {

namespace {

// Turns parsed queries back into text: a description to compare, a GET query string or a POST
// body. An options overload for each query type lists the parameters that differ from their
// defaults, and the describe, GET and POST templates put the selection lines around that list. The
// read functions first parse a request, then return its description or the refusal. Numbers take
// the shortest fixed form that reads back to the same double; 400 bytes hold the longest, as the
// largest double has 309 digits before the point.
std::string number_text(double value) {
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, written.ptr);
}

// An empty list means no constraint and gives the caller's word for it, while an empty pattern
// inside the list is the blank location. A blank pattern followed by 00 gives "--,00".
std::string codes_text(const CODE_PATTERNS& codes, const char* any) {
    if (codes.patterns.empty()) return any;
    std::string text;
    for (std::size_t i = 0; i < codes.patterns.size(); ++i)
        text += (i == 0 ? "" : ",") + (codes.patterns[i].empty() ? std::string("--") : codes.patterns[i]);
    return text;
}

std::string join(const std::vector<std::string>& items, const std::string& between) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i == 0 ? "" : between) + items[i];
    return text;
}

// The parameters of each query that differ from their defaults.
std::vector<std::string> options(const DATASELECT_QUERY& query) {
    std::vector<std::string> written;
    // Leaving a value out is right only while it equals what the parser assumes for an absent
    // parameter, so a default changed there has to change here too. The order of these steps is
    // the order in the text.
    if (query.quality != 'B') written.push_back(std::string("quality=") + query.quality);
    if (query.minimum_length_s != 0) written.push_back("minimumlength=" + number_text(query.minimum_length_s));
    if (query.longest_only) written.push_back("longestonly=true");
    if (query.nodata.status != 204) written.push_back("nodata=" + std::to_string(query.nodata.status));
    return written;
}

std::vector<std::string> options(const STATION_QUERY& query) {
    // Indexed by the enum's numeric value, so the words must stand in the order of STATION_LEVEL.
    // Reordering the enum alone would write wrong words without a compile error.
    static const char* const levels[] = {"network", "station", "channel", "response"};
    std::vector<std::string> written;
    if (query.level != STATION_LEVEL::station)
        written.push_back(std::string("level=") + levels[static_cast<int>(query.level)]);
    if (query.format != STATION_FORMAT::xml) written.push_back("format=text");
    const auto time = [&](const char* name, const std::optional<int64_t>& value) {
        if (value) written.push_back(std::string(name) + "=" + fdsn_time_text(*value));
    };
    // Being set is what counts, not the value: a latitude of 0 is still written, as 0 is a place
    // and not a missing limit.
    const auto number = [&](const char* name, const std::optional<double>& value) {
        if (value) written.push_back(std::string(name) + "=" + number_text(*value));
    };
    time("startbefore", query.start_before);
    time("startafter", query.start_after);
    time("endbefore", query.end_before);
    time("endafter", query.end_after);
    number("minlatitude", query.min_latitude);
    number("maxlatitude", query.max_latitude);
    number("minlongitude", query.min_longitude);
    number("maxlongitude", query.max_longitude);
    number("latitude", query.latitude);
    number("longitude", query.longitude);
    number("minradius", query.min_radius);
    number("maxradius", query.max_radius);
    // Stations include restricted ones by default, so false is the value written; for availability
    // the default is the reverse.
    if (!query.include_restricted) written.push_back("includerestricted=false");
    if (query.include_availability) written.push_back("includeavailability=true");
    if (query.match_timeseries) written.push_back("matchtimeseries=true");
    time("updatedafter", query.updated_after);
    if (query.nodata.status != 204) written.push_back("nodata=" + std::to_string(query.nodata.status));
    return written;
}

std::vector<std::string> options(const AVAILABILITY_QUERY& query) {
    // Both word lists are indexed by enum value and must keep the order of their enums.
    static const char* const orders[] = {"nslc_time_quality_samplerate", "timespancount", "timespancount_desc",
                                         "latestupdate", "latestupdate_desc"};
    static const char* const formats[] = {"text", "geocsv", "json", "request"};
    std::vector<std::string> written;
    // No qualities stands for no constraint, which is also how quality=* reads.
    if (!query.qualities.empty()) {
        std::vector<std::string> qualities;
        for (char quality : query.qualities) qualities.emplace_back(1, quality);
        written.push_back("quality=" + join(qualities, ","));
    }
    // The merges are separate flags, so the order of the request is lost: merge=quality,samplerate
    // comes out as merge=samplerate,quality.
    std::vector<std::string> merges;
    if (query.merge_samplerate) merges.push_back("samplerate");
    if (query.merge_quality) merges.push_back("quality");
    if (query.merge_overlap) merges.push_back("overlap");
    if (!merges.empty()) written.push_back("merge=" + join(merges, ","));
    // Unlike minimumlength, a value of 0 is not the default here, so it is written whenever it is
    // set.
    if (query.merge_gaps_s) written.push_back("mergegaps=" + number_text(*query.merge_gaps_s));
    if (query.show_latest_update) written.push_back("show=latestupdate");
    if (query.order != AVAILABILITY_ORDER::nslc_time_quality_samplerate)
        written.push_back(std::string("orderby=") + orders[static_cast<int>(query.order)]);
    if (query.limit) written.push_back("limit=" + std::to_string(*query.limit));
    if (query.format != AVAILABILITY_FORMAT::text)
        written.push_back(std::string("format=") + formats[static_cast<int>(query.format)]);
    if (query.include_restricted) written.push_back("includerestricted=true");
    if (query.nodata.status != 204) written.push_back("nodata=" + std::to_string(query.nodata.status));
    return written;
}

// The overload of options is chosen by QUERY. Without any options the "; " is dropped too, so a
// query of defaults ends after its last line.
template <typename QUERY>
std::string describe_any(const QUERY& query) {
    std::vector<std::string> lines;
    for (const SELECTION_LINE& line : query.lines) lines.push_back(line_text(line));
    const std::vector<std::string> written = options(query);
    return join(lines, " | ") + (written.empty() ? "" : "; " + join(written, " "));
}

// Values go in without percent escapes: codes as the parser takes them, times and numbers hold no
// &, =, % or +.
template <typename QUERY>
std::optional<std::string> encode_get_any(const QUERY& query) {
    if (query.lines.size() != 1) return std::nullopt;
    const SELECTION_LINE& line = query.lines[0];
    std::vector<std::string> pairs;
    // A code without constraint is skipped, as a missing parameter reads the same. A blank
    // location has one empty pattern, so it is written as location=-- and not lost.
    const auto codes = [&](const char* name, const CODE_PATTERNS& patterns) {
        if (!patterns.patterns.empty()) pairs.push_back(std::string(name) + "=" + codes_text(patterns, ""));
    };
    codes("network", line.streams.network);
    codes("station", line.streams.station);
    codes("location", line.streams.location);
    codes("channel", line.streams.channel);
    if (line.start_us != open_start) pairs.push_back("starttime=" + fdsn_time_text(line.start_us));
    if (line.end_us != open_end) pairs.push_back("endtime=" + fdsn_time_text(line.end_us));
    for (const std::string& option : options(query)) pairs.push_back(option);
    return join(pairs, "&");
}

template <typename QUERY>
std::optional<std::string> encode_post_any(const QUERY& query) {
    if (query.lines.empty()) return std::nullopt;
    std::string body;
    // Options go first because the parser refuses a key=value line that follows a stream line.
    for (const std::string& option : options(query)) body += option + "\n";
    for (const SELECTION_LINE& line : query.lines) {
        // Codes and start are required fields, so a missing constraint needs its * to hold the
        // place. The end is the last field and can be dropped, leaving five fields instead of six.
        body += codes_text(line.streams.network, "*") + " " + codes_text(line.streams.station, "*") + " " +
                codes_text(line.streams.location, "*") + " " + codes_text(line.streams.channel, "*") + " " +
                (line.start_us == open_start ? "*" : fdsn_time_text(line.start_us));
        if (line.end_us != open_end) body += " " + fdsn_time_text(line.end_us);
        body += "\n";
    }
    return body;
}

}  // namespace

// The words for no constraint differ from the * of a POST body, so an absent constraint and a
// literal * pattern stay apart in a comparison.
std::string line_text(const SELECTION_LINE& line) {
    return codes_text(line.streams.network, "(any)") + " " + codes_text(line.streams.station, "(any)") + " " +
           codes_text(line.streams.location, "(any)") + " " + codes_text(line.streams.channel, "(any)") + " " +
           (line.start_us == open_start ? "open" : fdsn_time_text(line.start_us)) + " " +
           (line.end_us == open_end ? "open" : fdsn_time_text(line.end_us));
}

std::string describe(const DATASELECT_QUERY& query) { return describe_any(query); }
std::string describe(const STATION_QUERY& query) { return describe_any(query); }
// The extent flag is no request parameter, so options cannot show it; the prefix keeps the two
// kinds from comparing equal. The encoders leave it out, and reading their text back needs it
// passed again.
std::string describe(const AVAILABILITY_QUERY& query) {
    return (query.extent ? "/extent: " : "/query: ") + describe_any(query);
}

std::optional<std::string> encode_get(const DATASELECT_QUERY& query) { return encode_get_any(query); }
std::optional<std::string> encode_get(const STATION_QUERY& query) { return encode_get_any(query); }
std::optional<std::string> encode_get(const AVAILABILITY_QUERY& query) { return encode_get_any(query); }

std::optional<std::string> encode_post(const DATASELECT_QUERY& query) { return encode_post_any(query); }
std::optional<std::string> encode_post(const STATION_QUERY& query) { return encode_post_any(query); }
std::optional<std::string> encode_post(const AVAILABILITY_QUERY& query) { return encode_post_any(query); }

namespace {

std::string refused(const QUERY_ERROR& error) {
    return "refused " + std::to_string(error.status) + ": " + error.message;
}

}  // namespace

// The error is read only after the parser returned false. Description and refusal share one
// string, told apart by the leading "refused".
std::string read_dataselect(FORM form, const std::string& request) {
    DATASELECT_QUERY query;
    QUERY_ERROR error;
    const bool read = form == FORM::get ? parse_dataselect_get(request, query, error)
                                        : parse_dataselect_post(request, query, error);
    return read ? describe(query) : refused(error);
}

std::string read_station(FORM form, const std::string& request) {
    STATION_QUERY query;
    QUERY_ERROR error;
    const bool read =
        form == FORM::get ? parse_station_get(request, query, error) : parse_station_post(request, query, error);
    return read ? describe(query) : refused(error);
}

// The parser needs extent up front, because it decides which parameters are taken: mergegaps is
// refused when it is true.
std::string read_availability(FORM form, bool extent, const std::string& request) {
    AVAILABILITY_QUERY query;
    QUERY_ERROR error;
    const bool read = form == FORM::get ? parse_availability_get(request, extent, query, error)
                                        : parse_availability_post(request, extent, query, error);
    return read ? describe(query) : refused(error);
}

}  // namespace vesk::serve::query_testing

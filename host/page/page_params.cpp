// Reading the page's parameters.
#include "page_params.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <limits>

namespace vesk::serve {

namespace {

// The selection's names, long first, as the FDSN parser takes them.
struct SELECTION_NAME {
    // The long spelling, and the one recorded in selection_given whichever form the request used,
    // so later tests need only compare long names.
    const char* name;
    const char* short_name;
};
constexpr SELECTION_NAME selection_names[] = {{"network", "net"},   {"station", "sta"},  {"location", "loc"},
                                              {"channel", "cha"},   {"starttime", "start"}, {"endtime", "end"}};

// Only the ASCII letters A to Z change, whatever the locale; other bytes, such as those of UTF-8
// text, pass through as they are.
char lower_letter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower(std::string text) {
    for (char& c : text) c = lower_letter(c);
    return text;
}

// Blanks inside the text stay. For text that is all blanks, `first` runs to the end and `last` has
// nothing left to drop, so the result is empty.
std::string strip(const std::string& text) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    std::size_t first = 0, last = text.size();
    while (first < last && blank(text[first])) ++first;
    while (last > first && blank(text[last - 1])) --last;
    return text.substr(first, last - first);
}

// The result is always false, so that a caller can fill `error` and leave in one return statement.
bool refuse(QUERY_ERROR& error, std::string message, int status = 400) {
    error.status = status;
    error.message = std::move(message);
    return false;
}

// Gives the shortest text that reads back as the same double, so 0.1 is shown as 0.1 and not with
// a tail of digits. to_chars writes no terminating null, hence the end taken from written.ptr.
std::string number_text(double value) {
    char text[64];
    const auto written = std::to_chars(text, text + sizeof text, value);
    return std::string(text, written.ptr);
}

}  // namespace

// The extern declaration in the header gives this const object external linkage. The names must
// stay the ones page_filter reads.
const std::vector<std::string> filter_parameters = {"filter", "low", "high", "order"};

// A parameter given empty counts as not given, so text reached through the pointer has at least
// one character and callers may look at its front unchecked. The pointer is into `values` and
// lasts only while that is unchanged.
const std::string* PAGE_QUERY::value(const std::string& name) const {
    for (const auto& [key, text] : values)
        if (key == name) return text.empty() ? nullptr : &text;
    return nullptr;
}

bool parse_page_query(const std::string& query_string, const std::vector<std::string>& names, PAGE_QUERY& query,
                      QUERY_ERROR& error) {
    query = PAGE_QUERY{};
    std::string selection;  // the selection's pairs as sent, for the FDSN parser
    std::size_t at = 0;
    // `at` ends one past the size after the last pair, which stops the loop: for "a=1&b=2" (7
    // characters) it goes 0, 4, 8. An empty query string makes one pass with an empty pair, which
    // is skipped.
    while (at <= query_string.size()) {
        std::size_t amp = query_string.find('&', at);
        if (amp == std::string::npos) amp = query_string.size();
        const std::string pair = query_string.substr(at, amp - at);
        at = amp + 1;
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        std::string name, value;
        std::string bad_escape;
        // The pair is split at & and = before anything is decoded, so an escaped & or = stays part
        // of its name or value. Without an equals sign the whole pair is the name and the value
        // stays empty.
        if (!percent_decode(pair.substr(0, equals), name, bad_escape) ||
            (equals != std::string::npos && !percent_decode(pair.substr(equals + 1), value, bad_escape)))
            return refuse(error, "malformed percent escape in " + quoted(pair));
        name = strip(name);
        const std::string key = lower(name);
        const auto chosen = std::find_if(std::begin(selection_names), std::end(selection_names),
                                         [&key](const SELECTION_NAME& n) { return key == n.name || key == n.short_name; });
        if (chosen != std::end(selection_names)) {
            // The pair is passed on as it was sent, still encoded, because parse_dataselect_get
            // reads the query string itself; the decoded copy here serves only to recognise the
            // name and to see whether a time is blank.
            selection += (selection.empty() ? "" : "&") + pair;
            query.selection_given.push_back(chosen->name);
            // A blank time does not count as given, and a later blank one does not undo an earlier
            // real one.
            if (std::string(chosen->name) == "starttime") query.start_given = query.start_given || !strip(value).empty();
            if (std::string(chosen->name) == "endtime") query.end_given = query.end_given || !strip(value).empty();
            continue;
        }
        // The key is already in lower case, so the entries of `names` must be in lower case too or
        // they can never match.
        if (std::find(names.begin(), names.end(), key) == names.end())
            return refuse(error, "unknown parameter " + quoted(name));
        // A name stored with an empty value counts here as well, so "low=&low=1" is refused
        // although value() would treat the first as absent.
        for (const auto& [given, text] : query.values)
            if (given == key) return refuse(error, "parameter '" + key + "' given twice");
        query.values.emplace_back(key, strip(value));
    }
    // Runs even when no selection parameter was sent, so that query.selection is always filled by
    // the services' parser.
    DATASELECT_QUERY parsed;
    if (!parse_dataselect_get(selection, parsed, error)) return false;
    query.selection = parsed.lines.front();
    // Checked only when the request gave both ends, since otherwise one of them is not the
    // request's own; an equal start and end are refused too.
    if (query.start_given && query.end_given && query.selection.end_us <= query.selection.start_us)
        return refuse(error, "endtime " + fdsn_time_text(query.selection.end_us) + " is not after starttime " +
                                 fdsn_time_text(query.selection.start_us));
    return true;
}

bool page_integer(const PAGE_QUERY& query, const std::string& name, int64_t low, int64_t high, int64_t fallback,
                  int64_t& value, QUERY_ERROR& error) {
    const std::string* text = query.value(name);
    if (text == nullptr) {
        value = fallback;
        return true;
    }
    // from_chars does not accept a leading plus sign, so it is stepped over here.
    const char* first = text->data() + (text->front() == '+' ? 1 : 0);
    const char* end = text->data() + text->size();
    const auto read = std::from_chars(first, end, value);
    // Catches a lone sign, trailing characters as in "12a", and numbers too large for 64 bits.
    // `value` may already have been overwritten when this refuses, so callers must not use it
    // after false.
    if (first == end || read.ptr != end || read.ec != std::errc())
        return refuse(error, name + ": " + quoted(*text) + " is not an integer");
    if (value < low || value > high)
        return refuse(error, name + ": " + *text + " is outside " + std::to_string(low) + " to " + std::to_string(high));
    return true;
}

bool page_decimal(const PAGE_QUERY& query, const std::string& name, std::optional<double>& value,
                  QUERY_ERROR& error) {
    value.reset();
    const std::string* text = query.value(name);
    if (text == nullptr) return true;
    // Plain decimal notation: [+-]digits[.digits] or [+-].digits.
    std::size_t at = 0, digits = 0;
    // The notation is checked by hand because from_chars would also take words such as "inf" and
    // "nan". Digits on both sides of the point are counted together, so "5." and ".5" pass while
    // "." and "-" do not.
    if (at < text->size() && ((*text)[at] == '+' || (*text)[at] == '-')) ++at;
    while (at < text->size() && std::isdigit(static_cast<unsigned char>((*text)[at]))) ++at, ++digits;
    if (at < text->size() && (*text)[at] == '.') {
        ++at;
        while (at < text->size() && std::isdigit(static_cast<unsigned char>((*text)[at]))) ++at, ++digits;
    }
    double number = 0;
    const char* first = text->data() + ((*text)[0] == '+' ? 1 : 0);
    const auto read = std::from_chars(first, text->data() + text->size(), number, std::chars_format::fixed);
    // Notation that passes can still have too many digits for a double, which shows in read.ec.
    if (at != text->size() || digits == 0 || read.ec != std::errc() || !std::isfinite(number))
        return refuse(error, name + ": " + quoted(*text) + " is not a decimal number");
    value = number;
    return true;
}

bool page_word(const PAGE_QUERY& query, const std::string& name, const std::vector<std::string>& words,
               std::size_t fallback, std::size_t& index, QUERY_ERROR& error) {
    const std::string* text = query.value(name);
    if (text == nullptr) {
        index = fallback;
        return true;
    }
    // Only the request's text is lowered, so the entries of `words` must be written in lower case.
    const std::string word = lower(*text);
    for (std::size_t i = 0; i < words.size(); ++i)
        if (word == words[i]) {
            index = i;
            return true;
        }
    std::string list;
    for (std::size_t i = 0; i < words.size(); ++i) list += (i == 0 ? "" : ", ") + words[i];
    return refuse(error, name + ": " + quoted(*text) + " is not one of " + list);
}

bool page_power_of_two(const PAGE_QUERY& query, const std::string& name, int64_t low, int64_t high,
                       int64_t fallback, int64_t& value, QUERY_ERROR& error) {
    // Read without limits first, so that a number out of range gets the message about powers of
    // two rather than the plain range message.
    if (!page_integer(query, name, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), fallback,
                      value, error))
        return false;
    // The fallback is returned unchecked, which is what lets 0 stand for none.
    if (query.value(name) == nullptr) return true;
    // A power of two has a single bit set, so clearing the lowest one leaves nothing: 8 & 7 is 0,
    // but 12 & 11 is 8. Zero passes that test as well, so `low` must be at least 1 to keep it out.
    if (value < low || value > high || (value & (value - 1)) != 0)
        return refuse(error, name + ": " + std::to_string(value) + " is not a power of two from " +
                                 std::to_string(low) + " to " + std::to_string(high));
    return true;
}

bool page_filter(const PAGE_QUERY& query, std::optional<signal::FILTER_DESIGN>& filter, QUERY_ERROR& error) {
    filter.reset();
    std::size_t band = 0;
    if (!page_word(query, "filter", {"none", "highpass", "lowpass", "bandpass"}, 0, band, error)) return false;
    // The corners and the order are read before the band is looked at, so a malformed number is
    // refused even without a filter.
    std::optional<double> low, high;
    if (!page_decimal(query, "low", low, error) || !page_decimal(query, "high", high, error)) return false;
    int64_t order = 4;
    if (!page_integer(query, "order", 1, 8, 4, order, error)) return false;
    // Reached both for filter=none and for no filter at all. Corners or an order given here would
    // have no effect, so they are refused instead of being ignored.
    if (band == 0) {
        for (const char* name : {"low", "high", "order"})
            if (query.value(name) != nullptr) return refuse(error, std::string(name) + ": given without filter");
        return true;
    }
    signal::FILTER_DESIGN design;
    design.band = band == 1 ? signal::BAND::highpass : band == 2 ? signal::BAND::lowpass : signal::BAND::bandpass;
    design.order = static_cast<int>(order);
    // Each test excludes the one band that lacks the corner, so bandpass takes both.
    const bool takes_low = design.band != signal::BAND::lowpass, takes_high = design.band != signal::BAND::highpass;
    const std::string band_text = std::string("filter=") + signal::band_name(design.band);
    if (takes_low && !low) return refuse(error, "low: required with " + band_text);
    if (takes_high && !high) return refuse(error, "high: required with " + band_text);
    if (!takes_low && low) return refuse(error, "low: not taken by " + band_text);
    if (!takes_high && high) return refuse(error, "high: not taken by " + band_text);
    if (low && *low <= 0) return refuse(error, "low: " + number_text(*low) + " Hz is not above 0 Hz");
    if (high && *high <= 0) return refuse(error, "high: " + number_text(*high) + " Hz is not above 0 Hz");
    if (low && high && *low >= *high)
        return refuse(error, "low: " + number_text(*low) + " Hz is not below high, " + number_text(*high) + " Hz");
    // The corner a band does not take is left at 0; a corner it takes has been checked to be above
    // 0.
    design.low_hz = low.value_or(0);
    design.high_hz = high.value_or(0);
    // Set only after every check has passed, so a refusal leaves `filter` empty.
    filter = design;
    return true;
}

}  // namespace vesk::serve

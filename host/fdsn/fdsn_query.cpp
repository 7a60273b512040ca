// The FDSN query parser: GET query strings and POST bodies of the three
// services read into their queries. Each service has one table of its
// parameters, read the same way from a GET and from a POST body, so that the
// two forms of a request cannot mean different things.
//
// What is taken beyond the strict FDSN forms, because clients send it:
// - an empty value (`net=`, as Swarm sends) is no constraint, as if the
//   parameter were missing; it still counts as given for the check that no
//   parameter comes twice;
// - a location of blanks only (`loc=%20%20`) is the empty location, as is an
//   empty item or `--` in a location list;
// - a lone `*` in a code list makes the whole list "any code", so that a
//   missing code and `*` select the same;
// - booleans TRUE, FALSE, 1 and 0 in any case; names and the words of
//   values (level, format, orderby, ...) in any case;
// - a POST stream line whose fourth field is already a time has its empty
//   location left out (seisplotjs writes an empty location code as nothing
//   between two spaces);
// - a stream line without END or with * for START or END, and a GET
//   without starttime or endtime: the window is open on that side, for
//   every service.
// What is refused: key=value lines after the first stream line of a body;
// a box (minlatitude...) together with a radius (latitude...); a minimum
// above its maximum, also for longitudes (no box across the antimeridian).
#include "fdsn_query.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <span>
#include <string_view>
#include <system_error>
#include <utility>

namespace vesk::serve {

namespace {

// Carriage return counts as a blank so that a POST body with CRLF line ends reads like one with
// LF: parse_post cuts lines at the newline only and leaves the '\r' for strip to remove.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Walks inward from both ends. Text made of blanks only ends with first equal to last and gives an
// empty string; blanks in the middle stay.
std::string strip(std::string_view text) {
    std::size_t first = 0, last = text.size();
    while (first < last && is_blank(text[first])) ++first;
    while (last > first && is_blank(text[last - 1])) --last;
    return std::string(text.substr(first, last - first));
}

// Only the ASCII letters change and the C locale plays no part, so other bytes, such as those of
// UTF-8 text, pass through untouched.
char lower_letter(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char upper_letter(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string lower(std::string text) {
    for (char& c : text) c = lower_letter(c);
    return text;
}

// Shortest decimal text that reads back as the same number.
std::string number_text(double value) {
    // Fixed notation writes out every zero: the largest double takes 309 digits and the smallest
    // ones about 326 characters, so 400 holds any finite value with its sign. The result of
    // to_chars is not checked, so the buffer must not shrink below that. The text is not
    // null-terminated, hence the string made from two pointers.
    char text[400];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    return std::string(text, written.ptr);
}

// Values. Each reader answers false with `problem` saying what is wrong
// with the value (the caller names the parameter or the line).

bool read_decimal(const std::string& text, double& value, std::string& problem) {
    // Decimal notation only: [+-]digits[.digits] or [+-].digits; no
    // exponent, no "nan" or "inf".
    std::size_t at = 0, digits = 0;
    // The scan only checks the form; from_chars does the conversion below. Digits before and after
    // the point share one count, so "-.5" passes with one digit while "." and "+" have none and
    // are refused.
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    if (at < text.size() && text[at] == '.') {
        ++at;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at, ++digits;
    }
    // Stopping short of the end means a foreign character: in "1e5" the scan halts at the 'e', at
    // 1 of 3. An empty text fails on the digit count, which is what makes text[0] below a valid
    // read.
    if (at != text.size() || digits == 0) {
        problem = quoted(text) + " is not a decimal number";
        return false;
    }
    // from_chars takes a leading minus but no leading plus, so the plus is stepped over here.
    const char* first = text.data() + (text[0] == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    const auto read = std::from_chars(first, end, value, std::chars_format::fixed);
    // The form is already known to be good, so a failure here means a number that a double cannot
    // hold, such as a 1 followed by 400 zeros.
    if (read.ec != std::errc() || read.ptr != end || !std::isfinite(value)) {
        problem = quoted(text) + " is out of range";
        return false;
    }
    return true;
}

bool read_integer(const std::string& text, int64_t& value, std::string& problem) {
    const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
    const char* end = text.data() + text.size();
    // False for an empty text and for a sign with no digits after it.
    const bool signed_digits = first != end && (*first != '-' || first + 1 != end);
    const auto read = std::from_chars(first, end, value);
    // The overflow error is let through here so that it gets its own message below. from_chars
    // moves past all the digits even when they overflow, so twenty nines are "out of range", while
    // twenty nines and an 'x' stop before the end and are "not an integer".
    if (!signed_digits || read.ptr != end || (read.ec != std::errc() && read.ec != std::errc::result_out_of_range)) {
        problem = quoted(text) + " is not an integer";
        return false;
    }
    if (read.ec == std::errc::result_out_of_range) {
        problem = quoted(text) + " is out of range";
        return false;
    }
    return true;
}

// On failure value keeps what it held, so the query's default is not disturbed by a refused word.
bool read_boolean(const std::string& text, bool& value, std::string& problem) {
    const std::string word = lower(text);
    if (word == "true" || word == "1") {
        value = true;
    } else if (word == "false" || word == "0") {
        value = false;
    } else {
        problem = quoted(text) + " is not TRUE or FALSE";
        return false;
    }
    return true;
}

bool read_time(const std::string& text, int64_t& value, std::string& problem) {
    const std::optional<int64_t> time = parse_fdsn_time(text);
    if (!time) {
        problem = quoted(text) + " is not a time (YYYY-MM-DD, YYYY-MM-DDTHH:MM:SS, up to 6 decimals)";
        return false;
    }
    value = *time;
    return true;
}

// For the optional fields of a query, where an absent value means that the parameter was not
// given. The time is read into a local first, so a refused text leaves the optional as it was.
bool read_time(const std::string& text, std::optional<int64_t>& value, std::string& problem) {
    int64_t time = 0;
    if (!read_time(text, time, problem)) return false;
    value = time;
    return true;
}

// A decimal number within [low, high], such as a latitude.
bool read_bounded(const std::string& text, double low, double high, std::optional<double>& value,
                  std::string& problem) {
    double number = 0;
    if (!read_decimal(text, number, problem)) return false;
    // Both ends belong to the range: 90 and -90 are latitudes, 90.5 is not. Comparing is enough
    // because read_decimal has already refused anything that is not finite; a NaN would pass both
    // tests.
    if (number < low || number > high) {
        problem = quoted(text) + " is outside " + number_text(low) + " to " + number_text(high);
        return false;
    }
    value = number;
    return true;
}

bool read_nodata(const std::string& text, NODATA& nodata, std::string& problem) {
    // Compared as text and not as a number, so "0204" and "+204" are refused.
    if (text == "204" || text == "404") {
        nodata.status = text == "204" ? 204 : 404;
        return true;
    }
    problem = quoted(text) + " is not 204 or 404";
    return false;
}

// One of a few words, in any case; `index` is the position of the word.
template <std::size_t count>
bool read_word(const std::string& text, const std::array<const char*, count>& words, std::size_t& index,
               std::string& problem) {
    // The words are lowered as well as the text, so a table may hold capitals such as "D" and the
    // message below still shows them as written there.
    const std::string word = lower(text);
    for (std::size_t i = 0; i < count; ++i)
        if (word == lower(words[i])) {
            // Callers turn this position into an enumerator or a letter, so the order of the words
            // is part of their meaning: reordering a list without its counterpart changes what a
            // request selects.
            index = i;
            return true;
        }
    // With a single word the message reads "'x' is not latestupdate"; with more it goes on as a
    // comma list, "'x' is not one of xml, text".
    problem = quoted(text) + (count == 1 ? " is not " : " is not one of ");
    for (std::size_t i = 0; i < count; ++i) problem += (i == 0 ? "" : ", ") + std::string(words[i]);
    return false;
}

// The items of a comma list, stripped; an empty text is one empty item.
std::vector<std::string> comma_items(const std::string& text) {
    std::vector<std::string> items;
    std::size_t at = 0;
    // Ends at the item after the last comma, so there is one more item than there are commas:
    // "BHZ, BHN" gives "BHZ" and "BHN", and "BHZ," gives "BHZ" and an empty item. Callers decide
    // whether an empty item is a fault.
    while (true) {
        const std::size_t comma = text.find(',', at);
        items.push_back(
            strip(std::string_view(text).substr(at, comma == std::string::npos ? std::string::npos : comma - at)));
        if (comma == std::string::npos) return items;
        at = comma + 1;
    }
}

// Codes: a comma list of patterns, each of SEED characters and the
// wildcards, no longer than the code itself (a wildcard counting as one
// character).
enum class CODE { network, station, location, channel };

// What distinguishes the four kinds of code when one is checked: the word used in messages and the
// greatest length of a pattern in characters.
struct CODE_RULE {
    const char* name;
    std::size_t longest;
};

constexpr CODE_RULE code_rule(CODE code) {
    switch (code) {
        case CODE::network: return {"network", 2};
        case CODE::station: return {"station", 5};
        case CODE::location: return {"location", 2};
        // Channel leaves the switch for the return after it, so the function has a return on every
        // path, even for a value outside the enumeration.
        case CODE::channel: break;
    }
    return {"channel", 3};
}

bool is_pattern_character(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '*' || c == '?';
}

// Two results look alike but differ: an empty patterns list means any code, while a list holding
// one empty string means the empty location. codes is written only once the whole list has passed.
bool read_codes(const std::string& text, CODE code, CODE_PATTERNS& codes, std::string& problem) {
    const CODE_RULE rule = code_rule(code);
    std::vector<std::string> patterns;
    bool any = false;
    for (std::string item : comma_items(text)) {
        // Must come before the general checks: an empty item is a fault for the other codes, and
        // '-' is not a pattern character, so "--" would be refused below. An empty pattern is
        // stored in its place.
        if (code == CODE::location && (item.empty() || item == "--")) {
            patterns.emplace_back();
            continue;
        }
        if (item.empty()) {
            problem = quoted(text) + " has an empty item";
            return false;
        }
        bool valid = item.size() <= rule.longest;
        // Checks and uppercases in one pass, so patterns are stored in capitals whatever case the
        // client used: "bh?" becomes "BH?". A refused item is therefore also quoted in capitals.
        for (char& c : item) {
            valid = valid && is_pattern_character(c);
            c = upper_letter(c);
        }
        if (!valid) {
            problem = quoted(item) + " is not a " + rule.name + " code (" +
                      (code == CODE::location ? "up to " : "1 to ") + std::to_string(rule.longest) +
                      " letters, digits, * or ?" + (code == CODE::location ? ", or -- for none)" : ")");
            return false;
        }
        // Reading goes on after a lone '*', so a faulty item later in the list is still refused:
        // "*,TOOLONG" fails. "B*" is an ordinary pattern and does not set this.
        any = any || item == "*";
        patterns.push_back(std::move(item));
    }
    codes.patterns = any ? std::vector<std::string>{} : std::move(patterns);
    return true;
}

// The parameters of a service. A reader takes a value stripped of its
// blanks and never empty, and writes it into the query.
template <typename QUERY>
struct PARAMETER {
    const char* name;        // the long name, as errors name the parameter
    const char* short_name;  // "" when it has none
    // The lambdas of the tables capture nothing, which is what lets them be stored as plain
    // function pointers. All they may touch is the query passed to them.
    bool (*read)(const std::string& value, QUERY& query, std::string& problem);
};

// What selects the streams and the window: given in a GET, and on the
// stream lines of a POST body, never as its key=value lines.
const PARAMETER<SELECTION_LINE> selection_parameters[] = {
    {"network", "net",
     [](const std::string& v, SELECTION_LINE& l, std::string& p) {
         return read_codes(v, CODE::network, l.streams.network, p);
     }},
    {"station", "sta",
     [](const std::string& v, SELECTION_LINE& l, std::string& p) {
         return read_codes(v, CODE::station, l.streams.station, p);
     }},
    {"location", "loc",
     [](const std::string& v, SELECTION_LINE& l, std::string& p) {
         return read_codes(v, CODE::location, l.streams.location, p);
     }},
    {"channel", "cha",
     [](const std::string& v, SELECTION_LINE& l, std::string& p) {
         return read_codes(v, CODE::channel, l.streams.channel, p);
     }},
    {"starttime", "start",
     [](const std::string& v, SELECTION_LINE& l, std::string& p) { return read_time(v, l.start_us, p); }},
    {"endtime", "end",
     [](const std::string& v, SELECTION_LINE& l, std::string& p) { return read_time(v, l.end_us, p); }},
};

const PARAMETER<DATASELECT_QUERY> dataselect_parameters[] = {
    {"quality", "",
     [](const std::string& v, DATASELECT_QUERY& q, std::string& p) {
         std::size_t index = 0;
         if (!read_word(v, std::array{"D", "R", "Q", "M", "B"}, index, p)) return false;
         // The letter is picked by position, so this string and the array above must list the same
         // letters in the same order: "Q" is index 2 and gives 'Q'.
         q.quality = "DRQMB"[index];
         return true;
     }},
    {"minimumlength", "",
     [](const std::string& v, DATASELECT_QUERY& q, std::string& p) {
         double length = 0;
         if (!read_decimal(v, length, p)) return false;
         if (length < 0) {
             p = quoted(v) + " is below 0";
             return false;
         }
         q.minimum_length_s = length;
         return true;
     }},
    {"longestonly", "",
     [](const std::string& v, DATASELECT_QUERY& q, std::string& p) { return read_boolean(v, q.longest_only, p); }},
    {"format", "",
     [](const std::string& v, DATASELECT_QUERY&, std::string& p) {
         // Nothing is stored, since only one format is accepted; the parameter is there so that
         // clients naming it are not refused as unknown.
         if (lower(v) == "miniseed") return true;
         p = quoted(v) + " is not served: only miniseed is";
         return false;
     }},
    {"nodata", "",
     [](const std::string& v, DATASELECT_QUERY& q, std::string& p) { return read_nodata(v, q.nodata, p); }},
};

const PARAMETER<STATION_QUERY> station_parameters[] = {
    {"level", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) {
         std::size_t index = 0;
         if (!read_word(v, std::array{"network", "station", "channel", "response"}, index, p)) return false;
         // The cast relies on STATION_LEVEL listing its values in the order of the words above;
         // "channel" is index 2. The same bond holds for the casts to STATION_FORMAT,
         // AVAILABILITY_FORMAT and AVAILABILITY_ORDER.
         q.level = static_cast<STATION_LEVEL>(index);
         return true;
     }},
    {"format", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) {
         std::size_t index = 0;
         if (!read_word(v, std::array{"xml", "text"}, index, p)) return false;
         q.format = static_cast<STATION_FORMAT>(index);
         return true;
     }},
    {"startbefore", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_time(v, q.start_before, p); }},
    {"startafter", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_time(v, q.start_after, p); }},
    {"endbefore", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_time(v, q.end_before, p); }},
    {"endafter", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_time(v, q.end_after, p); }},
    {"minlatitude", "minlat",
     [](const std::string& v, STATION_QUERY& q, std::string& p) {
         return read_bounded(v, -90, 90, q.min_latitude, p);
     }},
    {"maxlatitude", "maxlat",
     [](const std::string& v, STATION_QUERY& q, std::string& p) {
         return read_bounded(v, -90, 90, q.max_latitude, p);
     }},
    {"minlongitude", "minlon",
     [](const std::string& v, STATION_QUERY& q, std::string& p) {
         return read_bounded(v, -180, 180, q.min_longitude, p);
     }},
    {"maxlongitude", "maxlon",
     [](const std::string& v, STATION_QUERY& q, std::string& p) {
         return read_bounded(v, -180, 180, q.max_longitude, p);
     }},
    {"latitude", "lat",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_bounded(v, -90, 90, q.latitude, p); }},
    {"longitude", "lon",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_bounded(v, -180, 180, q.longitude, p); }},
    {"minradius", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_bounded(v, 0, 180, q.min_radius, p); }},
    {"maxradius", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_bounded(v, 0, 180, q.max_radius, p); }},
    {"includerestricted", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_boolean(v, q.include_restricted, p); }},
    {"includeavailability", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_boolean(v, q.include_availability, p); }},
    {"matchtimeseries", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_boolean(v, q.match_timeseries, p); }},
    {"updatedafter", "",
     [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_time(v, q.updated_after, p); }},
    {"nodata", "", [](const std::string& v, STATION_QUERY& q, std::string& p) { return read_nodata(v, q.nodata, p); }},
};

// Availability readers see query.extent (set before reading) for what only
// one of /query and /extent takes.
const PARAMETER<AVAILABILITY_QUERY> availability_parameters[] = {
    {"quality", "",
     [](const std::string& v, AVAILABILITY_QUERY& q, std::string& p) {
         std::vector<char> qualities;
         for (const std::string& item : comma_items(v)) {
             // A star ends the reading at once, so items after it are not looked at: "D,*,X" is
             // taken, while "X,*" is refused because X is met first. The list is left empty, not
             // filled with the four letters.
             if (item == "*") {
                 q.qualities.clear();
                 return true;
             }
             std::size_t index = 0;
             if (!read_word(item, std::array{"D", "R", "Q", "M"}, index, p)) {
                 // read_word would say that '' is not one of the letters; for an empty item the
                 // message is replaced by one that quotes the whole value, so the client can see
                 // where the stray comma is.
                 if (item.empty()) p = quoted(v) + " has an empty item";
                 return false;
             }
             const char quality = "DRQM"[index];
             // A quality named twice is kept once, in the order of its first mention: "D,R,D"
             // gives D and R.
             if (std::find(qualities.begin(), qualities.end(), quality) == qualities.end())
                 qualities.push_back(quality);
         }
         q.qualities = std::move(qualities);
         return true;
     }},
    {"merge", "",
     [](const std::string& v, AVAILABILITY_QUERY& q, std::string& p) {
         // Collected in locals and stored after the whole list has been read, so the three flags
         // together reflect this list alone: "quality,overlap" sets those two and clears
         // samplerate. A repeated word does no harm.
         bool samplerate = false, quality = false, overlap = false;
         for (const std::string& item : comma_items(v)) {
             std::size_t index = 0;
             if (!read_word(item, std::array{"samplerate", "quality", "overlap"}, index, p)) {
                 if (item.empty()) p = quoted(v) + " has an empty item";
                 return false;
             }
             // Index 2 is "overlap" in the array above. The test reads q.extent, so it works only
             // because the two availability entry points set that before parsing.
             if (index == 2 && q.extent) {
                 p = "'overlap' is taken by /query only";
                 return false;
             }
             (index == 0 ? samplerate : index == 1 ? quality : overlap) = true;
         }
         q.merge_samplerate = samplerate, q.merge_quality = quality, q.merge_overlap = overlap;
         return true;
     }},
    {"mergegaps", "",
     [](const std::string& v, AVAILABILITY_QUERY& q, std::string& p) {
         double gap = 0;
         // Asked before the value is read, so on /extent a malformed number gets this message too.
         // An empty "mergegaps=" never reaches a reader and is therefore accepted on both
         // resources.
         if (q.extent) {
             p = "taken by /query only";
             return false;
         }
         if (!read_decimal(v, gap, p)) return false;
         if (gap < 0) {
             p = quoted(v) + " is below 0";
             return false;
         }
         q.merge_gaps_s = gap;
         return true;
     }},
    // /extent always shows the latest update, so asking it is no fault.
    {"show", "",
     [](const std::string& v, AVAILABILITY_QUERY& q, std::string& p) {
         std::size_t index = 0;
         if (!read_word(v, std::array{"latestupdate"}, index, p)) return false;
         q.show_latest_update = true;
         return true;
     }},
    {"orderby", "",
     [](const std::string& v, AVAILABILITY_QUERY& q, std::string& p) {
         std::size_t index = 0;
         if (!read_word(v,
                        std::array{"nslc_time_quality_samplerate", "timespancount", "timespancount_desc",
                                   "latestupdate", "latestupdate_desc"},
                        index, p))
             return false;
         q.order = static_cast<AVAILABILITY_ORDER>(index);
         // The order is already stored when this test refuses it, so after a failure the query may
         // hold a value that its resource does not take. A caller must go by the result of the
         // parse, not by the fields.
         if (!q.extent &&
             (q.order == AVAILABILITY_ORDER::timespancount || q.order == AVAILABILITY_ORDER::timespancount_desc)) {
             p = quoted(v) + " is taken by /extent only";
             return false;
         }
         return true;
     }},
    {"limit", "",
     [](const std::string& v, AVAILABILITY_QUERY& q, std::string& p) {
         int64_t limit = 0;
         if (!read_integer(v, limit, p)) return false;
         // Zero is refused and does not stand for "no limit"; leaving the parameter out, or empty,
         // keeps the default.
         if (limit < 1) {
             p = quoted(v) + " is not a positive integer";
             return false;
         }
         q.limit = limit;
         return true;
     }},
    {"format", "",
     [](const std::string& v, AVAILABILITY_QUERY& q, std::string& p) {
         std::size_t index = 0;
         if (!read_word(v, std::array{"text", "geocsv", "json", "request"}, index, p)) return false;
         q.format = static_cast<AVAILABILITY_FORMAT>(index);
         return true;
     }},
    {"includerestricted", "",
     [](const std::string& v, AVAILABILITY_QUERY& q, std::string& p) {
         return read_boolean(v, q.include_restricted, p);
     }},
    {"nodata", "",
     [](const std::string& v, AVAILABILITY_QUERY& q, std::string& p) { return read_nodata(v, q.nodata, p); }},
};

template <typename QUERY>
const PARAMETER<QUERY>* find_parameter(std::span<const PARAMETER<QUERY>> parameters, const std::string& name) {
    // The name must come in lowered, as the tables are in lower case. The test for an empty short
    // name matters: without it a pair with no name, such as "=5", would match the first parameter
    // that has no short form.
    for (const PARAMETER<QUERY>& parameter : parameters)
        if (name == parameter.name || (*parameter.short_name != '\0' && name == parameter.short_name))
            return &parameter;
    return nullptr;
}

// The names given so far, to refuse a parameter given twice, under one name
// or under both.
class GIVEN_NAMES {
public:
    // False with `problem` set when `parameter` was given before.
    bool add(const char* parameter, const std::string& as_given, std::string& problem) {
        // Compared by the long name, so "net=IU&network=GE" is caught: both count as "network",
        // and the message adds "(as 'net' and 'network')". Names that differ in case only get no
        // such addition. A linear search will do, as accepted names cannot outnumber the tables'
        // entries.
        for (const auto& [name, given] : names_)
            if (name == parameter) {
                problem = "parameter '" + std::string(parameter) + "' given twice";
                if (lower(given) != lower(as_given))
                    problem += " (as " + quoted(given) + " and " + quoted(as_given) + ")";
                return false;
            }
        names_.emplace_back(parameter, as_given);
        return true;
    }

private:
    std::vector<std::pair<std::string, std::string>> names_;
};

// Returns false so that a caller can set the error and leave in one statement. Status 400 covers
// the refusals made in this parser.
bool refuse(QUERY_ERROR& error, std::string message) {
    error.status = 400;
    error.message = std::move(message);
    return false;
}

bool check_window(const SELECTION_LINE& line, const char* start_name, const char* end_name, std::string& problem) {
    // Equal times pass, so a window may have no length. A side that was not given still has its
    // default and is compared like a given one. The caller passes the names because a GET says
    // "starttime" where a stream line says "start".
    if (line.end_us >= line.start_us) return true;
    problem = std::string(end_name) + " " + fdsn_time_text(line.end_us) + " is before " + start_name + " " +
              fdsn_time_text(line.start_us);
    return false;
}

// A GET query string: name=value pairs joined by '&', percent-encoded.
template <typename QUERY>
bool parse_get(const std::string& query_string, std::span<const PARAMETER<QUERY>> parameters, QUERY& query,
               QUERY_ERROR& error) {
    // A GET describes one selection, gathered here pair by pair and added to the query only at the
    // end, when the window can be checked whatever order the times came in.
    SELECTION_LINE line;
    GIVEN_NAMES given;
    std::string problem;
    std::size_t at = 0;
    // Stepping past the final '&' puts at one beyond the size, which ends the loop. An empty query
    // string makes one round with an empty pair, which is skipped, as are the gaps in "a=1&&b=2".
    while (at <= query_string.size()) {
        std::size_t amp = query_string.find('&', at);
        if (amp == std::string::npos) amp = query_string.size();
        const std::string_view pair = std::string_view(query_string).substr(at, amp - at);
        at = amp + 1;
        if (pair.empty()) continue;
        const std::size_t equals = pair.find('=');
        std::string name, value, bad_escape;
        // Decoding comes after the split at '&' and '=', so an escaped "%26" or "%3D" inside a
        // value is data and not a separator. Without '=', find gives npos: the whole pair is the
        // name and the value stays empty.
        if (!percent_decode(pair.substr(0, equals), name, bad_escape) ||
            (equals != std::string_view::npos && !percent_decode(pair.substr(equals + 1), value, bad_escape)))
            return refuse(error, "malformed percent escape " + quoted(bad_escape) + " in " + quoted(pair));
        name = strip(name);
        const std::string key = lower(name);
        const PARAMETER<SELECTION_LINE>* selection = find_parameter<SELECTION_LINE>(selection_parameters, key);
        const PARAMETER<QUERY>* parameter = selection ? nullptr : find_parameter(parameters, key);
        if (!selection && !parameter) return refuse(error, "unknown parameter " + quoted(name));
        const char* long_name = selection ? selection->name : parameter->name;
        // Done before the empty value is skipped, so "net=&net=IU" is refused as given twice.
        if (!given.add(long_name, name, problem)) return refuse(error, problem);
        std::string stripped = strip(value);
        if (stripped.empty()) {
            // Blanks only are the empty location ("two spaces"); an empty
            // value is no constraint.
            if (!selection || std::string_view(selection->name) != "location" || value.empty()) continue;
            stripped = "--";
        }
        const bool read =
            selection ? selection->read(stripped, line, problem) : parameter->read(stripped, query, problem);
        if (!read) return refuse(error, std::string(long_name) + ": " + problem);
    }
    if (!check_window(line, "starttime", "endtime", problem)) return refuse(error, problem);
    // Runs even when no selection was given, so a successful GET leaves exactly one line in the
    // query, with its defaults for what is missing.
    query.lines.push_back(std::move(line));
    return true;
}

// A stream line of a POST body: NET STA LOC CHA START [END].
bool read_stream_line(const std::string& text, SELECTION_LINE& line, std::string& problem) {
    std::vector<std::string> fields;
    // Runs of blanks count as one separator, so columns may be padded. This also makes an empty
    // location vanish from the list, which the step below repairs.
    for (std::size_t at = 0; at < text.size();) {
        if (is_blank(text[at])) {
            ++at;
            continue;
        }
        std::size_t end = at;
        while (end < text.size() && !is_blank(text[end])) ++end;
        fields.push_back(text.substr(at, end - at));
        at = end;
    }
    // An empty location written as nothing between two spaces.
    if (fields.size() >= 4 && parse_fdsn_time(fields[3])) fields.insert(fields.begin() + 2, "--");
    if (fields.size() < 5 || fields.size() > 6) {
        problem = "a stream line is NET STA LOC CHA START [END]; this one has " + std::to_string(fields.size()) +
                  (fields.size() == 1 ? " field" : " fields");
        return false;
    }
    // This array and the next run in parallel with the first four fields: entry i names the rule
    // for field i and the place its patterns go.
    constexpr CODE codes[] = {CODE::network, CODE::station, CODE::location, CODE::channel};
    CODE_PATTERNS* patterns[] = {&line.streams.network, &line.streams.station, &line.streams.location,
                                 &line.streams.channel};
    for (std::size_t i = 0; i < 4; ++i)
        if (!read_codes(fields[i], codes[i], *patterns[i], problem)) {
            problem = std::string(code_rule(codes[i]).name) + ": " + problem;
            return false;
        }
    // A "*" skips the reader and leaves the line's default, which is the open side of the window.
    // The end below works the same way, and a missing sixth field has the same effect.
    if (fields[4] != "*" && !read_time(fields[4], line.start_us, problem)) {
        problem = "start: " + problem;
        return false;
    }
    if (fields.size() == 6 && fields[5] != "*" && !read_time(fields[5], line.end_us, problem)) {
        problem = "end: " + problem;
        return false;
    }
    return check_window(line, "start", "end", problem);
}

// A POST body: key=value lines, then stream lines; blank lines and lines
// starting with # are skipped anywhere.
template <typename QUERY>
bool parse_post(const std::string& body, std::span<const PARAMETER<QUERY>> parameters, QUERY& query,
                QUERY_ERROR& error) {
    GIVEN_NAMES given;
    std::string problem;
    std::size_t number = 0;
    for (std::size_t at = 0; at < body.size();) {
        std::size_t newline = body.find('\n', at);
        if (newline == std::string::npos) newline = body.size();
        const std::string text = strip(std::string_view(body).substr(at, newline - at));
        at = newline + 1;
        // Counted before blank and comment lines are skipped, so the number in a message is the
        // line's place in the body as the client sent it, starting at 1.
        const std::string where = "line " + std::to_string(++number) + ": ";
        if (text.empty() || text[0] == '#') continue;
        // The equals sign alone decides what kind of line this is. Neither codes nor wildcards may
        // contain one, so a stream line that has it would be invalid in any case. Values here are
        // not percent-decoded, unlike in a GET.
        const std::size_t equals = text.find('=');
        if (equals == std::string::npos) {
            SELECTION_LINE line;
            if (!read_stream_line(text, line, problem)) return refuse(error, where + problem);
            query.lines.push_back(std::move(line));
            continue;
        }
        const std::string name = strip(std::string_view(text).substr(0, equals));
        const std::string key = lower(name);
        // Lines already in the query serve as the sign that the stream lines have begun, which
        // holds only because the entry points empty the query first.
        if (!query.lines.empty())
            return refuse(error, where + quoted(text) + " follows a stream line; key=value lines come first");
        // Looked up only to give a clearer message than "unknown parameter". It comes before the
        // check for an empty value, so a bare "net=" is refused here although a GET would ignore
        // it.
        if (const PARAMETER<SELECTION_LINE>* selection = find_parameter<SELECTION_LINE>(selection_parameters, key))
            return refuse(error, where + "'" + selection->name +
                                     "' is not taken in a POST body: codes and times go on the stream lines");
        const PARAMETER<QUERY>* parameter = find_parameter(parameters, key);
        if (!parameter) return refuse(error, where + "unknown parameter " + quoted(name));
        if (!given.add(parameter->name, name, problem)) return refuse(error, where + problem);
        const std::string value = strip(std::string_view(text).substr(equals + 1));
        if (value.empty()) continue;
        if (!parameter->read(value, query, problem)) return refuse(error, where + parameter->name + ": " + problem);
    }
    // A body needs at least one stream line, unlike a GET, where naming no stream is accepted. An
    // empty body and one of comments only end here.
    if (query.lines.empty()) return refuse(error, "the body holds no stream line (NET STA LOC CHA START [END])");
    return true;
}

// What the station parameters mean together.
bool finish_station(STATION_QUERY& query, QUERY_ERROR& error) {
    if (query.level == STATION_LEVEL::response && query.format == STATION_FORMAT::text)
        return refuse(error, "level=response is not available with format=text");
    // These test whether a value was given, not whether it is zero: the fields are optionals, so
    // "latitude=0" counts as a radius parameter.
    const bool box = query.min_latitude || query.max_latitude || query.min_longitude || query.max_longitude;
    const bool radius = query.latitude || query.longitude || query.min_radius || query.max_radius;
    if (box && radius)
        return refuse(error,
                      "a box (minlatitude, maxlatitude, minlongitude, maxlongitude) and a radius (latitude, "
                      "longitude, minradius, maxradius) cannot be combined");
    const auto ordered = [&](const std::optional<double>& low, const std::optional<double>& high, const char* low_name,
                             const char* high_name) {
        // A pair with one side missing has nothing to compare and passes, and equal values pass
        // too. The chained calls below stop at the first refusal, so the error keeps the message
        // of the first pair at fault.
        if (!low || !high || *low <= *high) return true;
        return refuse(error, std::string(low_name) + " " + number_text(*low) + " is above " + high_name + " " +
                                 number_text(*high));
    };
    if (!ordered(query.min_latitude, query.max_latitude, "minlatitude", "maxlatitude") ||
        !ordered(query.min_longitude, query.max_longitude, "minlongitude", "maxlongitude"))
        return false;
    // One radius parameter is enough to fill in the other three: "maxradius=10" alone becomes the
    // circle of 10 degrees around latitude 0, longitude 0. After success the four are either all
    // set or all absent, so code using the query need not handle a partial set.
    if (radius) {
        if (!query.latitude) query.latitude = 0;
        if (!query.longitude) query.longitude = 0;
        if (!query.min_radius) query.min_radius = 0;
        if (!query.max_radius) query.max_radius = 180;
        // Comes after the defaults, which cannot cause a refusal themselves, since read_bounded
        // has kept both radii within 0 to 180.
        if (!ordered(query.min_radius, query.max_radius, "minradius", "maxradius")) return false;
    }
    return true;
}

}  // namespace

bool parse_dataselect_get(const std::string& query_string, DATASELECT_QUERY& query, QUERY_ERROR& error) {
    // Clears what an earlier parse may have left in the query, above all its lines, to which the
    // parsers only append. The same reset opens the other entry points.
    query = {};
    return parse_get<DATASELECT_QUERY>(query_string, dataselect_parameters, query, error);
}

bool parse_dataselect_post(const std::string& body, DATASELECT_QUERY& query, QUERY_ERROR& error) {
    query = {};
    return parse_post<DATASELECT_QUERY>(body, dataselect_parameters, query, error);
}

bool parse_station_get(const std::string& query_string, STATION_QUERY& query, QUERY_ERROR& error) {
    query = {};
    // The combined checks run only after the single parameters have been read; on a failed parse
    // they are skipped and the first error stands.
    return parse_get<STATION_QUERY>(query_string, station_parameters, query, error) && finish_station(query, error);
}

bool parse_station_post(const std::string& body, STATION_QUERY& query, QUERY_ERROR& error) {
    query = {};
    return parse_post<STATION_QUERY>(body, station_parameters, query, error) && finish_station(query, error);
}

bool parse_availability_get(const std::string& query_string, bool extent, AVAILABILITY_QUERY& query,
                            QUERY_ERROR& error) {
    query = {};
    // Must follow the reset, which would wipe it, and precede the parse, whose readers for merge,
    // mergegaps and orderby depend on it.
    query.extent = extent;
    return parse_get<AVAILABILITY_QUERY>(query_string, availability_parameters, query, error);
}

bool parse_availability_post(const std::string& body, bool extent, AVAILABILITY_QUERY& query, QUERY_ERROR& error) {
    query = {};
    query.extent = extent;
    return parse_post<AVAILABILITY_QUERY>(body, availability_parameters, query, error);
}

std::string quoted(std::string_view text) {
    // Counts bytes of the input, not of the output: an escaped byte takes four characters, so the
    // shown text can reach 240 plus the dots and quotes. It keeps a very long value from filling
    // an error message.
    constexpr std::size_t longest = 60;
    std::string shown = "'";
    for (std::size_t i = 0; i < text.size() && i < longest; ++i) {
        // Made unsigned because a plain char may be negative for bytes from 0x80 up: the shift
        // below would then index before the start of the hex table. Such bytes and control
        // characters are written as escapes, a newline as \x0A.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c < 0x7f) {
            shown += static_cast<char>(c);
        } else {
            static const char hex[] = "0123456789ABCDEF";
            shown += "\\x";
            shown += hex[c >> 4];
            shown += hex[c & 15];
        }
    }
    if (text.size() > longest) shown += "...";
    return shown + "'";
}

bool percent_decode(std::string_view text, std::string& decoded, std::string& bad_escape) {
    const auto hex = [](char c) {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    };
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A plus stands for a blank, as in form encoding. A literal plus has to arrive as "%2B":
        // that is 2 * 16 + 11 = 43, the code of '+', and it is appended directly, so it is not
        // turned into a blank.
        if (text[i] == '+') {
            decoded += ' ';
        } else if (text[i] != '%') {
            // Both digits must lie within the text, so "%4" at its end is malformed. The length is
            // tested first, which keeps the two index reads in bounds.
            decoded += text[i];
        } else if (i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            // substr stops at the end of the text, so the reported piece is one to three
            // characters long: "%zz" from "a%zzb", or a lone "%". decoded then holds only the part
            // before it.
            bad_escape = std::string(text.substr(i, 3));
            return false;
        }
    }
    return true;
}

}  // namespace vesk::serve

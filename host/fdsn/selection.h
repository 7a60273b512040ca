// What a request selects: streams by their four SEED codes, each code as a
// list of patterns with the FDSN wildcards (* any run of characters, ? one
// character), within a time window. The services and the page all answer
// from selections, so that they cannot disagree about what a request means.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace vesk::serve {

constexpr int64_t open_start = std::numeric_limits<int64_t>::min();
constexpr int64_t open_end = std::numeric_limits<int64_t>::max();

// One code's constraint: a code matches when it matches any of the
// patterns; no pattern at all matches every code. The empty location is the
// empty pattern (written "--" or blank in a request).
struct CODE_PATTERNS {
    std::vector<std::string> patterns;

    bool matches(const std::string& code) const;
};

// Whether `code` matches `pattern` with * and ?, letters compared without
// regard to case.
bool matches_pattern(const std::string& pattern, const std::string& code);

struct STREAM_SELECTOR {
    CODE_PATTERNS network, station, location, channel;

    bool matches(const std::string& network_code, const std::string& station_code, const std::string& location_code,
                 const std::string& channel_code) const;
};

// One line of a selection: streams within [start_us, end_us], both ends
// inclusive, in microseconds since 1970-01-01 00:00:00 UTC; open ends take
// open_start and open_end.
struct SELECTION_LINE {
    STREAM_SELECTOR streams;
    int64_t start_us = open_start;
    int64_t end_us = open_end;
};

}  // namespace vesk::serve

// Matching stream codes against a selection.
#include "selection.h"

#include <cctype>

namespace vesk::serve {

namespace {

bool same_letter(char a, char b) {
    // toupper is undefined for negative values, which a plain char above 127 can be.
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
}

}  // namespace

bool matches_pattern(const std::string& pattern, const std::string& code) {
    // Greedy matching with one point to return to after the last *: linear
    // in practice, and never recursive.
    std::size_t p = 0, c = 0, star = std::string::npos, resume = 0;
    while (c < code.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && same_letter(pattern[p], code[c])))) {
            ++p, ++c;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // The star first stands for nothing, and the place in the code is kept in case it has
            // to take more.
            star = p++;
            resume = c;
        } else if (star != std::string::npos) {
            // On a mismatch the last star takes one more character: with B*Z and BHZ, Z fails
            // against H, the star takes H, and Z then matches.
            p = star + 1;
            c = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // The code is used up, so the pattern matches only if nothing but stars was left of it.
    return p == pattern.size();
}

bool CODE_PATTERNS::matches(const std::string& code) const {
    if (patterns.empty()) return true;
    for (const std::string& pattern : patterns)
        if (matches_pattern(pattern, code)) return true;
    return false;
}

bool STREAM_SELECTOR::matches(const std::string& network_code, const std::string& station_code,
                              const std::string& location_code, const std::string& channel_code) const {
    return network.matches(network_code) && station.matches(station_code) && location.matches(location_code) &&
           channel.matches(channel_code);
}

}  // namespace vesk::serve

// Restricted channels.
#include "restriction.h"

namespace vesk::serve {

// The text is split at its dots with empty codes kept, so "IU.ANMO..BHZ" has four codes and the
// third is the empty location. The selector joins patterns_ only once each code has passed, so a
// refusal leaves the restriction as it was.
bool RESTRICTION::add_pattern(const std::string& text, std::string& error) {
    std::vector<std::string> codes;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        codes.push_back(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    const auto refuse = [&](const std::string& why) {
        error = "--restricted: " + text + ": " + why;
        return false;
    };
    if (codes.size() > 4) return refuse("give NET.STA.LOC.CHA (at most four codes)");
    static const std::size_t longest[4] = {2, 5, 2, 3};
    STREAM_SELECTOR selector;
    CODE_PATTERNS* parts[4] = {&selector.network, &selector.station, &selector.location, &selector.channel};
    for (std::size_t i = 0; i < codes.size(); ++i) {
        std::string code = codes[i];
        // The empty location stays as an empty pattern and matches just that location, while a
        // location left off the end adds no pattern and matches any.
        if (i == 2 && code == "--") code.clear();
        else if (code.empty() && i != 2) return refuse("a code is empty");
        bool wild = false;
        std::size_t letters = 0;
        for (char& c : code) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            if (c == '*' || c == '?') wild = true;
            else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) ++letters;
            else return refuse(std::string("'") + c + "' is neither a SEED code character nor a wildcard");
            if (c == '?') ++letters;
        }
        // A code with a wildcard has no length limit here, since a * may stand for nothing.
        if (!wild && letters > longest[i]) return refuse("the code " + code + " is too long");
        // A list without patterns matches every code, which is what a lone * means.
        if (code != "*") parts[i]->patterns.push_back(code);
    }
    patterns_.push_back(std::move(selector));
    return true;
}

void RESTRICTION::add_closed(CLOSED_CHANNEL closed) {
    // An empty function would throw when closed() calls it, and would make any() true.
    if (closed) closed_.push_back(std::move(closed));
}

bool RESTRICTION::closed(const std::string& network, const std::string& station, const std::string& location,
                         const std::string& channel) const {
    for (const STREAM_SELECTOR& pattern : patterns_)
        if (pattern.matches(network, station, location, channel)) return true;
    for (const CLOSED_CHANNEL& closed : closed_)
        if (closed(network, station, location, channel)) return true;
    return false;
}

}  // namespace vesk::serve

// Which channels are restricted: embargoed data that only logged-in users
// may read. A channel is restricted when a --restricted pattern names it
// (NET.STA.LOC.CHA with the FDSN wildcards * and ?, "--" or nothing for the
// empty location; missing trailing codes match any) or when the station
// metadata says its channel, station or network is closed (the owner
// hands that in as a function). dataselect's query leaves restricted
// channels out, queryauth serves them to its users, the station and
// availability services mark them, and the page asks for a login first.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "selection.h"

namespace vesk::serve {

using CLOSED_CHANNEL = std::function<bool(const std::string& network, const std::string& station,
                                          const std::string& location, const std::string& channel)>;

class RESTRICTION {
public:
    // Adds a pattern; false with `error` when it is not NET[.STA[.LOC[.CHA]]]
    // of SEED characters and wildcards.
    bool add_pattern(const std::string& text, std::string& error);
    // Channels closed by the station metadata, besides the patterns.
    void add_closed(CLOSED_CHANNEL closed);

    bool closed(const std::string& network, const std::string& station, const std::string& location,
                const std::string& channel) const;
    // Whether anything at all may be restricted.
    bool any() const { return !patterns_.empty() || !closed_.empty(); }

private:
    std::vector<STREAM_SELECTOR> patterns_;
    std::vector<CLOSED_CHANNEL> closed_;
};

}  // namespace vesk::serve

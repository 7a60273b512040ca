// What the stations file says against what the index serves: the lines
// for the server to print when it starts.
#include <utility>

#include "serve_index.h"
#include "station_inventory.h"

namespace vesk::serve {

// Compares three levels of the stations file, networks, stations and channels, with the index and
// returns one printable line for each entry that the index lacks. Each level is looked up on its
// own by a linear scan, so a missing network is reported as well as its missing stations and
// channels. Entries are gathered with their line numbers first and turned into text only after
// sorting. An empty result means that each listed entry is served.
std::vector<std::string> unserved_entries(const SERVE_INDEX& index, const STATION_INVENTORY& inventory) {
    std::vector<std::pair<int, std::string>> found;
    const auto served_network = [&](const std::string& network) {
        for (const INDEX_STATION& station : index.stations)
            if (station.network == network) return true;
        return false;
    };
    const auto served_station = [&](const std::string& network, const std::string& code) {
        for (const INDEX_STATION& station : index.stations)
            if (station.network == network && station.code == code) return true;
        return false;
    };
    const auto served_channel = [&](const STATION_INVENTORY::CHANNEL_KEY& key) {
        // All four parts must match exactly; the key holds network, station, location and channel
        // in that order.
        for (const INDEX_STREAM& stream : index.streams)
            if (stream.name.network == key[0] && stream.name.station == key[1] && stream.name.location == key[2] &&
                stream.name.channel == key[3])
                return true;
        return false;
    };
    for (const auto& [code, entry] : inventory.networks)
        if (!served_network(code)) found.emplace_back(entry.line, "network " + code + " is not served");
    for (const auto& [key, entry] : inventory.stations)
        if (!served_station(key.first, key.second))
            found.emplace_back(entry.line, "station " + key.first + "." + key.second + " is not served");
    for (const auto& [key, entry] : inventory.channels)
        if (!served_channel(key))
            found.emplace_back(entry.line, "channel " + key[0] + "." + key[1] + "." + key[2] + "." + key[3] +
                                               " is not served");
    // The three passes gather by kind; sorting the pairs puts the lines in file order, and by text
    // where line numbers are equal.
    std::sort(found.begin(), found.end());
    // Without a source name a line reads like "stations file:12: network XX is not served".
    const std::string file = inventory.source.empty() ? std::string("stations file") : inventory.source;
    std::vector<std::string> lines;
    for (const auto& [line, what] : found) lines.push_back(file + ":" + std::to_string(line) + ": " + what);
    return lines;
}

}  // namespace vesk::serve

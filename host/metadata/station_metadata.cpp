// Loading the --stations files into the station metadata, and finding
// what they say of a channel.
#include "station_metadata.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <pugixml.hpp>
#include <sstream>

#include "station_inventory.h"
#include "station_text_read.h"
#include "station_xml_read.h"

namespace vesk::metadata {

namespace {

// Only the letters a to z change, by their character codes, so the result does not depend on the
// locale and the bytes of UTF-8 text pass through untouched.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// Brings both spellings of "no location" to one key: "" and "--" each give "", while "a0" gives
// "A0". The XML reader stores location codes in the same form, so find_all can compare them
// directly.
std::string location_key(const std::string& location) {
    const std::string code = upper(location);
    return code == "--" ? "" : code;
}

// Whether the text is XML: its first character past a byte order mark and
// white space opens a tag. The station text format starts with '#'.
bool looks_like_xml(const std::string& text) {
    // A text shorter than three bytes compares unequal here without throwing, so an empty text
    // starts at 0.
    std::size_t at = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || text[at] == '\r' || text[at] == '\n')) ++at;
    // Text that is empty or all white space is not XML, and so goes to the text reader to be
    // judged.
    return at < text.size() && text[at] == '<';
}

// What a station text file says, as networks, stations and channels
// without epochs: the file gives times that are the data's, not its own.
void add_station_text(const serve::STATION_INVENTORY& inventory, const std::string& path,
                      std::vector<METADATA_NETWORK>& networks) {
    // Positions are kept rather than pointers, because a push_back may move every network in the
    // vector. The map starts empty on each call, so a code already loaded from an earlier file
    // gets an element of its own here instead of being merged.
    std::map<std::string, std::size_t> network_at;
    // Finds or creates the network. The reference holds only until the next new network is pushed,
    // and `line` counts only when the network is created.
    const auto network_for = [&](const std::string& code, int line) -> METADATA_NETWORK& {
        // networks.size() is the position the new network is about to take: with two networks
        // loaded before, the first one added here is noted at 2. It must therefore be pushed at
        // once.
        auto [found, added] = network_at.try_emplace(code, networks.size());
        if (added) {
            METADATA_NETWORK network;
            network.code = code;
            network.place = {path, line};
            networks.push_back(std::move(network));
        }
        return networks[found->second];
    };
    for (const auto& [code, given] : inventory.networks) {
        METADATA_NETWORK& network = network_for(code, given.line);
        network.description = given.description;
        network.place.line = given.line;
    }
    // A station is found by two positions: its network's in `networks`, then its own within that
    // network. {2, 0} is the first station of the third network.
    std::map<serve::STATION_INVENTORY::STATION_KEY, std::pair<std::size_t, std::size_t>> station_at;
    // Works like network_for one level down, and creates the network too when no entry of its own
    // named it.
    const auto station_for = [&](const std::string& network_code, const std::string& station_code,
                                 int line) -> METADATA_STATION& {
        METADATA_NETWORK& network = network_for(network_code, line);
        // network_for has just made sure of this entry, so the lookup cannot insert a position 0
        // by accident.
        const std::size_t network_index = network_at[network_code];
        auto [found, added] = station_at.try_emplace({network_code, station_code},
                                                     std::pair{network_index, network.stations.size()});
        if (added) {
            METADATA_STATION station;
            station.code = station_code;
            station.place = {path, line};
            const serve::STATION_PLACE place = inventory.station_place(network_code, station_code);
            station.latitude = place.latitude;
            station.longitude = place.longitude;
            station.elevation = place.elevation;
            station.site_name = place.site_name;
            network.stations.push_back(std::move(station));
        }
        return networks[found->second.first].stations[found->second.second];
    };
    // Stations go before channels, so that a station without channels is kept and one with its own
    // line points to that line and not to its first channel's.
    for (const auto& [key, given] : inventory.stations) station_for(key.first, key.second, given.line).place.line = given.line;
    for (const auto& [key, given] : inventory.channels) {
        // The key holds network, station, location and channel, in that order. The reference stays
        // good until the push_back at the end of the pass, as nothing adds a network or station in
        // between.
        METADATA_STATION& station = station_for(key[0], key[1], given.line);
        METADATA_CHANNEL channel;
        channel.code = key[3];
        channel.location_code = key[2];
        channel.place = {path, given.line};
        channel.latitude = given.latitude;
        channel.longitude = given.longitude;
        channel.elevation = given.elevation;
        channel.depth = given.depth;
        channel.azimuth = given.azimuth;
        channel.dip = given.dip;
        if (!given.sensor_description.empty()) {
            channel.sensor.given = true;
            channel.sensor.description = given.sensor_description;
        }
        // Without a scale the response stays unset, which tells "none given" from a response that
        // has a sensitivity but no stages.
        if (given.scale) {
            RESPONSE response;
            response.line = given.line;
            INSTRUMENT_SENSITIVITY sensitivity;
            sensitivity.value = *given.scale;
            // A scale given without its frequency is stored with frequency 0.
            sensitivity.frequency = given.scale_frequency.value_or(0);
            sensitivity.input_units.name = given.scale_units;
            sensitivity.output_units.name = "count";
            response.sensitivity = sensitivity;
            channel.response = response;
        }
        station.channels.push_back(std::move(channel));
    }
}

// Gives the time in microseconds since 1970. The file clock may count from another epoch, so the
// time goes through to_sys first. A time that cannot be had gives 0 and does not fail the load.
int64_t modified_us(const std::string& path) {
    std::error_code failed;
    const auto written = std::filesystem::last_write_time(path, failed);
    if (failed) return 0;
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::file_clock::to_sys(written).time_since_epoch())
        .count();
}

}  // namespace

// Adds one document, or nothing: both branches touch `networks` only after the whole text has been
// accepted, and the file entry is pushed last. Its modified_us stays 0 here, since a text alone
// has no time; load fills it in.
bool STATION_METADATA::read_text(const std::string& text, const std::string& path, std::string& error) {
    METADATA_FILE file;
    file.path = path;
    if (looks_like_xml(text)) {
        if (!read_station_xml(text, path, *this, file, error)) return false;
    } else {
        serve::STATION_INVENTORY inventory;
        std::string reason;
        if (!inventory.read(text, reason)) {
            // The text reader says "line N: reason"; the file's name goes in front.
            error = reason.compare(0, 5, "line ") == 0 ? path + ":" + reason.substr(5) : path + ": " + reason;
            return false;
        }
        add_station_text(inventory, path, networks);
    }
    files.push_back(std::move(file));
    return true;
}

// For an inventory that is already read: no file is opened, and the modification time is the
// inventory's own.
void add_station_inventory(const serve::STATION_INVENTORY& inventory, const std::string& path,
                           STATION_METADATA& metadata) {
    add_station_text(inventory, path, metadata.networks);
    METADATA_FILE file;
    file.path = path;
    file.modified_us = inventory.updated_us;
    metadata.files.push_back(std::move(file));
}

// Stops at the first file that fails. What the files before it gave stays in place, so after false
// the object may be partly filled.
bool STATION_METADATA::load(const std::vector<std::string>& paths, std::string& error) {
    for (const std::string& path : paths) {
        // Binary mode keeps line ends as they are in the file, and u8path takes the path as UTF-8
        // on every platform.
        std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
        if (!in) {
            error = path + ": cannot be read";
            return false;
        }
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!read_text(text, path, error)) return false;
        // files.back() is the entry read_text has just pushed, so this must come after its
        // success.
        files.back().modified_us = modified_us(path);
    }
    return true;
}

// The results point into the vectors held here, so loading more files can leave them dangling. The
// scan goes on past a match, because a code may come again for another epoch.
std::vector<STATION_METADATA::FOUND> STATION_METADATA::find_stations(const std::string& network,
                                                                     const std::string& station) const {
    // Only the codes asked for are put in upper case; the stored ones are compared as they stand
    // and must be in upper case already.
    const std::string network_code = upper(network), station_code = upper(station);
    std::vector<FOUND> found;
    for (const METADATA_NETWORK& n : networks) {
        if (n.code != network_code) continue;
        for (const METADATA_STATION& s : n.stations)
            if (s.code == station_code) found.push_back({&n, &s, nullptr});
    }
    return found;
}

std::vector<STATION_METADATA::FOUND> STATION_METADATA::find_all(const std::string& network, const std::string& station,
                                                                const std::string& location,
                                                                const std::string& channel) const {
    const std::string location_code = location_key(location), channel_code = upper(channel);
    std::vector<FOUND> found;
    for (const FOUND& at : find_stations(network, station))
        for (const METADATA_CHANNEL& c : at.station->channels)
            if (c.location_code == location_code && c.code == channel_code) found.push_back({at.network, at.station, &c});
    return found;
}

// The channel, its station and its network must all cover the time. Where epochs overlap, the
// first in file order wins. As an end is exclusive, a time equal to one epoch's end and the next
// one's start finds the next.
STATION_METADATA::FOUND STATION_METADATA::find(const std::string& network, const std::string& station,
                                               const std::string& location, const std::string& channel,
                                               int64_t time_us) const {
    for (const FOUND& at : find_all(network, station, location, channel))
        if (at.channel->covers(time_us) && at.station->covers(time_us) && at.network->covers(time_us)) return at;
    return {};
}

// One closed epoch closes the channel for all times. Codes that match nothing give false, so a
// caller cannot tell an unknown channel from an open one by this.
bool STATION_METADATA::channel_closed(const std::string& network, const std::string& station,
                                      const std::string& location, const std::string& channel) const {
    const std::vector<FOUND> epochs = find_all(network, station, location, channel);
    for (const FOUND& at : epochs) {
        // The nearest status given decides: the channel's, else its
        // station's, else its network's. A partial one leaves it to the
        // channels, so a channel that says nothing under it is not closed.
        RESTRICTED_STATUS status = at.channel->restricted;
        if (status == RESTRICTED_STATUS::unset) status = at.station->restricted;
        if (status == RESTRICTED_STATUS::unset) status = at.network->restricted;
        // For example, an unset channel in an open station of a closed network ends as open,
        // because the station's word is nearer.
        if (status == RESTRICTED_STATUS::closed) return true;
    }
    return false;
}

const char* restricted_status_text(RESTRICTED_STATUS status) {
    switch (status) {
    case RESTRICTED_STATUS::open: return "open";
    case RESTRICTED_STATUS::closed: return "closed";
    case RESTRICTED_STATUS::partial: return "partial";
    case RESTRICTED_STATUS::unset: return "";
    }
    // Reached only by a value outside the enumeration. With no default case above, a compiler can
    // warn when a new status is not handled.
    return "";
}

}  // namespace vesk::metadata

// What the recordings cannot say about their stations, from a stations file
// the user gives (--stations): coordinates, elevation, depth, site names,
// orientation, sensors and sensitivities. The file is in the station
// service's own text format, so that a user can take what the service
// prints, fill it in and hand it back: blocks of network, station or
// channel lines, each block announced by its header line. Epochs and sample
// rates always come from the data, so the file's StartTime, EndTime,
// SampleRate and TotalStations are read past.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "serve_index.h"

namespace vesk::serve {

// What a network line says.
struct INVENTORY_NETWORK {
    std::string description;  // empty when not given
    int line = 0;             // in the file, from 1
};

// What a station line says. Latitude and longitude are given together or
// not at all.
struct INVENTORY_STATION {
    std::optional<double> latitude, longitude, elevation;
    std::string site_name;  // empty when not given
    int line = 0;
};

// What a channel line says. Latitude and longitude are given together or
// not at all; so are the scale, its frequency and its units (an
// InstrumentSensitivity needs all three).
struct INVENTORY_CHANNEL {
    std::optional<double> latitude, longitude, elevation, depth, azimuth, dip;
    std::string sensor_description;
    std::optional<double> scale, scale_frequency;
    std::string scale_units;
    int line = 0;
};

// Where a station stands and what it is called, as the answers write it.
struct STATION_PLACE {
    std::optional<double> latitude, longitude, elevation;
    std::string site_name;

    bool located() const { return latitude && longitude; }
};

// A channel's place, orientation, sensor and sensitivity, as the answers
// write them.
struct CHANNEL_PLACE {
    std::optional<double> latitude, longitude, elevation, depth, azimuth, dip;
    bool station_coordinates = false;  // latitude and longitude are its station's: it has none of its own
    std::string sensor_description;
    std::optional<double> scale, scale_frequency;
    std::string scale_units;

    bool located() const { return latitude && longitude; }
};

struct STATION_INVENTORY {
    using STATION_KEY = std::pair<std::string, std::string>;     // network, station
    using CHANNEL_KEY = std::array<std::string, 4>;              // network, station, location, channel

    std::map<std::string, INVENTORY_NETWORK> networks;
    std::map<STATION_KEY, INVENTORY_STATION> stations;
    std::map<CHANNEL_KEY, INVENTORY_CHANNEL> channels;
    std::string source;      // the file's path; empty without a file
    int64_t updated_us = 0;  // the file's modification time: its metadata are as new as that

    // Reads a stations file's text; false, with `error` naming the line at
    // fault ("line 4: latitude: 91 is not from -90 to below 90"), when a
    // line cannot be taken: a data line before any header, a wrong number
    // of fields, a bad code or number, a value out of range, a latitude
    // without its longitude, a scale without its frequency or units, a
    // network, station or channel given again with other values (the
    // service prints a channel once per epoch, so lines that agree are
    // taken as one). Codes are taken in upper case; "--"
    // is the empty location.
    bool read(const std::string& text, std::string& error);
    // Reads the file at `path`; errors are prefixed with the path
    // ("stations.txt:4: ...").
    bool load(const std::string& path, std::string& error);

    const INVENTORY_NETWORK* network(const std::string& network_code) const;
    const INVENTORY_STATION* station(const std::string& network_code, const std::string& station_code) const;
    const INVENTORY_CHANNEL* channel(const std::string& network_code, const std::string& station_code,
                                     const std::string& location_code, const std::string& channel_code) const;

    // The station's place: from its station line; a station without
    // latitude and longitude there takes those of its first channel line
    // (in the file) that gives them, with that line's elevation unless the
    // station line gives one, as a client reading a channel-level text
    // file does.
    STATION_PLACE station_place(const std::string& network_code, const std::string& station_code) const;
    // The channel's place: latitude and longitude from its own line, or
    // else its station's, and its elevation likewise; depth, azimuth, dip,
    // sensor and sensitivity only from its own line. A channel without a
    // line of its own thus stands at its station with an unknown depth,
    // which the answers write as 0 and say so.
    CHANNEL_PLACE channel_place(const std::string& network_code, const std::string& station_code,
                                const std::string& location_code, const std::string& channel_code) const;
};

// One line for each line of the stations file that names nothing served, a
// typo most often ("stations.txt:7: XX.ALHPA names no station served"), in
// the order of the file.
std::vector<std::string> unserved_entries(const SERVE_INDEX& index, const STATION_INVENTORY& inventory);

}  // namespace vesk::serve

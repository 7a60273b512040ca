// --stations FILE, as every command that takes the user's station metadata
// spells it: StationXML (1.0 to 1.2) or the station service's text format,
// told apart by content, given any number of times.
#pragma once

#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "station_metadata.h"

namespace vesk::tool {

// Adds --stations to `command`; each use takes one file, so that the
// paths after it stay the command's own. `use` says what the command does
// with it, for the help ("coordinates and responses for the station
// service").
CLI::Option* add_stations_option(CLI::App* command, std::vector<std::string>& files, const std::string& use);

// Reads `files` into `metadata`; false, having printed "vesk: FILE:LINE:
// reason" for the first file refused, when one cannot be taken.
bool load_stations_or_say(const std::vector<std::string>& files, metadata::STATION_METADATA& metadata);

}  // namespace vesk::tool

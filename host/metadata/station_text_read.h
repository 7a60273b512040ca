// The station service's text format in the station metadata: what a
// stations file read by the text reader says, as networks, stations and
// channels without epochs (the file's times are the data's, not its own).
#pragma once

#include <string>

#include "station_metadata.h"

namespace vesk::serve {
struct STATION_INVENTORY;
}

namespace vesk::metadata {

// Adds what `inventory` says to `metadata`, its places naming `path`, and
// the file to metadata.files with the inventory's modification time.
void add_station_inventory(const serve::STATION_INVENTORY& inventory, const std::string& path,
                           STATION_METADATA& metadata);

}  // namespace vesk::metadata

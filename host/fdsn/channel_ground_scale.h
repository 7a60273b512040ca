// The ground scale of a channel: the sensitivity the user's station
// metadata give it (value and ground unit), or none. The one place the
// pictures and the page ask, so that they draw a channel in the same unit.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "amplitude_units.h"
#include "station_inventory.h"
#include "station_metadata.h"

namespace vesk::serve {

// From a stations file: the Scale, ScaleFreq and ScaleUnits of the
// channel's own line; none when it has no line, no scale, or units that
// are no ground unit (V, COUNTS). `time_us` picks the epoch where the
// metadata have epochs; a stations file's channel lines have none.
std::optional<plot::GROUND_SCALE> channel_ground_scale(const STATION_INVENTORY& inventory, const std::string& network,
                                                       const std::string& station, const std::string& location,
                                                       const std::string& channel, int64_t time_us);

// From the user's station metadata (StationXML or station text): the
// InstrumentSensitivity of the channel epoch that covers `time_us`; none
// without one, or with input units that are no ground unit.
std::optional<plot::GROUND_SCALE> channel_ground_scale(const metadata::STATION_METADATA& metadata,
                                                       const std::string& network, const std::string& station,
                                                       const std::string& location, const std::string& channel,
                                                       int64_t time_us);

}  // namespace vesk::serve

// A channel's ground scale from the stations file.
#include "channel_ground_scale.h"

namespace vesk::serve {

// Turns the sensitivity that the user's metadata record for one channel into a ground scale for
// plotting. Both overloads look the channel up, give none as soon as a needed piece is missing,
// and leave the judgement of value, frequency and units to plot::make_ground_scale, whose refusal
// also becomes none.
std::optional<plot::GROUND_SCALE> channel_ground_scale(const STATION_INVENTORY& inventory, const std::string& network,
                                                       const std::string& station, const std::string& location,
                                                       const std::string& channel, int64_t /*time_us*/) {
    const INVENTORY_CHANNEL* entry = inventory.channel(network, station, location, channel);
    if (entry == nullptr || !entry->scale || !entry->scale_frequency) return std::nullopt;
    plot::GROUND_SCALE scale;
    if (!plot::make_ground_scale(*entry->scale, *entry->scale_frequency, entry->scale_units, scale)) return std::nullopt;
    return scale;
}

std::optional<plot::GROUND_SCALE> channel_ground_scale(const metadata::STATION_METADATA& metadata,
                                                       const std::string& network, const std::string& station,
                                                       const std::string& location, const std::string& channel,
                                                       int64_t time_us) {
    // Here `time_us` matters: it selects the channel epoch, so one channel can have different
    // scales at different times.
    const metadata::STATION_METADATA::FOUND found = metadata.find(network, station, location, channel, time_us);
    if (!found.channel || !found.channel->response || !found.channel->response->sensitivity) return std::nullopt;
    // Bound only after the check above, since each link may be empty: the channel, its response,
    // the response's sensitivity.
    const metadata::INSTRUMENT_SENSITIVITY& sensitivity = *found.channel->response->sensitivity;
    plot::GROUND_SCALE scale;
    if (!plot::make_ground_scale(sensitivity.value, sensitivity.frequency, sensitivity.input_units.name, scale))
        return std::nullopt;
    return scale;
}

}  // namespace vesk::serve

// The channels an index of recordings holds, as the metadata checks take
// them, and the checks' summary over an index for the server's start.
#pragma once

#include <vector>

#include "metadata_checks.h"
#include "serve_index.h"

namespace vesk::metadata {

// The streams of `index` by network, station, location and channel, each
// with its spans in time order.
std::vector<DATA_CHANNEL> data_channels(const serve::SERVE_INDEX& index);

// The lines vesk serve prints at its start: summarise_findings of every
// finding about `metadata` and the recordings of `index`, named with `names`.
std::vector<std::string> summarise_metadata(const serve::SERVE_INDEX& index, const STATION_METADATA& metadata,
                                            const streams::NAME_OPTIONS& names, std::size_t first_n);

}  // namespace vesk::metadata

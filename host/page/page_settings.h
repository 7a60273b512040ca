// What the server tells the page's endpoints: the limits and options they
// answer under.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "amplitude_units.h"
#include "qc_run.h"

#include "record_packer.h"
#include "restriction.h"

namespace vesk::serve {

struct PAGE_SETTINGS {
    int64_t max_samples = 0;    // samples one request may read, as dataselect
    mseed::PACK_OPTIONS pack;   // for the vesk convert command lines the page offers
    int jobs = 1;
    // A channel's ground scale (network, station, location, channel, at a
    // time), from the station metadata; unset or none: the page offers
    // counts and the host's values only.
    std::function<std::optional<plot::GROUND_SCALE>(const std::string&, const std::string&, const std::string&,
                                                    const std::string&, int64_t)>
        ground_scale;
    // Restricted channels: the station list marks their stations. While
    // `locked` is set (the request carries no login), a request that
    // selects any of them is refused with 401 before anything is read.
    const RESTRICTION* restriction = nullptr;
    const RESTRICTION* locked = nullptr;
    // The responses the quality view's densities go through to
    // acceleration, from the station metadata; unset: densities in counts.
    qc::RESPONSE_OF quality_responses;
};

}  // namespace vesk::serve

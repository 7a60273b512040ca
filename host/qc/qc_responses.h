// The responses that turn a channel's densities into acceleration, from
// the user's station metadata (StationXML or the station text format): the
// response of the channel's epoch holding the middle of the day, when it
// is complete (a sensitivity and its stages) and its input unit is ground
// motion (displacement, velocity or acceleration, in metres or a part of
// one).
#pragma once

#include <optional>
#include <string>

#include "qc_run.h"
#include "station_metadata.h"

namespace vesk::qc {

// A unit of ground motion: how many times it is differentiated to reach
// acceleration, and the metres in its length unit.
struct GROUND_MOTION {
    int differentiations = 1;  // m: 2, m/s: 1, m/s**2: 0
    double metres = 1;         // m: 1, cm: 0.01, mm: 0.001, um: 1e-6, nm: 1e-9
};

// The ground motion a response's input unit names ("M/S", "nm/s**2",
// "cm/sec", any case); none for a unit that is no ground motion (V, Pa).
std::optional<GROUND_MOTION> ground_motion_of(const std::string& unit);

// The responses of `metadata`, which must outlive what this returns: each
// in counts per metre (per m/s, per m/s**2) whatever length unit its
// sensitivity is given in.
RESPONSE_OF metadata_responses(const metadata::STATION_METADATA& metadata);

}  // namespace vesk::qc

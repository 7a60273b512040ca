// The checks of a campaign's station metadata against itself and against
// what its recordings hold: pure routines of the channels the data holds,
// the metadata the user gave and the naming options the channels were
// named with. Each finding carries the stationxml-validator's rule number
// where it means what that rule means, and an id of ours otherwise:
//   D1 data outside every epoch of its channel      D2 data rate against SampleRate
//   D3 data rate against the last decimation         D4 channel in the data, not in the metadata
//   D5 channel in the metadata, never in the data    D6 test network XX
//   D7 a placeholder of the Nominal Response Library left in
//   C1 station coordinates unknown or 0/0           O1 horizontals 1/2 not 90 degrees apart
//   R1 no response, or one without stages            R2 sensitivity against the stages evaluated
//   R3 poles and zeros not normalised to 1           R4 FIR coefficients not summing to 1
// and the validator's 101, 110-112, 201, 210-212, 301, 302, 310, 320,
// 332-334, 401, 403, 404, 410, 412, 413, 416, 421, 422.
#pragma once

#include <cstdint>
#include <vector>

#include "finding.h"
#include "seed_names.h"
#include "station_metadata.h"

namespace vesk::metadata {

// A stretch of one channel's continuous samples at one rate.
struct DATA_SPAN {
    int64_t start_us = 0;  // its first sample
    int64_t end_us = 0;    // just after its last sample
    double rate_hz = 0;
};

// A channel the recordings hold, named as the naming options name it.
struct DATA_CHANNEL {
    streams::STREAM_NAME name;
    std::vector<DATA_SPAN> spans;  // in time order
};

// Every finding about `metadata` and about `data` against it, in the order
// of the data's channels, then of the metadata's elements. `names` are
// the options the data's channels were named with: a channel the metadata
// lacks gets a hint when other options would name it as the metadata does.
std::vector<FINDING> check_metadata(const std::vector<DATA_CHANNEL>& data, const STATION_METADATA& metadata,
                                    const streams::NAME_OPTIONS& names);

}  // namespace vesk::metadata

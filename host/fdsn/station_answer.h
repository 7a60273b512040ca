// The answers of fdsnws-station: StationXML 1.2 and the station service's
// text format, at the network, station, channel and response levels, from
// the index and the user's station metadata.
//
// The recordings decide which channels exist; the user's metadata what
// they mean. A network, station or channel epoch of the user's StationXML
// is served as given (its attributes, comments, identifiers, equipment,
// response stage for stage, other namespaces' elements), with the
// answer's counts, availability and the channels below it put in; a
// channel the data holds and no StationXML names is added, made from the
// data and what a station text file says of it, in the station epoch that
// holds its start.
//
// Made epochs come from the data: a channel has one epoch per run of its
// spans (in time order) at one sample rate, from its first sample to just
// after its last; a station's epoch spans all of its channels' and a
// network's all of its stations'. A value nobody gave is written as 0
// where StationXML requires one (latitude, longitude, elevation, depth)
// with a Comment saying so, so that a made-up value never passes unmarked;
// text writes latitude, longitude and elevation as 0 too (a reader fails
// the whole document on an empty one) and leaves other unknown fields
// empty. A channel without a response a client can use (stages) has no
// Response element; the sensitivity of a stations file's line becomes one
// gain-only stage.
//
// What a query selects, level by level:
// - a channel epoch matches a selection line when the line's codes match
//   and its window holds part of the epoch (with matchtimeseries, some of
//   the epoch's samples);
// - startbefore, startafter, endbefore and endafter apply to the epochs of
//   the level asked for (a network's at level=network, a station's at
//   level=station, a channel's at level=channel and level=response), an
//   epoch without an end being open;
// - box and radius apply to the station's coordinates, which a station
//   without any fails; updatedafter to the later of its files' and the
//   metadata files' modification times;
// - a network, station or channel is listed when it passes these and has a
//   matching channel epoch beneath it.
// includeavailability adds each element's DataAvailability Extent, where
// it has data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "answer.h"
#include "fdsn_query.h"
#include "restriction.h"
#include "serve_index.h"
#include "station_inventory.h"
#include "station_metadata.h"

namespace vesk::serve {

// One epoch of a channel: a run of its spans at one sample rate.
struct CHANNEL_EPOCH {
    std::vector<std::size_t> spans;  // into the stream's spans, in time order
    int64_t start_us = 0;            // its first sample
    int64_t end_us = 0;              // just after its last sample
    int32_t frames = 0;              // the rate is frames / 60 Hz
};

// The epochs of `stream`, in time order; none for a stream without spans.
std::vector<CHANNEL_EPOCH> channel_epochs(const INDEX_STREAM& stream);

// The answer to `query` from `index` and `metadata`, `now_us` being when
// the request came in (the document's Created): StationXML
// (application/xml) or text (text/plain), no_data when nothing is
// selected, or refused with `error` set for level=response in text, which
// no parser should let through.
//
// Channels `restriction` says are closed are listed with
// restrictedStatus="closed" (their station and network "closed" when all
// their channels are, "partial" when some are), and left out with
// includerestricted=false.
OUTCOME answer_station(const SERVE_INDEX& index, const metadata::STATION_METADATA& metadata,
                       const STATION_QUERY& query, int64_t now_us, DOCUMENT& document, QUERY_ERROR& error,
                       const RESTRICTION* restriction = nullptr);
// The same from a stations file in the text format alone.
OUTCOME answer_station(const SERVE_INDEX& index, const STATION_INVENTORY& inventory, const STATION_QUERY& query,
                       int64_t now_us, DOCUMENT& document, QUERY_ERROR& error,
                       const RESTRICTION* restriction = nullptr);

}  // namespace vesk::serve

// StationXML and text answers of the station service.
#include "station_answer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <numeric>
#include <string>
#include <tuple>

#include "fdsn_time.h"
#include "great_circle.h"
#include "station_text_read.h"
#include "station_xml_source.h"

namespace vesk::serve {

// Splits a stream into epochs of one sampling rate. Spans with frames 6000, 6000, 1200 and 6000 in
// order of start give three epochs, since a rate that returns later opens a new one. A gap in the
// data does not end an epoch.
std::vector<CHANNEL_EPOCH> channel_epochs(const INDEX_STREAM& stream) {
    // Positions are sorted rather than the spans themselves, because an epoch refers to its spans
    // by their place in stream.spans.
    std::vector<std::size_t> order(stream.spans.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return stream.spans[a].start_us < stream.spans[b].start_us;
    });
    std::vector<CHANNEL_EPOCH> epochs;
    for (const std::size_t at : order) {
        const INDEX_SPAN& span = stream.spans[at];
        if (epochs.empty() || epochs.back().frames != span.frames) {
            CHANNEL_EPOCH epoch;
            epoch.start_us = span.start_us;
            epoch.end_us = span.end_us;
            epoch.frames = span.frames;
            epochs.push_back(epoch);
        }
        CHANNEL_EPOCH& epoch = epochs.back();
        epoch.spans.push_back(at);
        // A span that started earlier may end later than the ones after it, so the end is the
        // latest seen and not the last one's.
        epoch.end_us = std::max(epoch.end_us, span.end_us);
    }
    return epochs;
}

namespace {

using metadata::METADATA_CHANNEL;
using metadata::METADATA_NETWORK;
using metadata::METADATA_STATION;
using metadata::STATION_METADATA;

// An epoch as an answer compares it: an end or start nobody gave is open.
struct EPOCH {
    // The dates stay optional so that an answer can leave out one that nobody gave, while
    // comparisons go through start() and end(), which put the open limits in its place.
    std::optional<int64_t> start_us, end_us;

    int64_t start() const { return start_us.value_or(open_start); }
    int64_t end() const { return end_us.value_or(open_end); }
};

// Where data of an element lie: the first sample and just after the last.
struct EXTENT {
    // Both are set or both are empty, since add() sets them together. The writers rely on this:
    // they test the start alone and then read the end.
    std::optional<int64_t> start_us, end_us;

    void add(int64_t start, int64_t end) {
        start_us = start_us ? std::min(*start_us, start) : start;
        end_us = end_us ? std::max(*end_us, end) : end;
    }
    void add(const EXTENT& other) {
        if (other.start_us) add(*other.start_us, *other.end_us);
    }
};

// What is known of a place, from wherever it came.
struct PLACE {
    std::optional<double> latitude, longitude, elevation, depth, azimuth, dip;
    // Set by made_channel_place and read by channel_remark, which tells the reader that the
    // position was borrowed.
    bool station_coordinates = false;  // latitude and longitude are its station's

    bool located() const { return latitude && longitude; }
};

// One Channel of the answer: a channel epoch of the user's StationXML,
// served as given, or one the data holds and no StationXML names, made
// from the data and what a station text file says of it.
struct CHANNEL_ITEM {
    // This and the pointers below lead into the metadata and the index handed to answer_station,
    // so both must stay unchanged for as long as the items are in use.
    const METADATA_CHANNEL* given = nullptr;     // served as given; null for one made from the data
    const METADATA_CHANNEL* described = nullptr;  // a station text file's line for a made one
    const INDEX_STATION* data_station = nullptr;
    const INDEX_STREAM* stream = nullptr;        // the data of these codes, if any
    // Positions in stream->spans. line_matches reads them, so they must be filled before the
    // channel is matched.
    std::vector<std::size_t> spans;              // the stream's spans within the epoch
    std::string location, code;
    EPOCH epoch;
    // Stays 0 for a given channel, whose rate is read from its own element.
    int32_t frames = 0;  // a made channel's rate, frames / 60 Hz
    PLACE place;
    EXTENT extent;
    // Kept apart from the epoch, so that it is written as the startDate but does not take part in
    // the selection, where the start stays open.
    std::optional<int64_t> filled_start;  // a startDate for a given element without one
    bool closed = false;                  // it needs a login
    // True when a line of the query fits the channel; `selected` also asks that its station passes
    // and, at channel or response level, that its epoch meets the query's time limits.
    bool matches = false;
    bool selected = false;
};

// One epoch of a station. A station code with several epochs in the StationXML has an item for
// each, and all of them share the same data_station.
struct STATION_ITEM {
    const METADATA_STATION* given = nullptr;
    const INDEX_STATION* data_station = nullptr;
    std::string network, code;
    EPOCH epoch;
    PLACE place;
    std::string site_name;
    std::vector<CHANNEL_ITEM> channels;  // by location, channel, start
    EXTENT extent;
    int64_t updated_us = 0;
    // Whether the station meets the query's place and updated_after limits; no channel of a
    // station that fails them is selected.
    bool passes = false;
    bool selected = false;
    std::size_t selected_channels = 0;
    // Counts the channels that need a login even when the query leaves them out, so that the
    // station's status still tells of them.
    std::size_t closed_channels = 0;
    std::optional<int64_t> filled_start;
};

// Everything under one network code. Several StationXML elements with the same code share one
// item, which lists the stations of them all under the first element's description and dates.
struct NETWORK_ITEM {
    const METADATA_NETWORK* given = nullptr;
    std::string code, description;
    EPOCH epoch;
    std::vector<STATION_ITEM> stations;  // by code, then start
    EXTENT extent;
    bool selected = false;
    std::size_t selected_stations = 0;
    // A station counts in one of these at most: in the first when all its channels are closed, in
    // the second when some are.
    std::size_t closed_stations = 0, partial_stations = 0;
    std::optional<int64_t> filled_start;
};

// The comparisons are strict, so an epoch starting exactly at start_before fails. A missing start
// counts as the earliest possible time and a missing end as the latest: an epoch still open passes
// end_after and fails end_before.
bool times_pass(const EPOCH& epoch, const STATION_QUERY& query) {
    if (query.start_before && !(epoch.start() < *query.start_before)) return false;
    if (query.start_after && !(epoch.start() > *query.start_after)) return false;
    if (query.end_before && !(epoch.end() < *query.end_before)) return false;
    if (query.end_after && !(epoch.end() > *query.end_after)) return false;
    return true;
}

bool place_passes(const PLACE& place, const STATION_QUERY& query) {
    const bool box = query.min_latitude || query.max_latitude || query.min_longitude || query.max_longitude;
    const bool radius = query.latitude || query.longitude || query.min_radius || query.max_radius;
    if (!box && !radius) return true;
    // A place without coordinates cannot be shown to lie inside, so any box or radius leaves it
    // out, while a query with neither keeps it.
    if (!place.located()) return false;
    const double latitude = *place.latitude, longitude = *place.longitude;
    if (query.min_latitude && latitude < *query.min_latitude) return false;
    if (query.max_latitude && latitude > *query.max_latitude) return false;
    if (query.min_longitude && query.max_longitude && *query.min_longitude > *query.max_longitude) {
        // A box across the antimeridian.
        if (longitude < *query.min_longitude && longitude > *query.max_longitude) return false;
    } else {
        if (query.min_longitude && longitude < *query.min_longitude) return false;
        if (query.max_longitude && longitude > *query.max_longitude) return false;
    }
    if (radius) {
        const double distance =
            great_circle_degrees(query.latitude.value_or(0), query.longitude.value_or(0), latitude, longitude);
        // The limits themselves are inside. Without minradius and maxradius the range is 0 to 180
        // degrees, which takes in the whole sphere.
        if (distance < query.min_radius.value_or(0) || distance > query.max_radius.value_or(180)) return false;
    }
    return true;
}

// The tests go from cheap to dear: the codes, then whether window and epoch overlap, and the spans
// only when the query asks for channels with data.
bool line_matches(const SELECTION_LINE& line, const std::string& network, const std::string& station,
                  const CHANNEL_ITEM& channel, bool match_timeseries) {
    if (!line.streams.matches(network, station, channel.location, channel.code)) return false;
    // The window includes its end but the epoch does not: an epoch that starts at the window's
    // last microsecond matches, and one that ends where the window starts does not. A window that
    // runs backwards matches nothing.
    if (line.start_us > line.end_us || channel.epoch.start() > line.end_us || line.start_us >= channel.epoch.end())
        return false;
    if (!match_timeseries) return true;
    if (!channel.stream) return false;
    for (const std::size_t span : channel.spans) {
        // The span is cut to the window and to the epoch together, so that samples outside either
        // do not count; one span with a sample left is enough.
        const CLIPPED_SPAN clipped = clip_span(*channel.data_station, channel.stream->spans[span],
                                               std::max(line.start_us, channel.epoch.start()),
                                               std::min(line.end_us, channel.epoch.end()));
        if (clipped.samples > 0) return true;
    }
    return false;
}

// Tells a node that has an element of StationXML behind it, which can be served as given, from one
// that only describes what the data holds.
bool station_xml(const metadata::METADATA_NODE& node) { return node.xml.given(); }

// The station text file's line for these codes: the first without an
// element of StationXML behind it.
const METADATA_CHANNEL* described_channel(const STATION_METADATA& metadata, const std::string& network,
                                          const std::string& station, const std::string& location,
                                          const std::string& channel) {
    for (const STATION_METADATA::FOUND& found : metadata.find_all(network, station, location, channel))
        if (!station_xml(*found.channel)) return found.channel;
    return nullptr;
}

// The first station of these codes without an element of StationXML, or null when there is none;
// station_place_of takes the null and returns a place without values.
const METADATA_STATION* described_station(const STATION_METADATA& metadata, const std::string& network,
                                          const std::string& station) {
    for (const STATION_METADATA::FOUND& found : metadata.find_stations(network, station))
        if (!station_xml(*found.station)) return found.station;
    return nullptr;
}

PLACE station_place_of(const METADATA_STATION* station) {
    PLACE place;
    if (!station) return place;
    place.latitude = station->latitude;
    place.longitude = station->longitude;
    place.elevation = station->elevation;
    return place;
}

PLACE channel_place_of(const METADATA_CHANNEL& channel) {
    PLACE place;
    place.latitude = channel.latitude;
    place.longitude = channel.longitude;
    place.elevation = channel.elevation;
    place.depth = channel.depth;
    place.azimuth = channel.azimuth;
    place.dip = channel.dip;
    return place;
}

// A made channel's place: its own line's, with latitude, longitude and
// elevation from its station where the line has none.
PLACE made_channel_place(const METADATA_CHANNEL* described, const PLACE& station) {
    PLACE place = described ? channel_place_of(*described) : PLACE{};
    // Latitude and longitude are taken as a pair, so that a line with just one of them does not
    // end up at a mix of two places. The elevation is filled in on its own below.
    if (!place.located() && station.located()) {
        place.latitude = station.latitude;
        place.longitude = station.longitude;
        place.station_coordinates = true;
    }
    if (!place.elevation) place.elevation = station.elevation;
    return place;
}

// Finds the data of a given channel; null when the station has no data or none under these codes,
// which leaves the channel without spans and extent.
const INDEX_STREAM* stream_of(const SERVE_INDEX& index, const INDEX_STATION* station, const std::string& location,
                              const std::string& channel) {
    if (!station) return nullptr;
    for (const int s : station->streams)
        if (index.streams[s].name.location == location && index.streams[s].name.channel == channel)
            return &index.streams[s];
    return nullptr;
}

// The spans of `stream` within `epoch`, and where their data lie there.
void spans_within(const INDEX_STATION& station, const INDEX_STREAM& stream, CHANNEL_ITEM& item) {
    for (std::size_t at = 0; at < stream.spans.size(); ++at) {
        const INDEX_SPAN& span = stream.spans[at];
        // Ends are exclusive here, so a span that ends just where the epoch starts is outside. One
        // that crosses a limit is kept whole in `spans`, and only its part within the epoch widens
        // the extent.
        if (span.end_us <= item.epoch.start() || span.start_us >= item.epoch.end()) continue;
        item.spans.push_back(at);
        const CLIPPED_SPAN clipped = clip_span(station, span, item.epoch.start(), item.epoch.end());
        if (clipped.samples > 0) item.extent.add(clipped.start_us, clipped.end_us);
    }
}

// The networks the answer may list: every network, station and channel of
// the user's StationXML, and those the data holds that it does not name,
// each marked with what the query selects.
std::vector<NETWORK_ITEM> select_networks(const SERVE_INDEX& index, const STATION_METADATA& metadata,
                                          const STATION_QUERY& query, const RESTRICTION* restriction) {
    // The order of the steps matters. The given elements come first, so that the data can be
    // attached to them and items made just for the rest; then each network is marked from the
    // channels up, because a station's marks rest on its channels' and a network's on its
    // stations'.
    std::vector<SELECTION_LINE> lines = query.lines;
    // A query without lines selects everything: a default line has no patterns and open ends.
    if (lines.empty()) lines.emplace_back();
    const bool channel_level = query.level == STATION_LEVEL::channel || query.level == STATION_LEVEL::response;
    // The newest file's time counts for each station, so a change to one metadata file makes all
    // of them count as updated.
    int64_t metadata_updated_us = 0;
    for (const metadata::METADATA_FILE& file : metadata.files)
        metadata_updated_us = std::max(metadata_updated_us, file.modified_us);

    // Keyed by code, which brings elements of the same network together and puts the networks of
    // the answer in order of code.
    std::map<std::string, NETWORK_ITEM> networks;
    // The user's StationXML, as given.
    for (const METADATA_NETWORK& network : metadata.networks) {
        // Entries of a station text file make no items of their own; they are looked up later to
        // describe what is made from the data.
        if (!station_xml(network)) continue;
        NETWORK_ITEM& item = networks[network.code];
        // The first element of a code gives the description and the epoch, and later ones add only
        // their stations.
        if (!item.given) {
            item.given = &network;
            item.code = network.code;
            item.description = network.description;
            item.epoch = {network.start_us, network.end_us};
        }
        for (const METADATA_STATION& station : network.stations) {
            STATION_ITEM station_item;
            station_item.given = &station;
            station_item.network = network.code;
            station_item.code = station.code;
            station_item.epoch = {station.start_us, station.end_us};
            station_item.place = station_place_of(&station);
            station_item.site_name = station.site_name;
            for (const METADATA_CHANNEL& channel : station.channels) {
                CHANNEL_ITEM channel_item;
                channel_item.given = &channel;
                channel_item.location = channel.location_code;
                channel_item.code = channel.code;
                channel_item.epoch = {channel.start_us, channel.end_us};
                channel_item.place = channel_place_of(channel);
                station_item.channels.push_back(std::move(channel_item));
            }
            item.stations.push_back(std::move(station_item));
        }
    }
    // The data: attached to the StationXML that names it, else made.
    for (const INDEX_STATION& station : index.stations) {
        NETWORK_ITEM& network = networks[station.network];
        // An item created by the lookup above has no code yet. Its description comes from the
        // entries without StationXML, the last one that has a text.
        if (network.code.empty()) {
            network.code = station.network;
            for (const METADATA_NETWORK& described : metadata.networks)
                if (described.code == station.network && !station_xml(described) && !described.description.empty())
                    network.description = described.description;
        }
        // These point into network.stations, so no station may be added while they are in use. The
        // one that is made below is added when the list is still empty, and its address is taken
        // afterwards.
        std::vector<STATION_ITEM*> given_epochs;
        for (STATION_ITEM& item : network.stations)
            if (item.given && item.code == station.code) given_epochs.push_back(&item);
        if (given_epochs.empty()) {
            STATION_ITEM made;
            // A made station has no epoch yet, so it is open at both ends and takes in all its
            // made channels; its real epoch is set from their extent further down.
            made.data_station = &station;
            made.network = station.network;
            made.code = station.code;
            const METADATA_STATION* described = described_station(metadata, station.network, station.code);
            made.place = station_place_of(described);
            if (described) made.site_name = described->site_name;
            network.stations.push_back(std::move(made));
            given_epochs.push_back(&network.stations.back());
        }
        for (STATION_ITEM* item : given_epochs) item->data_station = &station;
        std::vector<const INDEX_STREAM*> streams;
        for (const int stream : station.streams) streams.push_back(&index.streams[stream]);
        std::sort(streams.begin(), streams.end(), [](const INDEX_STREAM* a, const INDEX_STREAM* b) {
            return std::tie(a->name.location, a->name.channel) < std::tie(b->name.location, b->name.channel);
        });
        for (const INDEX_STREAM* stream : streams) {
            // One epoch that names the codes is enough for the stream to make no channel, even for
            // data outside each of the given epochs.
            bool named = false;
            for (const STATION_ITEM* item : given_epochs)
                for (const CHANNEL_ITEM& channel : item->channels)
                    named = named || (channel.given && channel.location == stream->name.location &&
                                      channel.code == stream->name.channel);
            if (named) continue;  // the metadata decide its epochs
            const METADATA_CHANNEL* described = described_channel(metadata, station.network, station.code,
                                                                  stream->name.location, stream->name.channel);
            // A stream whose rate changed becomes several channels with the same codes, one for
            // each epoch.
            for (CHANNEL_EPOCH& epoch : channel_epochs(*stream)) {
                // In the station epoch that holds its start, else the last.
                STATION_ITEM* home = given_epochs.back();
                // With station epochs 2010 to 2015 and 2015 onward, data starting on the first day
                // of 2015 belong to the second, as an end is exclusive. Data starting in 2005 fit
                // neither and go to the last.
                for (STATION_ITEM* item : given_epochs)
                    if (item->epoch.start() <= epoch.start_us && epoch.start_us < item->epoch.end()) {
                        home = item;
                        break;
                    }
                CHANNEL_ITEM made;
                made.described = described;
                made.location = stream->name.location;
                made.code = stream->name.channel;
                made.epoch = {epoch.start_us, epoch.end_us};
                made.frames = epoch.frames;
                // Needs `home` to be settled, since a channel without coordinates takes those of
                // the station epoch it goes into.
                made.place = made_channel_place(described, home->place);
                made.spans = epoch.spans;
                made.stream = stream;
                made.data_station = &station;
                // A made epoch covers its spans completely, so they count in full and need no
                // clipping.
                for (const std::size_t span : epoch.spans)
                    made.extent.add(stream->spans[span].start_us, stream->spans[span].end_us);
                home->channels.push_back(std::move(made));
            }
        }
    }

    std::vector<NETWORK_ITEM> ordered;
    for (auto& [code, network] : networks) {
        for (STATION_ITEM& station : network.stations) {
            // The given channels' data, now that the stations have theirs.
            for (CHANNEL_ITEM& channel : station.channels)
                if (channel.given) {
                    // This waits until all the data stations are attached. It must also come
                    // before the matching below, which reads the stream and the spans for
                    // match_timeseries.
                    channel.data_station = station.data_station;
                    channel.stream = stream_of(index, station.data_station, channel.location, channel.code);
                    if (channel.stream) spans_within(*station.data_station, *channel.stream, channel);
                }
            // Made channels were added behind the given ones, so the whole list is sorted again to
            // bring the epochs of one channel together.
            std::stable_sort(station.channels.begin(), station.channels.end(),
                             [](const CHANNEL_ITEM& a, const CHANNEL_ITEM& b) {
                                 return std::tie(a.location, a.code) < std::tie(b.location, b.code) ||
                                        (std::tie(a.location, a.code) == std::tie(b.location, b.code) &&
                                         a.epoch.start() < b.epoch.start());
                             });
            for (CHANNEL_ITEM& channel : station.channels) {
                // A station's extent is the union of its channels', so it is complete only after
                // this loop, and what follows reads it.
                station.extent.add(channel.extent);
                // A given channel without a start takes its data's first.
                if (channel.given && !channel.epoch.start_us) channel.filled_start = channel.extent.start_us;
            }
            if (station.given && !station.epoch.start_us) {
                EXTENT span;
                // Each start is added as both ends, since only the earliest is wanted: channels
                // from 2012 and 2010 give 2010. The data's first sample counts only when no
                // channel has a start.
                for (const CHANNEL_ITEM& channel : station.channels)
                    if (channel.epoch.start_us) span.add(*channel.epoch.start_us, *channel.epoch.start_us);
                station.filled_start = span.start_us ? span.start_us : station.extent.start_us;
            }
            // A made station lasts from its first data to its last. This has to precede
            // times_pass, which would otherwise see an epoch open at both ends.
            if (!station.given && station.extent.start_us) station.epoch = {station.extent.start_us, station.extent.end_us};
            station.updated_us = std::max(station.data_station ? station.data_station->updated_us : 0, metadata_updated_us);
            // These limits apply at each level, so a channel's own coordinates do not decide, only
            // its station's.
            station.passes =
                place_passes(station.place, query) && (!query.updated_after || station.updated_us > *query.updated_after);
            bool any_match = false;
            for (CHANNEL_ITEM& channel : station.channels) {
                channel.closed =
                    restriction && restriction->closed(network.code, station.code, channel.location, channel.code);
                // Counted before a closed channel is skipped, so that the status and the totals
                // still tell of channels the query leaves out. A skipped channel keeps `matches`
                // and `selected` false.
                station.closed_channels += channel.closed;
                if (channel.closed && !query.include_restricted) continue;
                for (const SELECTION_LINE& line : lines)
                    channel.matches = channel.matches ||
                                      line_matches(line, network.code, station.code, channel, query.match_timeseries);
                // The query's limits on start and end apply to the epochs of the level asked for,
                // so a channel's own dates count only when channels are listed.
                channel.selected =
                    station.passes && channel.matches && (!channel_level || times_pass(channel.epoch, query));
                any_match = any_match || channel.matches;
                station.selected_channels += channel.selected;
            }
            // With channels listed, a station appears only if one of them is selected. At station
            // level one matching channel and the station's own dates decide, so a station without
            // channels is not selected.
            if (channel_level)
                station.selected = station.selected_channels > 0;
            else if (query.level == STATION_LEVEL::station)
                station.selected = station.passes && any_match && times_pass(station.epoch, query);
            else
                station.selected = station.passes && any_match;  // the network's times decide below
            network.extent.add(station.extent);
            network.selected_stations += station.selected;
            // Without the test for more than 0, a station that has no channels would count as
            // closed, as 0 equals 0.
            if (station.closed_channels > 0 && station.closed_channels == station.channels.size())
                ++network.closed_stations;
            else if (station.closed_channels > 0)
                ++network.partial_stations;
        }
        std::stable_sort(network.stations.begin(), network.stations.end(),
                         [](const STATION_ITEM& a, const STATION_ITEM& b) {
                             return a.code < b.code || (a.code == b.code && a.epoch.start() < b.epoch.start());
                         });
        if (network.given && !network.epoch.start_us) {
            // A given network without a start takes its stations' first:
            // clients (seisplotjs) refuse a Network without startDate.
            EXTENT span;
            // The earliest start among the stations, and the first data only when none has one. As
            // for stations, the value is written out but does not change the epoch that is
            // compared.
            for (const STATION_ITEM& station : network.stations)
                if (station.epoch.start_us) span.add(*station.epoch.start_us, *station.epoch.start_us);
            network.filled_start = span.start_us ? span.start_us : network.extent.start_us;
        }
        if (!network.given) {
            // A made network spans its stations' epochs.
            EXTENT span;
            // A missing end is added as 0 only for the moment; the loop below then removes the
            // network's end. Stations of 2010 to 2015 and of 2012 with no end make a network from
            // 2010 that is open.
            for (const STATION_ITEM& station : network.stations)
                if (station.epoch.start_us) span.add(*station.epoch.start_us, station.epoch.end_us.value_or(0));
            network.epoch = {span.start_us, span.end_us};
            for (const STATION_ITEM& station : network.stations)
                if (!station.epoch.end_us) network.epoch.end_us.reset();
        }
        // A network needs a selected station at each level, but its own dates are tested only when
        // networks are what is listed.
        network.selected =
            network.selected_stations > 0 && (query.level != STATION_LEVEL::network || times_pass(network.epoch, query));
        // Networks that are not selected are handed on too, so the writers and answer_station test
        // the mark themselves.
        ordered.push_back(std::move(network));
    }
    return ordered;
}

// The shortest decimal text that reads back as `value`, without an
// exponent: both StationXML's xs:double and the text format's readers take it.
std::string number_text(double value) {
    // Written without an exponent, the largest double has 309 digits and the smallest ones need
    // somewhat more than 320 places after the point, so 400 bytes hold either.
    char text[400];
    const auto [end, failure] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (failure != std::errc()) return "0";
    return std::string(text, end);
}

// The division is in floating point, so that rates below or between whole numbers survive: 6000
// frames give 100, and 30 give 0.5.
std::string rate_text(int32_t frames) { return number_text(frames / 60.0); }

// Text with XML's special characters escaped, for element text and
// attribute values alike.
std::string escaped(const std::string& text) {
    // One pass over the input, so the ampersands of the escapes that are added are not escaped
    // again.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default: out += c;
        }
    }
    return out;
}

// StationXML written element by element, indented from `depth` levels on.
class XML_TEXT {
public:
    explicit XML_TEXT(int depth = 0) : depth_(depth) {}

    // Each open() needs its close(), which takes the name from open_. The attributes go in as they
    // are and must have been escaped, as attribute() does.
    void open(const std::string& name, const std::string& attributes = "") {
        indent();
        body_ += "<" + name + attributes + ">\n";
        open_.push_back(name);
    }
    void close() {
        // A copy, because the name is still needed after pop_back destroys the one in the list.
        const std::string name = open_.back();
        open_.pop_back();
        // Indented after the name is removed, as open() indents before it is added, so that both
        // tags of an element line up.
        indent();
        body_ += "</" + name + ">\n";
    }
    void element(const std::string& name, const std::string& text) {
        indent();
        body_ += "<" + name + ">" + escaped(text) + "</" + name + ">\n";
    }
    void empty(const std::string& name, const std::string& attributes = "") {
        indent();
        body_ += "<" + name + attributes + "/>\n";
    }
    // Added without escaping or indenting, so the text must be well-formed XML that is already
    // indented for this depth.
    void raw(const std::string& text) { body_ += text; }
    // The level at which the next element would be written, for text that is produced elsewhere
    // and added here.
    int depth() const { return depth_ + static_cast<int>(open_.size()); }
    std::string& body() { return body_; }

private:
    void indent() { body_.append(2 * (depth_ + open_.size()), ' '); }

    int depth_;
    std::string body_;
    std::vector<std::string> open_;
};

std::string attribute(const std::string& name, const std::string& value) {
    // The leading space lets attributes be joined to each other and put straight after an
    // element's name.
    return " " + name + "=\"" + escaped(value) + "\"";
}

std::string epoch_attributes(const std::string& code, const EPOCH& epoch, const std::string& status) {
    std::string text = attribute("code", code);
    // A date that is not known is left out rather than written as an open limit.
    if (epoch.start_us) text += attribute("startDate", fdsn_time_text(*epoch.start_us));
    if (epoch.end_us) text += attribute("endDate", fdsn_time_text(*epoch.end_us));
    return text + attribute("restrictedStatus", status.empty() ? "open" : status);
}

// What the restriction makes of an element's status: closed when all of
// it needs a login, partial when some does; empty when none does, which
// leaves a given element's status as given and writes a made one open.
std::string channel_status(const CHANNEL_ITEM& channel) { return channel.closed ? "closed" : ""; }
std::string station_status(const STATION_ITEM& station) {
    if (station.closed_channels == 0) return "";
    return station.closed_channels == station.channels.size() ? "closed" : "partial";
}
std::string network_status(const NETWORK_ITEM& network) {
    if (network.closed_stations == 0 && network.partial_stations == 0) return "";
    // One station that is closed only in part, or not at all, is enough to make the network
    // partial.
    return network.closed_stations == network.stations.size() ? "closed" : "partial";
}

// The element as one piece of text, for an edit of the user's own XML; write_availability writes
// the same into an answer's own elements. Both write nothing when no data are known.
std::string availability_text(const STATION_QUERY& query, const EXTENT& extent) {
    if (!query.include_availability || !extent.start_us) return "";
    return "<DataAvailability><Extent" + attribute("start", fdsn_time_text(*extent.start_us)) +
           attribute("end", fdsn_time_text(*extent.end_us)) + "/></DataAvailability>";
}

void write_availability(XML_TEXT& xml, const STATION_QUERY& query, const EXTENT& extent) {
    if (!query.include_availability || !extent.start_us) return;
    xml.open("DataAvailability");
    xml.empty("Extent", attribute("start", fdsn_time_text(*extent.start_us)) +
                            attribute("end", fdsn_time_text(*extent.end_us)));
    xml.close();
}

// "a, b and c"
std::string listed(const std::vector<std::string>& words) {
    std::string text;
    // The last word is joined with "and", the ones between with commas: "latitude, longitude and
    // elevation". A single word stands alone.
    for (std::size_t i = 0; i < words.size(); ++i)
        text += (i == 0 ? "" : i + 1 == words.size() ? " and " : ", ") + words[i];
    return text;
}

// "written as 0; give them in the stations file ...", for `count` values.
std::string written_as_zero(std::size_t count) {
    return std::string(count == 1 ? " is written as 0; give it" : " are written as 0; give them") +
           " in the stations file (vesk serve --stations)";
}

// The Comment that marks a station's made-up values, empty when none is.
std::string station_remark(const PLACE& place) {
    std::vector<std::string> missing;
    if (!place.located()) missing = {"latitude", "longitude"};
    if (!place.elevation) missing.push_back("elevation");
    if (missing.empty()) return "";
    // With only the elevation missing this reads "no elevation known: elevation is written as 0;
    // give it in the stations file (vesk serve --stations)".
    return std::string(place.located() ? "no elevation known: " : "no coordinates known: ") + listed(missing) +
           written_as_zero(missing.size());
}

// The same for a channel, which also says when it stands where its station does.
std::string channel_remark(const PLACE& place) {
    std::vector<std::string> missing;
    if (!place.located()) missing = {"latitude", "longitude"};
    if (!place.elevation) missing.push_back("elevation");
    if (!place.depth) missing.push_back("depth");
    std::string text;
    if (!place.located()) {
        text = "no coordinates known: ";
    } else {
        // For a channel at its station's coordinates and without a depth, the text becomes
        // "latitude and longitude are the station's; no depth known: depth is written as 0; give
        // it in the stations file (vesk serve --stations)".
        if (place.station_coordinates) text = "latitude and longitude are the station's";
        if (!missing.empty()) text += std::string(text.empty() ? "" : "; ") + "no " + listed(missing) + " known: ";
    }
    if (!missing.empty()) text += listed(missing) + written_as_zero(missing.size());
    return text;
}

void write_comment(XML_TEXT& xml, const std::string& remark) {
    if (remark.empty()) return;
    xml.open("Comment");
    xml.element("Value", remark);
    xml.close();
}

// A made channel's Response: the sensitivity a stations file gives, as one
// gain-only stage with the same value, so that clients that correct by the
// first stage find one. A channel whose response nobody gave has none.
void write_made_response(XML_TEXT& xml, const METADATA_CHANNEL* described) {
    // Only the sensitivity is used here, so a response without one writes nothing, not even an
    // empty Response.
    if (!described || !described->response || !described->response->sensitivity) return;
    const metadata::INSTRUMENT_SENSITIVITY& sensitivity = *described->response->sensitivity;
    const auto units = [&xml](const char* name, const std::string& value) {
        xml.open(name);
        xml.element("Name", value);
        xml.close();
    };
    // The StationXML schema fixes the order of these elements: InstrumentSensitivity comes before
    // the stages.
    xml.open("Response");
    xml.open("InstrumentSensitivity");
    xml.element("Value", number_text(sensitivity.value));
    xml.element("Frequency", number_text(sensitivity.frequency));
    units("InputUnits", sensitivity.input_units.name);
    units("OutputUnits", sensitivity.output_units.name);
    xml.close();
    xml.open("Stage", attribute("number", "1"));
    xml.open("StageGain");
    xml.element("Value", number_text(sensitivity.value));
    xml.element("Frequency", number_text(sensitivity.frequency));
    xml.close();
    xml.close();
    xml.close();
}

// The user's own element of a network, station or channel as their file
// has it, with what the answer says of it in its place: its availability,
// its restriction and (where the file gave none) its start date; `edit`
// says what else is left out or added.
template <typename ITEM>
void write_given(XML_TEXT& xml, const STATION_QUERY& query, const ITEM& item, const std::string& status,
                 metadata::SOURCE_EDIT edit) {
    // `edit` is a copy, which the caller has filled with what to leave out and append; the fields
    // set here are common to all three kinds of element. An empty status keeps the one in the
    // file.
    edit.availability = availability_text(query, item.extent);
    edit.restricted_status = status;
    if (item.filled_start) edit.start_date = fdsn_time_text(*item.filled_start);
    // The depth of the surrounding writer, so that the element lines up with the rest of the
    // answer.
    edit.depth = xml.depth();
    xml.raw(metadata::source_element_text(item.given->xml, edit));
}

void write_channel(XML_TEXT& xml, const STATION_QUERY& query, const CHANNEL_ITEM& channel) {
    if (channel.given) {
        metadata::SOURCE_EDIT edit;
        // Responses only at level=response, and only one a client can use:
        // a Response without stages breaks ObsPy's corrections.
        const bool response = query.level == STATION_LEVEL::response && channel.given->response &&
                              !channel.given->response->stages.empty();
        if (!response) edit.left_out.push_back("Response");
        write_given(xml, query, channel, channel_status(channel), std::move(edit));
        return;
    }
    const PLACE& place = channel.place;
    // The elements from here on follow the order of the StationXML schema, in which the comment
    // and the availability come before the coordinates.
    xml.open("Channel", epoch_attributes(channel.code, channel.epoch, channel_status(channel)) +
                            attribute("locationCode", channel.location));
    write_comment(xml, channel_remark(place));
    write_availability(xml, query, channel.extent);
    // The schema requires these four, so an unknown one is written as 0 and the comment above says
    // so. Azimuth and dip are optional and are left out when unknown.
    xml.element("Latitude", number_text(place.latitude.value_or(0)));
    xml.element("Longitude", number_text(place.longitude.value_or(0)));
    xml.element("Elevation", number_text(place.elevation.value_or(0)));
    xml.element("Depth", number_text(place.depth.value_or(0)));
    if (place.azimuth) xml.element("Azimuth", number_text(*place.azimuth));
    if (place.dip) xml.element("Dip", number_text(*place.dip));
    xml.element("SampleRate", rate_text(channel.frames));
    if (channel.described && !channel.described->sensor.description.empty()) {
        xml.open("Sensor");
        xml.element("Description", channel.described->sensor.description);
        xml.close();
    }
    if (query.level == STATION_LEVEL::response) write_made_response(xml, channel.described);
    xml.close();
}

void write_station(XML_TEXT& xml, const STATION_QUERY& query, const STATION_ITEM& station) {
    const bool channel_level = query.level == STATION_LEVEL::channel || query.level == STATION_LEVEL::response;
    // The counts and the channels, the answer's own in a user's element too.
    const auto write_channels = [&](XML_TEXT& to) {
        // The total counts every channel, including those the query leaves out, so it can be
        // larger than the number listed.
        to.element("TotalNumberChannels", std::to_string(station.channels.size()));
        to.element("SelectedNumberChannels", std::to_string(station.selected_channels));
        if (channel_level)
            for (const CHANNEL_ITEM& channel : station.channels)
                if (channel.selected) write_channel(to, query, channel);
    };
    if (station.given) {
        // Starts one level deeper than the Station element, since its lines end up as children of
        // it.
        XML_TEXT inside(xml.depth() + 1);
        write_channels(inside);
        metadata::SOURCE_EDIT edit;
        // The file's own channels and counts go, because the answer's are appended; otherwise both
        // would stand in the element.
        edit.left_out = {"Channel", "TotalNumberChannels", "SelectedNumberChannels"};
        edit.appended = std::move(inside.body());
        write_given(xml, query, station, station_status(station), std::move(edit));
        return;
    }
    const PLACE& place = station.place;
    xml.open("Station", epoch_attributes(station.code, station.epoch, station_status(station)));
    write_comment(xml, station_remark(place));
    write_availability(xml, query, station.extent);
    xml.element("Latitude", number_text(place.latitude.value_or(0)));
    xml.element("Longitude", number_text(place.longitude.value_or(0)));
    xml.element("Elevation", number_text(place.elevation.value_or(0)));
    xml.open("Site");
    // StationXML requires a site name, so the station's code takes its place when there is none.
    xml.element("Name", station.site_name.empty() ? station.code : station.site_name);
    xml.close();
    write_channels(xml);
    xml.close();
}

void write_network(XML_TEXT& xml, const STATION_QUERY& query, const NETWORK_ITEM& network) {
    // The counts and the stations, the answer's own in a user's element too.
    const auto write_stations = [&](XML_TEXT& to) {
        // As with channels, the total counts all stations and the other number only the selected
        // ones. Each epoch of a station counts as one.
        to.element("TotalNumberStations", std::to_string(network.stations.size()));
        to.element("SelectedNumberStations", std::to_string(network.selected_stations));
        if (query.level != STATION_LEVEL::network)
            for (const STATION_ITEM& station : network.stations)
                if (station.selected) write_station(to, query, station);
    };
    if (network.given) {
        XML_TEXT inside(xml.depth() + 1);
        write_stations(inside);
        metadata::SOURCE_EDIT edit;
        // The same exchange as for a given station: the file's stations and counts make way for
        // the ones written into `inside`.
        edit.left_out = {"Station", "TotalNumberStations", "SelectedNumberStations"};
        edit.appended = std::move(inside.body());
        write_given(xml, query, network, network_status(network), std::move(edit));
        return;
    }
    xml.open("Network", epoch_attributes(network.code, network.epoch, network_status(network)));
    if (!network.description.empty()) xml.element("Description", network.description);
    write_availability(xml, query, network.extent);
    write_stations(xml);
    xml.close();
}

std::string station_xml_answer(const std::vector<NETWORK_ITEM>& networks, const STATION_QUERY& query, int64_t now_us) {
    XML_TEXT xml;
    // Assigning replaces the whole text, so this has to come before the first element is opened.
    xml.body() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml.open("FDSNStationXML", attribute("xmlns", "http://www.fdsn.org/xml/station/1") +
                                   attribute("schemaVersion", "1.2"));
    xml.element("Source", "vesk serve");
    xml.element("Created", fdsn_time_text(now_us));
    for (const NETWORK_ITEM& network : networks)
        if (network.selected) write_network(xml, query, network);
    xml.close();
    // body() returns a reference, so without the move the whole document would be copied.
    return std::move(xml.body());
}

std::string optional_text(const std::optional<double>& value) { return value ? number_text(*value) : ""; }

// Latitude, longitude and elevation as the text format must have them: a
// reader fails the whole document on an empty one, so an unknown value is
// written as 0, as StationXML's answers write it.
std::string required_text(const std::optional<double>& value) { return number_text(value.value_or(0)); }

// Start and end as text: a start nobody gave is the data's, or the epoch
// of 1970; an open end stays empty, as readers take it.
std::string start_text(const EPOCH& epoch, const EXTENT& extent) {
    // An epoch's own start wins over the data's. With neither, the value is 0, printed as
    // 1970-01-01T00:00:00.000000Z.
    return fdsn_time_text(epoch.start_us ? *epoch.start_us : extent.start_us.value_or(0));
}
std::string end_text(const EPOCH& epoch) { return epoch.end_us ? fdsn_time_text(*epoch.end_us) : ""; }

// One line of text: the fields, with the separator and line breaks that
// would break the format taken out of free text.
std::string clean_field(std::string text) {
    // Each character is replaced by one space, so a description cannot add a column or a line to
    // the table.
    for (char& c : text)
        if (c == '|' || c == '\n' || c == '\r') c = ' ';
    return text;
}

std::string station_text_answer(const std::vector<NETWORK_ITEM>& networks, const STATION_QUERY& query) {
    std::string text;
    const auto row = [&text](const std::vector<std::string>& fields) {
        // The separator goes before each field but the first, so an empty last field, such as an
        // open end, still leaves its | in place.
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "|" : "") + fields[i];
        text += "\n";
    };
    if (query.level == STATION_LEVEL::network) {
        text = "#Network|Description|StartTime|EndTime|TotalStations\n";
        for (const NETWORK_ITEM& network : networks) {
            if (!network.selected) continue;
            row({network.code, clean_field(network.description), start_text(network.epoch, network.extent),
                 end_text(network.epoch), std::to_string(network.stations.size())});
        }
    } else if (query.level == STATION_LEVEL::station) {
        text = "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n";
        for (const NETWORK_ITEM& network : networks)
            for (const STATION_ITEM& station : network.stations) {
                if (!network.selected || !station.selected) continue;
                row({network.code, station.code, required_text(station.place.latitude),
                     required_text(station.place.longitude), required_text(station.place.elevation),
                     clean_field(station.site_name), start_text(station.epoch, station.extent), end_text(station.epoch)});
            }
    } else {
        text = "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|"
               "Scale|ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime\n";
        for (const NETWORK_ITEM& network : networks)
            for (const STATION_ITEM& station : network.stations)
                for (const CHANNEL_ITEM& channel : station.channels) {
                    if (!network.selected || !station.selected || !channel.selected) continue;
                    // The user's StationXML speaks for a given channel and the stations file for a
                    // made one. With neither, the sensor and the scale columns stay empty.
                    const METADATA_CHANNEL* said = channel.given ? channel.given : channel.described;
                    const PLACE& place = channel.place;
                    std::optional<double> scale, scale_frequency;
                    std::string scale_units, sensor;
                    if (said) {
                        sensor = said->sensor.description;
                        if (said->response && said->response->sensitivity) {
                            scale = said->response->sensitivity->value;
                            scale_frequency = said->response->sensitivity->frequency;
                            // The scale's units are those of the ground motion that goes in, not
                            // those of the output.
                            scale_units = said->response->sensitivity->input_units.name;
                        }
                    }
                    // A given channel without a sample rate leaves the column empty, while a made
                    // one takes its rate from the data.
                    const std::string rate = channel.given ? optional_text(channel.given->sample_rate)
                                                           : rate_text(channel.frames);
                    // The coordinates and the elevation become 0 when unknown, whereas depth,
                    // azimuth, dip and scale are left empty.
                    row({network.code, station.code, channel.location, channel.code, required_text(place.latitude),
                         required_text(place.longitude), required_text(place.elevation), optional_text(place.depth),
                         optional_text(place.azimuth), optional_text(place.dip), clean_field(sensor),
                         optional_text(scale), optional_text(scale_frequency), clean_field(scale_units), rate,
                         start_text(channel.epoch, channel.extent), end_text(channel.epoch)});
                }
    }
    return text;
}

}  // namespace

OUTCOME answer_station(const SERVE_INDEX& index, const metadata::STATION_METADATA& metadata,
                       const STATION_QUERY& query, int64_t now_us, DOCUMENT& document, QUERY_ERROR& error,
                       const RESTRICTION* restriction) {
    // Refused before anything is selected, since the text format has no columns for a response.
    // The document is not touched.
    if (query.format == STATION_FORMAT::text && query.level == STATION_LEVEL::response) {
        error.status = 400;
        error.message = "level=response is not offered with format=text: ask for format=xml";
        return OUTCOME::refused;
    }
    // The items point into `index` and `metadata`, so neither may change until the body is
    // written; the document itself holds plain text and depends on neither.
    const std::vector<NETWORK_ITEM> networks = select_networks(index, metadata, query, restriction);
    // The list also holds networks that are not selected, so testing it for being empty would not
    // do.
    if (std::none_of(networks.begin(), networks.end(), [](const NETWORK_ITEM& network) { return network.selected; }))
        return OUTCOME::no_data;
    if (query.format == STATION_FORMAT::text) {
        document.content_type = "text/plain";
        document.body = station_text_answer(networks, query);
    } else {
        document.content_type = "application/xml";
        document.body = station_xml_answer(networks, query, now_us);
    }
    return OUTCOME::document;
}

OUTCOME answer_station(const SERVE_INDEX& index, const STATION_INVENTORY& inventory, const STATION_QUERY& query,
                       int64_t now_us, DOCUMENT& document, QUERY_ERROR& error, const RESTRICTION* restriction) {
    // The inventory is turned into metadata so that both forms of the call share one way to an
    // answer. This local object outlives the items that point into it, as they are gone when the
    // inner call returns.
    metadata::STATION_METADATA metadata;
    metadata::add_station_inventory(inventory, inventory.source, metadata);
    return answer_station(index, metadata, query, now_us, document, error, restriction);
}

}  // namespace vesk::serve

// StationXML and text answers of the station service.
#include "station_answer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <numeric>
#include <string>
#include <tuple>

#include "fdsn_time.h"

namespace vesk::serve {

std::vector<CHANNEL_EPOCH> channel_epochs(const INDEX_STREAM& stream) {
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
        epoch.end_us = std::max(epoch.end_us, span.end_us);
    }
    return epochs;
}

namespace {

// A channel epoch with what the answer says of it.
struct EPOCH_VIEW {
    const INDEX_STREAM* stream = nullptr;
    CHANNEL_EPOCH epoch;
    bool matches = false;   // some selection line takes it
    bool selected = false;  // it is listed at level=channel
};

struct STATION_VIEW {
    const INDEX_STATION* station = nullptr;
    STATION_PLACE place;
    std::vector<EPOCH_VIEW> epochs;  // by location, channel, start
    int64_t start_us = 0, end_us = 0;
    bool passes = false;    // its place and update time pass the query
    bool selected = false;  // it is listed
    std::size_t selected_epochs = 0;
};

struct NETWORK_VIEW {
    std::string code;
    std::vector<STATION_VIEW> stations;  // by code
    int64_t start_us = 0, end_us = 0;
    bool selected = false;
    std::size_t selected_stations = 0;
};

bool times_pass(int64_t start_us, int64_t end_us, const STATION_QUERY& query) {
    if (query.start_before && !(start_us < *query.start_before)) return false;
    if (query.start_after && !(start_us > *query.start_after)) return false;
    if (query.end_before && !(end_us < *query.end_before)) return false;
    if (query.end_after && !(end_us > *query.end_after)) return false;
    return true;
}

// The great-circle distance in degrees between two points.
double distance_degrees(double latitude_a, double longitude_a, double latitude_b, double longitude_b) {
    constexpr double radians = 3.14159265358979323846 / 180;
    const double half_latitude = std::sin((latitude_b - latitude_a) * radians / 2);
    const double half_longitude = std::sin((longitude_b - longitude_a) * radians / 2);
    const double h = half_latitude * half_latitude +
                     std::cos(latitude_a * radians) * std::cos(latitude_b * radians) * half_longitude * half_longitude;
    return 2 * std::asin(std::sqrt(std::min(1.0, h))) / radians;
}

bool place_passes(const STATION_PLACE& place, const STATION_QUERY& query) {
    const bool box = query.min_latitude || query.max_latitude || query.min_longitude || query.max_longitude;
    const bool radius = query.latitude || query.longitude || query.min_radius || query.max_radius;
    if (!box && !radius) return true;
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
            distance_degrees(query.latitude.value_or(0), query.longitude.value_or(0), latitude, longitude);
        if (distance < query.min_radius.value_or(0) || distance > query.max_radius.value_or(180)) return false;
    }
    return true;
}

bool line_matches(const SELECTION_LINE& line, const INDEX_STATION& station, const INDEX_STREAM& stream,
                  const CHANNEL_EPOCH& epoch, bool match_timeseries) {
    const streams::STREAM_NAME& name = stream.name;
    if (!line.streams.matches(name.network, name.station, name.location, name.channel)) return false;
    if (line.start_us > line.end_us || epoch.start_us > line.end_us || line.start_us >= epoch.end_us) return false;
    if (!match_timeseries) return true;
    for (const std::size_t span : epoch.spans)
        if (clip_span(station, stream.spans[span], line.start_us, line.end_us).samples > 0) return true;
    return false;
}

// The networks of the index with every station and channel epoch, marked
// with what the query selects.
std::vector<NETWORK_VIEW> select_networks(const SERVE_INDEX& index, const STATION_INVENTORY& inventory,
                                          const STATION_QUERY& query) {
    std::vector<SELECTION_LINE> lines = query.lines;
    if (lines.empty()) lines.emplace_back();
    const bool channel_level = query.level == STATION_LEVEL::channel || query.level == STATION_LEVEL::response;

    std::map<std::string, NETWORK_VIEW> networks;
    for (const INDEX_STATION& station : index.stations) {
        STATION_VIEW view;
        view.station = &station;
        view.place = inventory.station_place(station.network, station.code);
        std::vector<const INDEX_STREAM*> streams;
        for (const int stream : station.streams) streams.push_back(&index.streams[stream]);
        std::sort(streams.begin(), streams.end(), [](const INDEX_STREAM* a, const INDEX_STREAM* b) {
            return std::tie(a->name.location, a->name.channel) < std::tie(b->name.location, b->name.channel);
        });
        for (const INDEX_STREAM* stream : streams)
            for (CHANNEL_EPOCH& epoch : channel_epochs(*stream)) {
                EPOCH_VIEW epoch_view;
                epoch_view.stream = stream;
                epoch_view.epoch = std::move(epoch);
                view.epochs.push_back(std::move(epoch_view));
            }
        if (view.epochs.empty()) continue;  // nothing to serve: no epoch to tell
        view.start_us = view.epochs.front().epoch.start_us;
        view.end_us = view.epochs.front().epoch.end_us;
        for (const EPOCH_VIEW& epoch : view.epochs) {
            view.start_us = std::min(view.start_us, epoch.epoch.start_us);
            view.end_us = std::max(view.end_us, epoch.epoch.end_us);
        }

        const int64_t updated_us = std::max(station.updated_us, inventory.updated_us);
        view.passes = place_passes(view.place, query) && (!query.updated_after || updated_us > *query.updated_after);
        bool any_match = false;
        for (EPOCH_VIEW& epoch : view.epochs) {
            for (const SELECTION_LINE& line : lines)
                epoch.matches = epoch.matches || line_matches(line, station, *epoch.stream, epoch.epoch,
                                                              query.match_timeseries);
            epoch.selected = view.passes && epoch.matches &&
                             (!channel_level || times_pass(epoch.epoch.start_us, epoch.epoch.end_us, query));
            any_match = any_match || epoch.matches;
            view.selected_epochs += epoch.selected;
        }
        if (channel_level)
            view.selected = view.selected_epochs > 0;
        else if (query.level == STATION_LEVEL::station)
            view.selected = view.passes && any_match && times_pass(view.start_us, view.end_us, query);
        else
            view.selected = view.passes && any_match;  // the network's times decide below

        NETWORK_VIEW& network = networks[station.network];
        if (network.stations.empty()) {
            network.code = station.network;
            network.start_us = view.start_us;
            network.end_us = view.end_us;
        }
        network.start_us = std::min(network.start_us, view.start_us);
        network.end_us = std::max(network.end_us, view.end_us);
        network.selected_stations += view.selected;
        network.stations.push_back(std::move(view));
    }

    std::vector<NETWORK_VIEW> ordered;
    for (auto& [code, network] : networks) {
        std::sort(network.stations.begin(), network.stations.end(), [](const STATION_VIEW& a, const STATION_VIEW& b) {
            return a.station->code < b.station->code;
        });
        network.selected = network.selected_stations > 0 &&
                           (query.level != STATION_LEVEL::network ||
                            times_pass(network.start_us, network.end_us, query));
        ordered.push_back(std::move(network));
    }
    return ordered;
}

// The shortest decimal text that reads back as `value`, without an
// exponent: both StationXML's xs:double and the text format's readers take it.
std::string number_text(double value) {
    char text[400];
    const auto [end, failure] = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
    if (failure != std::errc()) return "0";
    return std::string(text, end);
}

std::string rate_text(int32_t frames) { return number_text(frames / 60.0); }

// Text with XML's special characters escaped, for element text and
// attribute values alike.
std::string escaped(const std::string& text) {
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

// A StationXML document written element by element, indented.
class XML_TEXT {
public:
    void open(const std::string& name, const std::string& attributes = "") {
        indent();
        body_ += "<" + name + attributes + ">\n";
        open_.push_back(name);
    }
    void close() {
        const std::string name = open_.back();
        open_.pop_back();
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
    std::string& body() { return body_; }

private:
    void indent() { body_.append(2 * open_.size(), ' '); }

    std::string body_;
    std::vector<std::string> open_;
};

std::string attribute(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + escaped(value) + "\"";
}

std::string epoch_attributes(const std::string& code, int64_t start_us, int64_t end_us) {
    return attribute("code", code) + attribute("startDate", fdsn_time_text(start_us)) +
           attribute("endDate", fdsn_time_text(end_us)) + attribute("restrictedStatus", "open");
}

void write_availability(XML_TEXT& xml, const STATION_QUERY& query, int64_t start_us, int64_t end_us) {
    if (!query.include_availability) return;
    xml.open("DataAvailability");
    xml.empty("Extent", attribute("start", fdsn_time_text(start_us)) + attribute("end", fdsn_time_text(end_us)));
    xml.close();
}

// "a, b and c"
std::string listed(const std::vector<std::string>& words) {
    std::string text;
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
std::string station_remark(const STATION_PLACE& place) {
    std::vector<std::string> missing;
    if (!place.located()) missing = {"latitude", "longitude"};
    if (!place.elevation) missing.push_back("elevation");
    if (missing.empty()) return "";
    return std::string(place.located() ? "no elevation known: " : "no coordinates known: ") + listed(missing) +
           written_as_zero(missing.size());
}

// The same for a channel, which also says when it stands where its station does.
std::string channel_remark(const CHANNEL_PLACE& place) {
    std::vector<std::string> missing;
    if (!place.located()) missing = {"latitude", "longitude"};
    if (!place.elevation) missing.push_back("elevation");
    if (!place.depth) missing.push_back("depth");
    std::string text;
    if (!place.located()) {
        text = "no coordinates known: ";
    } else {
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

void write_channel(XML_TEXT& xml, const STATION_INVENTORY& inventory, const STATION_QUERY& query,
                   const EPOCH_VIEW& view) {
    const streams::STREAM_NAME& name = view.stream->name;
    const CHANNEL_PLACE place = inventory.channel_place(name.network, name.station, name.location, name.channel);
    xml.open("Channel", epoch_attributes(name.channel, view.epoch.start_us, view.epoch.end_us) +
                            attribute("locationCode", name.location));
    write_comment(xml, channel_remark(place));
    write_availability(xml, query, view.epoch.start_us, view.epoch.end_us);
    xml.element("Latitude", number_text(place.latitude.value_or(0)));
    xml.element("Longitude", number_text(place.longitude.value_or(0)));
    xml.element("Elevation", number_text(place.elevation.value_or(0)));
    xml.element("Depth", number_text(place.depth.value_or(0)));
    if (place.azimuth) xml.element("Azimuth", number_text(*place.azimuth));
    if (place.dip) xml.element("Dip", number_text(*place.dip));
    xml.element("SampleRate", rate_text(view.epoch.frames));
    if (!place.sensor_description.empty()) {
        xml.open("Sensor");
        xml.element("Description", place.sensor_description);
        xml.close();
    }
    if (query.level == STATION_LEVEL::response) {
        // An empty Response says positively that none is known.
        if (place.scale) {
            xml.open("Response");
            xml.open("InstrumentSensitivity");
            xml.element("Value", number_text(*place.scale));
            xml.element("Frequency", number_text(*place.scale_frequency));
            xml.open("InputUnits");
            xml.element("Name", place.scale_units);
            xml.close();
            xml.open("OutputUnits");
            xml.element("Name", "count");
            xml.close();
            xml.close();
            xml.close();
        } else {
            xml.empty("Response");
        }
    }
    xml.close();
}

void write_station(XML_TEXT& xml, const STATION_INVENTORY& inventory, const STATION_QUERY& query,
                   const STATION_VIEW& view) {
    const STATION_PLACE& place = view.place;
    xml.open("Station", epoch_attributes(view.station->code, view.start_us, view.end_us));
    write_comment(xml, station_remark(place));
    write_availability(xml, query, view.start_us, view.end_us);
    xml.element("Latitude", number_text(place.latitude.value_or(0)));
    xml.element("Longitude", number_text(place.longitude.value_or(0)));
    xml.element("Elevation", number_text(place.elevation.value_or(0)));
    xml.open("Site");
    xml.element("Name", place.site_name.empty() ? view.station->code : place.site_name);
    xml.close();
    xml.element("TotalNumberChannels", std::to_string(view.epochs.size()));
    xml.element("SelectedNumberChannels", std::to_string(view.selected_epochs));
    if (query.level == STATION_LEVEL::channel || query.level == STATION_LEVEL::response)
        for (const EPOCH_VIEW& epoch : view.epochs)
            if (epoch.selected) write_channel(xml, inventory, query, epoch);
    xml.close();
}

std::string station_xml(const std::vector<NETWORK_VIEW>& networks, const STATION_INVENTORY& inventory,
                        const STATION_QUERY& query, int64_t now_us) {
    XML_TEXT xml;
    xml.body() = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    xml.open("FDSNStationXML", attribute("xmlns", "http://www.fdsn.org/xml/station/1") +
                                   attribute("schemaVersion", "1.2"));
    xml.element("Source", "vesk serve");
    xml.element("Created", fdsn_time_text(now_us));
    for (const NETWORK_VIEW& network : networks) {
        if (!network.selected) continue;
        xml.open("Network", epoch_attributes(network.code, network.start_us, network.end_us));
        const INVENTORY_NETWORK* given = inventory.network(network.code);
        if (given && !given->description.empty()) xml.element("Description", given->description);
        write_availability(xml, query, network.start_us, network.end_us);
        xml.element("TotalNumberStations", std::to_string(network.stations.size()));
        xml.element("SelectedNumberStations", std::to_string(network.selected_stations));
        if (query.level != STATION_LEVEL::network)
            for (const STATION_VIEW& station : network.stations)
                if (station.selected) write_station(xml, inventory, query, station);
        xml.close();
    }
    xml.close();
    return std::move(xml.body());
}

std::string optional_text(const std::optional<double>& value) { return value ? number_text(*value) : ""; }

std::string station_text(const std::vector<NETWORK_VIEW>& networks, const STATION_INVENTORY& inventory,
                         const STATION_QUERY& query) {
    std::string text;
    const auto row = [&text](const std::vector<std::string>& fields) {
        for (std::size_t i = 0; i < fields.size(); ++i) text += (i ? "|" : "") + fields[i];
        text += "\n";
    };
    if (query.level == STATION_LEVEL::network) {
        text = "#Network|Description|StartTime|EndTime|TotalStations\n";
        for (const NETWORK_VIEW& network : networks) {
            if (!network.selected) continue;
            const INVENTORY_NETWORK* given = inventory.network(network.code);
            row({network.code, given ? given->description : "", fdsn_time_text(network.start_us),
                 fdsn_time_text(network.end_us), std::to_string(network.stations.size())});
        }
    } else if (query.level == STATION_LEVEL::station) {
        text = "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n";
        for (const NETWORK_VIEW& network : networks)
            for (const STATION_VIEW& station : network.stations) {
                if (!network.selected || !station.selected) continue;
                row({network.code, station.station->code, optional_text(station.place.latitude),
                     optional_text(station.place.longitude), optional_text(station.place.elevation),
                     station.place.site_name, fdsn_time_text(station.start_us), fdsn_time_text(station.end_us)});
            }
    } else {
        text = "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|"
               "Scale|ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime\n";
        for (const NETWORK_VIEW& network : networks)
            for (const STATION_VIEW& station : network.stations)
                for (const EPOCH_VIEW& epoch : station.epochs) {
                    if (!network.selected || !station.selected || !epoch.selected) continue;
                    const streams::STREAM_NAME& name = epoch.stream->name;
                    const CHANNEL_PLACE place =
                        inventory.channel_place(name.network, name.station, name.location, name.channel);
                    row({name.network, name.station, name.location, name.channel, optional_text(place.latitude),
                         optional_text(place.longitude), optional_text(place.elevation), optional_text(place.depth),
                         optional_text(place.azimuth), optional_text(place.dip), place.sensor_description,
                         optional_text(place.scale), optional_text(place.scale_frequency), place.scale_units,
                         rate_text(epoch.epoch.frames), fdsn_time_text(epoch.epoch.start_us),
                         fdsn_time_text(epoch.epoch.end_us)});
                }
    }
    return text;
}

}  // namespace

OUTCOME answer_station(const SERVE_INDEX& index, const STATION_INVENTORY& inventory, const STATION_QUERY& query,
                       int64_t now_us, DOCUMENT& document, QUERY_ERROR& error) {
    if (query.format == STATION_FORMAT::text && query.level == STATION_LEVEL::response) {
        error.status = 400;
        error.message = "level=response is not offered with format=text: ask for format=xml";
        return OUTCOME::refused;
    }
    const std::vector<NETWORK_VIEW> networks = select_networks(index, inventory, query);
    if (std::none_of(networks.begin(), networks.end(), [](const NETWORK_VIEW& network) { return network.selected; }))
        return OUTCOME::no_data;
    if (query.format == STATION_FORMAT::text) {
        document.content_type = "text/plain";
        document.body = station_text(networks, inventory, query);
    } else {
        document.content_type = "application/xml";
        document.body = station_xml(networks, inventory, query, now_us);
    }
    return OUTCOME::document;
}

}  // namespace vesk::serve

// Fuzz target: the reader of the users' station metadata (--stations).
// Each input is read as one file, StationXML or station text by its
// content. A refusal must name the file and a line of it; a document taken
// must hold elements whose lines lie in the file, that the lookups find
// again, whose responses evaluate without a fault, and whose elements,
// written back as given for the station service, are well-formed XML.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <pugixml.hpp>
#include <string>

#include "response.h"
#include "station_metadata.h"
#include "station_xml_source.h"

using namespace vesk::metadata;

namespace {

[[noreturn]] void fault(const char* what, const std::string& detail) {
    std::fprintf(stderr, "station metadata fault: %s: %s\n", what, detail.c_str());
    std::abort();
}

void check_place(const SOURCE_PLACE& place, int lines, const std::string& what) {
    if (place.file != "fuzz.xml") fault("the place names another file", what + ": " + place.file);
    if (place.line < 1 || place.line > lines) fault("a line outside the file", what + ": " + std::to_string(place.line));
}

void check_written(const XML_SOURCE& source, const std::string& what) {
    if (!source.given()) return;
    SOURCE_EDIT edit;
    edit.left_out = {"Station", "Channel", "Response"};
    edit.availability = "<DataAvailability><Extent start=\"2025-01-01T00:00:00Z\" end=\"2025-01-02T00:00:00Z\"/></DataAvailability>";
    edit.appended = "<TotalNumberChannels>0</TotalNumberChannels>\n";
    edit.restricted_status = "closed";
    edit.start_date = "2025-01-01T00:00:00Z";
    const std::string text = source_element_text(source, edit);
    pugi::xml_document again;
    if (!again.load_string(text.c_str())) fault("an element written back is not XML", what + ":\n" + text);
}

void check_response(const RESPONSE& response, const std::string& what) {
    for (const double hz : {0.0, 0.01, 1.0, 1e3}) (void)response_at(response, hz);
    for (const RESPONSE_STAGE& stage : response.stages) (void)expected_normalization_factor(stage);
    if (const std::optional<double> computed = computed_sensitivity(response); computed && *computed < 0)
        fault("a negative magnitude", what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int lines = 1;
    for (const char c : text) lines += c == '\n';
    STATION_METADATA metadata;
    std::string error;
    if (!metadata.read_text(text, "fuzz.xml", error)) {
        if (error.rfind("fuzz.xml:", 0) != 0) fault("a refusal that names no file", error);
        if (!metadata.networks.empty()) fault("a refused file left networks behind", error);
        return 0;
    }
    for (const METADATA_NETWORK& network : metadata.networks) {
        check_place(network.place, lines, network.code);
        check_written(network.xml, network.code);
        for (const METADATA_STATION& station : network.stations) {
            const std::string name = network.code + "." + station.code;
            check_place(station.place, lines, name);
            check_written(station.xml, name);
            if (metadata.find_stations(network.code, station.code).empty()) fault("a station not found again", name);
            for (const METADATA_CHANNEL& channel : station.channels) {
                const std::string id = name + "." + channel.location_code + "." + channel.code;
                check_place(channel.place, lines, id);
                check_written(channel.xml, id);
                if (metadata.find_all(network.code, station.code, channel.location_code, channel.code).empty())
                    fault("a channel not found again", id);
                (void)metadata.channel_closed(network.code, station.code, channel.location_code, channel.code);
                if (channel.response) check_response(*channel.response, id);
            }
        }
    }
    return 0;
}

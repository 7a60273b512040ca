// The user's station metadata, as read from the files given with
// --stations: StationXML (1.0 to 1.2) or the station service's own text
// format, told apart by their content, any number of them. Networks hold
// stations, stations hold channels, each with its epoch; a code may come
// more than once, one element per epoch, in the order of the files.
//
// What the recordings hold decides which channels exist; what is here says
// what they mean (where they stood, how they are oriented, the instrument
// and its response, who may see them). Each element remembers the file and
// line it came from, so that every finding can point at it, and, for
// StationXML, its element as the user wrote it, so that the station service
// can serve it as given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "response.h"

namespace pugi {
class xml_document;
struct xml_node_struct;
}  // namespace pugi

namespace vesk::metadata {

// Who may have an element's data.
enum class RESTRICTED_STATUS {
    unset,    // not given
    open,     // anyone
    closed,   // nobody without access
    partial,  // as each element below says
};

// Where an element came from.
struct SOURCE_PLACE {
    std::string file;  // the path as the user gave it
    int line = 0;      // from 1
};

// The element as the user wrote it, for serving as given. The document is
// shared by every element read from one file and lives as long as any of
// them; the node is 0 for what came from a station text file.
struct XML_SOURCE {
    std::shared_ptr<const pugi::xml_document> document;
    pugi::xml_node_struct* node = nullptr;

    bool given() const { return node != nullptr; }
};

// A persistent identifier of an element: a DOI most often.
struct IDENTIFIER {
    std::string type;   // the type attribute ("DOI"); empty when not given
    std::string value;  // "10.14470/XY123456"
};

struct COMMENT {
    std::string value;
    std::optional<int64_t> begin_us, end_us;  // BeginEffectiveTime, EndEffectiveTime
    std::vector<std::string> authors;         // the Author Names
    std::string subject;                      // the subject attribute; empty when not given
};

// A sensor, datalogger or other piece of equipment.
struct EQUIPMENT {
    bool given = false;  // the element is in the file
    std::string type, description, manufacturer, vendor, model, serial_number;
};

// What every network, station and channel has (StationXML's BaseNodeType).
struct METADATA_NODE {
    std::string code;                               // in upper case
    std::optional<int64_t> start_us, end_us;        // the epoch, microseconds since 1970 UTC; unset: open
    RESTRICTED_STATUS restricted = RESTRICTED_STATUS::unset;
    std::string description;                        // empty when not given
    std::vector<IDENTIFIER> identifiers;
    std::vector<COMMENT> comments;
    std::string alternate_code, historical_code;    // empty when not given
    SOURCE_PLACE place;
    XML_SOURCE xml;

    // Whether `time_us` falls in the epoch: from its start, before its end.
    bool covers(int64_t time_us) const {
        return (!start_us || *start_us <= time_us) && (!end_us || time_us < *end_us);
    }
};

struct METADATA_CHANNEL : METADATA_NODE {
    std::string location_code;  // in upper case; empty for none ("--" in text)
    std::optional<double> latitude, longitude, elevation, depth;  // degrees, metres
    std::optional<double> azimuth, dip;                           // degrees
    std::optional<double> sample_rate;                            // Hz (SampleRate, or the ratio's)
    std::vector<std::string> types;                               // CONTINUOUS, GEOPHYSICAL, ...
    EQUIPMENT sensor, pre_amplifier, data_logger;
    std::vector<EQUIPMENT> equipment;
    std::optional<RESPONSE> response;  // unset when the file gives no Response element
    // From a text file: the sensitivity a channel line gives (Scale,
    // ScaleFreq, ScaleUnits) is `response` with a sensitivity and no stage.
};

struct METADATA_STATION : METADATA_NODE {
    std::optional<double> latitude, longitude, elevation;  // degrees, metres
    std::string site_name;                                 // Site/Name; empty when not given
    std::vector<METADATA_CHANNEL> channels;                // in the order of the file
};

struct METADATA_NETWORK : METADATA_NODE {
    std::vector<METADATA_STATION> stations;  // in the order of the file
};

// What one file was, for the answers' Source and the findings.
struct METADATA_FILE {
    std::string path;        // as the user gave it
    bool station_xml = false;  // else the station service's text format
    std::string schema_version;  // StationXML's schemaVersion ("1.2"); empty for text
    std::string source, sender, module, module_uri;  // StationXML's header; empty when not given
    int64_t modified_us = 0;   // the file's modification time
};

struct STATION_METADATA {
    std::vector<METADATA_NETWORK> networks;  // in the order of the files, then of each file
    std::vector<METADATA_FILE> files;        // in the order given

    bool empty() const { return networks.empty(); }

    // Reads the files at `paths` (each StationXML or station text, by its
    // content) and adds what they say; false, with `error` as
    // "FILE:LINE: reason", for the first file that cannot be taken: not
    // there, malformed XML, a document type declaration (never followed),
    // an unknown root, something the schema requires of the elements read
    // missing, a number or time that is not one.
    bool load(const std::vector<std::string>& paths, std::string& error);
    // Reads one document's text; `path` names it in errors and places.
    bool read_text(const std::string& text, const std::string& path, std::string& error);

    // The channel epoch for these codes that covers `time_us`, with its
    // station and network; null members when there is none. Codes compare
    // in upper case; the empty location is "" (or "--").
    struct FOUND {
        const METADATA_NETWORK* network = nullptr;
        const METADATA_STATION* station = nullptr;
        const METADATA_CHANNEL* channel = nullptr;
    };
    FOUND find(const std::string& network, const std::string& station, const std::string& location,
               const std::string& channel, int64_t time_us) const;
    // Every channel epoch with these codes, in the order of the files.
    std::vector<FOUND> find_all(const std::string& network, const std::string& station,
                                const std::string& location, const std::string& channel) const;
    // Every station epoch with these codes, with its network.
    std::vector<FOUND> find_stations(const std::string& network, const std::string& station) const;

    // Whether the channel's data is closed to those without access: closed
    // on any of its epochs, or closed on its station or network with no
    // `open` given below it; `partial` leaves it to the level below.
    bool channel_closed(const std::string& network, const std::string& station, const std::string& location,
                        const std::string& channel) const;
};

const char* restricted_status_text(RESTRICTED_STATUS status);  // "open", "closed", "partial", "" for unset

}  // namespace vesk::metadata

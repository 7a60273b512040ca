// Reading the stations file, and what it says of each station and channel.
#include "station_inventory.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <tuple>

#include "json_text.h"
#include "seed_names.h"

namespace vesk::serve {

namespace {

// Serves two uses: header_block returns none for a # line that is no header, and read_inventory
// starts at none, so that a line of values before the first header is refused.
enum class BLOCK { none, network, station, channel };

// The header lines the station service writes, as a reader compares them:
// without the #, each field trimmed and in lower case.
const std::vector<std::string> network_header = {"network", "description", "starttime", "endtime", "totalstations"};
// The order matters beyond recognising the header: read_inventory reads a station line by position
// (2 latitude, 3 longitude, 4 elevation, 5 site name) and takes this list's size as the number of
// fields a line must have. Names stand in lower case because header_block lowers a line's fields
// before comparing them.
const std::vector<std::string> station_header = {"network",   "station",  "latitude",  "longitude",
                                                 "elevation", "sitename", "starttime", "endtime"};
// Positions 0 to 13 are the ones read_inventory reads from a channel line; the last three only
// count towards the 17 fields a line must have.
const std::vector<std::string> channel_header = {
    "network", "station", "location", "channel",   "latitude",   "longitude",  "elevation", "depth",  "azimuth",
    "dip",     "sensordescription",   "scale",     "scalefreq",  "scaleunits", "samplerate", "starttime", "endtime"};

// Text of white space alone ends with first == last and gives an empty string. The casts matter
// because isspace is undefined for a negative char, which a UTF-8 byte can be. On a whole line
// this also drops the carriage return that getline leaves from Windows line ends.
std::string trimmed(const std::string& text) {
    std::size_t first = 0, last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Codes pass through here before they become map keys, so "xx" and "XX" name the same network.
std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Cuts at each bar and keeps empty fields, since a field's position is its meaning: "XX||5" gives
// "XX", "" and "5", and a bar at the end adds one more empty field. There is no way to escape a
// bar inside a value. The result has at least one field, even for an empty line, so header_block
// may look at fields[0].
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t bar = line.find('|', start);
        fields.push_back(trimmed(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
        if (bar == std::string::npos) return fields;
        start = bar + 1;
    }
}

// The block a # line announces, or none for a comment. A line that starts
// like a header ("#Network|...") but is none of the three is a mistake
// worth telling, not a comment: it would leave the lines below it unread.
BLOCK header_block(const std::string& line, bool& mistaken) {
    mistaken = false;
    // Skips a run of #, so "##Network|..." is read like "#Network|..."; a line of # alone is a
    // comment.
    const std::size_t start = line.find_first_not_of('#');
    if (start == std::string::npos) return BLOCK::none;
    std::vector<std::string> fields = fields_of(line.substr(start));
    for (std::string& field : fields) {
        field = lower(field);
        // Some services print Instrument for SensorDescription; readers take both.
        if (field == "instrument") field = "sensordescription";
    }
    if (fields == network_header) return BLOCK::network;
    if (fields == station_header) return BLOCK::station;
    if (fields == channel_header) return BLOCK::channel;
    // One field is not enough to be a mistake: "# Network" stays a comment, while
    // "#Network|Station|Latitude" is refused for lacking the other five names of a station header.
    mistaken = fields.size() > 1 && fields[0] == "network";
    return BLOCK::none;
}

// The fields of one data line read as codes, numbers and text; a refusal
// is the detail alone ("Latitude: '91' is ...").
class LINE_READER {
public:
    // Keeps a reference, not a copy, so the fields must outlive the reader. The methods index them
    // without a check: the caller must have compared their number with the header's first.
    explicit LINE_READER(const std::vector<std::string>& fields) : fields_(fields) {}

    // Writes the code in upper case, with "--" turned into the empty location before the check, so
    // that both spellings of it give one key. The message quotes the field as the file has it, not
    // in upper case.
    bool code(std::size_t field, streams::CODE kind, std::string& code, std::string& error) const {
        code = upper(fields_[field]);
        if (kind == streams::CODE::location && code == "--") code.clear();
        if (streams::valid_code(kind, code)) return true;
        error = field_name(kind) + ": '" + tool::legible_text(fields_[field]) + "' is not a " +
                streams::code_name(kind) + " code";
        return false;
    }

    // An empty field is an unknown value; anything else must be a finite
    // decimal number within [low, high] (below `high` when `high_open`).
    bool number(std::size_t field, const char* name, double low, double high, bool high_open,
                std::optional<double>& value, std::string& error) const {
        const std::string& text = fields_[field];
        // Cleared first, so that an empty field and a refusal both leave no value behind rather
        // than an earlier one.
        value.reset();
        if (text.empty()) return true;
        // from_chars takes no leading + and does take "inf" and "nan":
        // neither is how a file writes a number.
        const bool plus = text[0] == '+';
        // Steps over a leading plus: "+46.5" is parsed from the 4. A plus alone leaves first ==
        // last, which starts_well refuses.
        const char* first = text.data() + (plus ? 1 : 0);
        const char* last = text.data() + text.size();
        double parsed = 0;
        // from_chars reads a point as the decimal mark whatever the locale. The general format
        // takes "12.5" and "1e3" but no hexadecimal.
        const auto [end, failure] = std::from_chars(first, last, parsed, std::chars_format::general);
        const bool starts_well = first < last && (std::isdigit(static_cast<unsigned char>(*first)) || *first == '.' ||
                                                  (*first == '-' && !plus));
        // Each test catches something else: starts_well refuses "inf" and "+-5", failure a number
        // too large for a double, end != last a tail as in "12abc", and isfinite "-inf", which
        // does start with an allowed minus.
        if (!starts_well || failure != std::errc() || end != last || !std::isfinite(parsed)) {
            error = std::string(name) + ": '" + tool::legible_text(text) + "' is not a number";
            return false;
        }
        // With high_open the upper bound itself is refused: a Latitude of 90 or an Azimuth of 360
        // is out of range, while a Longitude of 180 is taken.
        if (parsed < low || parsed > high || (high_open && parsed >= high)) {
            std::ostringstream range;
            // The field can be quoted without legible_text here, because it has already parsed as
            // a number from end to end.
            range << name << ": '" << text << "' is out of range: from " << low << (high_open ? " to below " : " to ")
                  << high;
            error = range.str();
            return false;
        }
        value = parsed;
        return true;
    }

    // Free text: UTF-8 without control characters, so that it can go into
    // XML and into a line of text as it is.
    bool text(std::size_t field, const char* name, std::string& value, std::string& error) const {
        value = fields_[field];
        bool control = false;
        // Without the cast, the bytes of a UTF-8 letter would be negative where char is signed and
        // count as below 0x20. A tab inside a field is a control character too and is refused.
        for (const char c : value) control |= static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        if (tool::is_utf8(value) && !control) return true;
        error = std::string(name) + ": '" + tool::legible_text(value) +
                "' is not text a document can carry (UTF-8 without control characters)";
        return false;
    }

private:
    // "Network", as the header names the field.
    static std::string field_name(streams::CODE kind) {
        std::string name = streams::code_name(kind);
        name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
        return name;
    }

    const std::vector<std::string>& fields_;
};

// Bounds for fields with no natural limit. They still apply: an Elevation of 1e301 is finite but
// refused.
constexpr double any_low = -1e300, any_high = 1e300;

// Whether two lines for one network, station or channel say the same: the
// service prints a channel once per epoch, so its answer, handed back,
// names a channel on several lines.
bool same_values(const INVENTORY_NETWORK& a, const INVENTORY_NETWORK& b) { return a.description == b.description; }

// The line number is left out, as it differs between two lines that agree. Numbers compare after
// parsing, so "46.5" and "46.50" agree, but an empty field and a given one do not: a repeated line
// has to repeat the values, not leave them out.
bool same_values(const INVENTORY_STATION& a, const INVENTORY_STATION& b) {
    return std::tie(a.latitude, a.longitude, a.elevation, a.site_name) ==
           std::tie(b.latitude, b.longitude, b.elevation, b.site_name);
}

bool same_values(const INVENTORY_CHANNEL& a, const INVENTORY_CHANNEL& b) {
    return std::tie(a.latitude, a.longitude, a.elevation, a.depth, a.azimuth, a.dip, a.sensor_description, a.scale,
                    a.scale_frequency, a.scale_units) == std::tie(b.latitude, b.longitude, b.elevation, b.depth,
                                                                  b.azimuth, b.dip, b.sensor_description, b.scale,
                                                                  b.scale_frequency, b.scale_units);
}

// "given again with other values (first on line 3)", or empty when the
// entry is new or says what its first line said.
template <typename MAP, typename ENTRY>
std::string add_entry(MAP& entries, const typename MAP::key_type& key, const ENTRY& entry) {
    // emplace leaves an existing entry as it is, so the first line wins and keeps its line number,
    // which the message below and station_place's choice of the first channel line rely on.
    const auto [at, added] = entries.emplace(key, entry);
    if (added || same_values(at->second, entry)) return "";
    return "is given again with other values (first on line " + std::to_string(at->second.line) + ")";
}

// The reading of a whole file; `where(line)` names a line in messages
// ("line 4" or "stations.txt:4").
bool read_inventory(const std::string& given, const std::function<std::string(int)>& where,
                    STATION_INVENTORY& inventory, std::string& error) {
    std::string text = given;
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);  // a byte-order mark some editors write
    BLOCK block = BLOCK::none;
    int header_line = 0;
    std::size_t header_fields = 0;
    std::istringstream lines(text);
    std::string raw;
    // Counts blank and comment lines too, so that the numbers in messages are those an editor
    // shows.
    for (int number = 1; std::getline(lines, raw); ++number) {
        const std::string line = trimmed(raw);
        if (line.empty()) continue;
        // Returns false so that a caller can write "return refuse(...)". Entries taken before the
        // refused line stay in the inventory, so its contents mean nothing once the reading has
        // failed.
        const auto refuse = [&](const std::string& detail) {
            error = where(number) + ": " + detail;
            return false;
        };
        if (line[0] == '#') {
            bool mistaken = false;
            const BLOCK announced = header_block(line, mistaken);
            if (mistaken)
                return refuse("'" + tool::legible_text(line) +
                              "' is not a header line of the station service's text format: expected "
                              "#Network|Description|StartTime|EndTime|TotalStations, "
                              "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime or "
                              "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|"
                              "SensorDescription|Scale|ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime");
            if (announced != BLOCK::none) {
                // A new header replaces the block, so blocks may come in any order and more than
                // once. A plain comment leaves the block as it was and may stand between its
                // lines.
                block = announced;
                header_line = number;
                header_fields = block == BLOCK::network   ? network_header.size()
                                : block == BLOCK::station ? station_header.size()
                                                          : channel_header.size();
            }
            continue;
        }
        if (block == BLOCK::none)
            return refuse("a line of values before any header line (#Network|Station|... naming its fields)");
        const std::vector<std::string> fields = fields_of(line);
        // This check is what allows the fixed positions used below. A station line with one bar
        // too many has 9 fields against 8 and is refused, rather than read with its values
        // shifted.
        if (fields.size() != header_fields)
            return refuse(std::to_string(fields.size()) + " fields where the header on line " +
                          std::to_string(header_line) + " names " + std::to_string(header_fields));
        const LINE_READER reader(fields);
        std::string detail;
        std::string network, station;
        // The network code comes first in all three kinds of line, so it is read before they part.
        if (!reader.code(0, streams::CODE::network, network, detail)) return refuse(detail);

        if (block == BLOCK::network) {
            INVENTORY_NETWORK entry;
            entry.line = number;
            if (!reader.text(1, "Description", entry.description, detail)) return refuse(detail);
            const std::string again = add_entry(inventory.networks, network, entry);
            if (!again.empty()) return refuse("network " + network + " " + again);
            continue;
        }

        if (!reader.code(1, streams::CODE::station, station, detail)) return refuse(detail);
        if (block == BLOCK::station) {
            INVENTORY_STATION entry;
            entry.line = number;
            if (!reader.number(2, "Latitude", -90, 90, true, entry.latitude, detail) ||
                !reader.number(3, "Longitude", -180, 180, false, entry.longitude, detail) ||
                !reader.number(4, "Elevation", any_low, any_high, false, entry.elevation, detail) ||
                !reader.text(5, "SiteName", entry.site_name, detail))
                return refuse(detail);
            // Compares presence, not value, since 0 is a real latitude and longitude. located()
            // and station_place build on this pairing.
            if (entry.latitude.has_value() != entry.longitude.has_value())
                return refuse(entry.latitude ? "a Latitude without its Longitude" : "a Longitude without its Latitude");
            const std::string again = add_entry(inventory.stations, {network, station}, entry);
            if (!again.empty()) return refuse("station " + network + "." + station + " " + again);
            continue;
        }

        std::string location, channel;
        INVENTORY_CHANNEL entry;
        entry.line = number;
        // The chain stops at the first field that fails, so detail tells of the leftmost wrong
        // one.
        if (!reader.code(2, streams::CODE::location, location, detail) ||
            !reader.code(3, streams::CODE::channel, channel, detail) ||
            !reader.number(4, "Latitude", -90, 90, true, entry.latitude, detail) ||
            !reader.number(5, "Longitude", -180, 180, false, entry.longitude, detail) ||
            !reader.number(6, "Elevation", any_low, any_high, false, entry.elevation, detail) ||
            !reader.number(7, "Depth", any_low, any_high, false, entry.depth, detail) ||
            !reader.number(8, "Azimuth", 0, 360, true, entry.azimuth, detail) ||
            !reader.number(9, "Dip", -90, 90, false, entry.dip, detail) ||
            !reader.text(10, "SensorDescription", entry.sensor_description, detail) ||
            !reader.number(11, "Scale", any_low, any_high, false, entry.scale, detail) ||
            !reader.number(12, "ScaleFreq", 0, any_high, false, entry.scale_frequency, detail) ||
            !reader.text(13, "ScaleUnits", entry.scale_units, detail))
            return refuse(detail);
        if (entry.latitude.has_value() != entry.longitude.has_value())
            return refuse(entry.latitude ? "a Latitude without its Longitude" : "a Longitude without its Latitude");
        const bool any_scale = entry.scale || entry.scale_frequency || !entry.scale_units.empty();
        // A Scale of 1000 with ScaleFreq 1 and ScaleUnits M/S passes, and so do three empty
        // fields; the same line without its ScaleFreq is refused.
        if (any_scale && !(entry.scale && entry.scale_frequency && !entry.scale_units.empty()))
            return refuse("Scale, ScaleFreq and ScaleUnits go together: give all three or none");
        // The order of codes in this key is what station_place needs to find a station's channels
        // side by side in the map.
        const std::string again = add_entry(inventory.channels, {network, station, location, channel}, entry);
        if (!again.empty())
            return refuse("channel " + network + "." + station + "." + location + "." + channel + " " + again);
    }
    // A file that is empty or holds only comments and headers is accepted and gives an empty
    // inventory.
    return true;
}

}  // namespace

bool STATION_INVENTORY::read(const std::string& text, std::string& error) {
    *this = STATION_INVENTORY{};
    // source stays empty and updated_us stays 0, as there is no file behind the text.
    return read_inventory(
        text, [](int line) { return "line " + std::to_string(line); }, *this, error);
}

bool STATION_INVENTORY::load(const std::string& path, std::string& error) {
    *this = STATION_INVENTORY{};
    std::error_code failure;
    // Asked before opening, because on Linux a folder can be opened as a stream and only reading
    // it fails, which could pass for an empty file.
    if (std::filesystem::is_directory(path, failure)) {
        error = path + ": cannot be read: it is a folder";
        return false;
    }
    std::ifstream file(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.is_open() || file.bad()) {
        error = path + ": cannot be read";
        return false;
    }
    // An error here does not stop the load: failure is looked at after the reading, and updated_us
    // then stays 0.
    const auto written = std::filesystem::last_write_time(path, failure);
    if (!read_inventory(
            text, [&path](int line) { return path + ":" + std::to_string(line); }, *this, error))
        return false;
    // Set only once the whole file has been taken, so a refused file leaves no source.
    source = path;
    if (!failure)
        updated_us = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::file_clock::to_sys(written).time_since_epoch())
                         .count();
    return true;
}

// The lookups match codes exactly, so they must come in upper case with an empty string, not "--",
// for no location. The pointer goes into the map and holds until the inventory is read again or
// changed; nullptr means the file has no such line.
const INVENTORY_NETWORK* STATION_INVENTORY::network(const std::string& network_code) const {
    const auto found = networks.find(network_code);
    return found == networks.end() ? nullptr : &found->second;
}

const INVENTORY_STATION* STATION_INVENTORY::station(const std::string& network_code,
                                                    const std::string& station_code) const {
    const auto found = stations.find({network_code, station_code});
    return found == stations.end() ? nullptr : &found->second;
}

const INVENTORY_CHANNEL* STATION_INVENTORY::channel(const std::string& network_code, const std::string& station_code,
                                                    const std::string& location_code,
                                                    const std::string& channel_code) const {
    const auto found = channels.find({network_code, station_code, location_code, channel_code});
    return found == channels.end() ? nullptr : &found->second;
}

STATION_PLACE STATION_INVENTORY::station_place(const std::string& network_code,
                                               const std::string& station_code) const {
    STATION_PLACE place;
    if (const INVENTORY_STATION* entry = station(network_code, station_code)) {
        place.latitude = entry->latitude;
        place.longitude = entry->longitude;
        place.elevation = entry->elevation;
        place.site_name = entry->site_name;
    }
    // A station line with coordinates but no elevation ends here with the elevation unknown: no
    // channel line is asked for it.
    if (place.located()) return place;
    const INVENTORY_CHANNEL* first = nullptr;
    for (auto at = channels.lower_bound({network_code, station_code, "", ""});
         at != channels.end() && at->first[0] == network_code && at->first[1] == station_code; ++at)
        if (at->second.latitude && (!first || at->second.line < first->line)) first = &at->second;
    if (first) {
        place.latitude = first->latitude;
        place.longitude = first->longitude;
        // Both coordinates come from one line, but an elevation on the station line is kept: with
        // 500 there and 480 on the channel line, the station stands at 500.
        if (!place.elevation) place.elevation = first->elevation;
    }
    return place;
}

CHANNEL_PLACE STATION_INVENTORY::channel_place(const std::string& network_code, const std::string& station_code,
                                               const std::string& location_code,
                                               const std::string& channel_code) const {
    CHANNEL_PLACE place;
    if (const INVENTORY_CHANNEL* entry = channel(network_code, station_code, location_code, channel_code)) {
        place.latitude = entry->latitude;
        place.longitude = entry->longitude;
        place.elevation = entry->elevation;
        place.depth = entry->depth;
        place.azimuth = entry->azimuth;
        place.dip = entry->dip;
        place.sensor_description = entry->sensor_description;
        place.scale = entry->scale;
        place.scale_frequency = entry->scale_frequency;
        place.scale_units = entry->scale_units;
    }
    // Coordinates and elevation are filled separately: a channel line with coordinates but no
    // elevation keeps its own coordinates and takes just the station's elevation.
    if (!place.located() || !place.elevation) {
        // This may in turn be the place of another channel's line, when the station line gives no
        // coordinates, so a channel can end up with its neighbour's.
        const STATION_PLACE at_station = station_place(network_code, station_code);
        if (!place.located() && at_station.located()) {
            place.latitude = at_station.latitude;
            place.longitude = at_station.longitude;
            // Stays false when neither the channel nor its station has coordinates, so it cannot
            // stand for "unknown"; located() tells that.
            place.station_coordinates = true;
        }
        if (!place.elevation) place.elevation = at_station.elevation;
    }
    return place;
}

}  // namespace vesk::serve

// The stations file: good files read into the values they give (comments,
// blank lines, header spellings, codes and numbers as users write them),
// bad files refused with the line at fault, reading from a path, where a
// station or channel stands once the fallbacks apply, and what the server
// prints at start about unknown coordinates and lines naming nothing served.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "station_inventory.h"
#include "support/temp_folder.h"

namespace vesk::serve {
namespace {

using vesk::testing::TEMP_FOLDER;

// Formats through a default stream, which keeps six significant digits and drops trailing zeros:
// 1500000000 becomes "1.5e+09" and 1200.0 becomes "1200". Expected texts must be written in that
// form, and values that differ only past the sixth digit look the same here.
std::string value_text(const std::optional<double>& value) {
    // An unknown value gets a mark of its own so that it can't be taken for a known zero, which
    // prints as "0".
    if (!value) return "-";
    std::ostringstream text;
    text << *value;
    return text.str();
}

// Every entry of an inventory, one per line, in key order, so that a case
// can write out all it expects.
std::string summary(const STATION_INVENTORY& inventory) {
    std::string text;
    // The number after @ is the entry's line in the file, counted from 1 with headers, comments
    // and blank lines included. In the first case with stations, ALPHA is @3 because a comment and
    // the header come before it, and BRAVO is @6 after a blank line and another comment.
    for (const auto& [code, entry] : inventory.networks)
        text += "network " + code + " @" + std::to_string(entry.line) + " '" + entry.description + "'\n";
    // The three kinds are written in a fixed order, networks, stations, channels, whatever order
    // their blocks have in the file.
    for (const auto& [key, entry] : inventory.stations)
        text += "station " + key.first + "." + key.second + " @" + std::to_string(entry.line) + " " +
                value_text(entry.latitude) + " " + value_text(entry.longitude) + " " + value_text(entry.elevation) +
                " '" + entry.site_name + "'\n";
    // The key holds network, station, location and channel. An empty location leaves two dots in a
    // row and sorts before "00", so ALPHA..HHE @4 and ALPHA..HHZ @2 come out ahead of ALPHA.00.HHN
    // @3 although the file has them in another order.
    for (const auto& [key, entry] : inventory.channels)
        text += "channel " + key[0] + "." + key[1] + "." + key[2] + "." + key[3] + " @" + std::to_string(entry.line) +
                " " + value_text(entry.latitude) + " " + value_text(entry.longitude) + " " +
                value_text(entry.elevation) + " " + value_text(entry.depth) + " " + value_text(entry.azimuth) + " " +
                value_text(entry.dip) + " '" + entry.sensor_description + "' " + value_text(entry.scale) + " " +
                value_text(entry.scale_frequency) + " '" + entry.scale_units + "'\n";
    return text;
}

const std::string station_header = "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n";
// Seventeen fields on one line of the file, though the literal is split over two here. A line of
// values below it needs sixteen bars, however many of its fields are empty.
const std::string channel_header =
    "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|"
    "ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime\n";
const std::string network_header = "#Network|Description|StartTime|EndTime|TotalStations\n";

// A text that must be read without error, and all that the inventory must then hold, written the
// way summary() writes it.
struct GOOD_FILE {
    const char* name;
    std::string text;
    std::string expected;
};

TEST(StationsFile, GoodFilesGiveTheirValues) {
    // Several rules show only in the expected texts. Codes come out in upper case, and "--" is the
    // same location as an empty one. Start and end times are not checked, so "not a time" passes.
    // A channel given twice with equal values stays one entry under its first line: 1200.0 equals
    // 1200 and 1.5E9 equals 1500000000, while a different SampleRate or StartTime does not count
    // as a difference.
    const GOOD_FILE cases[] = {
        {"empty", "", ""},
        {"comments only", "# made by hand\n\n#   \n", ""},
        {"station lines with comments, blank lines and unknowns",
         "# campaign 2025\n" + station_header +
             "XX|ALPHA|46.5|8.25|1200|Hut on the ridge|2025-01-01T00:00:00|\n"
             "\n"
             "# BRAVO is not placed yet\n"
             "XX|BRAVO||||||\n"
             "XX|CHARL|-33.9|18.4|||not a time|neither\n",
         "station XX.ALPHA @3 46.5 8.25 1200 'Hut on the ridge'\n"
         "station XX.BRAVO @6 - - - ''\n"
         "station XX.CHARL @7 -33.9 18.4 - ''\n"},
        {"CRLF, a byte-order mark and spaces around fields",
         "\xEF\xBB\xBF" "#Network | Station | Latitude | Longitude | Elevation | SiteName | StartTime | EndTime\r\n"
         "  XX | ALPHA | 46.5 | 8.25 | 1200 | Hut | | \r\n",
         "station XX.ALPHA @2 46.5 8.25 1200 'Hut'\n"},
        {"channel lines: '--' and empty locations, lower-case codes, signs and exponents",
         channel_header +
             "XX|ALPHA|--|HHZ|46.5|8.25|1200|0|0|-90|Geophone 4.5 Hz|6.2E+08|1|M/S|100|x|y\n"
             "xx|alpha|00|hhn|+46.5|8.25|1200|.5|90|0||||||x|\n"
             "XX|ALPHA||HHE|||||||||||250||\n",
         "channel XX.ALPHA..HHE @4 - - - - - - '' - - ''\n"
         "channel XX.ALPHA..HHZ @2 46.5 8.25 1200 0 0 -90 'Geophone 4.5 Hz' 6.2e+08 1 'M/S'\n"
         "channel XX.ALPHA.00.HHN @3 46.5 8.25 1200 0.5 90 0 '' - - ''\n"},
        {"headers in any case, Instrument for SensorDescription, all three blocks",
         "#NETWORK|description|STARTTIME|EndTime|TotalStations\n"
         "XX|Ridge campaign, 2025|||3\n"
         "#network|station|latitude|longitude|elevation|sitename|starttime|endtime\n"
         "XX|ALPHA|46.5|8.25|1200|Hut||\n"
         "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|Instrument|Scale|"
         "ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime\n"
         "XX|ALPHA||HHZ||||2.5|||STS-2|1500000000|1|M/S|||\n",
         "network XX @2 'Ridge campaign, 2025'\n"
         "station XX.ALPHA @4 46.5 8.25 1200 'Hut'\n"
         "channel XX.ALPHA..HHZ @6 - - - 2.5 - - 'STS-2' 1.5e+09 1 'M/S'\n"},
        {"values at the edges of their ranges",
         channel_header +
             "XX|A|--|HH1|-90|-180|-430.5|-12|0|90|||||||\n"
             "XX|A|--|HH2|89.999|180|8848|0|359.99|-90|||||||\n",
         "channel XX.A..HH1 @2 -90 -180 -430.5 -12 0 90 '' - - ''\n"
         "channel XX.A..HH2 @3 89.999 180 8848 0 359.99 -90 '' - - ''\n"},
        {"a channel on several lines that agree, one per epoch as the service prints it",
         channel_header +
             "XX|ALPHA||HHZ|46.5|8.25|1200|0|0|-90|STS-2|1500000000|1|M/S|100|2025-06-01T00:00:00Z|\n"
             "XX|ALPHA|--|HHZ|46.5|8.25|1200.0|0|0|-90|STS-2|1.5E9|1|M/S|200|2025-06-02T00:00:00Z|\n",
         "channel XX.ALPHA..HHZ @2 46.5 8.25 1200 0 0 -90 'STS-2' 1.5e+09 1 'M/S'\n"},
        {"UTF-8 text and XML's special characters pass as they are",
         station_header + "XX|ALPHA|46.5|8.25|1200|Z\xC3\xBCrich \"Nord\" & <Hof>||\n",
         "station XX.ALPHA @2 46.5 8.25 1200 'Z\xC3\xBCrich \"Nord\" & <Hof>'\n"},
    };
    for (const GOOD_FILE& file : cases) {
        // Puts the case's name into the message of any failure below; without it a failure would
        // show only this loop's line.
        SCOPED_TRACE(file.name);
        STATION_INVENTORY inventory;
        std::string error;
        // A failed ASSERT leaves the whole test function, so the cases after it do not run. The
        // reader's own message is printed to say why the file was refused.
        ASSERT_TRUE(inventory.read(file.text, error)) << error;
        // Comparing the whole summary also catches entries that should not be there, not just
        // wrong values in those that should.
        EXPECT_EQ(summary(inventory), file.expected);
    }
}

// A text that must be refused, and the complete message expected for it.
struct BAD_FILE {
    const char* name;
    std::string text;
    // Begins with "line N: " because read() is given text and has no path to name; load() puts the
    // path and the line number there instead.
    std::string error;
};

TEST(StationsFile, BadFilesAreRefusedWithTheirLine) {
    // Fields are counted by bars, so a bar at the end adds an empty last field:
    // "XX|BRAVO|46.5|8.25|1200|Hut|" has 7. The ranges differ at their ends: latitude takes -90
    // but not 90, azimuth takes 0 but not 360, and longitude and dip take both ends. Repeated
    // entries are compared once their codes are normalized, so "xx|alpha" meets "XX|ALPHA", and
    // empty fields against known values count as other values rather than being filled in from the
    // first line.
    const BAD_FILE cases[] = {
        {"values before any header", "# stations\nXX|ALPHA|46.5|8.25|1200|Hut||\n",
         "line 2: a line of values before any header line (#Network|Station|... naming its fields)"},
        {"a header the service does not write (no SiteName)",
         "#Network|Station|Latitude|Longitude|Elevation|StartTime|EndTime\nXX|ALPHA|46.5|8.25|1200||\n",
         "line 1: '#Network|Station|Latitude|Longitude|Elevation|StartTime|EndTime' is not a header line of the "
         "station service's text format: expected #Network|Description|StartTime|EndTime|TotalStations, "
         "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime or "
         "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|"
         "ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime"},
        {"too few fields", station_header + "XX|ALPHA|46.5|8.25|1200|Hut||\nXX|BRAVO|46.5|8.25|1200|Hut|\n",
         "line 3: 7 fields where the header on line 1 names 8"},
        {"too many fields", "\n" + channel_header + "XX|ALPHA||HHZ|||||||||||||||\n",
         "line 3: 19 fields where the header on line 2 names 17"},
        {"a decimal comma", station_header + "XX|ALPHA|46,5|8.25|1200|Hut||\n",
         "line 2: Latitude: '46,5' is not a number"},
        {"text for a number", station_header + "XX|ALPHA|46.5|8.25|high|Hut||\n",
         "line 2: Elevation: 'high' is not a number"},
        {"not a number", station_header + "XX|ALPHA|nan|8.25|1200|Hut||\n", "line 2: Latitude: 'nan' is not a number"},
        {"infinity", station_header + "XX|ALPHA|46.5|-inf|1200|Hut||\n",
         "line 2: Longitude: '-inf' is not a number"},
        {"two signs", station_header + "XX|ALPHA|+-46.5|8.25|1200|Hut||\n",
         "line 2: Latitude: '+-46.5' is not a number"},
        {"latitude beyond the pole", station_header + "XX|ALPHA|91|8.25|1200|Hut||\n",
         "line 2: Latitude: '91' is out of range: from -90 to below 90"},
        {"latitude 90, which StationXML does not take", station_header + "XX|ALPHA|90|8.25|1200|Hut||\n",
         "line 2: Latitude: '90' is out of range: from -90 to below 90"},
        {"longitude past 180", station_header + "XX|ALPHA|46.5|180.5|1200|Hut||\n",
         "line 2: Longitude: '180.5' is out of range: from -180 to 180"},
        {"azimuth 360", channel_header + "XX|ALPHA||HHN|||||360||||||||\n",
         "line 2: Azimuth: '360' is out of range: from 0 to below 360"},
        {"negative azimuth", channel_header + "XX|ALPHA||HHN|||||-10||||||||\n",
         "line 2: Azimuth: '-10' is out of range: from 0 to below 360"},
        {"dip past vertical", channel_header + "XX|ALPHA||HHZ||||||-91|||||||\n",
         "line 2: Dip: '-91' is out of range: from -90 to 90"},
        {"a latitude without its longitude", station_header + "XX|ALPHA|46.5||1200|Hut||\n",
         "line 2: a Latitude without its Longitude"},
        {"a channel's longitude without its latitude", channel_header + "XX|ALPHA||HHZ||8.25|||||||||||\n",
         "line 2: a Longitude without its Latitude"},
        {"a scale without its frequency", channel_header + "XX|ALPHA||HHZ|||||||STS-2|1500000000||M/S|||\n",
         "line 2: Scale, ScaleFreq and ScaleUnits go together: give all three or none"},
        {"units without a scale", channel_header + "XX|ALPHA||HHZ||||||||||M/S|||\n",
         "line 2: Scale, ScaleFreq and ScaleUnits go together: give all three or none"},
        {"a network code with a dash", station_header + "X-|ALPHA|46.5|8.25|1200|Hut||\n",
         "line 2: Network: 'X-' is not a network code"},
        {"no network code", station_header + "|ALPHA|46.5|8.25|1200|Hut||\n",
         "line 2: Network: '' is not a network code"},
        {"a station code too long", station_header + "XX|ALPHABET|46.5|8.25|1200|Hut||\n",
         "line 2: Station: 'ALPHABET' is not a station code"},
        {"a channel code too long", channel_header + "XX|ALPHA||HHZZ|||||||||||||\n",
         "line 2: Channel: 'HHZZ' is not a channel code"},
        {"a location of three characters", channel_header + "XX|ALPHA|000|HHZ|||||||||||||\n",
         "line 2: Location: '000' is not a location code"},
        {"a station again with other values, in another case",
         station_header + "XX|ALPHA|46.5|8.25|1200|Hut||\n# again\nxx|alpha||||||\n",
         "line 4: station XX.ALPHA is given again with other values (first on line 2)"},
        {"a channel again with another depth, '--' and empty being one location",
         channel_header + "XX|ALPHA|--|HHZ||||1|||||||||\nXX|ALPHA||HHZ||||2|||||||||\n",
         "line 3: channel XX.ALPHA..HHZ is given again with other values (first on line 2)"},
        {"a network again with another description", network_header + "XX|One|||\nXX|Two|||\n",
         "line 3: network XX is given again with other values (first on line 2)"},
        {"a control character in a site name", station_header + "XX|ALPHA|46.5|8.25|1200|Hut\x01||\n",
         "line 2: SiteName: 'Hut\x01' is not text a document can carry (UTF-8 without control characters)"},
        {"a site name that is not UTF-8", station_header + "XX|ALPHA|46.5|8.25|1200|Z\xFCrich||\n",
         "line 2: SiteName: 'Z\\xFCrich' is not text a document can carry (UTF-8 without control characters)"},
    };
    for (const BAD_FILE& file : cases) {
        SCOPED_TRACE(file.name);
        STATION_INVENTORY inventory;
        std::string error;
        // An EXPECT, unlike the ASSERT for good files, lets the loop go on, so one run shows each
        // case that fails.
        EXPECT_FALSE(inventory.read(file.text, error));
        // The message is compared in full, so any change to its wording, the quoted value or the
        // line number has to be made here too. A byte that is not UTF-8 is expected as the four
        // characters \xFC, while the control character is expected as it is.
        EXPECT_EQ(error, file.error);
    }
}

// Reads twice into one object. If read() added to what it already held, ALPHA would still be in
// the summary beside BRAVO.
TEST(StationsFile, ReadingAgainForgetsTheLastFile) {
    STATION_INVENTORY inventory;
    std::string error;
    ASSERT_TRUE(inventory.read(station_header + "XX|ALPHA|46.5|8.25|1200|Hut||\n", error)) << error;
    ASSERT_TRUE(inventory.read(station_header + "XX|BRAVO|1|2|3|Shed||\n", error)) << error;
    EXPECT_EQ(summary(inventory), "station XX.BRAVO @2 1 2 3 'Shed'\n");
}

TEST(StationsFile, LoadedFromAPath) {
    TEMP_FOLDER folder;
    const std::string text = station_header + "XX|ALPHA|46.5|8.25|1200|Hut||\n";
    // The folder writes bytes, so the text is copied into a byte vector first. The path it returns
    // is the one that load() must later report as its source.
    const std::string good = folder.write("stations.txt", std::vector<uint8_t>(text.begin(), text.end()));
    // The file's time is what its metadata were last changed: set to a known one.
    const auto written = std::chrono::sys_seconds{std::chrono::seconds{1767225600}};  // 2026-01-01
    // File times are counted on the file clock, whose epoch need not be that of the system clock,
    // so the known time has to be converted before it is set.
    std::filesystem::last_write_time(good, std::chrono::file_clock::from_sys(written));
    STATION_INVENTORY inventory;
    std::string error;
    ASSERT_TRUE(inventory.load(good, error)) << error;
    EXPECT_EQ(summary(inventory), "station XX.ALPHA @2 46.5 8.25 1200 'Hut'\n");
    EXPECT_EQ(inventory.source, good);
    // The file's time is held in microseconds since 1970. The factor is 64 bits wide because the
    // product, about 1.77e15, does not fit in 32.
    EXPECT_EQ(inventory.updated_us, int64_t{1767225600} * 1000000);

    const std::string broken = station_header + "XX|ALPHA|46.5|8.25|1200|Hut||\nXX|BRAVO|46.5|8.25|1200|Hut\n";
    const std::string bad = folder.write("broken.txt", std::vector<uint8_t>(broken.begin(), broken.end()));
    EXPECT_FALSE(inventory.load(bad, error));
    EXPECT_EQ(error, bad + ":3: 6 fields where the header on line 1 names 8");

    // A name in the folder that was never written, so there is nothing to open.
    const std::string missing = (folder.path() / "none.txt").string();
    EXPECT_FALSE(inventory.load(missing, error));
    EXPECT_EQ(error, missing + ": cannot be read");
    // A folder exists but is no file to read, and it gets a message of its own, apart from that of
    // a missing path.
    EXPECT_FALSE(inventory.load(folder.path().string(), error));
    EXPECT_EQ(error, folder.path().string() + ": cannot be read: it is a folder");
}

// Where a station and a channel stand once the fallbacks apply.
struct PLACE_CASE {
    const char* name;
    std::string text;
    // What is asked for. The network is not part of a case, as the loop below asks for "XX" each
    // time.
    std::string station, location, channel;
    std::string station_expected;  // latitude longitude elevation 'site'
    std::string channel_expected;  // latitude longitude elevation depth azimuth dip, and "station's" when borrowed
};

// Writes a station's place in the form of station_expected, with "-" for what stays unknown after
// the fallbacks.
std::string station_place_text(const STATION_PLACE& place) {
    return value_text(place.latitude) + " " + value_text(place.longitude) + " " + value_text(place.elevation) + " '" +
           place.site_name + "'";
}

// The closing "station's" tells whether latitude and longitude were borrowed. An elevation
// borrowed alone does not set it: HHE has its own 46.7 8.4, takes 1200 from ALPHA and is written
// without the mark.
std::string channel_place_text(const CHANNEL_PLACE& place) {
    return value_text(place.latitude) + " " + value_text(place.longitude) + " " + value_text(place.elevation) + " " +
           value_text(place.depth) + " " + value_text(place.azimuth) + " " + value_text(place.dip) +
           (place.station_coordinates ? " station's" : "");
}

TEST(StationsFile, PlacesOfStationsAndChannels) {
    // ALPHA has a station line and three channel lines: HHZ complete, HHN with depth and
    // orientation but no coordinates, and HHE with coordinates but no elevation, depth or
    // orientation. HH1 is left out on purpose, for the case of a channel without a line.
    const std::string both = station_header + "XX|ALPHA|46.5|8.25|1200|Hut||\n" + channel_header +
                             "XX|ALPHA||HHZ|46.6|8.3|1210|2|0|-90|||||||\n"
                             "XX|ALPHA||HHN||||3|0|0|||||||\n"
                             "XX|ALPHA||HHE|46.7|8.4|||||||||||\n";
    const std::string channels_only = channel_header +
                                      "XX|BRAVO|00|HHZ||||1|||||||||\n"
                                      "XX|BRAVO|00|HHN|10|20|30|4|||||||||\n"
                                      "XX|BRAVO|00|HHE|11|21|31|5|||||||||\n";
    // Only coordinates and elevation fall back to the station. Depth, azimuth and dip stay the
    // channel's own or unknown, as for HH1. The fallbacks also chain: BRAVO's HHZ keeps its depth
    // of 1 but stands at 10 20 30, which its station in turn has from HHN. CHARL has nothing to
    // borrow, so its channel is not marked as borrowing.
    const PLACE_CASE cases[] = {
        {"a channel with its own line", both, "ALPHA", "", "HHZ", "46.5 8.25 1200 'Hut'", "46.6 8.3 1210 2 0 -90"},
        {"a channel line without coordinates stands at its station", both, "ALPHA", "", "HHN",
         "46.5 8.25 1200 'Hut'", "46.5 8.25 1200 3 0 0 station's"},
        {"a channel line without elevation takes the station's", both, "ALPHA", "", "HHE", "46.5 8.25 1200 'Hut'",
         "46.7 8.4 1200 - - -"},
        {"a channel without a line stands at its station, depth unknown", both, "ALPHA", "", "HH1",
         "46.5 8.25 1200 'Hut'", "46.5 8.25 1200 - - - station's"},
        {"a station without a line stands where its first channel line with coordinates says", channels_only,
         "BRAVO", "00", "HHZ", "10 20 30 ''", "10 20 30 1 - - station's"},
        {"nothing known", both, "CHARL", "", "HHZ", "- - - ''", "- - - - - -"},
    };
    for (const PLACE_CASE& place : cases) {
        SCOPED_TRACE(place.name);
        STATION_INVENTORY inventory;
        std::string error;
        ASSERT_TRUE(inventory.read(place.text, error)) << error;
        // The station is checked on its own as well, so that a wrong fallback from channel to
        // station can be told from a wrong one from station to channel.
        EXPECT_EQ(station_place_text(inventory.station_place("XX", place.station)), place.station_expected);
        EXPECT_EQ(channel_place_text(inventory.channel_place("XX", place.station, place.location, place.channel)),
                  place.channel_expected);
    }
}

// An index of stations and streams only, enough for what the server prints
// at start.
SERVE_INDEX index_of(const std::vector<streams::STREAM_NAME>& names) {
    SERVE_INDEX index;
    for (const streams::STREAM_NAME& name : names) {
        // A new station starts whenever the code differs from that of the last one added. The
        // names must therefore come grouped by station, and neighbouring stations must have
        // different codes, since the network is not compared.
        if (index.stations.empty() || index.stations.back().code != name.station) {
            INDEX_STATION station;
            station.network = name.network;
            station.code = name.station;
            index.stations.push_back(station);
        }
        INDEX_STREAM stream;
        stream.name = name;
        // The station has been added by now if it was new, so the last position is the right one:
        // for BRAVO's stream there are two stations and the number is 1.
        stream.station = static_cast<int>(index.stations.size()) - 1;
        // Stations and streams point to each other by position. The stream's position is the size
        // of the list before it is added, so this line must stay ahead of the push_back into
        // index.streams.
        index.stations.back().streams.push_back(static_cast<int>(index.streams.size()));
        index.streams.push_back(stream);
    }
    return index;
}

TEST(StationsFile, WhatTheServerPrintsAtStart) {
    // Four stations of one network with a stream each. BRAVO's stream has location 00, the others
    // an empty one, and that is what the BRAVO line below fails to match.
    const SERVE_INDEX index = index_of({{"XX", "ALPHA", "", "HHZ"},
                                        {"XX", "BRAVO", "00", "HHZ"},
                                        {"XX", "CHARL", "", "HHZ"},
                                        {"XX", "DELTA", "", "HHZ"}});
    STATION_INVENTORY inventory;
    std::string error;
    ASSERT_TRUE(inventory.read(network_header + "XX|Ridge|||\nYY|Elsewhere|||\n" + station_header +
                                   "XX|ALPHA|46.5|8.25|1200|Hut||\n"
                                   "XX|CHARL|46.5|8.25||Hut||\n"
                                   "XX|ALHPA|46.5|8.25|1200|Hut||\n" +
                                   channel_header +
                                   "XX|DELTA||HHZ|1|2|3||||||||||\n"
                                   "XX|BRAVO||HHZ|1|2|3||||||||||\n",
                               error))
        << error;
    // BRAVO's line names location "" where the data have 00: that line is
    // told as serving nothing.
    EXPECT_EQ(unserved_entries(index, inventory),
              (std::vector<std::string>{"stations file:3: network YY is not served",
                                        "stations file:7: station XX.ALHPA is not served",
                                        "stations file:10: channel XX.BRAVO..HHZ is not served"}));

    // Without a stations file nothing is unserved.
    const STATION_INVENTORY none;
    // The check runs from the inventory's entries to the index, not the other way round: served
    // stations that the inventory does not mention are not reported here.
    EXPECT_TRUE(unserved_entries(index, none).empty());
}

}  // namespace
}  // namespace vesk::serve

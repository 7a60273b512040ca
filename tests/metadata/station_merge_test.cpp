// The station service's merge of the user's StationXML with the recordings,
// from a small index made by hand (XX.ALPHA, HHZ and HHN at 100 Hz for ten
// minutes) and a table of metadata: none (data only), a station without
// data (metadata only), a channel in both with another rate (a conflict),
// an epoch before the data, a response without stages, a network without a
// start, and channels the restriction closes. Each case says what the
// answer lists and what its elements carry; every answer is checked
// against FDSN's schema with xmllint.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <pugixml.hpp>

#include "fdsn_time.h"
#include "restriction.h"
#include "station_answer.h"
#include "support/temp_folder.h"

namespace vesk::serve {
namespace {

// Times here are whole microseconds in an int64_t, so a minute is 60'000'000 of them.
constexpr int64_t minute_us = 60'000'000;
const int64_t t0 = *parse_fdsn_time("2025-12-22");
// Handed to the index and to answer_station instead of the clock, so an answer doesn't depend on
// the day the test runs.
const int64_t now = *parse_fdsn_time("2026-01-05T12:00:00");

// An index as if the recordings had been scanned: one station, ten one-minute blocks and two
// streams sharing the same span. The span has to agree with the blocks, since nothing here derives
// one from the other.
SERVE_INDEX alpha_index() {
    SERVE_INDEX index;
    INDEX_STATION alpha;
    alpha.network = "XX", alpha.code = "ALPHA", alpha.updated_us = t0;
    // Blocks follow each other without a gap: block i starts i minutes after t0 and holds 6000
    // frames, which is 100 Hz × 60 s.
    for (int i = 0; i < 10; ++i) alpha.blocks.push_back({t0 + i * minute_us, 6000, 2, false});
    index.stations = {alpha};
    INDEX_SPAN span;
    // last_block is inclusive (blocks 0 to 9), while end_us is the moment the last block ends, t0
    // + 10 minutes. The 60,000 samples over these 600 s give the 100 Hz that the cases expect as
    // "/100".
    span.first_block = 0, span.last_block = 9, span.start_us = t0, span.end_us = t0 + 10 * minute_us;
    span.frames = 6000, span.samples = 10 * 6000;
    for (const char* channel : {"HHZ", "HHN"}) {
        INDEX_STREAM stream;
        stream.name = {"XX", "ALPHA", "", channel};
        stream.station = 0;
        stream.spans = {span};
        // The stream's number is the size before the push_back below, so it is the position the
        // stream is about to take. It goes into index.stations[0], because alpha was copied into
        // the index above and changing alpha now would have no effect.
        index.stations[0].streams.push_back(static_cast<int>(index.streams.size()));
        index.streams.push_back(stream);
    }
    index.built_us = now;
    return index;
}

// A channel element: `rate` its SampleRate, `epoch` its attributes, `inside`
// what goes after the rate (a Response).
std::string channel(const std::string& code, const std::string& rate, const std::string& epoch = "",
                    const std::string& inside = "") {
    // The location code is empty, hence the two dots in "XX.ALPHA..HHZ". The epoch text is joined
    // straight onto the attribute before it, so it must begin with a space. The children stand in
    // the schema's order, with `inside` last, where a Response belongs.
    return "      <Channel code=\"" + code + "\" locationCode=\"\"" + epoch +
           "><Latitude>46.5</Latitude><Longitude>8.25</Longitude><Elevation>1200</Elevation><Depth>1</Depth>"
           "<Azimuth>0</Azimuth><Dip>-90</Dip><SampleRate>" + rate + "</SampleRate>" + inside + "</Channel>\n";
}

// The station starts on 1 December, three weeks before the first recording, so the metadata cover
// the data unless a channel's own epoch says otherwise.
std::string station(const std::string& code, const std::string& channels) {
    return "    <Station code=\"" + code + "\" startDate=\"2025-12-01T00:00:00Z\"><Latitude>46.5</Latitude>"
           "<Longitude>8.25</Longitude><Elevation>1200</Elevation><Site><Name>" + code + " hut</Name></Site>\n" +
           channels + "    </Station>\n";
}

// Passing "" for the attributes gives a network without a startDate; other text must begin with a
// space, as the default does. The Identifier is there to show that a network's own children
// survive the merge.
std::string document(const std::string& stations, const std::string& network_attributes =
                                                      " startDate=\"2025-12-01T00:00:00Z\"") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.2\">\n"
           "  <Source>test</Source><Created>2026-01-05T00:00:00Z</Created>\n"
           "  <Network code=\"XX\"" + network_attributes + ">\n    <Identifier type=\"DOI\">10.0000/xx</Identifier>\n" +
           stations + "  </Network>\n</FDSNStationXML>\n";
}

// The sensitivity, 1000, is the product of the stage gains, here a single gain of 1000 at the same
// frequency.
const std::string gain_only_response =
    "<Response><InstrumentSensitivity><Value>1000</Value><Frequency>1</Frequency><InputUnits><Name>m/s</Name>"
    "</InputUnits><OutputUnits><Name>count</Name></OutputUnits></InstrumentSensitivity><Stage number=\"1\">"
    "<StageGain><Value>1000</Value><Frequency>1</Frequency></StageGain></Stage></Response>";
// The same sensitivity with no Stage behind it, which the answer is expected to drop at
// level=response.
const std::string stageless_response =
    "<Response><InstrumentSensitivity><Value>1000</Value><Frequency>1</Frequency><InputUnits><Name>m/s</Name>"
    "</InputUnits><OutputUnits><Name>count</Name></OutputUnits></InstrumentSensitivity></Response>";

// "XX.ALPHA..HHZ/100" for each channel, "XX.DELTA" for a station without.
std::vector<std::string> listed(const pugi::xml_node& root) {
    // Names are collected in document order and compared as a whole, so the cases also fix the
    // order of the channels: HHN comes before HHZ although the index adds HHZ first. The rate is
    // the element's text, so 100 has to be written as "100" and not "100.0".
    std::vector<std::string> found;
    for (pugi::xml_node network : root.children("Network"))
        for (pugi::xml_node station : network.children("Station")) {
            const std::string name = std::string(network.attribute("code").value()) + "." + station.attribute("code").value();
            // Covers both a station without channels and level=station, where channels aren't
            // written.
            if (!station.child("Channel")) found.push_back(name);
            for (pugi::xml_node channel : station.children("Channel"))
                found.push_back(name + "." + channel.attribute("locationCode").value() + "." +
                                channel.attribute("code").value() + "/" + channel.child_value("SampleRate"));
        }
    return found;
}

// Looks in the first network alone, which is enough as the cases have just XX. When nothing
// matches, the null node returned yields empty text and no children, so a check for a value fails
// instead of crashing; a check that something is absent would pass, and there the list of channels
// shows whether the channel exists.
pugi::xml_node channel_node(const pugi::xml_node& root, const char* station, const char* code) {
    for (pugi::xml_node s : root.child("Network").children("Station"))
        if (std::string(s.attribute("code").value()) == station)
            for (pugi::xml_node c : s.children("Channel"))
                if (std::string(c.attribute("code").value()) == code) return c;
    return {};
}

// One merge: the metadata and restriction going in, the list expected out, and further checks on
// the parsed answer.
struct MERGE_CASE {
    const char* name;
    std::string metadata;  // empty: none
    STATION_LEVEL level;
    std::vector<std::string> restricted;  // --restricted patterns
    bool include_restricted;
    std::vector<std::string> expected;
    // May be null when the list says enough; the loop tests it before the call.
    std::function<void(const pugi::xml_node& root)> more;
};

TEST(StationMerge, RecordingsAndMetadataMerged) {
    using L = STATION_LEVEL;
    const MERGE_CASE cases[] = {
        {"data only: made from the data", "", L::channel, {}, true, {"XX.ALPHA..HHN/100", "XX.ALPHA..HHZ/100"},
         [](const pugi::xml_node& root) {
             // The hand-made index holds no coordinates, so the zeros the schema needs are
             // explained in a Comment.
             EXPECT_STREQ(channel_node(root, "ALPHA", "HHZ").child("Comment").child_value("Value"),
                          "no coordinates known: latitude, longitude, elevation and depth are written as 0; give "
                          "them in the stations file (vesk serve --stations)");
         }},
        {"metadata only: served as given", document(station("DELTA", channel("HHZ", "40"))), L::channel, {}, true,
         {"XX.ALPHA..HHN/100", "XX.ALPHA..HHZ/100", "XX.DELTA..HHZ/40"},
         [](const pugi::xml_node& root) {
             // DELTA has no recordings, yet it joins ALPHA under one network XX that keeps the
             // Identifier of the metadata.
             EXPECT_STREQ(root.child("Network").child_value("Identifier"), "10.0000/xx");
             EXPECT_STREQ(channel_node(root, "DELTA", "HHZ").child_value("Depth"), "1");
         }},
        {"both with a conflict: the metadata's rate, the data's other channel added",
         document(station("ALPHA", channel("HHZ", "125"))), L::channel, {}, true,
         {"XX.ALPHA..HHN/100", "XX.ALPHA..HHZ/125"},
         [](const pugi::xml_node& root) {
             // HHN has recordings but no Channel in the metadata. Its position can come from the
             // Station element; a depth can't, because a Station has none.
             const pugi::xml_node made = channel_node(root, "ALPHA", "HHN");
             EXPECT_STREQ(made.child_value("Latitude"), "46.5");  // at its station
             EXPECT_STREQ(made.child("Comment").child_value("Value"),
                          "latitude and longitude are the station's; no depth known: depth is written as 0; give "
                          "it in the stations file (vesk serve --stations)");
             // Counts one channel from the metadata and one from the data.
             EXPECT_STREQ(root.child("Network").child("Station").child_value("TotalNumberChannels"), "2");
         }},
        {"an epoch before the data: as the metadata say, the data not added again",
         document(station("ALPHA", channel("HHZ", "100", " startDate=\"2025-12-01T00:00:00Z\" endDate=\"2025-12-02T00:00:00Z\""))),
         L::channel, {}, true, {"XX.ALPHA..HHN/100", "XX.ALPHA..HHZ/100"},
         [](const pugi::xml_node& root) {
             // The epoch ended 20 days before the first block. The recordings still count as HHZ's
             // and don't add a second HHZ; the end date comes back as it was written.
             EXPECT_STREQ(channel_node(root, "ALPHA", "HHZ").attribute("endDate").value(), "2025-12-02T00:00:00Z");
         }},
        {"a usable response stage for stage; one without stages left out",
         document(station("ALPHA", channel("HHZ", "100", "", gain_only_response) + channel("HHN", "100", "", stageless_response))),
         L::response, {}, true, {"XX.ALPHA..HHN/100", "XX.ALPHA..HHZ/100"},
         [](const pugi::xml_node& root) {
             // The stage passes through with its number, while HHN, with a sensitivity alone, is
             // listed without a Response.
             EXPECT_STREQ(channel_node(root, "ALPHA", "HHZ").child("Response").child("Stage").attribute("number").value(), "1");
             EXPECT_FALSE(channel_node(root, "ALPHA", "HHN").child("Response"));
         }},
        {"no response at level=channel", document(station("ALPHA", channel("HHZ", "100", "", gain_only_response))),
         L::channel, {}, true, {"XX.ALPHA..HHN/100", "XX.ALPHA..HHZ/100"},
         [](const pugi::xml_node& root) { EXPECT_FALSE(channel_node(root, "ALPHA", "HHZ").child("Response")); }},
        {"a network without a start takes its stations' first", document(station("ALPHA", channel("HHZ", "100")), ""),
         L::station, {}, true, {"XX.ALPHA"},
         [](const pugi::xml_node& root) {
             // The six decimals show that this start was formatted from a time and not copied from
             // the station's attribute, which has none.
             const pugi::xml_node network = root.child("Network");
             EXPECT_STREQ(network.attribute("startDate").value(), "2025-12-01T00:00:00.000000Z");
             EXPECT_EQ(std::string(network.first_attribute().next_attribute().name()), "startDate");
         }},
        {"a closed channel: closed, its station partial", document(station("ALPHA", channel("HHZ", "100"))),
         L::channel, {"XX.ALPHA..HHZ"}, true, {"XX.ALPHA..HHN/100", "XX.ALPHA..HHZ/100"},
         [](const pugi::xml_node& root) {
             // The closed channel is still listed because the query includes restricted ones. One
             // closed and one open channel make the station partial, and that passes up to the
             // network.
             EXPECT_STREQ(channel_node(root, "ALPHA", "HHZ").attribute("restrictedStatus").value(), "closed");
             EXPECT_STREQ(channel_node(root, "ALPHA", "HHN").attribute("restrictedStatus").value(), "open");
             EXPECT_STREQ(root.child("Network").child("Station").attribute("restrictedStatus").value(), "partial");
             EXPECT_STREQ(root.child("Network").attribute("restrictedStatus").value(), "partial");
         }},
        {"includerestricted=false leaves a closed channel out", document(station("ALPHA", channel("HHZ", "100"))),
         L::channel, {"XX.ALPHA..HHZ"}, false, {"XX.ALPHA..HHN/100"}, nullptr},
        {"all closed: the station and network closed", "", L::station, {"XX"}, true, {"XX.ALPHA"},
         [](const pugi::xml_node& root) {
             // The pattern "XX" closes the whole network, so HHZ and HHN are both closed and
             // nothing is left to make it partial.
             EXPECT_STREQ(root.child("Network").child("Station").attribute("restrictedStatus").value(), "closed");
             EXPECT_STREQ(root.child("Network").attribute("restrictedStatus").value(), "closed");
         }},
    };
    const SERVE_INDEX index = alpha_index();
    vesk::testing::TEMP_FOLDER folder;
    for (const MERGE_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        metadata::STATION_METADATA metadata;
        std::string error;
        // With no metadata text the object stays as constructed, and the answer is made from the
        // index alone.
        if (!c.metadata.empty()) {
            ASSERT_TRUE(metadata.read_text(c.metadata, "case.xml", error)) << error;
        }
        RESTRICTION restriction;
        for (const std::string& pattern : c.restricted) ASSERT_TRUE(restriction.add_pattern(pattern, error)) << error;
        STATION_QUERY query;
        query.level = c.level;
        // One query line with nothing filled in, so it narrows nothing and the differences between
        // cases come from the metadata, the level and the restriction.
        query.lines.emplace_back();
        query.include_restricted = c.include_restricted;
        // From here on this name hides the function document(); the cases above have already
        // called it.
        DOCUMENT document;
        QUERY_ERROR refused;
        ASSERT_EQ(answer_station(index, metadata, query, now, document, refused, &restriction), OUTCOME::document);
        pugi::xml_document answer;
        ASSERT_TRUE(answer.load_string(document.body.c_str())) << document.body;
        const pugi::xml_node root = answer.child("FDSNStationXML");
        EXPECT_EQ(listed(root), c.expected) << document.body;
        if (c.more) c.more(root);

        const std::string path = (folder.path() / "answer.xml").string();
        // The stream is a temporary, closed at the end of this statement, so the file is complete
        // before xmllint opens it. Each case overwrites the one before.
        std::ofstream(path) << document.body;
        const std::string command = std::string(VESK_XMLLINT) + " --noout --schema " + VESK_STATION_SCHEMA + " " +
                                    path + " 2>" + (folder.path() / "xmllint.txt").string();
        // xmllint exits with 0 only when the answer is well-formed and valid against the schema.
        EXPECT_EQ(std::system(command.c_str()), 0) << document.body;
    }
}

}  // namespace
}  // namespace vesk::serve

// Reading the user's station metadata: a StationXML document read into
// its networks, stations, channels and responses with the line of each;
// namespace prefixes and StationXML 1.0; the station text format in the
// same model; bad documents refused with "FILE:LINE: reason" (malformed,
// a DOCTYPE with an external entity, entity expansion, an unknown root, a
// required element or attribute missing, a number or time that is not
// one); the lookup by codes and time; and the restricted status of a
// channel as its station and network pass it down.
#include <gtest/gtest.h>

#include <string>

#include "station_metadata.h"
#include "station_xml_source.h"

namespace vesk::metadata {
namespace {

// A small document: network XY with station ALPHA and its channel HHZ;
// `channel_extra` goes at the end of the channel, `station_attributes` on
// the station, `head` between the XML declaration and the root.
std::string document(const std::string& channel_extra = "", const std::string& station_attributes = "",
                     const std::string& head = "") {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + head +
           "<FDSNStationXML xmlns=\"http://www.fdsn.org/xml/station/1\" schemaVersion=\"1.2\">\n"
           "  <Source>field notes</Source>\n"
           "  <Created>2025-03-01T00:00:00Z</Created>\n"
           "  <Network code=\"XY\" startDate=\"2025-01-01T00:00:00\">\n"
           "    <Description>a campaign</Description>\n"
           "    <Station code=\"alpha\" startDate=\"2025-01-01T00:00:00Z\"" + station_attributes + ">\n"
           "      <Latitude>47.5</Latitude>\n"
           "      <Longitude>8.25</Longitude>\n"
           "      <Elevation>410</Elevation>\n"
           "      <Site><Name>Alpha hill</Name></Site>\n"
           "      <Channel code=\"HHZ\" locationCode=\"00\" startDate=\"2025-01-01T00:00:00.5Z\">\n"
           "        <Latitude>47.5</Latitude>\n"
           "        <Longitude>8.25</Longitude>\n"
           "        <Elevation>410</Elevation>\n"
           "        <Depth>1.5</Depth>\n"
           "        <Azimuth>0</Azimuth>\n"
           "        <Dip>-90</Dip>\n"
           "        <SampleRate>100</SampleRate>\n" +
           channel_extra +
           "      </Channel>\n"
           "    </Station>\n"
           "  </Network>\n"
           "</FDSNStationXML>\n";
}

const std::string one_stage_response =
    "        <Response>\n"
    "          <InstrumentSensitivity><Value>1e9</Value><Frequency>1</Frequency>\n"
    "            <InputUnits><Name>m/s</Name></InputUnits><OutputUnits><Name>count</Name></OutputUnits>\n"
    "          </InstrumentSensitivity>\n"
    "          <Stage number=\"1\"><StageGain><Value>1e9</Value><Frequency>1</Frequency></StageGain></Stage>\n"
    "        </Response>\n";

// Reads one document with a sensor and a response, then checks the model from the network down to
// the stage, including the source lines that later messages point to.
TEST(StationXml, ReadsWhatTheDocumentSays) {
    STATION_METADATA metadata;
    std::string error;
    ASSERT_TRUE(metadata.read_text(document("        <Sensor><Description>STS-2</Description></Sensor>\n" +
                                                one_stage_response),
                                       "campaign.xml", error))
        << error;
    ASSERT_EQ(metadata.networks.size(), 1u);
    const METADATA_NETWORK& network = metadata.networks[0];
    EXPECT_EQ(network.code, "XY");
    EXPECT_EQ(network.description, "a campaign");
    // 1735689600 s is 2025-01-01T00:00:00Z, here in microseconds.
    EXPECT_EQ(network.start_us, int64_t{1735689600} * 1'000'000);  // no zone: UTC
    EXPECT_EQ(network.place.line, 5);
    ASSERT_EQ(network.stations.size(), 1u);
    const METADATA_STATION& station = network.stations[0];
    EXPECT_EQ(station.code, "ALPHA");  // codes in upper case
    EXPECT_EQ(station.site_name, "Alpha hill");
    EXPECT_EQ(station.latitude, 47.5);
    EXPECT_EQ(station.place.line, 7);
    ASSERT_EQ(station.channels.size(), 1u);
    const METADATA_CHANNEL& channel = station.channels[0];
    EXPECT_EQ(channel.location_code, "00");
    // The channel starts at 00:00:00.5, so the fraction adds 500'000 µs to the station's midnight.
    EXPECT_EQ(channel.start_us, int64_t{1735689600} * 1'000'000 + 500'000);
    // Without an endDate the epoch stays open; the end is absent, not zero.
    EXPECT_FALSE(channel.end_us);
    EXPECT_EQ(channel.depth, 1.5);
    EXPECT_EQ(channel.dip, -90);
    EXPECT_EQ(channel.sample_rate, 100);
    EXPECT_EQ(channel.sensor.description, "STS-2");
    EXPECT_EQ(channel.place.line, 12);
    ASSERT_TRUE(channel.response);
    EXPECT_TRUE(channel.response->usable());
    EXPECT_EQ(channel.response->sensitivity->input_units.name, "m/s");
    ASSERT_EQ(channel.response->stages.size(), 1u);
    EXPECT_EQ(channel.response->stages[0].line, 25);
    EXPECT_EQ(metadata.files.size(), 1u);
    EXPECT_TRUE(metadata.files[0].station_xml);
    EXPECT_EQ(metadata.files[0].source, "field notes");
}

// Documents a reader must take although they look different: StationXML
// 1.0, StationXML's namespace under a prefix, another namespace's elements
// mixed in, a byte order mark, a sample rate given as a ratio.
TEST(StationXml, ReadsDocumentsWrittenOtherwise) {
    // Each text is the same station and channel in another form; sample_rate is what must come out
    // of it.
    struct CASE {
        const char* name;
        std::string text;
        double sample_rate;
    };
    std::string prefixed = document();
    // Every element name that document() writes has to be in this list. One left out would lose
    // its namespace once the default declaration is renamed below.
    for (const char* name : {"FDSNStationXML", "Source", "Created", "Network", "Station", "Channel", "Latitude",
                             "Longitude", "Elevation", "Site", "Name", "Depth", "Azimuth", "Dip", "SampleRate",
                             "Description"}) {
        for (const std::string mark : {"<", "</"}) {
            const std::string from = mark + name, to = mark + "fsx:" + name;
            // A letter after the match means a longer name that merely begins with this one, so it
            // is left alone. The search goes on behind the text just written, and "<fsx:Name"
            // can't match "<Name" again.
            for (std::size_t at = prefixed.find(from); at != std::string::npos; at = prefixed.find(from, at + to.size()))
                if (!std::isalpha(static_cast<unsigned char>(prefixed[at + from.size()]))) prefixed.replace(at, from.size(), to);
        }
    }
    // The default namespace becomes the prefix's, so an element is StationXML's only if the reader
    // resolves fsx to the namespace.
    prefixed.replace(prefixed.find("xmlns="), 6, "xmlns:fsx=");
    std::string version_1_0 = document();
    // Searching for "1.2" passes over the XML declaration, whose own version="1.0" comes first in
    // the text.
    version_1_0.replace(version_1_0.find("\"1.2\""), 5, "\"1.0\"");
    std::string ratio = document();
    // One sample in 10 seconds is 0.1 Hz. 28 is the length of the element being replaced.
    ratio.replace(ratio.find("<SampleRate>100</SampleRate>"), 28,
                  "<SampleRateRatio><NumberSamples>1</NumberSamples><NumberSeconds>10</NumberSeconds></SampleRateRatio>");
    // my:Depth holds "x", which would be refused as a number if it were taken for StationXML's
    // Depth.
    std::string extra = document("        <my:Vault xmlns:my=\"urn:example\"><my:Depth>x</my:Depth></my:Vault>\n");
    const CASE cases[] = {
        {"prefixed", prefixed, 100},
        {"version 1.0", version_1_0, 100},
        {"ratio", ratio, 0.1},
        {"other namespace", extra, 100},
        {"byte order mark", "\xEF\xBB\xBF" + document(), 100},
    };
    for (const CASE& c : cases) {
        STATION_METADATA metadata;
        std::string error;
        ASSERT_TRUE(metadata.read_text(c.text, "x.xml", error)) << c.name << ": " << error;
        // A moment in February 2025, inside the channel's open epoch that began on 1 January.
        const STATION_METADATA::FOUND found = metadata.find("XY", "ALPHA", "00", "HHZ", int64_t{1740000000} * 1'000'000);
        ASSERT_TRUE(found.channel) << c.name;
        EXPECT_EQ(found.channel->sample_rate, c.sample_rate) << c.name;
        EXPECT_EQ(found.station->site_name, "Alpha hill") << c.name;
    }
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Each bad document is refused with its file, the line at fault and why.
TEST(StationXml, RefusesBadDocumentsWithLineAndReason) {
    const std::string laughs =
        "<!DOCTYPE lolz [\n"
        " <!ENTITY lol \"lol\">\n"
        " <!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
        " <!ENTITY lol2 \"&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;&lol1;\">\n"
        " <!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">\n"
        " <!ENTITY lol4 \"&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;\">\n"
        " <!ENTITY lol5 \"&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;&lol4;\">\n"
        " <!ENTITY lol6 \"&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;&lol5;\">\n"
        " <!ENTITY lol7 \"&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;&lol6;\">\n"
        " <!ENTITY lol8 \"&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;&lol7;\">\n"
        " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n"
        "]>\n";
    const std::string billion_laughs = replaced(document("", "", laughs), "<Source>field notes", "<Source>&lol9;");
    // Here the entity would pull in a local file; it is refused at the same place and with the
    // same words.
    const std::string external = replaced(document("", "", "<!DOCTYPE r [ <!ENTITY x SYSTEM \"file:///etc/passwd\"> ]>\n"),
                                          "<Source>field notes", "<Source>&x;");
    struct CASE {
        const char* name;
        std::string text;
        // The beginning of the expected message. Where it is just "x.xml:", the line and reason
        // are left open.
        std::string error;
    };
    const CASE cases[] = {
        {"malformed", replaced(document(), "</Site>", "</Sight>"), "x.xml:11: not well-formed XML: Start-end tags mismatch"},
        {"not closed", document().substr(0, 300), "x.xml:"},
        {"external entity", external, "x.xml:2: the document type declaration (DOCTYPE) is refused"},
        {"billion laughs", billion_laughs, "x.xml:2: the document type declaration (DOCTYPE) is refused"},
        {"unknown root", replaced(replaced(document(), "<FDSNStationXML", "<Inventory"), "</FDSNStationXML", "</Inventory"),
         "x.xml:2: the root is <Inventory>, not StationXML's FDSNStationXML"},
        {"wrong namespace", replaced(document(), "station/1", "station/2"), "x.xml:2: the root is <FDSNStationXML>"},
        {"no schema version", replaced(document(), " schemaVersion=\"1.2\"", ""), "x.xml:2: FDSNStationXML has no schemaVersion"},
        {"version 2", replaced(document(), "\"1.2\"", "\"2.0\""), "x.xml:2: schemaVersion 2.0 is not read"},
        {"no source", replaced(document(), "<Source>field notes</Source>", ""), "x.xml:2: FDSNStationXML has no Source"},
        {"no network", replaced(document(), "<Network code", "<Networks code"), "x.xml:"},
        {"no station latitude", replaced(document(), "      <Latitude>47.5</Latitude>\n", ""),
         "x.xml:7: Station has no Latitude, which StationXML requires"},
        {"no site name", replaced(document(), "<Site><Name>Alpha hill</Name></Site>", "<Site></Site>"),
         "x.xml:11: Site has no Name"},
        {"no depth", replaced(document(), "        <Depth>1.5</Depth>\n", ""), "x.xml:12: Channel has no Depth"},
        {"no location code", replaced(document(), " locationCode=\"00\"", ""), "x.xml:12: Channel has no locationCode"},
        {"no code", replaced(document(), "<Station code=\"alpha\"", "<Station"), "x.xml:7: Station has no code"},
        {"latitude not a number", replaced(document(), "<Latitude>47.5</Latitude>", "<Latitude>north</Latitude>"),
         "x.xml:8: Latitude: 'north' is not a number"},
        {"empty elevation", replaced(document(), "<Elevation>410</Elevation>", "<Elevation></Elevation>"),
         "x.xml:10: Elevation: '' is not a number"},
        {"rate not a number", replaced(document(), "<SampleRate>100</SampleRate>", "<SampleRate>100 Hz</SampleRate>"),
         "x.xml:19: SampleRate: '100 Hz' is not a number"},
        {"bad time", replaced(document(), "2025-01-01T00:00:00Z\">", "yesterday\">"),
         "x.xml:7: startDate: 'yesterday' is not a time"},
        {"bad status", document("", " restrictedStatus=\"secret\""), "x.xml:7: restrictedStatus: 'secret' is none of"},
        {"stage without gain", document(replaced(one_stage_response, "<StageGain><Value>1e9</Value><Frequency>1</Frequency></StageGain>", "")),
         "x.xml:24: Stage 1 has no StageGain"},
        {"stage without number", document(replaced(one_stage_response, " number=\"1\"", "")), "x.xml:24: Stage has no number"},
        {"gain not a number", document(replaced(one_stage_response, "<Value>1e9</Value><Frequency>1</Frequency></Stage",
                                                "<Value>1e9x</Value><Frequency>1</Frequency></Stage")),
         "x.xml:24: Value: '1e9x' is not a number"},
        {"sensitivity without units", document(replaced(one_stage_response, "<InputUnits><Name>m/s</Name></InputUnits>", "")),
         "x.xml:21: InstrumentSensitivity has no InputUnits"},
    };
    for (const CASE& c : cases) {
        STATION_METADATA metadata;
        std::string error;
        EXPECT_FALSE(metadata.read_text(c.text, "x.xml", error)) << c.name;
        // Compares the beginning alone, so a message may go on with more detail; a message shorter
        // than expected still fails.
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.name << ": " << error;
        EXPECT_TRUE(metadata.networks.empty()) << c.name;  // nothing half read
    }
}

// The station text format goes into the same model, with its lines.
TEST(StationXml, StationTextInTheSameModel) {
    const std::string text =
        "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n"
        "XY|ALPHA|47.5|8.25|410|Alpha hill|2025-01-01T00:00:00|\n"
        "#Network|Station|Location|Channel|Latitude|Longitude|Elevation|Depth|Azimuth|Dip|SensorDescription|Scale|"
        "ScaleFreq|ScaleUnits|SampleRate|StartTime|EndTime\n"
        "XY|ALPHA|00|HHN|47.5|8.25|410|0|0|0|STS-2|1.5e9|1|M/S|100|2025-01-01T00:00:00|\n";
    STATION_METADATA metadata;
    std::string error;
    ASSERT_TRUE(metadata.read_text(text, "stations.txt", error)) << error;
    // The codes are given in lower case and still match. Time 0 finds the channel although its
    // epoch begins in 2025, while the epoch test below finds nothing for a time in 2024: 0 asks
    // for no particular time.
    const STATION_METADATA::FOUND found = metadata.find("xy", "alpha", "00", "hhn", 0);
    ASSERT_TRUE(found.channel);
    EXPECT_EQ(found.station->site_name, "Alpha hill");
    EXPECT_EQ(found.station->place.line, 2);
    EXPECT_EQ(found.channel->place.line, 4);
    EXPECT_EQ(found.channel->sensor.description, "STS-2");
    ASSERT_TRUE(found.channel->response);
    EXPECT_EQ(found.channel->response->sensitivity->value, 1.5e9);
    // The text names just the input's unit, in ScaleUnits; the reader supplies count as the
    // output's.
    EXPECT_EQ(found.channel->response->sensitivity->output_units.name, "count");
    EXPECT_FALSE(found.channel->response->usable());  // a sensitivity without stages
    // There is no XML element behind a channel read from text, so nothing could be written back as
    // given.
    EXPECT_FALSE(found.channel->xml.given());
    EXPECT_FALSE(metadata.files[0].station_xml);

    STATION_METADATA bad;
    EXPECT_FALSE(bad.read_text("#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n"
                               "XY|ALPHA||8.25|410|Alpha hill|2025-01-01T00:00:00|\n",
                               "stations.txt", error));
    EXPECT_EQ(error.substr(0, 15), "stations.txt:2:") << error;
}

// Two epochs of one channel: the lookup finds the one covering the time.
TEST(StationXml, FindsTheEpochCoveringATime) {
    // Builds a channel with two epochs that meet exactly at midnight UTC on 1 February, at 100 and
    // 200 Hz, so the rate found tells which epoch was chosen.
    std::string two = document();
    // Cuts out the whole Channel element with its indentation, up to the station's closing tag, so
    // that two altered copies can stand in its place.
    const std::string channel = two.substr(two.find("      <Channel"), two.find("    </Station>") - two.find("      <Channel"));
    std::string first = replaced(channel, "startDate=\"2025-01-01T00:00:00.5Z\"",
                                 "startDate=\"2025-01-01T00:00:00Z\" endDate=\"2025-02-01T00:00:00Z\"");
    // No endDate here, so this epoch stays open. The start is written with an offset to show that
    // times are compared in UTC and not as text.
    std::string second = replaced(replaced(channel, "startDate=\"2025-01-01T00:00:00.5Z\"", "startDate=\"2025-02-01T01:00:00+01:00\""),
                                  "<SampleRate>100", "<SampleRate>200");
    two.replace(two.find(channel), channel.size(), first + second);
    STATION_METADATA metadata;
    std::string error;
    ASSERT_TRUE(metadata.read_text(two, "x.xml", error)) << error;
    // 1738368000 s is 2025-02-01T00:00:00Z. One microsecond earlier still belongs to the first
    // epoch and this moment to the second: a start is inclusive, an end exclusive.
    const int64_t february = int64_t{1738368000} * 1'000'000;
    struct CASE {
        int64_t time_us;
        // Empty when no epoch covers the time, as on 1 January 2024, a year before the first one.
        std::optional<double> rate;
    };
    // The second epoch starts at 01:00 at +01:00: midnight UTC, when the first ends.
    const CASE cases[] = {{february - 1, 100}, {february, 200}, {february + 3'600'000'000LL, 200},
                          {int64_t{1704067200} * 1'000'000, std::nullopt}};
    for (const CASE& c : cases) {
        const STATION_METADATA::FOUND found = metadata.find("XY", "ALPHA", "00", "HHZ", c.time_us);
        EXPECT_EQ(found.channel ? found.channel->sample_rate : std::nullopt, c.rate) << c.time_us;
    }
    // Without a time both epochs are returned. The location code has to match exactly: "" isn't a
    // wildcard for "00".
    EXPECT_EQ(metadata.find_all("XY", "ALPHA", "00", "HHZ").size(), 2u);
    EXPECT_TRUE(metadata.find_all("XY", "ALPHA", "", "HHZ").empty());
}

// Closed on the channel, or above it with nothing open below; partial
// leaves it to each channel.
TEST(StationXml, RestrictedStatusPassesDown) {
    // The restrictedStatus written on each level, "" for no attribute, and whether the channel
    // counts as closed.
    struct CASE {
        const char* network;
        const char* station;
        const char* channel;
        bool closed;
    };
    // The nearest level that says something decides: the channel's own status, else the station's,
    // else the network's. So an open station under a closed network leaves the channel open, and a
    // partial station also stops the network's "closed" from reaching it.
    const CASE cases[] = {
        {"", "", "", false},
        {"", "", "closed", true},
        {"closed", "", "", true},
        {"", "closed", "", true},
        {"closed", "open", "", false},
        {"closed", "", "open", false},
        {"", "closed", "open", false},
        {"", "partial", "", false},
        {"closed", "partial", "", false},
        {"", "partial", "closed", true},
        {"open", "open", "closed", true},
    };
    for (const CASE& c : cases) {
        // Gives the attribute with its leading space, or nothing at all, so that "" tests a
        // missing attribute and not an empty one.
        const auto status = [](const char* value) {
            return std::string(value).empty() ? std::string() : std::string(" restrictedStatus=\"") + value + "\"";
        };
        std::string text = replaced(document(), "<Network code=\"XY\"", "<Network code=\"XY\"" + status(c.network));
        text = replaced(text, "<Station code=\"alpha\"", "<Station code=\"alpha\"" + status(c.station));
        text = replaced(text, "<Channel code=\"HHZ\"", "<Channel code=\"HHZ\"" + status(c.channel));
        STATION_METADATA metadata;
        std::string error;
        ASSERT_TRUE(metadata.read_text(text, "x.xml", error)) << error;
        EXPECT_EQ(metadata.channel_closed("XY", "ALPHA", "00", "HHZ"), c.closed)
            << c.network << "/" << c.station << "/" << c.channel;
        // Holds in the rows with a closed network too: the answer is about channels the metadata
        // list, and a closed network doesn't close one they don't.
        EXPECT_FALSE(metadata.channel_closed("XY", "ALPHA", "00", "HHN"));  // not in the metadata
    }
}

// An element written back as given: its namespaces carried, children left
// out, availability put in its place and the answer's children added.
TEST(StationXml, ElementsWrittenBackAsGiven) {
    // The prefix is declared on the root, outside the elements written later, so each has to carry
    // the declaration itself or my:Vault would have an undeclared prefix.
    std::string text = replaced(document("        <Comment><Value>vault 2</Value></Comment>\n" + one_stage_response),
                                "schemaVersion", "xmlns:my=\"urn:example\" schemaVersion");
    text = replaced(text, "<Dip>-90</Dip>", "<Dip>-90</Dip><my:Vault>deep</my:Vault>");
    // Comment goes before Latitude in the schema's order.
    text = replaced(text, "        <Comment><Value>vault 2</Value></Comment>\n", "");
    // The search text runs on to Depth, which a Station doesn't have, so the Comment lands in the
    // channel and not in the station's similar lines.
    text = replaced(text, "        <Latitude>47.5</Latitude>\n        <Longitude>8.25</Longitude>\n        <Elevation>410</Elevation>\n        <Depth>",
                    "        <Comment><Value>vault 2</Value></Comment>\n        <Latitude>47.5</Latitude>\n        <Longitude>8.25</Longitude>\n        <Elevation>410</Elevation>\n        <Depth>");
    STATION_METADATA metadata;
    std::string error;
    ASSERT_TRUE(metadata.read_text(text, "x.xml", error)) << error;
    // Refers into metadata, which must stay alive and unchanged while the element is used.
    const METADATA_CHANNEL& channel = metadata.networks[0].stations[0].channels[0];

    // What to change while writing an element back: children to leave out by name, an availability
    // element, text to append, and the depth that sets the indentation.
    SOURCE_EDIT edit;
    edit.left_out = {"Response"};
    edit.availability = "<DataAvailability><Extent start=\"2025-01-01T00:00:00Z\" end=\"2025-01-02T00:00:00Z\"/></DataAvailability>";
    // Two spaces for each level: a Channel at depth 3 begins after six, a Station at 2 after four,
    // a Network at 1 after two.
    edit.depth = 3;
    const std::string written = source_element_text(channel.xml, edit);
    // rfind from position 0 can match only at the start, so this asks whether the text begins so.
    EXPECT_EQ(written.rfind("      <Channel code=\"HHZ\" locationCode=\"00\"", 0), 0u) << written;
    EXPECT_NE(written.find("xmlns:my=\"urn:example\""), std::string::npos) << written;
    EXPECT_EQ(written.find("xmlns=\""), std::string::npos) << written;  // the answer declares StationXML's own
    EXPECT_NE(written.find("<my:Vault>deep</my:Vault>"), std::string::npos) << written;
    EXPECT_EQ(written.find("Response"), std::string::npos) << written;
    // The availability is handed over apart from the children and must land where the schema wants
    // it: after the Comment, before Latitude.
    const std::size_t comment = written.find("<Comment>"), availability = written.find("<DataAvailability>"),
                      latitude = written.find("<Latitude>");
    EXPECT_TRUE(comment < availability && availability < latitude) << written;

    SOURCE_EDIT station_edit;
    station_edit.left_out = {"Channel"};
    // Appended text goes in as it is, after the last child kept and before the closing tag, so it
    // brings its own indentation and newline.
    station_edit.appended = "      <TotalNumberChannels>1</TotalNumberChannels>\n";
    station_edit.depth = 2;
    const std::string station = source_element_text(metadata.networks[0].stations[0].xml, station_edit);
    EXPECT_EQ(station.find("<Channel"), std::string::npos) << station;
    // Site is the last child once the channels are gone. Matching on through the closing tag shows
    // that nothing else stands between them.
    EXPECT_NE(station.find("</Site>\n      <TotalNumberChannels>1</TotalNumberChannels>\n    </Station>\n"),
              std::string::npos)
        << station;

    // A network left without children (FDSN's own example has only its
    // stations in it; here its Description goes too): written at its
    // depth, it is opened and closed again around the answer's children.
    SOURCE_EDIT network_edit;
    // These two are all the children the network has, so nothing of its content remains.
    network_edit.left_out = {"Station", "Description"};
    network_edit.appended = "    <SelectedNumberStations>1</SelectedNumberStations>\n";
    network_edit.depth = 1;
    const std::string network = source_element_text(metadata.networks[0].xml, network_edit);
    EXPECT_EQ(network.rfind("  <Network code=\"XY\"", 0), 0u) << network;
    // The ">" directly before the new line shows an opening tag that is not closed in itself; the
    // child then has a parent to stand in.
    EXPECT_NE(network.find(">\n    <SelectedNumberStations>1</SelectedNumberStations>\n  </Network>\n"), std::string::npos)
        << network;
}

// A StationXML 1.0 file's elements, served in a 1.2 answer, leave out what
// 1.0 allowed and 1.2 does not: the Channel's StorageFormat and the
// StageGain of a Polynomial stage; every other stage keeps its gain.
TEST(StationXml, ElementsOfVersion10WrittenBackValidFor12) {
    // The gain follows the Polynomial, as 1.0 allows. Stage 1 keeps an ordinary gain, so the test
    // can tell dropping this one from dropping them all.
    const std::string polynomial_stage =
        "          <Stage number=\"2\"><Polynomial>\n"
        "            <InputUnits><Name>V</Name></InputUnits><OutputUnits><Name>degC</Name></OutputUnits>\n"
        "            <ApproximationType>MACLAURIN</ApproximationType>\n"
        "            <FrequencyLowerBound>0</FrequencyLowerBound><FrequencyUpperBound>0</FrequencyUpperBound>\n"
        "            <ApproximationLowerBound>0</ApproximationLowerBound><ApproximationUpperBound>5</ApproximationUpperBound>\n"
        "            <MaximumError>0.1</MaximumError><Coefficient number=\"0\">1</Coefficient>\n"
        "          </Polynomial><StageGain><Value>1</Value><Frequency>0</Frequency></StageGain></Stage>\n";
    std::string response = one_stage_response;
    // Put before the closing tag, the stage becomes the second, after the one that
    // one_stage_response already has.
    response = replaced(response, "        </Response>\n", polynomial_stage + "        </Response>\n");
    // The version is what makes the difference: the elements are read from a document that calls
    // itself 1.0.
    const std::string text = replaced(document("        <StorageFormat>Steim2</StorageFormat>\n" + response),
                                      "schemaVersion=\"1.2\"", "schemaVersion=\"1.0\"");
    STATION_METADATA metadata;
    std::string error;
    ASSERT_TRUE(metadata.read_text(text, "old.xml", error)) << error;
    // Nothing is listed in left_out, so whatever is missing from the written text was dropped
    // because of the version.
    SOURCE_EDIT edit;
    edit.depth = 3;
    const std::string written = source_element_text(metadata.networks[0].stations[0].channels[0].xml, edit);
    EXPECT_EQ(written.find("StorageFormat"), std::string::npos) << written;
    EXPECT_NE(written.find("<Polynomial>"), std::string::npos) << written;
    // The indentation follows from depth 3: Channel 6 spaces, Response 8, Stage 10, its children
    // 12. The next check finds stage 1's gain with this same spacing, so not finding it here means
    // the gain is gone and not just laid out differently.
    EXPECT_EQ(written.find("</Polynomial>\n            <StageGain>"), std::string::npos) << written;
    EXPECT_NE(written.find("<Stage number=\"1\">\n            <StageGain>"), std::string::npos) << written;
}

}  // namespace
}  // namespace vesk::metadata

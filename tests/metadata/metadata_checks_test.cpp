// The checks of station metadata against a generated two-station campaign
// (7A.ALPHA and 7A.BRAVO, ten minutes of three channels at 100 Hz each)
// and the hand-written StationXML that describes it well (fixtures/
// campaign.xml: an STS-2 on a 24-bit digitizer, poles and zeros m/s to V,
// a gain-only preamplifier, the converter V to count and two FIR stages
// decimating 1000 Hz to 100 Hz). The good pair gives no finding; each row of
// the table changes one thing and must give its findings and nothing else.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>

#include "data_channels.h"
#include "metadata_checks.h"
#include "recording_writer.h"
#include "serve_index.h"
#include "support/temp_folder.h"

namespace vesk::metadata {
namespace {

using vesk::testing::TEMP_FOLDER;

// The int64_t operand makes the multiplication 64-bit: the product, about 1.77e18, would overflow
// a 32-bit int.
constexpr int64_t t0_ns = int64_t{1766361600} * 1000000000;  // 2025-12-22 00:00:00 UTC

// Binary mode keeps the line ends as they are in the file, which matters because some edits search
// for text that ends in a newline. A file that cannot be opened gives an empty string, and the
// failure then shows in the edits or in read_text.
std::string fixture_text() {
    std::ifstream file(VESK_METADATA_FIXTURES "/campaign.xml", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The campaign's recordings, written once for all the cases.
class CAMPAIGN {
public:
    // The two recordings are made from the same settings and differ in their file names, ALPHA.001
    // and BRAVO.001. A failed write is reported with ADD_FAILURE because GoogleTest's fatal
    // assertions return from the function and cannot be used in a constructor.
    CAMPAIGN() {
        for (const char* station : {"ALPHA", "BRAVO"}) {
            SYNTH synth;
            synth.rate = 100;
            synth.minutes = 10;
            synth.start_ns = t0_ns;
            if (!write_synthetic((folder_.path() / (std::string(station) + ".001")).string(), synth))
                ADD_FAILURE() << "cannot write " << station;
        }
    }
    // The files stay the same for all cases, but the names given to their channels do not, so the
    // folder is indexed again on each call with the naming options of the case.
    std::vector<DATA_CHANNEL> channels(const streams::NAME_OPTIONS& names) const {
        serve::INDEX_OPTIONS options;
        options.paths = {folder_.path().string()};
        options.names = names;
        const auto index = serve::build_index(options);
        // A naming option the index refuses would otherwise show only as puzzling findings further
        // on.
        EXPECT_EQ(index->names_error, "");
        return data_channels(*index);
    }

private:
    // The recordings are read again by each call of channels(), so the folder has to last as long
    // as the campaign.
    TEMP_FOLDER folder_;
};

// The static is made on the first call, which comes from a running test, so a failed write is
// reported within that test. Later cases get the same object and write nothing.
const CAMPAIGN& campaign() {
    static const CAMPAIGN made;
    return made;
}

// One change to the fixture's text: the first `from` after the first
// `anchor` becomes `to`.
struct EDIT {
    std::string anchor, from, to;
};

// Rows of the table fill this by position, and the fields with defaults come last so that most
// rows can stop after message_part. A row that sets channels must therefore spell out the network
// too. A new field belongs at the end with a default, or the existing rows would shift.
struct MUTATION {
    const char* name;
    // Applied in order, each to the text the one before it left. The row with horizontals 50
    // degrees apart relies on this: its last edit is anchored at channel HH2, a code the earlier
    // edits put there.
    std::vector<EDIT> edits;
    // An id stands once for each finding, not once for each rule: renaming BRAVO to BRAVA gives
    // one D4 for the recorded station and three D5 for the channels now without data. The order is
    // that of std::string, digits before letters, so "421" comes before "D2".
    std::vector<std::string> expected;  // the rule ids of the findings, sorted
    // Left empty, no message is looked for.
    std::string message_part;           // some finding's message holds it
    std::string network = "7A";         // the naming options' network
    // These name the three channels of the recordings, not those of the StationXML. A row that
    // gives an empty list leaves the data with the names 1, 2 and 3, so none of the six channels
    // matches and the row expects six D4 and six D5.
    std::vector<std::string> channels = {"HHZ", "HHN", "HHE"};
    std::string station_text;           // a station text file read after the StationXML
};

// Works on its own copy of the text, so the cases do not affect each other. An edit that finds no
// place is reported and skipped, and the remaining edits are still made; without that report, a
// changed fixture would leave a case testing the unedited file.
std::string edited(std::string text, const std::vector<EDIT>& edits) {
    for (const EDIT& edit : edits) {
        const std::size_t anchor = text.find(edit.anchor);
        // The search starts at the beginning of the anchor, not behind it, so the replaced text
        // may lie inside the anchor itself: with alpha_n as anchor, "HHN" is found in the
        // channel's own code attribute. A missing anchor passes npos on, and one test below covers
        // both failures.
        const std::size_t at = anchor == std::string::npos ? anchor : text.find(edit.from, anchor);
        if (at == std::string::npos) {
            ADD_FAILURE() << "the fixture has no '" << edit.from << "' after '" << edit.anchor << "'";
            continue;
        }
        text.replace(at, edit.from.size(), edit.to);
    }
    return text;
}

// Runs one row through the whole path: edit the fixture, read it, index the recordings under the
// row's names and check one against the other. EXPECT is used rather than ASSERT because a fatal
// assertion cannot return from a function that returns a value.
std::vector<FINDING> findings_of(const MUTATION& mutation) {
    STATION_METADATA metadata;
    std::string error;
    EXPECT_TRUE(metadata.read_text(edited(fixture_text(), mutation.edits), "campaign.xml", error)) << error;
    if (!mutation.station_text.empty()) {
        // The second read goes into the same object and adds to the StationXML: the row that uses
        // it expects C1 for its new station and no finding about ALPHA or BRAVO.
        EXPECT_TRUE(metadata.read_text(mutation.station_text, "stations.txt", error)) << error;
    }
    // The same naming options go to the index and to the checks, whose messages suggest values for
    // --channels.
    streams::NAME_OPTIONS names;
    names.network = mutation.network;
    names.channels = mutation.channels;
    return check_metadata(campaign().channels(names), metadata, names);
}

// Printed when a comparison fails, so that the output shows the full findings and not just their
// rule ids.
std::string listed(const std::vector<FINDING>& findings) {
    std::string text;
    for (const FINDING& finding : findings) text += "  " + finding_csv_row(finding) + "\n";
    return text;
}

// This names no station and matches the first channel with that code in the file, which is
// ALPHA's. The same holds for the two anchors after it.
const std::string alpha_z = "<Channel code=\"HHZ\"";
const std::string alpha_n = "<Channel code=\"HHN\"";
const std::string alpha_e = "<Channel code=\"HHE\"";
// To reach a channel of BRAVO, the anchor is the station and the replaced text must itself name
// the channel, since the search takes the first match after the station's start.
const std::string bravo = "<Station code=\"BRAVO\"";
const std::string bravo_n = "<Station code=\"BRAVO\"";
// The same date stands on several elements, so the anchor decides whether a channel's or a
// station's epoch is changed.
const std::string day_start = "startDate=\"2025-12-22T00:00:00Z\"";
// Taken out as a whole, so it must match the fixture character for character, with its indentation
// and newline. Here stage 4 takes 1000 Hz down to 200 Hz.
const std::string decimate_by_5 =
    "            <Decimation><InputSampleRate>1000</InputSampleRate><Factor>5</Factor><Offset>0</Offset>"
    "<Delay>0.0</Delay><Correction>0.0</Correction></Decimation>\n";

// The converter's own entry in stage 3: factor 1 leaves the rate at 1000 Hz, but it is still a
// Decimation, so the row without any decimation has to remove it as well.
const std::string decimate_by_1 =
    "            <Decimation><InputSampleRate>1000</InputSampleRate><Factor>1</Factor><Offset>0</Offset>"
    "<Delay>0.0</Delay><Correction>0.0</Correction></Decimation>\n";
// Stage 5 takes the 200 Hz left by stage 4 down to 100 Hz, the channel's SampleRate.
const std::string decimate_by_2 =
    "            <Decimation><InputSampleRate>200</InputSampleRate><Factor>2</Factor><Offset>0</Offset>"
    "<Delay>0.0</Delay><Correction>0.0</Correction></Decimation>\n";
// The units of stage 3 are inside this element, so removing it also breaks the chain of units: the
// row expects 403 beside the 423 for the missing filter.
const std::string adc_coefficients =
    "            <Coefficients name=\"24-bit ADC, 40 V peak to peak\">\n"
    "              <InputUnits>\n"
    "                <Name>V</Name>\n"
    "                <Description>Volts</Description>\n"
    "              </InputUnits>\n"
    "              <OutputUnits>\n"
    "                <Name>count</Name>\n"
    "                <Description>Digital counts</Description>\n"
    "              </OutputUnits>\n"
    "              <CfTransferFunctionType>DIGITAL</CfTransferFunctionType>\n"
    "              <Numerator>1.0</Numerator>\n"
    "            </Coefficients>\n";

// A0 for the same poles and zeros given in Hz: the radians' A0 over 2π to
// the power of poles less zeros (11 - 6).
const std::string a0_for_hertz = "3.5418e+13";

// The strings above must stay above: globals of one source file are initialised in order, and the
// rows copy them. Values are picked to miss by a known amount. A gain of 9424.778 is 1500 times
// 2π; 0.1 degrees of latitude is about 11.1 km; 0.6 in place of 0.5 brings a FIR sum from 1 to
// 1.1. One change can break several rules: SampleRate 125 disagrees with the stages, which end at
// 100 Hz, and with the data, hence 421 and D2.
const std::vector<MUTATION> mutations = {
    {"the good campaign", {}, {}, ""},
    {"SampleRate 125 for data at 100 Hz",
     {{alpha_z, "<SampleRate>100</SampleRate>", "<SampleRate>125</SampleRate>"}},
     {"421", "D2"},
     "the data are at 100 Hz, the channel's SampleRate says 125 Hz"},
    {"an epoch starting an hour late",
     {{alpha_z, day_start, "startDate=\"2025-12-22T01:00:00Z\""}},
     {"D1"},
     "2025-12-22T00:00:00.000000Z to 2025-12-22T00:10:00.000000Z (10 min 0 s)"},
    {"HHN at azimuth 40", {{alpha_n, "<Azimuth>0</Azimuth>", "<Azimuth>40</Azimuth>"}}, {"332"}, "Azimuth 40"},
    {"A0 given for Hz with poles in rad/s",
     {{alpha_z, "<NormalizationFactor>3.4684e+17", "<NormalizationFactor>" + a0_for_hertz}},
     {"R3"},
     "2π"},
    {"counts after count",
     {{"<Stage number=\"4\">", "<Name>count</Name>", "<Name>counts</Name>"}},
     {"403"},
     "stage 4 takes 'counts' where stage 3 gives 'count'"},
    {"XX left in", {{"<Network code=\"7A\"", "7A", "XX"}}, {"D6"}, "network XX", "XX"},
    {"channels named 1/2/3 in the data, Z/N/E in the metadata",
     {},
     {"D4", "D4", "D4", "D4", "D4", "D4", "D5", "D5", "D5", "D5", "D5", "D5"},
     "name the channels with --channels HHZ,HHN,HHE",
     "7A",
     {}},
    {"an empty Latitude in a station text file",
     {},
     {"C1"},
     "no Latitude and Longitude",
     "7A",
     {"HHZ", "HHN", "HHE"},
     "#Network|Station|Latitude|Longitude|Elevation|SiteName|StartTime|EndTime\n7A|CHARL|||900|Charlie||\n"},
    {"a stage gain off by 2π", {{alpha_z, "<Value>1500</Value>", "<Value>9424.778</Value>"}}, {"R2"}, "the stages there give"},
    {"FIR coefficients summing to 1.1",
     {{"<Stage number=\"5\">", "<NumeratorCoefficient i=\"1\">0.5<", "<NumeratorCoefficient i=\"1\">0.6<"}},
     {"R4"},
     "sum to 1.1"},
    {"an Azimuth missing", {{alpha_e, "        <Azimuth>90</Azimuth>\n", ""}}, {"320"}, "no Azimuth"},
    {"coordinates 0/0",
     {{bravo, "<Latitude>46.6012</Latitude>", "<Latitude>0</Latitude>"},
      {bravo, "<Longitude>8.3107</Longitude>", "<Longitude>0</Longitude>"}},
     {"C1"},
     "0/0"},
    {"a station epoch from 1970, as the Nominal Response Library writes it",
     {{bravo, day_start, "startDate=\"1970-01-01T00:00:00Z\""}},
     {"D7"},
     "1970-01-01"},
    {"a station the metadata name otherwise",
     {{bravo, "BRAVO", "BRAVA"}},
     {"D4", "D5", "D5", "D5"},
     "the recordings hold station 7A.BRAVO (.HHZ, .HHN, .HHE)"},
    {"a channel the data do not hold",
     {{bravo, "<Channel code=\"HHE\"", "<Channel code=\"HHX\""}},
     {"D4", "D5"},
     "name the channels with --channels HHZ,HHN,HHX"},
    {"horizontals 1 and 2 50 degrees apart",
     {{alpha_n, "HHN", "HH1"},
      {alpha_e, "HHE", "HH2"},
      {bravo_n, "<Channel code=\"HHN\"", "<Channel code=\"HH1\""},
      {bravo_n, "<Channel code=\"HHE\"", "<Channel code=\"HH2\""},
      {"<Channel code=\"HH2\"", "<Azimuth>90</Azimuth>", "<Azimuth>50</Azimuth>"}},
     {"O1"},
     "50 degrees apart",
     "7A",
     {"HHZ", "HH1", "HH2"}},
    {"stages numbered 1 to 4 and 6", {{alpha_z, "<Stage number=\"5\">", "<Stage number=\"6\">"}}, {"401"}, "numbered 6"},
    {"a FIR stage without its decimation",
     {{"<Stage number=\"4\">", decimate_by_5, ""}},
     {"404", "422"},
     "stage 4 is digital and has no Decimation"},
    {"a channel 11 km from its station",
     {{alpha_z, "<Latitude>46.5321</Latitude>", "<Latitude>46.6321</Latitude>"}},
     {"222"},
     "11.1 km from its station"},
    {"a channel 1200 m above its station",
     {{alpha_z, "<Elevation>1205.0</Elevation>", "<Elevation>2405.0</Elevation>"}},
     {"223"},
     "Elevation 2405 m"},
    {"no Sensor Description", {{alpha_z, "        <Sensor><Description>STS-2 broadband seismometer</Description></Sensor>\n", ""}}, {"304"}, "no Sensor"},
    {"a Response without a SampleRate", {{alpha_z, "        <SampleRate>100</SampleRate>\n", ""}}, {"305"}, "without a SampleRate"},
    {"a seismometer's chain starting in displacement",
     {{"<Stage number=\"1\">", "<Name>m/s</Name>", "<Name>m</Name>"}},
     {"321"},
     "stage 1 takes 'm'"},
    {"a unit name in capitals", {{"<Stage number=\"1\">", "<Name>m/s</Name>", "<Name>M/S</Name>"}}, {"402"}, "'M/S' is a unit name in another case"},
    {"a unit name no data centre knows",
     {{"<Stage number=\"1\">", "<Name>m/s</Name>", "<Name>meters/second</Name>"}},
     {"321", "402"},
     "'meters/second' is no unit name"},
    {"the sensitivity above the Nyquist frequency",
     {{alpha_z, "<Frequency>1.0</Frequency>", "<Frequency>60</Frequency>"}},
     {"411", "R2"},
     "Frequency 60 Hz is not below half the SampleRate, 50 Hz"},
    {"the seismometer's gain stated at 0 Hz",
     {{"<Stage number=\"1\">", "<Frequency>1.0</Frequency></StageGain>", "<Frequency>0</Frequency></StageGain>"}},
     {"414"},
     "zero at the origin and its StageGain at 0 Hz"},
    {"a decimating stage without its filter",
     {{"<Stage number=\"3\">", adc_coefficients, ""}},
     {"403", "423"},
     "stage 3 decimates and has a gain but no filter"},
    {"no stage decimating",
     {{"<Stage number=\"3\">", decimate_by_1, ""}, {"<Stage number=\"4\">", decimate_by_5, ""}, {"<Stage number=\"5\">", decimate_by_2, ""}},
     {"404", "404", "404", "420"},
     "no stage has a Decimation"},
    {"a pole's imaginary sign lost",
     {{alpha_z, "<Imaginary>0.037</Imaginary></Pole>", "<Imaginary>-0.037</Imaginary></Pole>"}},
     {"R5"},
     "the pole -0.037 - 0.037i has no conjugate"},
    {"a pole's real sign lost", {{alpha_z, "<Real>-15.64</Real>", "<Real>15.64</Real>"}}, {"R5"}, "the pole 15.64 + 0i is not in the left half-plane"},
    // The data at 100 Hz named with band code B (10 to 80 Hz), the
    // metadata alike: each channel of both stations gives D8.
    {"a band code that does not fit the rate",
     {{alpha_z, "HHZ", "BHZ"}, {alpha_n, "HHN", "BHN"}, {alpha_e, "HHE", "BHE"},
      {bravo, "<Channel code=\"HHZ\"", "<Channel code=\"BHZ\""}, {bravo, "<Channel code=\"HHN\"", "<Channel code=\"BHN\""},
      {bravo, "<Channel code=\"HHE\"", "<Channel code=\"BHE\""}},
     {"D8", "D8", "D8", "D8", "D8", "D8"},
     "the data are at 100 Hz, and band code B is for 10 to 80 Hz: SEED's band at 100 Hz is H or E",
     "7A",
     {"BHZ", "BHN", "BHE"},
     ""},
    // A mass position is of the state of health: no orientation is asked of
    // it (the data's HHZ is then without metadata, the VMZ without data).
    {"a mass position without an Azimuth",
     {{alpha_z, "HHZ", "VMZ"}, {"<Channel code=\"VMZ\"", "        <Azimuth>0</Azimuth>\n", ""}},
     {"D4", "D5"},
     "VMZ is in the metadata but no recording holds it"},
};

// Adds nothing to the base class; TEST_P needs it for the suite's name and the type of its
// parameter.
class METADATA_CHECKS : public ::testing::TestWithParam<MUTATION> {};

TEST_P(METADATA_CHECKS, GiveTheirFindingsAndNothingElse) {
    const MUTATION& mutation = GetParam();
    const std::vector<FINDING> findings = findings_of(mutation);
    std::vector<std::string> rules;
    for (const FINDING& finding : findings) rules.push_back(finding.rule);
    // Sorting makes the comparison independent of the order in which the checks report. Since
    // whole lists are compared, an extra, missing or repeated finding fails the case.
    std::sort(rules.begin(), rules.end());
    EXPECT_EQ(rules, mutation.expected) << mutation.name << ":\n" << listed(findings);
    // The guard is needed for the good campaign: with no findings, any_of is false even for an
    // empty text.
    if (!mutation.message_part.empty()) {
        EXPECT_TRUE(std::any_of(findings.begin(), findings.end(),
                                [&](const FINDING& finding) {
                                    return finding.message.find(mutation.message_part) != std::string::npos;
                                }))
            << mutation.name << ": no message says '" << mutation.message_part << "':\n"
            << listed(findings);
    }
}

// GoogleTest accepts only letters, digits and underscores in these names and requires them to be
// unique, so "coordinates 0/0" becomes "coordinates_0_0". Two rows whose names differ only in
// punctuation or spaces would collide.
INSTANTIATE_TEST_SUITE_P(Campaign, METADATA_CHECKS, ::testing::ValuesIn(mutations),
                         [](const ::testing::TestParamInfo<MUTATION>& info) {
                             std::string name;
                             // The cast in the loop matters for names with bytes outside ASCII:
                             // isalnum is undefined for negative values other than EOF, and char
                             // may be signed.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// The band code against the data's rate at the edges of SEED's bands: a
// table of channel codes and rates, and whether D8 is given.
TEST(MetadataChecks, BandCodesAgainstTheRateAtTheEdges) {
    struct BAND_CASE {
        const char* channel;
        double rate_hz;
        // True when exactly one D8 is expected, false when none is.
        bool told;
    };
    // A band holds its lower edge and not its upper one: B fits at 10 Hz and is told at 80 Hz,
    // where H begins, and H is told in turn at 250 Hz, where C fits. Values such as 79.99 and
    // 249.9 test just below an edge. A at 100 Hz expects no D8.
    const BAND_CASE cases[] = {
        {"BHZ", 10, false},   {"BHZ", 79.99, false}, {"BHZ", 80, true},     {"SHZ", 9.99, true},
        {"HHZ", 80, false},   {"EHZ", 249.9, false}, {"HHZ", 250, true},    {"CHZ", 250, false},
        {"DHZ", 999, false},  {"FHZ", 1000, false},  {"GHZ", 5000, true},   {"JHZ", 5000, false},
        {"MHZ", 1, true},     {"MHZ", 1.25, false},  {"LHZ", 1, false},     {"LHZ", 2, true},
        {"VHZ", 0.1, false},  {"UHZ", 0.01, false},  {"UHZ", 0.1, true},    {"AHZ", 100, false},
    };
    for (const BAND_CASE& c : cases) {
        DATA_CHANNEL channel;
        channel.name = {"7A", "ALPHA", "", c.channel};
        // Spans are in microseconds: t0_ns is divided by 1000, and 60000000 makes the span one
        // minute long. The rate is set directly, so no recording has to be written for each case.
        channel.spans = {{t0_ns / 1000, t0_ns / 1000 + 60000000, c.rate_hz}};
        std::vector<FINDING> d8;
        // The metadata are empty, so findings about the missing channel may come too and are
        // filtered out. D8 depends on the data's own name and rate and needs no metadata.
        for (const FINDING& finding : check_metadata({channel}, STATION_METADATA{}, {}))
            if (finding.rule == "D8") d8.push_back(finding);
        EXPECT_EQ(d8.size(), c.told ? 1u : 0u) << c.channel << " at " << c.rate_hz << " Hz:\n" << listed(d8);
    }
}

// A measured list standing for the whole chain (which no edit of the
// campaign's file makes in one change): 405, beside what a chain of one
// analog stage lacks.
TEST(MetadataChecks, AResponseListAloneIsRefused) {
    // Everything but the response is complete, with coordinates, orientation, sensor and
    // SampleRate, so that no other rule joins in. The stated sensitivity equals the gain of the
    // single stage, 1500 at 1 Hz, and the units run from m/s to count in both.
    const std::string text = R"(<?xml version="1.0" encoding="UTF-8"?>
<FDSNStationXML xmlns="http://www.fdsn.org/xml/station/1" schemaVersion="1.2">
  <Source>test</Source>
  <Created>2025-12-22T00:00:00Z</Created>
  <Network code="7A" startDate="2025-12-22T00:00:00Z">
    <Station code="ALPHA" startDate="2025-12-22T00:00:00Z">
      <Latitude>46.5</Latitude><Longitude>8.2</Longitude><Elevation>1205</Elevation>
      <Site><Name>Alp hut</Name></Site>
      <Channel code="HHZ" locationCode="" startDate="2025-12-22T00:00:00Z">
        <Latitude>46.5</Latitude><Longitude>8.2</Longitude><Elevation>1205</Elevation><Depth>0</Depth>
        <Azimuth>0</Azimuth><Dip>-90</Dip><SampleRate>100</SampleRate>
        <Sensor><Description>measured seismometer</Description></Sensor>
        <Response>
          <InstrumentSensitivity><Value>1500</Value><Frequency>1</Frequency>
            <InputUnits><Name>m/s</Name></InputUnits><OutputUnits><Name>count</Name></OutputUnits></InstrumentSensitivity>
          <Stage number="1">
            <ResponseList>
              <InputUnits><Name>m/s</Name></InputUnits><OutputUnits><Name>count</Name></OutputUnits>
              <ResponseListElement><Frequency>0.1</Frequency><Amplitude>1500</Amplitude><Phase>0</Phase></ResponseListElement>
              <ResponseListElement><Frequency>10</Frequency><Amplitude>1500</Amplitude><Phase>0</Phase></ResponseListElement>
            </ResponseList>
            <StageGain><Value>1500</Value><Frequency>1</Frequency></StageGain>
          </Stage>
        </Response>
      </Channel>
    </Station>
  </Network>
</FDSNStationXML>
)";
    STATION_METADATA metadata;
    std::string error;
    // Fatal here, unlike in findings_of: the test body returns void, and checking metadata that
    // were not read would tell nothing.
    ASSERT_TRUE(metadata.read_text(text, "list.xml", error)) << error;
    std::vector<std::string> rules;
    // No data channels are passed, so the file's HHZ has no recording behind it, which accounts
    // for the D5 below.
    for (const FINDING& finding : check_metadata({}, metadata, {})) rules.push_back(finding.rule);
    std::sort(rules.begin(), rules.end());
    // 405 is for the list itself and 420 for a chain in which no stage has a Decimation.
    EXPECT_EQ(rules, (std::vector<std::string>{"405", "420", "D5"}));
}

}  // namespace
}  // namespace vesk::metadata

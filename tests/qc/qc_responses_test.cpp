// The responses vesk qc takes from station metadata: which input units are
// ground motion, and densities in metres whatever length the sensitivity
// is given in.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "qc_responses.h"
#include "sample_times.h"

namespace vesk::qc {
namespace {

TEST(QcResponses, GroundMotionUnits) {
    struct CASE {
        const char* unit;
        bool motion;
        int differentiations;
        double metres;
    };
    const CASE cases[] = {
        {"M", true, 2, 1},          {"m/s", true, 1, 1},       {"M/SEC", true, 1, 1},
        {"m/s**2", true, 0, 1},     {"M/S/S", true, 0, 1},     {"nm/s", true, 1, 1e-9},
        {"NM/S**2", true, 0, 1e-9}, {"um/s", true, 1, 1e-6},   {"mm", true, 2, 1e-3},
        {"cm/sec", true, 1, 1e-2},  {"V", false, 0, 0},        {"Pa", false, 0, 0},
        {"COUNTS", false, 0, 0},    {"m/s**3", false, 0, 0},   {"", false, 0, 0},
    };
    for (const CASE& c : cases) {
        const auto motion = ground_motion_of(c.unit);
        ASSERT_EQ(motion.has_value(), c.motion) << c.unit;
        if (!motion) continue;
        EXPECT_EQ(motion->differentiations, c.differentiations) << c.unit;
        EXPECT_DOUBLE_EQ(motion->metres, c.metres) << c.unit;
    }
}

// One channel with a gain-only response of `gain` counts per `unit`.
std::string flat_channel(const std::string& unit, double gain) {
    const std::string g = std::to_string(gain);
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<FDSNStationXML xmlns="http://www.fdsn.org/xml/station/1" schemaVersion="1.2">
 <Source>test</Source><Created>2025-01-01T00:00:00</Created>
 <Network code="XX" startDate="2025-01-01T00:00:00"><Station code="QCA" startDate="2025-01-01T00:00:00">
  <Latitude>46</Latitude><Longitude>7</Longitude><Elevation>500</Elevation><Site><Name>A</Name></Site>
  <Channel code="HHZ" locationCode="" startDate="2025-01-01T00:00:00">
   <Latitude>46</Latitude><Longitude>7</Longitude><Elevation>500</Elevation><Depth>0</Depth>
   <Azimuth>0</Azimuth><Dip>-90</Dip><SampleRate>100</SampleRate>
   <Response>
    <InstrumentSensitivity><Value>)" + g + R"(</Value><Frequency>1</Frequency>
     <InputUnits><Name>)" + unit + R"(</Name></InputUnits><OutputUnits><Name>count</Name></OutputUnits></InstrumentSensitivity>
    <Stage number="1"><PolesZeros><InputUnits><Name>)" + unit + R"(</Name></InputUnits><OutputUnits><Name>count</Name></OutputUnits>
     <PzTransferFunctionType>LAPLACE (RADIANS/SECOND)</PzTransferFunctionType>
     <NormalizationFactor>1</NormalizationFactor><NormalizationFrequency>1</NormalizationFrequency></PolesZeros>
     <StageGain><Value>)" + g + R"(</Value><Frequency>1</Frequency></StageGain></Stage>
   </Response>
  </Channel></Station></Network></FDSNStationXML>
)";
}

// The same gain per nanometre per second is a billion times that per
// metre per second: the density in metres is the same whichever way the
// sensitivity is written.
TEST(QcResponses, LengthUnitsScaleToMetres) {
    struct CASE {
        const char* unit;
        double gain;
        int differentiations;
    };
    const CASE cases[] = {{"M/S", 1.5e9, 1}, {"nm/s", 1.5, 1}, {"um/s", 1.5e3, 1}, {"NM/S**2", 1.5, 0}};
    const streams::STREAM_NAME name{"XX", "QCA", "", "HHZ"};
    const int64_t day = 20200;  // 2025-04-22
    for (const CASE& c : cases) {
        metadata::STATION_METADATA metadata;
        std::string error;
        ASSERT_TRUE(metadata.read_text(flat_channel(c.unit, c.gain), "flat.xml", error)) << c.unit << ": " << error;
        const RESPONSE_OF responses = metadata_responses(metadata);
        const auto response = responses(name, day);
        ASSERT_TRUE(response.has_value()) << c.unit;
        EXPECT_EQ(response->differentiations, c.differentiations) << c.unit;
        for (const double hz : {0.1, 1.0, 10.0})
            EXPECT_NEAR(std::abs(response->at(hz)), 1.5e9, 1.5e9 * 1e-12) << c.unit << " at " << hz << " Hz";
    }
    // No response for a channel the metadata lack, or in a unit that is no
    // ground motion.
    metadata::STATION_METADATA volts;
    std::string error;
    ASSERT_TRUE(volts.read_text(flat_channel("V", 1e6), "volts.xml", error)) << error;
    EXPECT_FALSE(metadata_responses(volts)(name, day).has_value());
    EXPECT_FALSE(metadata_responses(volts)(streams::STREAM_NAME{"XX", "QCA", "", "HHN"}, day).has_value());
}

}  // namespace
}  // namespace vesk::qc

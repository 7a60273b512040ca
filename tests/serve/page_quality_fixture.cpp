// Writes the campaign the quality view's tests read: two stations of one
// channel at 20 Hz over three UTC days from 2025-12-22, Gaussian noise of
// 1000 counts, each day showing one thing the quality view marks:
//   QA.001  day 1 whole; day 2 whole with 12 samples at the 24-bit rails
//           (clipped); day 3 from 00:00 to 12:00 only (50 % available);
//   QB.001  day 1 whole, one value held from 02:00 to 04:00 (dead or stuck);
//           day 2 without data; day 3 whole but for one minute (a gap).
// With STATIONXML, also station metadata giving QA's channel a flat
// response of 1e9 counts per m/s (QB has none: its densities stay counts).
// Usage: page_quality_fixture FOLDER [STATIONXML]
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <memory>
#include <string>

#include "qc/qc_fixture.h"

using namespace vesk::qc::testing;

namespace {

constexpr const char* station_xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<FDSNStationXML xmlns="http://www.fdsn.org/xml/station/1" schemaVersion="1.2">
  <Source>the quality view's tests</Source>
  <Created>2026-01-05T10:00:00Z</Created>
  <Network code="XX">
    <Station code="QA" startDate="2025-12-01T00:00:00Z">
      <Latitude>46.5</Latitude>
      <Longitude>8.25</Longitude>
      <Elevation>1200</Elevation>
      <Site><Name>QA</Name></Site>
      <Channel code="BH1" locationCode="" startDate="2025-12-01T00:00:00Z">
        <Latitude>46.5</Latitude>
        <Longitude>8.25</Longitude>
        <Elevation>1200</Elevation>
        <Depth>0</Depth>
        <Azimuth>0</Azimuth>
        <Dip>0</Dip>
        <SampleRate>20</SampleRate>
        <Response>
          <InstrumentSensitivity>
            <Value>1e9</Value>
            <Frequency>1.0</Frequency>
            <InputUnits><Name>m/s</Name></InputUnits>
            <OutputUnits><Name>count</Name></OutputUnits>
          </InstrumentSensitivity>
          <Stage number="1">
            <PolesZeros>
              <InputUnits><Name>m/s</Name></InputUnits>
              <OutputUnits><Name>count</Name></OutputUnits>
              <PzTransferFunctionType>LAPLACE (RADIANS/SECOND)</PzTransferFunctionType>
              <NormalizationFactor>1</NormalizationFactor>
              <NormalizationFrequency unit="HERTZ">1.0</NormalizationFrequency>
            </PolesZeros>
            <StageGain><Value>1e9</Value><Frequency>1.0</Frequency></StageGain>
          </Stage>
        </Response>
      </Channel>
    </Station>
  </Network>
</FDSNStationXML>
)";

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: page_quality_fixture FOLDER [STATIONXML]\n");
        return 2;
    }
    const std::string folder = argv[1];
    constexpr int32_t rate = 20;
    constexpr int32_t minutes = 3 * 1440;
    constexpr int64_t per_minute = rate * 60;
    const auto noise = std::make_shared<std::vector<int32_t>>(gaussian_noise(minutes * per_minute, 1000, 23));

    SIGNAL a{rate, minutes, {}, nullptr};
    const int64_t clipped_first = (1440 + 600) * per_minute;  // day 2, 10:00
    a.at = [noise, clipped_first](int64_t i) {
        const int64_t k = i - clipped_first;
        if (k >= 0 && k < 12) return k % 2 == 0 ? int32_t{8388607} : int32_t{-8388608};
        return (*noise)[static_cast<std::size_t>(i)];
    };
    for (int32_t m = 2 * 1440 + 720; m < minutes; ++m) a.missing.insert(m);

    SIGNAL b{rate, minutes, {}, nullptr};
    b.at = [noise](int64_t i) {
        const int64_t minute = i / per_minute;
        if (minute >= 120 && minute < 240) return int32_t{4321};
        return (*noise)[static_cast<std::size_t>(minutes * per_minute - 1 - i)];
    };
    for (int32_t m = 1440; m < 2 * 1440; ++m) b.missing.insert(m);
    b.missing.insert(2 * 1440 + 300);

    try {
        write_signal(folder + "/QA.001", a);
        write_signal(folder + "/QB.001", b);
        if (argc == 3) {
            std::ofstream xml(argv[2], std::ios::binary);
            xml << station_xml;
            if (!xml) throw std::runtime_error(std::string("cannot write ") + argv[2]);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "page_quality_fixture: %s\n", e.what());
        return 1;
    }
    return 0;
}

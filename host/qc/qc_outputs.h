// What vesk qc writes: a text summary a user reads first (one line per
// channel, each figure past its threshold flagged with the threshold), CSV
// in ISPAQ's layouts so that scripts written for ISPAQ read it (metrics
// target,start,end,metricName,value with values as %.6g and NULL where
// there is none; PSDs target,starttime,endtime,frequency,power; PDFs
// frequency,power,hits), and JSON. Every text is made from station results
// alone, so that a campaign's tables are its stations' texts joined in
// station order.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "qc_run.h"

namespace vesk::qc {

// "2025-12-22T00:00:00", as ISPAQ writes times.
std::string ispaq_time(int64_t time_us);
// "2025-12-22"
std::string day_text(int64_t day);

// The flag thresholds of the summary (QuARG's defaults where it has one).
struct THRESHOLDS {
    double availability_below = 98;      // % a day
    double gaps_per_availability = 0.12; // QuARG's gapsRatioGt12: num_gaps / percent_availability a day
    int64_t spikes_from = 500;           // QuARG's nSpikes, a day
    double constant_from_s = 3600;       // one value held this long: a dead or stuck channel
    double below_nlnm_above = 20;        // % (QuARG's lowAmp)
    double above_nhnm_above = 30;        // % (QuARG's hiAmp)
};

// A day is marked dead in the campaign picture when a channel holds one
// value this long.
bool dead_day(const DAY_METRICS& day, const THRESHOLDS& thresholds = {});

// One line a channel.
std::string summary_text(const std::vector<STATION_QC>& stations, const THRESHOLDS& thresholds = {});

// The metrics CSV: its header line, and a station's rows.
constexpr const char* metrics_header = "target,start,end,metricName,value\n";
std::string metrics_rows(const STATION_QC& station);

// A channel's PSD windows of one day (every day when `day` is absent),
// header included; and its PDF, header included.
std::string psd_csv(const CHANNEL_QC& channel, std::optional<int64_t> day);
std::string pdf_csv(const CHANNEL_QC& channel);

// A station as JSON: every channel's days and its PPSD's mode, median and
// window count per period bin; the campaign is {"days": ..., "stations": [...]}.
nlohmann::ordered_json station_json(const STATION_QC& station);
nlohmann::ordered_json campaign_json(const std::vector<STATION_QC>& stations, int64_t first_day, int64_t last_day);
// The same document from the stations' JSON as station_json made it.
nlohmann::ordered_json campaign_json(const std::vector<nlohmann::ordered_json>& stations, int64_t first_day,
                                     int64_t last_day);

// The day 2025-12-22 names (days since 1970-01-01); false when `text` is
// not YYYY-MM-DD.
bool day_of_text(const std::string& text, int64_t& day);

// A station's saved result (its STA_qc.json, as station_json wrote it) read
// back: the STATION_QC holds everything the campaign's tables, summary and
// picture take from a station (codes, rates, units, every day's metrics,
// the errors; not the PPSD's histogram, whose mode and median are in the
// JSON kept beside it), so that a campaign run in parts is joined from its
// stations' folders into the very files one run writes. False, with
// `error` saying what is wrong, when the JSON is not a station's result.
struct SAVED_STATION {
    STATION_QC station;
    nlohmann::ordered_json json;
};
bool read_station_json(const nlohmann::ordered_json& json, SAVED_STATION& saved, std::string& error);

}  // namespace vesk::qc

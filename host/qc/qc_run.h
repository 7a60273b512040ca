// A campaign's quality: its stations' channels, day by day, with their
// PPSDs. The recordings are grouped and their channels named as vesk convert
// does (a conversion's plan), each station is read by itself, stations run
// on a pool of threads and their results are put back in station order, so
// that what is written never depends on the thread count. A station's
// result holds everything its own files and the campaign's tables need of
// it: a campaign split into parts joins its stations' results in station
// order.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "day_metrics.h"
#include "ppsd.h"
#include "seed_names.h"
#include "station_plan.h"

namespace vesk::qc {

// One PPSD window: its start and its smoothed dB per period bin.
struct WINDOW_PSD {
    int64_t start_us = 0;
    std::vector<float> db;
};

struct CHANNEL_QC {
    streams::STREAM_NAME name;
    std::string target;       // N.S.L.C.Q as ISPAQ names it, quality D
    double rate_hz = 0;       // of its first samples; 0 when it has none
    bool acceleration = false; // densities through a response, in dB re 1 (m/s^2)^2/Hz; else counts^2/Hz
    std::vector<DAY_METRICS> days;  // every day of the campaign, in order
    PPSD_HISTOGRAM ppsd;            // over every window of every day
    std::vector<WINDOW_PSD> windows;
};

struct STATION_QC {
    std::string code;
    std::vector<CHANNEL_QC> channels;  // in the plan's order of the station's streams
    std::vector<std::string> errors;   // reads that failed ("FILE: reason")
};

// The response of a channel on a day, when one is known.
using RESPONSE_OF = std::function<std::optional<PSD_RESPONSE>(const streams::STREAM_NAME& name, int64_t day)>;

struct QC_OPTIONS {
    int64_t start_us = mseed::earliest_record_us;  // the samples read: at or after start_us ...
    int64_t end_us = mseed::latest_record_us;      // ... and at or before end_us
    int64_t first_day = 0, last_day = -1;          // the campaign's days (campaign_days)
    bool zero_fill = false;  // windows with gaps filled with zeros (ObsPy's default) instead of left out
    int jobs = 1;
    RESPONSE_OF responses;   // may be empty
    double window_s = ppsd_window_s;  // the PPSD window; shorter only in tests
};

// The UTC days a campaign covers: those of the window when both ends are
// given, else from the first to the last day the plan's streams touch,
// within the window. first > last when there are none.
std::pair<int64_t, int64_t> campaign_days(const mseed::CONVERT_PLAN& plan, int64_t start_us, int64_t end_us,
                                          bool start_given, bool end_given);

// The quality of one station of the plan.
STATION_QC station_qc(const mseed::CONVERT_PLAN& plan, int station, const QC_OPTIONS& options);

// Every station, on options.jobs threads; `progress` (may be empty) is
// told on the calling thread the stations done. `stop` ends the run
// between stations.
std::vector<STATION_QC> campaign_qc(const mseed::CONVERT_PLAN& plan, const QC_OPTIONS& options,
                                    const std::function<void(int64_t done, int64_t total)>& progress,
                                    const std::atomic<bool>* stop = nullptr);

}  // namespace vesk::qc

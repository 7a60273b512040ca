// Rows of an availability picture.
#include "availability_rows.h"

#include <algorithm>

namespace vesk::scan {

namespace {

// The reach is tested before the kind of time, so a counted-back block that the plug-in also
// misses comes out as past_reach, not questionable. `damaged` never comes from here: station_row
// makes that stretch itself, as no run stands for it.
STRETCH_KIND kind_of(const BLOCK_RUN& run) {
    if (run.past_reach) return STRETCH_KIND::past_reach;
    if (run.time != BLOCK_TIME::stored) return STRETCH_KIND::questionable;
    return STRETCH_KIND::data;
}

AVAILABILITY_ROW station_row(const STATION_REPORT& station, std::size_t report, int channel) {
    AVAILABILITY_ROW row;
    row.report = report;
    row.station = station.station;
    row.channel = channel;
    // Stretches of the other kinds wait here and are appended after the loop, since the order in
    // row.stretches is the order of drawing and data must lie underneath.
    std::vector<STRETCH> others;
    for (const FILE_SUMMARY* file : station.files) {
        if (!file->has_time) {
            row.untimed_files += file->blocks > 0;
            continue;
        }
        for (const BLOCK_RUN& run : file->runs) {
            // Channel 0 lets every run through. For channel 3, a run of 2 channels is skipped and
            // leaves a hole in that row.
            if (run.channels < channel) continue;
            const STRETCH stretch{run.start_us, run.end_us(), kind_of(run)};
            (stretch.kind == STRETCH_KIND::data ? row.stretches : others).push_back(stretch);
        }
        // The walk ended after the last block it read: what was lost lies
        // after it, a minute of it at least.
        if (file->damaged() && !file->runs.empty() && file->runs.back().channels >= channel)
            others.push_back({file->runs.back().end_us(), file->runs.back().end_us() + block_micros,
                              STRETCH_KIND::damaged});
    }
    row.stretches.insert(row.stretches.end(), others.begin(), others.end());
    // A channel's breaks are computed anew: a run without the channel leaves a gap in the
    // channel's stream where the station's stream goes on.
    row.breaks = channel == 0 ? station.breaks : station.channel_breaks(channel);
    return row;
}

}  // namespace

AVAILABILITY availability_rows(const ARCHIVE_SCAN& scan, bool channel_rows) {
    std::vector<const STATION_REPORT*> stations;
    for (const STATION_REPORT& station : scan.stations) stations.push_back(&station);
    return availability_rows(stations, channel_rows);
}

AVAILABILITY availability_rows(const std::vector<const STATION_REPORT*>& stations, bool channel_rows) {
    AVAILABILITY availability;
    for (std::size_t report = 0; report < stations.size(); ++report) {
        const STATION_REPORT& station = *stations[report];
        // The set is sorted, so its last element is the largest count: a station seen with 2 and 4
        // channels gets rows 1 to 4. No channels at all gives the single row 0.
        const int channels = station.channels.empty() ? 0 : *station.channels.rbegin();
        if (!channel_rows || channels == 0) {
            availability.rows.push_back(station_row(station, report, 0));
            continue;
        }
        for (int channel = 1; channel <= channels; ++channel)
            availability.rows.push_back(station_row(station, report, channel));
    }
    for (const AVAILABILITY_ROW& row : availability.rows) {
        for (const STRETCH& stretch : row.stretches) {
            // `timed` also marks whether a stretch was seen before: the first one sets both ends,
            // so the initial 0 never enters the minimum or maximum.
            availability.start_us = availability.timed ? std::min(availability.start_us, stretch.start_us) : stretch.start_us;
            availability.end_us = availability.timed ? std::max(availability.end_us, stretch.end_us) : stretch.end_us;
            availability.timed = true;
        }
    }
    return availability;
}

AVAILABILITY availability_within(const AVAILABILITY& availability, int64_t start_us, int64_t end_us) {
    AVAILABILITY within;
    within.timed = true;
    within.windowed = true;
    within.start_us = start_us;
    within.end_us = end_us;
    for (const AVAILABILITY_ROW& row : availability.rows) {
        AVAILABILITY_ROW cut = row;
        cut.stretches.clear();
        cut.breaks.clear();
        // A stretch that only touches the window is dropped. With a window of [100, 200), a
        // stretch 50 to 100 goes and one of 150 to 250 becomes 150 to 200.
        for (const STRETCH& stretch : row.stretches)
            if (stretch.end_us > start_us && stretch.start_us < end_us)
                cut.stretches.push_back({std::max(stretch.start_us, start_us), std::min(stretch.end_us, end_us), stretch.kind});
        for (const STREAM_BREAK& b : row.breaks) {
            // Kept when any of it lies in the window, its marks reaching
            // to the window's edges at most.
            if (b.end_us < start_us || b.start_us >= end_us) continue;
            STREAM_BREAK kept = b;
            // std::clamp needs its lower bound not above its upper one, so the caller must give a
            // window whose end is not before its start.
            kept.start_us = std::clamp(b.start_us, start_us, end_us);
            kept.end_us = std::clamp(b.end_us, start_us, end_us);
            cut.breaks.push_back(kept);
        }
        within.rows.push_back(std::move(cut));
    }
    return within;
}

}  // namespace vesk::scan

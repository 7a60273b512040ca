// Rows of an availability picture.
#include "availability_rows.h"

#include <algorithm>

namespace vesk::scan {

namespace {

STRETCH_KIND kind_of(const BLOCK_RUN& run) {
    if (run.past_reach) return STRETCH_KIND::past_reach;
    if (run.time != BLOCK_TIME::stored) return STRETCH_KIND::questionable;
    return STRETCH_KIND::data;
}

AVAILABILITY_ROW station_row(const STATION_REPORT& station, int channel) {
    AVAILABILITY_ROW row;
    row.station = station.station;
    row.channel = channel;
    std::vector<STRETCH> others;
    for (const FILE_SUMMARY* file : station.files) {
        if (!file->has_time) {
            row.untimed_files += file->blocks > 0;
            continue;
        }
        for (const BLOCK_RUN& run : file->runs) {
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
    row.breaks = channel == 0 ? station.breaks : station.channel_breaks(channel);
    return row;
}

}  // namespace

AVAILABILITY availability_rows(const ARCHIVE_SCAN& scan, bool channel_rows) {
    AVAILABILITY availability;
    for (const STATION_REPORT& station : scan.stations) {
        const int channels = station.channels.empty() ? 0 : *station.channels.rbegin();
        if (!channel_rows || channels == 0) {
            availability.rows.push_back(station_row(station, 0));
            continue;
        }
        for (int channel = 1; channel <= channels; ++channel)
            availability.rows.push_back(station_row(station, channel));
    }
    for (const AVAILABILITY_ROW& row : availability.rows) {
        for (const STRETCH& stretch : row.stretches) {
            availability.start_us = availability.timed ? std::min(availability.start_us, stretch.start_us) : stretch.start_us;
            availability.end_us = availability.timed ? std::max(availability.end_us, stretch.end_us) : stretch.end_us;
            availability.timed = true;
        }
    }
    return availability;
}

}  // namespace vesk::scan

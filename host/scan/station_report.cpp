// Stations of an archive and the continuity of their blocks.
#include "station_report.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "seed_names.h"

namespace vesk::scan {

namespace fs = std::filesystem;

namespace {

// A timed run of a station, with the station's index of its file.
struct PLACED_RUN {
    // Points into the runs of a FILE_SUMMARY, so the summaries must outlive it and their runs must
    // not be resized meanwhile.
    const BLOCK_RUN* run;
    std::size_t file;
};

// Timed files come before the others, by earliest start, and the path settles ties, so the result
// does not depend on the order the files came in. The timed test must come first: an untimed
// file's start would say nothing about its place.
bool earlier(const FILE_SUMMARY* a, const FILE_SUMMARY* b) {
    const bool a_timed = a->has_time && !a->runs.empty();
    const bool b_timed = b->has_time && !b->runs.empty();
    if (a_timed != b_timed) return a_timed;
    if (a_timed && a->start_us() != b->start_us()) return a->start_us() < b->start_us();
    return a->path < b->path;
}

// Where the sample rate or the channel count change between consecutive runs.
void find_changes(const std::vector<PLACED_RUN>& runs, STATION_REPORT& report) {
    for (std::size_t i = 1; i < runs.size(); ++i) {
        const PLACED_RUN& before = runs[i - 1];
        const PLACED_RUN& next = runs[i];
        // The two tests are separate because both values can change at one boundary, which then
        // gives two entries with the same time and file.
        if (next.run->frames != before.run->frames)
            report.changes.push_back({streams::STEP::rate_change, next.run->start_us, next.file,
                                      before.run->frames, next.run->frames, before.run->channels,
                                      next.run->channels});
        if (next.run->channels != before.run->channels)
            report.changes.push_back({streams::STEP::channels_change, next.run->start_us, next.file,
                                      before.run->frames, next.run->frames, before.run->channels,
                                      next.run->channels});
    }
}

// Where consecutive runs break in time. Each run is compared with the run
// that reaches furthest so far, so that a file lying inside another one's
// time shows as an overlap and not as a gap after it.
std::vector<STREAM_BREAK> find_breaks(const std::vector<PLACED_RUN>& runs) {
    std::vector<STREAM_BREAK> breaks;
    const PLACED_RUN* furthest = nullptr;
    for (const PLACED_RUN& next : runs) {
        if (furthest != nullptr) {
            // Continuity in time alone, with the tolerance of the blocks before.
            streams::STREAM_CLOCK clock;
            const BLOCK_RUN& last = *furthest->run;
            // The clock is given the last block of the furthest run, and classify below gets that
            // run's own frames and channels for the next block, so a change of shape cannot hide a
            // gap or an overlap.
            clock.add(last.last_start_us, last.frames, last.channels);
            const streams::STEP step = clock.classify(next.run->start_us, last.frames, last.channels);
            if (step == streams::STEP::gap)
                breaks.push_back({step, last.end_us(), next.run->start_us, furthest->file, next.file});
            // The overlap ends where the first of the two runs ends: a run from 120 to 180 inside
            // one from 0 to 600 gives 120 to 180.
            if (step == streams::STEP::overlap)
                breaks.push_back({step, next.run->start_us, std::min(last.end_us(), next.run->end_us()),
                                  furthest->file, next.file});
        }
        // Only a run that ends strictly later takes over, so of two runs with the same end the
        // first stays the one compared with.
        if (furthest == nullptr || next.run->end_us() > furthest->run->end_us()) furthest = &next;
    }
    return breaks;
}

// The timed runs of a station's files in their order, those of at least
// `channels` channels.
std::vector<PLACED_RUN> timed_runs(const std::vector<const FILE_SUMMARY*>& files, int channels) {
    std::vector<PLACED_RUN> timed;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (!files[f]->has_time) continue;
        for (const BLOCK_RUN& run : files[f]->runs)
            if (run.channels >= channels) timed.push_back({&run, f});
    }
    return timed;
}

// Time covered by at least one run.
int64_t covered_us(std::vector<PLACED_RUN> runs) {
    // The runs are taken by value because this sort by start would otherwise upset the file order
    // that find_changes and find_breaks work in.
    std::sort(runs.begin(), runs.end(),
              [](const PLACED_RUN& a, const PLACED_RUN& b) { return a.run->start_us < b.run->start_us; });
    int64_t covered = 0;
    int64_t reached = INT64_MIN;
    for (const PLACED_RUN& placed : runs) {
        // Only the part beyond what is already reached counts: runs of 0 to 60 and 30 to 90 add 60
        // and then 30, so 90 in all. The sort by start is what makes one running end enough.
        const int64_t start = std::max(placed.run->start_us, reached);
        if (placed.run->end_us() > start) covered += placed.run->end_us() - start;
        reached = std::max(reached, placed.run->end_us());
    }
    return covered;
}

}  // namespace

STATION_REPORT station_report(std::string station, std::vector<const FILE_SUMMARY*> files) {
    STATION_REPORT report;
    report.station = std::move(station);
    // The sort must come before any run is placed, because the file numbers in breaks and changes
    // are positions in this order.
    std::stable_sort(files.begin(), files.end(), earlier);
    report.files = std::move(files);

    // This loop takes in untimed files too: their blocks, sample counts and channel counts are
    // reported although they have no part in the span, the breaks or the covered time.
    for (const FILE_SUMMARY* file : report.files) {
        report.blocks += file->blocks;
        for (const BLOCK_RUN& run : file->runs) {
            report.frames.insert(run.frames);
            report.channels.insert(run.channels);
        }
    }
    const std::vector<PLACED_RUN> timed = timed_runs(report.files, 0);
    for (const PLACED_RUN& placed : timed) {
        report.start_us = report.timed ? std::min(report.start_us, placed.run->start_us) : placed.run->start_us;
        report.end_us = report.timed ? std::max(report.end_us, placed.run->end_us()) : placed.run->end_us();
        report.timed = true;
    }
    find_changes(timed, report);
    report.breaks = find_breaks(timed);
    report.recorded_us = covered_us(timed);
    return report;
}

std::string station_of(const std::string& path, STATION_FROM from) {
    const fs::path file(path);
    if (from == STATION_FROM::folder) {
        // The path is made absolute first so that a bare file name still has a folder to be named
        // after. If that fails, the folder as written in the path is used.
        std::error_code error;
        fs::path folder = fs::absolute(file, error).parent_path();
        if (error) folder = file.parent_path();
        return folder.filename().string();
    }
    return streams::station_from_path(path);
}

std::vector<STREAM_BREAK> STATION_REPORT::channel_breaks(int channel) const {
    // Computed at each call from `files`, so the summaries must still be alive. File numbers in
    // the result index the same `files` as those in `breaks`.
    return find_breaks(timed_runs(files, channel));
}

std::size_t STATION_REPORT::count_breaks(streams::STEP kind) const {
    return static_cast<std::size_t>(
        std::count_if(breaks.begin(), breaks.end(), [kind](const STREAM_BREAK& b) { return b.kind == kind; }));
}

std::vector<STATION_REPORT> group_stations(const std::vector<FILE_SUMMARY>& files, STATION_FROM from) {
    // The map gives the stations their order by name. The reports keep pointers into `files`, so
    // the caller must keep that vector alive and unchanged for as long as the stations are used.
    std::map<std::string, std::vector<const FILE_SUMMARY*>> by_station;
    for (const FILE_SUMMARY& file : files)
        if (file.recording()) by_station[station_of(file.path, from)].push_back(&file);
    std::vector<STATION_REPORT> stations;
    for (auto& [station, members] : by_station) stations.push_back(station_report(station, std::move(members)));
    return stations;
}

}  // namespace vesk::scan

// What the server serves: the recordings under its paths, read by their
// heads as vesk scan reads them, grouped into stations, their streams named
// as vesk convert names them, and every stretch of continuous samples each
// stream holds. Dataselect, station and availability answers are all
// computed from one index, so availability lists exactly what dataselect
// returns. An index is never changed once built: a refresh builds a new one
// and requests keep the one they started with.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive_scan.h"
#include "seed_names.h"
#include "station_plan.h"

namespace vesk::serve {

// One block of a station as the conversion reads it: only blocks whose
// samples can be written, in the order the conversion feeds them (files in
// start order, blocks in file order).
struct INDEX_BLOCK {
    int64_t time_us = 0;
    int32_t frames = 0;  // samples per channel in its 60 s
    int channels = 0;
    bool questionable = false;  // its time was counted, not stored
};

// A stretch of one stream's samples that the converter writes as one
// segment: blocks first_block to last_block of its station (the stream's
// channel in each), between which no gap, overlap, rate or channel-count
// change falls.
struct INDEX_SPAN {
    std::size_t first_block = 0, last_block = 0;  // into INDEX_STATION::blocks, inclusive
    int64_t start_us = 0;  // its first sample
    int64_t end_us = 0;    // just after its last sample
    int32_t frames = 0;    // the rate is frames / 60 Hz
    int64_t samples = 0;
};

// The part of a span within [start_us, end_us] (both inclusive): its first
// sample is the first at or after start_us, its last the last at or before
// end_us, exactly as dataselect cuts. `samples` is 0 when none falls inside.
struct CLIPPED_SPAN {
    int64_t start_us = 0;  // the first sample
    int64_t end_us = 0;    // just after the last sample
    int64_t samples = 0;
};

struct INDEX_STREAM {
    streams::STREAM_NAME name;
    int station = 0;      // into SERVE_INDEX::stations
    int plan_stream = 0;  // into the station's plan streams
    std::vector<INDEX_SPAN> spans;  // in the order the conversion writes them
    int64_t updated_us = 0;  // the latest modification time of the files holding it

    int64_t start_us() const;  // of its first span by time (0 without spans)
    int64_t end_us() const;    // the latest span end
};

struct INDEX_STATION {
    std::string network, code;
    std::shared_ptr<const mseed::CONVERT_PLAN> plan;  // its files and streams, one station
    std::vector<INDEX_BLOCK> blocks;
    std::vector<int> streams;  // into SERVE_INDEX::streams, by location and channel
    int64_t start_us = 0, end_us = 0;  // of its data
    int64_t updated_us = 0;
};

// A file under the paths that holds nothing to serve, and why ("not a
// recording: a miniSEED file", "cannot be read: ...", "no block carries a
// valid time").
struct LEFT_OUT_FILE {
    std::string path;
    std::string reason;
};

struct SERVE_INDEX {
    std::vector<INDEX_STATION> stations;  // by network and station code
    std::vector<INDEX_STREAM> streams;    // by network, station, location, channel
    std::vector<LEFT_OUT_FILE> left_out;
    scan::ARCHIVE_SCAN scan;              // the heads of every file, as vesk scan reports them
    int64_t built_us = 0;                 // when the index was built
    std::string names_error;              // the names given do not fit the recordings (as convert's usage error)

    const INDEX_STATION& station_of(const INDEX_STREAM& stream) const { return stations[stream.station]; }
};

// The part of `span` (a span of `station`) within [start_us, end_us].
CLIPPED_SPAN clip_span(const INDEX_STATION& station, const INDEX_SPAN& span, int64_t start_us, int64_t end_us);

// How an index is made from the paths.
struct INDEX_OPTIONS {
    std::vector<std::string> paths;
    streams::NAME_OPTIONS names;
    scan::STATION_FROM station_from = scan::STATION_FROM::file_name;
    int jobs = 1;  // files read at once
};

// Builds the index of what `options` names. Files that cannot be served are
// listed in left_out; names that do not fit the recordings (--channels of
// the wrong length) are told in names_error.
std::shared_ptr<const SERVE_INDEX> build_index(const INDEX_OPTIONS& options);

// The index the server answers from, rebuilt when files appear, grow,
// shrink or change under the paths.
class INDEX_HOLDER {
public:
    explicit INDEX_HOLDER(INDEX_OPTIONS options);

    std::shared_ptr<const SERVE_INDEX> current() const;
    // Looks for changed files (by size and modification time) and rebuilds
    // the index when there are; true when it did.
    bool refresh();

private:
    INDEX_OPTIONS options_;
    mutable std::mutex mutex_;
    std::shared_ptr<const SERVE_INDEX> index_;
    std::vector<std::pair<std::string, std::pair<int64_t, int64_t>>> seen_;  // path, size, mtime

    decltype(seen_) look() const;
};

}  // namespace vesk::serve

// What the server serves: the recordings under its paths, read by their
// heads as vesk scan reads them, grouped into stations, their streams named
// as vesk convert names them, and every stretch of continuous samples each
// stream holds. Dataselect, station and availability answers are all
// computed from one index, so availability lists exactly what dataselect
// returns. An index is never changed once built: a change builds a new one
// (from the files' summaries, reading no recording) and requests keep the
// one they started with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive_scan.h"
#include "indexed_files.h"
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
    std::vector<std::string> paths;       // the paths served, as given: what answers name files relative to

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
    // The index's database, kept between runs and shared with other
    // processes; empty: the index lives in memory only.
    std::string index_file;
    bool replace_foreign = false;  // the file may be made anew whatever it holds (vesk's own cache)
};

// The modification time of a file in microseconds since the epoch.
using MODIFIED_TIME = std::function<int64_t(const std::string& path)>;

// Builds the index of a scan's files, reading no recording (`modified_us`
// tells when each file was written; null: as the system says now). Files
// that cannot be served are listed in left_out; names that do not fit the
// recordings (--channels of the wrong length) are told in names_error.
std::shared_ptr<const SERVE_INDEX> build_index(scan::ARCHIVE_SCAN scan, const INDEX_OPTIONS& options,
                                               MODIFIED_TIME modified_us);

// Reads the heads of what `options` names and builds its index in memory.
std::shared_ptr<const SERVE_INDEX> build_index(const INDEX_OPTIONS& options);

// The index the server answers from, kept in the index's database when
// there is one, and brought up to date as files appear, grow, change or
// vanish under the paths.
class INDEX_HOLDER {
public:
    // Opens the database (when options.index_file names one), takes what
    // it holds and looks at every file, reading only what changed. Where no
    // database can be kept, the index lives in memory and notes() says why.
    explicit INDEX_HOLDER(INDEX_OPTIONS options);
    ~INDEX_HOLDER();

    std::shared_ptr<const SERVE_INDEX> current() const;
    // Lines to tell the user: the database made anew, or none kept.
    const std::vector<std::string>& notes() const { return notes_; }
    // What the first look at the files did.
    const index::UPDATE_REPORT& start_report() const { return start_report_; }
    // Whether the database is kept (false: memory only).
    bool persistent() const;
    const std::string& index_file() const;

    // Looks at every file again; true when something changed.
    bool refresh();
    // Watches the paths for changes until `stopping` answers true (looked at
    // about every second), taking them into the index as they come.
    void watch(const std::function<bool()>& stopping);

private:
    void rebuild();

    INDEX_OPTIONS options_;
    std::unique_ptr<index::INDEXED_FILES> files_;  // used by one thread at a time
    std::mutex files_mutex_;
    mutable std::mutex mutex_;
    std::shared_ptr<const SERVE_INDEX> index_;
    std::vector<std::string> notes_;
    index::UPDATE_REPORT start_report_;
};

}  // namespace vesk::serve

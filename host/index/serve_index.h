// What the server serves: the recordings under its paths, read by their
// heads as vesk scan reads them, grouped into stations, their streams named
// as vesk convert names them, and every stretch of continuous samples each
// stream holds. Dataselect, station and availability answers are all
// computed from one index, so availability lists exactly what dataselect
// returns. An index is never changed once built: a change builds a new one
// (from the files' summaries, reading no recording, taking from the one
// before the stations the change did not touch) and requests keep the one
// they started with.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "archive_scan.h"
#include "file_summary.h"
#include "indexed_files.h"
#include "seed_names.h"
#include "station_blocks.h"
#include "station_plan.h"
#include "station_report.h"

namespace vesk::serve {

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
    STATION_BLOCKS blocks;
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

// One station of the files as vesk scan groups them, with its report.
// Made once and shared by the indexes that follow while none of its files
// change.
struct SCANNED_STATION {
    std::vector<std::shared_ptr<const scan::FILE_SUMMARY>> files;  // its recordings, by path
    scan::STATION_REPORT report;  // of `files`, pointing into their summaries
};

// The files under the paths as vesk scan groups and reports them, what the
// page's station list and pictures tell of them.
struct SERVED_SCAN {
    std::vector<std::shared_ptr<const SCANNED_STATION>> parts;  // by station
    std::vector<const scan::STATION_REPORT*> stations;  // the parts' reports, in the same order
};

// A station as an index made it from its files, kept for the index made
// after a change, which takes it as it is when the change touched none of
// its files: whether the names fit its recordings, what its plan leaves
// out, and the index's station it makes.
struct INDEX_GROUP {
    std::string code;
    std::string usage_error;              // the names given do not fit its recordings
    std::vector<LEFT_OUT_FILE> left_out;  // files its plan cannot convert
    int station = -1;                     // into SERVE_INDEX::stations; -1 when it makes none
};

struct SERVE_INDEX {
    std::vector<INDEX_STATION> stations;  // by network and station code
    std::vector<INDEX_STREAM> streams;    // by network, station, location, channel
    std::vector<LEFT_OUT_FILE> left_out;
    SERVED_SCAN scan;                     // the files' heads, as vesk scan reports them
    int64_t built_us = 0;                 // when the index was built
    std::string names_error;              // the names given do not fit the recordings (as convert's usage error)
    std::vector<std::string> paths;       // the paths served, as given: what answers name files relative to
    // What it was made of, for the index made after a change.
    std::vector<INDEX_GROUP> groups;      // by code, those that make no station too
    std::vector<LEFT_OUT_FILE> unserved;  // files that are no recording, cannot be read or hold no valid time, by path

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
// tells when each file was written). Files
// that cannot be served are listed in left_out; names that do not fit the
// recordings (--channels of the wrong length) are told in names_error.
std::shared_ptr<const SERVE_INDEX> build_index(scan::ARCHIVE_SCAN scan, const INDEX_OPTIONS& options,
                                               MODIFIED_TIME modified_us);

// A file added, changed or gone: its summary as it is now, or null when it
// is gone.
struct CHANGED_FILE {
    std::string path;
    std::shared_ptr<const scan::FILE_SUMMARY> summary;
};

// The index after a change, made from `previous` (an index made with the
// same options, or an empty one): `changed` names each file added, changed
// or gone since, once; `errors` are the paths that could not be searched.
// Only the stations holding a changed file are made anew; the others, and
// the summaries of files that did not change, are taken from `previous`.
// It is the index build_index makes of the same files.
std::shared_ptr<const SERVE_INDEX> update_index(const SERVE_INDEX& previous, const std::vector<CHANGED_FILE>& changed,
                                                std::vector<scan::PATH_ERROR> errors, const INDEX_OPTIONS& options,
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
    std::vector<std::string> last_changed_;  // the files the last rebuilds took in, for the watch
    index::UPDATE_REPORT start_report_;
};

}  // namespace vesk::serve

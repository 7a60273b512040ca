// The plan of a conversion: the recordings grouped into stations, each
// station's files in order of their start time (whatever the order given),
// and the streams they hold: one per SEED name, with the UTC days they
// touch. Made from the block heads alone, before any sample is read: read
// from the files, or from what an index already knows of them (their rows).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "recording/block_walk.h"
#include "recording/recording_reader.h"
#include "seed_names.h"

namespace vesk::mseed {

// Record times that miniSEED 2 readers take: from 1900-01-01 up to the end
// of the year 9999 (the four digits of an SDS year).
constexpr int64_t earliest_record_us = int64_t{-2208988800} * 1000000;
constexpr int64_t latest_record_us = int64_t{253402300800} * 1000000;

// Why a block holds nothing that can be written, or empty when it can be.
std::string unwritable_block(int channels, int32_t frames, int64_t time_us);

// The name under which the recordings' file layer opens the file at `path`
// (the tool's text). On Windows that layer takes ANSI text: the full path
// in the ANSI code page, or the file's short (8.3) path where the code page
// cannot spell it or it is longer than 259 characters; empty, with `error`
// saying why, when neither can name the file. Elsewhere the path itself.
std::string reading_name(const std::string& path, std::string& error);

// The blocks of a row whose samples can be written (unwritable_block),
// [first, end) by index in the file; empty (first == end) when none can.
// Those of one row lie together: its blocks share their shape and their
// times rise.
std::pair<int64_t, int64_t> writable_blocks(const BLOCK_ROW& row);

// The writable blocks of a row that may hold samples at or after start_us
// and at or before end_us: those neither wholly before nor wholly after.
// At either end one may still hold none, where the window falls between
// two of its samples.
std::pair<int64_t, int64_t> window_blocks(const BLOCK_ROW& row, int64_t start_us, int64_t end_us);

struct PLANNED_FILE {
    std::string path;
    int64_t size = 0;
    bool has_time = false;
    int64_t start_us = 0;  // the first block's time, counted back when untimed
    int64_t blocks = 0;    // whole blocks
    std::string error;     // why nothing of it is converted, when nothing is
    int station = -1;
    // Every whole block as rows, in file order, and why and at which head
    // the walk over its blocks ended (WALK_END::none when not told): when
    // rows_known, the conversion reads only the blocks it needs.
    bool rows_known = false;
    std::vector<BLOCK_ROW> rows;
    WALK_END end = WALK_END::none;
    int64_t end_position = 0;
};

struct PLANNED_STREAM {
    streams::STREAM_NAME name;
    int station = 0;
    std::set<int64_t> days;  // UTC days holding its samples
};

struct PLANNED_STATION {
    std::string code;
    std::vector<int> files;    // into CONVERT_PLAN::files, in start order
    std::vector<int> streams;  // into CONVERT_PLAN::streams, as first met
    // The stream of each channel of blocks with a channel count and a
    // number of samples per block; -1 for a channel left out (see
    // keep_streams).
    std::map<std::pair<int, int32_t>, std::vector<int>> stream_of_channel;
};

struct CONVERT_PLAN {
    std::vector<PLANNED_FILE> files;  // in the order given
    std::vector<PLANNED_STATION> stations;  // by station code
    std::vector<PLANNED_STREAM> streams;    // station by station
    int64_t total_bytes = 0;
};

// Plans the conversion of `paths`, reading the heads of every file once;
// the plan knows each file's rows. False, with `usage_error` set, when the
// names given do not fit the recordings (a station code that cannot be
// made, --channels of the wrong length or naming one code twice). A file
// that cannot be read is not a usage error: its PLANNED_FILE says why.
bool plan_conversion(const std::vector<std::string>& paths, const streams::NAME_OPTIONS& names, CONVERT_PLAN& plan,
                     std::string& usage_error);

// The same plan from files whose facts are known (an index's): each one
// readable with its path, size, has_time, start_us, blocks and rows (and
// its walk's end when known), or with `error` saying why it cannot be
// read. Reads no recording, unless a readable file's rows are not known.
// The plan is the one plan_conversion makes of the same files.
bool plan_from_files(std::vector<PLANNED_FILE> files, const streams::NAME_OPTIONS& names, CONVERT_PLAN& plan,
                     std::string& usage_error);

// The plan with only the streams `wanted` (by index into plan.streams):
// the others keep their place in `streams` but are fed nothing and written
// nowhere.
CONVERT_PLAN keep_streams(const CONVERT_PLAN& plan, const std::vector<bool>& wanted);

// The same for a window, [start_us, end_us]: of the files whose rows are
// known, only those with a block that may hold samples of it are kept, so
// that a window's plan costs what the window holds, not the station's
// history. It converts to the same records.
CONVERT_PLAN keep_streams(const CONVERT_PLAN& plan, const std::vector<bool>& wanted, int64_t start_us,
                          int64_t end_us);

}  // namespace vesk::mseed

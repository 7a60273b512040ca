// A scan of an archive of recordings: the files found under the paths, what
// each holds, and the stations they make.
#pragma once

#include <string>
#include <vector>

#include "archive_files.h"
#include "file_summary.h"
#include "station_report.h"

namespace vesk::scan {

struct ARCHIVE_SCAN {
    ARCHIVE_FILES found;
    std::vector<FILE_SUMMARY> files;       // in the order of found.files
    std::vector<STATION_REPORT> stations;  // sorted by station; they point into `files`

    ARCHIVE_SCAN() = default;
    ARCHIVE_SCAN(const ARCHIVE_SCAN&) = delete;  // the stations point into the files
    ARCHIVE_SCAN& operator=(const ARCHIVE_SCAN&) = delete;
    ARCHIVE_SCAN(ARCHIVE_SCAN&&) = default;  // moved vectors keep their elements in place
    ARCHIVE_SCAN& operator=(ARCHIVE_SCAN&&) = default;

    // Whether every path could be searched and every file read.
    bool all_read() const;
};

// Finds the recordings under `paths` and reads their heads with `jobs`
// threads; the result does not depend on `jobs`.
ARCHIVE_SCAN scan_archive(const std::vector<std::string>& paths, STATION_FROM from, int jobs);

}  // namespace vesk::scan

// Scanning an archive.
#include "archive_scan.h"

namespace vesk::scan {

bool ARCHIVE_SCAN::all_read() const {
    if (!found.errors.empty()) return false;
    for (const FILE_SUMMARY& file : files)
        if (!file.readable()) return false;
    return true;
}

ARCHIVE_SCAN scan_archive(const std::vector<std::string>& paths, STATION_FROM from, int jobs) {
    ARCHIVE_SCAN scan;
    scan.found = find_recordings(paths);
    scan.files = summarize_files(scan.found.files, jobs);
    // The stations point into scan.files, so the files must be complete before they are grouped,
    // and the vector must not grow or be reordered afterwards.
    scan.stations = group_stations(scan.files, from);
    return scan;
}

}  // namespace vesk::scan

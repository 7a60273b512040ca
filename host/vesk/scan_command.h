// `vesk scan`: what a whole archive of recordings holds, station by station,
// from the block heads alone: time spans, gaps and overlaps, rates and
// channel counts, questionable times, damaged and untimed files, files past
// the plug-in's reach and files the plug-in skips; as text, as JSON, and as
// an availability picture.
#pragma once

#include <string>
#include <vector>

#include "station_report.h"

namespace vesk::tool {

struct SCAN_OPTIONS {
    std::vector<std::string> paths;
    bool json = false;
    bool gaps_only = false;
    scan::STATION_FROM station_from = scan::STATION_FROM::file_name;
    int jobs = 0;              // threads reading files; 0: one per core
    std::string picture;       // PNG, SVG or PDF by its extension; empty: none
    bool channel_rows = false; // one picture row per station and channel
    int width = 1200;          // of the picture, in pixels (points for SVG and PDF)
    bool force = false;        // replace an existing picture
    std::string index_file;    // the index of the paths; empty: the default one
    std::vector<std::string> stations_files;  // station metadata, read and checked before the scan
};

// Scans, prints the report and draws the picture; answers the exit status:
// 0 when every file could be read, 1 when some could not (or the picture
// could not be written), 2 for a usage error.
int run_scan(const SCAN_OPTIONS& options);

}  // namespace vesk::tool

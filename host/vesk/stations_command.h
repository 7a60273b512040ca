// vesk stations: the station metadata the server would serve for a set of
// recordings, merged from what the recordings hold and what the user's
// station files say, with every finding about it: what a user checks and
// submits to a data centre.
#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "seed_names.h"
#include "station_report.h"

namespace vesk::tool {

struct STATIONS_OPTIONS {
    std::vector<std::string> paths;
    std::vector<std::string> stations_files;  // StationXML or station text, any number
    scan::STATION_FROM station_from = scan::STATION_FROM::file_name;
    streams::NAME_OPTIONS names;
    std::string format = "xml";  // xml or text
    std::string level;           // network, station, channel, response; empty: response (xml), channel (text)
    std::string output;          // the document's file; empty: standard output
    std::string report;          // the findings as CSV; empty: none
    bool force = false;          // replace existing output files
    std::string index_file;      // the index of the paths; empty: the default one
};

// Prints (or writes) the merged metadata and the findings; answers the exit
// status: 0 without errors among the findings, 1 with errors (or when a file
// cannot be read or written), 2 for a usage error.
int run_stations(const STATIONS_OPTIONS& options);

COMMAND add_stations_command(CLI::App& vesk);

}  // namespace vesk::tool

// vesk qc: a campaign's data quality day by day (MUSTANG's metrics and some
// of our own) and each channel's noise as ObsPy's PPSD makes it, against
// Peterson's models where --stations gives the channel's response.
#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "seed_names.h"
#include "window_options.h"

namespace vesk::tool {

struct QC_COMMAND_OPTIONS {
    std::vector<std::string> paths;     // recordings and folders of them
    std::vector<std::string> stations;  // --stations: StationXML or station text files
    std::string index_file;
    std::string output;                 // -o DIR
    std::string files_from;             // --files-from LIST: more recordings, one a line
    std::string part;                   // --part K/N: only task K's share of the stations, under -o
    bool join = false;                  // --join: the campaign's files from the stations' saved results in -o
    std::string format = "text";        // text, csv or json, on standard output
    bool zero_fill = false;
    bool force = false;
    int jobs = 0;                       // 0: the processors this process may use
    streams::NAME_OPTIONS names;
    WINDOW_TEXT window;
};

// Answers the exit status: 0, 1 when a file could not be read or an output
// not written, 2 for a usage error.
int run_qc(const QC_COMMAND_OPTIONS& options);

COMMAND add_qc_command(CLI::App& vesk);

}  // namespace vesk::tool

// vesk convert: recordings to a miniSEED 2 file or an SDS archive, with the
// stored counts, losslessly, on every core.
#pragma once

#include <string>
#include <vector>

#include "command.h"
#include "window_options.h"
#include "record_packer.h"
#include "seed_names.h"

namespace vesk::tool {

struct CONVERT_COMMAND_OPTIONS {
    std::vector<std::string> files;
    std::string files_from;  // --files-from: a file naming more recordings, one a line ("-": standard input)
    std::string index_file;  // the index to plan from; empty: the folders' default one, when there is one
    std::string output;       // -o: one file
    std::string archive;      // --sds
    bool force = false;
    bool append = false;
    bool json = false;
    int jobs = 0;             // 0: the processors this process may use
    streams::NAME_OPTIONS names;
    mseed::PACK_OPTIONS pack;
    WINDOW_TEXT window;       // --start and --end, UTC
    std::string part;         // --part K/N: only the stations of task K of N
    std::vector<std::string> stations_files;  // station metadata, read and checked before converting
};

// Runs a conversion and prints its report; answers the exit status: 0 when
// every file converted whole, 1 when a file could not be read or was cut
// short or an output could not be written, 2 for a usage error.
int run_convert(const CONVERT_COMMAND_OPTIONS& options);

COMMAND add_convert_command(CLI::App& vesk);

}  // namespace vesk::tool

// vesk index: builds the index of some paths, or brings it up to date.
#pragma once

#include <string>
#include <vector>

#include "command.h"

namespace vesk::tool {

struct INDEX_COMMAND_OPTIONS {
    std::vector<std::string> paths;
    std::string index_file;
    scan::STATION_FROM station_from = scan::STATION_FROM::file_name;
    int jobs = 0;  // 0: one per core
};

int run_index(const INDEX_COMMAND_OPTIONS& options);

COMMAND add_index_command(CLI::App& vesk);

}  // namespace vesk::tool

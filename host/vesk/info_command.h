// `vesk info`: what a recording holds, read without the plug-in, and what a
// trace output file holds.
#pragma once

#include <string>
#include <vector>

#include "recording_report.h"

namespace vesk::tool {

struct INFO_OPTIONS {
    bool json = false;
    std::vector<std::string> files;
};

// Prints the report; answers the exit status: 1 when a file could not be read.
int run_info(const INFO_OPTIONS& options);

}  // namespace vesk::tool

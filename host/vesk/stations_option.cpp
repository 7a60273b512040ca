// --stations FILE for the commands that take station metadata.
#include "stations_option.h"

#include <cstdio>

namespace vesk::tool {

// CLI11 writes the parsed values straight into `files`, so that vector must outlive the parse.
// TakeAll keeps repeated uses: `--stations a.xml --stations b.txt` leaves both names in `files`.
CLI::Option* add_stations_option(CLI::App* command, std::vector<std::string>& files, const std::string& use) {
    return command
        ->add_option("--stations", files,
                     "Station metadata, " + use +
                         ": StationXML (1.0 to 1.2) or the station service's text format; give it again for more "
                         "files")
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

bool load_stations_or_say(const std::vector<std::string>& files, metadata::STATION_METADATA& metadata) {
    std::string error;
    if (metadata.load(files, error)) return true;
    // The reason goes through %s, so a percent sign in a file name prints as it is.
    std::fprintf(stderr, "vesk: %s\n", error.c_str());
    return false;
}

}  // namespace vesk::tool

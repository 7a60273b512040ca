// vesk serve: a folder of recordings as FDSN web services (dataselect,
// station, availability), answered from the recordings as they lie.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command.h"
#include "record_packer.h"
#include "station_report.h"

namespace vesk::tool {

struct SERVE_OPTIONS {
    std::vector<std::string> paths;
    std::string listen = "127.0.0.1:8080";
    std::vector<std::string> stations_files;  // StationXML or station text, any number
    scan::STATION_FROM station_from = scan::STATION_FROM::file_name;
    streams::NAME_OPTIONS names;
    mseed::PACK_OPTIONS pack;
    int64_t max_samples = 1000000000;
    std::string cors_origin;
    int jobs = 0;  // 0: the processors this process may use
    std::string index_file;  // the index of the paths; empty: the default one
    std::vector<std::string> restricted;  // NET.STA.LOC.CHA patterns of channels that need a login
    std::string users_file;               // htdigest file of who may log in; empty: nobody
    int64_t nonce_lifetime_s = 300;       // how long a login challenge may be answered
};

int run_serve(const SERVE_OPTIONS& options);

COMMAND add_serve_command(CLI::App& vesk);

}  // namespace vesk::tool

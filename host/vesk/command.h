// One subcommand of vesk: its command line, added to the program's, and
// what runs it once the command line is parsed. Each command's file owns its
// options.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

#include "seed_names.h"
#include "station_report.h"

namespace vesk::tool {

struct COMMAND {
    CLI::App* app;
    std::function<int()> run;  // answers the exit status
};

COMMAND add_import_command(CLI::App& vesk);
COMMAND add_info_command(CLI::App& vesk);
COMMAND add_synth_command(CLI::App& vesk);
COMMAND add_describe_command(CLI::App& vesk);
COMMAND add_scan_command(CLI::App& vesk);

// The usage error convention: one line on stderr, exit status 2.
int usage_error(const std::string& text);

// A command that this build does not have (the Windows build lacks the
// commands built on Linux-only libraries): it takes any arguments and
// answers with one line on stderr, naming what does the work in this build
// when `instead` says, and exit status 2.
COMMAND add_unavailable_command(CLI::App& vesk, const std::string& name, const std::string& description,
                                const std::string& instead = "");

// --network, --station, --location and --channels, into `names`; check them
// with streams::check_names once parsed.
void add_name_options(CLI::App* command, streams::NAME_OPTIONS& names);

// --station-from stem|folder (file is taken for stem): where a file's
// station comes from when --station is not given.
void add_station_from_option(CLI::App* command, scan::STATION_FROM& from);

}  // namespace vesk::tool

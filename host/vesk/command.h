// One subcommand of vesk: its command line, added to the program's, and
// what runs it once the command line is parsed. Each command's file owns its
// options.
#pragma once

#include <CLI/CLI.hpp>
#include <functional>
#include <string>

namespace vesk::tool {

struct COMMAND {
    CLI::App* app;
    std::function<int()> run;  // answers the exit status
};

COMMAND add_import_command(CLI::App& vesk);
COMMAND add_info_command(CLI::App& vesk);
COMMAND add_synth_command(CLI::App& vesk);
COMMAND add_describe_command(CLI::App& vesk);

// The usage error convention: one line on stderr, exit status 2.
int usage_error(const std::string& text);

}  // namespace vesk::tool

// What the commands share on the command line.
#include "command.h"

#include <cstdio>
#include <sstream>

namespace vesk::tool {

// Answers the status itself, so that a caller can print the message and leave in one statement.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "vesk: %s (see vesk --help)\n", text.c_str());
    return 2;
}

COMMAND add_unavailable_command(CLI::App& vesk, const std::string& name, const std::string& description,
                                const std::string& instead) {
    CLI::App* command = vesk.add_subcommand(name, description + " (not in this build)");
    // Without these two settings the parser would refuse unknown arguments with its own error
    // before the line below could be printed.
    command->allow_extras();
    command->prefix_command();
    // Both texts are captured by copy because this runs after parsing, when the references passed
    // in may be gone.
    return {command, [name, instead] {
                std::fprintf(stderr, "vesk: %s is available only in the Linux build of vesk%s%s\n", name.c_str(),
                             instead.empty() ? "" : "; ", instead.c_str());
                return 2;
            }};
}

// The options write straight into `names` during parsing, so it has to outlive the parser.
void add_name_options(CLI::App* command, streams::NAME_OPTIONS& names) {
    command->add_option("--network", names.network, "Network code")->capture_default_str();
    // Set through a function so that the optional stays empty unless the option is given.
    command->add_option_function<std::string>(
        "--station", [&names](const std::string& code) { names.station = code; },
        "Station code (default: the file name before its extension, upper-cased, letters and digits, "
        "at most 5)");
    command->add_option("--location", names.location, "Location code (default: empty)");
    command->add_option_function<std::string>(
        "--channels",
        [&names](const std::string& list) {
            names.channels.clear();
            std::stringstream codes(list);
            // "HHZ,,HHN" gives an empty second code, which check_names refuses; an empty list
            // gives no codes and so the defaults.
            for (std::string code; std::getline(codes, code, ',');) names.channels.push_back(code);
        },
        "Channel codes, one per channel, comma-separated (default: band code of the rate, H, "
        "channel number: HH1, HH2, ... at 100 Hz)");
}

void add_station_from_option(CLI::App* command, scan::STATION_FROM& from) {
    command
        ->add_option_function<std::string>(
            "--station-from",
            [&from](const std::string& text) {
                // The check below admits three words, so whatever is not folder here is stem or
                // file.
                from = text == "folder" ? scan::STATION_FROM::folder : scan::STATION_FROM::file_name;
            },
            "Where a file's station comes from: stem (its name before the extension, as vesk convert names "
            "stations; also written file) or folder (the name of the folder that holds it)")
        ->check(CLI::IsMember({"stem", "file", "folder"}))
        ->default_str("stem");
}

}  // namespace vesk::tool

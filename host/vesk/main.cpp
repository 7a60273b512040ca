// vesk: a command-line host of the Vesk import plug-in. It imports
// recordings through the plug-in's exports exactly as the host application
// does, reports on recordings and trace files, and writes synthetic
// recordings.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <map>

#include "boundary/resources/version.h"
#include "describe_command.h"
#include "import_command.h"
#include "info_command.h"
#include "synth_command.h"

namespace {

using namespace vesk;
using namespace vesk::tool;

// The usage error convention: one line on stderr, exit status 2.
int usage_error(const std::string& text) {
    std::fprintf(stderr, "vesk: %s (see vesk --help)\n", text.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"vesk: import, inspect and write Vesk seismic recordings"};
    app.set_version_flag("--version", std::string("vesk ") + QTW_VERSION_TEXT);
    app.require_subcommand(1);

    IMPORT_OPTIONS import;
    CLI::App* import_command = app.add_subcommand(
        "import", "Import recordings through the plug-in: one batch over FILE... in the order given");
    import_command->add_option("-o,--output", import.output_folder, "Folder for the trace files")
        ->capture_default_str();
    import_command->add_option("--plugin", import.plugin, "The plug-in to load (default: the one beside vesk)");
    import_command->add_flag("--force", import.force, "Overwrite existing trace files");
    import_command->add_option("files", import.files, "Recordings to import")->required();
    import_command->footer(
        "Each output the plug-in has the host create becomes DIR/<first file's name>.trc: the 2048-byte\n"
        "trace header followed by every sample as a little-endian 32-bit real.");

    INFO_OPTIONS info;
    CLI::App* info_command = app.add_subcommand(
        "info", "Report what recordings and .trc files hold, without the plug-in");
    info_command->add_flag("--json", info.json, "Print JSON");
    info_command->add_option("files", info.files, "Recordings or trace files")->required();

    std::string describe_plugin;
    CLI::App* describe_command =
        app.add_subcommand("describe", "Print the plug-in's descriptor as a host reads it");
    describe_command->add_option("--plugin", describe_plugin, "The plug-in to load (default: the one beside vesk)");

    SYNTH synth;
    std::string path, start = "1766361600", magic = "tolb", damage = "none", event = "150";
    int channel_mask = synth.channel_mask;
    CLI::App* synth_command = app.add_subcommand("synth", "Write a synthetic recording");
    synth_command->add_option("--channels", channel_mask, "Channel mask, 0 to 0xFF (bit count = channels)")
        ->check(CLI::Range(0, 255))
        ->capture_default_str();
    synth_command->add_option("--rate", synth.rate, "Samples per second of each channel")
        ->check(CLI::Range(0, 35791394))
        ->capture_default_str();
    synth_command->add_option("--minutes", synth.minutes, "Blocks of one minute")
        ->check(CLI::Range(0, 1000000))
        ->capture_default_str();
    synth_command->add_option("--start", start, "Start time in seconds since the epoch (decimals allowed)")
        ->capture_default_str();
    synth_command->add_option("--magic", magic, "Block magic: tolb or seismic")
        ->check(CLI::IsMember({"tolb", "seismic"}))
        ->capture_default_str();
    synth_command->add_option("--untimed", synth.untimed, "Leading blocks whose head carries no valid time")
        ->check(CLI::NonNegativeNumber)
        ->capture_default_str();
    synth_command->add_option("--damage", damage, "Damage: none, cut-data, short-head, garbage, wrong-magic")
        ->check(CLI::IsMember({"none", "cut-data", "short-head", "garbage", "wrong-magic"}))
        ->capture_default_str();
    synth_command->add_option("--event", event, "Seconds from the start to the event (negative: before it), or none")
        ->capture_default_str();
    synth_command->add_option("--seed", synth.seed, "Seed of the background noise")->capture_default_str();
    synth_command->add_option("--aux", synth.aux_value, "The head's aux value")->capture_default_str();
    synth_command->add_option("--fixed1", synth.aux_fixed_1, "The head's first fixed-point value")
        ->capture_default_str();
    synth_command->add_option("--fixed2", synth.aux_fixed_2, "The head's second fixed-point value")
        ->capture_default_str();
    synth_command->add_option("file", path, "The recording to write")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }

    if (*import_command) return run_import(import);
    if (*info_command) return run_info(info);
    if (*describe_command) return run_describe(describe_plugin);

    synth.channel_mask = static_cast<uint8_t>(channel_mask);
    synth.magic = magic == "seismic" ? magic_seismic : magic_tolb;
    if (!parse_seconds(start, synth.start_ns)) return usage_error("--start: not a time in seconds: " + start);
    if (event == "none") {
        synth.event_s.reset();
    } else {
        try {
            synth.event_s = std::stod(event);
        } catch (const std::exception&) {
            return usage_error("--event: not a number of seconds: " + event);
        }
    }
    const std::map<std::string, DAMAGE> damages = {{"none", DAMAGE::none},
                                                   {"cut-data", DAMAGE::cut_data},
                                                   {"short-head", DAMAGE::short_head},
                                                   {"garbage", DAMAGE::garbage},
                                                   {"wrong-magic", DAMAGE::wrong_magic}};
    synth.damage = damages.at(damage);
    return run_synth(synth, path);
}

// vesk: a command-line host of the Vesk import plug-in. It imports
// recordings through the plug-in's exports exactly as the host application
// does, reports on recordings and trace files, and writes synthetic
// recordings. Each command lives in a file of its own.
#include <CLI/CLI.hpp>
#include <string>
#include <vector>

#include "boundary/resources/version.h"
#include "command.h"
#include "guarded_run.h"
#include "tool_paths.h"
#include "convert_command.h"
#include "index_command.h"
#include "qc_command.h"
#if !defined(_WIN32)
#include "plot_command.h"
#endif
#if defined(VESK_SERVE)
#include "serve_command.h"
#include "stations_command.h"
#endif

#if defined(_WIN32)
#include <windows.h>
#endif

namespace {

// One command line, parsed and run.
int run_vesk(int argc, char** argv) {
    using namespace vesk::tool;
    CLI::App app{"vesk: import, inspect, write, convert, draw, scan and serve Vesk seismic recordings"};
    app.set_version_flag("--version", std::string("vesk ") + QTW_VERSION_TEXT);
    app.require_subcommand(1);
    // Options are --name and -n on every system: a /path is a path.
    app.allow_windows_style_options(false);

    const std::vector<COMMAND> commands = {
        add_import_command(app),
        add_info_command(app),
        add_describe_command(app),
        add_synth_command(app),
        add_convert_command(app),
#if defined(_WIN32)
        // Built on cairo, which the Windows target lacks here.
        add_unavailable_command(app, "plot", "Draw a quick-look picture of recordings",
                                "here the page of vesk serve draws every view"),
#else
        add_plot_command(app),
#endif
#if defined(VESK_SERVE)
        add_serve_command(app),
        add_stations_command(app),
#elif !defined(_WIN32)
        add_unavailable_command(app, "serve", "Answer FDSN web services from recordings"),
#endif
        add_scan_command(app),
        add_index_command(app),
        add_qc_command(app),
    };

    // The arguments as the tool's text: on Windows the wide command line in
    // UTF-8, so that no name is cut down to the ANSI code page here.
    std::vector<std::string> arguments = program_arguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForAllHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return usage_error(e.what());
    }
    for (const COMMAND& command : commands)
        if (*command.app) return command.run();
    return usage_error("no command given");
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    // The tool writes UTF-8; a console shows it as such.
    SetConsoleOutputCP(CP_UTF8);
#endif
    return vesk::tool::run_guarded([argc, argv] { return run_vesk(argc, argv); });
}

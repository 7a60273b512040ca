// vesk: a command-line host of the Vesk import plug-in. It imports
// recordings through the plug-in's exports exactly as the host application
// does, reports on recordings and trace files, and writes synthetic
// recordings. Each command lives in a file of its own.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <vector>

#include "boundary/resources/version.h"
#include "command.h"
#if !defined(_WIN32)
#include "convert_command.h"
#include "plot_command.h"
#endif

int main(int argc, char** argv) {
    using namespace vesk::tool;
    CLI::App app{"vesk: import, inspect and write Vesk seismic recordings"};
    app.set_version_flag("--version", std::string("vesk ") + QTW_VERSION_TEXT);
    app.require_subcommand(1);

    const std::vector<COMMAND> commands = {
        add_import_command(app),
        add_info_command(app),
        add_describe_command(app),
        add_synth_command(app),
#if defined(_WIN32)
        // Built on libmseed and cairo, which the Windows target lacks here.
        add_unavailable_command(app, "convert", "Convert recordings to a miniSEED file or an SDS archive"),
        add_unavailable_command(app, "plot", "Draw a quick-look picture of recordings"),
#else
        add_convert_command(app),
        add_plot_command(app),
#endif
        add_scan_command(app),
    };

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
    for (const COMMAND& command : commands)
        if (*command.app) return command.run();
    return usage_error("no command given");
}

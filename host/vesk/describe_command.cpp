// Printing the plug-in's descriptor.
#include "describe_command.h"

#include <cstdio>
#include <memory>

#include "command.h"
#include "plugin_library.h"
#include "tool_paths.h"

namespace vesk::tool {

// Loads the plug-in, asks it for its descriptor and prints that to stdout; a failed load goes to
// stderr with status 1. The subcommand below only stores the option text and defers to this
// function, where an empty path selects the plug-in beside the tool.
int run_describe(const std::string& plugin_option) {
    const std::string path = plugin_option.empty() ? plugin_beside_tool() : plugin_option;
    PLUGIN_LIBRARY plugin;
    std::string error;
    if (!plugin.load(path, error)) {
        std::fprintf(stderr, "vesk: %s: %s\n", path.c_str(), error.c_str());
        return 1;
    }
    // Zeroed first, so a field the plug-in does not fill in holds zero, not stack garbage.
    QTW_INFO info{};
    plugin.get_info(&info);
    std::printf("%s\n  size          %d\n  version       %d\n  name          \"%s\"\n"
                "  short name    \"%s\"\n  display name  \"%s\"\n  filter        \"%s\"\n"
                "  attributes    0x%llx\n  probe         %d\n",
                path.c_str(), info.size, info.version, info.name, info.short_name, info.display_name,
                info.filter, static_cast<unsigned long long>(info.attributes),
                plugin.probe(nullptr, nullptr, 0, nullptr, nullptr));
    return 0;
}

COMMAND add_describe_command(CLI::App& vesk) {
    // Parsing writes into this string after the function has returned; the callback's shared copy
    // keeps it alive until the command runs.
    auto plugin = std::make_shared<std::string>();
    CLI::App* command =
        vesk.add_subcommand("describe", "Print the plug-in's descriptor as a host reads it");
    command->add_option("--plugin", *plugin, "The plug-in to load (default: the one beside vesk)");
    return {command, [plugin] { return run_describe(*plugin); }};
}

}  // namespace vesk::tool

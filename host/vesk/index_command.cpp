// vesk index: the paths' files looked at, what changed read and stored.
#include "index_command.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "index_options.h"
#include "progress_bar.h"

namespace vesk::tool {

// Opens the index, updates it, then scans its files to report path errors and totals. The update
// runs first so that the counts printed describe the refreshed entries. An exception from one of
// these steps ends as a single line on stderr and status 1.
int run_index(const INDEX_COMMAND_OPTIONS& options) {
    // hardware_concurrency may answer 0 when the core count is unknown, so the max keeps at least
    // one job.
    const int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    try {
        // With `true` the index is required: on null, open_indexed_files has already printed the
        // reason, so nothing more is said here.
        std::unique_ptr<index::INDEXED_FILES> files = open_indexed_files(options.paths, options.index_file, true);
        if (!files) return 1;
        PROGRESS_BAR bar("files", 1);
        const index::UPDATE_REPORT report =
            files->update_all(jobs, [&bar](int64_t done, int64_t total) { bar.draw(done, total); });
        bar.clear();
        const scan::ARCHIVE_SCAN scan = files->scan(options.station_from);
        for (const scan::PATH_ERROR& error : scan.found.errors)
            std::fprintf(stderr, "vesk: %s: %s\n", error.path.c_str(), error.reason.c_str());
        std::printf("%s: %s\n", files->index_path().c_str(), index::report_text(report).c_str());
        std::printf("%zu file%s of %zu station%s indexed\n", scan.files.size(), scan.files.size() == 1 ? "" : "s",
                    scan.stations.size(), scan.stations.size() == 1 ? "" : "s");
        // A path that could not be searched does not hold back the report; it only turns the
        // status to 1 once the totals are printed.
        return scan.found.errors.empty() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vesk: index: %s\n", e.what());
        return 1;
    }
}

COMMAND add_index_command(CLI::App& vesk) {
    // The options bind to these fields and are filled when the command line is parsed, after this
    // function has returned. The copy of the pointer in the answered lambda keeps them alive until
    // the command runs.
    auto options = std::make_shared<INDEX_COMMAND_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "index", "Build the index of recordings that serve and scan use, or bring it up to date");
    add_index_option(command, options->index_file);
    add_station_from_option(command, options->station_from);
    // The range refuses a typed 0, so 0 in `jobs` means only that the option was not given.
    command->add_option("-j,--jobs", options->jobs, "Files read at once (default: one per core)")
        ->check(CLI::Range(1, 1024));
    command->add_option("paths", options->paths, "Recordings, and folders searched for *.0?? to *.9??")->required();
    command->footer(
        "Only what changed is read: new files, files that grew (from their last whole block), files\n"
        "replaced or rewritten; files gone are forgotten. Nothing is written into the folders.\n"
        "Exit status: 0, 1 when a path could not be searched or the index cannot be kept, 2 for a\n"
        "usage error.");
    return {command, [options] { return run_index(*options); }};
}

}  // namespace vesk::tool

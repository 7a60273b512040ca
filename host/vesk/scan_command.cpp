// Scanning an archive of recordings.
#include "scan_command.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "archive_scan.h"
#include "command.h"
#include "index_options.h"
#include "report_json.h"
#include "report_text.h"
#include "stations_option.h"

#if !defined(_WIN32)
#include <filesystem>

#include "availability_picture.h"
#endif

namespace vesk::tool {

// Whatever can refuse the run cheaply (the picture's name, an existing picture, the metadata
// files) is settled before the index is opened, since bringing that up to date may take long. The
// report goes to standard output and the complaints to standard error, so redirected JSON stays
// parseable. An exception from the index, the scan or the report ends in exit status 1.
int run_scan(const SCAN_OPTIONS& options) {
    if (!options.picture.empty()) {
#if defined(_WIN32)
        return usage_error("scan -o: pictures are drawn only by the Linux build of vesk; here the page of vesk serve "
                           "shows the campaign");
#else
        plot::PICTURE_FORMAT format;
        // Only the yes or no counts here: the format filled in is not passed on, as the picture
        // writer gets the path itself.
        if (!plot::picture_format_of(options.picture, format))
            return usage_error("-o: " + options.picture + ": the picture's name must end in .png, .svg or .pdf");
        // Said before a long scan; writing checks again, without replacing.
        std::error_code error;
        // With an error_code, exists answers false instead of throwing when the path cannot be
        // examined, so such a path goes on to the scan. An existing picture answers 1, a wrong
        // extension 2.
        if (!options.force && std::filesystem::exists(options.picture, error)) {
            std::fprintf(stderr, "vesk: %s: exists (use --force to overwrite)\n", options.picture.c_str());
            return 1;
        }
#endif
    }
    // hardware_concurrency may answer 0 when the count is unknown, and max turns that into one
    // thread. With -j 4 this is 4; without -j on 16 hardware threads it is 16.
    const int jobs = options.jobs > 0 ? options.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    // A bad metadata file is said before a long scan, not after.
    metadata::STATION_METADATA station_metadata;
    if (!load_stations_or_say(options.stations_files, station_metadata)) return 1;

    try {
        // The index of the paths, brought up to date: only what changed
        // since it was last looked at is read.
        const auto files = open_indexed_files(options.paths, options.index_file, false);
        // The update comes before scan(), so that the report reflects the files as they are now.
        files->update_all(jobs, nullptr);
        const scan::ARCHIVE_SCAN scan = files->scan(options.station_from);
        for (const scan::PATH_ERROR& error : scan.found.errors)
            std::fprintf(stderr, "vesk: %s: %s\n", error.path.c_str(), error.reason.c_str());
        for (const scan::FILE_SUMMARY& file : scan.files)
            if (!file.readable()) std::fprintf(stderr, "vesk: %s: cannot be read: %s\n", file.path.c_str(), file.error.c_str());

        if (options.json) {
            // Names that are not UTF-8 keep their place, with U+FFFD for
            // the bytes JSON cannot carry.
            const std::string text = scan::report_json(scan, options.gaps_only)
                                         .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
            std::printf("%s\n", text.c_str());
        } else {
            std::fputs(scan::report_text(scan, options.gaps_only).c_str(), stdout);
        }
        // Flushed so that the report is out before a picture error appears on standard error.
        std::fflush(stdout);

        // The status starts from the files and can only get worse: with every file read but the
        // picture not written, it ends as 1.
        int status = scan.all_read() ? 0 : 1;
#if !defined(_WIN32)
        if (!options.picture.empty()) {
            std::string error;
            if (!scan::write_availability_picture(
                    scan, {options.picture, options.channel_rows, options.width, options.force}, error)) {
                std::fprintf(stderr, "vesk: %s: %s\n", options.picture.c_str(), error.c_str());
                status = 1;
            }
        }
#endif
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vesk: scan: %s\n", e.what());
        return 1;
    }
}

// CLI11 keeps references to the option fields and fills them when it parses, after this function
// has returned. The shared_ptr copied into the returned callback keeps them alive until then.
COMMAND add_scan_command(CLI::App& vesk) {
    auto options = std::make_shared<SCAN_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "scan", "What an archive of recordings holds, station by station, from the block heads alone");
    command->add_flag("--json", options->json, "Print JSON");
    command->add_flag("--gaps-only", options->gaps_only, "Report only each station's gaps and overlaps");
    add_station_from_option(command, options->station_from);
    add_stations_option(command, options->stations_files, "read and checked before the scan");
    add_index_option(command, options->index_file);
    // The range applies to typed values only, so the 0 that means one per core is reached by
    // leaving -j out.
    command->add_option("-j,--jobs", options->jobs, "Files read at once (default: one per core)")
        ->check(CLI::Range(1, 1024));
    command->add_option("-o,--output", options->picture,
                        "Availability picture: PNG, SVG or PDF by the name's extension (Linux build)");
    command->add_flag("--channels", options->channel_rows, "One picture row per station and channel");
    command->add_option("--width", options->width, "Width of the picture in pixels")
        ->check(CLI::Range(400, 20000))
        ->capture_default_str();
    command->add_flag("--force", options->force, "Replace an existing picture");
    command->add_option("paths", options->paths, "Recordings, and folders searched for *.0?? to *.9??")
        ->required();
    command->footer(
        "Exit status: 0 when every file could be read, 1 when some could not (each is named), 2 for a\n"
        "usage error. The report is the same for every -j.");
    return {command, [options] { return run_scan(*options); }};
}

}  // namespace vesk::tool

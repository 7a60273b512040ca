// vesk stations: the merged station metadata and the findings about it.
#include "stations_command.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>

#include "data_channels.h"
#include "index_options.h"
#include "metadata_checks.h"
#include "output_file.h"
#include "serve_index.h"
#include "station_answer.h"
#include "station_metadata.h"

namespace vesk::tool {

namespace {

// Writes `text` to `path` whole, or not at all; false with a line on
// stderr when it cannot.
bool write_whole_file(const std::string& path, const std::string& text, bool force) {
    // The text goes to the OUTPUT_FILE first and gets its final name only in put_in_place, so each
    // early return leaves path without a half-written document. The first look at path saves the
    // work when the name is plainly taken; the deciding one comes at the end.
    OUTPUT_FILE file;
    std::string error;
    if (!force && path_taken(path)) {
        std::fprintf(stderr, "vesk: %s: exists (use --force to overwrite)\n", path.c_str());
        return false;
    }
    if (!file.create(path, error)) {
        std::fprintf(stderr, "vesk: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    // A short count means that not all of the text was taken, for instance on a full disk, and the
    // file is then not put in place.
    if (std::fwrite(text.data(), 1, text.size(), file.stream()) != text.size()) {
        std::fprintf(stderr, "vesk: %s: cannot be written\n", path.c_str());
        return false;
    }
    // The name may have been taken since the first look, so exists is a normal answer here and
    // gets the same message. Only failed leaves the switch for the line below, which prints the
    // reason put_in_place gave.
    switch (file.put_in_place(force, error)) {
        case OUTPUT_FILE::PLACING::placed: return true;
        case OUTPUT_FILE::PLACING::exists:
            std::fprintf(stderr, "vesk: %s: exists (use --force to overwrite)\n", path.c_str());
            return false;
        case OUTPUT_FILE::PLACING::failed: break;
    }
    std::fprintf(stderr, "vesk: %s: %s\n", path.c_str(), error.c_str());
    return false;
}

// Turns the option's word into the query's level. An unknown word answers false and leaves level
// as it was; case counts, so "Station" is unknown.
bool level_of(const std::string& text, serve::STATION_LEVEL& level) {
    if (text == "network") level = serve::STATION_LEVEL::network;
    else if (text == "station") level = serve::STATION_LEVEL::station;
    else if (text == "channel") level = serve::STATION_LEVEL::channel;
    else if (text == "response") level = serve::STATION_LEVEL::response;
    else return false;
    return true;
}

}  // namespace

// Builds the same index as vesk serve, answers one station query from it, and then checks the
// metadata against the recordings. A failed write or an empty answer does not stop the run: it
// sets the status to 1 and the findings still follow. Usage errors return 2 at once.
int run_stations(const STATIONS_OPTIONS& options) {
    const std::string names_error = streams::check_names(options.names);
    if (!names_error.empty()) return usage_error(names_error);
    serve::STATION_QUERY query;
    // Anything but "text" is taken as xml; the command line lets only these two through.
    query.format = options.format == "text" ? serve::STATION_FORMAT::text : serve::STATION_FORMAT::xml;
    // The default depends on the format: without --level, text gives channel and xml gives
    // response, while a given level is used as it is.
    const std::string level = !options.level.empty() ? options.level : options.format == "text" ? "channel" : "response";
    if (!level_of(level, query.level)) return usage_error("--level: " + level + " is not network, station, channel or response");
    // Only an explicit --level response can meet the text format here, as that format's default is
    // channel.
    if (query.format == serve::STATION_FORMAT::text && query.level == serve::STATION_LEVEL::response)
        return usage_error("--level response is StationXML's: use --format xml");
    // Both output names are looked at before the index is built, so a taken name is reported at
    // once and not after a long wait. The write checks again.
    if (!options.output.empty() && !options.force && path_taken(options.output)) {
        std::fprintf(stderr, "vesk: %s: exists (use --force to overwrite)\n", options.output.c_str());
        return 1;
    }
    if (!options.report.empty() && !options.force && path_taken(options.report)) {
        std::fprintf(stderr, "vesk: %s: exists (use --force to overwrite)\n", options.report.c_str());
        return 1;
    }

    try {
        std::string error;
        metadata::STATION_METADATA metadata;
        // Without --stations the metadata stays empty, and the document has only the recordings to
        // go on.
        if (!options.stations_files.empty() && !metadata.load(options.stations_files, error)) {
            std::fprintf(stderr, "vesk: %s\n", error.c_str());
            return 1;
        }
        serve::INDEX_HOLDER holder(
            served_index_options(options.paths, options.names, options.station_from, options.index_file));
        for (const std::string& note : holder.notes()) std::fprintf(stderr, "vesk: %s\n", note.c_str());
        // One state of the index serves both the document and the checks, so the two describe the
        // same recordings. Nothing here watches for changes.
        const std::shared_ptr<const serve::SERVE_INDEX> index = holder.current();
        if (!index->names_error.empty()) return usage_error(index->names_error);
        int status = 0;
        for (const serve::LEFT_OUT_FILE& file : index->left_out)
            std::fprintf(stderr, "vesk: %s: not served: %s\n", file.path.c_str(), file.reason.c_str());

        // Microseconds since 1970: one second past that start is 1,000,000.
        const int64_t now_us = std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::system_clock::now().time_since_epoch())
                                   .count();
        serve::DOCUMENT document;
        serve::QUERY_ERROR query_error;
        // Three ways on: refused ends the run as a usage error, no_data sets status 1 but still
        // lets the checks run, and otherwise the document holds the body to print or write.
        const serve::OUTCOME outcome = serve::answer_station(*index, metadata, query, now_us, document, query_error);
        if (outcome == serve::OUTCOME::refused) return usage_error(query_error.message);
        if (outcome == serve::OUTCOME::no_data) {
            std::fprintf(stderr, "vesk: stations: the recordings hold no channel to describe\n");
            status = 1;
        } else if (options.output.empty()) {
            // Written by its length and exactly as it stands, with no newline added. The flush
            // puts the document out before the findings start on standard error.
            std::fwrite(document.body.data(), 1, document.body.size(), stdout);
            std::fflush(stdout);
        } else if (!write_whole_file(options.output, document.body, options.force)) {
            status = 1;
        }

        const std::vector<metadata::FINDING> findings =
            metadata::check_metadata(metadata::data_channels(*index), metadata, options.names);
        // Findings go to standard error so that standard output holds the document alone and can
        // be redirected to a file.
        if (!findings.empty()) std::fputs(metadata::findings_csv(findings).c_str(), stderr);
        std::fprintf(stderr, "vesk stations: %s\n", metadata::findings_count_text(findings).c_str());
        // The report is written even when there are no findings, so a run with --force does not
        // leave an older report's findings standing.
        if (!options.report.empty() && !write_whole_file(options.report, metadata::findings_csv(findings), options.force))
            status = 1;
        // Only findings of type error count towards the status: a written document with two
        // findings of other types answers 0, and one error among them makes it 1. Nothing sets the
        // status back to 0.
        for (const metadata::FINDING& finding : findings)
            if (finding.type == metadata::FINDING_TYPE::error) status = 1;
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vesk: stations: %s\n", e.what());
        return 1;
    }
}

COMMAND add_stations_command(CLI::App& vesk) {
    auto options = std::make_shared<STATIONS_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "stations", "The station metadata vesk serve would serve for recordings, merged, and every finding about it");
    // Each --stations takes one file, so a recording folder named right after it still counts as a
    // path.
    command->add_option("--stations", options->stations_files,
                        "Station metadata: StationXML (1.0 to 1.2) or the station service's text format; may be "
                        "given more than once")
        ->take_all()
        ->allow_extra_args(false);
    add_station_from_option(command, options->station_from);
    add_name_options(command, options->names);
    command->add_option("--format", options->format, "xml (StationXML 1.2) or text (the station service's)")
        ->check(CLI::IsMember({"xml", "text"}))
        ->capture_default_str();
    // No default is shown from the field, which stays empty until run_stations picks one by the
    // format.
    command->add_option("--level", options->level,
                        "network, station, channel or response (default: response for xml, channel for text)")
        ->check(CLI::IsMember({"network", "station", "channel", "response"}));
    command->add_option("-o,--output", options->output, "Write the document to this file instead of printing it");
    command->add_option("--report", options->report, "Write the findings as CSV to this file");
    // One flag covers both files: the document and the report cannot be allowed to be replaced
    // separately.
    command->add_flag("--force", options->force, "Replace existing -o and --report files");
    add_index_option(command, options->index_file);
    command->add_option("paths", options->paths, "Recordings, and folders searched for *.0?? to *.9??")->required();
    command->footer(
        "The document goes to standard output (or -o). The findings go to standard error, one a line in the\n"
        "columns of EarthScope's stationxml-validator (RuleId,Type,Network,Station,Channel,Location,\n"
        "StartDate,EndDate,Message), then their count. Exit status: 0 without errors, 1 with errors or\n"
        "when a file cannot be read or written, 2 for a usage error.");
    // run_stations sees the options only after parsing, when the word checks above have passed.
    return {command, [options] { return run_stations(*options); }};
}

}  // namespace vesk::tool

// vesk qc: the command line, the run and its outputs.
#include "qc_command.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>

#include "convert_engine.h"
#include "index_options.h"
#include "output_file.h"
#include "progress_bar.h"
#include "sample_times.h"
#include "qc_outputs.h"
#include "qc_run.h"
#include "station_plan.h"
#if defined(VESK_QC_RESPONSES)
#include "response.h"
#include "station_metadata.h"
#endif
#if !defined(_WIN32)
#include "canvas.h"
#include "qc_pictures.h"
#endif

namespace vesk::tool {

namespace {

void error_line(const std::string& text) { std::fprintf(stderr, "vesk: %s\n", text.c_str()); }

// Writes `bytes` to `path` by the tools' output rules (a temporary name of
// its own, then put in place; replaced only with --force).
bool write_output(const std::filesystem::path& path, const std::string& bytes, bool force) {
    OUTPUT_FILE file;
    std::string error;
    if (!file.create(path, error)) {
        error_line(path.string() + ": " + error);
        return false;
    }
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
        error_line(path.string() + ": cannot be written");
        return false;
    }
    switch (file.put_in_place(force, error)) {
        case OUTPUT_FILE::PLACING::placed: return true;
        case OUTPUT_FILE::PLACING::exists: error_line(path.string() + ": exists (use --force to overwrite)"); return false;
        default: error_line(path.string() + ": " + error); return false;
    }
}

#if !defined(_WIN32)
bool write_pictures(const std::filesystem::path& stem, const std::function<std::string(plot::PICTURE_FORMAT, std::string&)>& draw,
                    bool force) {
    bool ok = true;
    for (const auto& [format, extension] : {std::pair{plot::PICTURE_FORMAT::png, ".png"}, std::pair{plot::PICTURE_FORMAT::svg, ".svg"}}) {
        std::string error;
        const std::string bytes = draw(format, error);
        const std::string path = stem.string() + extension;
        if (bytes.empty() || !plot::write_picture(path, bytes, force, error)) {
            error_line(path + ": " + error);
            ok = false;
        }
    }
    return ok;
}
#endif

// A station's own files under DIR/STATION/: its metrics, each channel's
// PSDs day by day and PDF, its JSON and (Linux) each channel's PPSD picture.
bool write_station(const std::filesystem::path& folder, const qc::STATION_QC& station, bool force) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        error_line(folder.string() + ": " + code.message());
        return false;
    }
    bool ok = write_output(folder / (station.code + "_metrics.csv"), qc::metrics_header + qc::metrics_rows(station), force);
    ok &= write_output(folder / (station.code + "_qc.json"),
                       qc::station_json(station).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
                       force);
    for (const qc::CHANNEL_QC& channel : station.channels) {
        std::set<int64_t> days;
        for (const qc::WINDOW_PSD& window : channel.windows) days.insert(streams::utc_day(window.start_us));
        for (const int64_t day : days)
            ok &= write_output(folder / (channel.target + "_" + qc::day_text(day) + "_PSD.csv"), qc::psd_csv(channel, day),
                               force);
        ok &= write_output(folder / (channel.target + "_PDF.csv"), qc::pdf_csv(channel), force);
#if !defined(_WIN32)
        ok &= write_pictures(folder / (channel.target + "_PPSD"),
                             [&](plot::PICTURE_FORMAT format, std::string& error) {
                                 return qc::ppsd_picture(channel, format, error);
                             },
                             force);
#endif
    }
    return ok;
}

#if defined(VESK_QC_RESPONSES)
// How many times a response's input unit is differentiated to reach
// acceleration; -1 for a unit that is no ground motion.
int differentiations_of(const std::string& unit) {
    std::string u;
    for (const char c : unit) u += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (u == "m" || u == "meter" || u == "meters" || u == "nm") return 2;
    if (u == "m/s" || u == "m/sec" || u == "nm/s") return 1;
    if (u == "m/s**2" || u == "m/s2" || u == "m/s^2" || u == "m/sec**2" || u == "nm/s**2") return 0;
    return -1;
}
#endif

}  // namespace

int run_qc(const QC_COMMAND_OPTIONS& options) {
    const std::string names_error = streams::check_names(options.names);
    if (!names_error.empty()) return usage_error(names_error);
    if (options.format != "text" && options.format != "csv" && options.format != "json")
        return usage_error("--format: " + options.format + " is none of text, csv and json");
    if (options.jobs < 0) return usage_error("-j: " + std::to_string(options.jobs) + " is not a thread count");
    qc::QC_OPTIONS run;
    std::string window_error;
    if (!read_window_time(options.window.start, "--start", run.start_us, window_error) ||
        !read_window_time(options.window.end, "--end", run.end_us, window_error))
        return usage_error(window_error);
    if (run.end_us < run.start_us)
        return usage_error("--end " + *options.window.end + " is before --start " + *options.window.start);
    run.zero_fill = options.zero_fill;
    run.jobs = options.jobs > 0 ? options.jobs : mseed::default_jobs();

#if defined(VESK_QC_RESPONSES)
    auto metadata = std::make_shared<metadata::STATION_METADATA>();
    if (!options.stations.empty()) {
        std::string error;
        if (!metadata->load(options.stations, error)) {
            error_line("--stations: " + error);
            return 1;
        }
        run.responses = [metadata](const streams::STREAM_NAME& name, int64_t day) -> std::optional<qc::PSD_RESPONSE> {
            const auto found =
                metadata->find(name.network, name.station, name.location, name.channel, day * streams::day_us + streams::day_us / 2);
            if (found.channel == nullptr || !found.channel->response || !found.channel->response->usable()) return std::nullopt;
            const metadata::RESPONSE& response = *found.channel->response;
            const int differentiations = differentiations_of(response.sensitivity->input_units.name);
            if (differentiations < 0) return std::nullopt;
            return qc::PSD_RESPONSE{[&response](double hz) { return metadata::response_at(response, hz); }, differentiations};
        };
    }
#else
    if (!options.stations.empty()) return usage_error("--stations: this build reads no station metadata");
#endif

    int status = 0;
    mseed::CONVERT_PLAN plan;
    try {
        // The paths' index, brought up to date, gives the files and their
        // rows: a window reads only its own blocks.
        const auto files = open_indexed_files(options.paths, options.index_file, false);
        files->update_all(run.jobs, nullptr);
        for (const scan::PATH_ERROR& error : files->errors()) {
            error_line(error.path + ": " + error.reason);
            status = 1;
        }
        std::vector<mseed::PLANNED_FILE> planned;
        for (const std::string& path : files->files()) {
            const scan::FILE_SUMMARY* summary = files->summary_of(path);
            mseed::PLANNED_FILE unknown;
            unknown.path = path;
            planned.push_back(summary != nullptr ? index::planned_file(*summary) : unknown);
        }
        std::string usage;
        if (!mseed::plan_from_files(std::move(planned), options.names, plan, usage)) return usage_error(usage);
    } catch (const std::exception& e) {
        error_line(std::string("qc: ") + e.what());
        return 1;
    }
    for (const mseed::PLANNED_FILE& file : plan.files)
        if (!file.error.empty()) {
            error_line(file.path + ": " + file.error);
            status = 1;
        }
    std::tie(run.first_day, run.last_day) = qc::campaign_days(plan, run.start_us, run.end_us, options.window.start.has_value(),
                                                              options.window.end.has_value());

    std::vector<qc::STATION_QC> stations;
    {
        PROGRESS_BAR bar("stations", 1);
        stations = qc::campaign_qc(plan, run, [&bar](int64_t done, int64_t total) { bar.draw(done, total); });
        bar.clear();
    }
    for (const qc::STATION_QC& station : stations)
        for (const std::string& error : station.errors) {
            error_line(error);
            status = 1;
        }

    if (options.format == "json") {
        std::printf("%s\n", qc::campaign_json(stations, run.first_day, run.last_day)
                                .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace)
                                .c_str());
    } else if (options.format == "csv") {
        std::fputs(qc::metrics_header, stdout);
        for (const qc::STATION_QC& station : stations) std::fputs(qc::metrics_rows(station).c_str(), stdout);
    } else {
        std::fputs(qc::summary_text(stations).c_str(), stdout);
    }
    std::fflush(stdout);

    if (!options.output.empty()) {
        // Each station's files by itself, then the campaign's tables and
        // picture joined from the stations' results in station order.
        const std::filesystem::path folder(options.output);
        bool ok = true;
        for (const qc::STATION_QC& station : stations) ok &= write_station(folder / station.code, station, options.force);
        std::string metrics = qc::metrics_header;
        for (const qc::STATION_QC& station : stations) metrics += qc::metrics_rows(station);
        ok &= write_output(folder / "metrics.csv", metrics, options.force);
        ok &= write_output(folder / "qc.json",
                           qc::campaign_json(stations, run.first_day, run.last_day)
                                   .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                               "\n",
                           options.force);
#if !defined(_WIN32)
        ok &= write_pictures(folder / "availability",
                             [&](plot::PICTURE_FORMAT format, std::string& error) {
                                 return qc::campaign_picture(stations, run.first_day, run.last_day, format, error);
                             },
                             options.force);
#endif
        if (!ok) status = 1;
    }
    return status;
}

COMMAND add_qc_command(CLI::App& vesk) {
    auto options = std::make_shared<QC_COMMAND_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "qc", "Data quality day by day and each channel's noise (PPSD) against Peterson's models");
    command->add_option("--stations", options->stations,
                        "StationXML (or station text) giving the channels' responses: PSDs in acceleration")
        ->expected(1, -1);
    add_window_options(command, options->window, "the data's start", "the data's end");
    command->add_option("-o,--output", options->output,
                        "A folder for the CSV and JSON files and the pictures, a folder per station");
    command->add_option("--format", options->format, "What standard output shows: text, csv or json (default: text)")
        ->option_text("text|csv|json");
    command->add_flag("--zero-fill", options->zero_fill,
                      "Fill gaps inside a PPSD window with zeros, as ObsPy does by default, instead of leaving the "
                      "window out");
    command->add_flag("--force", options->force, "Replace existing output files");
    command->add_option("-j,--jobs", options->jobs,
                        "Stations read at once (default: the processors this process may use)");
    add_name_options(command, options->names);
    add_index_option(command, options->index_file);
    command->add_option("paths", options->paths, "Recordings, or folders holding them")->required();
    command->footer(
        "Days are UTC days, 00:00 to 24:00; a day without samples is a row of 0 % availability.\n"
        "PSDs are ObsPy's PPSD with its defaults, in dB re 1 count^2/Hz, or in dB re 1 (m/s^2)^2/Hz\n"
        "where --stations gives the channel's response. The same bytes for any -j.");
    return {command, [options] { return run_qc(*options); }};
}

}  // namespace vesk::tool

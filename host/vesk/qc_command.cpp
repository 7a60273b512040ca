// vesk qc: the command line, the run and its outputs.
#include "qc_command.h"

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
#include <iterator>
#include <memory>
#include <set>
#if !defined(_WIN32)
#include <csignal>
#include <pthread.h>
#endif

#include "convert_engine.h"
#include "index_options.h"
#include "output_file.h"
#include "part_option.h"
#include "progress_bar.h"
#include "sample_times.h"
#include "qc_outputs.h"
#if defined(VESK_QC_RESPONSES)
#include "qc_responses.h"
#endif
#include "qc_run.h"
#include "station_plan.h"
#include "stations_option.h"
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

// Computes a campaign's quality figures per station and writes them as tables, JSON and pictures.
// add_qc_command binds the flags to an options object that run_qc later checks, then turns into a
// plan built from the indexed recordings. Stations come either from a fresh computation or, with
// --join, from the JSON that earlier parts saved; both ways fill the same two parallel lists,
// which feed standard output and the files. The output functions report their own failures and
// return false, so that the remaining files are still attempted and the exit status becomes 1.
void error_line(const std::string& text) { std::fprintf(stderr, "vesk: %s\n", text.c_str()); }

// How existing outputs are met: refused (a second run), replaced
// (--force), or kept where they hold exactly this run's bytes and refused
// otherwise (a task of a campaign run in parts, or its join, run again
// after it was stopped: the files it put in place are whole and its own).
enum class EXISTING { refuse, replace, same };

// Whether `path` holds exactly `bytes`.
bool holds_bytes(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code code;
    // The size is compared first, so a file of another length is turned down without being read.
    // The error code is tested last, after both calls have had their chance to set it; a path that
    // is missing or is a folder counts as not holding the bytes.
    if (!std::filesystem::is_regular_file(path, code) || std::filesystem::file_size(path, code) != bytes.size() || code)
        return false;
    std::ifstream in(path, std::ios::binary);
    const std::string held((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A read error part way through ends the iterator just as the end of the file does, so the
    // stream's state is asked as well as the bytes.
    return !in.bad() && held == bytes;
}

#if !defined(_WIN32)
// While it lives, a stop (Ctrl-C, SIGTERM from a scheduler, a hang-up)
// waits: the file being written is whole and in place, or gone, before the
// process ends.
class STOPS_HELD {
public:
    // Blocks the three signals for this thread and remembers the mask it had before. A blocked
    // signal stays pending rather than being lost, and takes effect once the destructor puts the
    // old mask back. Restoring the saved mask, instead of unblocking the three, keeps a signal
    // blocked that the caller had already blocked, so these objects can be nested.
    STOPS_HELD() {
        sigset_t stops;
        sigemptyset(&stops);
        for (const int stop : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&stops, stop);
        pthread_sigmask(SIG_BLOCK, &stops, &previous_);
    }
    ~STOPS_HELD() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    // A copy would restore the mask a second time, possibly while another holder still counts on
    // the signals being blocked.
    STOPS_HELD(const STOPS_HELD&) = delete;
    STOPS_HELD& operator=(const STOPS_HELD&) = delete;

private:
    sigset_t previous_;
};
#else
// Empty on Windows, so that write_output can declare one on either platform without a condition of
// its own.
struct STOPS_HELD {};
#endif

// Writes `bytes` to `path` by the tools' output rules (a temporary name of
// its own, then put in place; an existing file met as `existing` says).
bool write_output(const std::filesystem::path& path, const std::string& bytes, EXISTING existing) {
    // A file that already holds these bytes is left untouched and counts as success, which is what
    // lets a stopped part or join be run again. With any other content the code goes on with force
    // false, and put_in_place then answers that the file exists.
    if (existing == EXISTING::same && holds_bytes(path, bytes)) return true;
    const bool force = existing == EXISTING::replace;
    // Declared before the output file on purpose: locals are destroyed in reverse order, so the
    // file's destructor has run on every return path below before the signals are let through
    // again.
    const STOPS_HELD held;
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
        case OUTPUT_FILE::PLACING::exists:
            error_line(path.string() + (existing == EXISTING::same ? ": exists with other bytes than this run's (use --force to replace it)"
                                                                   : ": exists (use --force to overwrite)"));
            return false;
        default: error_line(path.string() + ": " + error); return false;
    }
}

#if !defined(_WIN32)
// An SVG with its element names (id="surface198", href="#image202",
// url(#clip3)) numbered by first appearance in the document. cairo numbers
// some of them with counters of the whole process, so that the same
// picture drawn after other pictures would come out with other bytes: a
// campaign's part then writes its stations' pictures as one run does.
std::string stable_svg_ids(const std::string& svg) {
    // Maps each full old name to its new one, so that a reference gets the same number as the
    // definition it points to, whichever of the two comes first. The second map holds the next
    // free number for each leading word. For example, id="surface198" becomes surface0, a later
    // url(#clip3) becomes clip0, and href="#surface198" further on becomes surface0 again.
    std::map<std::string, std::string> renamed;
    std::map<std::string, int> used;
    std::string out;
    out.reserve(svg.size());
    std::size_t at = 0;
    while (at < svg.size()) {
        std::size_t next = std::string::npos, opener = 0;
        // Finds the nearest of the three marks from here on. A mark that is absent gives npos,
        // which is never less than the best position so far, so it cannot win.
        for (const char* mark : {"id=\"", "href=\"#", "url(#"}) {
            const std::size_t found = svg.find(mark, at);
            if (found < next) next = found, opener = std::strlen(mark);
        }
        if (next == std::string::npos) break;
        const std::size_t begin = next + opener;
        std::size_t end = begin;
        while (end < svg.size() && svg[end] != '"' && svg[end] != ')') ++end;
        const std::string name = svg.substr(begin, end - begin);
        std::size_t digits = 0;
        while (digits < name.size() && std::isalpha(static_cast<unsigned char>(name[digits]))) ++digits;
        out.append(svg, at, begin - at);
        // Renames only where letters are followed directly by a digit. A name such as glyph-0-1
        // has a hyphen after its letters and is copied as it stands, as is a name with no digits
        // at all.
        if (digits > 0 && digits < name.size() && std::isdigit(static_cast<unsigned char>(name[digits]))) {
            auto [place, added] = renamed.try_emplace(name);
            if (added) place->second = name.substr(0, digits) + std::to_string(used[name.substr(0, digits)]++);
            out += place->second;
        } else {
            out += name;
        }
        // Goes on from the closing quote or bracket, which has not been copied yet; the next
        // round, or the final append, copies it along with the text that follows.
        at = end;
    }
    out.append(svg, at, std::string::npos);
    return out;
}

// Calls `draw` once for each format and writes the result beside `stem` with that format's
// extension. An empty result means that drawing failed, and the text `draw` left in `error` is
// reported. A failure in one format does not keep the other from being written; the answer is true
// only if both are in place.
bool write_pictures(const std::filesystem::path& stem, const std::function<std::string(plot::PICTURE_FORMAT, std::string&)>& draw,
                    EXISTING existing) {
    bool ok = true;
    for (const auto& [format, extension] : {std::pair{plot::PICTURE_FORMAT::png, ".png"}, std::pair{plot::PICTURE_FORMAT::svg, ".svg"}}) {
        std::string error;
        const std::string drawn = draw(format, error);
        // The renumbering has to come before the comparison below: without it, an SVG drawn again
        // in another process could differ from the one on disk in nothing but its counters, and be
        // refused.
        const std::string bytes = format == plot::PICTURE_FORMAT::svg ? stable_svg_ids(drawn) : drawn;
        const std::string path = stem.string() + extension;
        if (!bytes.empty() && existing == EXISTING::same && holds_bytes(path, bytes)) continue;
        if (bytes.empty() || !plot::write_picture(path, bytes, existing == EXISTING::replace, error)) {
            // A refusal is recognised by the start of the message, so this depends on
            // write_picture's wording for an existing file beginning with "exists". The text is
            // then replaced by the one write_output gives in the same case.
            if (existing == EXISTING::same && error.rfind("exists", 0) == 0)
                error = "exists with other bytes than this run's (use --force to replace it)";
            error_line(path + ": " + error);
            ok = false;
        }
    }
    return ok;
}
#endif

// A station's own files under DIR/STATION/: its metrics, each channel's
// PSDs day by day and PDF, its JSON and (Linux) each channel's PPSD picture.
bool write_station(const std::filesystem::path& folder, const qc::STATION_QC& station, EXISTING existing) {
    std::error_code code;
    std::filesystem::create_directories(folder, code);
    if (code) {
        error_line(folder.string() + ": " + code.message());
        return false;
    }
    bool ok = write_output(folder / (station.code + "_metrics.csv"), qc::metrics_header + qc::metrics_rows(station), existing);
    // The replace handler makes the JSON library put a substitution character where a string is
    // not valid UTF-8; its default would throw an exception here. The same setting is used for the
    // campaign's JSON.
    ok &= write_output(folder / (station.code + "_qc.json"),
                       qc::station_json(station).dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n",
                       existing);
    for (const qc::CHANNEL_QC& channel : station.channels) {
        // The set reduces the windows to their distinct UTC days in ascending order, by the start
        // of each window. A window that starts before midnight and ends after it belongs to the
        // day it starts on, and a day on which no window starts gets no PSD file.
        std::set<int64_t> days;
        for (const qc::WINDOW_PSD& window : channel.windows) days.insert(streams::utc_day(window.start_us));
        for (const int64_t day : days)
            ok &= write_output(folder / (channel.target + "_" + qc::day_text(day) + "_PSD.csv"), qc::psd_csv(channel, day),
                               existing);
        ok &= write_output(folder / (channel.target + "_PDF.csv"), qc::pdf_csv(channel), existing);
#if !defined(_WIN32)
        ok &= write_pictures(folder / (channel.target + "_PPSD"),
                             [&](plot::PICTURE_FORMAT format, std::string& error) {
                                 return qc::ppsd_picture(channel, format, error);
                             },
                             existing);
#endif
    }
    return ok;
}

// The campaign's stations read back from the results its parts saved
// under DIR/STATION/STATION_qc.json, in the plan's station order; each must
// be the plan's station, with its streams and the campaign's days, or it
// was made from other recordings or options. False after saying what is
// missing or wrong.
bool read_saved_stations(const std::filesystem::path& folder, const mseed::CONVERT_PLAN& plan, int64_t first_day,
                         int64_t last_day, std::vector<qc::STATION_QC>& stations,
                         std::vector<nlohmann::ordered_json>& documents) {
    bool ok = true;
    // Both ends count: days 5 to 7 make 3. A first day after the last stands for a campaign
    // without days, and gives 0 instead of a negative difference turned into a huge unsigned
    // number.
    const std::size_t days = first_day <= last_day ? static_cast<std::size_t>(last_day - first_day + 1) : 0;
    for (const mseed::PLANNED_STATION& planned : plan.stations) {
        const std::filesystem::path path = folder / planned.code / (planned.code + "_qc.json");
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error_line(path.string() + ": missing (has the part of station " + planned.code + " finished?)");
            ok = false;
            continue;
        }
        qc::SAVED_STATION saved;
        std::string error;
        // With exceptions turned off, text that cannot be parsed comes back as a discarded value.
        // That is tested before read_station_json sees it, and decides which message is shown.
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(in, nullptr, false);
        if (json.is_discarded() || !qc::read_station_json(json, saved, error)) {
            error_line(path.string() + ": " + (json.is_discarded() ? "is no JSON" : error));
            ok = false;
            continue;
        }
        // Equal channel counts are established first, which keeps the index into planned.streams
        // in range in the loop below; the loop also stops at the first mismatch. Channels are
        // compared by position, so their order must agree with the plan as well. The number of
        // days together with the first day stands for the campaign's range, and with 0 days
        // front() is not called.
        bool fits = saved.station.code == planned.code && saved.station.channels.size() == planned.streams.size();
        for (std::size_t c = 0; fits && c < saved.station.channels.size(); ++c) {
            const qc::CHANNEL_QC& channel = saved.station.channels[c];
            fits = channel.name.text() == plan.streams[static_cast<std::size_t>(planned.streams[c])].name.text() &&
                   channel.days.size() == days && (days == 0 || channel.days.front().day == first_day);
        }
        if (!fits) {
            error_line(path.string() + ": not this campaign's station " + planned.code +
                       " (other recordings, names or days: run its part again with --force)");
            ok = false;
            continue;
        }
        // Both lists grow together, so entry i of each is the same station. A station that failed
        // above is in neither, but then the function answers false and the caller stops.
        stations.push_back(std::move(saved.station));
        documents.push_back(std::move(saved.json));
    }
    return ok;
}


}  // namespace

// Checks the options first, so that a usage error is answered before any recording is opened. Then
// come the plan, the stations' results, standard output and finally the files. `status` starts at
// 0 and is raised to 1 by problems the run can live with, such as an unreadable recording; what
// makes the results impossible returns at once.
int run_qc(const QC_COMMAND_OPTIONS& options) {
    const std::string names_error = streams::check_names(options.names);
    if (!names_error.empty()) return usage_error(names_error);
    std::vector<std::string> paths = options.paths;
    if (!options.files_from.empty() && !read_file_list(options.files_from, paths))
        return usage_error("--files-from: " + options.files_from + " cannot be read");
    if (paths.empty()) return usage_error("qc: give the recordings, or folders holding them");
    PART part;
    if (!options.part.empty()) {
        std::string part_error;
        if (!read_part(options.part, part, part_error)) return usage_error(part_error);
        if (options.output.empty()) return usage_error("--part: only with -o DIR, where each station has a folder of its own");
    }
    if (options.join && options.output.empty()) return usage_error("--join: give the parts' folder as -o DIR");
    if (options.join && !options.part.empty()) return usage_error("--join and --part exclude each other");
    if (options.format != "text" && options.format != "csv" && options.format != "json")
        return usage_error("--format: " + options.format + " is none of text, csv and json");
    if (options.jobs < 0) return usage_error("-j: " + std::to_string(options.jobs) + " is not a thread count");
    // From here the text options become the values the computation uses. A job count of 0 means
    // none was asked for, and the default is taken; negative counts were turned away above.
    qc::QC_OPTIONS run;
    std::string window_error;
    if (!read_window(options.window, run.start_us, run.end_us, window_error)) return usage_error(window_error);
    run.zero_fill = options.zero_fill;
    run.jobs = options.jobs > 0 ? options.jobs : mseed::default_jobs();

#if defined(VESK_QC_RESPONSES)
    // Declared outside the condition so that it lives until the function returns, beyond the
    // campaign_qc call that is handed run.responses. A join skips the loading, because it computes
    // no PSDs and takes the figures as the parts saved them.
    auto metadata = std::make_shared<metadata::STATION_METADATA>();
    if (!options.stations.empty() && !options.join) {
        std::string error;
        if (!metadata->load(options.stations, error)) {
            error_line("--stations: " + error);
            return 1;
        }
        run.responses = qc::metadata_responses(*metadata);
    }
#else
    if (!options.stations.empty()) return usage_error("--stations: this build reads no station metadata");
#endif

    int status = 0;
    mseed::CONVERT_PLAN plan, part_plan;
    std::size_t part_files = 0;
    try {
        // The paths' index, brought up to date, gives the files and their
        // rows: a window reads only its own blocks.
        const auto files = open_indexed_files(paths, options.index_file, false);
        files->update_all(run.jobs, nullptr);
        // A path that could not be read is reported and marks the exit status, but the campaign
        // goes on with the files that could.
        for (const scan::PATH_ERROR& error : files->errors()) {
            error_line(error.path + ": " + error.reason);
            status = 1;
        }
        const std::vector<std::string> campaign_files = files->files();
        std::set<std::string> in_part;
        if (!options.part.empty())
            for (const std::string& path : files_of_part(campaign_files, options.names, part)) in_part.insert(path);
        std::vector<mseed::PLANNED_FILE> planned, part_planned;
        for (const std::string& path : campaign_files) {
            // A file without a summary is still planned, with nothing but its path filled in, so
            // that it is not dropped silently from the campaign.
            const scan::FILE_SUMMARY* summary = files->summary_of(path);
            mseed::PLANNED_FILE unknown;
            unknown.path = path;
            planned.push_back(summary != nullptr ? index::planned_file(*summary) : unknown);
            // Copies the entry just added, so a part's plan is made from the same description of
            // the file as the whole campaign's. The part's list keeps the campaign's file order.
            if (in_part.count(path) != 0) part_planned.push_back(planned.back());
        }
        part_files = part_planned.size();
        std::string usage;
        // The whole campaign is planned even when a part is run, since its days are needed below.
        // Names that do not work out for the campaign therefore stop each of its parts too, not
        // just the part that holds the file.
        if (!mseed::plan_from_files(std::move(planned), options.names, plan, usage)) return usage_error(usage);
        if (!options.part.empty() && !mseed::plan_from_files(std::move(part_planned), options.names, part_plan, usage))
            return usage_error(usage);
    } catch (const std::exception& e) {
        error_line(std::string("qc: ") + e.what());
        return 1;
    }
    // The campaign's days come from every file, also in a part, so that a
    // station's figures are those of one run over the whole campaign.
    std::tie(run.first_day, run.last_day) = qc::campaign_days(plan, run.start_us, run.end_us, options.window.start.has_value(),
                                                              options.window.end.has_value());
    if (!options.part.empty()) {
        // A campaign split into more parts than it has stations leaves some with no files. That is
        // no error: the status is returned as it stands, 0 unless a path failed above. `plan` is
        // still the campaign's here, so the message counts all its files.
        if (part_files == 0) {
            std::printf("part %d/%d: none of the %zu files is of this task's stations; nothing to do\n", part.index,
                        part.count, plan.files.size());
            return status;
        }
        // Only now may the part's plan take the campaign's place, after the days have been taken
        // from the full one. If recordings span days 1 to 10 and this part's stations only days 3
        // to 4, its stations still get rows for all 10 days, which is also what the join checks
        // for.
        plan = std::move(part_plan);
    }
    for (const mseed::PLANNED_FILE& file : plan.files)
        if (!file.error.empty()) {
            error_line(file.path + ": " + file.error);
            status = 1;
        }
    const std::filesystem::path folder(options.output);
    // --force comes first and replaces files in any kind of run. Without it, a part or a join
    // accepts files identical to its own, while a plain run refuses any file that is already
    // there.
    const EXISTING existing = options.force                                 ? EXISTING::replace
                              : !options.part.empty() || options.join ? EXISTING::same
                                                                      : EXISTING::refuse;

    std::vector<qc::STATION_QC> stations;
    std::vector<nlohmann::ordered_json> station_documents;
    if (options.join) {
        // One station missing or not fitting ends the join before anything is printed or written,
        // so no campaign table is made from an incomplete set. The reasons have been reported by
        // then, for every station concerned.
        if (!read_saved_stations(folder, plan, run.first_day, run.last_day, stations, station_documents)) return 1;
    } else {
        PROGRESS_BAR bar("stations", 1);
        stations = qc::campaign_qc(plan, run, [&bar](int64_t done, int64_t total) { bar.draw(done, total); });
        // Wiped here rather than left to the destructor at the end of the block, so the bar is
        // gone from the terminal as soon as the work is done.
        bar.clear();
        // Keeps the documents in the order of the stations, as the join does, so the code below
        // need not know which way they were obtained.
        for (const qc::STATION_QC& station : stations) station_documents.push_back(qc::station_json(station));
    }
    for (const qc::STATION_QC& station : stations)
        for (const std::string& error : station.errors) {
            error_line(error);
            status = 1;
        }

    // The last branch is text, the one value left after the check at the top. The chosen format
    // affects standard output alone; the files written below are the same for all three.
    if (options.format == "json") {
        std::printf("%s\n", qc::campaign_json(station_documents, run.first_day, run.last_day)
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
        // Each station's files by itself (a part writes only those), then
        // the campaign's tables and picture joined from the stations'
        // results in station order (the join writes only those).
        bool ok = true;
        // A plain run passes both conditions and writes everything. A part stops after its
        // stations' folders, since it knows only some of the stations, and a join goes straight to
        // the campaign's files.
        if (!options.join)
            for (const qc::STATION_QC& station : stations) ok &= write_station(folder / station.code, station, existing);
        if (options.part.empty()) {
            std::error_code code;
            std::filesystem::create_directories(folder, code);
            // One header, then the rows of all stations, so the table reads as a single CSV and
            // not as the stations' own files put end to end with their headers repeated.
            std::string metrics = qc::metrics_header;
            for (const qc::STATION_QC& station : stations) metrics += qc::metrics_rows(station);
            ok &= write_output(folder / "metrics.csv", metrics, existing);
            ok &= write_output(folder / "qc.json",
                               qc::campaign_json(station_documents, run.first_day, run.last_day)
                                       .dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) +
                                   "\n",
                               existing);
#if !defined(_WIN32)
            ok &= write_pictures(folder / "availability",
                                 [&](plot::PICTURE_FORMAT format, std::string& error) {
                                     return qc::campaign_picture(stations, run.first_day, run.last_day, format, error);
                                 },
                                 existing);
#endif
        }
        if (!ok) status = 1;
    }
    return status;
}

COMMAND add_qc_command(CLI::App& vesk) {
    // The options outlive this function: the parser writes into these fields when the command line
    // is read, and run_qc reads them after that. The callback returned below holds its own shared
    // pointer, which keeps them alive until then.
    auto options = std::make_shared<QC_COMMAND_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "qc", "Data quality day by day and each channel's noise (PPSD) against Peterson's models");
    add_stations_option(command, options->stations,
                        "the channels' responses: PSDs in acceleration where one is known");
    add_window_options(command, options->window, "the data's start", "the data's end");
    command->add_option("-o,--output", options->output,
                        "A folder for the CSV and JSON files and the pictures, a folder per station");
    // The parser accepts any text here, and option_text merely changes what the help shows. The
    // value is checked in run_qc, which answers a wrong one as a usage error.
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
    add_part_option(command, options->part, "With -o");
    command->add_flag("--join", options->join,
                      "Write the campaign's tables and availability picture in -o DIR from the stations' folders "
                      "its parts (--part) wrote, given the same recordings and options");
    command->add_option("paths", options->paths, "Recordings, or folders holding them");
    add_files_from_option(command, options->files_from, "More recordings");
    command->footer(
        "Days are UTC days, 00:00 to 24:00; a day without samples is a row of 0 % availability.\n"
        "PSDs are ObsPy's PPSD with its defaults, in dB re 1 count^2/Hz, or in dB re 1 (m/s^2)^2/Hz\n"
        "where --stations gives the channel's response. The same bytes for any -j.");
    return {command, [options] { return run_qc(*options); }};
}

}  // namespace vesk::tool

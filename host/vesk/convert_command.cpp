// vesk convert: the command line, the run, its report.
#include "convert_command.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

#include "convert_engine.h"
#include "index_options.h"
#include "progress_bar.h"
#include "pack_options.h"
#include "part_option.h"
#include "json_text.h"
#include "record_outputs.h"
#include "stations_option.h"
#include "sds_layout.h"
#include "station_plan.h"
#include "time_text.h"

namespace vesk::tool {

namespace {

using mseed::CONVERT_PLAN;
using mseed::CONVERT_RESULT;
using mseed::FILE_RESULT;
using mseed::SEGMENT;
using streams::STEP;
using mseed::STREAM_RESULT;
using nlohmann::ordered_json;

// Shared between the signal or console handler, which sets it, and mseed::run_conversion, which is
// handed its address. It is one flag for the whole process, so run_convert clears it before each
// run, and two conversions running at once would stop together. It is atomic because the Windows
// handler runs on a thread of its own and the POSIX one can break in at almost any instruction.
std::atomic<bool> interrupted{false};

// Ctrl-C (and SIGTERM, or Ctrl-Break on Windows) while a conversion runs
// stops it between pieces, so that it leaves every file as it was; the
// previous handling comes back after the run.
#if defined(_WIN32)
BOOL WINAPI on_console_event(DWORD event) {
    // FALSE passes other events, such as the console being closed, on to the next handler in the
    // chain.
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    interrupted.store(true);
    // TRUE marks the event as handled, so the default handler, which would end the process at
    // once, does not run and run_convert gets to discard its temporary output.
    return TRUE;
}

// Holds the console handler registered for as long as the object lives. Construction adds one
// registration and destruction takes one away, so the two must stay paired; that is why copying is
// deleted.
class INTERRUPT_HANDLER {
public:
    INTERRUPT_HANDLER() { SetConsoleCtrlHandler(on_console_event, TRUE); }
    ~INTERRUPT_HANDLER() { SetConsoleCtrlHandler(on_console_event, FALSE); }
    INTERRUPT_HANDLER(const INTERRUPT_HANDLER&) = delete;
    INTERRUPT_HANDLER& operator=(const INTERRUPT_HANDLER&) = delete;
};

#else
// Does nothing but store the flag: a signal handler may not allocate, print or take locks, so the
// clean-up and the message are left to run_convert on its ordinary path.
void on_interrupt(int) { interrupted.store(true); }

// Saves the process's SIGINT and SIGTERM actions when constructed and puts them back when
// destroyed. A copy would restore the same saved actions a second time, perhaps over newer ones,
// so copying is deleted.
class INTERRUPT_HANDLER {
public:
    INTERRUPT_HANDLER() {
        struct sigaction action {};
        action.sa_handler = on_interrupt;
        // With SA_RESTART a read or write that the signal breaks into is resumed by the system
        // where it can be, instead of failing with EINTR and looking like an I/O error.
        action.sa_flags = SA_RESTART;
        sigemptyset(&action.sa_mask);
        sigaction(SIGINT, &action, &previous_int_);
        sigaction(SIGTERM, &action, &previous_term_);
    }
    ~INTERRUPT_HANDLER() {
        sigaction(SIGINT, &previous_int_, nullptr);
        sigaction(SIGTERM, &previous_term_, nullptr);
    }
    INTERRUPT_HANDLER(const INTERRUPT_HANDLER&) = delete;
    INTERRUPT_HANDLER& operator=(const INTERRUPT_HANDLER&) = delete;

private:
    struct sigaction previous_int_ {}, previous_term_ {};
};

#endif

// UTC text of a time in microseconds. Division in C++ truncates toward zero, so a time before 1970
// leaves a negative remainder, which is moved up into 0 to 999999 by borrowing a second: -1 us
// gives 0 s and -1 us, then -1 s and 999999 us.
std::string utc_us(int64_t time_us) {
    int64_t seconds = time_us / 1000000;
    int64_t micros = time_us % 1000000;
    if (micros < 0) micros += 1000000, seconds -= 1;
    return utc_text(seconds, static_cast<int32_t>(micros));
}

// "1 gap", "2 gaps".
std::string count_of(int64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Six decimals keep every microsecond: 1500000 gives "1.500000 s". The sign is kept, so began_text
// negates an overlap before calling this.
std::string seconds_text(int64_t us) {
    char text[48];
    std::snprintf(text, sizeof text, "%.6f s", static_cast<double>(us) / 1e6);
    return text;
}

std::string rate_text(int32_t frames) {
    char text[48];
    std::snprintf(text, sizeof text, "%.10g Hz", frames / 60.0);
    return text;
}

// Words for the printed report on why a segment began. For an overlap step_us is negated, so
// -1500000 reads "after an overlap of 1.500000 s". A stream's first segment falls to the default
// and gives an empty text, which print_report takes as nothing to add.
std::string began_text(const SEGMENT& segment) {
    switch (segment.began) {
        case STEP::gap: return "after a gap of " + seconds_text(segment.step_us);
        case STEP::overlap: return "after an overlap of " + seconds_text(-segment.step_us);
        case STEP::rate_change: return "after a sample rate change";
        case STEP::channels_change: return "after a channel count change";
        default: return "";
    }
}

// The value of "began" in the JSON report. These are single words with underscores, unlike the
// phrases of streams::step_text, and programs reading the report may match on them, so changing
// one changes the output format.
const char* began_word(STEP step) {
    switch (step) {
        case STEP::first: return "first";
        case STEP::continues: return "continues";
        case STEP::gap: return "gap";
        case STEP::overlap: return "overlap";
        case STEP::rate_change: return "rate_change";
        case STEP::channels_change: return "channels_change";
    }
    // Reached for no named STEP, as the switch handles all six; it gives the function a value on
    // every path.
    return "first";
}

// Whether a file converted whole, and if not, what was lost, in words.
std::string loss_text(const mseed::PLANNED_FILE& planned, const FILE_RESULT& result) {
    // Errors come first and end the search: a file that failed in planning or stopped part way is
    // described by that alone, without the walk's end or skipped blocks.
    if (!planned.error.empty()) return "not converted: " + planned.error;
    if (!result.error.empty()) return "stopped: " + result.error;
    std::string text;
    // Neither end_of_file nor none counts as a loss. Any other end is reported with the byte where
    // the walk stopped and how many bytes were left unconverted.
    if (result.end != WALK_END::end_of_file && result.end != WALK_END::none)
        text = std::string("walk ended at ") + walk_end_text(result.end) + " at byte " +
               std::to_string(result.end_position) + ": " + std::to_string(result.unconverted_bytes) +
               " bytes not converted";
    // Skipped blocks can come on top of an early walk end, in which case the two parts are joined
    // by "; ". With two blocks skipped the part reads "2 blocks not written (...)", the reason in
    // brackets.
    if (result.skipped_blocks > 0) {
        if (!text.empty()) text += "; ";
        text += count_of(result.skipped_blocks, "block", "blocks") + " not written (" + result.skipped_reason + ")";
    }
    // Empty text is the signal for no loss: report_json derives "whole" from it, print_report its
    // "converted whole", and run_convert its exit status.
    return text;
}

// Builds the --json report. plan.streams and result.streams are read with the same index, as are
// plan.files and result.files, so each pair must keep the same order and length. `archive` is null
// when the output is one file, and the streams then have no "files" entry. ordered_json keeps keys
// in the order they are added here.
ordered_json report_json(const CONVERT_COMMAND_OPTIONS& options, const CONVERT_PLAN& plan,
                         const CONVERT_RESULT& result, const mseed::SDS_OUTPUT* archive, bool written) {
    ordered_json j;
    ordered_json output;
    if (options.archive.empty()) put_name(output, "file", options.output);
    else put_name(output, "sds", options.archive);
    j["output"] = output;
    j["written"] = written;
    ordered_json streams = ordered_json::array();
    for (std::size_t s = 0; s < plan.streams.size(); ++s) {
        const STREAM_RESULT& r = result.streams[s];
        ordered_json segments = ordered_json::array();
        // Times are given both as text and as integer microseconds, so a reader can compute
        // without parsing. "step_s" keeps its sign: positive after a gap, negative after an
        // overlap.
        for (const SEGMENT& segment : r.segments)
            segments.push_back({{"start", utc_us(segment.start_us)},
                                {"start_us", segment.start_us},
                                {"end", utc_us(segment.end_us)},
                                {"end_us", segment.end_us},
                                {"samples", segment.samples},
                                {"sample_rate_hz", segment.frames / 60.0},
                                {"began", began_word(segment.began)},
                                {"step_s", segment.step_us / 1e6},
                                {"questionable_blocks", segment.questionable_blocks}});
        ordered_json stream{{"stream", plan.streams[s].name.text()},
                            {"segments", segments},
                            {"samples", r.samples},
                            {"records", r.records},
                            {"bytes", r.bytes},
                            {"gaps", r.gaps},
                            {"overlaps", r.overlaps},
                            {"questionable_blocks", r.questionable_blocks}};
        if (archive != nullptr) {
            ordered_json day_files = ordered_json::array();
            // The dump in run_convert throws on a string that is not valid UTF-8, and a path may
            // hold any bytes, so paths are not put in raw.
            for (const std::string& path : archive->files_of(static_cast<int>(s))) day_files.push_back(legible_text(path));
            stream["files"] = day_files;
        }
        streams.push_back(stream);
    }
    j["streams"] = streams;
    ordered_json files = ordered_json::array();
    for (std::size_t f = 0; f < plan.files.size(); ++f) {
        const mseed::PLANNED_FILE& planned = plan.files[f];
        const FILE_RESULT& r = result.files[f];
        ordered_json file;
        put_name(file, "file", planned.path);
        file["bytes"] = planned.size;
        file["blocks"] = r.blocks;
        // A negative station index means the file was given no station; it must be tested before
        // plan.stations is indexed, and is reported as null.
        file["station"] = planned.station >= 0 ? ordered_json(plan.stations[planned.station].code) : nullptr;
        file["start"] = planned.has_time ? ordered_json(utc_us(planned.start_us)) : nullptr;
        // Null when the file was not read, so that an unread file is not shown with a reason and
        // byte position for a walk that did not happen.
        file["walk_end"] = r.read ? ordered_json{{"reason", walk_end_text(r.end)}, {"byte", r.end_position}}
                                  : ordered_json(nullptr);
        file["unconverted_bytes"] = r.unconverted_bytes;
        file["questionable_blocks"] = r.questionable_blocks;
        file["skipped_blocks"] = r.skipped_blocks;
        const std::string loss = loss_text(planned, r);
        file["whole"] = loss.empty();
        file["lost"] = loss.empty() ? ordered_json(nullptr) : ordered_json(legible_text(loss));
        files.push_back(file);
    }
    j["files"] = files;
    return j;
}

// Prints the report for people: each stream with its segments indented below, then each file with
// what it lost, then a line of totals. The streams and files are printed even when nothing was put
// in place, so the counts describe the run and not necessarily what is on disk.
void print_report(const CONVERT_COMMAND_OPTIONS& options, const CONVERT_PLAN& plan, const CONVERT_RESULT& result,
                  const mseed::SDS_OUTPUT* archive, bool written) {
    // Summed over the streams for the closing line; day_files stays 0 without an archive and is
    // not printed then.
    int64_t records = 0, bytes = 0, day_files = 0;
    for (std::size_t s = 0; s < plan.streams.size(); ++s) {
        const STREAM_RESULT& r = result.streams[s];
        records += r.records;
        bytes += r.bytes;
        std::printf("%s  %s, %lld samples, %s (%lld bytes), %s, %s", plan.streams[s].name.text().c_str(),
                    count_of(static_cast<int64_t>(r.segments.size()), "segment", "segments").c_str(),
                    static_cast<long long>(r.samples), count_of(r.records, "record", "records").c_str(),
                    static_cast<long long>(r.bytes), count_of(r.gaps, "gap", "gaps").c_str(),
                    count_of(r.overlaps, "overlap", "overlaps").c_str());
        if (r.questionable_blocks > 0)
            std::printf(", %s",
                        count_of(r.questionable_blocks, "block with a questionable time", "blocks with questionable times")
                            .c_str());
        std::printf("\n");
        for (const SEGMENT& segment : r.segments) {
            std::printf("  %s to %s  %lld samples at %s", utc_us(segment.start_us).c_str(),
                        utc_us(segment.end_us).c_str(), static_cast<long long>(segment.samples),
                        rate_text(segment.frames).c_str());
            const std::string began = began_text(segment);
            if (!began.empty()) std::printf(", %s", began.c_str());
            if (segment.questionable_blocks > 0)
                std::printf(", %s timed by counting (questionable)",
                            count_of(segment.questionable_blocks, "block", "blocks").c_str());
            std::printf("\n");
        }
        if (archive != nullptr) day_files += static_cast<int64_t>(archive->files_of(static_cast<int>(s)).size());
    }
    for (std::size_t f = 0; f < plan.files.size(); ++f) {
        const FILE_RESULT& r = result.files[f];
        const std::string loss = loss_text(plan.files[f], r);
        std::printf("%s  %s, %s\n", plan.files[f].path.c_str(), count_of(r.blocks, "block", "blocks").c_str(),
                    loss.empty() ? "converted whole" : loss.c_str());
    }
    // The closing line says "written to", so it is left out unless run_convert recorded that
    // output was put in place.
    if (!written) return;
    if (archive != nullptr)
        std::printf("%lld records (%lld bytes) of %zu streams written to %lld day files in %s\n",
                    static_cast<long long>(records), static_cast<long long>(bytes), plan.streams.size(),
                    static_cast<long long>(day_files), options.archive.c_str());
    else
        std::printf("%lld records (%lld bytes) of %zu streams written to %s\n", static_cast<long long>(records),
                    static_cast<long long>(bytes), plan.streams.size(), options.output.c_str());
}

void error_line(const std::string& text) { std::fprintf(stderr, "vesk: %s\n", text.c_str()); }

}  // namespace

// Runs one conversion: check the options, plan, open the output, convert under temporary names,
// then put in place or discard, and report. Answers 2 for a usage error, 1 when something failed
// or a file was not converted whole, 0 otherwise. Everything that can be refused from the command
// line is refused before an output is opened.
int run_convert(const CONVERT_COMMAND_OPTIONS& given) {
    // The two tests are equal both when neither output is given and when both are, so one
    // comparison refuses both cases.
    if (given.output.empty() == given.archive.empty())
        return usage_error("convert: give either -o FILE or --sds ARCHIVE");
    // A part converts the files of its share of the stations as a whole
    // run would: the day files of a station are only ever its task's.
    CONVERT_COMMAND_OPTIONS options = given;
    if (!given.files_from.empty() && !read_file_list(given.files_from, options.files))
        return usage_error("--files-from: " + given.files_from + " cannot be read");
    // Tested after --files-from is read, since the recordings may come from that list alone.
    if (options.files.empty()) return usage_error("convert: give the recordings to convert");
    // A bad metadata file is said before anything is written.
    metadata::STATION_METADATA station_metadata;
    if (!load_stations_or_say(given.stations_files, station_metadata)) return 1;
    PART part;
    if (!given.part.empty()) {
        std::string part_error;
        if (!read_part(given.part, part, part_error)) return usage_error(part_error);
        if (given.archive.empty()) return usage_error("--part: only with --sds, where each station has files of its own");
        const std::size_t campaign_files = options.files.size();
        // The part is taken from the full list, with the same names as the run, because a file's
        // station decides which task it belongs to. Every task must therefore be given the same
        // files and names.
        options.files = files_of_part(options.files, given.names, part);
        if (options.files.empty()) {
            std::printf("part %d/%d: none of the %zu files is of this task's stations; nothing to do\n", part.index,
                        part.count, campaign_files);
            // A split with more tasks than stations leaves some with no files. That is a success,
            // so that a job array does not count such a task as failed.
            return 0;
        }
    }
    if (options.force && options.append) return usage_error("convert: --force and --append exclude each other");
    const std::string names_error = streams::check_names(options.names);
    if (!names_error.empty()) return usage_error(names_error);
    const std::string pack_error = mseed::check_pack_options(options.pack);
    if (!pack_error.empty()) return usage_error(pack_error);
    if (options.jobs < 0) return usage_error("-j: " + std::to_string(options.jobs) + " is not a thread count");
    mseed::CONVERT_OPTIONS run;
    std::string window_error;
    if (!read_window(options.window, run.start_us, run.end_us, window_error)) return usage_error(window_error);

    CONVERT_PLAN plan;
    std::string usage;
    // Over indexed files the plan comes from the index, and a window reads
    // only its own blocks; otherwise every head is read to plan.
    if (const auto indexed = index_of_files(options.files, options.index_file)) {
        std::vector<mseed::PLANNED_FILE> files;
        for (const std::string& path : options.files) {
            // A path for which the index holds no summary still gets an entry, with nothing but
            // its path set, so the planner receives one entry for each file given.
            const scan::FILE_SUMMARY* summary = indexed->summary_of(path);
            mseed::PLANNED_FILE unknown;
            unknown.path = path;
            files.push_back(summary != nullptr ? index::planned_file(*summary) : unknown);
        }
        if (!mseed::plan_from_files(std::move(files), options.names, plan, usage)) return usage_error(usage);
    } else if (!mseed::plan_conversion(options.files, options.names, plan, usage)) {
        return usage_error(usage);
    }
    // From here on problems are collected in the status instead of ending the run at once: a file
    // that could not be planned is named on stderr and makes the status 1, while the others are
    // still converted.
    int status = 0;
    for (const mseed::PLANNED_FILE& file : plan.files)
        if (!file.error.empty()) {
            error_line(file.path + ": " + file.error);
            status = 1;
        }

    // A task of a split run may be run again after it was killed: the day
    // files it put in place before are kept where they hold what it makes.
    const mseed::EXISTING existing = options.force          ? mseed::EXISTING::replace
                                     : options.append       ? mseed::EXISTING::append
                                     : !given.part.empty() ? mseed::EXISTING::same
                                                            : mseed::EXISTING::refuse;
    // Both kinds of output are declared at this level because `output` is obtained from one of
    // them and is used by the run below; the owner has to outlive it and is needed again to finish
    // or discard.
    mseed::ONE_FILE_OUTPUT one_file;
    std::unique_ptr<mseed::SDS_OUTPUT> archive;
    mseed::RECORD_OUTPUT output;
    std::string error;
    if (options.archive.empty()) {
        if (!one_file.open(options.output, existing, plan.streams.size(), error)) {
            error_line(error);
            return 1;
        }
        output = one_file.output();
    } else {
        archive = std::make_unique<mseed::SDS_OUTPUT>(options.archive, plan, existing);
        // Asked before the conversion starts, so that an archive that cannot be written to as
        // requested ends the command before the recordings are converted.
        error = archive->check();
        if (!error.empty()) {
            error_line(error);
            return 1;
        }
        output = archive->output();
    }

    run.pack = options.pack;
    // An archive holds day files, so its records must not cross UTC midnight; a single file has no
    // such boundary.
    run.cut_days = archive != nullptr;
    run.jobs = options.jobs > 0 ? options.jobs : mseed::default_jobs();
    PROGRESS_BAR bar("MB", 1000000);
    // Cleared before the handler is installed. The other way round, a Ctrl-C arriving between the
    // two steps would be wiped out and the run would carry on.
    interrupted.store(false);
    // An optional, so that the handler can be removed at a chosen point before the function ends.
    // emplace constructs it in place, as the class can be neither copied nor moved.
    std::optional<INTERRUPT_HANDLER> interrupt_handler;
    interrupt_handler.emplace();
    const CONVERT_RESULT result = mseed::run_conversion(
        plan, run, output, &interrupted, [&bar](int64_t done, int64_t total) { bar.draw(done, total); });
    bar.clear();

    // Counted over all streams to tell a run that made nothing, for instance because the window
    // lies outside the data, from one with output to put in place.
    int64_t records = 0;
    for (const STREAM_RESULT& stream : result.streams) records += stream.records;
    bool written = false;
    if (result.interrupted || !result.failure.empty()) {
        // The output's own error is read before discard and preferred to result.failure, as it
        // comes from where the writing failed; result.failure is used when the output has none. An
        // interruption is reported as such whatever else went wrong.
        const std::string output_error = archive ? archive->error() : one_file.error();
        if (archive) archive->discard();
        else one_file.discard();
        error_line(result.interrupted ? "interrupted: no file was written or changed"
                                      : (output_error.empty() ? result.failure : output_error) +
                                            "; no file was written or changed");
        status = 1;
    } else if (records == 0) {
        if (archive) archive->discard();
        else one_file.discard();
        error_line("no samples to write; nothing was written");
        status = 1;
    } else if (archive) {
        // finish answers one text for each failure; each gets its own line on stderr, and a single
        // one is enough for status 1.
        for (const std::string& failed : archive->finish()) {
            error_line(failed);
            status = 1;
        }
        archive->discard();  // folders made for files that were not put in place
        written = true;
    } else if (!one_file.finish(error)) {
        error_line(error);
        status = 1;
    } else {
        written = true;
    }
    // Kept until the output has been finished or discarded: a Ctrl-C during that step merely sets
    // the flag, which is no longer looked at, and so cannot kill the process halfway through
    // putting files in place. After this the previous handling applies again.
    interrupt_handler.reset();

    // A file that lost data makes the status 1 even though the output was written, so a script
    // notices a partial conversion. Files with a planning error are passed over because they set
    // the status earlier.
    for (std::size_t f = 0; f < plan.files.size(); ++f)
        if (plan.files[f].error.empty() && !loss_text(plan.files[f], result.files[f]).empty()) status = 1;
    if (options.json)
        std::printf("%s\n", report_json(options, plan, result, archive.get(), written).dump(2).c_str());
    else
        print_report(options, plan, result, archive.get(), written);
    return status;
}

COMMAND add_convert_command(CLI::App& vesk) {
    // CLI11 keeps references to the option fields and fills them in during parsing, after this
    // function has returned. The shared pointer, copied into the returned `run` function and the
    // --quality callback, keeps the fields alive until then.
    auto options = std::make_shared<CONVERT_COMMAND_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "convert", "Convert recordings to a miniSEED file or an SDS archive, losslessly, on every core");
    // Neither -o nor --sds is marked as required or exclusive here; run_convert checks the pair
    // and words the error.
    command->add_option("-o,--output", options->output, "One miniSEED file holding every stream");
    command->add_option("--sds", options->archive, "An SDS archive: day files cut at UTC midnight");
    command->add_flag("--force", options->force, "Replace existing output files");
    command->add_flag("--append", options->append, "Add the new records after those of existing files");
    add_name_options(command, options->names);
    add_stations_option(command, options->stations_files, "read and checked before converting");
    add_window_options(command, options->window, "the data's start", "the data's end");
    // A callback because the option fills a single char. Text that is not exactly one character
    // becomes '?', which leaves the judging to mseed::check_pack_options when the command runs.
    command->add_option_function<std::string>(
        "--quality",
        [options](const std::string& text) { options->pack.quality = text.size() == 1 ? text[0] : '?'; },
        "Record quality indicator: D, R, Q or M (default: D)")
        ->option_text("D|R|Q|M");
    add_pack_options(command, options->pack);
    command->add_option("-j,--jobs", options->jobs,
                        "Packing threads, besides the one that reads and writes (default: the processors this "
                        "process may use)");
    command->add_flag("--json", options->json, "Print the report as JSON");
    add_part_option(command, options->part, "With --sds");
    command->add_option("--index", options->index_file,
                        "The index of the recordings' folders to plan from (default: theirs in the user's cache "
                        "folder, when vesk index, scan or serve made one)");
    // Not marked as required, since --files-from can supply the recordings instead.
    command->add_option("files", options->files, "Recordings to convert");
    add_files_from_option(command, options->files_from, "More recordings to convert");
    command->footer(
        "Samples are the stored 24-bit counts. Files of one station are taken in order of their start time.\n"
        "--start and --end cut at the sample: the first sample at or after --start, the last at or before --end.\n"
        "Existing files are never changed without --force or --append; everything is written under\n"
        "temporary names and put in place once the whole run succeeded.");
    return {command, [options] { return run_convert(*options); }};
}

}  // namespace vesk::tool

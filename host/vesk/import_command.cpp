// The import host: the five host services write each output as a trace
// file (the 2048-byte header, then every sample as a little-endian 32-bit
// real), under a temporary name of its own until it is complete. Before the
// batch every file is read as the tools read it, so that files the plug-in
// cannot open or name are left out with their reason, and what the plug-in
// will skip or leave out is said first; after it, every file that made no
// output is listed with its reason.
#include "import_command.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "command.h"
#include "output_file.h"
#include "plugin_library.h"
#include "recording/convert_file.h"
#include "recording_report.h"
#include "time_text.h"
#include "tool_paths.h"

#if defined(_WIN32)
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace vesk::tool {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t header_size = 2048;
#if defined(_WIN32)
constexpr char folder_separator = '\\';
#else
constexpr char folder_separator = '/';
#endif

struct OUTPUT {
    std::string name;       // the trace file's name, in the tool's text
    std::string host_name;  // the same in host text, as the plug-in's answer carries it
    OUTPUT_FILE file;
    bool failed = false;
    std::vector<std::size_t> files;  // the files that went into it
    int32_t channels = 0;
    double sample_rate = 0;
    int32_t start_seconds = 0;
    int32_t start_micros = 0;
    int64_t samples = 0;  // values written, all channels
    int64_t frames = 0;   // samples per channel
};

// One file of the command line and what became of it.
struct FILE_ENTRY {
    std::string path;  // as the user gave it
    int64_t size = 0;
    bool given = false;     // handed to the plug-in
    bool reported = false;  // the plug-in has answered for it
    bool has_output = false;  // it made or continued an output that was kept
    std::string skip;       // why the plug-in will make no output for it, as read beforehand
    std::string reason;     // why it made no output
};

// The state of the one import a process runs: the host services are plain
// functions and find it here.
struct IMPORT {
    const IMPORT_OPTIONS* options = nullptr;
    std::vector<FILE_ENTRY> files;
    std::vector<std::size_t> request;  // per request entry, the index of its file
    int32_t reported = 0;              // the last file number the plug-in reported
    std::size_t next_line = 0;         // the first file whose line is not printed yet
    std::optional<OUTPUT> open;
    std::vector<OUTPUT> written;
    std::set<std::string> names_used;
    int continued = 0;
    bool output_error = false;

    // The progress bar, shown on a terminal once the batch takes a moment.
    bool terminal = false;
    bool bar_shown = false;
    int64_t total_bytes = 0;
    int64_t done_bytes = 0;  // of the files reported so far
    int64_t file_bytes = 0;  // of the current file
    std::chrono::steady_clock::time_point started, last_drawn;
};

IMPORT state;

void clear_bar() {
    if (!state.bar_shown) return;
    std::fprintf(stderr, "\r%70s\r", "");
    state.bar_shown = false;
}

// The file the plug-in converts now (0-based index into state.files).
std::size_t current_file() {
    const auto entry = static_cast<std::size_t>(state.reported);
    return entry < state.request.size() ? state.request[entry] : state.files.size() - 1;
}

void draw_bar() {
    if (!state.terminal || state.total_bytes == 0) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - state.started < std::chrono::milliseconds(500)) return;
    if (state.bar_shown && now - state.last_drawn < std::chrono::milliseconds(100)) return;
    state.last_drawn = now;
    const double done = std::min(1.0, static_cast<double>(state.done_bytes + state.file_bytes) /
                                          static_cast<double>(state.total_bytes));
    const int width = 30;
    const int filled = static_cast<int>(done * width);
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%  file %zu of %zu", filled,
                 "##############################", width - filled,
                 "..............................", static_cast<int>(done * 100), current_file() + 1,
                 state.files.size());
    std::fflush(stderr);
    state.bar_shown = true;
}

void error_line(const std::string& text) {
    clear_bar();
    std::fprintf(stderr, "vesk: %s\n", text.c_str());
}

// The files the user listed up to `index` that were not handed to the
// plug-in get their line in the list where they stand.
void print_lines_before(std::size_t index) {
    for (; state.next_line < index; ++state.next_line) {
        const FILE_ENTRY& file = state.files[state.next_line];
        if (!file.given) std::printf("%4zu  %s  -> not imported\n", state.next_line + 1, file.path.c_str());
    }
}

// A name for the output that the current file starts: the file's own name
// with ".trc", made unique within the batch.
std::string output_name_for(std::size_t index) {
    const std::string base = path_text(file_path(state.files[index].path).filename());
    std::string name = base + ".trc";
    for (int n = 2; state.names_used.count(name) != 0; ++n) name = base + "-" + std::to_string(n) + ".trc";
    state.names_used.insert(name);
    return name;
}

void output_lost(const OUTPUT& output, const std::string& why) {
    for (std::size_t index : output.files) state.files[index].reason = "its output " + output.name + " " + why;
    state.output_error = true;
}

// Closes the open output and puts it in place, or removes it when a write
// failed or its name was taken meanwhile.
void finish_output() {
    if (!state.open) return;
    OUTPUT output = std::move(*state.open);
    state.open.reset();
    const std::string shown = path_text(output.file.final_path());
    if (output.failed) {
        output.file.discard();
        error_line(shown + ": cannot be written; nothing kept of it");
        output_lost(output, "could not be written");
        return;
    }
    std::string error;
    switch (output.file.put_in_place(state.options->force, error)) {
        case OUTPUT_FILE::PLACING::placed:
            for (std::size_t index : output.files) state.files[index].has_output = true;
            state.written.push_back(std::move(output));
            return;
        case OUTPUT_FILE::PLACING::exists:
            error_line(shown + ": exists, put there while this import ran; this import's output is not kept "
                               "(use --force to overwrite)");
            output_lost(output, "was not kept: another file took its name meanwhile");
            return;
        case OUTPUT_FILE::PLACING::failed:
            error_line(shown + ": cannot be put in place: " + error);
            output_lost(output, "could not be put in place: " + error);
            return;
    }
}

int32_t QTW_CDECL begin_batch() { return 0; }

int32_t QTW_CDECL create_output(const uint8_t* header, char* name_buffer) {
    finish_output();
    const std::size_t index = current_file();
    OUTPUT output;
    output.name = output_name_for(index);
    output.files.push_back(index);
    const fs::path final_path = file_path(state.options->output_folder) / file_path(output.name);
    const std::string shown = path_text(final_path);
    if (!state.options->force && path_taken(final_path)) {
        error_line(shown + ": exists (use --force to overwrite)");
        state.files[index].reason = "its output " + shown + " exists (use --force to overwrite)";
        state.output_error = true;
        return 1;
    }
    std::string error;
    if (!output.file.create(final_path, error) ||
        std::fwrite(header, 1, header_size, output.file.stream()) != header_size) {
        if (error.empty()) error = std::strerror(errno);
        output.file.discard();
        error_line(shown + ": cannot be created: " + error);
        state.files[index].reason = "its output " + shown + " cannot be created: " + error;
        state.output_error = true;
        return 1;
    }
    output.channels = static_cast<int16_t>(header[8] | header[9] << 8);
    std::memcpy(&output.sample_rate, header + 16, sizeof output.sample_rate);
    std::memcpy(&output.start_seconds, header + 24, 4);
    std::memcpy(&output.start_micros, header + 28, 4);
    // The host's 8-bit text, as near as the code page comes.
    to_host_text(output.name, output.host_name);
    std::memcpy(name_buffer, output.host_name.data(), std::min(output.host_name.size(), created_name_length));
    output.host_name.resize(std::min(output.host_name.size(), answer_length));
    state.open = std::move(output);
    return 0;
}

int32_t QTW_CDECL write_data(const float* samples, int32_t channels, int32_t count) {
    if (!state.open || state.open->failed) return 1;
    const std::size_t values = channels > 0 && count > 0 ? static_cast<std::size_t>(channels) * count : 0;
    // x86 stores reals little-endian, as the trace file wants them.
    if (values > 0 && std::fwrite(samples, sizeof(float), values, state.open->file.stream()) != values) {
        state.open->failed = true;
        return 1;
    }
    state.open->samples += static_cast<int64_t>(values);
    state.open->frames += count > 0 ? count : 0;
    state.file_bytes += 80 + 3 * static_cast<int64_t>(values);
    draw_bar();
    return 0;
}

int32_t QTW_CDECL end_batch() {
    finish_output();
    return 0;
}

int32_t QTW_CDECL batch_result() { return static_cast<int32_t>(state.written.size()); }

int32_t QTW_CDECL unused_service() { return 0; }

int32_t QTW_CDECL progress(int32_t number, const char* text, void*) {
    clear_bar();
    const std::size_t index = state.request[static_cast<std::size_t>(number) - 1];
    print_lines_before(index);
    FILE_ENTRY& file = state.files[index];
    file.reported = true;
    const std::string answer = text;
    std::string shown = from_host_text(answer);
    if (answer == "---") {
        ++state.continued;
        if (state.open) state.open->files.push_back(index);
    } else if (answer == "xxx") {
        if (file.reason.empty()) file.reason = file.skip.empty() ? "the plug-in made no output for it" : file.skip;
    } else if (state.open && answer == state.open->host_name) {
        shown = state.open->name;  // the name in full, in the tool's own text
    }
    std::printf("%4zu  %s  -> %s\n", index + 1, file.path.c_str(), shown.c_str());
    std::fflush(stdout);
    state.next_line = index + 1;
    state.reported = number;
    state.done_bytes += file.size;
    state.file_bytes = 0;
    return interrupted() ? 1 : 0;
}

void print_summary(int32_t answer) {
    int64_t samples = 0;
    std::optional<double> first, last;
    for (const OUTPUT& output : state.written) {
        samples += output.samples;
        const double start = output.start_seconds + output.start_micros / 1e6;
        const double end = output.sample_rate > 0 ? start + output.frames / output.sample_rate : start;
        if (!first || start < *first) first = start;
        if (!last || end > *last) last = end;
    }
    std::vector<std::size_t> without;
    for (std::size_t i = 0; i < state.files.size(); ++i)
        if (!state.files[i].has_output) without.push_back(i);
    std::printf("%zu output%s written to %s, %lld samples", state.written.size(),
                state.written.size() == 1 ? "" : "s", state.options->output_folder.c_str(),
                static_cast<long long>(samples));
    if (first)
        std::printf(", %s to %s", utc_text(static_cast<int64_t>(*first)).c_str(),
                    utc_text(static_cast<int64_t>(*last)).c_str());
    std::printf("; %d continued, %zu skipped", state.continued, without.size());
    if (answer != 0) std::printf("; the import failed");
    if (interrupted()) std::printf("; interrupted after file %zu", state.next_line);
    std::printf("\n");
    if (without.empty()) return;
    std::printf("no output for %zu file%s:\n", without.size(), without.size() == 1 ? "" : "s");
    for (std::size_t i : without)
        std::printf("%4zu  %s: %s\n", i + 1, state.files[i].path.c_str(), state.files[i].reason.c_str());
}

bool is_within(const fs::path& folder, const fs::path& path) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

bool names_nothing(const std::string& argument) { return argument.find_first_not_of(' ') == std::string::npos; }

// Reads every file before the batch: those that cannot be read are left
// out with their reason; for the others the plug-in's path is worked out,
// and what it will skip or leave out is said now.
std::vector<std::string> read_files_first() {
    std::vector<std::string> reachable(state.files.size());
    for (std::size_t i = 0; i < state.files.size(); ++i) {
        FILE_ENTRY& file = state.files[i];
        const RECORDING_REPORT report = read_recording(file.path);
        if (!report.error.empty()) {
            file.reason = report.error;
            error_line(file.path + ": " + report.error);
            continue;
        }
        std::string error;
        reachable[i] = plugin_reachable_path(file.path, error);
        file.given = true;
        file.size = report.size;
        file.skip = report.skip;
        state.total_bytes += file.size;
        if (!report.skip.empty()) error_line(file.path + ": the plug-in will make no output for it: " + report.skip);
        if (report.left_out) error_line(file.path + ": " + left_out_text(*report.left_out));
        const std::string wrapped = wrapped_start_text(report);
        if (!wrapped.empty()) error_line(file.path + ": " + wrapped);
    }
    return reachable;
}

// Leaves out a file whose name the request cannot carry.
void leave_out(std::size_t index, const std::string& reason) {
    FILE_ENTRY& file = state.files[index];
    file.given = false;
    file.reason = reason;
    state.total_bytes -= file.size;
    error_line(file.path + ": " + reason);
}

}  // namespace

bool split_request_files(const std::vector<std::string>& paths, REQUEST_FILES& request) {
    std::vector<fs::path> absolute;
    std::error_code error;
    for (const std::string& path : paths) absolute.push_back(fs::absolute(file_path(path), error).lexically_normal());
    if (absolute.empty()) return false;
    fs::path common = absolute.front().parent_path();
    for (const fs::path& path : absolute) {
        while (!is_within(common, path)) {
            if (common == common.parent_path()) return false;  // different roots or drives
            common = common.parent_path();
        }
    }
    request.folder = path_text(common);
    request.names.clear();
    for (const fs::path& path : absolute) request.names.push_back(path_text(path.lexically_relative(common)));
    return true;
}

int run_import(const IMPORT_OPTIONS& options) {
    state = IMPORT{};
    state.options = &options;
    for (const std::string& path : options.files) {
        // The plug-in passes over an empty name without a word, and later
        // answers would then be taken for the wrong files.
        if (names_nothing(path)) return usage_error("a file argument is empty or only spaces: '" + path + "'");
        FILE_ENTRY file;
        file.path = path;
        state.files.push_back(file);
    }

    std::error_code error;
    if (!fs::is_directory(file_path(options.output_folder), error)) {
        error_line(options.output_folder + ": no such folder");
        return 1;
    }

    // The request: the deepest folder that holds every file given, ending
    // in its separator (so that no trailing blank of it is lost), and each
    // file's name in it, all as host text within the host's 512 characters.
    const std::vector<std::string> reachable = read_files_first();
    std::vector<std::size_t> given;
    std::vector<std::string> given_paths;
    for (std::size_t i = 0; i < state.files.size(); ++i) {
        if (!state.files[i].given) continue;
        given.push_back(i);
        given_paths.push_back(reachable[i]);
    }
    REQUEST_FILES request_files;
    std::string host_folder;
    std::vector<std::string> host_names;
    if (!given.empty()) {
        if (!split_request_files(given_paths, request_files)) {
            error_line("the files share no folder; import them in separate runs");
            return 1;
        }
        to_host_text(request_files.folder, host_folder);
        if (host_folder.empty() || host_folder.back() != folder_separator) host_folder += folder_separator;
        for (std::size_t k = 0; k < given.size(); ++k) {
            std::string host_name;
            to_host_text(request_files.names[k], host_name);
            if (host_folder.size() > folder_length)
                leave_out(given[k], "the host interface cannot name this file: its folder " + request_files.folder +
                                        " has " + std::to_string(host_folder.size()) +
                                        " characters with its separator, more than the host's " +
                                        std::to_string(folder_length));
            else if (host_name.size() > file_name_length)
                leave_out(given[k], "the host interface cannot name this file: its name in " + request_files.folder +
                                        " has " + std::to_string(host_name.size()) +
                                        " characters, more than the host's " + std::to_string(file_name_length));
            else if (!host_name.empty() && host_name.back() == ' ')
                leave_out(given[k], "the host interface cannot name this file: the plug-in drops the blanks "
                                    "that end its name");
            else
                host_names.push_back(host_name), state.request.push_back(given[k]);
        }
    }

    int32_t answer = 0;
    if (!state.request.empty()) {
        const std::string plugin_path = options.plugin.empty() ? plugin_beside_tool() : options.plugin;
        PLUGIN_LIBRARY plugin;
        std::string load_error;
        if (!plugin.load(plugin_path, load_error)) {
            error_line(plugin_path + ": " + load_error);
            return 1;
        }
        const std::vector<host_entry> table =
            service_table({begin_batch, {create_output, write_data}, end_batch, batch_result}, unused_service);
        if (plugin.init(host_interface_version, table.data(), static_cast<int32_t>(table.size())) != 0) {
            error_line(plugin_path + ": the plug-in refused the service table");
            return 1;
        }

        std::vector<const char*> names;
        for (const std::string& name : host_names) names.push_back(name.c_str());
        QTW_REQUEST request{};
        request.folder = host_folder.c_str();
        request.file_count = static_cast<int32_t>(names.size());
        request.files = names.data();
        request.progress = progress;
        int32_t result = 0;
        request.result = &result;

        state.terminal = isatty(fileno(stderr)) != 0;
        state.started = std::chrono::steady_clock::now();
        {
            INTERRUPT_CATCHER catcher;
            answer = plugin.import(&request);
            finish_output();  // in case the plug-in stopped without ending the batch
        }
        clear_bar();
        plugin.shutdown();
    }

    // Files the batch did not reach.
    const std::size_t stopped_at = state.next_line;
    print_lines_before(state.files.size());
    for (FILE_ENTRY& file : state.files) {
        if (!file.given || file.reported) continue;
        file.reason = interrupted() ? "not imported: the import was interrupted after file " + std::to_string(stopped_at)
                                    : "not imported: the import stopped after file " + std::to_string(stopped_at);
    }
    print_summary(answer);
    if (interrupted()) error_line("interrupted: the outputs completed so far are kept");
    const bool all_made = std::all_of(state.files.begin(), state.files.end(),
                                      [](const FILE_ENTRY& file) { return file.has_output; });
    return answer == 0 && !state.output_error && !interrupted() && all_made ? 0 : 1;
}

COMMAND add_import_command(CLI::App& vesk) {
    auto options = std::make_shared<IMPORT_OPTIONS>();
    CLI::App* command = vesk.add_subcommand(
        "import", "Import recordings through the plug-in: one batch over FILE... in the order given");
    command->add_option("-o,--output", options->output_folder, "Folder for the trace files")
        ->capture_default_str();
    command->add_option("--plugin", options->plugin, "The plug-in to load (default: the one beside vesk)");
    command->add_flag("--force", options->force, "Overwrite existing trace files");
    command->add_option("files", options->files, "Recordings to import")->required();
    command->footer(
        "Each output the plug-in has the host create becomes DIR/<first file's name>.trc: the 2048-byte\n"
        "trace header followed by every sample as a little-endian 32-bit real. Recordings are regular\n"
        "files; anything else is refused before the batch. Every file that makes no output is listed\n"
        "with its reason, and the exit status is then 1.");
    return {command, [options] { return run_import(*options); }};
}

}  // namespace vesk::tool

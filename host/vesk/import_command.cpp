// The import host: the five host services write each output as a trace
// file (the 2048-byte header, then every sample as a little-endian 32-bit
// real), under a temporary name until it is complete.
#include "import_command.h"


#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>

#include "command.h"
#include "plugin_library.h"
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

struct OUTPUT {
    std::string name;
    fs::path final_path;
    fs::path part_path;
    std::FILE* file = nullptr;
    bool failed = false;
    int32_t channels = 0;
    double sample_rate = 0;
    int32_t start_seconds = 0;
    int32_t start_micros = 0;
    int64_t samples = 0;  // values written, all channels
    int64_t frames = 0;   // samples per channel
};

// The state of the one import a process runs: the host services are plain
// functions and find it here.
struct IMPORT {
    const IMPORT_OPTIONS* options = nullptr;
    std::vector<std::string> paths;  // as the user gave them
    std::vector<int64_t> sizes;
    int32_t reported = 0;            // the last file number the plug-in reported
    std::optional<OUTPUT> open;
    std::vector<OUTPUT> written;
    std::set<std::string> names_used;
    int continued = 0;
    int skipped = 0;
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
volatile std::sig_atomic_t interrupted = 0;

void on_interrupt(int) { interrupted = 1; }

void clear_bar() {
    if (!state.bar_shown) return;
    std::fprintf(stderr, "\r%70s\r", "");
    state.bar_shown = false;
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
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%  file %d of %zu", filled,
                 "##############################", width - filled,
                 "..............................", static_cast<int>(done * 100), state.reported + 1,
                 state.paths.size());
    std::fflush(stderr);
    state.bar_shown = true;
}

void error_line(const std::string& text) {
    clear_bar();
    std::fprintf(stderr, "vesk: %s\n", text.c_str());
}

// A name for the output that the current file starts: the file's own name
// with ".trc", made unique within the batch.
std::string output_name_for(int32_t index) {
    const std::string base = fs::path(state.paths[index]).filename().string();
    std::string name = base + ".trc";
    for (int n = 2; state.names_used.count(name) != 0; ++n)
        name = base + "-" + std::to_string(n) + ".trc";
    state.names_used.insert(name);
    return name;
}

// Closes the open output and gives it its final name, or removes it when a
// write failed.
void finish_output() {
    if (!state.open) return;
    OUTPUT output = std::move(*state.open);
    state.open.reset();
    const bool closed = std::fclose(output.file) == 0;
    std::error_code error;
    if (output.failed || !closed) {
        fs::remove(output.part_path, error);
        error_line(output.final_path.string() + ": cannot be written; nothing kept of it");
        state.output_error = true;
        return;
    }
    if (!state.options->force && fs::exists(output.final_path, error)) {
        fs::remove(output.part_path, error);
        error_line(output.final_path.string() + ": exists (use --force to overwrite)");
        state.output_error = true;
        return;
    }
    fs::rename(output.part_path, output.final_path, error);
    if (error) {
        error_line(output.final_path.string() + ": cannot be renamed into place: " + error.message());
        state.output_error = true;
        return;
    }
    state.written.push_back(std::move(output));
}

int32_t QTW_CDECL begin_batch() { return 0; }

int32_t QTW_CDECL create_output(const uint8_t* header, char* name_buffer) {
    finish_output();
    const int32_t index = state.reported;  // the file being converted, 0-based
    OUTPUT output;
    output.name = output_name_for(index);
    output.final_path = fs::path(state.options->output_folder) / output.name;
    output.part_path = output.final_path;
    output.part_path += ".part";
    std::error_code error;
    if (!state.options->force && fs::exists(output.final_path, error)) {
        error_line(output.final_path.string() + ": exists (use --force to overwrite)");
        state.output_error = true;
        return 1;
    }
    output.file = std::fopen(output.part_path.string().c_str(), "wb");
    if (output.file == nullptr ||
        std::fwrite(header, 1, header_size, output.file) != header_size) {
        error_line(output.part_path.string() + ": cannot be created: " + std::strerror(errno));
        if (output.file != nullptr) std::fclose(output.file);
        fs::remove(output.part_path, error);
        state.output_error = true;
        return 1;
    }
    output.channels = static_cast<int16_t>(header[8] | header[9] << 8);
    std::memcpy(&output.sample_rate, header + 16, sizeof output.sample_rate);
    std::memcpy(&output.start_seconds, header + 24, 4);
    std::memcpy(&output.start_micros, header + 28, 4);
    std::memcpy(name_buffer, output.name.data(), std::min<std::size_t>(output.name.size(), 512));
    state.open = std::move(output);
    return 0;
}

int32_t QTW_CDECL write_data(const float* samples, int32_t channels, int32_t count) {
    if (!state.open || state.open->failed) return 1;
    const std::size_t values = channels > 0 && count > 0 ? static_cast<std::size_t>(channels) * count : 0;
    // x86 stores reals little-endian, as the trace file wants them.
    if (values > 0 && std::fwrite(samples, sizeof(float), values, state.open->file) != values) {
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
    const std::string answer = text;
    if (answer == "---") ++state.continued;
    if (answer == "xxx") ++state.skipped;
    std::printf("%4d  %s  -> %s\n", number, state.paths[number - 1].c_str(), text);
    std::fflush(stdout);
    state.reported = number;
    state.done_bytes += state.sizes[number - 1];
    state.file_bytes = 0;
    return interrupted ? 1 : 0;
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
    std::printf("%zu output%s written to %s, %lld samples", state.written.size(),
                state.written.size() == 1 ? "" : "s", state.options->output_folder.c_str(),
                static_cast<long long>(samples));
    if (first)
        std::printf(", %s to %s", utc_text(static_cast<int64_t>(*first)).c_str(),
                    utc_text(static_cast<int64_t>(*last)).c_str());
    std::printf("; %d continued, %d skipped", state.continued, state.skipped);
    if (answer != 0) std::printf("; the import failed");
    if (interrupted) std::printf("; interrupted after file %d", state.reported);
    std::printf("\n");
}

}  // namespace

namespace {

bool is_within(const fs::path& folder, const fs::path& path) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first == folder.end();
}

}  // namespace

bool split_request_files(const std::vector<std::string>& paths, REQUEST_FILES& request) {
    std::vector<fs::path> absolute;
    for (const std::string& path : paths) absolute.push_back(fs::absolute(path).lexically_normal());
    if (absolute.empty()) return false;
    fs::path common = absolute.front().parent_path();
    for (const fs::path& path : absolute) {
        while (!is_within(common, path)) {
            if (common == common.parent_path()) return false;  // different roots or drives
            common = common.parent_path();
        }
    }
    request.folder = common.string();
    request.names.clear();
    for (const fs::path& path : absolute) request.names.push_back(path.lexically_relative(common).string());
    return true;
}

int run_import(const IMPORT_OPTIONS& options) {
    state = IMPORT{};
    interrupted = 0;
    state.options = &options;
    state.paths = options.files;
    int status = 0;

    std::error_code error;
    if (!fs::is_directory(options.output_folder, error)) {
        error_line(options.output_folder + ": no such folder");
        return 1;
    }
    for (const std::string& path : options.files) {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) {
            error_line(path + ": cannot be read: " + std::strerror(errno));
            status = 1;
        } else {
            std::fclose(file);
        }
        const auto size = fs::file_size(path, error);
        state.sizes.push_back(error ? 0 : static_cast<int64_t>(size));
        state.total_bytes += state.sizes.back();
    }

    REQUEST_FILES request_files;
    if (!split_request_files(options.files, request_files)) {
        error_line("the files share no folder; import them in separate runs");
        return 1;
    }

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
    for (const std::string& name : request_files.names) names.push_back(name.c_str());
    QTW_REQUEST request{};
    request.folder = request_files.folder.c_str();
    request.file_count = static_cast<int32_t>(names.size());
    request.files = names.data();
    request.progress = progress;
    int32_t result = 0;
    request.result = &result;

    state.terminal = isatty(fileno(stderr)) != 0;
    state.started = std::chrono::steady_clock::now();
    auto previous = std::signal(SIGINT, on_interrupt);
    const int32_t answer = plugin.import(&request);
    std::signal(SIGINT, previous);
    finish_output();  // in case the plug-in stopped without ending the batch
    clear_bar();
    plugin.shutdown();

    print_summary(answer);
    if (interrupted) error_line("interrupted: the outputs completed so far are kept");
    if (answer != 0 || state.output_error || interrupted) status = 1;
    return status;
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
        "trace header followed by every sample as a little-endian 32-bit real.");
    return {command, [options] { return run_import(*options); }};
}

}  // namespace vesk::tool

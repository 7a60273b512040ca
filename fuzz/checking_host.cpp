// The checking host of the fuzz targets.
#include "checking_host.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#if defined(_WIN32)
#include <process.h>
// Windows spells the call with an underscore; the define lets the scratch folder's name be built
// the same way on both platforms.
#define getpid _getpid
#else
#include <unistd.h>
#endif

#include "boundary/exports.h"
#include "plugin_library.h"

namespace vesk::fuzzing {

namespace {

// The limits and chosen answers for one batch. run_batch_input fills them from the input, and the
// services compare them with their own call counters.
struct CHECKS {
    int64_t recording_bytes = 0;  // bytes of all recordings of the batch
    uint8_t fail_create_at = 0;   // 1-based create_output call that answers failure; 0 none
    uint8_t fail_write_at = 0;    // 1-based write_data call that answers failure; 0 none
    uint8_t stop_at = 0;          // 1-based progress call that answers stop; 0 none
};

// What the services have seen so far in the current batch. They get no context pointer from the
// plug-in's calls, so they share this one object, and only one batch can run at a time.
struct STATE {
    CHECKS checks;
    int creates = 0;
    int writes = 0;
    int progress_calls = 0;
    int64_t values = 0;  // samples handed over in the batch
    bool in_batch = false;
    // Set by the first create_output that succeeds and kept for the rest of the batch.
    bool output_open = false;
    // Volatile, so that the compiler cannot drop the loop in write_data that reads every sample.
    volatile float sink = 0;
};

STATE state;

// Aborting makes the fuzzer report a crash and keep the input. Being noreturn, it also lets
// unused_service end without a return value.
[[noreturn]] void fault(const char* what) {
    std::fprintf(stderr, "checking host: %s\n", what);
    std::abort();
}

int32_t QTW_CDECL begin_batch() {
    if (state.in_batch) fault("begin_batch inside a batch");
    state.in_batch = true;
    return 0;
}

int32_t QTW_CDECL create_output(const uint8_t* header, char* name) {
    if (!state.in_batch) fault("create_output outside a batch");
    // The whole header must be readable, and it is a filled trace header.
    if (std::memcmp(header, "<ATEXHG>", 8) != 0 || header[2046] != '$' || header[2047] != '$')
        fault("create_output got no filled trace header");
    // The count is stored low byte first.
    const int channels = header[8] | header[9] << 8;
    if (channels > 8) fault("header channel count above 8");
    // All 512 characters are read, so a shorter buffer shows under the sanitizer as well.
    for (int i = 0; i < 512; ++i)
        if (name[i] != ' ') fault("the name buffer is not blank");
    ++state.creates;
    // The counter is already 1 at the first call, so a chosen value of 0 matches no call. The
    // failing call returns before a name or an open output is recorded.
    if (state.creates == state.checks.fail_create_at) return 1;
    std::memcpy(name, "fuzz-output", 11);
    state.output_open = true;
    return 0;
}

int32_t QTW_CDECL write_data(const float* samples, int32_t channels, int32_t count) {
    if (!state.in_batch) fault("write_data outside a batch");
    if (!state.output_open) fault("write_data before any output was created");
    if (samples == nullptr) fault("write_data got a null sample pointer");
    if (channels < 0 || channels > 8) fault("write_data channel count outside 0 to 8");
    // A count of zero or less is accepted and stands for no values; the product is taken in 64
    // bits so that it cannot overflow.
    const int64_t values = count > 0 ? int64_t{channels} * count : 0;
    state.values += values;
    // A sample takes three bytes in a recording. The limit covers the batch as a whole and counts
    // head bytes too, so it is an upper bound: 1440080 bytes allow 480026 samples. It is checked
    // before the array is read.
    if (3 * state.values > state.checks.recording_bytes) fault("more samples than the recordings held");
    float sum = 0;  // touches every value: a short array shows under the sanitizer
    for (int64_t i = 0; i < values; ++i) sum += samples[i];
    state.sink = sum;
    ++state.writes;
    // The chosen call fails only after its samples were checked like those of any other call.
    return state.writes == state.checks.fail_write_at ? 1 : 0;
}

int32_t QTW_CDECL end_batch() {
    if (!state.in_batch) fault("end_batch outside a batch");
    state.in_batch = false;
    return 0;
}

int32_t QTW_CDECL batch_result() {
    if (state.in_batch) fault("batch_result before end_batch");
    // Differs from the 0 that import_checked puts in result beforehand, so a value that was not
    // stored is noticed.
    return 7;
}

int32_t QTW_CDECL unused_service() { fault("a service the plug-in never calls was called"); }


// Replaces the whole state, since one process runs many inputs and counters left from the last
// would shift which call fails.
void begin_checks(const CHECKS& checks) {
    state = STATE{};
    state.checks = checks;
}

std::vector<host_entry> checking_table() {
    return service_table({begin_batch, {create_output, write_data}, end_batch, batch_result}, unused_service);
}

int32_t QTW_CDECL checking_progress(int32_t number, const char* text, void*) {
    if (!state.in_batch) fault("progress outside a batch");
    if (number < 1) fault("progress with a number below 1");
    if (std::strlen(text) > 128) fault("progress text longer than an answer");
    // Every call is counted, also after a stop was answered, so only the one chosen call answers
    // stop.
    ++state.progress_calls;
    return state.progress_calls == state.checks.stop_at ? 1 : 0;
}

// Runs one batch from installing the table to checking the outcome. The services check each call
// as it comes; what can only be known at the end, that the batch was closed and its result stored,
// is checked here.
void import_checked(const std::vector<const char*>& files, const CHECKS& checks, const PLUGIN_ENTRIES& plugin) {
    // Static, so the table handed to init outlives this call and is built only once.
    static const std::vector<host_entry> table = checking_table();
    if (plugin.init(1, table.data(), static_cast<int32_t>(table.size())) != 0) fault("the table was refused");
    begin_checks(checks);
    QTW_REQUEST request{};
    request.folder = scratch_folder().c_str();
    request.file_count = static_cast<int32_t>(files.size());
    request.files = files.data();
    request.progress = checking_progress;
    int32_t result = 0;
    request.result = &result;
    const int32_t answer = plugin.import(&request);
    // Both answers are allowed because the input may make the host fail or stop; the two checks
    // below hold in either case.
    if (answer != 0 && answer != 1) fault("QTW_Import answered neither 0 nor 1");
    if (state.in_batch) fault("the batch never ended");
    if (result != 7) fault("batch_result was not stored");
}

}  // namespace

PLUGIN_ENTRIES linked_plugin() { return {QTW_Init, QTW_Import}; }

void run_batch_input(const uint8_t* data, std::size_t size, int recordings, const PLUGIN_ENTRIES& plugin) {
    // One byte for the answers and two for the split must be there. This also keeps the divisor
    // below at 1 or more.
    if (size < 3) return;
    CHECKS checks;
    // A first byte of 0x49 makes the first create_output fail (bits 01), the second write_data
    // fail (0010) and the first progress call stop (01).
    checks.fail_create_at = data[0] & 0x03;
    checks.fail_write_at = data[0] >> 2 & 0x0F;
    checks.stop_at = data[0] >> 6;
    data += 1;
    size -= 1;
    if (recordings == 2) {
        // size still includes the two split bytes, so size - 1 is one more than the bytes left for
        // the recordings, and split can be anything from none to all of them. With size 11 and a
        // stored 12, 12 % 10 = 2: the first recording gets 2 bytes, the second 7.
        const std::size_t split = (std::size_t{data[0]} | std::size_t{data[1]} << 8) % (size - 1);
        data += 2;
        size -= 2;
        write_scratch(0, data, split);
        write_scratch(1, data + split, size - split);
        checks.recording_bytes = static_cast<int64_t>(size);
        import_checked({scratch_name(0), scratch_name(1)}, checks, plugin);
    } else {
        write_scratch(0, data, size);
        checks.recording_bytes = static_cast<int64_t>(size);
        import_checked({scratch_name(0)}, checks, plugin);
    }
}

namespace {

// The scratch folder, removed when the process ends.
struct SCRATCH {
    std::string folder;
    SCRATCH() {
        // The process id in the name keeps fuzzers running side by side out of each other's files.
        const auto path = std::filesystem::temp_directory_path() / ("vesk-fuzz-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
        folder = path.string();
    }
    ~SCRATCH() {
        // With an error code remove_all reports failure instead of throwing, which a destructor
        // must not do.
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

const std::string& scratch_folder() {
    // Made on first use and removed at a normal exit. An abort from fault runs no destructors, so
    // the recordings of a faulting input stay on disk.
    static const SCRATCH scratch;
    return scratch.folder;
}

const char* scratch_name(int index) { return index == 0 ? "recording.001" : "recording.002"; }

void write_scratch(int index, const uint8_t* data, std::size_t size) {
    const std::string path = (std::filesystem::path(scratch_folder()) / scratch_name(index)).string();
    // Opening with "wb" empties the file, so nothing of a longer earlier input remains behind a
    // shorter one.
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) fault("cannot write the scratch recording");
    // An empty recording is a valid case and leaves a file of zero bytes.
    if (size > 0 && std::fwrite(data, 1, size, file) != size) fault("cannot write the scratch recording");
    std::fclose(file);
}

}  // namespace vesk::fuzzing

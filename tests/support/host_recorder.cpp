// The recording host stand-in.
#include "support/host_recorder.h"

#include "plugin_library.h"

#include <algorithm>
#include <cstring>

namespace vesk::testing {

namespace {

// Holds the one recorder that the service functions below share, since plain function pointers
// carry no object. Each service logs its name in calls, and those that receive data also store a
// copy, before answering with the value the test set. A test therefore resets the recorder first,
// then hands out the services or the table, and reads the log afterwards.
HOST_RECORDER the_recorder;

int32_t QTW_CDECL begin_batch() {
    the_recorder.calls.push_back("begin");
    return 0;
}

int32_t QTW_CDECL create_output(const uint8_t* header, char* name) {
    HOST_RECORDER& r = the_recorder;
    r.calls.push_back("create");
    // Looked at before the name is written, as the copy below overwrites the blanks.
    const bool blank = std::all_of(name, name + 512, [](char c) { return c == ' '; });
    r.outputs.push_back({std::vector<uint8_t>(header, header + 2048), blank});
    const auto k = static_cast<int32_t>(r.outputs.size());
    // A refused call is already counted and stored, but its name buffer stays untouched.
    if (k == r.fail_create_output_at) return 1;
    const std::string text = k <= static_cast<int32_t>(r.output_names.size())
                                 ? r.output_names[k - 1]
                                 : "OUT" + std::to_string(k);
    // No NUL is added: "OUT1" changes four bytes and leaves the rest as handed over.
    std::memcpy(name, text.data(), std::min<std::size_t>(text.size(), 512));
    return 0;
}

int32_t QTW_CDECL write_data(const float* samples, int32_t channels, int32_t count) {
    HOST_RECORDER& r = the_recorder;
    r.calls.push_back("write");
    // A zero or negative count gives no values; cast unchecked, a negative one would become a huge
    // size.
    const std::size_t values =
        channels > 0 && count > 0 ? static_cast<std::size_t>(channels) * count : 0;
    DATA_CALL call{channels, count, {}, samples != nullptr};
    if (samples != nullptr) call.values.assign(samples, samples + values);
    r.data.push_back(std::move(call));
    return static_cast<int32_t>(r.data.size()) == r.fail_write_data_at ? 1 : 0;
}

int32_t QTW_CDECL end_batch() {
    the_recorder.calls.push_back("end");
    return 0;
}

int32_t QTW_CDECL batch_result() {
    the_recorder.calls.push_back("result");
    return the_recorder.batch_result_value;
}

// Slots the plug-in never calls: calling one shows in the log.
int32_t QTW_CDECL unused_service() {
    the_recorder.calls.push_back("unused");
    return 0;
}

}  // namespace

int32_t HOST_RECORDER::count(const std::string& call) const {
    return static_cast<int32_t>(std::count(calls.begin(), calls.end(), call));
}

HOST_RECORDER& reset_recorder() {
    // Assigns in place, so references from recorder() stay valid but see the cleared state.
    the_recorder = HOST_RECORDER{};
    return the_recorder;
}

HOST_RECORDER& recorder() { return the_recorder; }

int32_t QTW_CDECL recorder_progress(int32_t number, const char* text, void* user) {
    HOST_RECORDER& r = the_recorder;
    r.calls.push_back("progress");
    r.progress.push_back({number, text, user});
    // The size is at least 1 after the push, so a stop_progress_at of 0 never matches.
    return static_cast<int32_t>(r.progress.size()) == r.stop_progress_at ? r.stop_answer : 0;
}

OUTPUT_SERVICES recorder_output_services() { return {create_output, write_data}; }

BATCH_SERVICES recorder_batch_services() {
    return {begin_batch, recorder_output_services(), end_batch, batch_result};
}

std::vector<host_entry> recorder_table() {
    return service_table(recorder_batch_services(), unused_service);
}

}  // namespace vesk::testing

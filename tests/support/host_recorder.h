// A stand-in for the host application: service functions and a progress
// callback that record every call with what it was handed, and answer as a
// test sets them up. One recorder for the whole test process, since the
// plug-in calls plain function pointers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "boundary/host_services.h"
#include "import/batch_driver.h"

namespace vesk::testing {

struct OUTPUT_CALL {
    std::vector<uint8_t> header;  // the 2048 bytes as handed over
    bool name_buffer_blank;       // the 512-byte name buffer held only blanks
};

struct DATA_CALL {
    int32_t channels;
    int32_t samples_per_channel;
    std::vector<float> values;  // channels x max(samples, 0) values
    bool pointer_valid;
};

struct PROGRESS_CALL {
    int32_t number;
    std::string text;  // up to its NUL
    void* user;
};

struct HOST_RECORDER {
    // What the host answers.
    std::vector<std::string> output_names;  // name written by the k-th create_output; "OUT<k>" past the end
    int32_t fail_create_output_at = 0;      // 1-based call that answers 1; 0 for none
    int32_t fail_write_data_at = 0;         // 1-based call that answers 1; 0 for none
    int32_t stop_progress_at = 0;           // 1-based progress call that answers stop; 0 for none
    int32_t stop_answer = 1;
    int32_t batch_result_value = 0;

    // What the plug-in did, in order: "begin", "create", "write", "end",
    // "result", "progress".
    std::vector<std::string> calls;
    std::vector<OUTPUT_CALL> outputs;
    std::vector<DATA_CALL> data;
    std::vector<PROGRESS_CALL> progress;

    int32_t count(const std::string& call) const;
};

// The recorder, cleared to its defaults.
HOST_RECORDER& reset_recorder();
HOST_RECORDER& recorder();

// The recorder's services as the converter and the batch driver take them.
OUTPUT_SERVICES recorder_output_services();
BATCH_SERVICES recorder_batch_services();

// A 19-entry host table with the recorder's services in their slots.
std::vector<host_entry> recorder_table();

int32_t QTW_CDECL recorder_progress(int32_t number, const char* text, void* user);

}  // namespace vesk::testing

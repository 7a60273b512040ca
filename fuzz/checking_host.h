// Host services for the fuzz targets that check everything the plug-in
// hands them and stop the process on the first fault: a header that is not
// a whole trace header, a channel count outside 0 to 8, a sample array that
// cannot be read, more samples than the recording held. Their answers
// (success or failure) come from the fuzzed input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "boundary/host_services.h"
#include "import/batch_driver.h"

namespace vesk::fuzzing {

struct CHECKS {
    int64_t recording_bytes = 0;   // bytes of all recordings of the batch
    uint8_t fail_create_at = 0;    // 1-based create_output call that answers failure; 0 none
    uint8_t fail_write_at = 0;     // 1-based write_data call that answers failure; 0 none
    uint8_t stop_at = 0;           // 1-based progress call that answers stop; 0 none
};

// Resets the checks for a new batch.
void begin_checks(const CHECKS& checks);

// The checking host's 19-entry service table and its progress callback.
std::vector<host_entry> checking_table();
int32_t QTW_CDECL checking_progress(int32_t number, const char* text, void* user);

// Imports the given names of the scratch folder in one batch through the
// exports, with the checking host installed; stops the process if the
// answer is not 0 or 1 or the batch did not end.
void import_checked(const std::vector<const char*>& names, const CHECKS& checks);

// A folder of this process's own under the system's temporary folder, for
// the target's scratch recordings, and the names of the two it uses.
const std::string& scratch_folder();
const char* scratch_name(int index);

// Writes bytes to scratch recording `index` (0 or 1).
void write_scratch(int index, const uint8_t* data, std::size_t size);

}  // namespace vesk::fuzzing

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

#include "plugin_library.h"

namespace vesk::fuzzing {

// The two exports a batch needs: those linked into this program, or those of
// a loaded plug-in.
struct PLUGIN_ENTRIES {
    init_fn init;
    import_fn import;
};
PLUGIN_ENTRIES linked_plugin();

// Runs one fuzz input as a batch through the exports, with the checking
// host installed. Its first byte chooses the host's answers: bits 0-1 the
// create_output call that fails, bits 2-5 the write_data call that fails,
// bits 6-7 the progress call that answers stop (0: none). With one
// recording the rest is the recording; with two, the next two bytes give
// where the first ends. Stops the process on any fault.
void run_batch_input(const uint8_t* data, std::size_t size, int recordings, const PLUGIN_ENTRIES& plugin);

// A folder of this process's own under the system's temporary folder, for
// the target's scratch recordings, and the names of the two it uses.
const std::string& scratch_folder();
const char* scratch_name(int index);

// Writes bytes to scratch recording `index` (0 or 1).
void write_scratch(int index, const uint8_t* data, std::size_t size);

}  // namespace vesk::fuzzing

// Fuzz target: the start-time scan alone, on one recording.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>

#include "checking_host.h"
#include "recording/start_time.h"

using namespace vesk;
using namespace vesk::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    write_scratch(0, data, size);
    const std::string path = (std::filesystem::path(scratch_folder()) / scratch_name(0)).string();
    const SCAN_RESULT scan = scan_recording(path);
    // A start is found only at a head inside the file, and a failed scan
    // answers no time at all.
    if (scan.end == WALK_END::found) {
        if (scan.end_position < 1 || scan.end_position + 79 > static_cast<int64_t>(size)) std::abort();
    } else if (scan.start.seconds != no_time || scan.start.micros != 0) {
        std::abort();
    }
    if (scan.start.micros < -1000000 || scan.start.micros > 1000000) std::abort();
    return 0;
}

// The start-time scan: reads heads only, steps over data blocks by the
// heads' frame sizes, and stops at the first head with a valid time.
#include "recording/start_time.h"

#include "recording/file_access.h"

namespace vesk {

int32_t start_micros(int64_t time_ns) {
    const int64_t remainder = time_ns % nanoseconds_per_second;
    const double micros = static_cast<double>(remainder) / 1000.0;
    return static_cast<int32_t>(micros >= 0 ? micros + 0.5 : micros - 0.5);
}

SCAN_RESULT scan_recording(std::string_view path) {
    SCAN_RESULT result{{no_time, 0}, WALK_END::no_file, 1, 0};
    RECORDING_FILE file;
    if (!file.open(path)) return result;
    BLOCK_WALK walk(file);
    VESK_HEAD head;
    while (walk.read_head(head)) {
        const int64_t time = time_ns(head);
        const int32_t seconds = whole_seconds(time);
        if (seconds >= smallest_valid_seconds) {
            // Counted back in wrapping 32-bit arithmetic.
            const uint32_t back = static_cast<uint32_t>(seconds_per_block) *
                                  static_cast<uint32_t>(result.skipped);
            result.start = {static_cast<int32_t>(static_cast<uint32_t>(seconds) - back),
                            start_micros(time)};
            walk.stop(WALK_END::found);
            break;
        }
        if (!walk.advance(scan_stride(head))) break;
        ++result.skipped;
    }
    result.end = walk.end();
    result.end_position = walk.position();
    return result;
}

}  // namespace vesk

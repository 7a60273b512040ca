// Fuzz target: a whole batch through the plug-in's exports. The first bytes
// choose which host calls answer failure or stop; with VESK_FUZZ_TWO_FILES
// the rest is split into two recordings of one batch, so that continuation
// and the failure flag carry from one file to the next.
#include <cstddef>
#include <cstdint>

#include "checking_host.h"

using namespace vesk::fuzzing;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    CHECKS checks;
    checks.fail_create_at = data[0] & 0x03;
    checks.fail_write_at = data[0] >> 2 & 0x0F;
    checks.stop_at = data[0] >> 6;
    data += 1;
    size -= 1;
#if defined(VESK_FUZZ_TWO_FILES)
    // Two bytes give where the first recording ends.
    const std::size_t split = (std::size_t{data[0]} | std::size_t{data[1]} << 8) % (size - 1);
    data += 2;
    size -= 2;
    write_scratch(0, data, split);
    write_scratch(1, data + split, size - split);
    checks.recording_bytes = static_cast<int64_t>(size);
    import_checked({scratch_name(0), scratch_name(1)}, checks);
#else
    write_scratch(0, data, size);
    checks.recording_bytes = static_cast<int64_t>(size);
    import_checked({scratch_name(0)}, checks);
#endif
    return 0;
}

// Fuzz target: a whole batch through the plug-in's exports, the host's
// answers chosen by the input; with VESK_FUZZ_TWO_FILES the input holds two
// recordings of one batch, so that continuation and the failure flag carry
// from one file to the next.
#include <cstddef>
#include <cstdint>

#include "checking_host.h"

#if defined(VESK_FUZZ_TWO_FILES)
constexpr int recordings = 2;
#else
constexpr int recordings = 1;
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    vesk::fuzzing::run_batch_input(data, size, recordings, vesk::fuzzing::linked_plugin());
    return 0;
}

// The sample conversion over whole blocks: stored 24-bit samples in,
// single-precision reals out, each exactly what sample_to_real gives. Kernels
// for wider vector units are chosen at the first call from what the CPU
// offers; every kernel gives the same bits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vesk {

// Converts `count` samples of 3 bytes at `samples` into `reals`. The two may
// overlap in one way only: the samples lying in the last three quarters of
// the reals' own memory (samples == (uint8_t*)reals + count), so that a
// block is read and converted in a single buffer.
using sample_kernel_fn = void (*)(const uint8_t* samples, std::size_t count, float* reals);

struct SAMPLE_KERNEL {
    const char* name;
    sample_kernel_fn convert;
};

// The kernels this CPU can run, the plain one first and the one
// samples_to_reals uses last.
std::vector<SAMPLE_KERNEL> available_kernels();

// Converts with the best kernel the CPU can run.
void samples_to_reals(const uint8_t* samples, std::size_t count, float* reals);

// The name of the kernel samples_to_reals uses.
const char* chosen_kernel();

// Stored samples as counts: each 24-bit sample sign-extended to 32 bits,
// exactly. `samples` and `counts` must not overlap. Safe to call from
// several threads at once.
using count_kernel_fn = void (*)(const uint8_t* samples, std::size_t count, int32_t* counts);

struct COUNT_KERNEL {
    const char* name;
    count_kernel_fn convert;
};

// The count kernels this CPU can run, the plain one first and the one
// samples_to_counts uses last.
std::vector<COUNT_KERNEL> available_count_kernels();

void samples_to_counts(const uint8_t* samples, std::size_t count, int32_t* counts);

}  // namespace vesk

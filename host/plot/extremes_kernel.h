// The smallest and largest count of each channel over a run of frames laid
// out as they are read (channel index fastest): the inner loop of the
// envelope. A plain kernel and an AVX2 one, which takes eight frames at a
// time in as many vectors as there are channels; the best the CPU runs is
// chosen at the first call. Every kernel gives the same values.
#pragma once

#include <cstdint>
#include <vector>

namespace vesk::plot {

// Folds `frames` frames of `channels` (1 to 8) channels at `counts` into
// low[0..channels) and high[0..channels).
using extremes_fn = void (*)(const int32_t* counts, int64_t frames, int channels, int32_t* low, int32_t* high);

struct EXTREMES_KERNEL {
    const char* name;
    extremes_fn fold;
};

// The kernels this CPU can run, the plain one first and the one
// fold_extremes uses last.
std::vector<EXTREMES_KERNEL> available_extremes_kernels();

void fold_extremes(const int32_t* counts, int64_t frames, int channels, int32_t* low, int32_t* high);

}  // namespace vesk::plot

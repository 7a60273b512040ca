// Extremes kernels. The AVX2 kernel reads eight frames, C vectors of eight
// counts for C channels, per round: lane j of vector k always holds channel
// (8k + j) mod C, so each vector keeps its own running minimum and maximum
// and the lanes are folded into their channels once, after the rounds.
#include "extremes_kernel.h"

#include <immintrin.h>

#include <algorithm>
#include <limits>

namespace vesk::plot {

namespace {

template <int C>
void plain_fold(const int32_t* counts, int64_t frames, int32_t* low, int32_t* high) {
    int32_t lo[C], hi[C];
    for (int c = 0; c < C; ++c) {
        lo[c] = low[c];
        hi[c] = high[c];
    }
    for (int64_t f = 0; f < frames; ++f, counts += C)
        for (int c = 0; c < C; ++c) {
            lo[c] = std::min(lo[c], counts[c]);
            hi[c] = std::max(hi[c], counts[c]);
        }
    for (int c = 0; c < C; ++c) {
        low[c] = lo[c];
        high[c] = hi[c];
    }
}

constexpr void (*plain_folds[])(const int32_t*, int64_t, int32_t*, int32_t*) = {
    nullptr,        plain_fold<1>, plain_fold<2>, plain_fold<3>, plain_fold<4>,
    plain_fold<5>, plain_fold<6>, plain_fold<7>, plain_fold<8>};

void plain_kernel(const int32_t* counts, int64_t frames, int channels, int32_t* low, int32_t* high) {
    plain_folds[channels](counts, frames, low, high);
}

#if defined(__x86_64__) || defined(__i386__)

template <int C>
__attribute__((target("avx2"))) void avx2_fold(const int32_t* counts, int64_t frames, int32_t* low, int32_t* high) {
    const int64_t rounds = frames / 8;
    if (rounds > 0) {
        __m256i lo[C], hi[C];
        for (int k = 0; k < C; ++k) {
            lo[k] = _mm256_set1_epi32(std::numeric_limits<int32_t>::max());
            hi[k] = _mm256_set1_epi32(std::numeric_limits<int32_t>::min());
        }
        for (int64_t round = 0; round < rounds; ++round, counts += 8 * C)
            for (int k = 0; k < C; ++k) {
                const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(counts + 8 * k));
                lo[k] = _mm256_min_epi32(lo[k], v);
                hi[k] = _mm256_max_epi32(hi[k], v);
            }
        alignas(32) int32_t lanes_lo[8], lanes_hi[8];
        for (int k = 0; k < C; ++k) {
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes_lo), lo[k]);
            _mm256_store_si256(reinterpret_cast<__m256i*>(lanes_hi), hi[k]);
            for (int j = 0; j < 8; ++j) {
                const int channel = (8 * k + j) % C;
                low[channel] = std::min(low[channel], lanes_lo[j]);
                high[channel] = std::max(high[channel], lanes_hi[j]);
            }
        }
    }
    plain_fold<C>(counts, frames - rounds * 8, low, high);
}

constexpr void (*avx2_folds[])(const int32_t*, int64_t, int32_t*, int32_t*) = {
    nullptr,       avx2_fold<1>, avx2_fold<2>, avx2_fold<3>, avx2_fold<4>,
    avx2_fold<5>, avx2_fold<6>, avx2_fold<7>, avx2_fold<8>};

void avx2_kernel(const int32_t* counts, int64_t frames, int channels, int32_t* low, int32_t* high) {
    // Runs too short for a round skip the vector set-up.
    if (frames < 8) plain_folds[channels](counts, frames, low, high);
    else avx2_folds[channels](counts, frames, low, high);
}

#endif

}  // namespace

std::vector<EXTREMES_KERNEL> available_extremes_kernels() {
    std::vector<EXTREMES_KERNEL> kernels = {{"plain", plain_kernel}};
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", avx2_kernel});
#endif
    return kernels;
}

void fold_extremes(const int32_t* counts, int64_t frames, int channels, int32_t* low, int32_t* high) {
    // Chosen once, at the first call, by whichever thread makes it.
    static const extremes_fn kernel = available_extremes_kernels().back().fold;
    kernel(counts, frames, channels, low, high);
}

}  // namespace vesk::plot

// Conversion kernels. Each places the three bytes of a sample in the top of a
// 32-bit lane (256 times the sample, exact in single precision), converts
// and multiplies by 125 x 2^-28: one rounding, as the plain conversion does.
// The vector kernels work front to back and load a group before storing it,
// so that reals written never reach samples not yet read when both share one
// buffer.
#include "recording/sample_conversion.h"

#include <immintrin.h>

#include "recording/vesk_format.h"

namespace vesk {

namespace {

void plain_kernel(const uint8_t* samples, std::size_t count, float* reals) {
    for (std::size_t i = 0; i < count; ++i) reals[i] = sample_to_real(samples + 3 * i);
}

void plain_count_kernel(const uint8_t* samples, std::size_t count, int32_t* counts) {
    for (std::size_t i = 0; i < count; ++i) counts[i] = sample_to_count(samples + 3 * i);
}

#if defined(__i386__) || defined(__x86_64__)

constexpr float sample_scale = 4.6566128730773926e-07f;  // bit pattern 0x34FA0000

// Byte k of each 32-bit lane: lane j takes bytes 3j, 3j+1, 3j+2 of the
// group into its bytes 1 to 3; byte 0 is zero (index with the top bit set).
#define VESK_LANES -1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11

__attribute__((target("ssse3"))) void ssse3_kernel(const uint8_t* samples, std::size_t count,
                                                   float* reals) {
    const __m128i lanes = _mm_setr_epi8(VESK_LANES);
    const __m128 scale = _mm_set1_ps(sample_scale);
    std::size_t i = 0;
    // Each 16-byte load reads 4 bytes past its group, the second one past
    // the 24 bytes of the round: the rounds stop while those bytes are still
    // samples (3i + 28 <= 3 count).
    for (; i + 10 <= count; i += 8) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 3 * i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + 3 * i + 12));
        const __m128 ra = _mm_mul_ps(_mm_cvtepi32_ps(_mm_shuffle_epi8(a, lanes)), scale);
        const __m128 rb = _mm_mul_ps(_mm_cvtepi32_ps(_mm_shuffle_epi8(b, lanes)), scale);
        _mm_storeu_ps(reals + i, ra);
        _mm_storeu_ps(reals + i + 4, rb);
    }
    plain_kernel(samples + 3 * i, count - i, reals + i);
}

// Eight samples (24 bytes) as two 16-byte loads, one to a 128-bit half; the
// second load reads 4 bytes past the eight.
__attribute__((target("avx2"))) inline __m256i load_eight(const uint8_t* p) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
}

__attribute__((target("avx2"))) void avx2_kernel(const uint8_t* samples, std::size_t count,
                                                 float* reals) {
    const __m256i lanes = _mm256_setr_epi8(VESK_LANES, VESK_LANES);
    const __m256 scale = _mm256_set1_ps(sample_scale);
    std::size_t i = 0;
    // 16 samples a round, 48 bytes in four 16-byte loads; the last load
    // reads 4 bytes past the round (3i + 52 <= 3 count).
    for (; i + 18 <= count; i += 16) {
        const __m256i a = load_eight(samples + 3 * i), b = load_eight(samples + 3 * i + 24);
        const __m256 ra = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(a, lanes)), scale);
        const __m256 rb = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_shuffle_epi8(b, lanes)), scale);
        _mm256_storeu_ps(reals + i, ra);
        _mm256_storeu_ps(reals + i + 8, rb);
    }
    plain_kernel(samples + 3 * i, count - i, reals + i);
}

// Counts: the same lanes, shifted right arithmetically by one byte.
__attribute__((target("avx2"))) void avx2_count_kernel(const uint8_t* samples, std::size_t count,
                                                       int32_t* counts) {
    const __m256i lanes = _mm256_setr_epi8(VESK_LANES, VESK_LANES);
    std::size_t i = 0;
    for (; i + 18 <= count; i += 16) {
        const __m256i a = load_eight(samples + 3 * i), b = load_eight(samples + 3 * i + 24);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + i),
                            _mm256_srai_epi32(_mm256_shuffle_epi8(a, lanes), 8));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(counts + i + 8),
                            _mm256_srai_epi32(_mm256_shuffle_epi8(b, lanes), 8));
    }
    plain_count_kernel(samples + 3 * i, count - i, counts + i);
}

#undef VESK_LANES

#endif

// The kernel in use, chosen at the first conversion rather than at load, so
// that loading the library runs none of its code.
SAMPLE_KERNEL chosen{nullptr, nullptr};

}  // namespace

std::vector<SAMPLE_KERNEL> available_kernels() {
    std::vector<SAMPLE_KERNEL> kernels = {{"plain", plain_kernel}};
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("ssse3")) kernels.push_back({"ssse3", ssse3_kernel});
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", avx2_kernel});
#endif
    return kernels;
}

const char* chosen_kernel() {
    if (chosen.convert == nullptr) chosen = available_kernels().back();
    return chosen.name;
}

void samples_to_reals(const uint8_t* samples, std::size_t count, float* reals) {
    if (chosen.convert == nullptr) chosen_kernel();
    chosen.convert(samples, count, reals);
}

std::vector<COUNT_KERNEL> available_count_kernels() {
    std::vector<COUNT_KERNEL> kernels = {{"plain", plain_count_kernel}};
#if defined(__i386__) || defined(__x86_64__)
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) kernels.push_back({"avx2", avx2_count_kernel});
#endif
    return kernels;
}

void samples_to_counts(const uint8_t* samples, std::size_t count, int32_t* counts) {
    // Chosen once, at the first call, by whichever thread makes it.
    static const count_kernel_fn kernel = available_count_kernels().back().convert;
    kernel(samples, count, counts);
}

}  // namespace vesk

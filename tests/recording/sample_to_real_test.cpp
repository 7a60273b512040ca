// The sample conversion over every one of the 2^24 stored values, against
// the exact quotient v x 1000 / 2^23 rounded once to single precision, for
// every kernel the CPU can run.
#include "recording/sample_conversion.h"
#include "recording/vesk_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <vector>

namespace vesk {
namespace {

constexpr int32_t smallest_sample = -(1 << 23);
constexpr std::size_t sample_values = std::size_t{1} << 24;

// v x 1000 and the division by 2^23 are exact in double, so the one
// rounding is the conversion to float.
uint32_t exact_real_bits(int32_t value) {
    const double exact = static_cast<double>(value) * 1000.0 / 8388608.0;
    return std::bit_cast<uint32_t>(static_cast<float>(exact));
}

void store_sample(uint8_t* bytes, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    bytes[0] = static_cast<uint8_t>(bits);
    bytes[1] = static_cast<uint8_t>(bits >> 8);
    bytes[2] = static_cast<uint8_t>(bits >> 16);
}

// The first mismatch of a conversion of all values, or -1.
int64_t first_mismatch(const std::vector<float>& reals) {
    for (std::size_t i = 0; i < sample_values; ++i)
        if (std::bit_cast<uint32_t>(reals[i]) != exact_real_bits(smallest_sample + static_cast<int32_t>(i)))
            return static_cast<int64_t>(i);
    return -1;
}

TEST(SampleToRealAllValues, EveryStoredValueRoundsOnceToTheExactQuotient) {
    // Every value from -2^23 to 2^23 - 1 in one buffer, in order.
    std::vector<uint8_t> bytes(3 * sample_values);
    for (std::size_t i = 0; i < sample_values; ++i)
        store_sample(&bytes[3 * i], smallest_sample + static_cast<int32_t>(i));

    std::vector<float> reals(sample_values);
    for (std::size_t i = 0; i < sample_values; ++i) reals[i] = sample_to_real(&bytes[3 * i]);
    EXPECT_EQ(first_mismatch(reals), -1) << "sample_to_real";

    // Every kernel this CPU can run, with separate buffers and with the
    // samples in the last three quarters of the reals' own buffer.
    for (const SAMPLE_KERNEL& kernel : available_kernels()) {
        SCOPED_TRACE(kernel.name);
        std::fill(reals.begin(), reals.end(), 0.0f);
        kernel.convert(bytes.data(), sample_values, reals.data());
        EXPECT_EQ(first_mismatch(reals), -1) << "separate buffers";

        uint8_t* stored = reinterpret_cast<uint8_t*>(reals.data()) + sample_values;
        std::copy(bytes.begin(), bytes.end(), stored);
        kernel.convert(stored, sample_values, reals.data());
        EXPECT_EQ(first_mismatch(reals), -1) << "one buffer";
    }
}

TEST(SampleToRealAllValues, TheBlockConversionUsesTheWidestKernel) {
    EXPECT_STREQ(chosen_kernel(), available_kernels().back().name);
}

TEST(SampleToRealAllValues, AnyStartAndCountWritesExactlyThatManyReals) {
    // Runs of every length up to 70 from every byte alignment, so that each
    // kernel's groups of samples are checked at their head and tail, with
    // separate buffers and in one buffer.
    constexpr std::size_t longest = 70;
    std::vector<uint8_t> bytes(3 * longest + 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(37 * i + 11);
    const float untouched = -12345.0f;
    auto expect_reals = [&](const float* reals, const uint8_t* samples, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const uint8_t* sample = samples + 3 * i;
            const int32_t value = sample[0] | sample[1] << 8 | sample[2] << 16;
            const int32_t signed_value = value >= (1 << 23) ? value - (1 << 24) : value;
            ASSERT_EQ(std::bit_cast<uint32_t>(reals[i]), exact_real_bits(signed_value)) << "sample " << i;
        }
    };
    for (const SAMPLE_KERNEL& kernel : available_kernels()) {
        for (std::size_t start = 0; start < 8; ++start) {
            for (std::size_t count = 0; count <= longest; ++count) {
                SCOPED_TRACE(std::string(kernel.name) + " start " + std::to_string(start) + " count " +
                             std::to_string(count));
                std::vector<float> reals(longest + 2, untouched);
                kernel.convert(bytes.data() + start, count, reals.data() + 1);
                EXPECT_EQ(reals.front(), untouched);
                expect_reals(reals.data() + 1, bytes.data() + start, count);
                for (std::size_t i = count + 1; i < reals.size(); ++i) ASSERT_EQ(reals[i], untouched);

                // One buffer: a guard real on each side of the block.
                std::vector<float> block(count + 2, untouched);
                uint8_t* stored = reinterpret_cast<uint8_t*>(block.data() + 1) + count;
                std::copy(bytes.begin() + start, bytes.begin() + start + 3 * count, stored);
                kernel.convert(stored, count, block.data() + 1);
                EXPECT_EQ(block.front(), untouched);
                EXPECT_EQ(block.back(), untouched);
                expect_reals(block.data() + 1, bytes.data() + start, count);
            }
        }
    }
}

}  // namespace
}  // namespace vesk

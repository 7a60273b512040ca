// The sample conversion over every one of the 2^24 stored values, against
// the exact quotient v x 1000 / 2^23 rounded once to single precision.
#include "recording/vesk_format.h"

#include <gtest/gtest.h>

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

TEST(SampleToRealAllValues, EveryStoredValueRoundsOnceToTheExactQuotient) {
    // Every value from -2^23 to 2^23 - 1 in one buffer, in order.
    std::vector<uint8_t> bytes(3 * sample_values);
    for (std::size_t i = 0; i < sample_values; ++i)
        store_sample(&bytes[3 * i], smallest_sample + static_cast<int32_t>(i));
    std::vector<float> reals(sample_values);
    samples_to_reals(bytes.data(), sample_values, reals.data());

    std::size_t single_mismatches = 0, buffer_mismatches = 0;
    for (std::size_t i = 0; i < sample_values; ++i) {
        const int32_t value = smallest_sample + static_cast<int32_t>(i);
        const uint32_t expected = exact_real_bits(value);
        const uint32_t single = std::bit_cast<uint32_t>(sample_to_real(&bytes[3 * i]));
        const uint32_t buffered = std::bit_cast<uint32_t>(reals[i]);
        if (single != expected && single_mismatches++ == 0)
            ADD_FAILURE() << "sample_to_real(" << value << ") bits " << std::hex << single
                          << ", expected " << expected;
        if (buffered != expected && buffer_mismatches++ == 0)
            ADD_FAILURE() << "samples_to_reals at " << value << " bits " << std::hex << buffered
                          << ", expected " << expected;
    }
    EXPECT_EQ(single_mismatches, 0u);
    EXPECT_EQ(buffer_mismatches, 0u);
}

TEST(SampleToRealAllValues, AnyStartAndCountWritesExactlyThatManyReals) {
    // Runs of every length up to 40 from every byte alignment, so that a
    // path working on groups of samples is checked at its head and tail.
    constexpr std::size_t longest = 40;
    std::vector<uint8_t> bytes(3 * longest + 8);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(37 * i + 11);
    const float untouched = -12345.0f;
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t count = 0; count <= longest; ++count) {
            SCOPED_TRACE("start " + std::to_string(start) + " count " + std::to_string(count));
            std::vector<float> reals(longest + 2, untouched);
            samples_to_reals(bytes.data() + start, count, reals.data() + 1);
            EXPECT_EQ(reals.front(), untouched);
            for (std::size_t i = 0; i < count; ++i) {
                const uint8_t* sample = bytes.data() + start + 3 * i;
                const int32_t value = sample[0] | sample[1] << 8 | sample[2] << 16;
                const int32_t signed_value = value >= (1 << 23) ? value - (1 << 24) : value;
                ASSERT_EQ(std::bit_cast<uint32_t>(reals[i + 1]), exact_real_bits(signed_value))
                    << "sample " << i;
            }
            for (std::size_t i = count + 1; i < reals.size(); ++i) ASSERT_EQ(reals[i], untouched);
        }
    }
}

}  // namespace
}  // namespace vesk

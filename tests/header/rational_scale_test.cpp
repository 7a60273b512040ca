// The packed rational scale: continued-fraction approximation, the
// replacement of negative and tiny scales, the halving of large components,
// and inputs outside the range the approximation is meant for.
#include "header/rational_scale.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace vesk::testing {
namespace {

struct PACK_CASE {
    const char* name;
    float scale;
    uint32_t packed;
};

TEST(RationalScale, PacksScalesAsTheirContinuedFractionApproximation) {
    const float negative_threshold = -0.000001f;
    const std::vector<PACK_CASE> cases = {
        {"1 is 1/1 after one iteration", 1.0f, 0x80010001u},
        {"0 is replaced by 1", 0.0f, 0x80010001u},
        {"-0 is replaced by 1", -0.0f, 0x80010001u},
        {"small negative is replaced by 1", -0.0000001f, 0x80010001u},
        {"0.5 is 1/2", 0.5f, 0x80020001u},
        {"2.5 is 5/2", 2.5f, 0x80020005u},
        {"0.75 is 3/4", 0.75f, 0x80040003u},
        {"0.1 is 1/10", 0.1f, 0x800A0001u},
        {"0.001 is 1/1000", 0.001f, 0x83E80001u},
        {"pi is 355/113", 3.14159265f, 0x80710163u},
        {"-4 stands for 1/4", -4.0f, 0x80040001u},
        {"-3 stands for 1/3", -3.0f, 0x80030001u},
        {"-0.5 stands for 2/1", -0.5f, 0x80010002u},
        // The reciprocal of a negative scale is taken in single precision,
        // 0.99984312f, whose approximation is 6373/6374; the reciprocal in
        // double precision would give 6374/6375.
        {"-1.00015688 stands for 6373/6374", std::bit_cast<float>(0xBF800524u), 0x98E618E5u},
        {"32766 fits without halving", 32766.0f, 0x80017FFEu},
        {"32767 is halved once to 16383/0", 32767.0f, 0x80003FFFu},
        {"40000 is halved once to 20000/0", 40000.0f, 0x80004E20u},
        {"12345.678 is 345679/28 halved four times to 21604/1", 12345.678f, 0x80015464u},
        // The approximation starts from 1 / (1 / v) in double, not from v:
        // here that gives 4008119/127, halved seven times to 31313/0, where
        // v itself would give 4039679/128, halved to 31559/1.
        {"31559.9921875 starts from the twice-inverted value", 31559.9921875f, 0x80007A51u},
        // At the threshold a negative scale still stands for 1/k: 1000000/1,
        // halved five times to 31250/0; just above it the scale becomes 1.
        {"the negative threshold itself", negative_threshold, 0x80007A12u},
        {"just above the negative threshold",
         std::nextafter(negative_threshold, 0.0f), 0x80010001u},
        // 0.000001 in single precision lies below the floor 0.000001 as a
        // double, so it is replaced by 1.
        {"0.000001 in single precision", 0.000001f, 0x80010001u},
        {"0.00001 is 1/100000 halved twice to 0/25000", 0.00001f, 0xE1A80000u},
        {"smallest positive denormal", std::numeric_limits<float>::denorm_min(), 0x80010001u},
        {"smallest negative denormal", -std::numeric_limits<float>::denorm_min(), 0x80010001u},
    };
    for (const PACK_CASE& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pack_rational(c.scale), c.packed)
            << std::hex << "0x" << pack_rational(c.scale) << " for 0x" << c.packed;
    }
}

TEST(RationalScale, ApproximatesADoubleWithoutReplacementOrHalving) {
    struct APPROX_CASE {
        double value;
        int32_t numerator;
        int32_t denominator;
    };
    const std::vector<APPROX_CASE> cases = {
        {3.14159265358979, 355, 113},
        {0.1, 1, 10},
        {2.5, 5, 2},
        {40000.0, 40000, 1},        // packed it would be halved
        {0.0000005, 1, 2000000},    // packed it would be replaced by 1
    };
    for (const APPROX_CASE& c : cases) {
        SCOPED_TRACE(c.value);
        const RATIONAL r = rational_approx(c.value);
        EXPECT_EQ(r.numerator, c.numerator);
        EXPECT_EQ(r.denominator, c.denominator);
    }
}

// Inputs that leave the signed 32-bit range of the partial quotients or the
// convergents, infinities and not-a-number: any packed word will do, as long
// as it carries the flag, comes without a fault and depends on the input
// alone.
TEST(RationalScale, InputsOutsideTheRangeStillGiveAFlaggedWord) {
    const float infinity = std::numeric_limits<float>::infinity();
    const std::vector<float> scales = {
        infinity,
        -infinity,
        std::numeric_limits<float>::quiet_NaN(),
        -std::numeric_limits<float>::quiet_NaN(),
        std::bit_cast<float>(0x7FA00000u),  // signalling NaN
        3e9f,
        2147483648.0f,
        -2147483648.0f,
        std::numeric_limits<float>::max(),
        std::numeric_limits<float>::lowest(),
        std::numeric_limits<float>::min(),
        -std::numeric_limits<float>::min(),  // -1/x is about 8.5e37
        -1e-30f,
    };
    for (const float scale : scales) {
        SCOPED_TRACE(::testing::Message() << scale << " (0x" << std::hex
                                          << std::bit_cast<uint32_t>(scale) << ")");
        const uint32_t packed = pack_rational(scale);
        EXPECT_NE(packed & 0x80000000u, 0u);
        EXPECT_EQ(pack_rational(scale), packed);
    }
}

// A negative value gives rational_approx a negative tolerance, so all
// iterations run and the convergents run past the 32-bit range; infinities,
// not-a-number and huge values give partial quotients outside it.
TEST(RationalScale, ApproximationRunsToItsEndOnUnboundedInputs) {
    const double infinity = std::numeric_limits<double>::infinity();
    const std::vector<double> values = {
        -3.14159265358979,
        -0.1,
        -1.0,
        -1e300,
        infinity,
        -infinity,
        std::numeric_limits<double>::quiet_NaN(),
        3e9,
        1e300,
        std::numeric_limits<double>::denorm_min(),
        0.0,
        -0.0,
    };
    for (const double value : values) {
        SCOPED_TRACE(value);
        const RATIONAL first = rational_approx(value);
        const RATIONAL again = rational_approx(value);
        EXPECT_EQ(first.numerator, again.numerator);
        EXPECT_EQ(first.denominator, again.denominator);
    }
}

}  // namespace
}  // namespace vesk::testing

// The packed rational scale of the trace header's channel records: one 32-bit
// word with the flag bit 31 set, a 15-bit denominator q in bits 16-30 and the
// numerator p in bits 0-15, meaning p / q. The scale 1 is 0x80010001.
#pragma once

#include <cstdint>

namespace vesk {

struct RATIONAL {
    int32_t numerator;
    int32_t denominator;
};

// A single-precision scale as a packed rational, by continued fractions. A
// negative scale -k stands for 1/k; zero and tiny values become 1.
uint32_t pack_rational(float scale);

// Numerator and denominator of the continued-fraction approximation of x,
// without replacement of small or negative inputs and without packing.
RATIONAL rational_approx(double x);

}  // namespace vesk

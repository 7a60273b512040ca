// Fuzz target: the rational scale on arbitrary bit patterns, single and
// double precision; every packed word carries its flag bit.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "header/rational_scale.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size >= 4) {
        float scale;
        std::memcpy(&scale, data, 4);
        if ((vesk::pack_rational(scale) & 0x80000000u) == 0) std::abort();
    }
    if (size >= 8) {
        double x;
        std::memcpy(&x, data, 8);
        const vesk::RATIONAL r = vesk::rational_approx(x);
        static volatile int32_t sink;
        sink = r.numerator ^ r.denominator;
    }
    return 0;
}

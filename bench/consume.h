// What a host does with the reals it receives, for the timings: adds every
// one of them up, in four independent vector sums so that the adding keeps
// pace with the memory rather than waiting on its own results. The import
// and the peer consume their reals with this same routine.
#pragma once

#include <cstddef>
#include <cstring>

inline double consume(const float* values, std::size_t count) {
    typedef float four __attribute__((vector_size(16)));
    four a = {}, b = {}, c = {}, d = {}, part;
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        std::memcpy(&part, values + i, sizeof part);
        a += part;
        std::memcpy(&part, values + i + 4, sizeof part);
        b += part;
        std::memcpy(&part, values + i + 8, sizeof part);
        c += part;
        std::memcpy(&part, values + i + 12, sizeof part);
        d += part;
    }
    double total = 0;
    for (; i < count; ++i) total += values[i];
    const four sum = (a + b) + (c + d);
    for (int lane = 0; lane < 4; ++lane) total += sum[lane];
    return total;
}

// Continued-fraction approximation of a scale and its packed form.
//
// Values whose partial quotients or convergents leave the signed 32-bit range
// (infinities, not-a-number, values of 2^31 and more) are carried on in
// wrapping 32-bit arithmetic: a partial quotient outside the range, or NaN,
// counts as 0. The result is then some packed word, never undefined
// behaviour; the import itself packs only the scale 1.
#include "header/rational_scale.h"

#include <cmath>

namespace vesk {

namespace {

constexpr double relative_tolerance = 0.0000001;
constexpr int iteration_limit = 1000;
constexpr int32_t component_limit = 32767;
constexpr uint32_t flag = 0x80000000u;

// The floor of y as a signed 32-bit integer; 0 where it has none.
int32_t floor_to_int32(double y) {
    const double f = std::floor(y);
    if (!(f >= -2147483648.0 && f <= 2147483647.0)) return 0;
    return static_cast<int32_t>(f);
}

int32_t wrapping_multiply_add(int32_t a, int32_t b, int32_t c) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b) +
                                static_cast<uint32_t>(c));
}

// Runs the convergents of v until |v - p/q| < tolerance or the iteration
// counter passes the limit.
RATIONAL approximate(double v, double tolerance) {
    int32_t p = 1, p_prev = 0, q = 0, q_prev = 1;
    double r = 1.0 / v;
    for (int n = 1;; ++n) {
        const double y = 1.0 / r;
        const int32_t a = floor_to_int32(y);
        const int32_t p_next = wrapping_multiply_add(a, p, p_prev);
        const int32_t q_next = wrapping_multiply_add(a, q, q_prev);
        p_prev = p;
        p = p_next;
        q_prev = q;
        q = q_next;
        r = y - a;
        if (std::fabs(v - static_cast<double>(p) / q) < tolerance) break;
        if (n > iteration_limit) break;
    }
    return {p, q};
}

}  // namespace

uint32_t pack_rational(float scale) {
    const float negative_threshold = -0.000001f;
    double v = scale > negative_threshold ? static_cast<double>(scale)
                                          : static_cast<double>(-1.0f / scale);
    if (v < 0.000001) v = 1.0;
    RATIONAL r = approximate(v, relative_tolerance * v);
    while (r.numerator >= component_limit || r.denominator >= component_limit) {
        r.numerator /= 2;
        r.denominator /= 2;
    }
    return flag | static_cast<uint32_t>(r.denominator) << 16 |
           (static_cast<uint32_t>(r.numerator) & 0xFFFFu);
}

RATIONAL rational_approx(double x) {
    return approximate(x, relative_tolerance * x);
}

}  // namespace vesk

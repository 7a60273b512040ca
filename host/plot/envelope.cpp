// The per-column envelope. Within one column the frames of a piece form one
// run, found from the column's first time by exact integer arithmetic; the
// minimum and maximum of a run are folded for all channels at once by the
// extremes kernel, over frames laid out as they are read.
#include "envelope.h"

#include <algorithm>

#include "extremes_kernel.h"
#include "recording/recording_reader.h"

namespace vesk::plot {

namespace {

uint64_t magnitude(int64_t value) { return value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value); }

// floor(a b / c) and its ceiling, exactly.
int64_t floor_mul_div(int64_t a, int64_t b, int64_t c) {
#if defined(__SIZEOF_INT128__)
    const __int128 value = static_cast<__int128>(a) * b;
    __int128 quotient = value / c;
    if (value % c != 0 && (value < 0) != (c < 0)) --quotient;
    return static_cast<int64_t>(quotient);
#else
    int64_t product = 0;
    if (!__builtin_mul_overflow(a, b, &product)) {
        int64_t quotient = product / c;
        if (product % c != 0 && (product < 0) != (c < 0)) --quotient;
        return quotient;
    }
    return long_floor_mul_div(a, b, c);
#endif
}

int64_t ceil_mul_div(int64_t a, int64_t b, int64_t c) { return -floor_mul_div(-a, b, c); }

}  // namespace

int64_t long_floor_mul_div(int64_t a, int64_t b, int64_t c) {
    // The magnitude of the product as high and low 64 bits, from 32-bit halves.
    const uint64_t x = magnitude(a), y = magnitude(b), d = magnitude(c);
    const uint64_t x0 = x & 0xffffffffu, x1 = x >> 32, y0 = y & 0xffffffffu, y1 = y >> 32;
    const uint64_t p00 = x0 * y0, p01 = x0 * y1, p10 = x1 * y0, p11 = x1 * y1;
    const uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
    uint64_t high = p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32);
    uint64_t low = (middle << 32) | (p00 & 0xffffffffu);
    // Long division, a bit at a time; the remainder stays below d.
    uint64_t quotient = 0, remainder = 0;
    for (int bit = 127; bit >= 0; --bit) {
        const uint64_t next = bit >= 64 ? (high >> (bit - 64)) & 1u : (low >> bit) & 1u;
        const bool carry = (remainder >> 63) != 0;
        remainder = (remainder << 1) | next;
        if (carry || remainder >= d) {
            remainder -= d;
            if (bit < 64) quotient |= uint64_t{1} << bit;
        }
    }
    const bool negative = ((a < 0) != (b < 0)) != (c < 0) && x != 0 && y != 0;
    if (!negative) return static_cast<int64_t>(quotient);
    // The floor of a negative quotient, wrapped as two's complement (the
    // magnitude may be 2^63).
    return static_cast<int64_t>(uint64_t{0} - quotient - (remainder != 0 ? 1u : 0u));
}

ENVELOPE make_envelope(int64_t start_us, int64_t end_us, int columns, int channels) {
    ENVELOPE envelope;
    envelope.start_us = start_us;
    envelope.end_us = end_us > start_us ? end_us : start_us + 1;
    envelope.columns = std::max(columns, 1);
    envelope.channels = std::clamp(channels, 1, 8);
    const std::size_t size = static_cast<std::size_t>(envelope.columns) * envelope.channels;
    envelope.low.assign(size, std::numeric_limits<int32_t>::max());
    envelope.high.assign(size, std::numeric_limits<int32_t>::min());
    return envelope;
}

int64_t column_of(const ENVELOPE& envelope, int64_t time_us) {
    return floor_mul_div(time_us - envelope.start_us, envelope.columns, envelope.end_us - envelope.start_us);
}

int64_t column_start(const ENVELOPE& envelope, int64_t column) {
    return envelope.start_us +
           ceil_mul_div(column, envelope.end_us - envelope.start_us, envelope.columns);
}

int64_t frame_time(int64_t block_time_us, int32_t frames, int64_t frame) {
    return block_time_us + floor_mul_div(frame, block_micros, frames);
}

int64_t first_frame_at(int64_t block_time_us, int32_t frames, int64_t time_us) {
    if (time_us <= block_time_us) return 0;
    const int64_t frame = ceil_mul_div(time_us - block_time_us, frames, block_micros);
    return std::min<int64_t>(frame, frames);
}

void add_frames(ENVELOPE& envelope, int64_t block_time_us, int32_t frames, int64_t first_frame,
                int64_t count, int channels, const int32_t* counts) {
    if (channels < 1 || channels > 8) return;
    // The envelope keeps up to its own channels; a block of more is folded
    // whole into a scratch pair and the rest dropped.
    const int kept = std::min(envelope.channels, channels);
    for_each_column_run(envelope, block_time_us, frames, first_frame, count,
                        [&](int64_t column, int64_t frame, int64_t run) {
                            const std::size_t at = static_cast<std::size_t>(column) * envelope.channels;
                            const int32_t* run_counts = counts + (frame - first_frame) * channels;
                            if (kept == channels) {
                                fold_extremes(run_counts, run, channels, &envelope.low[at], &envelope.high[at]);
                                return;
                            }
                            int32_t low[8], high[8];
                            std::copy_n(&envelope.low[at], kept, low);
                            std::copy_n(&envelope.high[at], kept, high);
                            std::fill(low + kept, low + 8, std::numeric_limits<int32_t>::max());
                            std::fill(high + kept, high + 8, std::numeric_limits<int32_t>::min());
                            fold_extremes(run_counts, run, channels, low, high);
                            std::copy_n(low, kept, &envelope.low[at]);
                            std::copy_n(high, kept, &envelope.high[at]);
                        });
}

}  // namespace vesk::plot

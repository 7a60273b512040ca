// Times of samples in blocks of 60 s: where sample i of a block lies, the
// first sample at or after a time, and which UTC day a time falls in. The
// converter, the server and the pictures all place samples by these.
#pragma once

#include <cstdint>

namespace vesk::streams {

constexpr int64_t day_us = int64_t{86400} * 1000000;
constexpr int64_t block_us = 60000000;

// Microseconds from a block's start to its sample `index` when the block
// holds `frames` samples in 60 s: index x 60 s / frames, rounded to the
// nearest microsecond, halves up.
int64_t sample_offset_us(int64_t index, int32_t frames);

// The first sample of a block (starting at `block_time_us`, `frames`
// samples) whose time, as records carry it, lies at or after `at_us`;
// `frames` when none does.
int64_t first_sample_at_or_after(int64_t block_time_us, int32_t frames, int64_t at_us);

// Days since 1970-01-01 of the UTC day holding `time_us` (earlier times
// give negative days).
int64_t utc_day(int64_t time_us);

}  // namespace vesk::streams

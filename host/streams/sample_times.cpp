// Sample times and UTC days.
#include "sample_times.h"

namespace vesk::streams {

int64_t sample_offset_us(int64_t index, int32_t frames) {
    if (frames <= 0) return 0;
    return (2 * index * block_us + frames) / (2 * int64_t{frames});
}

int64_t first_sample_at_or_after(int64_t block_time_us, int32_t frames, int64_t at_us) {
    if (frames <= 0) return 0;
    const int64_t distance = at_us - block_time_us;
    if (distance <= 0) return 0;
    if (distance > block_us) return frames;
    // round(i x 60 s / frames) >= distance  <=>  i >= frames x (2 distance - 1) / 120 s
    const int64_t numerator = int64_t{frames} * (2 * distance - 1);
    const int64_t index = (numerator + 2 * block_us - 1) / (2 * block_us);
    return index < frames ? index : frames;
}

int64_t utc_day(int64_t time_us) {
    const int64_t day = time_us / day_us;
    return (time_us % day_us < 0) ? day - 1 : day;
}

}  // namespace vesk::streams

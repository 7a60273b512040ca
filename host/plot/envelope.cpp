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

using wide = __int128;

int64_t floor_div(wide value, wide divisor) {
    wide quotient = value / divisor;
    if (value % divisor != 0 && (value < 0) != (divisor < 0)) --quotient;
    return static_cast<int64_t>(quotient);
}

int64_t ceil_div(wide value, wide divisor) { return -floor_div(-value, divisor); }

}  // namespace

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
    return floor_div(static_cast<wide>(time_us - envelope.start_us) * envelope.columns,
                     envelope.end_us - envelope.start_us);
}

int64_t column_start(const ENVELOPE& envelope, int64_t column) {
    return envelope.start_us +
           ceil_div(static_cast<wide>(column) * (envelope.end_us - envelope.start_us), envelope.columns);
}

int64_t frame_time(int64_t block_time_us, int32_t frames, int64_t frame) {
    return block_time_us + floor_div(static_cast<wide>(frame) * block_micros, frames);
}

int64_t first_frame_at(int64_t block_time_us, int32_t frames, int64_t time_us) {
    if (time_us <= block_time_us) return 0;
    const int64_t frame = ceil_div(static_cast<wide>(time_us - block_time_us) * frames, block_micros);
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

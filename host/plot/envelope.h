// The per-column envelope of a picture: for each pixel column of a time
// window and each channel, the smallest and largest count of the samples
// whose time falls in that column. Every sample counts, so a spike of one
// sample is never lost at any width.
//
// Sample times: a block's frames spread evenly over its 60 s, frame i of a
// block of N frames starting at T at T + floor(i x 60 s / N). Column c of K
// across [start, end) holds the times t with floor((t - start) x K / (end -
// start)) = c.
#pragma once

#include <cstdint>
#include <limits>
#include <vector>

namespace vesk::plot {

struct ENVELOPE {
    int64_t start_us = 0;
    int64_t end_us = 1;  // after start_us
    int columns = 1;
    int channels = 1;
    // columns x channels, channel fastest; a column without samples of a
    // channel keeps low = INT32_MAX and high = INT32_MIN.
    std::vector<int32_t> low, high;

    bool has(int column, int channel) const {
        const std::size_t at = static_cast<std::size_t>(column) * channels + channel;
        return low[at] <= high[at];
    }
    int32_t low_at(int column, int channel) const { return low[static_cast<std::size_t>(column) * channels + channel]; }
    int32_t high_at(int column, int channel) const { return high[static_cast<std::size_t>(column) * channels + channel]; }
};

ENVELOPE make_envelope(int64_t start_us, int64_t end_us, int columns, int channels);

// floor(a b / c) exactly, for c other than 0 and a result within 64 bits,
// by long division of the 128-bit product: the way of a compiler without
// 128-bit integers (the 32-bit Windows build), which the others take only
// in its test.
int64_t long_floor_mul_div(int64_t a, int64_t b, int64_t c);

// The column a time falls in; below 0 before the window, `columns` or more
// after it.
int64_t column_of(const ENVELOPE& envelope, int64_t time_us);

// The first time of column `column`.
int64_t column_start(const ENVELOPE& envelope, int64_t column);

// The time of frame `frame` of a block of `frames` frames starting at
// `block_time_us`.
int64_t frame_time(int64_t block_time_us, int32_t frames, int64_t frame);

// The first frame of such a block whose time is at or after `time_us`
// (0 when the block starts later, `frames` when it ends earlier).
int64_t first_frame_at(int64_t block_time_us, int32_t frames, int64_t time_us);

// Calls visit(column, frame, frames) for each run of the frames `first_frame`
// to `first_frame + count` of a block (starting at `block_time_us`, `frames`
// frames in all) that falls in one column of the window, in order; frames
// outside the window are left out.
template <typename VISIT>
void for_each_column_run(const ENVELOPE& envelope, int64_t block_time_us, int32_t frames, int64_t first_frame,
                         int64_t count, VISIT visit) {
    if (frames <= 0 || count <= 0) return;
    int64_t frame = first_frame;
    const int64_t window_first = first_frame_at(block_time_us, frames, envelope.start_us);
    if (frame < window_first) frame = window_first;
    int64_t stop = first_frame_at(block_time_us, frames, envelope.end_us);
    if (stop > first_frame + count) stop = first_frame + count;
    while (frame < stop) {
        const int64_t column = column_of(envelope, frame_time(block_time_us, frames, frame));
        int64_t next = first_frame_at(block_time_us, frames, column_start(envelope, column + 1));
        if (next > stop) next = stop;
        visit(column, frame, next - frame);
        frame = next;
    }
}

// Adds `count` frames of a block (starting at `block_time_us`, `frames`
// frames in all), the first of them frame `first_frame`, given as counts of
// `channels` channels each, channel fastest. Frames outside the window are
// left out; channels beyond the envelope's are too.
void add_frames(ENVELOPE& envelope, int64_t block_time_us, int32_t frames, int64_t first_frame,
                int64_t count, int channels, const int32_t* counts);

}  // namespace vesk::plot

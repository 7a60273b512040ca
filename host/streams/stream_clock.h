// Where a stream of blocks is continuous. Every block lasts 60 s (its rate
// is frames / 60 Hz), so the previous block ended 60 s after its own time. A
// block starts a new segment when its time lies more than half a sample
// period from that end (a gap or an overlap), or when its sample rate or
// channel count differ from the previous block's.
#pragma once

#include <cstdint>

namespace vesk::streams {

enum class STEP {
    first,            // the stream's first block
    continues,        // within half a sample period of the previous block's end
    gap,              // later than that
    overlap,          // earlier than that
    rate_change,      // another sample rate
    channels_change,  // another channel count
};

const char* step_text(STEP step);

class STREAM_CLOCK {
public:
    // How a block of `frames` samples per channel starting at `time_us`
    // follows the blocks added so far.
    STEP classify(int64_t time_us, int32_t frames, int channels) const;

    // Adds a block.
    void add(int64_t time_us, int32_t frames, int channels);

    bool started() const { return started_; }
    // The end of the last block added, in microseconds.
    int64_t end_us() const { return end_us_; }

private:
    bool started_ = false;
    int32_t frames_ = 0;
    int channels_ = 0;
    int64_t end_us_ = 0;
};

}  // namespace vesk::streams

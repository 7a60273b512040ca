// Continuity of a stream of blocks.
#include "stream_clock.h"

namespace vesk::streams {

namespace {

constexpr int64_t block_us = 60000000;
constexpr int64_t half_block_us = block_us / 2;

}  // namespace

const char* step_text(STEP step) {
    switch (step) {
        case STEP::first: return "first block";
        case STEP::continues: return "continues";
        case STEP::gap: return "gap";
        case STEP::overlap: return "overlap";
        case STEP::rate_change: return "sample rate change";
        case STEP::channels_change: return "channel count change";
    }
    return "unknown";
}

STEP STREAM_CLOCK::classify(int64_t time_us, int32_t frames, int channels) const {
    if (!started_) return STEP::first;
    if (frames != frames_) return STEP::rate_change;
    if (channels != channels_) return STEP::channels_change;
    const int64_t difference = time_us - end_us_;
    // Half a sample period is 30,000,000 / frames us; a block without
    // samples continues only exactly. Compared as difference x frames, once
    // the difference is small enough to multiply.
    if (frames_ <= 0 || difference > half_block_us || difference < -half_block_us)
        return difference == 0 ? STEP::continues : (difference > 0 ? STEP::gap : STEP::overlap);
    const int64_t scaled = difference * frames_;
    if (scaled > half_block_us) return STEP::gap;
    if (scaled < -half_block_us) return STEP::overlap;
    return STEP::continues;
}

void STREAM_CLOCK::add(int64_t time_us, int32_t frames, int channels) {
    started_ = true;
    frames_ = frames;
    channels_ = channels;
    end_us_ = time_us + block_us;
}

}  // namespace vesk::streams

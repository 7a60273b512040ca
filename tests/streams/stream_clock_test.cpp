// Continuity of a stream of one-minute blocks: half a sample period either
// way continues it, more is a gap or an overlap, and another rate or channel
// count starts a new segment.
#include "stream_clock.h"

#include <gtest/gtest.h>

namespace vesk::streams {
namespace {

constexpr int64_t t0 = int64_t{1766361600} * 1000000;
constexpr int64_t minute = 60000000;

TEST(StreamClock, ClassifiesTheNextBlockAgainstTheEndOfTheLastOne) {
    const struct {
        const char* what;
        int64_t time_us;  // of the second block
        int32_t frames;   // of the second block; the first has 6000 (100 Hz) on 3 channels
        int channels;
        STEP step;
    } cases[] = {
        {"exactly after", t0 + minute, 6000, 3, STEP::continues},
        {"half a period late (5000 us at 100 Hz)", t0 + minute + 5000, 6000, 3, STEP::continues},
        {"just over half a period late", t0 + minute + 5001, 6000, 3, STEP::gap},
        {"half a period early", t0 + minute - 5000, 6000, 3, STEP::continues},
        {"just over half a period early", t0 + minute - 5001, 6000, 3, STEP::overlap},
        {"a day later", t0 + 1440 * minute, 6000, 3, STEP::gap},
        {"the same minute again", t0, 6000, 3, STEP::overlap},
        {"years earlier", t0 - 100000 * minute, 6000, 3, STEP::overlap},
        {"another rate", t0 + minute, 3000, 3, STEP::rate_change},
        {"another channel count", t0 + minute, 6000, 2, STEP::channels_change},
    };
    for (const auto& c : cases) {
        STREAM_CLOCK clock;
        EXPECT_FALSE(clock.started());
        EXPECT_EQ(clock.classify(t0, 6000, 3), STEP::first);
        clock.add(t0, 6000, 3);
        EXPECT_EQ(clock.end_us(), t0 + minute);
        EXPECT_EQ(clock.classify(c.time_us, c.frames, c.channels), c.step) << c.what;
    }
}

TEST(StreamClock, ToleranceScalesWithTheRateAndFollowsEachBlock) {
    // At 1/60 Hz half a period is 30 s; at 1000 Hz it is 500 us.
    STREAM_CLOCK slow;
    slow.add(t0, 1, 1);
    EXPECT_EQ(slow.classify(t0 + minute + 30000000, 1, 1), STEP::continues);
    EXPECT_EQ(slow.classify(t0 + minute + 30000001, 1, 1), STEP::gap);
    STREAM_CLOCK fast;
    fast.add(t0, 60000, 8);
    EXPECT_EQ(fast.classify(t0 + minute + 500, 60000, 8), STEP::continues);
    EXPECT_EQ(fast.classify(t0 + minute + 501, 60000, 8), STEP::gap);
    // A block 400 us late continues and its own end is the next reference,
    // so a clock that drifts slowly never breaks the stream.
    fast.add(t0 + minute + 400, 60000, 8);
    EXPECT_EQ(fast.classify(t0 + 2 * minute + 800, 60000, 8), STEP::continues);
    // Blocks without samples continue only exactly.
    STREAM_CLOCK empty;
    empty.add(t0, 0, 0);
    EXPECT_EQ(empty.classify(t0 + minute, 0, 0), STEP::continues);
    EXPECT_EQ(empty.classify(t0 + minute + 1, 0, 0), STEP::gap);
}

}  // namespace
}  // namespace vesk::streams

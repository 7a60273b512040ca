// The per-column envelope against a direct minimum and maximum per column,
// and every extremes kernel against the plain one.
#include "envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "extremes_kernel.h"
#include "recording/recording_reader.h"

namespace vesk::plot {
namespace {

constexpr int64_t t0 = int64_t{1766361600} * 1000000;

// One minute of interleaved samples: frame f of channel c lies at counts[f * channels + c], and
// frame times follow from spreading the frames evenly over block_micros.
struct TEST_BLOCK {
    int64_t time_us;
    int32_t frames;
    int channels;
    std::vector<int32_t> counts;  // frames x channels, channel fastest
};

// Noise of a channel-dependent amplitude, so that channels differ.
TEST_BLOCK noise_block(int64_t time_us, int32_t frames, int channels, uint32_t seed,
                       const std::vector<int32_t>& amplitudes) {
    TEST_BLOCK block{time_us, frames, channels, {}};
    uint32_t x = seed;
    for (int32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c) {
            // Unsigned arithmetic wraps by definition, so a seed gives the same noise on each
            // platform.
            x = x * 1103515245u + 12345u;
            const int32_t amplitude = amplitudes[static_cast<std::size_t>(c)];
            // The remainder runs from 0 to twice the amplitude, so the result covers -amplitude to
            // +amplitude. The largest amplitude used, 8388607, needs 16777215 + 1 possible values
            // at most, which the 24 bits left by the shift just provide.
            block.counts.push_back(static_cast<int32_t>((x >> 8) % (2 * uint32_t(amplitude) + 1)) - amplitude);
        }
    return block;
}

// The envelope worked out sample by sample: each sample's time, its column
// by the definition, the column's minimum and maximum.
ENVELOPE direct_envelope(const std::vector<TEST_BLOCK>& blocks, int64_t start_us, int64_t end_us, int columns,
                         int channels) {
    // Both builders start from make_envelope, so a column without samples keeps the same initial
    // values in both and compares equal.
    ENVELOPE envelope = make_envelope(start_us, end_us, columns, channels);
    for (const TEST_BLOCK& block : blocks)
        for (int32_t f = 0; f < block.frames; ++f) {
            // Multiplying before dividing keeps the fraction until the end, and the division then
            // drops it: frame 1 of 7 lies at 8571428 microseconds, not at the rounded 8571429.
            const int64_t time = block.time_us + static_cast<int64_t>(f) * block_micros / block.frames;
            // The window is half open: a sample at start_us counts, one at end_us does not. It
            // also keeps the column below within 0 to columns - 1.
            if (time < start_us || time >= end_us) continue;
            // The column is the floor of offset * columns / length, so 30 s into a one-minute
            // window of 1000 columns is column 500. The product is formed in 128 bits so that a
            // long window cannot overflow it.
            const auto column = static_cast<std::size_t>(
                static_cast<__int128>(time - start_us) * columns / (end_us - start_us));
            // A block may hold more channels than the envelope; the surplus ones are skipped,
            // while the sample index still steps by the block's own channel count.
            for (int c = 0; c < std::min(channels, block.channels); ++c) {
                const int32_t v = block.counts[static_cast<std::size_t>(f) * block.channels + c];
                int32_t& low = envelope.low[column * channels + c];
                int32_t& high = envelope.high[column * channels + c];
                low = std::min(low, v);
                high = std::max(high, v);
            }
        }
    return envelope;
}

// The envelope as the reading pass builds it: each block in pieces.
ENVELOPE pieced_envelope(const std::vector<TEST_BLOCK>& blocks, int64_t start_us, int64_t end_us, int columns,
                         int channels, int64_t piece) {
    ENVELOPE envelope = make_envelope(start_us, end_us, columns, channels);
    for (const TEST_BLOCK& block : blocks)
        for (int64_t first = 0; first < block.frames; first += piece) {
            // The last piece of a block is shorter unless the piece length divides the frame
            // count.
            const int64_t count = std::min<int64_t>(piece, block.frames - first);
            // A piece carries the block's time and full frame count beside its own first frame,
            // because frame times are derived from the whole block and not from the piece.
            add_frames(envelope, block.time_us, block.frames, first, count, block.channels,
                       block.counts.data() + first * block.channels);
        }
    return envelope;
}

TEST(Envelope, EqualsTheDirectMinimumAndMaximumOfEachColumn) {
    struct CASE {
        const char* name;
        std::vector<TEST_BLOCK> blocks;
        int64_t start_us, end_us;
        int columns, channels;
    };
    TEST_BLOCK spike = noise_block(t0, 6000, 3, 7, {100, 100, 100});
    // Frame 3137 lies at 31.37 s, in column 521 of 997. About six frames share a column, so a
    // method that skipped samples could miss it.
    spike.counts[3137 * 3 + 1] = 8388607;  // one sample of channel 2
    // The lowest 24-bit count, in another channel and column, tests the minimum side in the same
    // way.
    spike.counts[4000 * 3 + 2] = -8388608;
    const std::vector<CASE> cases = {
        {"fewer samples than columns", {noise_block(t0, 300, 2, 1, {1000, 50})}, t0, t0 + block_micros, 1000, 2},
        {"a spike in one sample", {spike}, t0, t0 + block_micros, 997, 3},
        {"a gap in the middle",
         {noise_block(t0, 1200, 3, 2, {500, 500, 500}), noise_block(t0 + 3 * block_micros, 1200, 3, 3, {500, 500, 500})},
         t0, t0 + 4 * block_micros, 800, 3},
        {"a window that cuts blocks",
         {noise_block(t0, 6000, 4, 4, {9, 90, 900, 9000}), noise_block(t0 + block_micros, 6000, 4, 5, {9, 90, 900, 9000}),
          noise_block(t0 + 2 * block_micros, 6000, 4, 6, {9, 90, 900, 9000})},
         t0 + 23456789, t0 + 2 * block_micros + 1234567, 613, 4},
        {"channels of different amplitude",
         {noise_block(t0, 60000, 8, 8, {1, 10, 100, 1000, 10000, 100000, 1000000, 8388607})},
         t0, t0 + block_micros, 1100, 8},
        {"more columns than microseconds between samples",
         {noise_block(t0, 7, 1, 9, {77})}, t0, t0 + 1000, 333, 1},
        {"a block of more channels than the window keeps",
         {noise_block(t0, 900, 5, 10, {5, 50, 500, 5000, 50000})}, t0, t0 + block_micros, 101, 2},
        {"a window before the blocks", {noise_block(t0, 600, 1, 11, {5})}, t0 - 2 * block_micros, t0, 50, 1},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.name);
        const ENVELOPE expected = direct_envelope(c.blocks, c.start_us, c.end_us, c.columns, c.channels);
        // From single frames up to a piece longer than any block here. The split must not change
        // the result, even where a piece ends in the middle of a column.
        for (int64_t piece : {int64_t{1}, int64_t{7}, int64_t{4096}, int64_t{100000}}) {
            SCOPED_TRACE(piece);
            const ENVELOPE got = pieced_envelope(c.blocks, c.start_us, c.end_us, c.columns, c.channels, piece);
            EXPECT_EQ(got.low, expected.low);
            EXPECT_EQ(got.high, expected.high);
        }
    }
}

TEST(Envelope, KeepsASpikeOfOneSampleAtEveryWidth) {
    TEST_BLOCK block = noise_block(t0, 60000, 1, 12, {20});
    // Far above the noise of at most 20, so a maximum of 5000000 can come from this sample alone.
    block.counts[41234] = 5000000;
    // At 60000 frames a minute a frame lasts 1000 microseconds, so the spike lies at exactly
    // 41.234 s.
    const int64_t spike_time = t0 + int64_t{41234} * block_micros / 60000;
    // From all samples in one column to more columns than samples, where some columns stay empty.
    // With 640 columns the spike belongs in column 439.
    for (int columns : {1, 2, 3, 640, 1199, 4000, 60000, 70000}) {
        SCOPED_TRACE(columns);
        const ENVELOPE envelope = pieced_envelope({block}, t0, t0 + block_micros, columns, 1, 4096);
        const int64_t column = column_of(envelope, spike_time);
        EXPECT_EQ(envelope.high_at(static_cast<int>(column), 0), 5000000);
        // The check above proves the right column; this one proves that no greater value has
        // appeared elsewhere.
        EXPECT_EQ(*std::max_element(envelope.high.begin(), envelope.high.end()), 5000000);
    }
}

TEST(Envelope, FramesAndColumnsMeetExactly) {
    // The first frame at or after a time is the first whose time is not
    // earlier, for rates that do and do not divide 60 s.
    for (int32_t frames : {1, 7, 600, 6000, 59999, 60000, 3600000}) {
        SCOPED_TRACE(frames);
        for (int64_t offset : {int64_t{-5}, int64_t{0}, int64_t{1}, int64_t{999}, int64_t{33333333},
                               block_micros - 1, block_micros, block_micros + 9}) {
            const int64_t frame = first_frame_at(t0, frames, t0 + offset);
            // A result of frames or more means that no frame of the block is late enough, so there
            // is no frame whose time could be read.
            if (frame < frames) {
                EXPECT_GE(frame_time(t0, frames, frame), t0 + offset);
            }
            // Frame 0 has none before it. Together the two checks leave one answer: for 7 frames
            // and an offset of 1 it is frame 1, since frame 0 lies at offset 0.
            if (frame > 0) {
                EXPECT_LT(frame_time(t0, frames, frame - 1), t0 + offset);
            }
        }
    }
    // 1000 microseconds do not divide by 7, so column edges fall between whole microseconds:
    // column 1 begins at 142.86 and its first whole microsecond is 143.
    const ENVELOPE envelope = make_envelope(t0, t0 + 1000, 7, 1);
    for (int64_t column = 0; column <= 7; ++column) {
        EXPECT_EQ(column_of(envelope, column_start(envelope, column)), column);
        // At column 0 this asks for a time before the window and expects -1, so column_of has to
        // round down and not towards zero.
        EXPECT_EQ(column_of(envelope, column_start(envelope, column) - 1), column - 1);
    }
}

TEST(ExtremesKernel, EveryKernelFoldsLikeThePlainOne) {
    // 568 values are enough for the largest case, which reads 70 frames of 8 channels from index 3
    // and so ends before index 563.
    std::vector<int32_t> counts(8 * 71);  // read from an unaligned start
    uint32_t x = 99;
    // The assignment inside the cast advances the generator, and all 32 bits are kept, so the
    // values span the whole signed range.
    for (int32_t& v : counts) v = static_cast<int32_t>(x = x * 1103515245u + 12345u);
    const std::vector<EXTREMES_KERNEL> kernels = available_extremes_kernels();
    for (int channels = 1; channels <= 8; ++channels)
        for (int64_t frames = 0; frames <= 70; ++frames) {
            // The starting bounds are not neutral: a kernel has to fold into what is already
            // there, leave it alone for 0 frames, and not touch the entries past the channel
            // count, as all 8 are compared.
            std::vector<int32_t> plain_low(8, 12345), plain_high(8, -12345);
            // The first kernel in the list is the plain one, the reference for the others.
            kernels.front().fold(counts.data() + 3, frames, channels, plain_low.data(), plain_high.data());
            for (const EXTREMES_KERNEL& kernel : kernels) {
                SCOPED_TRACE(std::string(kernel.name) + " " + std::to_string(channels) + " x " +
                             std::to_string(frames));
                std::vector<int32_t> low(8, 12345), high(8, -12345);
                kernel.fold(counts.data() + 3, frames, channels, low.data(), high.data());
                EXPECT_EQ(low, plain_low);
                EXPECT_EQ(high, plain_high);
            }
        }
    // The plain kernel itself, on a worked case.
    const int32_t frames[] = {5, -3, 7, 0, -9, 2};  // 3 frames of 2 channels
    // Neutral starting bounds, which any sample replaces, so the results below are those of the
    // three frames alone.
    int32_t low[2] = {std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
    int32_t high[2] = {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min()};
    kernels.front().fold(frames, 3, 2, low, high);
    // Channel 0 holds 5, 7 and -9; channel 1 holds -3, 0 and 2.
    EXPECT_EQ(low[0], -9);
    EXPECT_EQ(high[0], 7);
    EXPECT_EQ(low[1], -3);
    EXPECT_EQ(high[1], 2);
}

}  // namespace
}  // namespace vesk::plot

// The long division the 32-bit Windows build takes for products past 64
// bits, against 128-bit arithmetic: every sign, remainders and none,
// divisors past 2^63 in magnitude, products near 2^126.
TEST(Envelope, LongMultiplyDivideIsExactFloor) {
    const auto floor_of = [](int64_t a, int64_t b, int64_t c) {
        const __int128 value = static_cast<__int128>(a) * b;
        __int128 quotient = value / c;
        // C++ division cuts towards zero, so an inexact negative result is one too high: -7 * 3 /
        // 2 is -10.5, gives -10, and is stepped down to -11.
        if (value % c != 0 && (value < 0) != (c < 0)) --quotient;
        return static_cast<int64_t>(quotient);
    };
    const int64_t big = std::numeric_limits<int64_t>::max(), least = std::numeric_limits<int64_t>::min();
    // Some products leave 64 bits although their results fit, such as least * -1 / -1, which is
    // least again. Others have a quotient just past a whole number: least * 2 / big is slightly
    // below -2, so its floor is -3.
    const std::vector<std::array<int64_t, 3>> cases = {
        {0, 5, 7},           {7, 3, 2},           {-7, 3, 2},         {7, -3, 2},
        {7, 3, -2},          {-7, -3, -2},        {6, 4, 3},          {-6, 4, 3},
        {big, big, big},     {big, big - 1, big}, {least, 1, 1},      {least, -1, -1},
        {big, 8000, 1'000'000'000'000},           {-big, 8000, 1'000'000'000'001},
        {3'000'000'000'000'000'000, 8000, 7'000'000'000'000'000'000},
        {-3'000'000'000'000'000'000, 7999, 7'000'000'000'000'000'001},
        {big, 2, least},     {least, 2, big},     {big / 3, 5, big / 2}};
    for (const auto& [a, b, c] : cases)
        EXPECT_EQ(vesk::plot::long_floor_mul_div(a, b, c), floor_of(a, b, c)) << a << " * " << b << " / " << c;
    // A fixed seed makes a failing triple appear again on the next run.
    std::mt19937_64 random(17);
    for (int i = 0; i < 20000; ++i) {
        // The random shifts vary the magnitudes, so that small and large factors meet; shifting a
        // signed value keeps its sign.
        const int64_t a = static_cast<int64_t>(random()) >> (random() % 40);
        const int64_t b = static_cast<int64_t>(random()) >> (random() % 60);
        int64_t c = static_cast<int64_t>(random()) >> (random() % 62);
        // A shift of up to 61 bits can leave nothing but zero, which cannot be a divisor.
        if (c == 0) c = 1;
        // The quotient cut towards zero is good enough for choosing cases: the floor differs from
        // it by at most one, and the limits lie at half the 64-bit range.
        const __int128 quotient = static_cast<__int128>(a) * b / c;
        if (quotient > big / 2 || quotient < least / 2) continue;  // only results within 64 bits are asked
        ASSERT_EQ(vesk::plot::long_floor_mul_div(a, b, c), floor_of(a, b, c)) << a << " * " << b << " / " << c;
    }
}

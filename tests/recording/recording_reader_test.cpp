// The tools' reader: counts from stored samples, block times from 64-bit
// nanoseconds with untimed blocks counted back or following, whole files
// past the plug-in's reach, and special files refused without waiting.
#include "recording/recording_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "recording/sample_conversion.h"
#include "recording_writer.h"
#include "support/temp_folder.h"

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

namespace vesk {
namespace {

using testing::TEMP_FOLDER;

// Writes synthetic recordings into a temporary folder, reads them back with RECORDING_READER, and
// compares block times, positions, decoded counts and the reason the walk ended with values worked
// out by hand or taken from the encoder. block_at describes a block, the encode functions turn it
// into bytes, and read_all opens the file and collects its blocks. A reader is opened before next
// is called, and its end reason is checked after next has returned false. Two tests need no file:
// one runs the count kernels on bytes in memory, the other probes the reach check at its boundary.
constexpr int64_t second_ns = 1000000000;
constexpr int64_t t0_ns = int64_t{1766361600} * second_ns;
// The same instant as t0_ns in microseconds. Both are whole seconds, so any rounding seen in a
// case comes from the nanoseconds that case adds.
constexpr int64_t t0_us = int64_t{1766361600} * 1000000;

TEST(SampleCounts, EveryKernelSignExtendsEverySample) {
    struct CASE {
        uint8_t b0, b1, b2;
        int32_t count;
    };
    // Samples are three bytes, lowest first, with the sign in the top bit of the third: 00 00 80
    // is 0x800000, which sign-extends to -8388608, while 00 00 40 stays positive at 4194304.
    const CASE worked[] = {{0x00, 0x00, 0x80, -8388608}, {0xFF, 0xFF, 0x7F, 8388607}, {0xFF, 0xFF, 0xFF, -1},
                           {0x01, 0x00, 0x00, 1},         {0x00, 0x00, 0x40, 4194304}, {0x00, 0x00, 0x00, 0}};
    for (const CASE& c : worked) {
        const uint8_t bytes[3] = {c.b0, c.b1, c.b2};
        EXPECT_EQ(sample_to_count(bytes), c.count);
    }
    // Every length up to a few vector rounds, so that each kernel's tail is
    // reached, on bytes that cover every sign and byte value.
    std::vector<uint8_t> bytes(3 * 80);
    uint32_t x = 12345;
    // A fixed seed makes a failure repeatable. The unsigned product wraps by definition, and bits
    // 16 to 23 are taken because the low bits of such a generator repeat after short periods.
    for (uint8_t& b : bytes) b = static_cast<uint8_t>((x = x * 1103515245u + 12345u) >> 16);
    for (const COUNT_KERNEL& kernel : available_count_kernels()) {
        SCOPED_TRACE(kernel.name);
        for (std::size_t n = 0; n <= 80; ++n) {
            // One extra element serves as a guard. Its pattern lies outside the 24-bit range, so
            // no correctly converted sample can equal it and hide a write past n. With n = 0 the
            // guard is the whole buffer.
            std::vector<int32_t> counts(n + 1, 0x5A5A5A5A);
            kernel.convert(bytes.data(), n, counts.data());
            for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(counts[i], sample_to_count(&bytes[3 * i])) << n << " " << i;
            EXPECT_EQ(counts[n], 0x5A5A5A5A) << "wrote past " << n;
        }
    }
}

BLOCK block_at(int64_t time_ns, int32_t samples = 5, uint8_t mask = 0x03) {
    BLOCK block;
    block.channel_mask = mask;
    block.sample_count = samples;
    block.time_ns = time_ns;
    return block;
}

// The reader belongs to the caller, who can still ask it for the end reason or for counts after
// the walk. EXPECT is used for the open because ASSERT cannot return from a function that has a
// result.
std::vector<READER_BLOCK> read_all(const std::string& path, RECORDING_READER& reader) {
    std::string error;
    EXPECT_TRUE(reader.open(path, error)) << error;
    std::vector<READER_BLOCK> blocks;
    for (READER_BLOCK block; reader.next(block);) blocks.push_back(block);
    return blocks;
}

TEST(RecordingReader, TimesEachBlockFromItsOwnTimeOrCountsItFromItsNeighbours) {
    struct EXPECTED {
        int64_t time_us;
        BLOCK_TIME kind;
    };
    struct CASE {
        const char* what;
        std::vector<int64_t> block_ns;
        std::vector<EXPECTED> expected;
    };
    const int64_t minute = 60000000;
    // 2^31 seconds no longer fits a signed 32-bit integer. The added 10 s and 2500 ns must come
    // out as 10000003 us, since 2.5 us rounds to 3.
    const int64_t past_2038_ns = (int64_t{1} << 31) * second_ns + 10 * second_ns + 2500;
    // Times below 30 s, negative ones included, count as untimed. Leading untimed blocks are
    // placed one minute apart before the first valid time, so with t0 in the third block the first
    // lies at t0 - 2 min. A later one is placed a minute after its predecessor, and the next
    // stored time is kept even if that leaves a gap. With no valid time at all, counting starts at
    // 0.
    const CASE cases[] = {
        {"stored times, sub-microsecond halves away from zero",
         {t0_ns + 1500, t0_ns + 60 * second_ns + 1499},
         {{t0_us + 2, BLOCK_TIME::stored}, {t0_us + minute + 1, BLOCK_TIME::stored}}},
        {"two leading untimed blocks counted back",
         {0, 29 * second_ns + 999999999, t0_ns},
         {{t0_us - 2 * minute, BLOCK_TIME::counted_back},
          {t0_us - minute, BLOCK_TIME::counted_back},
          {t0_us, BLOCK_TIME::stored}}},
        {"an untimed block in the middle follows the one before, a gap after it stays",
         {t0_ns, -5, t0_ns + 180 * second_ns},
         {{t0_us, BLOCK_TIME::stored}, {t0_us + minute, BLOCK_TIME::following},
          {t0_us + 3 * minute, BLOCK_TIME::stored}}},
        {"30 s is the first valid time",
         {30 * second_ns},
         {{30000000, BLOCK_TIME::stored}}},
        {"no valid time anywhere",
         {0, 0},
         {{0, BLOCK_TIME::none}, {minute, BLOCK_TIME::none}}},
        {"times past 2038 are whole 64-bit times",
         {past_2038_ns, past_2038_ns + 60 * second_ns},
         {{(int64_t{1} << 31) * 1000000 + 10000003, BLOCK_TIME::stored},
          {(int64_t{1} << 31) * 1000000 + 10000003 + minute, BLOCK_TIME::stored}}},
    };
    TEMP_FOLDER folder;
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<BLOCK> blocks;
        for (int64_t ns : c.block_ns) blocks.push_back(block_at(ns));
        // A fresh reader for each case, so that no time or index carries over from the previous
        // file.
        RECORDING_READER reader;
        const std::vector<READER_BLOCK> read = read_all(folder.write("times.001", encode_recording(blocks)), reader);
        ASSERT_EQ(read.size(), c.expected.size());
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(read[i].time_us, c.expected[i].time_us) << "block " << i;
            EXPECT_EQ(read[i].time, c.expected[i].kind) << "block " << i;
            EXPECT_EQ(read[i].questionable(), c.expected[i].kind != BLOCK_TIME::stored);
            EXPECT_EQ(read[i].index, static_cast<int64_t>(i));
        }
        EXPECT_EQ(reader.end(), WALK_END::end_of_file);
    }
}

TEST(RecordingReader, DecodesCountsInPiecesAndEndsWhereTheDataIsCut) {
    TEMP_FOLDER folder;
    const std::vector<BLOCK> blocks = {block_at(t0_ns, 7, 0x07), block_at(t0_ns + 60 * second_ns, 4, 0x01),
                                       block_at(t0_ns + 120 * second_ns, 6, 0x07)};
    const std::vector<uint8_t> whole = encode_recording(blocks);
    // The third block has 6 frames of 3 channels, 54 data bytes. Dropping 5 leaves its head whole
    // and 49 bytes of data, so the walk must refuse it for its data.
    const std::string path = folder.write("cut.001", cut(whole, whole.size() - 5));
    RECORDING_READER reader;
    std::string error;
    ASSERT_TRUE(reader.open(path, error)) << error;
    for (std::size_t b = 0; b < 2; ++b) {
        READER_BLOCK block;
        ASSERT_TRUE(reader.next(block));
        EXPECT_EQ(block.channels, channel_count(blocks[b].channel_mask));
        EXPECT_EQ(block.frames, blocks[b].sample_count);
        const std::vector<int32_t> stored = block_samples(blocks[b]);
        // One frame at a time, then two pieces of uneven size.
        std::vector<int32_t> counts;
        // These reads move about inside the block between two calls of next, and the following
        // next must still find the next head.
        for (int64_t f = 0; f < block.frames; ++f) {
            std::vector<int32_t> one(block.channels);
            ASSERT_TRUE(reader.read_counts(block, f, 1, one.data()));
            counts.insert(counts.end(), one.begin(), one.end());
        }
        EXPECT_EQ(counts, stored);
        std::vector<int32_t> pieces(stored.size());
        ASSERT_TRUE(reader.read_counts(block, 0, 3, pieces.data()));
        ASSERT_TRUE(reader.read_counts(block, 3, block.frames - 3, pieces.data() + 3 * block.channels));
        EXPECT_EQ(pieces, stored);
        std::vector<int32_t> past(block.channels);
        // The frame index equal to the frame count is the first one outside. It has to fail, not
        // decode the bytes of the following block's head as samples.
        EXPECT_FALSE(reader.read_counts(block, block.frames, 1, past.data()));
    }
    READER_BLOCK block;
    EXPECT_FALSE(reader.next(block));
    EXPECT_EQ(reader.end(), WALK_END::cut_data);
    // The end position is one-based and names the head of the refused block: 143 + 92 + 1 = 236.
    EXPECT_EQ(reader.end_position(), static_cast<int64_t>(encode_block(blocks[0]).size() +
                                                          encode_block(blocks[1]).size()) + 1);
}

TEST(RecordingReader, ReadsAWholeFilePastThePluginsReach) {
    // One 8-channel block of 90,000,000 frames (2,160,000,080 bytes, a hole
    // on disk but for its last frame), then a small block whose head lies
    // past 2^31 bytes.
    TEMP_FOLDER folder;
    const std::string path = (folder.path() / "long.001").string();
    BLOCK big = block_at(t0_ns, 90000000, 0xFF);
    // Only the head is encoded; encoding the whole block would need over 2 GB of samples in
    // memory.
    const std::vector<uint8_t> big_head = encode_head(big);
    std::vector<uint8_t> last_frame;
    for (int c = 0; c < 8; ++c) append_sample(last_frame, c % 2 ? -8388608 : 8388607 - c);
    const BLOCK after = block_at(t0_ns + 60 * second_ns, 3, 0x01);
    const std::vector<uint8_t> small = encode_block(after);
    {
        std::ofstream file(path, std::ios::binary);
        const auto put = [&file](const std::vector<uint8_t>& bytes) {
            file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        };
        put(big_head);
        // Seeking past the end leaves the hole. The last frame starts at byte 2,160,000,056, which
        // needs a 64-bit offset.
        file.seekp(80 + 24 * std::streamoff{89999999});
        put(last_frame);
        put(small);
        ASSERT_TRUE(file.good());
    }
    // Checked after the inner scope has closed the stream, so that buffered bytes are on disk and
    // a failed last write shows here.
    ASSERT_EQ(std::filesystem::file_size(path), 80 + 24 * uint64_t{90000000} + small.size());

    RECORDING_READER reader;
    const std::vector<READER_BLOCK> blocks = read_all(path, reader);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(reader.end(), WALK_END::end_of_file);
    EXPECT_FALSE(within_plugin_reach(blocks[0].position, blocks[0].head));
    EXPECT_EQ(blocks[1].position, 80 + 24 * int64_t{90000000} + 1);
    EXPECT_EQ(blocks[1].time_us, t0_us + 60000000);

    std::vector<int32_t> counts(8);
    ASSERT_TRUE(reader.read_counts(blocks[0], 89999999, 1, counts.data()));
    EXPECT_EQ(counts, (std::vector<int32_t>{8388607, -8388608, 8388605, -8388608, 8388603, -8388608, 8388601,
                                            -8388608}));
    std::vector<int32_t> tail(3);
    ASSERT_TRUE(reader.read_counts(blocks[1], 0, 3, tail.data()));
    EXPECT_EQ(tail, block_samples(after));

    // The plug-in's walk of the same file stops at the big block.
    RECORDING_FILE file;
    ASSERT_TRUE(file.open(path));
    BLOCK_WALK walk(file);
    VESK_HEAD head;
    ASSERT_TRUE(walk.read_head(head));
    // The head itself is readable, yet its data ends past the walk's limit, so the walk reports
    // cut data although the file holds every byte.
    EXPECT_FALSE(walk.data_fits(head));
    EXPECT_EQ(walk.end(), WALK_END::cut_data);
}

TEST(RecordingReader, WithinThePluginsReachIsWhereItsWalkEnds) {
    VESK_HEAD head;
    head.bytes = {};
    const std::vector<uint8_t> bytes = encode_head(block_at(t0_ns, 100, 0x01));  // 300 data bytes
    std::copy(bytes.begin(), bytes.end(), head.bytes.begin());
    // The block takes 80 + 300 = 380 bytes. Starting at last_position - 379 its last byte falls
    // exactly on last_position; one position later it falls outside.
    EXPECT_TRUE(within_plugin_reach(last_position - 380 + 1, head));
    EXPECT_FALSE(within_plugin_reach(last_position - 380 + 2, head));
}

TEST(RecordingReader, RefusesWhatIsNotARegularFileAtOnce) {
    TEMP_FOLDER folder;
    std::string error;
    RECORDING_READER missing;
    EXPECT_FALSE(missing.open((folder.path() / "missing.001").string(), error));
    // Only the presence of a message is checked here, while the folder and the pipe below have
    // fixed texts.
    EXPECT_FALSE(error.empty());

    RECORDING_READER a_folder;
    EXPECT_FALSE(a_folder.open(folder.path().string(), error));
    EXPECT_EQ(error, "not a recording but a folder");
#if !defined(_WIN32)
    // A named pipe with no writer: an open that waited would never return.
    const std::string pipe = (folder.path() / "pipe.001").string();
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_EQ(special_file_kind(pipe), "a named pipe");
    RECORDING_READER a_pipe;
    EXPECT_FALSE(a_pipe.open(pipe, error));
    EXPECT_EQ(error, "not a recording but a named pipe");
#endif
}

}  // namespace
}  // namespace vesk

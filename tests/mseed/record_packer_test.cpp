// Packing through libmseed, read back with libmseed: counts bit for bit,
// codes, rates, record times with their microseconds, the questionable-time
// flag, sequence numbers, and every encoding and record length.
#include "record_packer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "mseed_reading.h"
#include "recording_writer.h"
#include "sds_layout.h"

namespace vesk::mseed {
namespace {

using testing::READ_RECORD;

// Midnight UTC at the start of 2025-12-22, in microseconds. The braces make the first factor
// 64-bit, as the product would overflow a plain int.
constexpr int64_t t0 = int64_t{1766361600} * 1000000;

// The packer's sink: it appends a finished record to the vector passed as context, so the whole
// output can be parsed after finish. Returning true reports success; the sink in the last test
// returns false and makes add fail.
bool keep(void* context, const char* record, int length) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    bytes->insert(bytes->end(), record, record + length);
    return true;
}

// Builds n counts by passing the index to test_sample. The index is narrowed to int, so n has to
// stay within int's range.
std::vector<int32_t> counts(int64_t n, uint32_t seed) {
    std::vector<int32_t> values(n);
    for (int64_t i = 0; i < n; ++i) values[i] = test_sample(seed, 0, static_cast<int>(i));
    return values;
}

TEST(RecordPacker, EveryEncodingAndLengthReadsBackBitForBit) {
    prepare_packing();
    const struct {
        ENCODING encoding;
        int length;
        // The encoding number the record itself must carry, written out here so that a wrong
        // mapping from ENCODING cannot agree with itself.
        int8_t code;
    } cases[] = {{ENCODING::steim2, 4096, 11}, {ENCODING::steim2, 256, 11}, {ENCODING::steim1, 8192, 10},
                 {ENCODING::int32, 512, 3}};
    const std::vector<int32_t> values = counts(20000, 7);
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        RECORD_PACKER packer({"XX", "STA", "00", "HH1"}, {c.length, c.encoding, 'R'}, keep, &bytes);
        // 6000 samples a minute is 100 Hz; false leaves the questionable-time flag clear, which
        // the dq_flags check below relies on. The pieces that follow all name the block start t0
        // and differ in the index of their first sample, so times run on past the minute: six
        // pieces of 3001 and a last one of 1994.
        ASSERT_TRUE(packer.begin(6000, false));
        // In pieces of odd sizes, as a feed hands them over.
        for (int64_t at = 0; at < 20000; at += 3001)
            ASSERT_TRUE(packer.add(t0, at, values.data() + at, std::min<int64_t>(3001, 20000 - at)));
        // The last samples may not fill a record, so the output is complete for parsing only after
        // finish.
        ASSERT_TRUE(packer.finish());
        std::string error;
        const std::vector<READ_RECORD> records = testing::parse_records(bytes, error);
        ASSERT_EQ(error, "");
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(testing::stream_samples(records, "XX.STA.00.HH1"), values);
        // The packer's own counters are held against what the sink received, not against each
        // other.
        EXPECT_EQ(packer.records(), static_cast<int64_t>(records.size()));
        EXPECT_EQ(packer.bytes(), static_cast<int64_t>(bytes.size()));
        EXPECT_EQ(packer.samples(), 20000);
        // Samples in the records already checked, which is the index of the next record's first
        // sample.
        int64_t sample = 0;
        for (std::size_t i = 0; i < records.size(); ++i) {
            const READ_RECORD& r = records[i];
            EXPECT_EQ(r.length, c.length);
            EXPECT_EQ(r.encoding, c.code);
            EXPECT_EQ(r.quality, 'R');
            EXPECT_EQ(r.rate_hz, 100.0);
            EXPECT_EQ(r.dq_flags, 0);
            EXPECT_TRUE(r.has_1001);
            EXPECT_EQ(r.sequence, static_cast<int>(i + 1));
            // A sample lasts 10000 microseconds at 100 Hz, so a record that follows 1000 samples
            // must start at t0 + 10 s.
            EXPECT_EQ(r.start_us, t0 + sample * 10000) << "record " << i;
            sample += static_cast<int64_t>(r.samples.size());
        }
    }
}

TEST(RecordPacker, RecordTimesKeepMicrosecondsAndFollowEachBlocksClock) {
    prepare_packing();
    // Three blocks of 7 samples a minute (a period of 8.571428... s), each
    // starting at an odd microsecond, the second 3 s late: every record
    // starts at its first sample's time by that sample's own block.
    const int32_t frames = 7;
    // The third block keeps the second one's 3 s delay, so it follows the second by exactly one
    // block length, while the first two lie 63 s apart.
    const int64_t starts[] = {t0 + 123457, t0 + 123457 + streams::block_us + 3000000, t0 + 123457 + 2 * streams::block_us + 3000000};
    std::vector<uint8_t> bytes;
    RECORD_PACKER packer({"XX", "STA", "", "LH1"}, {256, ENCODING::int32, 'D'}, keep, &bytes);
    // True marks the times as questionable, which must come back as time_tag_questionable in the
    // record's flags.
    ASSERT_TRUE(packer.begin(frames, true));
    std::vector<int64_t> sample_times;
    for (int64_t start : starts) {
        const std::vector<int32_t> values = counts(frames, static_cast<uint32_t>(start));
        ASSERT_TRUE(packer.add(start, 0, values.data(), frames));
        for (int i = 0; i < frames; ++i) sample_times.push_back(start + streams::sample_offset_us(i, frames));
    }
    ASSERT_TRUE(packer.finish());
    std::string error;
    const std::vector<READ_RECORD> records = testing::parse_records(bytes, error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(records.size(), 1u);  // 21 samples fit in one 256-byte record
    // The 3 s jump lies inside the single record, whose header holds just one start time, that of
    // the first block's first sample.
    EXPECT_EQ(records[0].start_us, t0 + 123457);
    EXPECT_EQ(records[0].dq_flags, time_tag_questionable);
    EXPECT_EQ(records[0].rate_hz, 7.0 / 60.0);

    // Thirty blocks whose clock drifts 1.234 ms a block, added a sample at a
    // time: each 256-byte record (48 samples) starts at its first sample's
    // time by that sample's own block.
    bytes.clear();
    // 48 samples of 4 bytes take 192 bytes and leave 64 of the 256 for the headers. As 48 is no
    // multiple of 7, later records start in the middle of a block.
    RECORD_PACKER small({"XX", "STA", "", "LH1"}, {256, ENCODING::int32, 'D'}, keep, &bytes);
    ASSERT_TRUE(small.begin(frames, false));
    std::vector<int32_t> all;
    sample_times.clear();
    for (int64_t b = 0; b < 30; ++b) {
        // Block b starts b * 1234 microseconds later than an exact minute grid would put it. The
        // second record starts at sample 48, which is sample 6 of block 6: 360007404 + 51428571 =
        // 411435975 microseconds after t0. Times counted on from the first block would miss the
        // 7404.
        const int64_t start = t0 + b * (streams::block_us + 1234);
        const std::vector<int32_t> values = counts(frames, static_cast<uint32_t>(start));
        all.insert(all.end(), values.begin(), values.end());
        for (int i = 0; i < frames; ++i) {
            sample_times.push_back(start + streams::sample_offset_us(i, frames));
            ASSERT_TRUE(small.add(start, i, values.data() + i, 1));
        }
    }
    ASSERT_TRUE(small.finish());
    const std::vector<READ_RECORD> again = testing::parse_records(bytes, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(testing::stream_samples(again, "XX.STA..LH1"), all);
    ASSERT_EQ(again.size(), 5u);  // 210 samples: four of 48 and one of 18
    int64_t sample = 0;
    for (const READ_RECORD& r : again) {
        // The index is the running sample count, here 0, 48, 96, 144 and 192.
        EXPECT_EQ(r.start_us, sample_times[sample]) << "record starting at sample " << sample;
        EXPECT_EQ(r.dq_flags, 0);
        sample += static_cast<int64_t>(r.samples.size());
    }
}

TEST(RecordPacker, RatesTheFixedHeaderCannotHoldGetABlockette100OrAreRefused) {
    EXPECT_EQ(rate_header(6000), RATE_HEADER::exact);     // 100 Hz
    EXPECT_EQ(rate_header(1), RATE_HEADER::exact);        // 1/60 Hz
    EXPECT_EQ(rate_header(1000), RATE_HEADER::exact);     // 50/3 Hz
    // 60001 and 60 share no factor, so the rate does not reduce, and 60001 is too large for the
    // header's signed 16-bit rate fields.
    EXPECT_EQ(rate_header(60001), RATE_HEADER::blockette_100);
    EXPECT_EQ(rate_header(0), RATE_HEADER::impossible);
    EXPECT_EQ(rate_header(715827883), RATE_HEADER::impossible);

    prepare_packing();
    std::vector<uint8_t> bytes;
    RECORD_PACKER packer({"XX", "STA", "", "FH1"}, {}, keep, &bytes);
    const std::vector<int32_t> values = counts(60001, 3);
    ASSERT_TRUE(packer.begin(60001, false));
    ASSERT_TRUE(packer.add(t0, 0, values.data(), 60001));
    ASSERT_TRUE(packer.finish());
    std::string error;
    const std::vector<READ_RECORD> records = testing::parse_records(bytes, error);
    ASSERT_EQ(error, "");
    EXPECT_EQ(testing::stream_samples(records, "XX.STA..FH1"), values);
    // Blockette 100 stores the rate as a 32-bit float, so 60001 / 60 = 1000.01666... can be
    // compared at that precision only.
    EXPECT_FLOAT_EQ(static_cast<float>(records[0].rate_hz), static_cast<float>(60001 / 60.0));

    RECORD_PACKER refused({"XX", "STA", "", "FH1"}, {}, keep, &bytes);
    // The refusal comes from begin, before a sample is added, and leaves a message in error.
    EXPECT_FALSE(refused.begin(715827883, false));
    EXPECT_NE(refused.error(), "");
}

TEST(RecordPacker, OptionsOutsideTheFormatAreNamed) {
    EXPECT_EQ(check_pack_options({}), "");
    // The message carries the option's name and the rejected value, so it can be shown to the user
    // as it stands.
    EXPECT_EQ(check_pack_options({300, ENCODING::steim2, 'D'}),
              "--record-length: 300 is not a power of two from 256 to 8192");
    EXPECT_EQ(check_pack_options({128, ENCODING::steim2, 'D'}),
              "--record-length: 128 is not a power of two from 256 to 8192");
    EXPECT_EQ(check_pack_options({16384, ENCODING::steim2, 'D'}),
              "--record-length: 16384 is not a power of two from 256 to 8192");
    EXPECT_EQ(check_pack_options({4096, ENCODING::steim2, 'X'}), "--quality: 'X' is not one of D, R, Q, M");
}

TEST(RecordPacker, AFailingSinkFailsThePacking) {
    prepare_packing();
    RECORD_PACKER packer({"XX", "STA", "", "HH1"}, {256, ENCODING::int32, 'D'},
                         [](void*, const char*, int) { return false; }, nullptr);
    // 1000 counts of 4 bytes are far more than a 256-byte record holds, so the sink is called, and
    // fails, during add and not first in finish.
    const std::vector<int32_t> values = counts(1000, 1);
    ASSERT_TRUE(packer.begin(6000, false));
    EXPECT_FALSE(packer.add(t0, 0, values.data(), 1000));
    EXPECT_EQ(packer.error(), "the output could not be written");
}

}  // namespace
}  // namespace vesk::mseed

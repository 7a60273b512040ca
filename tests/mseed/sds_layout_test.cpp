// Sample times, UTC days and SDS paths: the calendar against known dates,
// the rounding of sample times, and the midnight cut against every sample.
#include "sds_layout.h"

#include <gtest/gtest.h>

namespace vesk::mseed {
namespace {

TEST(SdsLayout, CivilDaysOfKnownDates) {
    const struct {
        int64_t unix_seconds;
        int64_t year;
        int day_of_year;
    } cases[] = {
        {0, 1970, 1},                   // the epoch
        {-1, 1969, 365},                // the second before it
        {951782400, 2000, 60},          // 2000-02-29, a leap day of a year divisible by 400
        {1766361600, 2025, 356},        // 2025-12-22
        {1767139200, 2025, 365},        // 2025-12-31
        {2147483647, 2038, 19},         // the last second of 32-bit time
        {2147483648, 2038, 19},         // and the one after
        {4107542400, 2100, 60},         // 2100-03-01: 2100 is no leap year
        {-2208988800, 1900, 1},         // the earliest record time
        {253402214400, 9999, 365},      // 9999-12-31
    };
    for (const auto& c : cases) {
        const CIVIL_DAY day = civil_day(streams::utc_day(c.unix_seconds * 1000000));
        EXPECT_EQ(day.year, c.year) << c.unix_seconds;
        EXPECT_EQ(day.day_of_year, c.day_of_year) << c.unix_seconds;
    }
    EXPECT_EQ(streams::utc_day(-1), -1);
    EXPECT_EQ(streams::utc_day(streams::day_us - 1), 0);
    EXPECT_EQ(streams::utc_day(streams::day_us), 1);
}

TEST(SdsLayout, DayFilePathsKeepEveryDot) {
    EXPECT_EQ(sds_day_path({"XX", "STA", "", "HH1"}, streams::utc_day(int64_t{1766361600} * 1000000)),
              "2025/XX/STA/HH1.D/XX.STA..HH1.D.2025.356");
    EXPECT_EQ(sds_day_path({"GE", "A1", "00", "BHZ"}, 0), "1970/GE/A1/BHZ.D/GE.A1.00.BHZ.D.1970.001");
    EXPECT_EQ(sds_day_path({"XX", "S", "", "HH1"}, streams::utc_day(int64_t{2208988800} * 1000000)),
              "2040/XX/S/HH1.D/XX.S..HH1.D.2040.001");
}

TEST(SdsLayout, SampleOffsetsRoundToTheNearestMicrosecond) {
    EXPECT_EQ(streams::sample_offset_us(1, 6000), 10000);      // 100 Hz
    EXPECT_EQ(streams::sample_offset_us(1, 7), 8571429);       // 8,571,428.57...
    EXPECT_EQ(streams::sample_offset_us(3, 7), 25714286);      // 25,714,285.71...
    EXPECT_EQ(streams::sample_offset_us(1, 120000000), 1);     // half a microsecond rounds up
    EXPECT_EQ(streams::sample_offset_us(7, 7), 60000000);      // the block's end
}

TEST(SdsLayout, TheMidnightCutIsTheFirstSampleAtOrAfterIt) {
    // Against every sample, for rates whose periods are whole, fractional
    // and longer than a second, and for cut times all over a block.
    for (int32_t frames : {1, 7, 6000, 60001}) {
        const int64_t block = 1000;
        for (int64_t at = block - 2; at <= block + streams::block_us + 2; at += (at < block + 40 ? 1 : 299993)) {
            int64_t expected = frames;
            for (int64_t i = 0; i < frames; ++i)
                if (block + streams::sample_offset_us(i, frames) >= at) {
                    expected = i;
                    break;
                }
            ASSERT_EQ(streams::first_sample_at_or_after(block, frames, at), expected) << frames << " at " << at;
        }
    }
}

}  // namespace
}  // namespace vesk::mseed

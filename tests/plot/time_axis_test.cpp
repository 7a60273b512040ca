// UTC date-times read and written, and the ticks of the time axis.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "time_axis.h"
#include "utc_time.h"

namespace vesk::plot {
namespace {

// The tests hold UTC text and axis ticks to worked values, with instants as signed 64-bit
// microseconds from the 1970 epoch. One group reads text with parse_utc and sends instants through
// civil_time, time_of and back to text; the other asks time_ticks, TIME_AXIS and span_text about
// spans laid around t0. Since t0 is a midnight, a tick on it is labelled with a date, and an
// offset added to it reads as a time of day.
constexpr int64_t t0 = int64_t{1766361600} * second_us;  // 2025-12-22 00:00:00 UTC

TEST(UtcTime, ReadsTheDateTimesOfTheCommandLine) {
    struct CASE {
        const char* text;
        bool ok;
        int64_t time_us;
    };
    // A fraction holds one to six digits and is scaled to microseconds, so .25 gives 250000 and
    // .000001 gives 1. Hours need two digits and cannot stand without minutes, and a trailing
    // blank is refused.
    const CASE cases[] = {
        {"2025-12-22", true, t0},
        {"2025-12-22T08:30", true, t0 + 8 * hour_us + 30 * minute_us},
        {"2025-12-22 08:30:15", true, t0 + 8 * hour_us + 30 * minute_us + 15 * second_us},
        {"2025-12-22T08:30:15.25Z", true, t0 + 8 * hour_us + 30 * minute_us + 15 * second_us + 250000},
        {"2025-12-22 08:30:15.000001 UTC", true, t0 + 8 * hour_us + 30 * minute_us + 15 * second_us + 1},
        {"1970-01-01", true, 0},
        {"1969-12-31T23:59:59", true, -second_us},
        {"2024-02-29", true, (int64_t{1709164800}) * second_us},
        {"2000-03-01", true, int64_t{951868800} * second_us},
        {"2025-02-29", false, 0},
        {"2025-13-01", false, 0},
        {"2025-12-32", false, 0},
        {"2025-12-22T24:00", false, 0},
        {"2025-12-22T08:60", false, 0},
        {"2025-12-22T08:30:61", false, 0},
        {"2025-12-22T08:30:15.", false, 0},
        {"2025-12-22T08:30:15.1234567", false, 0},
        {"2025-12-22T8:30", false, 0},
        {"2025-12-22T08", false, 0},
        {"25-12-22", false, 0},
        {"2025/12/22", false, 0},
        {"2025-12-22 ", false, 0},
        {"yesterday", false, 0},
        {"", false, 0},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(c.text);
        // -1 differs from every time expected above, so a success that leaves the output unset
        // fails, even for 1970-01-01 with its time of 0.
        int64_t time = -1;
        EXPECT_EQ(parse_utc(c.text, time), c.ok);
        if (c.ok) {
            EXPECT_EQ(time, c.time_us);
        }
    }
}

TEST(UtcTime, CivilTimesRoundTripAcrossErasAndThePastOfTheEpoch) {
    for (int64_t time : {int64_t{0}, int64_t{-1}, -day_us, t0 + 123456, int64_t{951782400} * second_us,
                         int64_t{-62135596800} * second_us, int64_t{253402300799} * second_us + 999999}) {
        SCOPED_TRACE(time);
        const CIVIL_TIME civil = civil_time(time);
        EXPECT_EQ(time_of(civil), time);
        // Before 1970 the split has to round down: -1 is 23:59:59 with 999999 micros, where plain
        // C++ division would leave -1.
        EXPECT_GE(civil.micros, 0);
    }
    EXPECT_EQ(date_time_text(-1), "1969-12-31 23:59:59.999999");
    EXPECT_EQ(date_time_text(t0 + 250000), "2025-12-22 00:00:00.25");
    EXPECT_EQ(date_text(int64_t{951782400} * second_us), "2000-02-29");
}

TEST(TimeAxis, TicksAtRoundStepsThatSuitTheSpan) {
    struct CASE {
        int64_t start_us, end_us;
        int max_labels;
        int64_t step_us;
        std::vector<std::string> first_labels;
        std::string date;
    };
    // The label limit decides the step: three days in 8 labels allow 12 hours (7 ticks), in 4
    // labels a whole day (4 ticks), both ends counted. The date is empty where the first label is
    // itself a date; otherwise it names the day of the start.
    const CASE cases[] = {
        {t0 + 100, t0 + 2 * second_us, 5, 500000, {"00:00:00.5", "00:00:01.0", "00:00:01.5", "00:00:02.0"}, "2025-12-22"},
        {t0 + 3 * second_us, t0 + 63 * second_us, 7, 10 * second_us, {"00:00:10", "00:00:20"}, "2025-12-22"},
        {t0, t0 + hour_us, 8, 10 * minute_us, {"2025-12-22", "00:10", "00:20"}, ""},
        {t0, t0 + 3 * day_us, 8, 12 * hour_us, {"2025-12-22", "12:00", "2025-12-23"}, ""},
        {t0 - 30 * minute_us, t0 + 90 * minute_us, 5, 30 * minute_us, {"23:30", "2025-12-22", "00:30"}, "2025-12-21"},
        {t0, t0 + 3 * day_us, 4, day_us, {"2025-12-22", "2025-12-23"}, ""},
        {t0 + 5, t0 + 5 + 20 * 1000, 5, 5000, {"00:00:00.005", "00:00:00.010"}, "2025-12-22"},
    };
    for (const CASE& c : cases) {
        SCOPED_TRACE(span_text(c.start_us, c.end_us));
        const TICKS ticks = time_ticks(c.start_us, c.end_us, c.max_labels);
        EXPECT_EQ(ticks.step_us, c.step_us);
        EXPECT_LE(static_cast<int>(ticks.major.size()), c.max_labels);
        ASSERT_GE(ticks.major.size(), c.first_labels.size());
        for (std::size_t i = 0; i < c.first_labels.size(); ++i) EXPECT_EQ(ticks.major[i].label, c.first_labels[i]);
        for (const TICK& tick : ticks.major) {
            EXPECT_GE(tick.time_us, c.start_us);
            EXPECT_LE(tick.time_us, c.end_us);
            EXPECT_EQ(tick.time_us % ticks.step_us, 0);
        }
        // A minor tick that falls on a major one is left out, so no instant is listed twice.
        for (int64_t minor : ticks.minor) {
            EXPECT_EQ(minor % ticks.minor_step_us, 0);
            EXPECT_NE(minor % ticks.step_us, 0);
        }
        EXPECT_EQ(ticks.date, c.date);
    }
}

TEST(TimeAxis, MapsInstantsToColumnsAndBack) {
    // 1000 s over 1000 columns make one second a column, so x = 600 is 500 s in and x = 100.5 is
    // half a second in.
    const TIME_AXIS axis{t0, t0 + 1000 * second_us, 100, 1100};
    EXPECT_DOUBLE_EQ(axis.x(t0), 100);
    EXPECT_DOUBLE_EQ(axis.x(t0 + 500 * second_us), 600);
    EXPECT_DOUBLE_EQ(axis.x(t0 + 1000 * second_us), 1100);
    EXPECT_EQ(axis.time_at(600), t0 + 500 * second_us);
    EXPECT_EQ(axis.time_at(100.5), t0 + 500000);
}

TEST(TimeAxis, SpanTextsNameTheDayOnceWithinADay) {
    EXPECT_EQ(span_text(t0, t0 + hour_us), "2025-12-22 00:00:00 - 01:00:00 UTC");
    // Crossing midnight makes the second end carry its own date.
    EXPECT_EQ(span_text(t0 - hour_us, t0 + hour_us), "2025-12-21 23:00:00 - 2025-12-22 01:00:00 UTC");
    EXPECT_EQ(span_text(t0 + 1500000, t0 + 2 * second_us), "2025-12-22 00:00:01.5 - 00:00:02 UTC");
}

}  // namespace
}  // namespace vesk::plot

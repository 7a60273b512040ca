// UTC date-times from whole seconds, by the proleptic Gregorian calendar.
#include "time_text.h"

#include <cstdio>

namespace vesk::tool {

namespace {

struct CIVIL {
    int64_t year;
    unsigned month, day, hour, minute, second;
};

// Days since 1970-01-01 to a civil date, in 400-year eras.
CIVIL civil_from_seconds(int64_t seconds) {
    int64_t days = seconds / 86400;
    int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        days -= 1;
    }
    days += 719468;
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146097);
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;
    const unsigned day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    const unsigned month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    const int64_t year = static_cast<int64_t>(year_of_era) + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day, static_cast<unsigned>(rest / 3600),
            static_cast<unsigned>(rest % 3600 / 60), static_cast<unsigned>(rest % 60)};
}

}  // namespace

std::string utc_text(int64_t seconds) {
    const CIVIL c = civil_from_seconds(seconds);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u UTC",
                  static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
    return text;
}

std::string utc_text(int64_t seconds, int32_t micros) {
    // The sub-second part carries the sign of the time; shown as a clock
    // time it is the part after the last whole second.
    seconds += micros / 1000000;
    micros %= 1000000;
    if (micros < 0) {
        micros += 1000000;
        seconds -= 1;
    }
    const CIVIL c = civil_from_seconds(seconds);
    char text[80];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02u:%02u:%02u.%06ld UTC",
                  static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second,
                  static_cast<long>(micros));
    return text;
}

}  // namespace vesk::tool

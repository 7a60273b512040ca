// UTC date-times: days counted in 400-year eras of the Gregorian calendar.
#include "utc_time.h"

#include <cctype>
#include <cstdio>

namespace vesk::plot {

namespace {

// Converts between microseconds since 1970 and civil UTC dates, and reads and writes them as text.
// Both directions count years from March, which puts the leap day at the end of a year, and split
// days into eras of 400 years, after which the calendar repeats. parse_utc checks its fields and
// hands them to time_of, while the text functions start from civil_time. Division here rounds down
// rather than toward zero, so an instant one microsecond before 1970 belongs to day -1.
int64_t floor_div(int64_t value, int64_t divisor) {
    const int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

bool leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int64_t year, int month) {
    static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month indexes the table directly, so it must already be within 1 to 12.
    return month == 2 && leap_year(year) ? 29 : days[month - 1];
}

// Reads exactly `digits` decimal digits at `at`.
bool read_digits(const std::string& text, std::size_t& at, int digits, int& value) {
    // On failure `value` and `at` are left partly advanced, so a caller has to give up rather than
    // try another form.
    value = 0;
    for (int i = 0; i < digits; ++i, ++at) {
        if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
        value = value * 10 + (text[at] - '0');
    }
    return true;
}

}  // namespace

int64_t days_from_civil(int64_t year, int month, int day) {
    // January and February belong to the March-based year that began the year before.
    year -= month <= 2 ? 1 : 0;
    const int64_t era = floor_div(year, 400);
    const int64_t year_of_era = year - era * 400;
    // Months count from March as 0, and (153 * m + 2) / 5 gives the days before month m: 0 for
    // March, 31 for April, 61 for May.
    const int64_t day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146097 days, and 719468 days lead from 1 March of year 0 to 1 January 1970. That
    // date itself gives era 4 and day 135080, and 584388 + 135080 - 719468 is 0.
    return era * 146097 + day_of_era - 719468;
}

CIVIL_TIME civil_time(int64_t time_us) {
    const int64_t days = floor_div(time_us, day_us);
    // Never negative, even before 1970, because the days were rounded down; the clock fields below
    // depend on this.
    const int64_t rest = time_us - days * day_us;
    const int64_t shifted = days + 719468;
    const int64_t era = floor_div(shifted, 146097);
    const int64_t day_of_era = shifted - era * 146097;
    // The leap days are taken out before dividing by 365. On an era's last day, 146096, this gives
    // 145999 / 365, which is year 399; without the final term it would be 400.
    const int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    // This inverts the month formula of days_from_civil: day 306 gives month 10, January, and the
    // next line makes it day 1.
    const int64_t shifted_month = (5 * day_of_year + 2) / 153;
    CIVIL_TIME civil;
    civil.day = static_cast<int>(day_of_year - (153 * shifted_month + 2) / 5 + 1);
    civil.month = static_cast<int>(shifted_month < 10 ? shifted_month + 3 : shifted_month - 9);
    civil.year = year_of_era + era * 400 + (civil.month <= 2 ? 1 : 0);
    civil.hour = static_cast<int>(rest / hour_us);
    civil.minute = static_cast<int>(rest % hour_us / minute_us);
    civil.second = static_cast<int>(rest % minute_us / second_us);
    civil.micros = static_cast<int32_t>(rest % second_us);
    return civil;
}

int64_t time_of(const CIVIL_TIME& civil) {
    // The fields are summed without a range check, so an hour of 24 gives the next midnight.
    return days_from_civil(civil.year, civil.month, civil.day) * day_us + civil.hour * hour_us +
           civil.minute * minute_us + civil.second * second_us + civil.micros;
}

int64_t day_start(int64_t time_us) { return floor_div(time_us, day_us) * day_us; }

// Accepts a date, optionally followed by hours and minutes, then seconds, then a fraction of one
// to six digits. `time_us` is written only on success.
bool parse_utc(const std::string& text, int64_t& time_us) {
    std::string body = text;
    if (body.size() >= 4 && body.compare(body.size() - 4, 4, " UTC") == 0)
        body.resize(body.size() - 4);
    else if (!body.empty() && (body.back() == 'Z' || body.back() == 'z'))
        body.pop_back();

    CIVIL_TIME civil;
    std::size_t at = 0;
    int year = 0;
    if (!read_digits(body, at, 4, year)) return false;
    civil.year = year;
    // The length is tested before the separator is read, and the increment steps past it to the
    // digits.
    if (at >= body.size() || body[at++] != '-' || !read_digits(body, at, 2, civil.month)) return false;
    if (at >= body.size() || body[at++] != '-' || !read_digits(body, at, 2, civil.day)) return false;
    // The month is checked first because days_in_month uses it as an index.
    if (civil.month < 1 || civil.month > 12 || civil.day < 1 ||
        civil.day > days_in_month(civil.year, civil.month))
        return false;
    if (at < body.size()) {
        if (body[at] != 'T' && body[at] != 't' && body[at] != ' ') return false;
        ++at;
        if (!read_digits(body, at, 2, civil.hour)) return false;
        if (at >= body.size() || body[at++] != ':' || !read_digits(body, at, 2, civil.minute)) return false;
        if (at < body.size()) {
            if (body[at++] != ':' || !read_digits(body, at, 2, civil.second)) return false;
            if (at < body.size()) {
                if (body[at++] != '.') return false;
                int digits = 0;
                for (; at < body.size() && std::isdigit(static_cast<unsigned char>(body[at])); ++at, ++digits) {
                    // A seventh digit is refused rather than rounded away.
                    if (digits == 6) return false;
                    civil.micros = civil.micros * 10 + (body[at] - '0');
                }
                if (digits == 0) return false;
                // Missing places count as zeros: ".5" reads as 5 and becomes 500000 microseconds.
                for (; digits < 6; ++digits) civil.micros *= 10;
            }
        }
        // This also refuses 24:00 and a leap second written as 60.
        if (civil.hour > 23 || civil.minute > 59 || civil.second > 59) return false;
    }
    // Anything left over, such as text after a complete fraction, makes the whole input invalid.
    if (at != body.size()) return false;
    time_us = time_of(civil);
    return true;
}

std::string date_text(int64_t time_us) {
    const CIVIL_TIME c = civil_time(time_us);
    char text[32];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02d", static_cast<long long>(c.year), c.month, c.day);
    return text;
}

std::string date_time_text(int64_t time_us) {
    const CIVIL_TIME c = civil_time(time_us);
    char text[64];
    std::snprintf(text, sizeof text, "%s %02d:%02d:%02d", date_text(time_us).c_str(), c.hour, c.minute,
                  c.second);
    std::string result = text;
    // Whole seconds get no fraction. Otherwise some digit is not zero, so trimming stops before
    // the point: 500000 ends as ".5".
    if (c.micros != 0) {
        char fraction[16];
        std::snprintf(fraction, sizeof fraction, ".%06d", static_cast<int>(c.micros));
        std::string digits = fraction;
        while (digits.back() == '0') digits.pop_back();
        result += digits;
    }
    return result;
}

}  // namespace vesk::plot

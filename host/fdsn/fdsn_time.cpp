// FDSN times, read and written.
#include "fdsn_time.h"

#include <cstdio>

namespace vesk::serve {

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t year, int month, int day) {
    // Years are counted from 1 March, so that a leap day comes last in its year: January and
    // February belong to the year before, and 2000-02-29 is a day of year 1999.
    year -= month <= 2 ? 1 : 0;
    // Integer division rounds toward zero, so a negative year is first moved down by 399 to land
    // in its own era of 400 years.
    const int64_t era = (year >= 0 ? year : year - 399) / 400;
    const int64_t year_of_era = year - era * 400;
    // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
    // 61 for May.
    const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    // An era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
    return era * 146097 + day_of_era - 719468;
}

int days_in_month(int64_t year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

// The decimal number of `count` digits at `at`, or -1.
int64_t digits(const std::string& text, std::size_t at, std::size_t count) {
    if (at + count > text.size()) return -1;
    int64_t value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<int64_t> parse_fdsn_time(const std::string& given) {
    std::string text = given;
    if (!text.empty() && (text.back() == 'Z' || text.back() == 'z')) text.pop_back();
    // The length is tested first, so that the characters at 4 and 7 exist.
    if (text.size() < 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const int64_t year = digits(text, 0, 4), month = digits(text, 5, 2), day = digits(text, 8, 2);
    // A field that is not all digits comes back as -1 and fails here. The month's range is tested
    // before days_in_month, which uses it as an array index.
    if (year < 1000 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, static_cast<int>(month)))
        return std::nullopt;
    int64_t hour = 0, minute = 0, second = 0, micros = 0;
    if (text.size() > 10) {
        if (text.size() < 19 || (text[10] != 'T' && text[10] != 't') || text[13] != ':' || text[16] != ':')
            return std::nullopt;
        hour = digits(text, 11, 2), minute = digits(text, 14, 2), second = digits(text, 17, 2);
        if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59) return std::nullopt;
        if (text.size() > 19) {
            const std::size_t fraction = text.size() - 20;
            if (text[19] != '.' || fraction < 1 || fraction > 6) return std::nullopt;
            micros = digits(text, 20, fraction);
            if (micros < 0) return std::nullopt;
            // Each missing decimal multiplies by ten: ".5" is read as 5 and becomes 500000
            // microseconds.
            for (std::size_t i = fraction; i < 6; ++i) micros *= 10;
        }
    }
    const int64_t days = days_from_civil(year, static_cast<int>(month), static_cast<int>(day));
    return ((days * 24 + hour) * 60 + minute) * 60000000 + second * 1000000 + micros;
}

std::string fdsn_time_text(int64_t time_us) {
    int64_t seconds = time_us / 1000000, micros = time_us % 1000000;
    // A remainder takes the sign of the time, so times before 1970 borrow from the next larger
    // unit: -1 becomes second -1 with 999999 micros, then day -1 with 86399 seconds, printed as
    // 1969-12-31T23:59:59.999999Z.
    if (micros < 0) micros += 1000000, seconds -= 1;
    int64_t days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) rest += 86400, days -= 1;
    // The civil date of a day count, by 400-year eras from 0000-03-01.
    const int64_t z = days + 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t day_of_era = z - era * 146097;
    // Taking the leap days out first lets the division by 365 give the year: the last day of an
    // era, 146096, becomes 145999 and year 399.
    const int64_t year_of_era = (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    const int64_t day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const int64_t month_index = (5 * day_of_year + 2) / 153;
    const int day = static_cast<int>(day_of_year - (153 * month_index + 2) / 5 + 1);
    const int month = static_cast<int>(month_index < 10 ? month_index + 3 : month_index - 9);
    const int64_t year = year_of_era + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02d-%02dT%02d:%02d:%02d.%06lldZ", static_cast<long long>(year), month,
                  day, static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60),
                  static_cast<long long>(micros));
    return text;
}

}  // namespace vesk::serve

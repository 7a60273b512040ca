// UTC date-times as microseconds since 1970-01-01 00:00:00 UTC, by the
// proleptic Gregorian calendar: the civil date and clock of an instant, an
// instant from a civil date, and date-times read from the command line.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::plot {

constexpr int64_t second_us = 1000000;
constexpr int64_t minute_us = 60 * second_us;
constexpr int64_t hour_us = 60 * minute_us;
constexpr int64_t day_us = 24 * hour_us;

struct CIVIL_TIME {
    int64_t year = 1970;
    int month = 1, day = 1;  // 1-based
    int hour = 0, minute = 0, second = 0;
    int32_t micros = 0;      // 0 .. 999,999
};

// The civil date and clock of an instant; rounds toward the past, so that a
// negative instant lies in the second before it.
CIVIL_TIME civil_time(int64_t time_us);

// The instant of a civil date and clock (fields in their usual ranges).
int64_t time_of(const CIVIL_TIME& civil);

// Days since 1970-01-01 of a civil date.
int64_t days_from_civil(int64_t year, int month, int day);

// The instant's day start: the midnight before or at it.
int64_t day_start(int64_t time_us);

// Reads a UTC date-time: "2025-12-22", "2025-12-22T08:30", "2025-12-22
// 08:30:15" or with a fraction of up to six digits ("08:30:15.25"),
// optionally followed by "Z" or " UTC". False when the text is none of these
// or names no real date or clock time.
bool parse_utc(const std::string& text, int64_t& time_us);

// "2025-12-22 08:30:15", with the fraction's digits only where the instant
// has them ("08:30:15.25").
std::string date_time_text(int64_t time_us);

// "2025-12-22"
std::string date_text(int64_t time_us);

}  // namespace vesk::plot

// Times as the FDSN services write them: UTC, YYYY-MM-DD, optionally with
// THH:MM:SS, a fraction of 1 to 6 digits and a trailing Z.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vesk::serve {

// Microseconds since 1970-01-01 00:00:00 UTC of YYYY-MM-DD,
// YYYY-MM-DDTHH:MM:SS or YYYY-MM-DDTHH:MM:SS.f (1 to 6 digits), each with or
// without a trailing Z; empty for anything else (a day the month lacks,
// hour 24, second 60, a year outside 1000 to 9999).
std::optional<int64_t> parse_fdsn_time(const std::string& text);

// "2025-12-22T00:00:00.000000Z": how the services print times.
std::string fdsn_time_text(int64_t time_us);

}  // namespace vesk::serve

// Whole seconds and microseconds as a UTC date-time, counting the seconds
// from the Unix epoch (1970-01-01 00:00:00 UTC).
#pragma once

#include <cstdint>
#include <string>

namespace vesk::tool {

// "2025-12-22 00:00:00.000000 UTC"; micros is the signed sub-second part
// (up to 1,000,000 when rounded up) and is carried into the seconds.
std::string utc_text(int64_t seconds, int32_t micros);

// "2025-12-22 00:00:00 UTC"
std::string utc_text(int64_t seconds);

}  // namespace vesk::tool

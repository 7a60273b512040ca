// Why the plug-in makes no output for a recording, in words a user can act
// on, from the plug-in's own start-time scan and the tools' 64-bit view of
// the same file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "recording/start_time.h"

namespace vesk::tool {

// The last time the host format's signed 32-bit seconds hold:
// 2038-01-19 03:14:07 UTC.
constexpr int64_t last_host_second = 2147483647;

// Empty when the plug-in makes (or continues) an output for the file;
// otherwise the reason, e.g. "no block head at the start". `first_valid_ns`
// is the stored time of the file's first head whose 64-bit time is valid,
// when it has one.
std::string skip_reason(const SCAN_RESULT& plugin_scan, std::optional<int64_t> first_valid_ns);

}  // namespace vesk::tool

// --start and --end, the UTC window of the commands that read a stretch of
// time (plot, convert), defined once so that they take the same forms.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace vesk::tool {

struct WINDOW_TEXT {
    std::optional<std::string> start, end;  // as given
};

// Adds --start and --end; `what` says what an absent one means.
void add_window_options(CLI::App* command, WINDOW_TEXT& window, const std::string& absent_start,
                        const std::string& absent_end);

// Reads one end of the window when given; false with `error` set when the
// text is no UTC date-time.
bool read_window_time(const std::optional<std::string>& text, const char* option, int64_t& time_us,
                      std::string& error);

// Reads both ends, each where given (the other keeps its value), for the
// commands that cut their data at the window; false with `error` set when
// one is no UTC date-time or the end is before the start.
bool read_window(const WINDOW_TEXT& window, int64_t& start_us, int64_t& end_us, std::string& error);

}  // namespace vesk::tool

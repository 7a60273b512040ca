// The UTC window options.
#include "window_options.h"

#include "utc_time.h"

namespace vesk::tool {

// The callbacks hold `window` by reference, so it must live until parsing is done. They run only
// for options given, which leaves an absent one as an empty optional; the absent_ texts reach the
// help alone.
void add_window_options(CLI::App* command, WINDOW_TEXT& window, const std::string& absent_start,
                        const std::string& absent_end) {
    command->add_option_function<std::string>(
        "--start", [&window](const std::string& text) { window.start = text; },
        "Window start, UTC (2025-12-22, 2025-12-22T08:30, 2025-12-22 08:30:15.5; default: " + absent_start + ")");
    command->add_option_function<std::string>(
        "--end", [&window](const std::string& text) { window.end = text; },
        "Window end, UTC (default: " + absent_end + ")");
}

bool read_window_time(const std::optional<std::string>& text, const char* option, int64_t& time_us,
                      std::string& error) {
    // An absent option succeeds without touching `time_us`, so the caller sets the default
    // beforehand.
    if (!text) return true;
    if (plot::parse_utc(*text, time_us)) return true;
    error = std::string(option) + ": not a UTC date-time: " + *text + " (for example 2025-12-22T08:30:00)";
    return false;
}

bool read_window(const WINDOW_TEXT& window, int64_t& start_us, int64_t& end_us, std::string& error) {
    // A bad start ends the reading before the end is looked at, so `error` names one option.
    if (!read_window_time(window.start, "--start", start_us, error) ||
        !read_window_time(window.end, "--end", end_us, error))
        return false;
    // Equal times pass.
    if (end_us >= start_us) return true;
    error = "--end " + *window.end + " is before --start " + *window.start;
    return false;
}

}  // namespace vesk::tool

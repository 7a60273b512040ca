// Time axis ticks: a ladder of round steps, from a millisecond to years of
// days, each with the finer step its minor ticks take.
#include "time_axis.h"

#include <cmath>
#include <cstdio>

#include "utc_time.h"

namespace vesk::plot {

namespace {

// Chooses round tick steps for a span of UTC time, labels the ticks, and maps instants to pixels
// and back. Ticks come from a fixed table searched from the finest step up, so the table's
// ascending order decides the choice. Each major step is a multiple of its minor step, which lets
// time_ticks drop the minor ticks that fall on major ones. Labels and dates go through the civil
// time functions, and all instants are integer microseconds until a pixel is computed.
struct STEP {
    int64_t major_us;
    int64_t minor_us;
};

constexpr int64_t ms = 1000;

constexpr STEP steps[] = {
    {1 * ms, 200},
    {2 * ms, 500},
    {5 * ms, 1 * ms},
    {10 * ms, 2 * ms},
    {20 * ms, 5 * ms},
    {50 * ms, 10 * ms},
    {100 * ms, 20 * ms},
    {200 * ms, 50 * ms},
    {500 * ms, 100 * ms},
    {second_us, 200 * ms},
    {2 * second_us, 500 * ms},
    {5 * second_us, second_us},
    {10 * second_us, 2 * second_us},
    {15 * second_us, 5 * second_us},
    {30 * second_us, 10 * second_us},
    {minute_us, 10 * second_us},
    {2 * minute_us, 30 * second_us},
    {5 * minute_us, minute_us},
    {10 * minute_us, 2 * minute_us},
    {15 * minute_us, 5 * minute_us},
    {30 * minute_us, 10 * minute_us},
    {hour_us, 10 * minute_us},
    {2 * hour_us, 30 * minute_us},
    {3 * hour_us, hour_us},
    {6 * hour_us, hour_us},
    {12 * hour_us, 3 * hour_us},
    {day_us, 6 * hour_us},
    {2 * day_us, 12 * hour_us},
    {5 * day_us, day_us},
    {10 * day_us, 2 * day_us},
    {20 * day_us, 5 * day_us},
    {50 * day_us, 10 * day_us},
    {100 * day_us, 20 * day_us},
    {200 * day_us, 50 * day_us},
    {500 * day_us, 100 * day_us},
    {1000 * day_us, 200 * day_us},
    {2000 * day_us, 500 * day_us},
    {5000 * day_us, 1000 * day_us},
    {10000 * day_us, 2000 * day_us},
    {20000 * day_us, 5000 * day_us},
    {50000 * day_us, 10000 * day_us},
};

// The first multiple of `step` at or after `time`.
int64_t first_multiple(int64_t time, int64_t step) {
    // Division truncates toward zero, which already rounds a negative time up: -1500 with step
    // 1000 gives -1000. A positive time needs the increment: 1500 gives 2000.
    int64_t quotient = time / step;
    if (quotient * step < time) ++quotient;
    return quotient * step;
}

}  // namespace

double TIME_AXIS::x(int64_t time_us) const {
    // An empty or reversed span counts as one microsecond, so the division never meets zero. The
    // start is subtracted as an integer first, which keeps microseconds that a double of the full
    // instant could lose.
    const double span = static_cast<double>(span_us() > 0 ? span_us() : 1);
    return left + (right - left) * (static_cast<double>(time_us - start_us) / span);
}

int64_t TIME_AXIS::time_at(double pixel) const {
    const double width = right - left > 0 ? right - left : 1;
    // The floor makes pixels left of the axis give instants before the start instead of rounding
    // toward it.
    return start_us + static_cast<int64_t>(std::floor((pixel - left) / width * static_cast<double>(span_us())));
}

std::string tick_label(int64_t time_us, int64_t step_us) {
    const CIVIL_TIME c = civil_time(time_us);
    char text[48];
    // Midnight shows the date at any step, so a change of day stands out among clock times.
    if (step_us >= day_us || time_us == day_start(time_us)) return date_text(time_us);
    if (step_us >= minute_us) {
        std::snprintf(text, sizeof text, "%02d:%02d", c.hour, c.minute);
    } else if (step_us >= second_us) {
        std::snprintf(text, sizeof text, "%02d:%02d:%02d", c.hour, c.minute, c.second);
    } else {
        // As many digits of the fraction as the step has.
        const int digits = step_us >= 100 * ms ? 1 : step_us >= 10 * ms ? 2 : 3;
        // With a 20 ms step, 40000 microseconds is divided down to 4 and padded to "04".
        int fraction = c.micros;
        for (int i = digits; i < 6; ++i) fraction /= 10;
        std::snprintf(text, sizeof text, "%02d:%02d:%02d.%0*d", c.hour, c.minute, c.second, digits, fraction);
    }
    return text;
}

TICKS time_ticks(int64_t start_us, int64_t end_us, int max_labels) {
    if (max_labels < 2) max_labels = 2;
    TICKS ticks;
    const int64_t span = end_us > start_us ? end_us - start_us : 1;
    // The coarsest step stands in when no step meets the limit, so a very long span may get more
    // labels than asked for.
    const STEP* chosen = &steps[sizeof steps / sizeof steps[0] - 1];
    for (const STEP& step : steps) {
        // Both ends count, hence the + 1. One hour with 8 labels rejects 5 minutes (13) and takes
        // 10 minutes (7).
        if (span / step.major_us + 1 <= max_labels) {
            chosen = &step;
            break;
        }
    }
    ticks.step_us = chosen->major_us;
    ticks.minor_step_us = chosen->minor_us;
    for (int64_t t = first_multiple(start_us, chosen->major_us); t <= end_us; t += chosen->major_us)
        ticks.major.push_back({t, tick_label(t, chosen->major_us)});
    for (int64_t t = first_multiple(start_us, chosen->minor_us); t <= end_us; t += chosen->minor_us)
        if (t % chosen->major_us != 0) ticks.minor.push_back(t);
    // Clock-time labels need the date beside them, unless the first of
    // them already is one (a midnight at the start).
    const bool first_is_date = !ticks.major.empty() && ticks.major.front().label == date_text(ticks.major.front().time_us);
    if (chosen->major_us < day_us && !first_is_date) ticks.date = date_text(start_us);
    return ticks;
}

std::string span_text(int64_t start_us, int64_t end_us) {
    const std::string start = date_time_text(start_us);
    std::string end = date_time_text(end_us);
    // A four-digit year's date and the space after it take 11 characters, leaving the clock time.
    if (day_start(start_us) == day_start(end_us)) end = end.substr(11);
    return start + " - " + end + " UTC";
}

}  // namespace vesk::plot

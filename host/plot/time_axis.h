// A UTC time axis: the mapping between instants and pixel columns, and
// ticks at round steps that suit the span (fractions of a second, seconds,
// minutes, hours, days), each major tick with its label.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vesk::plot {

// Instants from `start_us` to `end_us` across the pixels from `left` to
// `right`.
struct TIME_AXIS {
    int64_t start_us = 0;
    int64_t end_us = 1;
    double left = 0;
    double right = 1;

    int64_t span_us() const { return end_us - start_us; }
    double x(int64_t time_us) const;
    // The pixel column `x` starts at.
    int64_t time_at(double x) const;
};

struct TICK {
    int64_t time_us = 0;
    std::string label;  // "08:30", "08:30:15", "08:30:15.5", or at midnight the date
};

struct TICKS {
    int64_t step_us = 0;          // between major ticks
    int64_t minor_step_us = 0;    // between minor ticks
    std::vector<TICK> major;      // labelled
    std::vector<int64_t> minor;   // unlabelled, at the minor steps between the major ones
    // What the labels leave out, for a note beside the axis: the date of
    // the span's start when the labels are clock times ("2025-12-22"),
    // empty when the labels are dates or the first label is the start's
    // date.
    std::string date;
};

// Ticks inside [start_us, end_us] at the smallest round step that gives at
// most `max_labels` major ticks (at least 2 are asked for).
TICKS time_ticks(int64_t start_us, int64_t end_us, int max_labels);

// The label of a tick at `time_us` on an axis of major step `step_us`.
std::string tick_label(int64_t time_us, int64_t step_us);

// The span of a picture for its title: "2025-12-22 00:00:00 - 01:00:00 UTC"
// within one day, "2025-12-22 23:00:00 - 2025-12-23 01:00:00 UTC" across
// midnight.
std::string span_text(int64_t start_us, int64_t end_us);

}  // namespace vesk::plot

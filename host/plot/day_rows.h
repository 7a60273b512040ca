// The day plot (helicorder) of one channel: stacked rows of a fixed number
// of minutes, each labelled with its UTC start, all on one amplitude scale,
// in alternating colours, gaps left blank. Each row is drawn about its own
// mean; the scale is the amplitude drawn 0.4 of the row spacing from a row's
// line, so that quiet rows keep apart, by default the 99.5th percentile of
// the absolute amplitude about the data's level; a trace is clipped at one
// row spacing, reaching its neighbours' lines.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "amplitude_units.h"
#include "canvas.h"
#include "picture_source.h"

namespace vesk::plot {

// The part of the row spacing the scale's amplitude is drawn at.
constexpr double scale_reach = 0.4;

struct DAY_LAYOUT {
    int64_t start_us = 0;   // of the first row
    int64_t row_us = 0;
    int rows = 0;
    double left = 0, right = 0, top = 0, bottom = 0;  // the rows' area
    double row_height() const { return (bottom - top) / rows; }
    int columns() const { return static_cast<int>(right - left); }
    // The instants the picture spans: whole rows.
    int64_t end_us() const { return start_us + rows * row_us; }
};

// Rows of `row_minutes` from the row boundary at or before start_us (rows
// fall on whole multiples of their length since midnight) until end_us, on
// a picture `height` high (0: 16 pixels a row, within 320 to 1600 for all
// of them, and the margins). False with `error` when they do not fit.
bool day_layout(int width, int height, int64_t start_us, int64_t end_us, int row_minutes, DAY_LAYOUT& layout,
                std::string& error);

// Below the rows: the minutes axis, its name and the notes on cut ends.
constexpr double day_margin_bottom = 64;

struct DAY_PICTURE {
    std::string label;       // the stream
    bool reals = false;
    std::optional<AMPLITUDE_SCALE> units;  // the amplitudes' unit; none: counts, or the host's values with reals
    double scale = 0;        // counts drawn at 0.4 of the row spacing; 0: from the window's histogram
    std::vector<int64_t> cuts;  // times of cut ends
    std::vector<std::string> cut_texts;
};

// Draws the day plot from a window read over layout.columns() x rows
// columns from layout.start_us to layout.end_us() (row after row), with its
// amplitudes. Answers the scale used, in counts.
double draw_day(CANVAS& canvas, const DAY_LAYOUT& layout, const WINDOW& window, const DAY_PICTURE& picture);

}  // namespace vesk::plot

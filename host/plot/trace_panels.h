// The trace picture: one panel per channel, stacked, on one UTC time axis;
// each panel labelled with its stream and its amplitude range, the title
// giving the span. Long spans are drawn as the per-column envelope, short
// ones (under two samples a column) as a line through every sample. Gaps
// are shaded grey, overlaps orange, blocks of questionable time yellow, and
// a file's cut end is a red dashed line with a note.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "amplitude_units.h"
#include "canvas.h"
#include "picture_source.h"
#include "time_axis.h"

namespace vesk::plot {

struct PANEL {
    double left = 0, top = 0, right = 0, bottom = 0;  // the plotting area
    double low = -1, high = 1;                        // counts at its bottom and top
    double y(double count) const;
};

struct TRACE_LAYOUT {
    TIME_AXIS axis;              // across the panels, one pixel column per envelope column
    std::vector<PANEL> panels;   // from the top
    double title_y = 0;          // the title's top
    double cut_band_y = 0;       // the top of the band for notes on cut ends
    int columns() const { return static_cast<int>(axis.right - axis.left); }
};

// The layout of `panels` panels on a width x height picture of the window.
// False (with `error` saying what is too small) when they do not fit.
bool trace_layout(int width, int height, int panels, int64_t start_us, int64_t end_us, TRACE_LAYOUT& layout,
                  std::string& error);

// The height a picture of `panels` panels takes by default.
int default_trace_height(int panels);

struct CUT_MARK {
    int64_t time_us;   // where the file's last whole block ends
    std::string text;  // "station.003: a data block cut at byte 10881"
};

struct TRACE_PICTURE {
    std::vector<int> channels;        // the window's channels drawn, one panel each
    std::vector<std::string> labels;  // the stream of each panel
    bool reals = false;               // amplitudes in the host's values
    std::vector<AMPLITUDE_SCALE> units;  // each panel's amplitudes; empty: counts, or the host's values with reals
    bool line = false;                // a line through every sample (window.points)
    std::vector<CUT_MARK> cuts;
};

// Draws the picture; answers the panels with their amplitude ranges.
std::vector<PANEL> draw_traces(CANVAS& canvas, const TRACE_LAYOUT& layout, const WINDOW& window,
                               const TRACE_PICTURE& picture);

// The envelope of `channel` over the window's columns `first` to `first +
// count`, as pixel-wide bars from x = `left` on, each from y(largest) to
// y(smallest), reaching to the column before so that a continuous trace
// stays one line, but not across a gap or an overlap; filled in `color`.
void draw_envelope_bars(CANVAS& canvas, const WINDOW& window, int channel, int first, int count, double left,
                        const std::function<double(double)>& y, COLOR color);

// Draws, left to right from (x, y), a swatch and a text for each kind of
// mark that `marks` holds (MARK bits; `cut` for a cut end); answers the
// right end reached.
double draw_legend(CANVAS& canvas, double x, double y, uint8_t marks, bool cut);

}  // namespace vesk::plot

// The spectrogram picture of one stream: the power spectral density in dB
// as an image, columns across on the UTC time axis of the trace pictures,
// 0 Hz at the bottom up to the Nyquist frequency on a frequency axis in
// Hz, a colour bar in dB on the right, the stream and the span in the
// title and a line under it saying how the spectrogram was made. The
// colour scale is the page's: viridis, spanning a range of dB below the
// strongest cell. Where a pixel covers several cells it shows the
// strongest, so that a narrow tone stays visible at any size.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "canvas.h"
#include "time_axis.h"

namespace vesk::plot {

// A cell without a frame (drawn white).
constexpr int32_t missing_power = std::numeric_limits<int32_t>::min();

struct SPECTROGRAM_PICTURE {
    std::string label;  // the stream
    std::string note;   // under the title: the window, the filter, the unit
    int columns = 0, rows = 0;
    // The cells' centre frequencies, evenly from 0 Hz: row r spans half a
    // step either side of frequencies_hz[r].
    std::vector<double> frequencies_hz;
    std::vector<int32_t> power_db;  // rows x columns, row after row from 0 Hz; missing_power without a frame
    double range_db = 60;           // the colour scale spans this far below the strongest cell
};

// Where the parts lie: the cells' area spans the time axis across and
// [top, bottom) down, one canvas pixel a column of the axis.
struct SPECTROGRAM_LAYOUT {
    TIME_AXIS axis;  // the columns span [axis.start_us, axis.end_us) evenly
    double top = 0, bottom = 0;
    double bar_left = 0, bar_width = 14;
    int width() const { return static_cast<int>(axis.right - axis.left); }
    int height() const { return static_cast<int>(bottom - top); }
};

// The layout on a width x height picture (height 0: the default). False
// with `error` saying what is too small.
bool spectrogram_layout(int width, int height, int64_t start_us, int64_t end_us, SPECTROGRAM_LAYOUT& layout,
                        std::string& error);

// The height a spectrogram picture takes by default.
constexpr int default_spectrogram_height = 560;

// The colour of a fraction (0 to 1) of the colour scale.
COLOR viridis(double fraction);

// What was drawn: the strongest cell and the bottom of the colour scale, in dB.
struct SPECTROGRAM_DRAWN {
    bool any = false;  // some cell has a frame
    double strongest_db = 0, weakest_db = 0;
};

SPECTROGRAM_DRAWN draw_spectrogram(CANVAS& canvas, const SPECTROGRAM_LAYOUT& layout, const SPECTROGRAM_PICTURE& picture);

}  // namespace vesk::plot

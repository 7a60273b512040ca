// Laying out and drawing the day plot.
#include "day_rows.h"

#include <algorithm>
#include <cmath>

#include "amplitude.h"
#include "trace_panels.h"
#include "utc_time.h"

namespace vesk::plot {

namespace {

constexpr double font_size = 11;
constexpr double title_size = 13;
constexpr double margin_left = 84, margin_right = 20;
constexpr double margin_top = 50;     // title and the scale
constexpr double margin_bottom = day_margin_bottom;
constexpr double smallest_row = 4;

// The rows' colours, in turn.
constexpr COLOR row_colors[] = {{0.70, 0.0, 0.06}, {0.0, 0.30, 0.07}, {0.52, 0.45, 0.0}, {0.05, 0.0, 1.0}};

std::string clock_text(int64_t time_us) {
    const CIVIL_TIME c = civil_time(time_us);
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d", c.hour, c.minute);
    return text;
}

}  // namespace

// Rows are settled first, since the automatic height depends on their number, and the room checks
// come last. `row_minutes` must be above zero because its length is a divisor. On failure `layout`
// is already partly filled, so only a true answer makes it usable.
bool day_layout(int width, int height, int64_t start_us, int64_t end_us, int row_minutes, DAY_LAYOUT& layout,
                std::string& error) {
    layout = DAY_LAYOUT{};
    layout.row_us = row_minutes * minute_us;
    const int64_t midnight = day_start(start_us);
    // The integer division drops the part of a row since midnight: with 30-minute rows a start at
    // 10:47 becomes 10:30.
    layout.start_us = midnight + (start_us - midnight) / layout.row_us * layout.row_us;
    // Rounds up so that the last row covers end_us: from 10:30 to 12:01 is 91 minutes, which takes
    // four 30-minute rows. An empty or reversed span still gets one row.
    layout.rows = static_cast<int>(std::max<int64_t>(1, (end_us - layout.start_us + layout.row_us - 1) / layout.row_us));
    layout.left = margin_left;
    layout.right = width - margin_right;
    layout.top = margin_top;
    // 48 rows give 768 pixels and with the margins a height of 882; 10 rows are raised to 320.
    // Above 100 rows the limit of 1600 makes rows thinner than 16 pixels, and above 400 they fail
    // the row height check below even at this automatic height.
    if (height == 0)
        height = static_cast<int>(margin_top + margin_bottom + std::clamp(layout.rows * 16, 320, 1600));
    layout.bottom = height - margin_bottom;
    // The side margins take 104 pixels, so the narrowest width accepted is 204.
    if (layout.columns() < 100) {
        error = "--width " + std::to_string(width) + " leaves no room for the rows (at least " +
                std::to_string(static_cast<int>(100 + margin_left + margin_right)) + ")";
        return false;
    }
    if (layout.row_height() < smallest_row) {
        error = "--height " + std::to_string(height) + " leaves no room for " + std::to_string(layout.rows) +
                " rows (at least " +
                std::to_string(static_cast<int>(margin_top + margin_bottom + layout.rows * smallest_row)) +
                "; or give longer --row-minutes)";
        return false;
    }
    return true;
}

// The window's sums and samples are indexed as row * columns + column, so it must have been read
// over exactly this layout's columns x rows. The scale is kept and answered in counts; units
// change only the text under the title.
double draw_day(CANVAS& canvas, const DAY_LAYOUT& layout, const WINDOW& window, const DAY_PICTURE& picture) {
    const int columns = layout.columns();
    const double row_height = layout.row_height();
    const double text_height = canvas.text_height(font_size);
    double scale = picture.scale;
    // An empty histogram gives a percentile of 0; the floor of 1 keeps the scale usable as a
    // divisor below.
    if (scale <= 0) scale = std::max<double>(1, static_cast<double>(window.histogram.percentile(0.995)));
    const AMPLITUDE_SCALE units = picture.units.value_or(counts_or_reals(picture.reals));
    const double scale_shown = units.value(scale);

    canvas.text(picture.label + "   " + span_text(layout.start_us, layout.end_us()), canvas.width() / 2.0, 8,
                title_size, ALIGN::center, ALIGN::start, text_color, true);
    canvas.text("rows of " + std::to_string(layout.row_us / minute_us) + " min; " +
                    units.value_text(scale_shown) + " " + units.unit_text() +
                    (picture.scale > 0 ? "" : " (the 99.5th percentile of |amplitude|)") +
                    " reach 0.4 of the row spacing",
                canvas.width() / 2.0, 28, font_size, ALIGN::center, ALIGN::start, text_color);

    // Row labels: as many as fit, on rows whose start is a round multiple.
    const int label_every = std::max(1, static_cast<int>(std::ceil((text_height + 2) / row_height)));
    for (int row = 0; row < layout.rows; ++row) {
        const int64_t start = layout.start_us + row * layout.row_us;
        // Counted from the row's own midnight, not from the first row, so labels stay on round
        // times wherever the picture starts. With 30-minute rows and every second one labelled,
        // these are the full hours.
        const int64_t number = (start - day_start(start)) / layout.row_us;
        if (number % label_every != 0) continue;
        // A row starting at midnight shows its date to mark the new day, except the first row,
        // which keeps its clock time because the title already gives the span.
        const std::string label = start == day_start(start) && row > 0 ? date_text(start) : clock_text(start);
        canvas.text(label, layout.left - 6, layout.top + (row + 0.5) * row_height, font_size, ALIGN::end,
                    ALIGN::center, text_color);
    }

    // Whole pixels for the clip and the bars: cairo's fast path.
    const double clip_top = std::floor(std::max(layout.top - row_height, layout.top - 6));
    // Above the first row a trace may reach only about 6 pixels, which keeps tall peaks off the
    // scale text; below the last it may swing a full row spacing.
    canvas.clip(layout.left - 1, clip_top, columns + 2, std::ceil(layout.bottom + row_height) - clip_top);
    for (int row = 0; row < layout.rows; ++row) {
        const std::size_t first = static_cast<std::size_t>(row) * columns;
        int64_t sum = 0, samples = 0;
        for (int column = 0; column < columns; ++column) {
            sum += window.sums[first + column];
            samples += window.samples[first + column];
        }
        // A row without samples has no mean to draw about and stays blank.
        if (samples == 0) continue;
        // Dividing the total sum by the total count weights each column by its samples, so a
        // column partly in a gap does not pull the mean.
        const double mean = static_cast<double>(sum) / static_cast<double>(samples);
        const double centre = layout.top + (row + 0.5) * row_height;
        // Larger counts go up, so the offset is subtracted. With rows 20 pixels high and a scale
        // of 1000, a count 1000 above the mean lies 8 pixels above the centre, and from 2500 on it
        // stays at the limit of 20.
        auto y = [&](double count) {
            return std::clamp(centre - (count - mean) / scale * row_height * scale_reach, centre - row_height,
                              centre + row_height);
        };
        draw_envelope_bars(canvas, window, 0, static_cast<int>(first), columns, layout.left, y, row_colors[row % 4]);
    }
    canvas.unclip();

    // Cut ends: a red stroke across their row under a marker.
    bool cut_drawn = false;
    for (int64_t cut : picture.cuts) {
        // A cut exactly at the picture's end is kept. Its division gives a row one past the last,
        // so it is moved back and drawn at the right edge of the last row: with two 60-minute
        // rows, a cut at minute 120 lands at minute 60 of the second.
        if (cut < layout.start_us || cut > layout.end_us()) continue;
        int64_t row = (cut - layout.start_us) / layout.row_us;
        if (row == layout.rows) --row;
        const double x = std::round(layout.left + static_cast<double>(cut - layout.start_us - row * layout.row_us) /
                                                      static_cast<double>(layout.row_us) * columns) +
                         0.5;
        const double centre = layout.top + (row + 0.5) * row_height;
        // At least 5 pixels each way, so that the stroke stays visible on rows as thin as 4
        // pixels.
        const double half = std::max(row_height / 2, 5.0);
        canvas.line(x, centre - half, x, centre + half, cut_color, 2);
        canvas.move_to(x - 5, centre - half - 7);
        canvas.line_to(x + 5, centre - half - 7);
        canvas.line_to(x, centre - half);
        canvas.fill(cut_color);
        cut_drawn = true;
    }

    // The minutes axis below the rows.
    const double axis_y = layout.bottom + 0.5;
    canvas.line(layout.left, axis_y, layout.right, axis_y, frame_color, 1);
    const double minutes = static_cast<double>(layout.row_us) / minute_us;
    // Allows each tick five times the width of a two-digit label, which keeps the numbers apart,
    // and asks for at least two ticks.
    const int max_ticks = std::max(2, static_cast<int>(columns / (canvas.text_width("00", font_size) * 5)));
    const std::vector<double> ticks = value_ticks(0, minutes, max_ticks);
    // The step sets how many digits value_text shows; with a single tick there is no spacing to
    // measure, so the row's length stands in.
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : minutes;
    for (double tick : ticks) {
        const double x = std::round(layout.left + tick / minutes * columns) + 0.5;
        canvas.line(x, axis_y, x, axis_y + 5, frame_color, 1);
        canvas.text(value_text(tick, step), x, axis_y + 7, font_size, ALIGN::center, ALIGN::start, text_color);
    }
    canvas.text("minutes after the row's start (UTC)", (layout.left + layout.right) / 2, axis_y + 9 + text_height,
                font_size, ALIGN::center, ALIGN::start, text_color);

    // The legend and notes appear only when a cut was really drawn, not merely listed in the
    // picture.
    if (cut_drawn) {
        double x = draw_legend(canvas, layout.left, axis_y + 13 + 2 * text_height, 0, true);
        for (const std::string& text : picture.cut_texts) {
            const double width = canvas.text_width(text, font_size);
            // Stops at the first note that would come within 4 pixels of the right edge; later
            // ones are not tried even if shorter, so the notes shown are an unbroken run from the
            // first.
            if (x + width > canvas.width() - 4) break;
            const DRAWN_TEXT drawn =
                canvas.text(text, x, axis_y + 13 + 2 * text_height, font_size, ALIGN::start, ALIGN::start, cut_color);
            x = drawn.x + drawn.width + 14;
        }
    }
    return scale;
}

}  // namespace vesk::plot

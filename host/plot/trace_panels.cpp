// Laying out and drawing the trace panels.
#include "trace_panels.h"

#include <algorithm>
#include <cmath>

#include "amplitude.h"

namespace vesk::plot {

namespace {

constexpr double font_size = 11;
constexpr double title_size = 13;
constexpr double note_size = 10;
constexpr double margin_left = 74, margin_right = 18;
// The four margins are shared: default_trace_height adds up the vertical ones, and trace_layout
// takes them off again to size the panels, so a change here moves both together.
constexpr double margin_top = 52;     // title and the band for notes on cut ends
constexpr double margin_bottom = 66;  // tick labels, the date, the legend
constexpr double panel_gap = 8;
constexpr double panel_pad = 4;       // between a panel's edge and its trace's extremes
constexpr double smallest_panel = 36;

// Consecutive columns with `mark` set (or, for `unset`, not set) filled
// as one rectangle each.
void shade_columns(CANVAS& canvas, const PANEL& panel, const std::vector<uint8_t>& marks, uint8_t mark,
                   bool unset, COLOR color) {
    // One column is one canvas pixel from panel.left. With the bit set in columns 1 and 2 of 0, 1,
    // 1, 0 the result is a single rectangle at left + 1, 2 pixels wide.
    const int columns = static_cast<int>(marks.size());
    for (int column = 0; column < columns;) {
        if (((marks[column] & mark) != 0) == unset) {
            ++column;
            continue;
        }
        // The test that let this column through is the one that ends the run, so `end` moves on by
        // at least one and the outer loop cannot stall.
        int end = column;
        while (end < columns && ((marks[end] & mark) != 0) != unset) ++end;
        canvas.fill_rectangle(panel.left + column, panel.top, end - column, panel.bottom - panel.top, color);
        column = end;
    }
}

// A line through every sample, broken where the blocks break; a sample
// alone between breaks is a dot.
void draw_line(CANVAS& canvas, const TIME_AXIS& axis, const PANEL& panel, const std::vector<POINT>& points) {
    for (std::size_t i = 0; i < points.size(); ++i) {
        const double x = axis.x(points[i].time_us), y = panel.y(points[i].count);
        // Alone means that the sample begins a line and that the next one begins another, or that
        // there is no neighbour on that side.
        const bool alone = (i + 1 == points.size() || points[i + 1].starts_line) &&
                           (i == 0 || points[i].starts_line);
        if (alone) {
            // A lone move_to has no length to stroke, so the dot is a dash 2 pixels wide centred
            // on the sample.
            canvas.move_to(x - 1, y);
            canvas.line_to(x + 1, y);
        } else if (i == 0 || points[i].starts_line) {
            canvas.move_to(x, y);
        } else {
            canvas.line_to(x, y);
        }
    }
    // The pieces are gathered into one path and stroked together; the move_to calls above keep the
    // breaks open.
    canvas.stroke(trace_color, 1);
}

// The amplitude axis on a panel's left edge: ticks at round values with
// their labels, none crowding another or leaving the panel.
void draw_amplitude_axis(CANVAS& canvas, const PANEL& panel, const AMPLITUDE_SCALE& units) {
    const double height = panel.bottom - panel.top;
    const double text_height = canvas.text_height(font_size);
    // Allows one tick per 1.6 text heights, but asks for at least two even on a low panel.
    const int max_ticks = std::max(2, static_cast<int>(height / (1.6 * text_height)));
    // Ticks where their labels stay inside the panel.
    const double inset = text_height / 2 + 1;
    const double span = panel.high - panel.low > 0 ? panel.high - panel.low : 1;
    // Counts per pixel, with the same padding taken off as in PANEL::y; the two must agree or the
    // tick range no longer matches the drawn trace.
    const double per_pixel = span / (height - 2 * panel_pad);
    // The count that lies `inset` pixels above the panel's bottom. With a text height of 14 the
    // inset is 8, so this is panel.low plus 4 pixels' worth of counts: panel.low itself already
    // sits 4 pixels up. The next line mirrors it at the top.
    const double low = units.value(panel.low - (panel_pad - inset) * per_pixel);
    const double high = units.value(panel.high + (panel_pad - inset) * per_pixel);
    const std::vector<double> ticks = value_ticks(low, high, max_ticks);
    // With fewer than two ticks there is no spacing to measure, so the whole range stands in, kept
    // above zero by 1e-9.
    const double step = ticks.size() > 1 ? ticks[1] - ticks[0] : std::max(std::abs(high - low), 1e-9);
    // Top of the last label written, starting far below the panel so that the first label passes.
    // The check suits ticks that climb the panel, each label having to end at least 1 pixel above
    // the one before.
    double last_top = 1e9;
    for (auto tick = ticks.begin(); tick != ticks.end(); ++tick) {
        // The half pixel centres a line of width 1 on one pixel row instead of spreading it over
        // two.
        const double y = std::round(panel.y(units.count_of(*tick))) + 0.5;
        if (y < panel.top - 0.5 || y > panel.bottom + 0.5) continue;
        canvas.line(panel.left - 4, y, panel.left, y, frame_color, 1);
        // The tick line is already drawn here; a label that would stick out or crowd the last one
        // is dropped without it.
        if (y - text_height / 2 < panel.top - 2 || y + text_height / 2 > panel.bottom + 2) continue;
        if (y + text_height / 2 > last_top - 1) continue;
        const DRAWN_TEXT drawn = canvas.text(value_text(*tick, step), panel.left - 6, y, font_size, ALIGN::end,
                                             ALIGN::center, text_color);
        last_top = drawn.y;
    }
}

// A text on a white box, so that it reads over a trace.
DRAWN_TEXT boxed_text(CANVAS& canvas, const std::string& text, double x, double y, double size, ALIGN horizontal,
                      bool bold) {
    const double width = canvas.text_width(text, size, bold), height = canvas.text_height(size);
    // An alignment other than start is boxed as end, so callers pass one of these two.
    const double left = horizontal == ALIGN::start ? x : x - width;
    canvas.fill_rectangle(left - 3, y - 1, width + 6, height + 2, COLOR{1, 1, 1, 0.85});
    return canvas.text(text, x, y, size, horizontal, ALIGN::start, text_color, bold);
}

}  // namespace

// Each column becomes a bar one pixel wide from its highest to its lowest count. `y` must fall as
// the count rises, since y(high) is taken as the top, and `first` to `first + count` must lie
// inside the window, as the columns are not checked.
void draw_envelope_bars(CANVAS& canvas, const WINDOW& window, int channel, int first, int count, double left,
                        const std::function<double(double)>& y, COLOR color) {
    const ENVELOPE& envelope = window.envelope;
    bool previous = false;
    double previous_low = 0, previous_high = 0;
    for (int column = first; column < first + count; ++column) {
        const uint8_t mark = window.marks[static_cast<std::size_t>(column)];
        const bool joins = (mark & (mark_gap | mark_overlap)) == 0;
        // No bar is drawn here. When the column keeps the join, previous_low and previous_high
        // stay those of the last bar, and the next bar stretches to meet them; otherwise the next
        // bar stands by itself.
        if (!envelope.has(column, channel)) {
            // A column between two samples of the same blocks still joins.
            previous = previous && (mark & mark_data) != 0 && joins;
            continue;
        }
        const double low = envelope.low_at(column, channel), high = envelope.high_at(column, channel);
        double top = y(high), bottom = y(low);
        // Stretches the bar to the near end of the previous range, so that a steep trace has no
        // vertical holes. After 10 to 20, a column of 30 to 40 is drawn from 20 to 40; after 50 to
        // 60 it is drawn from 30 to 50. Ranges that overlap leave the bar as it is.
        if (previous && joins) {
            top = std::min(top, y(previous_low));
            bottom = std::max(bottom, y(previous_high));
        }
        // Whole pixels: cairo fills pixel-aligned boxes on its fast path.
        top = std::floor(top);
        // At least one pixel tall, so that a column whose minimum equals its maximum still shows.
        bottom = std::max(std::ceil(bottom), top + 1);
        canvas.rectangle(left + (column - first), top, 1, bottom - top);
        previous = true;
        // The column's own extremes are kept, not the stretched bar, or one jump would lengthen
        // the bars after it as well.
        previous_low = low;
        previous_high = high;
    }
    canvas.fill(color);
}

// Maps `high` to panel_pad below the top and `low` to panel_pad above the bottom. For a panel from
// 100 to 230 holding -50 to 50, count 50 gives 104, 0 gives 165 and -50 gives 226. An empty range
// counts as 1 to avoid dividing by zero.
double PANEL::y(double count) const {
    const double span = high - low > 0 ? high - low : 1;
    return top + panel_pad + (high - count) / span * (bottom - top - 2 * panel_pad);
}

// Gives each panel 130 pixels: three panels take 52 + 66 + 390 + 16 = 524, which trace_layout
// divides back into 130 each.
int default_trace_height(int panels) {
    return static_cast<int>(margin_top + margin_bottom + panels * 130 + (panels - 1) * panel_gap);
}

// The layout is reset first, so after a failure it holds the defaults and no panels. The low and
// high of the panels are not set here; they depend on the data and are found in draw_traces.
bool trace_layout(int width, int height, int panels, int64_t start_us, int64_t end_us, TRACE_LAYOUT& layout,
                  std::string& error) {
    layout = TRACE_LAYOUT{};
    // One column per pixel between the margins: a width of 900 leaves 808 columns, and 192 is the
    // least accepted.
    const int columns = static_cast<int>(width - margin_left - margin_right);
    const double panel_height =
        (height - margin_top - margin_bottom - (panels - 1) * panel_gap) / std::max(panels, 1);
    if (columns < 100) {
        error = "--width " + std::to_string(width) + " leaves no room for the traces (at least " +
                std::to_string(static_cast<int>(100 + margin_left + margin_right)) + ")";
        return false;
    }
    if (panel_height < smallest_panel) {
        error = "--height " + std::to_string(height) + " leaves no room for " + std::to_string(panels) +
                " panels (at least " +
                std::to_string(static_cast<int>(std::ceil(margin_top + margin_bottom + panels * smallest_panel +
                                                          (panels - 1) * panel_gap))) +
                ")";
        return false;
    }
    layout.axis = TIME_AXIS{start_us, end_us, margin_left, margin_left + columns};
    layout.title_y = 8;
    layout.cut_band_y = 30;
    for (int i = 0; i < panels; ++i) {
        PANEL panel;
        panel.left = margin_left;
        panel.right = margin_left + columns;
        // Both edges are rounded from the exact position, so rounding does not add up from panel
        // to panel, though heights may differ by a pixel. At a panel height of 100.5 the first two
        // run from 52 to 153 and from 161 to 261.
        panel.top = std::round(margin_top + i * (panel_height + panel_gap));
        panel.bottom = std::round(margin_top + i * (panel_height + panel_gap) + panel_height);
        layout.panels.push_back(panel);
    }
    return true;
}

// Entries are laid left to right, each starting 14 pixels after the text before it. The result is
// where a further entry would start, or `x` unchanged when there is nothing to explain.
double draw_legend(CANVAS& canvas, double x, double y, uint8_t marks, bool cut) {
    const double height = canvas.text_height(font_size);
    struct ENTRY {
        uint8_t mark;
        COLOR color;
        const char* text;
    };
    const ENTRY entries[] = {{mark_gap, gap_color, "gap"},
                             {mark_overlap, overlap_color, "overlap"},
                             {mark_questionable, questionable_color, "time counted back or following"}};
    for (const ENTRY& entry : entries) {
        if ((marks & entry.mark) == 0) continue;
        canvas.fill_rectangle(x, y + 2, 14, height - 4, entry.color);
        canvas.stroke_rectangle(x + 0.5, y + 2.5, 13, height - 5, frame_color, 1);
        const DRAWN_TEXT drawn = canvas.text(entry.text, x + 18, y, font_size, ALIGN::start, ALIGN::start, text_color);
        x = drawn.x + drawn.width + 14;
    }
    if (cut) {
        canvas.line(x + 7.5, y + 1, x + 7.5, y + height - 1, cut_color, 1.5);
        const DRAWN_TEXT drawn = canvas.text("cut end of file", x + 14, y, font_size, ALIGN::start, ALIGN::start, text_color);
        x = drawn.x + drawn.width + 14;
    }
    return x;
}

std::vector<PANEL> draw_traces(CANVAS& canvas, const TRACE_LAYOUT& layout, const WINDOW& window,
                               const TRACE_PICTURE& picture) {
    // A copy, since the layout is const: the loop below fills in each panel's count range, and the
    // caller gets the panels back with it. At least one panel is needed, as front() and back() are
    // used, and picture.channels and picture.labels need an entry for each.
    std::vector<PANEL> panels = layout.panels;
    const ENVELOPE& envelope = window.envelope;
    const AXIS_STYLE style;
    const TICKS ticks = axis_ticks(canvas, layout.axis, style);

    canvas.text(span_text(layout.axis.start_us, layout.axis.end_us), canvas.width() / 2.0, layout.title_y,
                title_size, ALIGN::center, ALIGN::start, text_color, true);

    // Where the data lacks: no block covers the column, or a gap lies in it.
    std::vector<uint8_t> marks = window.marks;
    // Collects the bits that occur in some column, so that the legend explains just the shades in
    // this picture.
    uint8_t present = 0;
    for (uint8_t& mark : marks) {
        // Only the copy is changed, for shading and legend; draw_envelope_bars reads window.marks.
        if ((mark & mark_data) == 0) mark |= mark_gap;
        present |= mark;
    }

    for (std::size_t p = 0; p < panels.size(); ++p) {
        PANEL& panel = panels[p];
        const int channel = picture.channels[p];
        bool any = false;
        double low = 0, high = 0;
        for (int column = 0; column < envelope.columns; ++column) {
            if (!envelope.has(column, channel)) continue;
            low = any ? std::min<double>(low, envelope.low_at(column, channel)) : envelope.low_at(column, channel);
            high = any ? std::max<double>(high, envelope.high_at(column, channel)) : envelope.high_at(column, channel);
            any = true;
        }
        // A constant trace or an empty panel has no height to scale by. Widening by 1 each way
        // puts a constant 7 in the middle of 6 to 8; in doubles this cannot overflow even at the
        // ends of int32_t.
        if (high <= low) {
            low -= 1;
            high += 1;
        }
        panel.low = low;
        panel.high = high;

        // The order is the layering: where a column has several bits, the gap shade goes over
        // overlap and overlap over questionable, with the grid and the trace on top.
        shade_columns(canvas, panel, marks, mark_questionable, false, questionable_color);
        shade_columns(canvas, panel, marks, mark_overlap, false, overlap_color);
        shade_columns(canvas, panel, marks, mark_gap, false, gap_color);
        draw_time_grid(canvas, layout.axis, ticks, panel.top, panel.bottom);

        // The clip holds for the trace alone. It must be lifted before the frame and the axes,
        // which are drawn outside this rectangle.
        canvas.clip(panel.left, panel.top, panel.right - panel.left, panel.bottom - panel.top);
        // A line needs a window read with keep_points, as the points are indexed by channel.
        if (picture.line) draw_line(canvas, layout.axis, panel, window.points[static_cast<std::size_t>(channel)]);
        else
            draw_envelope_bars(canvas, window, channel, 0, envelope.columns, panel.left,
                               [&panel](double count) { return panel.y(count); }, trace_color);
        canvas.unclip();

        // Half a pixel outside the panel, so that the frame does not cover the first or last
        // column; its lower edge is the line at bottom + 0.5 given to the time axis below.
        canvas.stroke_rectangle(panel.left - 0.5, panel.top - 0.5, panel.right - panel.left + 1,
                                panel.bottom - panel.top + 1, frame_color, 1);
        const AMPLITUDE_SCALE units = p < picture.units.size() ? picture.units[p] : counts_or_reals(picture.reals);
        draw_amplitude_axis(canvas, panel, units);
        AXIS_STYLE panel_style = style;
        // The panels share one time axis, so the tick labels are switched on for the last one
        // alone.
        panel_style.labels = p + 1 == panels.size();
        draw_time_axis(canvas, layout.axis, ticks, panel.bottom + 0.5, panel_style);

        // The stream at the top left, the amplitude range at the top right
        // (at the bottom right when the two would meet).
        const DRAWN_TEXT name = boxed_text(canvas, picture.labels[p], panel.left + 6, panel.top + 4, font_size,
                                           ALIGN::start, true);
        const std::string range = any ? units.value_text(units.value(low)) + " .. " +
                                            units.value_text(units.value(high)) + " " + units.unit_text()
                                      : "no samples";
        const double range_width = canvas.text_width(range, font_size);
        // Asks for 12 pixels between the end of the name and the start of the range.
        const bool beside = panel.right - 6 - range_width > name.x + name.width + 12;
        const double range_y = beside ? panel.top + 4 : panel.bottom - 4 - canvas.text_height(font_size);
        // At the bottom right the range needs a panel taller than three text heights; in a lower
        // one it is left out.
        if (beside || panel.bottom - panel.top > 3 * canvas.text_height(font_size))
            boxed_text(canvas, range, panel.right - 6, range_y, font_size, ALIGN::end, false);
    }

    // Cut ends across all panels, their notes in the band above, none over
    // another.
    bool cut_drawn = false;
    double notes_right = -1e9;
    for (const CUT_MARK& cut : picture.cuts) {
        // Both ends of the window are included, so a cut exactly at end_us is drawn on the right
        // edge.
        if (cut.time_us < layout.axis.start_us || cut.time_us > layout.axis.end_us) continue;
        const double x = std::round(layout.axis.x(cut.time_us)) + 0.5;
        // Dashes of 5 pixels every 8, running on through the gaps between panels; the last is
        // trimmed at the bottom panel's edge.
        for (int dash = static_cast<int>(panels.front().top); dash < panels.back().bottom; dash += 8)
            canvas.line(x, dash, x, std::min<double>(dash + 5, panels.back().bottom), cut_color, 1.5);
        // A marker above the panels, so that a cut at the window's edge shows too.
        const double marker_y = panels.front().top - 1;
        canvas.move_to(x - 5, marker_y - 7);
        canvas.line_to(x + 5, marker_y - 7);
        canvas.line_to(x, marker_y);
        canvas.fill(cut_color);
        // Set before the note is placed, so the legend explains the line even when its note finds
        // no room.
        cut_drawn = true;
        const double width = canvas.text_width(cut.text, note_size);
        // The note goes right of the line unless it would come within 2 pixels of the canvas edge.
        // On a canvas of 900, a note 120 wide at x = 800.5 would reach 928.5, so it goes left and
        // starts at 672.5.
        const bool right_of = x + 8 + width <= canvas.width() - 2;
        const double left = right_of ? x + 8 : x - 8 - width;
        // Notes are placed in the order of picture.cuts, first come first served: one that would
        // start less than 8 pixels after the last note written, or off the left edge, is skipped
        // while its line and marker stay.
        if (left < notes_right + 8 || left < 2) continue;
        canvas.text(cut.text, right_of ? x + 8 : x - 8, layout.cut_band_y, note_size,
                    right_of ? ALIGN::start : ALIGN::end, ALIGN::start, cut_color);
        notes_right = left + width;
    }

    // Below the axis: what the shades and lines mean, on the left of the
    // line the axis's date takes on the right.
    const double legend_y = panels.back().bottom + 6 + 2 * canvas.text_height(font_size) + 4;
    // The mask drops mark_data, which has no shade, and cut_drawn leaves out the cut entry when no
    // cut fell inside the window.
    draw_legend(canvas, panels.back().left, legend_y, present & (mark_gap | mark_overlap | mark_questionable),
                cut_drawn);
    return panels;
}

}  // namespace vesk::plot

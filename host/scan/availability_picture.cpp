// Drawing the availability picture.
#include "availability_picture.h"

#include <algorithm>
#include <cmath>

namespace vesk::scan {

namespace {

namespace color = availability_color;
using plot::ALIGN;
using plot::COLOR;

constexpr double margin = 14;
constexpr double title_size = 14, label_size = 12, note_size = 10, legend_size = 11;
constexpr double row_height = 22, bar_offset = 4, bar_height = 13;
// Together these fill a row of 22: the overlap mark lies at 0.5 to 3.5, the bar at 4 to 17 and the
// gap mark at 18 to 22. Rows are clipped to their height, so larger values would be cut off.
constexpr double overlap_mark = 3, gap_mark = 4;  // heights, above and under the bar
constexpr double min_mark_width = 4;
constexpr COLOR ink{0.1, 0.1, 0.1};
constexpr COLOR faint_ink{0.45, 0.45, 0.45};
constexpr COLOR shade{0.955, 0.955, 0.955};

// Cairo draws UTF-8 only: a name with other bytes (copied from another code
// page) is drawn with '?' for each of them.
std::string drawable(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes the character takes; 0 marks a byte that cannot start
        // one, such as a continuation byte.
        const std::size_t length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
        // A character cut off by the end of the text is not whole, and neither is one whose
        // following bytes are not of the form 10xxxxxx. A lone Latin-1 0xE9 announces three bytes
        // and fails here.
        bool whole = length > 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k)
            whole = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        // Control characters are well-formed UTF-8 but are replaced as well.
        if (whole && byte >= 0x20 && byte != 0x7F) {
            out.append(text, i, length);
            i += length;
        } else {
            out += '?';
            // Moves on by one byte, not by the announced length, so that valid characters right
            // after a bad byte are kept.
            ++i;
        }
    }
    return out;
}

// A label set on the row wins over the station's name. Channel 0 means a row that is not for a
// single channel and gets no suffix; otherwise the result reads like "ABC ch 2".
std::string row_label(const AVAILABILITY_ROW& row) {
    if (!row.label.empty()) return drawable(row.label);
    std::string label = row.station.empty() ? "(no name)" : drawable(row.station);
    if (row.channel > 0) label += " ch " + std::to_string(row.channel);
    return label;
}

// Said once per station, on its first row.
std::string untimed_note(const AVAILABILITY_ROW& row) {
    // Channel 0 and channel 1 both pass, which covers stations drawn as one row and stations drawn
    // as a row per channel.
    return row.untimed_files > 0 && row.channel <= 1 ? "+" + std::to_string(row.untimed_files) + " untimed" : "";
}

COLOR stretch_color(STRETCH_KIND kind) {
    switch (kind) {
        case STRETCH_KIND::data: return color::data;
        case STRETCH_KIND::questionable: return color::questionable;
        case STRETCH_KIND::past_reach: return color::past_reach;
        case STRETCH_KIND::damaged: return color::damaged;
    }
    // Reached only by a value outside the enumeration.
    return color::data;
}

struct LEGEND_ITEM {
    COLOR color;
    const char* text;
};

constexpr LEGEND_ITEM legend[] = {
    {color::data, "data"},
    {color::questionable, "questionable time (counted back or following)"},
    {color::past_reach, "past the plug-in's reach"},
    {color::damaged, "damaged: where a file's walk ended"},
    {color::gap, "gap (left open)"},
    {color::overlap, "overlap"},
};

constexpr double swatch_width = 14, swatch_gap = 5, item_gap = 18;

// Lines of the legend: the items each line holds, as many as fit.
std::vector<std::vector<const LEGEND_ITEM*>> legend_lines(plot::CANVAS& canvas, double room) {
    std::vector<std::vector<const LEGEND_ITEM*>> lines(1);
    double used = 0;
    for (const LEGEND_ITEM& item : legend) {
        const double width = swatch_width + swatch_gap + canvas.text_width(item.text, legend_size);
        // An item wider than the whole room still gets a line, since an empty line accepts
        // anything. The gap after an item is added afterwards and so does not count against the
        // last one: in a room of 300, items 100 and 120 wide share a line (118 + 120), and one of
        // 80 (256 + 80) starts the next.
        if (!lines.back().empty() && used + width > room) {
            lines.emplace_back();
            used = 0;
        }
        lines.back().push_back(&item);
        used += width + item_gap;
    }
    return lines;
}

// The horizontal extent of [start, end) in whole pixels, at least
// `min_width` of them: from its start on, or with `centred` around its middle.
void columns(const plot::TIME_AXIS& axis, int64_t start_us, int64_t end_us, double min_width, bool centred,
             double& x, double& width) {
    const double x0 = axis.x(start_us), x1 = axis.x(end_us);
    // Rounds outward, so that no touched pixel is lost: 10.3 to 10.6 becomes column 10, 1 wide.
    // With a minimum of 4 it covers 10 to 14, or 8 to 12 when centred.
    x = std::floor(x0);
    width = std::ceil(x1) - x;
    if (width < min_width) {
        if (centred) x = std::floor((x0 + x1 - min_width) / 2);
        width = min_width;
    }
}

// Stretches are painted in their stored order, so where two share columns the later one covers the
// earlier. The marks for breaks go above and under the bar and hide none of it. The caller sets
// the clip.
void draw_row(plot::CANVAS& canvas, const AVAILABILITY_ROW& row, const plot::TIME_AXIS& axis, double bar_top) {
    for (const STRETCH& stretch : row.stretches) {
        // Data shows as it lies; the other kinds are short as a rule, and
        // are drawn wide enough to be seen over it.
        double x, width;
        columns(axis, stretch.start_us, stretch.end_us, stretch.kind == STRETCH_KIND::data ? 1 : min_mark_width,
                false, x, width);
        canvas.fill_rectangle(x, bar_top, width, bar_height, stretch_color(stretch.kind));
    }
    for (const STREAM_BREAK& b : row.breaks) {
        double x, width;
        columns(axis, b.start_us, b.end_us, min_mark_width, true, x, width);
        // No block lies in a gap, so its columns stay open; the mark goes
        // under them, wide enough to see however short the gap.
        if (b.kind == streams::STEP::gap) {
            canvas.fill_rectangle(x, bar_top + bar_height + 1, width, gap_mark, color::gap);
        } else {
            canvas.fill_rectangle(x, bar_top - overlap_mark - 0.5, width, overlap_mark, color::overlap);
        }
    }
}

}  // namespace

bool draw_availability(const AVAILABILITY& availability, plot::PICTURE_FORMAT format, int width,
                       AVAILABILITY_PICTURE& picture, std::string& error) {
    // Measured first: the height follows from the rows, the axis and the
    // legend, and a canvas has its size from the start.
    plot::CANVAS measure(plot::PICTURE_FORMAT::png, 1, 1);
    double label_width = 0;
    for (const AVAILABILITY_ROW& row : availability.rows) {
        const std::string note = untimed_note(row);
        // The note shares the label column, so the widest pair of label and note, with 10 between
        // them, sets the column's width.
        label_width = std::max(label_width, measure.text_width(row_label(row), label_size) +
                                                (note.empty() ? 0 : 10 + measure.text_width(note, note_size)));
    }
    const plot::AXIS_STYLE axis_style;
    const double title_height = measure.text_height(title_size);
    const double axis_height = axis_style.tick_length + 2 * measure.text_height(axis_style.font_size) + 6;
    const double legend_line = measure.text_height(legend_size) + 6;
    const auto lines = legend_lines(measure, width - 2 * margin);

    plot::TIME_AXIS& axis = picture.axis;
    axis.left = margin + label_width + 12;
    // The time axis gets at least 100 even when the labels use up the requested width; the picture
    // then grows. Width 800 gives an axis end of 774 and a picture of 800, but width 200 with
    // labels of 150 gives 276 and 302.
    axis.right = std::max(axis.left + 100, width - margin - 12);
    axis.start_us = availability.start_us;
    // Keeps the end after the start even when the availability spans no time at all.
    axis.end_us = availability.timed ? std::max(availability.end_us, availability.start_us + 1) : 1;
    const double rows_top = margin + title_height + 12;
    const double rows_bottom = rows_top + row_height * static_cast<double>(availability.rows.size());
    const double axis_y = rows_bottom + 3;
    const double legend_top = axis_y + axis_height + 10;
    picture.width = static_cast<int>(std::ceil(axis.right + margin + 12));
    picture.height = static_cast<int>(std::ceil(legend_top + legend_line * lines.size() + margin));
    picture.bar_height = bar_height;

    plot::CANVAS canvas(format, picture.width, picture.height);
    // Stations alternate their shade, so that the channel rows of one
    // station read as one band.
    std::vector<bool> shaded;
    std::size_t stations = 0;
    for (std::size_t r = 0; r < availability.rows.size(); ++r) {
        // Counts a station wherever the name changes from the row above, so the rows of one
        // station must be adjacent; otherwise it would be counted again in the title and change
        // its shade.
        if (r == 0 || availability.rows[r].station != availability.rows[r - 1].station) ++stations;
        shaded.push_back(stations % 2 == 0);
    }
    std::string title = "Availability of " + std::to_string(stations) + " station" + (stations == 1 ? "" : "s");
    title += availability.timed ? ": " + plot::span_text(axis.start_us, axis.end_us) : ": no block has a place in time";
    canvas.text(title, margin, margin, title_size, ALIGN::start, ALIGN::start, ink, true);

    // The shades of all rows are painted before the grid, and the grid before the bars: a shade
    // painted later would cover the grid lines.
    for (std::size_t r = 0; r < availability.rows.size(); ++r) {
        const double top = rows_top + row_height * static_cast<double>(r);
        if (shaded[r]) canvas.fill_rectangle(margin, top, axis.right - margin, row_height, shade);
        // The drawing loop reads these back by row number, so the caller must pass a picture whose
        // bar_top is empty.
        picture.bar_top.push_back(top + bar_offset);
    }
    plot::TICKS ticks;
    if (availability.timed) {
        // The same ticks serve the grid here and the axis at the end, so that labels and grid
        // lines agree.
        ticks = plot::axis_ticks(canvas, axis, axis_style);
        plot::draw_time_grid(canvas, axis, ticks, rows_top, rows_bottom);
    }
    for (std::size_t r = 0; r < availability.rows.size(); ++r) {
        const AVAILABILITY_ROW& row = availability.rows[r];
        const double top = rows_top + row_height * static_cast<double>(r);
        canvas.text(row_label(row), margin, top + row_height / 2, label_size, ALIGN::start, ALIGN::center, ink);
        const std::string note = untimed_note(row);
        if (!note.empty())
            canvas.text(note, axis.left - 12, top + row_height / 2, note_size, ALIGN::end, ALIGN::center, faint_ink);
        if (row.stretches.empty() && row.breaks.empty()) {
            canvas.text(availability.windowed ? "no data in the window" : "no block has a place in time", axis.left + 4, top + row_height / 2, note_size, ALIGN::start,
                        ALIGN::center, faint_ink);
            continue;
        }
        // A mark widened to its minimum can reach past either end of the axis; the clip keeps it
        // out of the label column and the margin. It is lifted after each row so that the next
        // label can be drawn.
        canvas.clip(axis.left, top, axis.right - axis.left, row_height);
        draw_row(canvas, row, axis, picture.bar_top[r]);
        canvas.unclip();
    }
    // The half pixel centres the line on a pixel row, so that a width of 1 fills that row instead
    // of blurring over two.
    canvas.line(axis.left, axis_y + 0.5, axis.right, axis_y + 0.5, axis_style.color, 1);
    if (availability.timed) plot::draw_time_axis(canvas, axis, ticks, axis_y, axis_style);

    double y = legend_top;
    for (const auto& line : lines) {
        double x = margin;
        for (const LEGEND_ITEM* item : line) {
            canvas.fill_rectangle(x, y + 2, swatch_width, legend_line - 10, item->color);
            const plot::DRAWN_TEXT drawn = canvas.text(item->text, x + swatch_width + swatch_gap, y, legend_size,
                                                       ALIGN::start, ALIGN::start, ink);
            // The next item starts from the width the text was really drawn with.
            x = drawn.x + drawn.width + item_gap;
        }
        y += legend_line;
    }

    picture.texts = canvas.texts();
    picture.bytes = canvas.finish();
    return canvas.ok(error) && !picture.bytes.empty();
}

bool write_availability_picture(const ARCHIVE_SCAN& scan, const PICTURE_OPTIONS& options, std::string& error) {
    plot::PICTURE_FORMAT format;
    // The name is checked first, so an unsuitable one costs no drawing and no file is touched.
    if (!plot::picture_format_of(options.path, format)) {
        error = "not a picture name: it must end in .png, .svg or .pdf";
        return false;
    }
    AVAILABILITY_PICTURE picture;
    if (!draw_availability(availability_rows(scan, options.channel_rows), format, options.width, picture, error))
        return false;
    // The file is written only once the whole picture exists in memory, so a failed drawing leaves
    // a file of that name as it was.
    return plot::write_picture(options.path, picture.bytes, options.force, error);
}

}  // namespace vesk::scan

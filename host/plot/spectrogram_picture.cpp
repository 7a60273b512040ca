// Laying out and drawing the spectrogram picture.
#include "spectrogram_picture.h"

#include <algorithm>
#include <cmath>

#include "amplitude.h"
#include "trace_panels.h"

namespace vesk::plot {

namespace {

// The layout step takes fixed margins off the picture's size, refuses sizes that leave too little,
// and hands the plot area to the drawing step, which therefore needs a layout that succeeded.
// Drawing finds the strongest level, hangs the colour scale below it, and reduces the grid of
// levels to one colour per pixel by keeping the strongest cell. Cells and colour bar go through
// the same colour map, so a colour means the same level in both. The scale used is returned to the
// caller.
constexpr double font_size = 11;
constexpr double title_size = 13;
constexpr double margin_left = 74;
constexpr double margin_right = 84;  // the colour bar and its labels
constexpr double margin_top = 56;    // the title, the note and the axes' names
constexpr double margin_bottom = 50; // tick labels and the date
constexpr double bar_gap = 14;
constexpr int smallest_area = 60;

// viridis (Stefan van der Walt and Nathaniel Smith's colour map, released
// under CC0) at nine even stops, as the page draws it.
constexpr uint8_t viridis_stops[9][3] = {{0x44, 0x01, 0x54}, {0x47, 0x2d, 0x7b}, {0x3b, 0x52, 0x8b},
                                         {0x2c, 0x72, 0x8e}, {0x21, 0x91, 0x8c}, {0x28, 0xae, 0x80},
                                         {0x5e, 0xc9, 0x62}, {0xad, 0xdc, 0x30}, {0xfd, 0xe7, 0x25}};

// Packs the colour as 0xRRGGBB, each part limited to 0..1 first so that it cannot spill into its
// neighbour: (0, 0.5, 1) becomes 0x0080FF.
uint32_t pixel_of(const COLOR& color) {
    const auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    return byte(color.red) << 16 | byte(color.green) << 8 | byte(color.blue);
}

// The cells [first, end) that pixel `p` of `pixels` covers when `cells`
// span them evenly; at least one.
std::pair<int, int> covered(int p, int pixels, int cells) {
    // The start is rounded down and the end up, so no cell falls between two pixels. With 100
    // cells on 40 pixels, pixel 1 covers cells 2 to 4, and cell 2 is shared with pixel 0. With
    // fewer cells than pixels, neighbouring pixels repeat a cell. The products are 64-bit to avoid
    // overflow.
    const int first = static_cast<int>(static_cast<int64_t>(p) * cells / pixels);
    int end = static_cast<int>((static_cast<int64_t>(p + 1) * cells + pixels - 1) / pixels);
    end = std::clamp(end, first + 1, cells);
    return {std::min(first, cells - 1), end};
}

}  // namespace

COLOR viridis(double fraction) {
    const double f = std::clamp(fraction, 0.0, 1.0) * 8;
    // The cap at 7 keeps stop i + 1 inside the table: fraction 1 gives f = 8, thus i = 7 and t =
    // 1, the last stop itself. Fraction 0.3 gives f = 2.4, so red goes 0.4 of the way from 59 to
    // 44, which is 53.
    const int i = std::min(7, static_cast<int>(std::floor(f)));
    const double t = f - i;
    double channel[3];
    for (int k = 0; k < 3; ++k)
        channel[k] = std::round(viridis_stops[i][k] + (viridis_stops[i + 1][k] - viridis_stops[i][k]) * t) / 255.0;
    return {channel[0], channel[1], channel[2]};
}

bool spectrogram_layout(int width, int height, int64_t start_us, int64_t end_us, SPECTROGRAM_LAYOUT& layout,
                        std::string& error) {
    layout = SPECTROGRAM_LAYOUT{};
    // A height of 0 asks for the default.
    if (height == 0) height = default_spectrogram_height;
    // A width of 800 leaves 800 - 74 - 84 = 642 pixels for the cells; the narrowest accepted is 60
    // + 158 = 218, and the lowest height 60 + 106 = 166.
    const int columns = static_cast<int>(width - margin_left - margin_right);
    const int rows = static_cast<int>(height - margin_top - margin_bottom);
    if (columns < smallest_area) {
        error = std::to_string(width) + " leaves no room for the spectrogram (at least " +
                std::to_string(static_cast<int>(smallest_area + margin_left + margin_right)) + ")";
        return false;
    }
    if (rows < smallest_area) {
        error = std::to_string(height) + " leaves no room for the spectrogram (at least " +
                std::to_string(static_cast<int>(smallest_area + margin_top + margin_bottom)) + ")";
        return false;
    }
    layout.axis = TIME_AXIS{start_us, end_us, margin_left, margin_left + columns};
    layout.top = margin_top;
    layout.bottom = margin_top + rows;
    layout.bar_left = layout.axis.right + bar_gap;
    return true;
}

SPECTROGRAM_DRAWN draw_spectrogram(CANVAS& canvas, const SPECTROGRAM_LAYOUT& layout, const SPECTROGRAM_PICTURE& picture) {
    SPECTROGRAM_DRAWN drawn;
    const int width = layout.width(), height = layout.height();
    const double left = layout.axis.left, right = layout.axis.right, top = layout.top, bottom = layout.bottom;
    const int columns = picture.columns, rows = picture.rows;
    // The loops below index both vectors by columns and rows, so their sizes are checked first. If
    // they do not match, the picture is drawn as one without frames and without frequency ticks.
    const bool shaped = columns > 0 && rows > 0 &&
                        picture.power_db.size() == static_cast<std::size_t>(columns) * rows &&
                        picture.frequencies_hz.size() == static_cast<std::size_t>(rows);

    canvas.text(picture.label + "   " + span_text(layout.axis.start_us, layout.axis.end_us), canvas.width() / 2.0, 8,
                title_size, ALIGN::center, ALIGN::start, text_color, true);
    if (!picture.note.empty())
        canvas.text(picture.note, canvas.width() / 2.0, 28, font_size, ALIGN::center, ALIGN::start, text_color);

    if (shaped)
        for (const int32_t db : picture.power_db) {
            // Missing cells are no level and must not take part in the scale.
            if (db == missing_power) continue;
            drawn.strongest_db = drawn.any ? std::max<double>(drawn.strongest_db, db) : db;
            drawn.any = true;
        }
    // At least 1 dB, because the range is divided by below.
    const double range = std::max(1.0, picture.range_db);
    // The lower end follows from the range, not from the weakest cell: with the strongest at -20
    // and a range of 80 it is -100, and -60 falls in the middle of the map. Weaker cells get the
    // lowest colour, as viridis clamps.
    drawn.weakest_db = drawn.strongest_db - range;

    // The cells, the strongest of those a pixel covers; white where none
    // has a frame. Row 0 (0 Hz) at the bottom.
    if (drawn.any) {
        std::vector<uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFFFFFF);
        // The maximum is taken in two steps, over the rows here and over the columns below. The
        // result is the same as over the whole rectangle of cells, but the rows are not scanned
        // again for each pixel across. Both steps rely on missing_power being lower than any real
        // level.
        std::vector<int32_t> strongest(static_cast<std::size_t>(columns) * height, missing_power);  // per pixel row
        for (int y = 0; y < height; ++y) {
            // Pixel rows count from the top and frequency rows from the bottom, so y is turned
            // round: the lowest pixel row asks for pixel 0, which begins at row 0.
            const auto [first_row, end_row] = covered(height - 1 - y, height, rows);
            for (int c = 0; c < columns; ++c) {
                int32_t& best = strongest[static_cast<std::size_t>(y) * columns + c];
                for (int r = first_row; r < end_row; ++r) best = std::max(best, picture.power_db[static_cast<std::size_t>(r) * columns + c]);
            }
        }
        for (int x = 0; x < width; ++x) {
            const auto [first_column, end_column] = covered(x, width, columns);
            for (int y = 0; y < height; ++y) {
                int32_t best = missing_power;
                for (int c = first_column; c < end_column; ++c)
                    best = std::max(best, strongest[static_cast<std::size_t>(y) * columns + c]);
                if (best != missing_power)
                    pixels[static_cast<std::size_t>(y) * width + x] = pixel_of(viridis((best - drawn.weakest_db) / range));
            }
        }
        canvas.image(static_cast<int>(left), static_cast<int>(top), width, height, pixels);
    } else {
        canvas.text("no frame: nothing recorded in the window, or too little for the spectrogram's window",
                    (left + right) / 2, (top + bottom) / 2, font_size, ALIGN::center, ALIGN::center, text_color);
    }
    // A line one pixel wide centred on a half coordinate fills whole pixels, here those just
    // outside the cells, so the frame hides no data.
    canvas.stroke_rectangle(left - 0.5, top - 0.5, width + 1, height + 1, frame_color, 1);

    // The frequency axis: row r spans half a step either side of its
    // frequency.
    const double text_height = canvas.text_height(font_size);
    if (shaped) {
        const double nyquist = picture.frequencies_hz.back();
        // The rows are taken as evenly spaced. A single row has no neighbour to measure from, so
        // its step is its own frequency, or at least 1 to keep the axis from having no length.
        const double step = rows > 1 ? picture.frequencies_hz[1] - picture.frequencies_hz[0] : std::max(nyquist, 1.0);
        const double low = -step / 2, high = nyquist + step / 2;
        // With rows at 0, 25, 50, 75 and 100 Hz the axis runs from -12.5 to 112.5; on 400 pixels 0
        // Hz lies 40 above the bottom, the middle of the 80 pixels row 0 fills.
        const auto y_of = [&](double hz) { return bottom - (hz - low) / (high - low) * height; };
        // Allows each label 2.2 text heights, with at least two ticks.
        const int max_ticks = std::max(2, static_cast<int>(height / (2.2 * text_height)));
        const std::vector<double> ticks = value_ticks(0, nyquist, max_ticks);
        const double tick_step = ticks.size() > 1 ? ticks[1] - ticks[0] : std::max(nyquist, 1.0);
        for (const double hz : ticks) {
            const double y = std::round(y_of(hz)) + 0.5;
            if (y < top - 0.5 || y > bottom + 0.5) continue;
            canvas.line(left - 4, y, left, y, frame_color, 1);
            // Only the label is held inside the area; its tick line stays at the true position.
            canvas.text(value_text(hz, tick_step), left - 6, std::clamp(y, top + text_height / 2, bottom - text_height / 2),
                        font_size, ALIGN::end, ALIGN::center, text_color);
        }
    }
    canvas.text("Hz", left - 6, top - 4, font_size, ALIGN::end, ALIGN::end, text_color, true);

    // The time axis below.
    const AXIS_STYLE style;
    const TICKS ticks = axis_ticks(canvas, layout.axis, style);
    draw_time_axis(canvas, layout.axis, ticks, bottom + 0.5, style);

    // The colour bar: the weakest of the scale at the bottom, the strongest
    // at the top.
    const int bar_width = static_cast<int>(layout.bar_width);
    std::vector<uint32_t> bar(static_cast<std::size_t>(bar_width) * height);
    // The colour is taken at the middle of each pixel row: with 400 rows the top one is 399.5 /
    // 400 and the bottom one 0.5 / 400.
    for (int y = 0; y < height; ++y)
        std::fill_n(bar.begin() + static_cast<std::ptrdiff_t>(y) * bar_width, bar_width,
                    pixel_of(viridis((height - 0.5 - y) / height)));
    canvas.image(static_cast<int>(layout.bar_left), static_cast<int>(top), bar_width, height, bar);
    canvas.stroke_rectangle(layout.bar_left - 0.5, top - 0.5, bar_width + 1, height + 1, frame_color, 1);
    canvas.text("dB", layout.bar_left, top - 4, font_size, ALIGN::start, ALIGN::end, text_color, true);
    // Without any level there is no scale to label, so the bar stays without numbers.
    if (drawn.any) {
        const int max_ticks = std::max(2, static_cast<int>(height / (2.2 * text_height)));
        const std::vector<double> ticks_db = value_ticks(drawn.weakest_db, drawn.strongest_db, std::min(max_ticks, 8));
        const double tick_step = ticks_db.size() > 1 ? ticks_db[1] - ticks_db[0] : range;
        for (const double db : ticks_db) {
            // The same fraction as for the cells' colours, so each number stands beside the colour
            // of its level.
            const double y = std::round(bottom - (db - drawn.weakest_db) / range * height) + 0.5;
            if (y < top - 0.5 || y > bottom + 0.5) continue;
            const double x = layout.bar_left + bar_width;
            canvas.line(x, y, x + 4, y, frame_color, 1);
            canvas.text(value_text(db, tick_step), x + 6, std::clamp(y, top + text_height / 2, bottom - text_height / 2),
                        font_size, ALIGN::start, ALIGN::center, text_color);
        }
    }
    return drawn;
}

}  // namespace vesk::plot

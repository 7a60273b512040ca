// The PPSD picture and the campaign's days.
#include "qc_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "noise_models.h"
#include "qc_outputs.h"
#include "spectrogram_picture.h"

namespace vesk::qc {

namespace {

using plot::ALIGN;
using plot::CANVAS;
using plot::COLOR;

// Packs a colour as 0xRRGGBB, the layout of the pixel buffer in ppsd_picture. Adding 0.5 before
// the cast rounds to nearest, so 0.5 becomes 128 and 1.0 stays 255; without the clamp a value
// above 1 would spill into the neighbouring channel's bits.
uint32_t pixel_of(const COLOR& color) {
    const auto channel = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255 + 0.5); };
    return channel(color.red) << 16 | channel(color.green) << 8 | channel(color.blue);
}

// The common end of both pictures: an empty result goes with a failure, whether the canvas was
// already broken or finish gave no bytes.
std::string finished(CANVAS& canvas, std::string& error) {
    if (!canvas.ok(error)) return {};
    std::string bytes = canvas.finish();
    if (bytes.empty()) error = "the picture could not be made";
    return bytes;
}

// Hits are divided by this to pick a cell's colour and to place the bar's labels. The label loop's
// own limit of 30 is written out separately, so the two have to change together.
constexpr double share_scale_percent = 30;  // the colour scale's top, as ObsPy's

}  // namespace

// Paints from back to front: the histogram as one bitmap, then the curves clipped to the plot
// area, then the frame, ticks, colour bar and legend. Both axes are fixed first, because the
// bitmap and the curves must share the same mapping from period and dB to pixels.
std::string ppsd_picture(const CHANNEL_QC& channel, plot::PICTURE_FORMAT format, std::string& error) {
    const PPSD_HISTOGRAM& ppsd = channel.ppsd;
    const int width = 1000, height = 640;
    CANVAS canvas(format, width, height);
    const double left = 80, right = 880, top = 72, bottom = 570;
    const COLOR text_color = plot::text_color;

    std::string title = channel.name.text();
    if (!channel.days.empty())
        title += "   " + day_text(channel.days.front().day) + " to " + day_text(channel.days.back().day);
    char note[160];
    std::snprintf(note, sizeof note, "%lld one-hour windows every half hour, Welch segments, 1/8-octave bins of one octave",
                  static_cast<long long>(ppsd.windows));
    canvas.text(title, left, 12, 15, ALIGN::start, ALIGN::start, text_color, true);
    canvas.text(note, left, 33, 11, ALIGN::start, ALIGN::start, text_color);

    // Returning here protects what follows: front() and back() need at least one period, and the
    // share of hits divides by the window count.
    if (ppsd.periods.empty() || ppsd.windows == 0) {
        canvas.stroke_rectangle(left, top, right - left, bottom - top, plot::frame_color, 1);
        canvas.text("no window without gaps", (left + right) / 2, (top + bottom) / 2, 13, ALIGN::center, ALIGN::center,
                    text_color);
        return finished(canvas, error);
    }
    // Across: log10 of the period, from the first bin's left edge to the
    // last one's right; down: the dB bins holding windows, 10 dB around.
    const double step_edge = std::pow(2.0, 1.0 / 16);
    // Bins are 1/8 octave wide, so an edge lies 1/16 octave from its centre, a factor of about
    // 1.044. A first centre of 1 s puts the left edge near 0.958 s. Even a single bin thus gives
    // the axis a width above zero.
    const double x_low = std::log10(ppsd.periods.front().centre_s / step_edge);
    const double x_high = std::log10(ppsd.periods.back().centre_s * step_edge);
    // The limits start crossed over, so highest_bin stays -1 when no bin holds a hit and the full
    // dB range is kept below.
    int lowest_bin = ppsd.db.count, highest_bin = -1;
    for (std::size_t p = 0; p < ppsd.periods.size(); ++p)
        for (int b = 0; b < ppsd.db.count; ++b)
            if (ppsd.at(p, b) > 0) lowest_bin = std::min(lowest_bin, b), highest_bin = std::max(highest_bin, b);
    double y_low = ppsd.db.low_db, y_high = ppsd.db.high_db();
    // Densities that are not accelerations have no fixed level, so the axis is fitted to the
    // occupied bins and rounded outward to tens. With low_db at -200, bins 63 to 95 give -147,
    // floored to -150, and -94, raised to -90. The 11 is the 10 dB margin plus the top bin's own 1
    // dB.
    if (!channel.acceleration && highest_bin >= 0) {
        y_low = std::max(ppsd.db.low_db, std::floor((ppsd.db.low_db + lowest_bin - 10) / 10) * 10);
        y_high = std::min(ppsd.db.high_db(), std::ceil((ppsd.db.low_db + highest_bin + 11) / 10) * 10);
    }
    const auto x_of = [&](double period_s) { return left + (std::log10(period_s) - x_low) / (x_high - x_low) * (right - left); };
    // Canvas y grows downward, hence the subtraction from the bottom edge.
    const auto y_of = [&](double db) { return bottom - (db - y_low) / (y_high - y_low) * (bottom - top); };

    // The cells, one picture pixel at a time.
    const int columns = static_cast<int>(right - left), rows = static_cast<int>(bottom - top);
    // Row by row from the top, starting white, so bins without hits stay blank instead of taking
    // the colour scale's lowest colour.
    std::vector<uint32_t> pixels(static_cast<std::size_t>(columns) * rows, 0xFFFFFF);
    for (int x = 0; x < columns; ++x) {
        const double log_period = x_low + (x + 0.5) / columns * (x_high - x_low);
        // Squaring step_edge gives the full bin step of 1/8 octave. With a first centre of 0.1 s,
        // a pixel at 0.2 s is one octave on and lands on bin 8. This relies on the centres being
        // evenly spaced in log period.
        const double bin_position = (log_period - std::log10(ppsd.periods.front().centre_s)) / std::log10(step_edge * step_edge);
        const long p = std::lround(bin_position);
        if (p < 0 || p >= static_cast<long>(ppsd.periods.size())) continue;
        for (int y = 0; y < rows; ++y) {
            const double db = y_high - (y + 0.5) / rows * (y_high - y_low);
            // Bins are 1 dB wide and counted from low_db: with low_db at -200, -137.4 dB falls in
            // bin 62, which covers -138 to -137.
            const int b = static_cast<int>(std::floor(db - ppsd.db.low_db));
            if (b < 0 || b >= ppsd.db.count) continue;
            const uint64_t hits = ppsd.at(static_cast<std::size_t>(p), b);
            if (hits == 0) continue;
            // 45 hits in 300 windows make 15 %, the middle of the colour scale; from 30 % up
            // everything gets the top colour.
            const double share = 100.0 * static_cast<double>(hits) / static_cast<double>(ppsd.windows);
            pixels[static_cast<std::size_t>(y) * columns + x] = pixel_of(plot::viridis(std::min(share / share_scale_percent, 1.0)));
        }
    }
    canvas.image(static_cast<int>(left), static_cast<int>(top), columns, rows, pixels);

    // The curves may leave the fitted dB range. The clip must be lifted again before the ticks and
    // labels, which lie outside this rectangle.
    canvas.clip(left, top, right - left, bottom - top);
    // Expects one value per period bin. A NaN breaks the line, and the next number starts a new
    // piece, so gaps are not bridged by a straight stroke.
    const auto curve = [&](const std::vector<double>& values, COLOR color, double line) {
        bool drawing = false;
        for (std::size_t p = 0; p < ppsd.periods.size(); ++p) {
            if (std::isnan(values[p])) {
                drawing = false;
                continue;
            }
            const double x = x_of(ppsd.periods[p].centre_s), y = y_of(values[p]);
            if (drawing) canvas.line_to(x, y);
            else canvas.move_to(x, y);
            drawing = true;
        }
        canvas.stroke(color, line);
    };
    // The models are levels of ground acceleration, so they mean nothing against counts. They are
    // sampled at 401 points evenly spaced in log period, independent of the bins, and broken at
    // NaN like the curves.
    if (channel.acceleration) {
        for (const bool low : {true, false}) {
            bool drawing = false;
            for (int i = 0; i <= 400; ++i) {
                const double period = std::pow(10.0, x_low + i / 400.0 * (x_high - x_low));
                const double db = low ? low_noise_db(period) : high_noise_db(period);
                if (std::isnan(db)) {
                    drawing = false;
                    continue;
                }
                if (drawing) canvas.line_to(x_of(period), y_of(db));
                else canvas.move_to(x_of(period), y_of(db));
                drawing = true;
            }
            canvas.stroke({0.45, 0.45, 0.45}, 2);
        }
    }
    // A wider white line goes under the red median to set it off from the dark cells, so it has to
    // be drawn first.
    curve(ppsd.percentile_db(0.5), {1, 1, 1}, 2.5);
    curve(ppsd.percentile_db(0.5), {0.85, 0.1, 0.1}, 1.2);
    curve(ppsd.mode_db(), {0, 0, 0}, 1.2);
    canvas.unclip();
    canvas.stroke_rectangle(left, top, right - left, bottom - top, plot::frame_color, 1);

    // Period ticks at the decades, dB ticks every 10 dB.
    for (int decade = static_cast<int>(std::ceil(x_low)); decade <= std::floor(x_high); ++decade) {
        const double x = x_of(std::pow(10.0, decade));
        canvas.line(x, bottom, x, bottom + 5, text_color, 1);
        char label[24];
        std::snprintf(label, sizeof label, "%g", std::pow(10.0, decade));
        canvas.text(label, x, bottom + 8, 11, ALIGN::center, ALIGN::start, text_color);
        for (int minor = 2; minor <= 9; ++minor) {
            const double period = minor * std::pow(10.0, decade);
            // Drops minor ticks beyond the right edge: with x_high at 1.7, about 50.1 s, the tick
            // at 50 s is drawn and the one at 60 s is not.
            if (std::log10(period) < x_high) canvas.line(x_of(period), bottom, x_of(period), bottom + 3, text_color, 1);
        }
    }
    canvas.text("Period (s)", (left + right) / 2, bottom + 26, 12, ALIGN::center, ALIGN::start, text_color);
    // Starts at the first multiple of ten inside the axis, so a lower limit of -147 gives a first
    // tick at -140.
    for (double db = std::ceil(y_low / 10) * 10; db <= y_high; db += 10) {
        canvas.line(left - 5, y_of(db), left, y_of(db), text_color, 1);
        char label[24];
        std::snprintf(label, sizeof label, "%g", db);
        canvas.text(label, left - 8, y_of(db), 11, ALIGN::end, ALIGN::center, text_color);
    }
    canvas.text(channel.acceleration ? "dB re 1 (m/s\xC2\xB2)\xC2\xB2/Hz" : "dB re 1 count\xC2\xB2/Hz", 12, top - 4, 12,
                ALIGN::start, ALIGN::end, text_color);

    // The colour bar, 0 to 30 % of the windows.
    const double bar_left = right + 30, bar_width = 16;
    // One strip per pixel row, highest share on top. Strips are 1.5 high so that they overlap and
    // leave no seams; the frame drawn afterwards covers the last one's overhang.
    for (int y = 0; y < rows; ++y)
        canvas.fill_rectangle(bar_left, top + y, bar_width, 1.5, plot::viridis(1.0 - (y + 0.5) / rows));
    canvas.stroke_rectangle(bar_left, top, bar_width, bottom - top, plot::frame_color, 1);
    for (int percent = 0; percent <= 30; percent += 10) {
        const double y = bottom - percent / share_scale_percent * (bottom - top);
        canvas.text(std::to_string(percent) + " %", bar_left + bar_width + 4, y, 10, ALIGN::start, ALIGN::center, text_color);
    }
    // The legend under the axis.
    double x = left;
    const double y = bottom + 50;
    // Each call moves x past its own words, so the order of the calls is the order of the entries.
    const auto key = [&](COLOR color, const std::string& words) {
        canvas.line(x, y, x + 24, y, color, 2);
        x = canvas.text(words, x + 30, y, 11, ALIGN::start, ALIGN::center, text_color).x + canvas.text_width(words, 11) + 24;
    };
    key({0, 0, 0}, "mode");
    key({0.85, 0.1, 0.1}, "median");
    if (channel.acceleration) key({0.45, 0.45, 0.45}, "Peterson NLNM and NHNM");
    return finished(canvas, error);
}

// Draws one row per station and one column per day. A channel's days are read by their offset from
// first_day, so element 0 of each channel's days has to be first_day itself.
std::string campaign_picture(const std::vector<STATION_QC>& stations, int64_t first_day, int64_t last_day,
                             plot::PICTURE_FORMAT format, std::string& error) {
    // A reversed range still gives one column, which also keeps the division below away from zero.
    const int64_t days = std::max<int64_t>(last_day - first_day + 1, 1);
    // 30 days would give 30 pixels each and are held to 28; 365 days would give about 2.5 and are
    // raised to 3, so long campaigns widen the picture instead.
    const double cell = std::clamp(900.0 / static_cast<double>(days), 3.0, 28.0);
    const double left = 120, top = 60, row = 22;
    const int width = static_cast<int>(left + cell * days + 40);
    const int height = static_cast<int>(top + row * std::max<std::size_t>(stations.size(), 1) + 110);
    // The minimum width leaves room for the title and the legend when there are few days.
    CANVAS canvas(format, std::max(width, 1000), height);
    const COLOR text_color = plot::text_color;
    canvas.text("Availability by station and UTC day", 12, 12, 15, ALIGN::start, ALIGN::start, text_color, true);
    if (first_day <= last_day)
        canvas.text(day_text(first_day) + " to " + day_text(last_day) + ", the lowest of each station's channels", 12, 33,
                    11, ALIGN::start, ALIGN::start, text_color);

    // The bounds are tested from the top down, so their order matters: 99.995 counts as complete,
    // 99.9 falls into the next class.
    const auto colour_of = [](double availability) -> COLOR {
        if (availability <= 0) return plot::gap_color;
        if (availability >= 99.99) return {0.16, 0.62, 0.3};
        if (availability >= 90) return {0.62, 0.8, 0.35};
        if (availability >= 50) return {0.98, 0.78, 0.3};
        return {0.9, 0.4, 0.25};
    };
    for (std::size_t s = 0; s < stations.size(); ++s) {
        const double y = top + row * s;
        canvas.text(stations[s].code, left - 8, y + row / 2, 11, ALIGN::end, ALIGN::center, text_color);
        for (int64_t d = 0; d < days; ++d) {
            // Starts at 100 so that the minimum over the channels takes effect; a station without
            // channels gets 0 and is painted as a gap.
            double lowest = stations[s].channels.empty() ? 0 : 100;
            bool clipped = false, dead = false;
            for (const CHANNEL_QC& channel : stations[s].channels) {
                if (static_cast<std::size_t>(d) >= channel.days.size()) continue;
                const DAY_METRICS& day = channel.days[d];
                lowest = std::min(lowest, day.percent_availability);
                clipped |= day.clipped_samples > 0;
                // Uses the default thresholds, whose 3600 s is what the legend's "1 h or more"
                // states. Changing that default means changing the legend's words too.
                dead |= dead_day(day);
            }
            const double x = left + cell * d;
            canvas.fill_rectangle(x + 0.5, y + 2, cell - 1, row - 4, colour_of(lowest));
            if (dead) {
                canvas.line(x + 1, y + 3, x + cell - 1, y + row - 3, {0, 0, 0}, 1.5);
                canvas.line(x + 1, y + row - 3, x + cell - 1, y + 3, {0, 0, 0}, 1.5);
            }
            // Painted after the cross, so the stripe stays whole on a day that is both clipped and
            // dead.
            if (clipped) canvas.fill_rectangle(x + 0.5, y + 2, cell - 1, 4, plot::cut_color);
        }
    }
    // The days under the rows: the first, the last and about ten between.
    const double axis_y = top + row * std::max<std::size_t>(stations.size(), 1) + 4;
    // Keeps labels at least 90 pixels apart: cells of 28 pixels are labelled every 4 days, cells
    // of 3 every 30.
    const int64_t label_every = std::max<int64_t>(1, static_cast<int64_t>(std::ceil(90.0 / cell)));
    for (int64_t d = 0; d < days; d += label_every) {
        const double x = left + cell * (d + 0.5);
        canvas.line(x, axis_y, x, axis_y + 4, text_color, 1);
        canvas.text(day_text(first_day + d), x, axis_y + 6, 10, ALIGN::center, ALIGN::start, text_color);
    }
    double x = 12;
    const double y = axis_y + 40;
    // Kind 0 is a plain swatch of the given colour; 1 (clipped) and 2 (dead) ignore the colour and
    // draw their mark on white, repeating the marks used in the cells.
    const auto key = [&](COLOR color, const std::string& words, int kind) {
        canvas.fill_rectangle(x, y - 7, 14, 14, kind != 0 ? COLOR{1, 1, 1} : color);
        if (kind == 1) canvas.fill_rectangle(x, y - 7, 14, 4, plot::cut_color);
        if (kind == 2) {
            canvas.line(x, y - 7, x + 14, y + 7, {0, 0, 0}, 1.5);
            canvas.line(x, y + 7, x + 14, y - 7, {0, 0, 0}, 1.5);
        }
        canvas.text(words, x + 18, y, 10, ALIGN::start, ALIGN::center, text_color);
        x += 18 + canvas.text_width(words, 10) + 16;
    };
    // The swatches go through colour_of with a sample from each class, so they follow its colours,
    // but the ranges in the words are written by hand and must be kept in step with its bounds.
    key(colour_of(100), "100 %", 0);
    key(colour_of(95), "90 to 99.99 %", 0);
    key(colour_of(60), "50 to 90 %", 0);
    key(colour_of(10), "under 50 %", 0);
    key(colour_of(0), "no data", 0);
    key({}, "clipped samples", 1);
    key({}, "dead or stuck (one value 1 h or more)", 2);
    return finished(canvas, error);
}

}  // namespace vesk::qc

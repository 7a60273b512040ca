// A picture drawn through cairo: PNG, SVG or PDF by the output's extension
// from one drawing code, texts in DejaVu Sans with a record of every text
// drawn (cairo draws SVG text as outlines, so the record is how a program
// reads back what a picture says), the UTC time axis drawn on it, and the
// finished picture put in place by the tools' output rules.
#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>
#include <vector>

#include "colors.h"
#include "time_axis.h"

namespace vesk::plot {

enum class PICTURE_FORMAT { png, svg, pdf };

// The format an output's extension names (.png, .svg, .pdf, any case);
// false for any other.
bool picture_format_of(const std::string& path, PICTURE_FORMAT& format);

enum class ALIGN { start, center, end };

// A text as drawn: what it says, its font size and the box it covers in
// picture coordinates (top-left corner, width and height).
struct DRAWN_TEXT {
    std::string text;
    double size = 0;
    double x = 0, y = 0, width = 0, height = 0;
    bool bold = false;
};

class CANVAS {
public:
    // A white picture of width x height pixels (points in SVG and PDF).
    CANVAS(PICTURE_FORMAT format, int width, int height);
    ~CANVAS();
    CANVAS(const CANVAS&) = delete;
    CANVAS& operator=(const CANVAS&) = delete;

    // False when cairo could not make the picture (cairo_status_to_string
    // of it in `error`).
    bool ok(std::string& error) const;

    PICTURE_FORMAT format() const { return format_; }
    int width() const { return width_; }
    int height() const { return height_; }

    void fill_rectangle(double x, double y, double width, double height, COLOR color);
    void stroke_rectangle(double x, double y, double width, double height, COLOR color, double line_width);
    void line(double x0, double y0, double x1, double y1, COLOR color, double line_width);

    // A path built piece by piece and stroked once: thousands of segments
    // cost one drawing call.
    void move_to(double x, double y);
    void line_to(double x, double y);
    void stroke(COLOR color, double line_width);
    // A rectangle added to the path; filled with fill(). Pixel-wide
    // rectangles are how envelopes are drawn: cairo fills them far faster
    // than it strokes as many segments.
    void rectangle(double x, double y, double width, double height);
    void fill(COLOR color);

    // An image of `columns` x `rows` pixels (0x00RRGGBB, row after row from
    // the top) with its top-left corner at (x, y), one canvas pixel each:
    // how a spectrogram is drawn, one cell colour a pixel.
    void image(int x, int y, int columns, int rows, const std::vector<uint32_t>& pixels);

    // Drawing keeps inside the rectangle until unclip().
    void clip(double x, double y, double width, double height);
    void unclip();

    // The width and height a text takes at `size`.
    double text_width(const std::string& text, double size, bool bold = false);
    double text_height(double size);

    // Draws `text` with its box's `horizontal` edge or centre at x and its
    // `vertical` edge or centre at y (start = left / top); answers and
    // records the box it covers.
    DRAWN_TEXT text(const std::string& text, double x, double y, double size, ALIGN horizontal,
                    ALIGN vertical, COLOR color, bool bold = false);

    // Every text drawn so far, in drawing order.
    const std::vector<DRAWN_TEXT>& texts() const { return texts_; }

    // Finishes the picture and answers its bytes (a PNG, SVG or PDF file);
    // empty when cairo failed. Nothing can be drawn afterwards.
    std::string finish();

private:
    void set_font(double size, bool bold);

    PICTURE_FORMAT format_;
    int width_, height_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cairo_ = nullptr;
    std::string bytes_;  // what the SVG and PDF surfaces have written
    std::vector<DRAWN_TEXT> texts_;
};

// How a time axis is drawn.
struct AXIS_STYLE {
    double font_size = 11;
    double tick_length = 5;
    double minor_tick_length = 3;
    bool labels = true;  // the tick labels below the axis line, and the date note
    COLOR color{0.15, 0.15, 0.15};
};

// Ticks for an axis: as many labels as fit with room between them.
TICKS axis_ticks(CANVAS& canvas, const TIME_AXIS& axis, const AXIS_STYLE& style);

// Tick marks pointing up from y along the axis, and with style.labels their
// labels below y and the date the labels leave out, under the last label at
// the right end. Answers the lowest y a label reaches.
double draw_time_axis(CANVAS& canvas, const TIME_AXIS& axis, const TICKS& ticks, double y,
                      const AXIS_STYLE& style);

// Faint vertical lines at the major ticks, from y0 to y1.
void draw_time_grid(CANVAS& canvas, const TIME_AXIS& axis, const TICKS& ticks, double y0, double y1);

// Writes a finished picture to `path` by the tools' output rules: under a
// temporary name of its own in the same folder, created exclusively, then
// put in place; an existing file is replaced only with `force`, and never
// one that another run put there meanwhile without it. Interrupts wait
// until the file is whole and in place or removed. False with `error` set.
bool write_picture(const std::string& path, const std::string& bytes, bool force, std::string& error);

}  // namespace vesk::plot

// Drawing through cairo. PNG pictures are drawn on an image surface and
// encoded with libpng when finished; SVG and PDF surfaces write their bytes as they go,
// into memory, so that the file is written whole in one place.
#include "canvas.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <png.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "output_file.h"

namespace vesk::plot {

namespace {

// Draws pictures through cairo and returns them as encoded bytes. A CANVAS starts with white
// paper, and its drawing calls share one cairo context, so path, font and clip carry over from
// call to call. finish() gives the bytes, encoded by encode_png() for PNG or gathered by
// append_bytes() for SVG and PDF. The axis functions work on top of this: axis_ticks() chooses
// labels that fit, and the result goes to the functions that draw the axis and the grid.
// write_picture() then stores the bytes through an OUTPUT_FILE.
constexpr const char* font_family = "DejaVu Sans";

// `closure` is the canvas's own bytes_, so a canvas with an SVG or PDF surface must stay at its
// address while the surface lives.
cairo_status_t append_bytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The image surface as a PNG: 8-bit RGB rows, compressed lightly. A quick
// look is mostly white paper and thin lines, which any level packs small;
// cairo's own writer takes the default level, several times slower.
bool encode_png(cairo_surface_t* surface, std::string& bytes) {
    const int width = cairo_image_surface_get_width(surface), height = cairo_image_surface_get_height(surface);
    // Made before the jump point, so that an error of libpng leaves no
    // object half-destroyed.
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports errors of the later calls by jumping back to here, where both structures are
    // freed and the encoding fails.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(
        png, &bytes,
        [](png_structp writer, png_bytep data, png_size_t length) {
            static_cast<std::string*>(png_get_io_ptr(writer))->append(reinterpret_cast<const char*>(data), length);
        },
        nullptr);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 3);
    // Each byte is stored as its difference from the one above, so rows that repeat, such as blank
    // paper, turn into zeros that pack well.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_write_info(png, info);
    // Cairo's RGB24 pixels are 32-bit words 0x00RRGGBB.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        // Rows are `stride` bytes apart, which may be more than 4 * width.
        const unsigned char* pixels = data + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            uint32_t pixel;
            // Read as a whole word in the machine's byte order, so the shifts find the colours on
            // any machine: 0x00FF8000 gives 255, 128, 0.
            std::memcpy(&pixel, pixels + 4 * x, 4);
            row[3 * x] = static_cast<png_byte>(pixel >> 16);
            row[3 * x + 1] = static_cast<png_byte>(pixel >> 8);
            row[3 * x + 2] = static_cast<png_byte>(pixel);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

// Judges by the extension alone, in either case, so "day.PNG" is a PNG. `format` is left untouched
// when the answer is false.
bool picture_format_of(const std::string& path, PICTURE_FORMAT& format) {
    std::string extension = std::filesystem::path(path).extension().string();
    // The cast matters because std::tolower is undefined for negative char values.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension == ".png") format = PICTURE_FORMAT::png;
    else if (extension == ".svg") format = PICTURE_FORMAT::svg;
    else if (extension == ".pdf") format = PICTURE_FORMAT::pdf;
    else return false;
    return true;
}

CANVAS::CANVAS(PICTURE_FORMAT format, int width, int height)
    : format_(format), width_(width), height_(height) {
    switch (format) {
    case PICTURE_FORMAT::png:
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        break;
    case PICTURE_FORMAT::svg:
        surface_ = cairo_svg_surface_create_for_stream(append_bytes, &bytes_, width, height);
        break;
    case PICTURE_FORMAT::pdf:
        surface_ = cairo_pdf_surface_create_for_stream(append_bytes, &bytes_, width, height);
        break;
    }
    // If the surface could not be made, cairo returns a context in an error state whose drawing
    // calls do nothing; ok() reports it later.
    cairo_ = cairo_create(surface_);
    cairo_set_source_rgb(cairo_, 1, 1, 1);
    cairo_paint(cairo_);
    cairo_set_line_cap(cairo_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cairo_, CAIRO_LINE_JOIN_MITER);
}

CANVAS::~CANVAS() {
    cairo_destroy(cairo_);
    // Destroying an unfinished SVG or PDF surface can still write its end through append_bytes();
    // bytes_ is alive until this body is done.
    cairo_surface_destroy(surface_);
}

bool CANVAS::ok(std::string& error) const {
    // cairo keeps the first error of a surface or context, so one check after drawing covers the
    // calls before it.
    cairo_status_t status = cairo_surface_status(surface_);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_status(cairo_);
    if (status == CAIRO_STATUS_SUCCESS) return true;
    error = cairo_status_to_string(status);
    return false;
}

void CANVAS::fill_rectangle(double x, double y, double width, double height, COLOR color) {
    cairo_set_source_rgba(cairo_, color.red, color.green, color.blue, color.alpha);
    cairo_rectangle(cairo_, x, y, width, height);
    cairo_fill(cairo_);
}

void CANVAS::stroke_rectangle(double x, double y, double width, double height, COLOR color, double line_width) {
    cairo_rectangle(cairo_, x, y, width, height);
    stroke(color, line_width);
}

void CANVAS::line(double x0, double y0, double x1, double y1, COLOR color, double line_width) {
    // Adds to the current path, so a path still waiting from move_to() and line_to() would be
    // stroked along with this line.
    cairo_move_to(cairo_, x0, y0);
    cairo_line_to(cairo_, x1, y1);
    stroke(color, line_width);
}

void CANVAS::move_to(double x, double y) { cairo_move_to(cairo_, x, y); }

void CANVAS::image(int x, int y, int columns, int rows, const std::vector<uint32_t>& pixels) {
    // Draws nothing when the size is empty or there are too few pixels for it; the product is
    // taken in size_t to avoid int overflow.
    if (columns <= 0 || rows <= 0 || pixels.size() < static_cast<std::size_t>(columns) * rows) return;
    cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, columns, rows);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(image);
        return;
    }
    // cairo wants a flush before its pixels are touched directly and a dirty mark afterwards, or
    // it may draw from stale contents.
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // Copied row by row, since cairo's rows may be padded while those of `pixels` are not.
    for (int row = 0; row < rows; ++row)
        std::memcpy(data + static_cast<std::ptrdiff_t>(row) * stride, &pixels[static_cast<std::size_t>(row) * columns],
                    static_cast<std::size_t>(columns) * 4);
    cairo_surface_mark_dirty(image);
    cairo_save(cairo_);
    cairo_set_source_surface(cairo_, image, x, y);
    // Nearest keeps the pixels sharp where the output is scaled, instead of blending neighbours.
    cairo_pattern_set_filter(cairo_get_source(cairo_), CAIRO_FILTER_NEAREST);
    cairo_rectangle(cairo_, x, y, columns, rows);
    cairo_fill(cairo_);
    // Also drops the image as the source, so later drawing does not paint with it.
    cairo_restore(cairo_);
    cairo_surface_destroy(image);
}

void CANVAS::line_to(double x, double y) { cairo_line_to(cairo_, x, y); }

void CANVAS::stroke(COLOR color, double line_width) {
    cairo_set_source_rgba(cairo_, color.red, color.green, color.blue, color.alpha);
    cairo_set_line_width(cairo_, line_width);
    // Stroking uses up the path, so the next move_to() starts a fresh one. fill() does the same.
    cairo_stroke(cairo_);
}

void CANVAS::rectangle(double x, double y, double width, double height) {
    cairo_rectangle(cairo_, x, y, width, height);
}

void CANVAS::fill(COLOR color) {
    cairo_set_source_rgba(cairo_, color.red, color.green, color.blue, color.alpha);
    cairo_fill(cairo_);
}

void CANVAS::clip(double x, double y, double width, double height) {
    // The saved state is what unclip() restores, so the two must be paired. Colour, line width and
    // font set in between are undone as well.
    cairo_save(cairo_);
    cairo_rectangle(cairo_, x, y, width, height);
    cairo_clip(cairo_);
}

void CANVAS::unclip() { cairo_restore(cairo_); }

void CANVAS::set_font(double size, bool bold) {
    cairo_select_font_face(cairo_, font_family, CAIRO_FONT_SLANT_NORMAL,
                           bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo_, size);
}

double CANVAS::text_width(const std::string& text, double size, bool bold) {
    set_font(size, bold);
    cairo_text_extents_t extents;
    cairo_text_extents(cairo_, text.c_str(), &extents);
    // The advance, not the inked width, so that spaces at the ends count. Measuring leaves the
    // canvas set to this font.
    return extents.x_advance;
}

double CANVAS::text_height(double size) {
    set_font(size, false);
    cairo_font_extents_t extents;
    cairo_font_extents(cairo_, &extents);
    // Depends on the font and size, not on the letters, so texts of one size get equal heights.
    return extents.ascent + extents.descent;
}

DRAWN_TEXT CANVAS::text(const std::string& text, double x, double y, double size, ALIGN horizontal,
                        ALIGN vertical, COLOR color, bool bold) {
    set_font(size, bold);
    cairo_text_extents_t text_extents;
    cairo_text_extents(cairo_, text.c_str(), &text_extents);
    cairo_font_extents_t font_extents;
    cairo_font_extents(cairo_, &font_extents);

    // Starts at the anchor and is then moved to the top left corner: a text 40 wide centred on x =
    // 100 starts at 80.
    DRAWN_TEXT drawn{text, size, x, y, text_extents.x_advance, font_extents.ascent + font_extents.descent, bold};
    if (horizontal == ALIGN::center) drawn.x -= drawn.width / 2;
    if (horizontal == ALIGN::end) drawn.x -= drawn.width;
    if (vertical == ALIGN::center) drawn.y -= drawn.height / 2;
    if (vertical == ALIGN::end) drawn.y -= drawn.height;

    cairo_set_source_rgba(cairo_, color.red, color.green, color.blue, color.alpha);
    // cairo places text by its baseline, which lies one ascent below the top.
    cairo_move_to(cairo_, drawn.x, drawn.y + font_extents.ascent);
    cairo_show_text(cairo_, text.c_str());
    // Showing text leaves a current point behind it, from which a later line_to() would draw a
    // stray line.
    cairo_new_path(cairo_);
    texts_.push_back(drawn);
    return drawn;
}

std::string CANVAS::finish() {
    // Pending drawing must reach the pixels before encode_png() reads them directly.
    cairo_surface_flush(surface_);
    std::string error;
    if (format_ == PICTURE_FORMAT::png) {
        if (!ok(error) || !encode_png(surface_, bytes_)) return {};
    } else {
        // Writes the closing part of the SVG or PDF into bytes_, so it comes before both the check
        // and the return. Nothing can be drawn on the surface afterwards.
        cairo_surface_finish(surface_);
        if (!ok(error)) return {};
    }
    // An empty string means failure.
    return std::move(bytes_);
}

TICKS axis_ticks(CANVAS& canvas, const TIME_AXIS& axis, const AXIS_STYLE& style) {
    // Start from the room a short label needs, then fewer labels until the
    // widest of them fits with a gap of its own height on both sides.
    const double gap = 2 * canvas.text_height(style.font_size);
    const double length = axis.right - axis.left;
    // A length of 800 with a label 30 wide and a gap of 24 gives 14 labels to start with.
    int max_labels = std::max(2, static_cast<int>(length / (canvas.text_width("00:00", style.font_size) + gap)));
    for (;;) {
        TICKS ticks = time_ticks(axis.start_us, axis.end_us, max_labels);
        double widest = 0;
        for (const TICK& tick : ticks.major)
            widest = std::max(widest, canvas.text_width(tick.label, style.font_size));
        // The distance between two labelled ticks: one hour of a 24-hour axis 960 long gives 40.
        // The lower limit of 1 avoids division by zero on an empty span.
        const double room = static_cast<double>(ticks.step_us) / static_cast<double>(std::max<int64_t>(axis.span_us(), 1)) * length;
        // At two labels the search ends, whether or not they fit.
        if (room >= widest + gap || max_labels <= 2) return ticks;
        // Goes below the number of ticks received as well as the limit: with a limit of 14 that
        // gave 9 ticks, the next limit is 8. Trying 13 might only give the same ticks again. The
        // limit falls each time, so the loop ends.
        max_labels = std::min(max_labels - 1, static_cast<int>(ticks.major.size()) - 1);
    }
}

double draw_time_axis(CANVAS& canvas, const TIME_AXIS& axis, const TICKS& ticks, double y,
                      const AXIS_STYLE& style) {
    for (const TICK& tick : ticks.major) {
        const double x = std::round(axis.x(tick.time_us)) + 0.5;
        canvas.line(x, y, x, y - style.tick_length, style.color, 1);
    }
    for (int64_t time : ticks.minor) {
        const double x = std::round(axis.x(time)) + 0.5;
        canvas.line(x, y, x, y - style.minor_tick_length, style.color, 1);
    }
    if (!style.labels) return y;
    const double label_top = y + style.tick_length * 0.6;
    double bottom = y;
    for (const TICK& tick : ticks.major) {
        // Centred under its tick, but kept inside the picture.
        const double half = canvas.text_width(tick.label, style.font_size) / 2;
        // On a canvas 800 wide, a label 30 wide has its centre kept between 16 and 784, so an end
        // label may sit beside its tick.
        const double x = std::clamp(axis.x(tick.time_us), half + 1, canvas.width() - half - 1);
        const DRAWN_TEXT drawn =
            canvas.text(tick.label, x, label_top, style.font_size, ALIGN::center, ALIGN::start, style.color);
        bottom = std::max(bottom, drawn.y + drawn.height);
    }
    // The time scale, and the date when no label gives it.
    const std::string note = ticks.date.empty() ? "UTC" : ticks.date + " UTC";
    // Set under the lowest label and flush with the axis's right end. The bottom of this text is
    // returned, so the caller knows where free space begins.
    const DRAWN_TEXT drawn =
        canvas.text(note, axis.right, bottom + 2, style.font_size, ALIGN::end, ALIGN::start, style.color);
    bottom = drawn.y + drawn.height;
    return bottom;
}

void draw_time_grid(CANVAS& canvas, const TIME_AXIS& axis, const TICKS& ticks, double y0, double y1) {
    for (const TICK& tick : ticks.major) {
        // Rounded as in draw_time_axis(), so that grid lines meet their ticks exactly.
        const double x = std::round(axis.x(tick.time_us)) + 0.5;
        canvas.line(x, y0, x, y1, COLOR{0.85, 0.85, 0.85}, 1);
    }
}

bool write_picture(const std::string& path, const std::string& bytes, bool force, std::string& error) {
    // An interrupt waits until the file is whole and in place, or removed.
    sigset_t interrupts, previous;
    sigemptyset(&interrupts);
    sigaddset(&interrupts, SIGINT);
    sigaddset(&interrupts, SIGTERM);
    sigaddset(&interrupts, SIGHUP);
    // Blocks the signals for this thread only; one sent to it meanwhile stays pending until the
    // mask is restored.
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous);

    tool::OUTPUT_FILE file;
    bool written = false;
    if (!file.create(path, error)) {
        error = "cannot be created: " + error;
    } else if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream()) != bytes.size()) {
        // The message is built before discard(), which could change errno.
        error = "cannot be written: " + std::string(std::strerror(errno));
        file.discard();
    } else {
        // Also catches write errors that show only when the buffer is flushed on closing.
        switch (file.put_in_place(force, error)) {
            case tool::OUTPUT_FILE::PLACING::placed: written = true; break;
            case tool::OUTPUT_FILE::PLACING::exists: error = "exists (use --force to overwrite)"; break;
            case tool::OUTPUT_FILE::PLACING::failed: error = "cannot be put in place: " + error; break;
        }
    }
    // Restores the caller's mask instead of unblocking, so signals it had blocked stay blocked. A
    // pending one may act right here, when no temporary file is left.
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    return written;
}

}  // namespace vesk::plot

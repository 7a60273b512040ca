// A PNG read back through cairo, for the tests that look at the pixels of
// the pictures (Linux, where cairo is).
#pragma once

#include <cairo.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "colors.h"

namespace vesk::test {

class PNG_PIXELS {
public:
    explicit PNG_PIXELS(const std::string& png) : bytes_(png) {
        surface_ = cairo_image_surface_create_from_png_stream(&PNG_PIXELS::read, this);
    }
    ~PNG_PIXELS() { cairo_surface_destroy(surface_); }
    PNG_PIXELS(const PNG_PIXELS&) = delete;
    PNG_PIXELS& operator=(const PNG_PIXELS&) = delete;

    bool ok() const { return cairo_surface_status(surface_) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(surface_); }
    int height() const { return cairo_image_surface_get_height(surface_); }
    // 0xRRGGBB of the pixel that holds (x, y)
    uint32_t at(double x, double y) const {
        cairo_surface_flush(surface_);
        const unsigned char* row = cairo_image_surface_get_data(surface_) +
                                   static_cast<std::ptrdiff_t>(y) * cairo_image_surface_get_stride(surface_);
        uint32_t pixel;
        std::memcpy(&pixel, row + 4 * static_cast<std::ptrdiff_t>(x), 4);
        return pixel & 0xFFFFFF;
    }
    bool dark(int x, int y) const {
        const uint32_t p = at(x, y);
        return (p >> 16 & 0xFF) < 100 && (p >> 8 & 0xFF) < 100 && (p & 0xFF) < 100;
    }
    // The first and last rows of column x from y0 to y1 holding a dark
    // pixel; -1 when none.
    std::pair<int, int> dark_span(int x, int y0, int y1) const {
        int first = -1, last = -1;
        for (int y = y0; y <= y1; ++y)
            if (dark(x, y)) {
                if (first < 0) first = y;
                last = y;
            }
        return {first, last};
    }

private:
    static cairo_status_t read(void* closure, unsigned char* data, unsigned int length) {
        auto* self = static_cast<PNG_PIXELS*>(closure);
        if (self->at_ + length > self->bytes_.size()) return CAIRO_STATUS_READ_ERROR;
        std::memcpy(data, self->bytes_.data() + self->at_, length);
        self->at_ += length;
        return CAIRO_STATUS_SUCCESS;
    }
    std::string bytes_;
    std::size_t at_ = 0;
    cairo_surface_t* surface_ = nullptr;
};

// The bytes of a file (a PNG a command wrote); empty when it cannot be read.
inline std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// 0xRRGGBB of a picture colour.
inline uint32_t rgb(plot::COLOR color) {
    const auto byte = [](double v) { return static_cast<uint32_t>(std::lround(v * 255)); };
    return byte(color.red) << 16 | byte(color.green) << 8 | byte(color.blue);
}

// Whether two colours agree within a little rounding.
inline bool near(uint32_t a, uint32_t b) {
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)) > 2) return false;
    return true;
}

}  // namespace vesk::test

// The pictures' colours, apart from the canvas that draws them, so that
// what names them (the page's interface) needs no drawing library.
#pragma once

namespace vesk::plot {

struct COLOR {
    double red = 0, green = 0, blue = 0, alpha = 1;
};

// Colours shared by the pictures.
inline constexpr COLOR trace_color{0, 0, 0};
inline constexpr COLOR frame_color{0.25, 0.25, 0.25};
inline constexpr COLOR gap_color{0.86, 0.86, 0.86};
inline constexpr COLOR overlap_color{1.0, 0.76, 0.5};
inline constexpr COLOR questionable_color{1.0, 0.93, 0.55};
inline constexpr COLOR cut_color{0.8, 0, 0};
inline constexpr COLOR text_color{0.1, 0.1, 0.1};

}  // namespace vesk::plot

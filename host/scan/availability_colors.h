// The colours of the availability picture, for its legend, for the page
// that draws the same rows and for the tests that read its pixels.
#pragma once

#include "colors.h"

namespace vesk::scan::availability_color {

constexpr plot::COLOR data{0.19, 0.42, 0.69};
constexpr plot::COLOR questionable{0.96, 0.66, 0.13};
constexpr plot::COLOR past_reach{0.62, 0.50, 0.78};
constexpr plot::COLOR damaged{0.55, 0.12, 0.47};
constexpr plot::COLOR gap{0.86, 0.08, 0.08};
constexpr plot::COLOR overlap{0.20, 0.20, 0.20};

}  // namespace vesk::scan::availability_color

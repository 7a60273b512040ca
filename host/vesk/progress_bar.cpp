// The commands' progress bar.
#include "progress_bar.h"

#include <algorithm>
#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vesk::tool {

namespace {

// Draws a progress line on stderr, for terminals alone: the constructor asks once whether stderr
// is one, draw() rewrites the line after a carriage return, and clear() blanks it if anything was
// drawn.
bool stderr_is_terminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stderr)) != 0;
#else
    return isatty(fileno(stderr)) != 0;
#endif
}

}  // namespace

PROGRESS_BAR::PROGRESS_BAR(std::string unit, int64_t scale)
    : unit_(std::move(unit)), scale_(std::max<int64_t>(scale, 1)), terminal_(stderr_is_terminal()) {}

void PROGRESS_BAR::draw(int64_t done, int64_t total) {
    if (!terminal_ || total <= 0) return;
    if (std::chrono::steady_clock::now() - started_ < std::chrono::milliseconds(500)) return;
    // Capped at 1 so that the count of dots cannot go negative, which printf would take as no
    // limit. For 400 of 1000, part is 0.4: 12 hashes, 18 dots, 40%.
    const double part = std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
    const int width = 30;
    const int filled = static_cast<int>(part * width);
    std::fprintf(stderr, "\r[%.*s%.*s] %3d%%  %lld of %lld %s", filled, "##############################",
                 width - filled, "..............................", static_cast<int>(part * 100),
                 static_cast<long long>(done / scale_), static_cast<long long>(total / scale_), unit_.c_str());
    std::fflush(stderr);
    shown_ = true;
}

void PROGRESS_BAR::clear() {
    if (shown_) std::fprintf(stderr, "\r%70s\r", "");
    shown_ = false;
}

}  // namespace vesk::tool

// The progress bar the long commands draw on stderr when it is a terminal:
// "[######........] 40%  400 of 1000 MB", redrawn in place, wiped at the end.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace vesk::tool {

class PROGRESS_BAR {
public:
    // Counts are shown divided by `scale`, followed by `unit` ("MB", "files").
    PROGRESS_BAR(std::string unit, int64_t scale);
    ~PROGRESS_BAR() { clear(); }
    PROGRESS_BAR(const PROGRESS_BAR&) = delete;
    PROGRESS_BAR& operator=(const PROGRESS_BAR&) = delete;

    // Drawn only on a terminal, and once the work has taken half a second.
    void draw(int64_t done, int64_t total);
    void clear();

private:
    std::string unit_;
    int64_t scale_;
    bool terminal_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace vesk::tool

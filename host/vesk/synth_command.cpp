// Writing synthetic recordings.
#include "synth_command.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vesk::tool {

bool parse_seconds(const std::string& text, int64_t& nanoseconds) {
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++at;
    int64_t whole = 0;
    std::size_t digits = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
        if (whole > 9000000000) return false;  // past what 64-bit nanoseconds hold
        whole = whole * 10 + (text[at] - '0');
    }
    int64_t fraction = 0;
    int64_t scale = 100000000;
    if (at < text.size() && text[at] == '.') {
        for (++at; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at, ++digits) {
            fraction += (text[at] - '0') * scale;
            scale /= 10;
        }
    }
    if (digits == 0 || at != text.size()) return false;
    nanoseconds = whole * 1000000000 + fraction;
    if (negative) nanoseconds = -nanoseconds;
    return true;
}

int run_synth(const SYNTH& synth, const std::string& path) {
    if (!write_synthetic(path, synth)) {
        std::fprintf(stderr, "vesk: %s: cannot be written: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace vesk::tool

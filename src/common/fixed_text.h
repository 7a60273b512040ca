// Fixed texts: fields of N 8-bit characters, padded on the right with spaces.
// Only the space counts as a blank; NUL, tab and every other byte are ordinary
// characters.
#pragma once

#include <cstddef>
#include <cstring>

namespace vesk {

constexpr char blank = ' ';

// The position of the last character that is not a space (0 when all are).
inline std::size_t trimmed_length(const char* text, std::size_t length) {
    while (length > 0 && text[length - 1] == blank) --length;
    return length;
}

inline void fill_blanks(char* text, std::size_t length) {
    std::memset(text, blank, length);
}

// Copies a text of any length into a fixed text: cut to its length, or padded.
inline void set_fixed_text(char* target, std::size_t target_length,
                           const char* source, std::size_t source_length) {
    const std::size_t kept = source_length < target_length ? source_length : target_length;
    if (kept > 0) std::memcpy(target, source, kept);
    std::memset(target + kept, blank, target_length - kept);
}

}  // namespace vesk

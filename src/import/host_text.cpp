// Text exchange with the host and progress reporting.
#include "import/host_text.h"

#include <algorithm>
#include <cstring>

#include "common/fixed_text.h"

namespace vesk {

// Writes no NUL: a source that fills the target leaves no end mark, so callers measure the result
// with trimmed_length. "ab" into five characters gives "ab" and three blanks.
void copy_c_string(const char* source, char* target, std::size_t length) {
    fill_blanks(target, length);
    if (source == nullptr) return;
    const std::size_t limit = std::min(length, longest_source);
    for (std::size_t i = 0; i < limit && source[i] != '\0'; ++i) target[i] = source[i];
}

void copy_c_string_at(const char* const* array, int32_t count, int32_t index, char* target,
                      std::size_t length) {
    // The test comes before the array is touched. With count 3, index 3 reads array[2], while 0
    // and 4 give blanks.
    const bool inside = array != nullptr && index >= 1 && index <= count;
    copy_c_string(inside ? array[index - 1] : nullptr, target, length);
}

void register_progress(PROGRESS& progress, progress_fn callback, void* user) {
    // Cleared first, so a null callback switches reporting off even though the old pointers stay
    // in place.
    progress.enabled = 0;
    if (callback == nullptr) return;
    progress.callback = callback;
    progress.user = user;
    progress.enabled = -1;
}

void forget_progress(PROGRESS& progress) {
    progress.callback = nullptr;
    progress.user = nullptr;
    progress.enabled = 0;
}

// With no callback the answer is true, so the batch runs on.
bool report_progress(PROGRESS& progress, int32_t number, const char* text, std::size_t length) {
    if (progress.enabled == 0 || progress.callback == nullptr) return true;
    // The NUL always fits: a longer text is cut to leave room for it.
    const std::size_t kept = std::min(trimmed_length(text, length), progress_text_length - 1);
    // The text needs no NUL of its own; only its measured length is copied.
    std::memcpy(progress.text, text, kept);
    progress.text[kept] = '\0';
    fill_blanks(progress.text + kept + 1, progress_text_length - kept - 1);
    return progress.callback(number, progress.text, progress.user) == 0;
}

}  // namespace vesk

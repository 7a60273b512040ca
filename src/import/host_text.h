// Texts across the border with the host, which speaks NUL-terminated texts,
// and the progress callback through which the host hears of every converted
// file and can stop the batch.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/abi.h"

namespace vesk {

// The host's progress callback: the file's 1-based number in the request, its
// answer as a NUL-terminated text, and the host's own value back. Any answer
// but 0 stops the batch.
using progress_fn = int32_t(QTW_CDECL*)(int32_t number, const char* text, void* user);

constexpr std::size_t progress_text_length = 512;
constexpr std::size_t longest_source = 4096;

struct PROGRESS {
    progress_fn callback = nullptr;
    void* user = nullptr;
    int32_t enabled = 0;  // -1 while a callback is registered for the import
    char text[progress_text_length]{};
};

// A NUL-terminated source into a fixed text of `length` characters: all
// blanks, then the source up to its NUL, at most min(length, 4096)
// characters. A null source gives all blanks.
void copy_c_string(const char* source, char* target, std::size_t length);

// Entry `index` (1-based) of an array of `count` text pointers; a null array
// or an index outside it counts as a null entry.
void copy_c_string_at(const char* const* array, int32_t count, int32_t index, char* target,
                      std::size_t length);

// Replaces the registration at the start of an import; a null callback leaves
// the import without one.
void register_progress(PROGRESS& progress, progress_fn callback, void* user);
void forget_progress(PROGRESS& progress);

// Hands the fixed text without its trailing blanks to the registered
// callback; answers false when the callback says stop.
bool report_progress(PROGRESS& progress, int32_t number, const char* text, std::size_t length);

}  // namespace vesk

// The last guard of every command: an exception that escapes it (memory
// running out, a library's own error) ends the program with one line on
// stderr and exit status 1, never with an abort.
#pragma once

#include <functional>

namespace vesk::tool {

// Runs `command` and answers its exit status, or 1 after printing
// "vesk: <what went wrong>" when it throws.
int run_guarded(const std::function<int()>& command);

}  // namespace vesk::tool

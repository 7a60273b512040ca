// Exceptions that escape a command, as one line.
#include "guarded_run.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

namespace vesk::tool {

namespace {

// Turns whatever a command throws into one stderr line and status 1, flattening line breaks on the
// way: "a\nb" prints as "vesk: a b".
int fail(std::string text) {
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    std::fprintf(stderr, "vesk: %s\n", text.c_str());
    std::fflush(stderr);
    return 1;
}

}  // namespace

int run_guarded(const std::function<int()>& command) {
    try {
        return command();
    } catch (const std::bad_alloc&) {
        // Must stay ahead of std::exception, its base class, which would otherwise catch it first.
        return fail("out of memory");
    } catch (const std::exception& e) {
        return fail(e.what());
    } catch (...) {
        return fail("stopped by an unknown error");
    }
}

}  // namespace vesk::tool

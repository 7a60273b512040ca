// Files named relative to the paths served.
#include "served_names.h"

#include <string_view>

namespace vesk::serve {

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

std::string_view without_trailing_separators(std::string_view text) {
    while (!text.empty() && is_separator(text.back())) text.remove_suffix(1);
    return text;
}

// What follows the last separator, those it ends with aside; a path of
// separators alone (a root) stays as it is.
std::string last_name(std::string_view path) {
    const std::string_view trimmed = without_trailing_separators(path);
    if (trimmed.empty()) return std::string(path);
    const std::size_t cut = trimmed.find_last_of("/\\");
    return std::string(cut == std::string_view::npos ? trimmed : trimmed.substr(cut + 1));
}

}  // namespace

std::string served_name(const std::vector<std::string>& paths, const std::string& path) {
    const std::string_view file = path;
    for (const std::string& served : paths) {
        if (served.empty()) continue;
        // A folder given as "/" keeps no name before its separator.
        const std::string_view folder = without_trailing_separators(served);
        if (file.substr(0, folder.size()) != folder) continue;
        std::string_view rest = file.substr(folder.size());
        if (!rest.empty() && !is_separator(rest.front())) continue;  // "camp" holds nothing of "campaign/"
        while (!rest.empty() && is_separator(rest.front())) rest.remove_prefix(1);
        if (rest.empty()) return last_name(path);  // the path served itself
        return std::string(rest);
    }
    return last_name(path);
}

}  // namespace vesk::serve

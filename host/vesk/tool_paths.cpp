// The tool's paths, from the system and for the plug-in.
#include "tool_paths.h"

#include "plugin_library.h"
#include "system_path.h"

#if defined(_WIN32)
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace vesk::tool {

namespace fs = std::filesystem;

#if defined(_WIN32)

namespace {

// Carries paths between the tool's text, the system's native form and the 8-bit host text the
// plug-in takes, with one set of definitions for Windows and another for other systems.
// plugin_file_name_for runs the whole chain: plugin_reachable_path makes the path full and looks
// for a spelling the host interface can carry, then to_host_text converts it. An empty string
// means the path was refused. Nothing is kept between calls.
std::wstring full_wide_path(const std::wstring& path) {
    const DWORD length = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (length == 0) return path;
    std::wstring full(length, L'\0');
    const DWORD used = GetFullPathNameW(path.c_str(), length, full.data(), nullptr);
    // The sizing call counts the terminator and the filling call does not: "C:\a" gives 5, then 4.
    // A second result that is not smaller means the buffer was not filled, so the text is emptied
    // and the caller gets its own path back.
    full.resize(used < length ? used : 0);
    return full.empty() ? path : full;
}

}  // namespace

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(utf8_text(wide[i]));
    // The pointers and the strings share one block, so a single LocalFree releases both, and only
    // after every argument has been copied.
    LocalFree(wide);
    return arguments;
}

fs::path file_path(const std::string& text) { return fs::path(wide_text(text)); }

std::string path_text(const fs::path& path) { return utf8_text(path.wstring()); }

std::string plugin_beside_tool() {
    std::wstring self(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    // A cut name is reported as a length equal to the buffer size, so that counts as failure too.
    // The bare file name is then the answer, without a folder.
    if (length == 0 || length >= self.size()) return plugin_file_name();
    self.resize(length);
    return path_text(fs::path(self).parent_path() / plugin_file_name());
}

bool to_host_text(const std::string& text, std::string& host) {
    bool exact = false;
    host = code_page_text(wide_text(text), CP_ACP, &exact);
    return exact;
}

std::string from_host_text(const std::string& host) { return utf8_text(wide_text(host, CP_ACP)); }

std::string plugin_reachable_path(const std::string& path, std::string& error) {
    const std::wstring full = full_wide_path(wide_text(path));
    bool exact = false;
    // Only `exact` is wanted here; the converted text is dropped because the result goes back as
    // UTF-8.
    code_page_text(full, CP_ACP, &exact);
    if (exact) return utf8_text(full);

    std::wstring short_path(32768, L'\0');
    const DWORD length = GetShortPathNameW(full.c_str(), short_path.data(), static_cast<DWORD>(short_path.size()));
    if (length > 0 && length < short_path.size()) {
        short_path.resize(length);
        // Tested again because a volume without short names can hand back the long name, which the
        // code page still cannot spell.
        code_page_text(short_path, CP_ACP, &exact);
        if (exact) return utf8_text(short_path);
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND) {
        error = "cannot be read: no such file";
        return "";
    }
    error = "the host interface cannot name this file: code page " + std::to_string(GetACP()) +
            " cannot spell its path and the volume gives it no short name";
    return "";
}

#else

std::vector<std::string> program_arguments(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

fs::path file_path(const std::string& text) { return fs::path(text); }

std::string path_text(const fs::path& path) { return path.string(); }

std::string plugin_beside_tool() {
    std::string self(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
    if (length <= 0) return plugin_file_name();
    // readlink writes no terminator, so its count alone sets the length.
    self.resize(static_cast<std::size_t>(length));
    return (fs::path(self).parent_path() / plugin_file_name()).string();
}

bool to_host_text(const std::string& text, std::string& host) {
    host = text;
    return true;
}

std::string from_host_text(const std::string& host) { return host; }

std::string plugin_reachable_path(const std::string& path, std::string& error) {
    std::error_code ignored;
    // Works on the text alone: "/data/x/../a.001" becomes "/data/a.001" without following links or
    // needing the file to exist.
    const std::string full = fs::absolute(path, ignored).lexically_normal().string();
    // The plug-in's file layer reads every backslash as a folder separator.
    if (full.find('\\') != std::string::npos) {
        error = "the host interface cannot name this file: its path holds a backslash, which the plug-in "
                "reads as a folder separator";
        return "";
    }
    return full;
}

#endif

std::string plugin_file_name_for(const std::string& path, std::string& error) {
    const std::string reachable = plugin_reachable_path(path, error);
    std::string host;
    if (reachable.empty() || !to_host_text(reachable, host)) return "";
    return host;
}

}  // namespace vesk::tool

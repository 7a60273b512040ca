// The tool's own folder, from the system.
#include "tool_paths.h"

#include <filesystem>

#include "plugin_library.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace vesk::tool {

std::string plugin_beside_tool() {
    std::string self(4096, '\0');
#if defined(_WIN32)
    const DWORD length = GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()));
#else
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size());
#endif
    if (length <= 0) return plugin_file_name();
    self.resize(static_cast<std::size_t>(length));
    return (std::filesystem::path(self).parent_path() / plugin_file_name()).string();
}

}  // namespace vesk::tool

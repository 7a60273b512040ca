// File stamps: stat on POSIX, the file's attributes on Windows (100 ns
// times, so both give the same microseconds for the same file).
#include "file_stamp.h"

#if defined(_WIN32)
#include <windows.h>

#include "system_path.h"
#else
#include <sys/stat.h>
#endif

namespace vesk::tool {

#if defined(_WIN32)

FILE_STAMP file_stamp(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) return {};
    // FILETIME counts 100 ns from 1601-01-01; 11644473600 s lie before 1970.
    const uint64_t ticks =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    const int64_t size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    return {size, static_cast<int64_t>(ticks / 10) - INT64_C(11644473600000000)};
}

#else

FILE_STAMP file_stamp(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    return {static_cast<int64_t>(status.st_size),
            static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000 + status.st_mtim.tv_nsec / 1000};
}

#endif

}  // namespace vesk::tool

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

// A path whose attributes can't be read gives a value-initialized stamp and no error. Folders
// aren't refused here, unlike in file_identity.
FILE_STAMP file_stamp(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data)) return {};
    // FILETIME counts 100 ns from 1601-01-01; 11644473600 s lie before 1970.
    const uint64_t ticks =
        (static_cast<uint64_t>(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // Windows gives the size in two 32-bit halves: high 1 and low 0 make 4294967296 bytes.
    const int64_t size = static_cast<int64_t>((static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow);
    // Ten ticks make a microsecond, so the division drops the last digit: 116444736000000019 ticks
    // give 1.
    return {size, static_cast<int64_t>(ticks / 10) - INT64_C(11644473600000000)};
}

#else

FILE_STAMP file_stamp(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return {};
    // Whole microseconds, the nanoseconds cut rather than rounded: 5 s and 1999 ns give 5000001.
    return {static_cast<int64_t>(status.st_size),
            static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000 + status.st_mtim.tv_nsec / 1000};
}

#endif

#if defined(_WIN32)

namespace {

// The epoch is subtracted before scaling, as the raw tick count times 100 would overflow 64 bits.
// 116444736010000000 ticks give 1000000000.
int64_t unix_ns(LARGE_INTEGER ticks) {
    // 100 ns from 1601-01-01; 11644473600 s lie before 1970.
    return (static_cast<int64_t>(ticks.QuadPart) - INT64_C(116444736000000000)) * 100;
}

FILE_IDENTITY identity_of(const std::string& path, bool folder) {
    FILE_IDENTITY identity;
    // Asks for attributes only and shares everything, so that a recording still being written can
    // be opened. Windows opens a folder only with the backup flag.
    const HANDLE file = CreateFileW(system_path(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    folder ? FILE_FLAG_BACKUP_SEMANTICS : FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return identity;
    BY_HANDLE_FILE_INFORMATION information{};
    FILE_BASIC_INFO basic{};
    // Fields are filled only when both queries succeed and the kind matches; otherwise the
    // identity stays as constructed. The handle is closed either way.
    if (GetFileInformationByHandle(file, &information) &&
        GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) &&
        ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) == folder) {
        identity.exists = true;
        identity.size = static_cast<int64_t>((static_cast<uint64_t>(information.nFileSizeHigh) << 32) |
                                             information.nFileSizeLow);
        identity.modified_ns = unix_ns(basic.LastWriteTime);
        identity.changed_ns = unix_ns(basic.ChangeTime);
        identity.file_number =
            (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
        identity.volume = information.dwVolumeSerialNumber;
    }
    CloseHandle(file);
    return identity;
}

}  // namespace

#else

namespace {

FILE_IDENTITY identity_of(const std::string& path, bool folder) {
    FILE_IDENTITY identity;
    struct stat status {};
    // stat follows symbolic links, so a link is judged by its target.
    if (::stat(path.c_str(), &status) != 0 || !(folder ? S_ISDIR(status.st_mode) : S_ISREG(status.st_mode)))
        return identity;
    identity.exists = true;
    identity.size = static_cast<int64_t>(status.st_size);
    identity.modified_ns = static_cast<int64_t>(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
    // The status change time also moves when a program sets the modification time back, which
    // modified_ns alone would not show.
    identity.changed_ns = static_cast<int64_t>(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
    // Inode numbers are unique only within one device, so compare this together with volume.
    identity.file_number = static_cast<uint64_t>(status.st_ino);
    identity.volume = static_cast<uint64_t>(status.st_dev);
    return identity;
}

}  // namespace

#endif

FILE_IDENTITY file_identity(const std::string& path) { return identity_of(path, false); }

FILE_IDENTITY folder_identity(const std::string& path) { return identity_of(path, true); }

}  // namespace vesk::tool

// The file layer over the Windows API or POSIX.
#include "recording/file_access.h"

#include <algorithm>
#include <string>

#include "recording/vesk_format.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vesk {

#if defined(_WIN32)

bool RECORDING_FILE::open(std::string_view path, REACH reach) {
    close();
    const std::string name(path);
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileSizeEx(handle, &size)) {
        CloseHandle(handle);
        return false;
    }
    handle_ = handle;
    size_ = reach == REACH::plugin ? std::min<int64_t>(size.QuadPart, last_position) : size.QuadPart;
    reach_ = reach;
    next_offset_ = 0;
    file_pointer_ = 0;
    return true;
}

void RECORDING_FILE::close() {
    if (handle_ != nullptr) CloseHandle(static_cast<HANDLE>(handle_));
    handle_ = nullptr;
}

bool RECORDING_FILE::read_offset(int64_t offset, void* buffer, std::size_t count) {
    // Plain reads from the file pointer, which is moved only when a read
    // does not follow the previous one: cheaper than reads at an offset.
    if (offset != file_pointer_) {
        LARGE_INTEGER to;
        to.QuadPart = offset;
        if (!SetFilePointerEx(static_cast<HANDLE>(handle_), to, nullptr, FILE_BEGIN)) return false;
        file_pointer_ = offset;
    }
    auto* bytes = static_cast<char*>(buffer);
    while (count > 0) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(count, 1u << 30));
        DWORD got = 0;
        const BOOL read = ReadFile(static_cast<HANDLE>(handle_), bytes, chunk, &got, nullptr);
        file_pointer_ += got;
        if (!read || got == 0) return false;
        bytes += got;
        count -= got;
    }
    return true;
}

#else

bool RECORDING_FILE::open(std::string_view path, REACH reach) {
    close();
    std::string name(path);
    std::replace(name.begin(), name.end(), '\\', '/');
    // Non-blocking, so that a named pipe cannot hold the open; it is refused
    // below as not a regular file.
    const int descriptor = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (descriptor < 0) return false;
    struct stat status;
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        ::close(descriptor);
        return false;
    }
    descriptor_ = descriptor;
    size_ = reach == REACH::plugin ? std::min<int64_t>(status.st_size, last_position) : status.st_size;
    reach_ = reach;
    next_offset_ = 0;
    return true;
}

void RECORDING_FILE::close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
}

bool RECORDING_FILE::read_offset(int64_t offset, void* buffer, std::size_t count) {
    auto* bytes = static_cast<char*>(buffer);
    while (count > 0) {
        const ssize_t got = pread(descriptor_, bytes, std::min<std::size_t>(count, 1u << 30), offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        offset += got;
        count -= static_cast<std::size_t>(got);
    }
    return true;
}

#endif

bool RECORDING_FILE::read_at(int64_t position, void* buffer, std::size_t count) {
    if (position < 1) return false;
    next_offset_ = position - 1;
    return read_next(buffer, count);
}

bool RECORDING_FILE::read_next(void* buffer, std::size_t count) {
    // Bytes past the reachable size count as missing, as at the end of the file.
    if (count > static_cast<uint64_t>(size_ - std::min(next_offset_, size_))) return false;
    if (!read_offset(next_offset_, buffer, count)) return false;
    next_offset_ += static_cast<int64_t>(count);
    return true;
}

}  // namespace vesk

// Read-only access to a recording: open an existing file as bytes, read a run
// of bytes at a 1-based position or right after the previous read, close.
// A read that cannot deliver every byte asked for fails. The plug-in reaches
// only the first 2,147,483,647 bytes of a file (the host's 32-bit
// positions); the tools open files whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vesk {

// How much of a file its positions reach.
enum class REACH {
    plugin,      // the first 2,147,483,647 bytes
    whole_file,  // every byte, at 64-bit positions
};

class RECORDING_FILE {
public:
    RECORDING_FILE() = default;
    RECORDING_FILE(const RECORDING_FILE&) = delete;
    RECORDING_FILE& operator=(const RECORDING_FILE&) = delete;
    ~RECORDING_FILE() { close(); }

    // Opens an existing regular file for reading. Paths use backslashes as
    // the host's do; on Linux they are read as slashes. Anything but a
    // regular file is refused without waiting on it (a named pipe, a device,
    // a folder).
    bool open(std::string_view path, REACH reach = REACH::plugin);
    void close();

    // Bytes of the file that positions can reach.
    int64_t size() const { return size_; }
    REACH reach() const { return reach_; }

    bool read_at(int64_t position, void* buffer, std::size_t count);
    bool read_next(void* buffer, std::size_t count);

private:
    bool read_offset(int64_t offset, void* buffer, std::size_t count);

#if defined(_WIN32)
    void* handle_ = nullptr;
    int64_t file_pointer_ = 0;  // where the system's file pointer is
#else
    int descriptor_ = -1;
#endif
    int64_t size_ = 0;
    int64_t next_offset_ = 0;
    REACH reach_ = REACH::plugin;
};

}  // namespace vesk

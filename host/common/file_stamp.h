// A file's size and modification time, for telling when a file changed
// and since when; and what else tells a changed file from the same one:
// the time of its last change of any kind, and which file of which volume
// it is.
#pragma once

#include <cstdint>
#include <string>

namespace vesk::tool {

struct FILE_STAMP {
    int64_t size = -1;
    int64_t modified_us = -1;  // microseconds since 1970-01-01 00:00:00 UTC
    bool operator==(const FILE_STAMP&) const = default;
};

// The stamp of the file at the UTF-8 `path`; -1 and -1 when it cannot be
// looked at.
FILE_STAMP file_stamp(const std::string& path);

// What tells whether a file is still the one looked at before: a file
// replaced (a new file in its place) has another file number; one
// rewritten in place has another change time, even where its size and
// modification time were put back.
struct FILE_IDENTITY {
    bool exists = false;
    int64_t size = 0;
    int64_t modified_ns = 0;  // nanoseconds since 1970-01-01 00:00:00 UTC
    int64_t changed_ns = 0;   // the inode's change time; on Windows the change time
    uint64_t file_number = 0; // the inode; on Windows the file index
    uint64_t volume = 0;      // the device; on Windows the volume's serial number
    bool operator==(const FILE_IDENTITY&) const = default;
};

// The identity of the regular file at the UTF-8 `path` (links followed);
// exists is false when it cannot be looked at or is no regular file.
FILE_IDENTITY file_identity(const std::string& path);

// The same of the folder at `path`: its modification time changes when an
// entry is made, removed or renamed in it.
FILE_IDENTITY folder_identity(const std::string& path);

}  // namespace vesk::tool

// A file's size and modification time, for telling when a file changed
// and since when.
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

}  // namespace vesk::tool

// Whether a file that passes the plug-in's file filter is a recording at
// all. An SDS day file ends in its day of the year (.001 to .366), so a
// miniSEED archive kept beside the recordings passes the filter; a file
// whose first 80 bytes are no block head is not a recording, and is never
// made a station of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace vesk::tool {

// Whether `bytes` (the first `count` bytes of a file) begin a miniSEED
// record: a version 2 fixed header (sequence number, quality indicator,
// a start time that can be a time) or a version 3 one ("MS" and 3).
bool is_miniseed_start(const uint8_t* bytes, std::size_t count);

// "not a recording: a miniSEED file" when the bytes begin a miniSEED
// record, "not a recording" otherwise: for a file whose first head is no
// block head.
std::string not_a_recording_text(const uint8_t* bytes, std::size_t count);

// The same read from the file at `path` (its first 64 bytes).
std::string not_a_recording_text(const std::string& path);

}  // namespace vesk::tool

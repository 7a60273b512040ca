// `vesk synth`: writes a synthetic recording.
#pragma once

#include <string>

#include "recording_writer.h"

namespace vesk::tool {

// Writes the recording under a temporary name of its own and puts it in
// place once whole; an existing file is replaced only when `force`.
// Answers the exit status.
int run_synth(const SYNTH& synth, const std::string& path, bool force = false);

// Reads a time in seconds ("1766361600" or "1766361600.25") as nanoseconds.
bool parse_seconds(const std::string& text, int64_t& nanoseconds);

}  // namespace vesk::tool

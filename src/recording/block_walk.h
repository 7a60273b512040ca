// A walk over the blocks of a recording, from its first byte: at each head
// it reaches a block, the end of the data (no head, a short head, a wrong
// magic) or a block whose data is cut. Every step moves forward, so every
// walk ends. The start-time scan, the conversion pass and the tools share it,
// and the tools ask it why a walk ended.
#pragma once

#include <cstdint>

#include "recording/file_access.h"
#include "recording/vesk_format.h"

namespace vesk {

enum class WALK_END {
    none,         // the walk goes on
    no_file,      // the file could not be opened
    end_of_file,  // no byte left at the position
    short_head,   // fewer than 80 bytes left at the position
    wrong_magic,  // the head at the position is no block head
    cut_data,     // the file ends inside the data block of the head at the position
    no_progress,  // the head's stride would not move the walk forward
    found,        // the start-time scan found a head with a valid time
};

// A short text for a walk end: "end of file", "a short head", ...
const char* walk_end_text(WALK_END end);

class BLOCK_WALK {
public:
    explicit BLOCK_WALK(RECORDING_FILE& file) : file_(file) {}

    // The 1-based position of the current head.
    int64_t position() const { return position_; }
    WALK_END end() const { return end_; }

    // Reads the head at the current position; false, with end() saying why,
    // when the walk ends there.
    bool read_head(VESK_HEAD& head);

    // Whether the data block of the head just read lies whole in the file
    // (and, in the plug-in's reach, its reals under 2^31 bytes); false
    // (cut_data) when not, so that no block is ever made larger than what
    // the file holds.
    bool data_fits(const VESK_HEAD& head);

    // Steps to the next head; false (no_progress) for a stride that does not
    // move forward.
    bool advance(int64_t stride);

    // Ends the walk for a reason of the caller's.
    void stop(WALK_END end) { end_ = end; }

    // Goes on from the head at `position`, found before (in an index), as
    // if the walk had just stepped there; an ended walk goes on too.
    void restart_at(int64_t position) {
        position_ = position;
        end_ = WALK_END::none;
    }

private:
    RECORDING_FILE& file_;
    int64_t position_ = 1;
    WALK_END end_ = WALK_END::none;
};

}  // namespace vesk

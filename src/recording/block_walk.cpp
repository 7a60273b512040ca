// Walking the blocks of a recording.
#include "recording/block_walk.h"

namespace vesk {

const char* walk_end_text(WALK_END end) {
    switch (end) {
        case WALK_END::none: return "not ended";
        case WALK_END::no_file: return "the file cannot be opened";
        case WALK_END::end_of_file: return "end of file";
        case WALK_END::short_head: return "a short head";
        case WALK_END::wrong_magic: return "a wrong magic";
        case WALK_END::cut_data: return "a data block cut";
        case WALK_END::no_progress: return "a head whose stride does not move forward";
        case WALK_END::found: return "a head with a valid time";
    }
    return "unknown";
}

bool BLOCK_WALK::read_head(VESK_HEAD& head) {
    if (position_ - 1 >= file_.size()) {
        end_ = WALK_END::end_of_file;
        return false;
    }
    if (!file_.read_at(position_, head.bytes.data(), head.bytes.size())) {
        end_ = WALK_END::short_head;
        return false;
    }
    if (!is_block_head(head)) {
        end_ = WALK_END::wrong_magic;
        return false;
    }
    return true;
}

bool BLOCK_WALK::data_fits(const VESK_HEAD& head) {
    const int64_t bytes = data_bytes(head);
    const int64_t rest = file_.size() - (position_ - 1) - static_cast<int64_t>(vesk_head_size);
    // The plug-in hands a block to the host as one run of reals, which its
    // 32-bit sizes must be able to count; the tools read blocks in pieces.
    const bool reals_fit = file_.reach() == REACH::whole_file || bytes / 3 * 4 <= last_position;
    if (bytes <= rest && reals_fit) return true;
    end_ = WALK_END::cut_data;
    return false;
}

bool BLOCK_WALK::advance(int64_t stride) {
    if (stride <= 0) {
        end_ = WALK_END::no_progress;
        return false;
    }
    position_ += stride;
    return true;
}

}  // namespace vesk

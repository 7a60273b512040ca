// The tools' reader of a recording: the conversion pass's block walk over the
// whole file at 64-bit positions, each block with its time in microseconds
// from the 64-bit block time, and its samples decoded to counts in pieces of
// the caller's size, so that memory never grows with a block.
//
// Times: a head carries a valid time when its whole seconds are at least 30.
// Blocks before the first valid head are counted back from it, 60 s a block,
// as the start-time scan counts; a later block without a valid time follows
// 60 s after the block before it. Both kinds are questionable.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "recording/block_walk.h"
#include "recording/file_access.h"
#include "recording/vesk_format.h"

namespace vesk {

constexpr int64_t block_micros = 60000000;

// How a block's time was found.
enum class BLOCK_TIME {
    stored,        // the head's own valid time
    counted_back,  // before the first valid head: counted back from it
    following,     // no valid time of its own: 60 s after the block before
    none,          // no head of the file carries a valid time: 60 s a block from 0
};

// Whether a block time is valid: whole seconds, without the plug-in's 32-bit
// cut, of at least 30.
bool is_valid_time(int64_t time_ns);

// A block time in microseconds: whole seconds and the sub-second part
// rounded to microseconds with halves away from zero, as the start-time scan
// rounds it.
int64_t time_micros(int64_t time_ns);

// Whether the plug-in, which reaches only the first 2,147,483,647 bytes of a
// file, reads the whole block whose head is at `position`.
bool within_plugin_reach(int64_t position, const VESK_HEAD& head);

struct READER_BLOCK {
    int64_t index = 0;     // 0-based among the file's whole blocks
    int64_t position = 1;  // 1-based byte position of its head
    VESK_HEAD head{};
    int channels = 0;
    int32_t frames = 0;    // samples per channel: max(sample_count, 0)
    int64_t time_us = 0;   // its start, microseconds since 1970-01-01 00:00:00 UTC
    BLOCK_TIME time = BLOCK_TIME::stored;

    bool questionable() const { return time != BLOCK_TIME::stored; }
};

// Blocks of one file that follow each other exactly: each starts 60 s after
// the one before and its head lies one stride after the one before, with
// one sample count and channel count, one kind of time, and all within or
// all past the plug-in's reach. What the index keeps of a file's blocks:
// every block's time and place follow from its row.
struct BLOCK_ROW {
    int64_t first_block = 0;  // 0-based index of its first block in the file
    int64_t blocks = 0;
    int64_t position = 1;     // 1-based byte position of its first head
    int64_t stride = 0;       // bytes from one head to the next
    int64_t start_us = 0;     // its first block's time
    int32_t frames = 0;
    int channels = 0;
    BLOCK_TIME time = BLOCK_TIME::stored;
    bool past_reach = false;

    int64_t time_of(int64_t block) const { return start_us + (block - first_block) * block_micros; }
    int64_t position_of(int64_t block) const { return position + (block - first_block) * stride; }
    int64_t end_block() const { return first_block + blocks; }
};

// Adds a block to a file's rows as a walk over the file meets it: to the
// last row when it follows that row exactly, else as a row of its own.
// `stride` is the distance to the next head.
void add_to_rows(std::vector<BLOCK_ROW>& rows, const READER_BLOCK& block, int64_t stride, bool past_reach);

class RECORDING_READER {
public:
    // Opens the recording whole and finds its first valid head (heads only).
    // False with `error` set to the reason: the system's, or what the path
    // names when it is not a regular file.
    bool open(const std::string& path, std::string& error);

    int64_t size() const { return file_.size(); }

    // Whether some head of the file carries a valid time, and how many
    // blocks before the first of them are counted back.
    bool has_time() const { return has_time_; }
    int64_t counted_back() const { return counted_back_; }
    // The stored time of the first valid head, in nanoseconds.
    int64_t first_time_ns() const { return first_time_ns_; }

    // The next whole block; false when the walk has ended (end() says why).
    bool next(READER_BLOCK& block);

    // Goes on at a block known from before (its rows in an index): the next
    // next() reads the head at `position` as block `index` of the file and
    // times it as a walk from the start would, counted back, stored, or
    // following `previous_time_us`, the time of block index - 1. Then the
    // walk goes on from there. Valid after open(), whether or not the walk
    // has ended.
    void resume_at(int64_t index, int64_t position, int64_t previous_time_us);

    // Frames `first` to `first + frames` of the block just given by next(),
    // as counts, channel index fastest; `counts` holds channels x frames.
    bool read_counts(const READER_BLOCK& block, int64_t first, int64_t frames, int32_t* counts);

    // Why the walk ended and at which head position.
    WALK_END end() const { return walk_.end(); }
    int64_t end_position() const { return walk_.position(); }

private:
    RECORDING_FILE file_;
    BLOCK_WALK walk_{file_};
    bool started_ = false;
    bool has_time_ = false;
    int64_t counted_back_ = 0;
    int64_t first_time_ns_ = 0;  // of the first valid head
    int64_t first_time_us_ = 0;
    int64_t next_index_ = 0;
    int64_t next_stride_ = 0;  // of the block last given
    bool resumed_ = false;     // the walk stands at the head of the next block
    int64_t previous_time_us_ = 0;
    std::vector<uint8_t> bytes_;  // stored samples of one piece
};

// What a path names when it is not a regular file ("a named pipe", "a
// folder", ...), or empty for a regular file or a path that cannot be
// looked at.
std::string special_file_kind(const std::string& path);

}  // namespace vesk

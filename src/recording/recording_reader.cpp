// The tools' reader: whole files, 64-bit times, counts.
#include "recording/recording_reader.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "recording/sample_conversion.h"
#include "recording/start_time.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace vesk {

namespace fs = std::filesystem;

// The division drops the fraction before the comparison, so a time of 29,999,999,999 ns counts as
// 29 whole seconds and is not valid.
bool is_valid_time(int64_t time_ns) {
    return time_ns / nanoseconds_per_second >= smallest_valid_seconds;
}

// Divides before it multiplies: a present-day time, near 1.7 x 10^18 ns, would overflow 64 bits if
// scaled up first.
int64_t time_micros(int64_t time_ns) {
    return time_ns / nanoseconds_per_second * 1000000 + start_micros(time_ns);
}

bool within_plugin_reach(int64_t position, const VESK_HEAD& head) {
    const int64_t bytes = data_bytes(head);
    // The same two bounds that data_fits sets for REACH::plugin, needed here because this reader
    // opens files whole. The first sum is the number of file bytes up to the block's end. The
    // second is the size of its reals, 4 bytes for every 3 stored: 1,610,612,736 data bytes would
    // become 2,147,483,648 bytes of reals, one too many.
    return position - 1 + static_cast<int64_t>(vesk_head_size) + bytes <= last_position &&
           bytes / 3 * 4 <= last_position;
}

#if defined(_WIN32)

// On Windows the name is 8-bit text in the ANSI code page, as the file layer
// hands it to CreateFileA; std::filesystem would read it in another one.
std::string special_file_kind(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(path.c_str());
    // A path without attributes gets no kind, which leaves it to file_exists to give the reason.
    if (attributes == INVALID_FILE_ATTRIBUTES) return "";
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return "a folder";
    if ((attributes & FILE_ATTRIBUTE_DEVICE) != 0) return "a device";
    return "";
}

namespace {

bool file_exists(const std::string& path, std::string& error) {
    if (GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    error = "no such file";
    return false;
}

}  // namespace

#else

std::string special_file_kind(const std::string& path) {
    std::error_code error;
    // Follows symbolic links, so a link to a folder is reported as a folder.
    const fs::file_status status = fs::status(path, error);
    if (error) return "";
    switch (status.type()) {
        case fs::file_type::regular: return "";
        case fs::file_type::directory: return "a folder";
        case fs::file_type::fifo: return "a named pipe";
        case fs::file_type::socket: return "a socket";
        case fs::file_type::character: return "a character device";
        case fs::file_type::block: return "a block device";
        default: return "not a regular file";
    }
}

namespace {

bool file_exists(const std::string& path, std::string& error) {
    std::error_code status_error;
    if (fs::exists(path, status_error)) return true;
    // A plain absence leaves status_error clear; it is set when the path could not be examined,
    // for example for want of permission.
    error = status_error ? status_error.message() : "no such file";
    return false;
}

}  // namespace

#endif

bool RECORDING_READER::open(const std::string& path, std::string& error) {
    const std::string kind = special_file_kind(path);
    if (!kind.empty()) {
        error = "not a recording but " + kind;
        return false;
    }
    if (!file_exists(path, error)) return false;
    // Cleared so that an older error is not reported as the reason when the file layer refuses the
    // file without setting errno.
    errno = 0;
    if (!file_.open(path, REACH::whole_file)) {
        error = errno != 0 ? std::strerror(errno) : "cannot be opened";
        return false;
    }

    // The first valid head, walking as the data pass walks.
    BLOCK_WALK scan(file_);
    VESK_HEAD head;
    // Tests heads exactly as next() does, so the blocks counted here have the same indices there.
    // The scan is a walk of its own, and walk_ still stands at the first head afterwards.
    while (scan.read_head(head) && scan.data_fits(head)) {
        if (is_valid_time(time_ns(head))) {
            has_time_ = true;
            first_time_ns_ = time_ns(head);
            first_time_us_ = time_micros(first_time_ns_);
            break;
        }
        ++counted_back_;
        scan.advance(data_stride(head));
    }
    if (!has_time_) counted_back_ = 0;
    started_ = true;
    return true;
}

void add_to_rows(std::vector<BLOCK_ROW>& rows, const READER_BLOCK& block, int64_t stride, bool past_reach) {
    BLOCK_ROW* row = rows.empty() ? nullptr : &rows.back();
    // Blocks of one shape have one stride, so a block that lies where its
    // row's next head would and starts where its next block would follows it.
    const bool follows = row != nullptr && row->end_block() == block.index &&
                         row->position_of(block.index) == block.position &&
                         row->time_of(block.index) == block.time_us && row->frames == block.frames &&
                         row->channels == block.channels && row->time == block.time &&
                         row->past_reach == past_reach;
    // A row of blocks 0 to 2 that starts at time 0 takes in block 3 only at 180,000,000
    // microseconds and three strides past the row's first head.
    if (follows) ++row->blocks;
    else rows.push_back({block.index, 1, block.position, stride, block.time_us, block.frames, block.channels,
                         block.time, past_reach});
}

void RECORDING_READER::resume_at(int64_t index, int64_t position, int64_t previous_time_us) {
    walk_.restart_at(position);
    next_index_ = index;
    previous_time_us_ = previous_time_us;
    resumed_ = true;
}

bool RECORDING_READER::next(READER_BLOCK& block) {
    if (!started_ || walk_.end() != WALK_END::none) return false;
    // The step past the previous block waits until the next call, so that end_position() names the
    // head where the walk stopped. No step is due at the first block, nor after resume_at(), where
    // next_stride_ may belong to another block.
    if (resumed_) resumed_ = false;
    else if (next_index_ > 0 && !walk_.advance(next_stride_)) return false;
    if (!walk_.read_head(block.head) || !walk_.data_fits(block.head)) return false;
    next_stride_ = data_stride(block.head);
    block.index = next_index_++;
    block.position = walk_.position();
    block.channels = channel_count(channel_mask(block.head));
    block.frames = std::max<int32_t>(sample_count(block.head), 0);
    const int64_t time = time_ns(block.head);
    // The order of the cases matters. With two blocks counted back from a first valid time of 600
    // s, blocks 0 and 1 get 480 s and 540 s, and block 2 its stored 600 s. If block 3 has no valid
    // time, it gets 660 s.
    if (!has_time_) {
        block.time = BLOCK_TIME::none;
        block.time_us = block.index * block_micros;
    } else if (block.index < counted_back_) {
        block.time = BLOCK_TIME::counted_back;
        block.time_us = first_time_us_ - (counted_back_ - block.index) * block_micros;
    } else if (is_valid_time(time)) {
        block.time = BLOCK_TIME::stored;
        block.time_us = time_micros(time);
    } else {
        block.time = BLOCK_TIME::following;
        block.time_us = previous_time_us_ + block_micros;
    }
    // Kept for every kind of time, so that several untimed blocks in a row each move on by 60 s.
    previous_time_us_ = block.time_us;
    return true;
}

bool RECORDING_READER::read_counts(const READER_BLOCK& block, int64_t first, int64_t frames,
                                   int32_t* counts) {
    if (first < 0 || frames < 0 || first + frames > block.frames) return false;
    const int64_t frame_size = 3 * int64_t{block.channels};
    const auto bytes = static_cast<std::size_t>(frame_size * frames);
    if (bytes == 0) return true;
    if (bytes_.size() < bytes) bytes_.resize(bytes);
    // Still a 1-based position, as read_at expects: with 2 channels a frame takes 6 bytes, so
    // frame 100 lies 600 bytes past the end of the head. The walk is not disturbed, because
    // read_head sets its own position too.
    const int64_t at = block.position + static_cast<int64_t>(vesk_head_size) + frame_size * first;
    if (!file_.read_at(at, bytes_.data(), bytes)) return false;
    samples_to_counts(bytes_.data(), bytes / 3, counts);
    return true;
}

}  // namespace vesk

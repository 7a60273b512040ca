// Pieces of a station's samples.
#include "station_feed.h"

#include <algorithm>

#include "sds_layout.h"

namespace vesk::mseed {

namespace {

// Counts of `count` frames of `channels` channels each, channel index
// fastest, into one run per channel. Each of the reads and the `channels`
// write streams goes forward through memory; the usual channel counts get
// a loop of their own (CHANNELS), with the inner one unrolled.
template <int CHANNELS>
void by_channel_of(const int32_t* frames, int64_t count, int channels, int32_t* runs) {
    // A nonzero CHANNELS makes the inner loop's bound a compile-time constant; 0 falls back to the
    // run-time count. With 2 channels and 3 frames, channel 1 of frame 1 moves from frames[3] to
    // runs[4].
    const int n = CHANNELS > 0 ? CHANNELS : channels;
    for (int64_t k = 0; k < count; ++k)
        for (int c = 0; c < n; ++c) runs[c * count + k] = frames[k * n + c];
}

void by_channel(const int32_t* frames, int64_t count, int channels, int32_t* runs) {
    switch (channels) {
        case 1: std::copy(frames, frames + count, runs); return;
        case 2: by_channel_of<2>(frames, count, channels, runs); return;
        case 3: by_channel_of<3>(frames, count, channels, runs); return;
        case 4: by_channel_of<4>(frames, count, channels, runs); return;
        case 6: by_channel_of<6>(frames, count, channels, runs); return;
        case 8: by_channel_of<8>(frames, count, channels, runs); return;
        default: by_channel_of<0>(frames, count, channels, runs);
    }
}

// What a walk over a file whose rows are known finds, from the plan.
void result_from_plan(const PLANNED_FILE& file, FILE_RESULT& result) {
    result.read = true;
    result.blocks = file.blocks;
    result.end = file.end;
    result.end_position = file.end_position;
    result.unconverted_bytes =
        file.end == WALK_END::none ? 0 : std::max<int64_t>(file.size - (file.end_position - 1), 0);
    for (const BLOCK_ROW& row : file.rows) {
        if (row.channels <= 0 || row.frames <= 0) continue;  // nothing to write, nothing lost
        const auto [first, end] = writable_blocks(row);
        const int64_t skipped = row.blocks - (end - first);
        if (skipped == 0) continue;
        if (result.skipped_blocks == 0) {
            const int64_t at = first > row.first_block || first == end ? row.first_block : end;
            result.skipped_reason = unwritable_block(row.channels, row.frames, row.time_of(at));
        }
        result.skipped_blocks += skipped;
    }
}

const char* const changed_text = "the recording changed while it was read";

}  // namespace

// The plan and the results are held by reference and must outlive the feed; results is indexed
// like the plan's files and needs an entry for each. A piece size below 1 is raised to 1, since a
// piece of no samples would never advance through its block.
STATION_FEED::STATION_FEED(const CONVERT_PLAN& plan, int station, bool cut_days, int64_t piece_samples,
                           int64_t start_us, int64_t end_us, std::vector<FILE_RESULT>& results)
    : plan_(plan), station_(station), cut_days_(cut_days), piece_samples_(std::max<int64_t>(piece_samples, 1)),
      results_(results), start_us_(start_us), end_us_(end_us) {}

// The blocks of each row that may hold samples of the window.
void STATION_FEED::find_ranges(const PLANNED_FILE& file) {
    ranges_.clear();
    range_ = 0;
    in_range_ = false;
    for (std::size_t r = 0; r < file.rows.size(); ++r) {
        const auto [first, end] = window_blocks(file.rows[r], start_us_, end_us_);
        if (first < end) ranges_.push_back({r, first, end});
    }
}

// The next block of the ranges, each head checked against its row; false
// at the end of the ranges, or with result.error set when a head is not
// what the plan says.
bool STATION_FEED::next_planned_block(const PLANNED_FILE& file, FILE_RESULT& result) {
    while (range_ < ranges_.size()) {
        BLOCK_RANGE& range = ranges_[range_];
        if (range.first == range.end) {
            ++range_;
            in_range_ = false;
            continue;
        }
        const BLOCK_ROW& row = file.rows[range.row];
        const int64_t b = range.first++;
        if (!in_range_) {
            // The time of the block before, which a block without a valid
            // time of its own follows.
            int64_t previous_us = 0;
            if (b > row.first_block) previous_us = row.time_of(b - 1);
            else if (range.row > 0) previous_us = file.rows[range.row - 1].time_of(row.first_block - 1);
            reader_->resume_at(b, row.position_of(b), previous_us);
            in_range_ = true;
        }
        if (!reader_->next(block_) || block_.index != b || block_.position != row.position_of(b) ||
            block_.time_us != row.time_of(b) || block_.frames != row.frames || block_.channels != row.channels ||
            block_.time != row.time) {
            result.error = changed_text;
            return false;
        }
        return true;
    }
    return false;
}

void STATION_FEED::end_file() {
    const int index = plan_.stations[station_].files[file_];
    FILE_RESULT& result = results_[index];
    if (!result.error.empty()) {
        // A walk that stopped has no end to tell.
        result.end = WALK_END::none;
        result.end_position = 0;
        result.unconverted_bytes = 0;
    } else if (!plan_.files[index].rows_known) {
        result.end = reader_->end();
        result.end_position = reader_->end_position();
        result.unconverted_bytes = std::max<int64_t>(reader_->size() - (result.end_position - 1), 0);
    }
    reader_.reset();
    in_block_ = false;
    ++file_;
}

bool STATION_FEED::next_block() {
    const std::vector<int>& files = plan_.stations[station_].files;
    while (file_ < files.size()) {
        FILE_RESULT& result = results_[files[file_]];
        const PLANNED_FILE& planned = plan_.files[files[file_]];
        if (!reader_) {
            // Files come in order of their start: once one starts after the
            // window, so do the rest.
            if (planned.start_us > end_us_) {
                file_ = files.size();
                break;
            }
            if (planned.rows_known) {
                result_from_plan(planned, result);
                find_ranges(planned);
                if (ranges_.empty()) {  // nothing of it in the window: not opened
                    ++file_;
                    continue;
                }
            }
            std::string error;
            reader_ = std::make_unique<RECORDING_READER>();
            const std::string name = reading_name(planned.path, error);
            if (name.empty() || !reader_->open(name, error)) {
                result = FILE_RESULT{};
                result.error = error;
                reader_.reset();
                ++file_;
                continue;
            }
            result.read = true;
        }
        if (planned.rows_known ? !next_planned_block(planned, result) : !reader_->next(block_)) {
            end_file();
            continue;
        }
        const std::string reason = unwritable_block(block_.channels, block_.frames, block_.time_us);
        if (!planned.rows_known) {
            ++result.blocks;
            if (!reason.empty() && block_.channels > 0 && block_.frames > 0 && result.skipped_blocks++ == 0)
                result.skipped_reason = reason;
        }
        if (!reason.empty()) continue;
        const auto found = plan_.stations[station_].stream_of_channel.find({block_.channels, block_.frames});
        if (found == plan_.stations[station_].stream_of_channel.end()) {
            // The file changed since it was planned.
            result.error = changed_text;
            end_file();
            continue;
        }
        first_sample_ = start_us_ > block_.time_us
                            ? streams::first_sample_at_or_after(block_.time_us, block_.frames, start_us_)
                            : 0;
        end_sample_ = end_us_ < block_.time_us + streams::block_us
                          ? (end_us_ < block_.time_us
                                 ? 0
                                 : streams::first_sample_at_or_after(block_.time_us, block_.frames, end_us_ + 1))
                          : block_.frames;
        if (end_sample_ <= first_sample_) continue;  // outside the window
        streams_ = &found->second;
        if (block_.questionable()) ++result.questionable_blocks;
        in_block_ = true;
        next_sample_ = first_sample_;
        return true;
    }
    return false;
}

// A failed read ends only its file; the loop then goes on with the station's next one. When false
// is returned, the piece may hold fields of a failed attempt and must not be used.
bool STATION_FEED::next(PIECE& piece) {
    while (true) {
        if (!in_block_ || next_sample_ >= end_sample_) {
            in_block_ = false;
            if (!next_block()) return false;
        }
        int64_t count = std::min<int64_t>(piece_samples_, end_sample_ - next_sample_);
        const int64_t day = streams::utc_day(block_.time_us + streams::sample_offset_us(next_sample_, block_.frames));
        if (cut_days_) {
            // The cut is the first sample of the next day. In a block of 6000 samples over 60 s
            // from 23:59:30 that is sample 3000, so a piece starting at 2000 takes 1000 samples,
            // even if the piece size allows 4000.
            const int64_t cut = streams::first_sample_at_or_after(block_.time_us, block_.frames, (day + 1) * streams::day_us);
            count = std::min(count, cut - next_sample_);
        }
        piece.station = station_;
        piece.file = plan_.stations[station_].files[file_];
        piece.block_time_us = block_.time_us;
        piece.frames = block_.frames;
        piece.channels = block_.channels;
        piece.questionable = block_.questionable();
        piece.first_of_block = next_sample_ == first_sample_;
        piece.first = next_sample_;
        piece.count = count;
        piece.day = cut_days_ ? day : 0;
        // The extra 80 bytes go to the piece with sample 0, so a block counts them at most once,
        // and not at all when the window starts inside it. Three channels of 1000 samples make
        // 9000 bytes, or 9080 with sample 0.
        piece.bytes = 3 * int64_t{block_.channels} * count + (next_sample_ == 0 ? 80 : 0);
        piece.streams = streams_;
        frames_.resize(static_cast<std::size_t>(count * block_.channels));
        if (!reader_->read_counts(block_, next_sample_, count, frames_.data())) {
            FILE_RESULT& result = results_[piece.file];
            // Set before end_file(), which records an end only for files without an error.
            result.error = "a read failed at byte " + std::to_string(block_.position);
            end_file();
            continue;
        }
        piece.counts.resize(frames_.size());
        by_channel(frames_.data(), count, block_.channels, piece.counts.data());
        results_[piece.file].samples += count;
        next_sample_ += count;
        return true;
    }
}

}  // namespace vesk::mseed

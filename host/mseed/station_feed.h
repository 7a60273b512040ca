// The samples of one station, in pieces: its files in start order, block by
// block, each block in pieces of at most a fixed number of samples per
// channel, and (when days are cut) never across UTC midnight. A piece holds
// the counts of every channel of its block, one channel after another; each
// stream takes its own channel's run from it, which the packer copies whole
// instead of gathering it sample by sample from interleaved frames. The
// pieces depend only on the files and the piece size, never on threads, so
// the records made from them do not either.
//
// Where the plan knows a file's rows, only the blocks holding samples of
// the window are read: a file without any is not opened, and within a file
// the walk goes straight to the first of them and stops after the last,
// each head checked against its row.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "recording/block_walk.h"
#include "recording/recording_reader.h"
#include "station_plan.h"

namespace vesk::mseed {

struct PIECE {
    int station = 0;
    int file = 0;                  // into CONVERT_PLAN::files
    int64_t block_time_us = 0;
    int32_t frames = 0;            // samples per channel of the whole block
    int channels = 0;
    bool questionable = false;     // the block's time was counted, not stored
    bool first_of_block = false;   // the first piece given of its block
    int64_t first = 0;             // the piece's first sample within its block
    int64_t count = 0;             // samples per channel
    int64_t day = 0;               // UTC day of its samples, when days are cut
    int64_t bytes = 0;             // of the recording, for progress
    const std::vector<int>* streams = nullptr;  // the stream of each channel
    std::vector<int32_t> counts;   // channels x count: channel c at c * count

    const int32_t* channel_counts(int channel) const { return counts.data() + channel * count; }
};

// What became of one file of a conversion. Where the plan knows the file's
// rows, what a walk over it finds (its blocks, where the walk ended, the
// blocks that cannot be written) comes from the plan for every file that a
// walk from the station's first file reaches (those up to the window's
// end), whether any of its blocks were read or not, so that the report is
// the one that walk gives.
struct FILE_RESULT {
    bool read = false;             // its walk ran, or the plan says what it finds
    WALK_END end = WALK_END::none;
    int64_t end_position = 0;      // the head position where the walk ended
    int64_t unconverted_bytes = 0; // from there to the end of the file
    int64_t blocks = 0;
    int64_t samples = 0;           // per channel, written
    int64_t questionable_blocks = 0;
    int64_t skipped_blocks = 0;    // blocks with samples that cannot be written
    std::string skipped_reason;    // the first reason
    std::string error;             // a read that failed
};

class STATION_FEED {
public:
    // Only samples at or after `start_us` and at or before `end_us` are
    // given; a block without any of them is passed over whole.
    STATION_FEED(const CONVERT_PLAN& plan, int station, bool cut_days, int64_t piece_samples, int64_t start_us,
                 int64_t end_us, std::vector<FILE_RESULT>& results);

    // The next piece; false when every file of the station is done.
    bool next(PIECE& piece);

private:
    // Blocks first .. end - 1 of row `row` of a file: those that may hold
    // samples of the window.
    struct BLOCK_RANGE {
        std::size_t row = 0;
        int64_t first = 0, end = 0;
    };

    void find_ranges(const PLANNED_FILE& file);
    bool next_block();
    bool next_planned_block(const PLANNED_FILE& file, FILE_RESULT& result);
    void end_file();

    const CONVERT_PLAN& plan_;
    int station_;
    bool cut_days_;
    int64_t piece_samples_;
    std::vector<FILE_RESULT>& results_;
    std::size_t file_ = 0;  // into the station's files
    std::unique_ptr<RECORDING_READER> reader_;  // of the file being read
    READER_BLOCK block_;
    int64_t start_us_, end_us_;
    bool in_block_ = false;
    int64_t first_sample_ = 0;  // of the block, the first within the window
    int64_t end_sample_ = 0;    // of the block, just after the last within the window
    int64_t next_sample_ = 0;
    const std::vector<int>* streams_ = nullptr;
    std::vector<int32_t> frames_;  // a piece's counts as read, frame by frame
    // Of a file whose rows are known: the blocks to read, the range being
    // read and whether the walk stands in it.
    std::vector<BLOCK_RANGE> ranges_;
    std::size_t range_ = 0;
    bool in_range_ = false;
};

}  // namespace vesk::mseed

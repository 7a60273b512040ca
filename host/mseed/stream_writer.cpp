// Segments and traces of a stream.
#include "stream_writer.h"

#include "sds_layout.h"

namespace vesk::mseed {

// Turns the pieces of one stream into records and keeps the account of its segments. add() checks
// the first piece of a block against clock_ to decide whether a new segment starts, then keeps
// packer_ on a trace of one day and one questionable flag. Finished records come back through
// take_record(), which passes them to the sink. finish() has to follow the last add(), since it
// flushes the packer and fills in the totals. The first error stays in result_ and makes later
// add() calls return false.
STREAM_WRITER::STREAM_WRITER(int stream, const streams::STREAM_NAME& name, const PACK_OPTIONS& options, DAY_SINK sink,
                             void* context)
    : stream_(stream), sink_(sink), context_(context), packer_(name, options, take_record, this) {}

bool STREAM_WRITER::take_record(void* context, const char* record, int length) {
    auto* writer = static_cast<STREAM_WRITER*>(context);
    return writer->sink_(writer->context_, writer->stream_, writer->day_, record, length);
}

bool STREAM_WRITER::fail(const std::string& what) {
    if (result_.error.empty()) result_.error = what;
    return false;
}

bool STREAM_WRITER::add(const PIECE& piece, int channel) {
    if (!result_.error.empty()) return false;
    if (piece.first_of_block) {
        const streams::STEP step = clock_.classify(piece.block_time_us, piece.frames, piece.channels);
        if (step != streams::STEP::continues) {
            if (!packer_.finish()) return fail(packer_.error());
            SEGMENT segment;
            segment.start_us = segment.end_us =
                piece.block_time_us + streams::sample_offset_us(piece.first, piece.frames);
            segment.frames = piece.frames;
            segment.began = step;
            if (step == streams::STEP::gap || step == streams::STEP::overlap) {
                // Read before clock_.add() below moves the end on. A previous end of 10000000 and
                // a block at 12000000 give 2000000; an overlap gives a negative step.
                segment.step_us = piece.block_time_us - clock_.end_us();
                ++(step == streams::STEP::gap ? result_.gaps : result_.overlaps);
            }
            result_.segments.push_back(segment);
        }
        clock_.add(piece.block_time_us, piece.frames, piece.channels);
        if (piece.questionable) {
            ++result_.segments.back().questionable_blocks;
            ++result_.questionable_blocks;
        }
    }
    if (!packer_.open() || piece.questionable != questionable_ || piece.day != day_) {
        // The old trace is flushed before day_ changes, because take_record() hands out records
        // under the current day_.
        if (!packer_.finish()) return fail(packer_.error());
        questionable_ = piece.questionable;
        day_ = piece.day;
        if (!packer_.begin(piece.frames, piece.questionable)) return fail(packer_.error());
    }
    if (!packer_.add(piece.block_time_us, piece.first, piece.channel_counts(channel), piece.count))
        return fail(packer_.error());
    SEGMENT& segment = result_.segments.back();
    segment.samples += piece.count;
    segment.end_us = piece.block_time_us + streams::sample_offset_us(piece.first + piece.count, piece.frames);
    return true;
}

bool STREAM_WRITER::finish() {
    const bool finished = packer_.finish();
    // The totals are taken even when the flush failed.
    result_.samples = packer_.samples();
    result_.records = packer_.records();
    result_.bytes = packer_.bytes();
    return finished || fail(packer_.error());
}

}  // namespace vesk::mseed

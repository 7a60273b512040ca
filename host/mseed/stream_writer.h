// One stream's way from pieces to records: where its segments start and end
// (a gap or an overlap of more than half a sample, a change of rate or of
// channel count), and the packer's traces within them. A trace also ends
// where the blocks' times change between stored and counted, so that the
// questionable-time flag marks exactly the records whose times were
// counted, and (when days are cut) at UTC midnight, so that no record
// crosses it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "record_packer.h"
#include "station_feed.h"
#include "stream_clock.h"

namespace vesk::mseed {

struct SEGMENT {
    int64_t start_us = 0;
    int64_t end_us = 0;             // just after its last sample
    int64_t samples = 0;
    int32_t frames = 0;             // per block: the rate is frames / 60 Hz
    streams::STEP began = streams::STEP::first;       // what started it
    int64_t step_us = 0;            // after a gap or an overlap: its start minus the previous end
    int64_t questionable_blocks = 0;
};

struct STREAM_RESULT {
    std::vector<SEGMENT> segments;
    int64_t samples = 0, records = 0, bytes = 0;
    int64_t gaps = 0, overlaps = 0, questionable_blocks = 0;
    std::string error;
};

// Where a stream's records go: `day` is the UTC day of the record's samples
// when days are cut, else 0. Called on the stream's thread, records of one
// stream in order. Answers false when the output failed.
using DAY_SINK = bool (*)(void* context, int stream, int64_t day, const char* record, int length);

class STREAM_WRITER {
public:
    STREAM_WRITER(int stream, const streams::STREAM_NAME& name, const PACK_OPTIONS& options, DAY_SINK sink, void* context);

    // Adds channel `channel` of a piece.
    bool add(const PIECE& piece, int channel);
    // Packs what waits; the stream is complete.
    bool finish();

    const STREAM_RESULT& result() const { return result_; }

private:
    bool fail(const std::string& what);
    static bool take_record(void* writer, const char* record, int length);

    int stream_;
    DAY_SINK sink_;
    void* context_;
    RECORD_PACKER packer_;
    streams::STREAM_CLOCK clock_;
    bool questionable_ = false;  // of the open trace
    int64_t day_ = 0;            // of the open trace
    STREAM_RESULT result_;
};

}  // namespace vesk::mseed

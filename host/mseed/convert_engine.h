// A conversion on a pool of threads: station feeds read and decode pieces,
// stream writers pack them, each stream's pieces in order on one thread at
// a time; one thread of the pool only reads and writes, so that reading
// and writing go on beside the packing. Feeding is held back while enough
// pieces wait, so memory stays bounded by the pieces in flight and the
// packers' record buffers, whatever the size of the files.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "record_packer.h"
#include "station_feed.h"
#include "station_plan.h"
#include "stream_writer.h"

namespace vesk::mseed {

struct CONVERT_OPTIONS {
    PACK_OPTIONS pack;
    bool cut_days = false;          // SDS: day files cut at UTC midnight
    int jobs = 1;                   // packing threads; one more reads and writes
    int64_t piece_samples = 8192;  // per channel
    // The samples written: those at or after start_us and at or before
    // end_us, cut at the sample; every sample by default.
    int64_t start_us = std::numeric_limits<int64_t>::min();
    int64_t end_us = std::numeric_limits<int64_t>::max();
};

struct CONVERT_RESULT {
    std::vector<FILE_RESULT> files;      // as CONVERT_PLAN::files
    std::vector<STREAM_RESULT> streams;  // as CONVERT_PLAN::streams
    bool interrupted = false;
    std::string failure;                 // why the run stopped, when it did
};

// Where records go. Unordered, each stream's records reach `write` on the
// thread that packs the stream, as they are made. Ordered (one output for
// every stream), they reach it one batch at a time from one thread at a
// time, in an order that depends only on the pieces: round after round,
// each station in turn gives the records its next piece made, channel by
// channel, and after its last piece the records that ended its streams.
// Each stream's records stay in time order, and the bytes are the same for
// any number of threads. Records wait for their turn at most as long as the
// pieces that made them, which are held until their records are written.
// An ordered output is told day 0.
struct RECORD_OUTPUT {
    DAY_SINK write = nullptr;
    void* context = nullptr;
    bool ordered = false;
};

// Converts what the plan holds. `stop` (may be null) is looked at between
// pieces; `progress`, when given, is called on the calling thread about ten
// times a second with the bytes read so far.
CONVERT_RESULT run_conversion(const CONVERT_PLAN& plan, const CONVERT_OPTIONS& options, RECORD_OUTPUT output,
                              const std::atomic<bool>* stop,
                              const std::function<void(int64_t done, int64_t total)>& progress);

// The threads -j takes by default: the processors this process may run on.
int default_jobs();

}  // namespace vesk::mseed

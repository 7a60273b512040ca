// Packing counts into miniSEED 2 records with libmseed: one packer per
// stream, fed piece by piece, each record handed to a sink as soon as it is
// full.
//
// libmseed keeps process-wide state: the byte-order flags of packing (read
// from the environment on the first pack unless set before) and its logging
// (a static message buffer). prepare_packing() sets the flags and the log
// routing once, before any thread packs; every input that would make
// libmseed log an error (no samples, a rate its header cannot hold, a bad
// record length or quality code) is refused here before libmseed sees it,
// so packers on different threads share nothing.
//
// Record times: each call of mst_pack times its records from the trace's
// start and the nominal rate, so before each call the packer sets that start
// to the time of the first sample still waiting, taken from the block that
// holds it. A record's time is thus never further from its block's own
// clock than the samples of one piece allow, and the bytes depend only on
// the pieces given, not on threads.
#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "seed_names.h"

struct MSRecord_s;
struct MSTrace_s;

namespace vesk::mseed {

enum class ENCODING { steim2, steim1, int32 };

struct PACK_OPTIONS {
    int record_length = 4096;  // a power of two, 256 to 8192
    ENCODING encoding = ENCODING::steim2;
    char quality = 'D';        // D, R, Q or M
};

// Empty when the options can be packed; otherwise what is wrong with them.
std::string check_pack_options(const PACK_OPTIONS& options);

const char* encoding_name(ENCODING encoding);

// Sets libmseed's process-wide state. Call once before packing starts;
// later calls do nothing.
void prepare_packing();

// How the fixed header carries a rate of `frames` samples per 60 s: as its
// factor and multiplier exactly, with a Blockette 100 beside an approximate
// pair, or not at all.
enum class RATE_HEADER { exact, blockette_100, impossible };
RATE_HEADER rate_header(int32_t frames);

// "time tag questionable", bit 7 of the fixed header's data quality flags.
constexpr uint8_t time_tag_questionable = 0x80;

// Where finished records go: called on the packer's thread, in order.
// Answers false to stop the packing (the output failed).
using RECORD_SINK = bool (*)(void* context, const char* record, int length);

class RECORD_PACKER {
public:
    RECORD_PACKER(const streams::STREAM_NAME& name, const PACK_OPTIONS& options, RECORD_SINK sink, void* context);
    ~RECORD_PACKER();
    RECORD_PACKER(const RECORD_PACKER&) = delete;
    RECORD_PACKER& operator=(const RECORD_PACKER&) = delete;

    // Starts a trace of blocks holding `frames` samples per 60 s each; its
    // records carry the questionable-time flag when `questionable`. A trace
    // that is open is finished first.
    bool begin(int32_t frames, bool questionable);

    // Adds samples `first` to `first + count` of a block that starts at
    // `block_time_us`.
    bool add(int64_t block_time_us, int64_t first, const int32_t* counts, int64_t count);

    // Packs what waits into records, the last one possibly short, and ends
    // the trace.
    bool finish();

    bool open() const { return trace_ != nullptr; }
    int64_t records() const { return records_; }
    int64_t bytes() const { return bytes_; }
    int64_t samples() const { return samples_; }
    // Why the last call failed.
    const std::string& error() const { return error_; }

private:
    struct ANCHOR {
        int64_t sample;         // index in the trace of the piece's first sample
        int64_t block_time_us;  // of the block the piece comes from
        int64_t first;          // the piece's first sample within the block
    };

    bool pack(bool flush);
    static void take_record(char* record, int length, void* packer);

    streams::STREAM_NAME name_;
    PACK_OPTIONS options_;
    RECORD_SINK sink_;
    void* context_;
    MSRecord_s* template_ = nullptr;
    MSTrace_s* trace_ = nullptr;
    int32_t frames_ = 0;
    int64_t added_ = 0;   // samples added to the trace
    int64_t packed_ = 0;  // of them, in records
    std::deque<ANCHOR> anchors_;
    int32_t sequence_ = 1;
    bool sink_failed_ = false;
    int64_t records_ = 0, bytes_ = 0, samples_ = 0;
    std::string error_;
};

}  // namespace vesk::mseed

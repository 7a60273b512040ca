// fdsnws-dataselect answers: a query resolved against the index into parts
// (a station, the streams wanted of it, a window), their samples counted
// before anything is sent, and the records made on the fly by the
// converter's packer, cut at the sample, in the converter's record order:
// one station and one window give the bytes `vesk convert --start --end -o`
// writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fdsn_query.h"
#include "record_packer.h"
#include "restriction.h"
#include "serve_index.h"
#include "thread_wait.h"

namespace vesk::serve {

struct DATASELECT_PART {
    int station = 0;            // into SERVE_INDEX::stations
    std::vector<bool> wanted;   // by the station plan's streams
    int64_t start_us = 0;       // both inclusive
    int64_t end_us = 0;
};

struct DATASELECT_PLAN {
    std::vector<DATASELECT_PART> parts;  // by station, then window
    int64_t samples = 0;                 // that the parts hold, all streams
};

// The parts of a query: for each line, every station with a matching
// stream, in station order, then by window. Quality R and Q select
// nothing (every record is written as quality D); minimumlength and
// longestonly narrow each stream to the segments they keep. Channels that
// `left_out` says are closed are left out whatever the selection.
DATASELECT_PLAN plan_dataselect(const SERVE_INDEX& index, const DATASELECT_QUERY& query,
                                const RESTRICTION* left_out = nullptr);

struct PRODUCER_OPTIONS {
    mseed::PACK_OPTIONS pack;
    int jobs = 1;                          // packing threads of each part
    std::size_t buffered_bytes = 1 << 20;  // records made and not yet taken
};

// The records of a plan, made on a thread of their own and taken chunk by
// chunk; making waits while `buffered_bytes` wait to be taken, so memory
// stays bounded whatever the size of the answer.
class DATASELECT_PRODUCER {
public:
    DATASELECT_PRODUCER(std::shared_ptr<const SERVE_INDEX> index, DATASELECT_PLAN plan, PRODUCER_OPTIONS options);
    ~DATASELECT_PRODUCER();
    DATASELECT_PRODUCER(const DATASELECT_PRODUCER&) = delete;
    DATASELECT_PRODUCER& operator=(const DATASELECT_PRODUCER&) = delete;

    // Whole records, up to about `most` bytes (at least one record); false
    // when none is left. Chunks are large, half of what may be buffered:
    // each is a hand-over between threads and a socket write of its own,
    // which under Wine cost more than the packing when chunks were 64 kB.
    bool next(std::string& chunk, std::size_t most = 512 << 10);
    // After next() answered false: whether every record was made.
    bool complete() const;
    // Why it is not complete.
    std::string failure() const;
    // Stops the making within a few records; from any thread.
    void cancel();

private:
    void make();
    static bool take_record(void* producer, int stream, int64_t day, const char* record, int length);

    std::shared_ptr<const SERVE_INDEX> index_;
    DATASELECT_PLAN plan_;
    PRODUCER_OPTIONS options_;
    mutable tool::WAIT_LOCK mutex_;
    tool::WAKE changed_;
    std::deque<std::string> records_;
    std::size_t buffered_ = 0;
    bool done_ = false;
    bool failed_ = false;
    std::string failure_;
    std::atomic<bool> cancelled_{false};
    std::thread maker_;
};

}  // namespace vesk::serve

// Reading miniSEED back with libmseed, for the tests: every record of a
// file or a buffer with its codes, time, rate, flags and decoded samples.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace vesk::testing {

// Records made into memory in the conversion's order: the `write` of a
// conversion's record output, with the output as its context.
struct MEMORY_OUTPUT {
    std::mutex mutex;
    std::vector<uint8_t> bytes;
    static bool write(void* context, int, int64_t, const char* record, int length) {
        auto* output = static_cast<MEMORY_OUTPUT*>(context);
        const std::lock_guard<std::mutex> lock(output->mutex);
        output->bytes.insert(output->bytes.end(), record, record + length);
        return true;
    }
};


struct READ_RECORD {
    std::string stream;     // "XX.STA..HH1"
    char quality = 0;
    int64_t start_us = 0;   // fixed header time with blockette 1001's microseconds
    double rate_hz = 0;
    uint8_t dq_flags = 0;
    int sequence = 0;
    int length = 0;
    bool has_1001 = false;
    int8_t encoding = 0;
    std::vector<int32_t> samples;
};

// Parses records one after the other; `error` says where parsing failed.
std::vector<READ_RECORD> parse_records(const std::vector<uint8_t>& bytes, std::string& error);
std::vector<READ_RECORD> read_records(const std::string& path, std::string& error);

// The samples of one stream, in record order.
std::vector<int32_t> stream_samples(const std::vector<READ_RECORD>& records, const std::string& stream);
std::vector<READ_RECORD> stream_records(const std::vector<READ_RECORD>& records, const std::string& stream);

// Where a stream's records do not follow each other within half a sample:
// the start of each run of contiguous records, in microseconds.
std::vector<int64_t> trace_starts(const std::vector<READ_RECORD>& records);

std::vector<uint8_t> file_bytes(const std::string& path);

}  // namespace vesk::testing

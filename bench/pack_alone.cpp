// libmseed alone: every channel of a recording read into memory as counts
// first, then packed by mst_pack (Steim-2, 4096-byte records, records
// counted and dropped). Prints the packing time alone, which bench/run sets
// against a whole conversion of the same recording.
//
//   pack_alone RECORDING
#include <libmseed.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "recording/recording_reader.h"

namespace {

int64_t record_bytes = 0;

// mst_pack calls this for each finished record. Adding up the length is all it does, so no file
// writing enters the timing.
void count_record(char*, int length, void*) { record_bytes += length; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack_alone RECORDING\n");
        return 2;
    }
    MS_PACKHEADERBYTEORDER(-1);
    MS_PACKDATABYTEORDER(-1);
    double seconds = 0;
    int64_t samples = 0, records = 0;
    // Each pass reopens the recording and gathers one channel, so only that channel's counts are
    // held whole in memory. The number of channels is known only once a block is read, which is
    // why the loop ends from inside.
    for (int channel = 0;; ++channel) {
        vesk::RECORDING_READER reader;
        std::string error;
        if (!reader.open(argv[1], error)) {
            std::fprintf(stderr, "pack_alone: %s: %s\n", argv[1], error.c_str());
            return 1;
        }
        std::vector<int32_t> all;
        std::vector<int32_t> block_counts;
        int32_t frames = 0;
        int channels = 0;
        vesk::READER_BLOCK block;
        while (reader.next(block)) {
            channels = block.channels;
            frames = block.frames;
            // A block without this channel is passed over before its counts are read.
            if (channel >= channels) continue;
            block_counts.resize(static_cast<std::size_t>(block.frames) * block.channels);
            if (!reader.read_counts(block, 0, block.frames, block_counts.data())) break;
            // Counts are interleaved by frame: with 8 channels, frame 2 of channel 3 is at 2 * 8 +
            // 3 = 19.
            for (int32_t i = 0; i < block.frames; ++i) all.push_back(block_counts[i * block.channels + channel]);
        }
        if (all.empty()) break;

        MSTrace* trace = mst_init(nullptr);
        std::strcpy(trace->network, "XX");
        std::strcpy(trace->station, "BENCH");
        std::strcpy(trace->channel, "FH1");
        trace->dataquality = 'D';
        trace->starttime = 0;
        // A block is taken as one minute, so 60000 frames give 1000 Hz; frames comes from the last
        // block read.
        trace->samprate = frames / 60.0;
        trace->sampletype = 'i';
        trace->numsamples = trace->samplecnt = static_cast<int64_t>(all.size());
        // The trace owns its samples and mst_free releases them with free(), so they must come
        // from malloc and not from the vector.
        trace->datasamples = std::malloc(all.size() * sizeof(int32_t));
        std::memcpy(trace->datasamples, all.data(), all.size() * sizeof(int32_t));
        samples += trace->numsamples;
        int64_t packed = 0;
        const auto start = std::chrono::steady_clock::now();
        // The clock is read right around this call, which leaves reading and copying out. The
        // flush argument of 1 also packs the last samples, which may not fill a record.
        records += mst_pack(trace, count_record, nullptr, 4096, DE_STEIM2, 1, &packed, 1, 0, nullptr);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        mst_free(&trace);
        if (channel + 1 >= channels) break;
    }
    std::printf("pack_ms %.2f samples %lld records %lld bytes %lld\n", seconds * 1000, static_cast<long long>(samples),
                static_cast<long long>(records), static_cast<long long>(record_bytes));
    return 0;
}

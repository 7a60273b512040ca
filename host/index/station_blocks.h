// The blocks of a station as the server's index keeps them: runs of blocks
// that follow each other exactly, so that a station costs what the breaks
// of its recordings cost, not what its minutes do. A block is given by
// value, made from its run.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vesk::serve {

// One block of a station as the conversion reads it: only blocks whose
// samples can be written, in the order the conversion feeds them (files in
// start order, blocks in file order).
struct INDEX_BLOCK {
    int64_t time_us = 0;
    int32_t frames = 0;  // samples per channel in its 60 s
    int channels = 0;
    bool questionable = false;  // its time was counted, not stored

    bool operator==(const INDEX_BLOCK& other) const = default;
};

// A station's blocks, numbered from 0 in the order of INDEX_BLOCK, kept as
// runs: blocks each starting 60 s after the one before, with one number of
// samples, one channel count and one questionable flag (the blocks a file's
// row gives, joined with those of the rows that go on from them exactly).
// Copies share their runs until one of them takes more blocks, so that an
// index made after a change takes a station it did not touch for nothing.
class STATION_BLOCKS {
public:
    struct RUN {
        std::size_t first = 0;  // the number of its first block
        int64_t start_us = 0;   // the time of its first block
        int32_t frames = 0;
        int channels = 0;
        bool questionable = false;

        int64_t time_of(std::size_t block) const;
        INDEX_BLOCK block(std::size_t block) const;

        bool operator==(const RUN& other) const = default;
    };

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    // Block `block` (below size()).
    INDEX_BLOCK operator[](std::size_t block) const;

    // Takes `count` blocks that follow each other exactly, the first at
    // `start_us`, as the next blocks: into the last run when they go on
    // exactly from its last block, else as a run of their own.
    void add_row(int64_t start_us, std::size_t count, int32_t frames, int channels, bool questionable);
    // Takes one block as the next.
    void push_back(const INDEX_BLOCK& block);

    // The runs by their first block, and the run that holds a block.
    std::size_t run_count() const { return runs_ ? runs_->size() : 0; }
    const RUN& run(std::size_t r) const { return (*runs_)[r]; }
    std::size_t run_end(std::size_t r) const;  // the number after its last block
    std::size_t run_of(std::size_t block) const;

    // The first block of first .. end - 1 at which `holds` (given an
    // INDEX_BLOCK) holds, where it holds at every block after one it holds
    // at (a test of the times of a span's blocks, which rise); `end` when
    // it holds at none. Halves over the runs, then within one.
    template <typename HOLDS>
    std::size_t first_where(std::size_t first, std::size_t end, HOLDS holds) const;

    bool operator==(const STATION_BLOCKS& other) const;

private:
    // The runs, made this copy's own before it changes them.
    std::vector<RUN>& own_runs();

    std::shared_ptr<std::vector<RUN>> runs_;
    std::size_t size_ = 0;
};

template <typename HOLDS>
std::size_t STATION_BLOCKS::first_where(std::size_t first, std::size_t end, HOLDS holds) const {
    end = std::min(end, size_);
    if (first >= end) return end;
    // The first run whose last block in the range holds, then the first
    // block of it that does.
    std::size_t low = run_of(first), high = run_of(end - 1) + 1;
    const std::size_t runs_end = high;
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (holds(run(middle).block(std::min(run_end(middle), end) - 1))) high = middle;
        else low = middle + 1;
    }
    if (low == runs_end) return end;
    const RUN& found = run(low);
    std::size_t from = std::max(found.first, first), to = std::min(run_end(low), end) - 1;
    while (from < to) {
        const std::size_t middle = from + (to - from) / 2;
        if (holds(found.block(middle))) to = middle;
        else from = middle + 1;
    }
    return from;
}

}  // namespace vesk::serve

// A station's blocks as runs.
#include "station_blocks.h"

#include "recording/recording_reader.h"

namespace vesk::serve {

int64_t STATION_BLOCKS::RUN::time_of(std::size_t block) const {
    return start_us + static_cast<int64_t>(block - first) * block_micros;
}

INDEX_BLOCK STATION_BLOCKS::RUN::block(std::size_t block) const {
    return {time_of(block), frames, channels, questionable};
}

INDEX_BLOCK STATION_BLOCKS::operator[](std::size_t block) const { return run(run_of(block)).block(block); }

// A run stores no length, so it ends where the next begins, the last at size_.
std::size_t STATION_BLOCKS::run_end(std::size_t r) const { return r + 1 < runs_->size() ? (*runs_)[r + 1].first : size_; }

std::size_t STATION_BLOCKS::run_of(std::size_t block) const {
    // Steps back one from the first run that begins after the block: with runs first at 0, 5 and
    // 9, block 7 lands on 9 and gives run 1. Needs at least one run; the first begins at 0.
    const auto after = std::upper_bound(runs_->begin(), runs_->end(), block,
                                        [](std::size_t b, const RUN& run) { return b < run.first; });
    return static_cast<std::size_t>(after - runs_->begin()) - 1;
}

std::vector<STATION_BLOCKS::RUN>& STATION_BLOCKS::own_runs() {
    // One owner sees a count of 1: no other copy can take the runs while
    // this one changes them. Otherwise the runs are copied first.
    if (!runs_) runs_ = std::make_shared<std::vector<RUN>>();
    else if (runs_.use_count() > 1) runs_ = std::make_shared<std::vector<RUN>>(*runs_);
    return *runs_;
}

void STATION_BLOCKS::add_row(int64_t start_us, std::size_t count, int32_t frames, int channels, bool questionable) {
    // Leaves before own_runs(), so an empty row neither copies shared runs nor adds a run without
    // blocks.
    if (count == 0) return;
    std::vector<RUN>& runs = own_runs();
    const bool goes_on = !runs.empty() && runs.back().frames == frames && runs.back().channels == channels &&
                         runs.back().questionable == questionable &&
                         runs.back().time_of(size_ - 1) + block_micros == start_us;
    // size_ is still the old count here, the number of the new run's first block.
    if (!goes_on) runs.push_back({size_, start_us, frames, channels, questionable});
    size_ += count;
}

void STATION_BLOCKS::push_back(const INDEX_BLOCK& block) {
    add_row(block.time_us, 1, block.frames, block.channels, block.questionable);
}

bool STATION_BLOCKS::operator==(const STATION_BLOCKS& other) const {
    // Since add_row joins what goes on exactly, rows of 2 and 3 blocks equal one of 5. Only the
    // sizes tell apart last runs of different length.
    if (size_ != other.size_ || run_count() != other.run_count()) return false;
    for (std::size_t r = 0; r < run_count(); ++r)
        if (!(run(r) == other.run(r))) return false;
    return true;
}

}  // namespace vesk::serve

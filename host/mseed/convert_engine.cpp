// The conversion's thread pool.
#include "convert_engine.h"

#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace vesk::mseed {

namespace {

struct SHARED_PIECE {
    PIECE piece;
    int remaining = 0;  // streams that have yet to take it
};

struct STATION_JOB {
    std::unique_ptr<STATION_FEED> feed;
    bool busy = false;
    bool done = false;
    int pieces = 0;  // alive
};

struct QUEUED {
    std::shared_ptr<SHARED_PIECE> piece;  // none: the stream is complete
    int channel = 0;
};

struct STREAM_JOB {
    std::unique_ptr<STREAM_WRITER> writer;
    std::deque<QUEUED> queue;
    bool busy = false;
    bool finished = false;
};

// Pieces alive per station and in all: enough to keep every packer busy.
constexpr int pieces_per_station = 4;

class POOL {
public:
    POOL(const CONVERT_PLAN& plan, const CONVERT_OPTIONS& options, RECORD_OUTPUT output,
         const std::atomic<bool>* stop, CONVERT_RESULT& result)
        : plan_(plan), stop_(stop), result_(result) {
        piece_limit_ = std::max(pieces_per_station, 2 * options.jobs);
        for (std::size_t s = 0; s < plan.stations.size(); ++s) {
            stations_.emplace_back();
            stations_.back().feed = std::make_unique<STATION_FEED>(plan, static_cast<int>(s), options.cut_days,
                                                                   options.piece_samples, result.files);
        }
        for (std::size_t s = 0; s < plan.streams.size(); ++s) {
            streams_.emplace_back();
            streams_.back().writer = std::make_unique<STREAM_WRITER>(static_cast<int>(s), plan.streams[s].name,
                                                                     options.pack, output.write, output.context);
        }
        unfinished_streams_ = static_cast<int>(streams_.size());
    }

    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            if (!result_.failure.empty()) break;
            if (stop_ != nullptr && stop_->load()) {
                result_.interrupted = true;
                break;
            }
            if (run_pack(lock) || run_feed(lock)) continue;
            if (unfinished_streams_ == 0 && all_feeds_done()) break;
            wake_.wait(lock);
        }
        wake_.notify_all();
    }

    int64_t bytes_read() const { return bytes_read_.load(std::memory_order_relaxed); }

    void collect() {
        for (std::size_t s = 0; s < streams_.size(); ++s) result_.streams[s] = streams_[s].writer->result();
    }

private:
    bool all_feeds_done() const {
        for (const STATION_JOB& station : stations_)
            if (!station.done) return false;
        return true;
    }

    void fail(const std::string& what) {
        if (result_.failure.empty()) result_.failure = what;
    }

    // Packs the next piece of a stream that waits and is not being packed.
    bool run_pack(std::unique_lock<std::mutex>& lock) {
        for (std::size_t s = 0; s < streams_.size(); ++s) {
            STREAM_JOB& job = streams_[s];
            if (job.busy || job.queue.empty()) continue;
            job.busy = true;
            QUEUED next = std::move(job.queue.front());
            job.queue.pop_front();
            lock.unlock();
            const bool ok = next.piece ? job.writer->add(next.piece->piece, next.channel) : job.writer->finish();
            lock.lock();
            job.busy = false;
            if (!ok) fail(plan_.streams[s].name.text() + ": " + job.writer->result().error);
            if (next.piece) {
                if (--next.piece->remaining == 0) {
                    --stations_[next.piece->piece.station].pieces;
                    --pieces_;
                    spare_.push_back(std::move(next.piece));
                }
            } else {
                job.finished = true;
                --unfinished_streams_;
            }
            wake_.notify_all();
            return true;
        }
        return false;
    }

    // Reads the next piece of a station whose pieces do not pile up.
    bool run_feed(std::unique_lock<std::mutex>& lock) {
        if (pieces_ >= piece_limit_) return false;
        for (std::size_t t = 0; t < stations_.size(); ++t) {
            STATION_JOB& job = stations_[t];
            if (job.busy || job.done || job.pieces >= pieces_per_station) continue;
            job.busy = true;
            std::shared_ptr<SHARED_PIECE> shared;
            if (spare_.empty()) {
                shared = std::make_shared<SHARED_PIECE>();
            } else {
                shared = std::move(spare_.back());
                spare_.pop_back();
            }
            lock.unlock();
            const bool got = job.feed->next(shared->piece);
            if (got) bytes_read_.fetch_add(shared->piece.bytes, std::memory_order_relaxed);
            lock.lock();
            job.busy = false;
            if (got) {
                const std::vector<int>& streams = *shared->piece.streams;
                shared->remaining = static_cast<int>(streams.size());
                ++job.pieces;
                ++pieces_;
                for (std::size_t channel = 0; channel < streams.size(); ++channel)
                    streams_[streams[channel]].queue.push_back({shared, static_cast<int>(channel)});
            } else {
                job.done = true;
                for (int stream : plan_.stations[t].streams) streams_[stream].queue.push_back({nullptr, 0});
            }
            wake_.notify_all();
            return true;
        }
        return false;
    }

    const CONVERT_PLAN& plan_;
    const std::atomic<bool>* stop_;
    CONVERT_RESULT& result_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<STATION_JOB> stations_;
    std::vector<STREAM_JOB> streams_;
    int pieces_ = 0;
    int piece_limit_ = 0;
    // Pieces every stream is done with, kept with their buffers for the
    // next ones, so that memory is not taken from the system and given back
    // for each piece.
    std::vector<std::shared_ptr<SHARED_PIECE>> spare_;
    int unfinished_streams_ = 0;
    std::atomic<int64_t> bytes_read_{0};
};

}  // namespace

int default_jobs() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
    const unsigned count = std::thread::hardware_concurrency();
    return count > 0 ? static_cast<int>(count) : 1;
}

CONVERT_RESULT run_conversion(const CONVERT_PLAN& plan, const CONVERT_OPTIONS& options, RECORD_OUTPUT output,
                              const std::atomic<bool>* stop,
                              const std::function<void(int64_t done, int64_t total)>& progress) {
    prepare_packing();
    CONVERT_RESULT result;
    result.files.resize(plan.files.size());
    result.streams.resize(plan.streams.size());
    POOL pool(plan, options, output, stop, result);

    const int jobs = std::max(options.jobs, 1);
    std::mutex mutex;
    std::condition_variable ended;
    int running = jobs;
    std::vector<std::thread> threads;
    for (int j = 0; j < jobs; ++j)
        threads.emplace_back([&] {
            pool.work();
            const std::lock_guard<std::mutex> lock(mutex);
            if (--running == 0) ended.notify_all();
        });
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; }))
            if (progress) progress(pool.bytes_read(), plan.total_bytes);
    }
    for (std::thread& thread : threads) thread.join();
    if (progress) progress(pool.bytes_read(), plan.total_bytes);
    pool.collect();
    return result;
}

}  // namespace vesk::mseed

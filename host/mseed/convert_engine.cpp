// The conversion's thread pool.
#include "convert_engine.h"
#include "thread_wait.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sched.h>
#endif

#include <algorithm>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <tuple>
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
    int fed = 0;     // pieces read, or being read
    // Ordered output: the units of each piece read whose records are not
    // all written yet, oldest first; the pieces written; the pieces read
    // when the station ended.
    std::deque<int> unwritten;
    int written = 0;
    int ended_at = 0;
};

// Where a stream's records of one piece (or of its ending) go in an ordered
// output: the piece's round (its index within the station), the station,
// and the channel (for an ending, the stream's index within the station).
using UNIT_KEY = std::tuple<int, int, int>;

struct QUEUED {
    std::shared_ptr<SHARED_PIECE> piece;  // none: the stream is complete
    int channel = 0;
    UNIT_KEY key;
};

struct STREAM_JOB {
    std::unique_ptr<STREAM_WRITER> writer;
    std::deque<QUEUED> queue;
    bool busy = false;
    bool finished = false;
    std::vector<char> unit;  // ordered output: the records of what is being packed
};

struct UNIT {
    int stream = 0;
    std::vector<char> records;
};

// Pieces alive per station and in all: enough to keep every packer busy.
constexpr int pieces_per_station = 8;

class POOL {
public:
    POOL(const CONVERT_PLAN& plan, const CONVERT_OPTIONS& options, RECORD_OUTPUT output,
         const std::atomic<bool>* stop, CONVERT_RESULT& result)
        : plan_(plan), output_(output), stop_(stop), result_(result) {
        piece_limit_ = std::max(pieces_per_station, 2 * options.jobs);
        for (std::size_t s = 0; s < plan.stations.size(); ++s) {
            stations_.emplace_back();
            stations_.back().feed =
                std::make_unique<STATION_FEED>(plan, static_cast<int>(s), options.cut_days, options.piece_samples,
                                               options.start_us, options.end_us, result.files);
        }
        for (std::size_t s = 0; s < plan.streams.size(); ++s) {
            streams_.emplace_back();
            streams_.back().writer = std::make_unique<STREAM_WRITER>(
                static_cast<int>(s), plan.streams[s].name, options.pack, output.ordered ? keep_record : output.write,
                output.ordered ? this : output.context);
        }
        // Only the streams some station writes are waited for: a plan may
        // leave streams out (keep_streams).
        for (const PLANNED_STATION& station : plan.stations)
            unfinished_streams_ += static_cast<int>(station.streams.size());
    }

    // A packing thread packs whatever waits first, and reads or writes only
    // when nothing does; the I/O thread (`packs` false) only reads pieces
    // ahead and writes finished records, so that with few packing threads
    // the reading and writing happen beside the packing, not between it.
    void work(bool packs) {
        std::unique_lock<tool::WAIT_LOCK> lock(mutex_);
        while (true) {
            if (!result_.failure.empty()) break;
            if (stop_ != nullptr && stop_->load()) {
                result_.interrupted = true;
                break;
            }
            if (packs ? run_pack(lock) || run_write(lock) || run_feed(lock) : run_write(lock) || run_feed(lock))
                continue;
            if (unfinished_streams_ == 0 && all_feeds_done() && (!output_.ordered || all_written_)) break;
            packers_waiting_ += packs ? 1 : 0;
            wake_.wait(lock);
            packers_waiting_ -= packs ? 1 : 0;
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

    // Ordered output: a record made while stream `stream` packs, kept with
    // the unit being packed.
    static bool keep_record(void* context, int stream, int64_t, const char* record, int length) {
        std::vector<char>& unit = static_cast<POOL*>(context)->streams_[stream].unit;
        unit.insert(unit.end(), record, record + length);
        return true;
    }

    // Ordered output: the unit to write next, or false when it is not
    // known yet or every unit is written. Steps over units of pieces and
    // endings that are written, and lets their pieces go.
    bool next_unit(UNIT_KEY& key) {
        while (true) {
            if (cursor_station_ == stations_.size()) {
                bool more = false;
                for (const STATION_JOB& station : stations_) more = more || !station.done || station.ended_at > round_;
                if (!more) {
                    all_written_ = true;
                    return false;
                }
                ++round_;
                cursor_station_ = 0;
                cursor_unit_ = 0;
                continue;
            }
            STATION_JOB& station = stations_[cursor_station_];
            int units = 0;
            const bool piece = round_ == station.written && !station.unwritten.empty();
            if (piece) units = station.unwritten.front();
            else if (!station.done) return false;  // its piece of this round is not read yet
            else if (round_ == station.ended_at) units = static_cast<int>(plan_.stations[cursor_station_].streams.size());
            if (cursor_unit_ < units) {
                key = {round_, static_cast<int>(cursor_station_), cursor_unit_};
                return true;
            }
            if (piece) {
                station.unwritten.pop_front();
                ++station.written;
                --station.pieces;
                --pieces_;
            }
            ++cursor_station_;
            cursor_unit_ = 0;
        }
    }

    // Ordered output: writes the units that are packed and next in turn.
    bool run_write(std::unique_lock<tool::WAIT_LOCK>& lock) {
        if (!output_.ordered || writing_) return false;
        std::vector<UNIT> batch;
        UNIT_KEY key;
        while (next_unit(key)) {
            const auto found = packed_units_.find(key);
            if (found == packed_units_.end()) break;
            batch.push_back(std::move(found->second));
            packed_units_.erase(found);
            ++cursor_unit_;
        }
        if (batch.empty()) return false;
        writing_ = true;
        lock.unlock();
        bool ok = true;
        for (UNIT& unit : batch)
            if (ok && !unit.records.empty())
                ok = output_.write(output_.context, unit.stream, 0, unit.records.data(),
                                   static_cast<int>(unit.records.size()));
        lock.lock();
        writing_ = false;
        if (!ok) fail("the output could not be written");
        for (UNIT& unit : batch) {
            unit.records.clear();
            spare_units_.push_back(std::move(unit.records));
        }
        wake_.notify_all();
        return true;
    }

    // Packs the next piece of a stream that waits and is not being packed.
    bool run_pack(std::unique_lock<tool::WAIT_LOCK>& lock) {
        for (std::size_t s = 0; s < streams_.size(); ++s) {
            STREAM_JOB& job = streams_[s];
            if (job.busy || job.queue.empty()) continue;
            job.busy = true;
            QUEUED next = std::move(job.queue.front());
            job.queue.pop_front();
            if (output_.ordered && !spare_units_.empty()) {
                job.unit = std::move(spare_units_.back());
                spare_units_.pop_back();
            }
            lock.unlock();
            const bool ok = next.piece ? job.writer->add(next.piece->piece, next.channel) : job.writer->finish();
            lock.lock();
            job.busy = false;
            if (!ok) fail(plan_.streams[s].name.text() + ": " + job.writer->result().error);
            if (output_.ordered) packed_units_[next.key] = {static_cast<int>(s), std::move(job.unit)};
            // The I/O thread is woken when a piece or a stream is done, not
            // for each unit: it then writes the piece's units at once, and
            // sleeps while they are packed (where waking costs a round trip
            // to another process, as under Wine, a wake for each unit took
            // as long as the packing). A packer that waits is woken at once:
            // the stream just packed may have more queued.
            bool wake = packers_waiting_ > 0;
            if (next.piece) {
                if (--next.piece->remaining == 0) {
                    wake = true;
                    // In an ordered output the piece stays counted until
                    // its records are written.
                    if (!output_.ordered) {
                        --stations_[next.piece->piece.station].pieces;
                        --pieces_;
                    }
                    spare_.push_back(std::move(next.piece));
                }
            } else {
                job.finished = true;
                --unfinished_streams_;
                wake = true;
            }
            if (wake) wake_.notify_all();
            return true;
        }
        return false;
    }

    // Reads the next piece of a station whose pieces do not pile up: the
    // station with the fewest pieces read. An ordered output may always
    // read the piece whose records it needs first (the earliest of every
    // station's next one), so that it never waits on pieces that cannot
    // be read because later ones fill the limit.
    bool run_feed(std::unique_lock<tool::WAIT_LOCK>& lock) {
        std::size_t chosen = stations_.size(), earliest = stations_.size();
        for (std::size_t t = 0; t < stations_.size(); ++t) {
            const STATION_JOB& job = stations_[t];
            if (job.done) continue;
            if (earliest == stations_.size() || job.fed < stations_[earliest].fed) earliest = t;
            if (job.busy || job.pieces >= pieces_per_station) continue;
            if (chosen == stations_.size() || job.fed < stations_[chosen].fed) chosen = t;
        }
        if (chosen == stations_.size()) return false;
        if (pieces_ >= piece_limit_ && !(output_.ordered && chosen == earliest)) return false;
        const std::size_t t = chosen;
        STATION_JOB& job = stations_[t];
        const int round = job.fed++;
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
            // Channels of left-out streams are passed over; the units of a
            // piece are numbered over the channels written.
            const std::vector<int>& streams = *shared->piece.streams;
            int units = 0;
            for (int stream : streams) units += stream >= 0 ? 1 : 0;
            shared->remaining = units;
            if (units > 0 || output_.ordered) {
                ++job.pieces;
                ++pieces_;
            }
            if (output_.ordered) job.unwritten.push_back(units);
            int unit = 0;
            for (std::size_t channel = 0; channel < streams.size(); ++channel)
                if (streams[channel] >= 0)
                    streams_[streams[channel]].queue.push_back(
                        {shared, static_cast<int>(channel), {round, static_cast<int>(t), unit++}});
            if (units == 0) spare_.push_back(std::move(shared));
        } else {
            job.done = true;
            job.ended_at = round;
            const std::vector<int>& ending = plan_.stations[t].streams;
            for (std::size_t k = 0; k < ending.size(); ++k)
                streams_[ending[k]].queue.push_back({nullptr, 0, {round, static_cast<int>(t), static_cast<int>(k)}});
        }
        wake_.notify_all();
        return true;
    }

    const CONVERT_PLAN& plan_;
    RECORD_OUTPUT output_;
    const std::atomic<bool>* stop_;
    CONVERT_RESULT& result_;
    tool::WAIT_LOCK mutex_;
    tool::WAKE wake_;
    int packers_waiting_ = 0;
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
    // Ordered output: units packed and waiting for their turn, the place
    // of the next unit to write (round, station, unit), whether a thread
    // writes, and record buffers to use again.
    std::map<UNIT_KEY, UNIT> packed_units_;
    int round_ = 0;
    std::size_t cursor_station_ = 0;
    int cursor_unit_ = 0;
    bool writing_ = false;
    bool all_written_ = false;
    std::vector<std::vector<char>> spare_units_;
};

}  // namespace

int default_jobs() {
#if defined(_WIN32)
    DWORD_PTR process = 0, system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
        int count = 0;
        for (; process != 0; process &= process - 1) ++count;
        return count;
    }
#else
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return CPU_COUNT(&set);
#endif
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

    // -j packing threads and one I/O thread. A stream is packed on one
    // thread at a time, so threads beyond the number of streams would only
    // wait and wake the others.
    const int streams = std::max(static_cast<int>(plan.streams.size()), 1);
    const int jobs = std::clamp(options.jobs, 1, streams);
    tool::WAIT_LOCK mutex;
    tool::WAKE ended;
    int running = jobs + 1;
    std::vector<std::thread> threads;
    for (int j = 0; j <= jobs; ++j)
        threads.emplace_back([&, packs = j < jobs] {
            pool.work(packs);
            const std::lock_guard<tool::WAIT_LOCK> lock(mutex);
            if (--running == 0) ended.notify_all();
        });
    {
        std::unique_lock<tool::WAIT_LOCK> lock(mutex);
        while (!ended.wait_for(lock, std::chrono::milliseconds(100), [&] { return running == 0; }))
            if (progress) progress(pool.bytes_read(), plan.total_bytes);
    }
    for (std::thread& thread : threads) thread.join();
    if (progress) progress(pool.bytes_read(), plan.total_bytes);
    pool.collect();
    return result;
}

}  // namespace vesk::mseed

// Dataselect: planning an answer and making its records.
#include "dataselect_answer.h"

#include <algorithm>
#include <map>
#include <tuple>

#include "convert_engine.h"
#include "station_plan.h"

namespace vesk::serve {

namespace {

// The windows of one stream that a query keeps: the line's window, or with
// minimumlength or longestonly the stretches of the segments kept.
std::vector<std::pair<int64_t, int64_t>> kept_windows(const SERVE_INDEX& index, const INDEX_STREAM& stream,
                                                       const SELECTION_LINE& line, const DATASELECT_QUERY& query) {
    const INDEX_STATION& station = index.station_of(stream);
    std::vector<CLIPPED_SPAN> clipped;
    for (const INDEX_SPAN& span : stream.spans) {
        const CLIPPED_SPAN part = clip_span(station, span, line.start_us, line.end_us);
        if (part.samples > 0) clipped.push_back(part);
    }
    // No sample in the window means no window at all, so plan_dataselect makes no part for this
    // stream.
    if (clipped.empty()) return {};
    const bool narrowed = query.minimum_length_s > 0 || query.longest_only;
    // The line's own window, not the spans' edges: streams of one station then share the same key
    // in plan_dataselect and are packed together in one part.
    if (!narrowed) return {{line.start_us, line.end_us}};
    const auto length = [](const CLIPPED_SPAN& span) { return span.end_us - span.start_us; };
    std::vector<CLIPPED_SPAN> kept;
    // The bound is inclusive: with minimumlength 10, a stretch of exactly 10,000,000 microseconds
    // is kept.
    for (const CLIPPED_SPAN& span : clipped)
        if (static_cast<double>(length(span)) >= query.minimum_length_s * 1e6) kept.push_back(span);
    if (query.longest_only && !kept.empty()) {
        const auto longest = std::max_element(kept.begin(), kept.end(), [&length](const auto& a, const auto& b) {
            return length(a) < length(b);  // the first of equally long ones
        });
        kept = {*longest};
    }
    std::vector<std::pair<int64_t, int64_t>> windows;
    // A clipped span ends just after its last sample while windows include both ends, hence one
    // less: a span from 0 to 10,000,000 becomes the window 0 to 9,999,999.
    for (const CLIPPED_SPAN& span : kept) windows.push_back({span.start_us, span.end_us - 1});
    return windows;
}

}  // namespace

DATASELECT_PLAN plan_dataselect(const SERVE_INDEX& index, const DATASELECT_QUERY& query,
                                const RESTRICTION* left_out) {
    DATASELECT_PLAN plan;
    if (query.quality == 'R' || query.quality == 'Q') return plan;
    // (station, start, end) -> the plan streams wanted
    std::map<std::tuple<int, int64_t, int64_t>, std::vector<bool>> parts;
    for (const SELECTION_LINE& line : query.lines)
        for (const INDEX_STREAM& stream : index.streams) {
            const streams::STREAM_NAME& name = stream.name;
            if (!line.streams.matches(name.network, name.station, name.location, name.channel)) continue;
            if (left_out && left_out->closed(name.network, name.station, name.location, name.channel)) continue;
            for (const auto& [start, end] : kept_windows(index, stream, line, query)) {
                std::vector<bool>& wanted = parts[{stream.station, start, end}];
                // The entry is empty when first touched and gets one flag per stream of the
                // station's plan; later calls change nothing. Two lines that select the same
                // stream and window set the same flag, so its records are not made twice.
                wanted.resize(index.stations[stream.station].plan->streams.size(), false);
                wanted[stream.plan_stream] = true;
            }
        }
    // The map iterates by its key, which puts the parts in order of station, then start, then end.
    for (const auto& [key, wanted] : parts) {
        const auto& [station, start, end] = key;
        plan.parts.push_back({station, wanted, start, end});
        for (std::size_t s = 0; s < wanted.size(); ++s) {
            if (!wanted[s]) continue;
            for (const INDEX_STREAM& stream : index.streams) {
                // Station and plan stream together lead back from a flag to the index stream that
                // set it.
                if (stream.station != station || stream.plan_stream != static_cast<int>(s)) continue;
                for (const INDEX_SPAN& span : stream.spans)
                    plan.samples += clip_span(index.stations[station], span, start, end).samples;
            }
        }
    }
    return plan;
}

DATASELECT_PRODUCER::DATASELECT_PRODUCER(std::shared_ptr<const SERVE_INDEX> index, DATASELECT_PLAN plan,
                                         PRODUCER_OPTIONS options)
    : index_(std::move(index)), plan_(std::move(plan)), options_(options) {
    // Started in the body, once every member is initialised, because make() uses them from its own
    // thread at once.
    maker_ = std::thread([this] { make(); });
}

DATASELECT_PRODUCER::~DATASELECT_PRODUCER() {
    // Cancelling must come before the join: the maker may be waiting in take_record for room that
    // nobody will make any more.
    cancel();
    if (maker_.joinable()) maker_.join();
}

bool DATASELECT_PRODUCER::take_record(void* context, int, int64_t, const char* record, int length) {
    auto* producer = static_cast<DATASELECT_PRODUCER*>(context);
    std::unique_lock<tool::WAIT_LOCK> lock(producer->mutex_);
    // The room is checked before the record is added, so the buffer can pass the limit by less
    // than one record. Blocking here is what holds the converter back.
    producer->changed_.wait(lock, [producer] {
        return producer->cancelled_.load() || producer->buffered_ < producer->options_.buffered_bytes;
    });
    if (producer->cancelled_.load()) return false;
    producer->records_.emplace_back(record, static_cast<std::size_t>(length));
    producer->buffered_ += static_cast<std::size_t>(length);
    producer->changed_.notify_all();
    return true;
}

void DATASELECT_PRODUCER::make() {
    std::string failure;
    for (const DATASELECT_PART& part : plan_.parts) {
        if (cancelled_.load()) break;
        const INDEX_STATION& station = index_->stations[part.station];
        const mseed::CONVERT_PLAN plan = mseed::keep_streams(*station.plan, part.wanted, part.start_us, part.end_us);
        mseed::CONVERT_OPTIONS options;
        options.pack = options_.pack;
        options.jobs = options_.jobs;
        options.start_us = part.start_us;
        options.end_us = part.end_us;
        const mseed::CONVERT_RESULT result =
            mseed::run_conversion(plan, options, {take_record, this, true}, &cancelled_, nullptr);
        if (!result.failure.empty() || result.interrupted) {
            failure = result.interrupted ? "stopped" : result.failure;
            break;
        }
        // A file cut or replaced while it was read gives what could be
        // read: whole records of it, and the answer goes on.
    }
    // Set under the mutex and then announced, so that a next() waiting on an empty queue wakes and
    // sees the end. A cancellation overrides any other failure text.
    const std::lock_guard<tool::WAIT_LOCK> lock(mutex_);
    done_ = true;
    failed_ = !failure.empty() || cancelled_.load();
    failure_ = cancelled_.load() ? "cancelled" : failure;
    changed_.notify_all();
}

bool DATASELECT_PRODUCER::next(std::string& chunk, std::size_t most) {
    chunk.clear();
    std::unique_lock<tool::WAIT_LOCK> lock(mutex_);
    changed_.wait(lock, [this] { return done_ || !records_.empty(); });
    // The first record is taken whatever its size, so a small `most` cannot stall the answer. With
    // 512-byte records and the default of 524,288 bytes, a chunk holds up to 1,024 of them.
    while (!records_.empty() && (chunk.empty() || chunk.size() + records_.front().size() <= most)) {
        chunk += records_.front();
        buffered_ -= records_.front().size();
        records_.pop_front();
    }
    changed_.notify_all();
    // Empty only when making has ended and the queue is drained, after a failure too; complete()
    // tells the two apart.
    return !chunk.empty();
}

bool DATASELECT_PRODUCER::complete() const {
    const std::lock_guard<tool::WAIT_LOCK> lock(mutex_);
    return done_ && !failed_ && records_.empty();
}

std::string DATASELECT_PRODUCER::failure() const {
    const std::lock_guard<tool::WAIT_LOCK> lock(mutex_);
    return failure_;
}

void DATASELECT_PRODUCER::cancel() {
    {
        // The flag is atomic, yet it is set under the mutex: otherwise a waiter that had just
        // tested it, but was not yet asleep, would miss the notification.
        const std::lock_guard<tool::WAIT_LOCK> lock(mutex_);
        cancelled_.store(true);
    }
    changed_.notify_all();
}

}  // namespace vesk::serve

// The HTTP layer under load: at most `workers` handlers at once, up to
// `queued` more waiting, a 503 with Retry-After beyond, and many streams at
// once each read whole. Bounded in clients and bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "http_test_client.h"

namespace vesk::serve {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Fields not set here keep their HTTP_LIMITS defaults. The cap of 256 connections lies well above
// the 64 clients of the largest test here, so a refusal in these tests comes from the worker and
// queue limits and not from the connection cap.
HTTP_LIMITS load_limits(int workers, int queued) {
    HTTP_LIMITS limits;
    limits.request_time = 5s;
    limits.idle_time = 30s;
    limits.write_time = 5s;
    limits.workers = workers;
    limits.queued = queued;
    limits.connections = 256;
    limits.io_threads = 3;
    return limits;
}

// A handler that holds each request until the gate opens, counting how
// many it holds at once.
struct HOLDING_HANDLER {
    // The gate and the counters sit behind shared pointers, so a copy of the handler waits at the
    // same gate and counts into the same atomics as the one the test holds. It also lets the const
    // call operator change them.
    std::shared_ptr<GATE> gate = std::make_shared<GATE>();
    std::shared_ptr<std::atomic<int>> inside = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> most_inside = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> entered = std::make_shared<std::atomic<int>>(0);

    HTTP_ANSWER operator()(const HTTP_REQUEST& request) const {
        const int now = ++*inside;
        int most = most_inside->load();
        // Raises the maximum without a lock. A failed exchange reloads `most`: with now = 3 and
        // most = 1, another thread storing 2 makes this one try again, while one storing 4 ends
        // the loop.
        while (now > most && !most_inside->compare_exchange_weak(most, now)) {
        }
        // Counted after the maximum is updated and before the wait, so once wait_entered(n)
        // returns true, n requests have been counted into most_inside as well.
        ++*entered;
        gate->wait();
        --*inside;
        HTTP_ANSWER answer;
        answer.body = request.target;
        return answer;
    }

    // `entered` does not go down, so this counts handlers that ever started, not those still held.
    // It returns false once `patience` has passed.
    bool wait_entered(int count) const {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (entered->load() < count) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
};

TEST(HttpWorkers, BeyondWorkersAndQueueAnImmediate503) {
    HOLDING_HANDLER handler;
    RUNNING_SERVER server(load_limits(1, 1), handler);
    RAW_CLIENT first(server.port());
    ASSERT_TRUE(first.send(get_request("/1")));
    ASSERT_TRUE(handler.wait_entered(1));

    // The worker is held: of the next two, one waits and one is refused,
    // whichever comes second; the refusal comes while the worker is held.
    RAW_CLIENT second(server.port());
    RAW_CLIENT third(server.port());
    // Either connection may be the refused one, so the rest of the test goes by index: `refused`
    // and `1 - refused`.
    RAW_CLIENT* const clients[2] = {&second, &third};
    ASSERT_TRUE(second.send(get_request("/2")));
    ASSERT_TRUE(third.send(get_request("/3")));
    std::atomic<int> answered_first{-1};
    std::optional<RAW_ANSWER> answers[2];
    std::vector<std::thread> readers;
    for (int i = 0; i < 2; ++i) {
        readers.emplace_back([&, i] {
            answers[i] = clients[i]->read_answer();
            int none = -1;
            // The exchange succeeds only while the value is still -1, so the second reader to
            // finish cannot overwrite the index of the first.
            answered_first.compare_exchange_strong(none, i);
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (answered_first.load() < 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    const int refused = answered_first.load();
    // An EXPECT, not an ASSERT: returning here would destroy joinable threads, which ends the
    // process. The ASSERT on the same value waits until the readers are joined.
    EXPECT_GE(refused, 0) << "neither was answered while the worker was held";
    // Must be checked before the gate opens, since the queued request then enters the handler too.
    EXPECT_EQ(handler.entered->load(), 1) << "a second handler ran beside the held one";
    handler.gate->open();
    for (std::thread& reader : readers) reader.join();
    ASSERT_GE(refused, 0);

    ASSERT_TRUE(answers[refused]);
    EXPECT_EQ(answers[refused]->status, 503);
    EXPECT_EQ(answers[refused]->header("retry-after"), "5");
    EXPECT_EQ(answers[refused]->header("x-refusal"), "503");
    ASSERT_TRUE(answers[1 - refused]);
    EXPECT_EQ(answers[1 - refused]->status, 200);
    const auto first_answer = first.read_answer();
    ASSERT_TRUE(first_answer);
    EXPECT_EQ(first_answer->status, 200);
    // The held request and the queued one; the refused one did not reach the handler.
    EXPECT_EQ(handler.entered->load(), 2);
    EXPECT_EQ(handler.most_inside->load(), 1);

    // The refused client keeps its connection and is served once there is room.
    ASSERT_TRUE(clients[refused]->send(get_request("/again")));
    const auto again = clients[refused]->read_answer();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 200);
}

TEST(HttpWorkers, AtMostWorkersHandlersRunAtOnce) {
    constexpr int workers = 3;
    constexpr int requests = 12;
    HOLDING_HANDLER handler;
    // The queue has room for all 12 requests, so none is refused however slowly the workers pick
    // them up.
    RUNNING_SERVER server(load_limits(workers, requests), handler);
    std::vector<std::unique_ptr<RAW_CLIENT>> clients;
    for (int i = 0; i < requests; ++i) {
        clients.push_back(std::make_unique<RAW_CLIENT>(server.port()));
        ASSERT_TRUE(clients.back()->send(get_request("/" + std::to_string(i))));
    }
    ASSERT_TRUE(handler.wait_entered(workers));
    handler.gate->open();
    for (int i = 0; i < requests; ++i) {
        const auto answer = clients[i]->read_answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, "/" + std::to_string(i));
    }
    // Exactly 3: three handlers were held together before the gate opened, and a fourth beside
    // them would have raised the maximum.
    EXPECT_EQ(handler.most_inside->load(), workers);
    EXPECT_EQ(handler.entered->load(), requests);
}

TEST(HttpStress, SixtyFourStreamsAtOnceEachReadWhole) {
    constexpr int clients = 64;
    constexpr int chunks = 64;
    constexpr std::size_t chunk_size = 16 * 1024;  // 1 MiB each
    std::atomic<int> producers_running{0};
    std::atomic<int> most_running{0};
    HTTP_HANDLER handler = [&](const HTTP_REQUEST& request) {
        const uint32_t seed = static_cast<uint32_t>(std::stoul(request.query));
        auto producer = std::make_shared<PRODUCER>(PRODUCER_PLAN{.chunks = chunks, .chunk_size = chunk_size, .seed = seed});
        auto stream = PRODUCER::stream_of(producer);
        // Counted up in the handler and down when the stream ends, so the count covers the time a
        // body is being produced, not just the handler call.
        const int now = ++producers_running;
        int most = most_running.load();
        while (now > most && !most_running.compare_exchange_weak(most, now)) {
        }
        // The original function is copied out first; a wrapper that called stream->next would call
        // itself.
        auto plain_next = stream->next;
        stream->next = [plain_next, &producers_running](std::string& chunk) {
            const bool more = plain_next(chunk);
            if (!more) --producers_running;
            return more;
        };
        HTTP_ANSWER answer;
        answer.stream = stream;
        return answer;
    };
    RUNNING_SERVER server(load_limits(16, clients), handler);
    std::vector<std::thread> readers;
    std::atomic<int> whole{0};
    for (int i = 0; i < clients; ++i) {
        readers.emplace_back([&, i] {
            RAW_CLIENT client(server.port());
            if (!client.send(get_request("/stream?" + std::to_string(i + 1)))) return;
            const auto answer = client.read_answer();
            // Each client has its own seed, i + 1, so bytes mixed in from another stream would
            // fail the comparison, as would a body cut short.
            if (answer && answer->status == 200 && answer->finished &&
                answer->body == stream_bytes(static_cast<uint32_t>(i + 1), chunks, chunk_size))
                ++whole;
        });
    }
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(whole.load(), clients);
    EXPECT_LE(most_running.load(), 16) << "more producers ran at once than there are workers";
}

}  // namespace
}  // namespace vesk::serve

// Streamed answers and the stop: chunks written one at a time as the
// producer gives them, the last empty chunk only for an answer that reached
// its end, producers cancelled once when their client goes or the server
// stops, and run() returning within its grace.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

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

// Each test starts from these limits; one that needs another bound changes its own copy, so a
// value altered here shifts the timing of the rest.
HTTP_LIMITS stream_limits() {
    HTTP_LIMITS limits;
    limits.request_time = 2s;
    limits.idle_time = 30s;
    limits.write_time = 2s;
    limits.workers = 4;
    limits.queued = 16;
    limits.connections = 128;
    limits.io_threads = 2;
    return limits;
}

// Streams from the producer the test set up; other paths answer "ok".
struct STREAMING_HANDLER {
    // Shared with the test, which counts calls and releases holds on the same object the server is
    // pulling chunks from.
    std::shared_ptr<PRODUCER> producer;

    HTTP_ANSWER operator()(const HTTP_REQUEST& request) const {
        HTTP_ANSWER answer;
        if (request.path == "/stream") {
            answer.content_type = "application/vnd.fdsn.mseed";
            // Wraps the one producer again for each request, so a second "/stream" would go on
            // from the chunks already given. Each test therefore asks for it at most once.
            answer.stream = PRODUCER::stream_of(producer);
        } else {
            answer.body = "ok";
        }
        return answer;
    }
};

TEST(HttpStreams, AStreamReadWholeEndsWithTheEmptyChunk) {
    auto producer = std::make_shared<PRODUCER>(PRODUCER_PLAN{.chunks = 50, .chunk_size = 1000, .seed = 7});
    RUNNING_SERVER server(stream_limits(), STREAMING_HANDLER{producer});
    RAW_CLIENT client(server.port());
    ASSERT_TRUE(client.send(get_request("/stream")));
    const auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->header("content-type"), "application/vnd.fdsn.mseed");
    EXPECT_TRUE(answer->chunked);
    EXPECT_FALSE(answer->has_header("content-length"));
    EXPECT_TRUE(answer->finished) << "no empty chunk at the end";
    EXPECT_EQ(answer->body.size(), 50000u);
    // Compared inside EXPECT_TRUE so that a mismatch prints the short message, not 50000 raw
    // bytes.
    EXPECT_TRUE(answer->body == stream_bytes(7, 50, 1000)) << "the bytes differ";
    // Fifty calls give a chunk and the 51st returns false, which is how the end is reported. A
    // higher count would mean next() was called again after that.
    EXPECT_EQ(producer->next_calls(), 51);
    EXPECT_EQ(producer->cancel_calls(), 0);

    // The connection is kept alive after a whole stream.
    ASSERT_TRUE(client.send(get_request("/after")));
    const auto after = client.read_answer();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->body, "ok");
}

TEST(HttpStreams, TheChunksOnTheWireAreTheProducers) {
    // Each chunk the producer gives is one chunk on the wire, and an empty
    // one is never written (it would end the answer).
    auto chunks = std::make_shared<std::vector<std::string>>(std::vector<std::string>{"abc", "", "defgh", "", "", "i"});
    // The count lives behind a shared pointer because copies of the handler and of next() must
    // advance the same position, and a lambda that is not mutable could not change a plain
    // captured number.
    auto given = std::make_shared<std::size_t>(0);
    HTTP_HANDLER handler = [chunks, given](const HTTP_REQUEST&) {
        HTTP_ANSWER answer;
        answer.stream = std::make_shared<BODY_STREAM>();
        answer.stream->next = [chunks, given](std::string& chunk) {
            // False means the end, while true with an empty chunk means there is nothing to write
            // this time but more may follow. The list has such chunks at positions 1, 3 and 4.
            if (*given == chunks->size()) return false;
            chunk = (*chunks)[(*given)++];
            return true;
        };
        answer.stream->complete = [] { return true; };
        answer.stream->cancel = [] {};
        return answer;
    };
    RUNNING_SERVER server(stream_limits(), handler);
    RAW_CLIENT client(server.port());
    // Asking for the close makes the server end the connection after the answer; on a kept
    // connection read_until_close() would sit out its whole bound.
    ASSERT_TRUE(client.send(get_request("/stream", "Connection: close\r\n")));
    const std::string wire = client.read_until_close();
    const std::size_t body = wire.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    // Adding 4 skips the blank line that ends the head. Of the six entries three have bytes, so
    // the sizes are 3, 5 and 1, and the single zero size comes from the end of the stream, not
    // from an empty entry.
    EXPECT_EQ(wire.substr(body + 4), "3\r\nabc\r\n5\r\ndefgh\r\n1\r\ni\r\n0\r\n\r\n");
}

TEST(HttpStreams, AnIncompleteProducerCutsTheAnswer) {
    // After three chunks next() returns false just as a whole stream would; complete() returning
    // false is what tells the two apart.
    auto producer =
        std::make_shared<PRODUCER>(PRODUCER_PLAN{.chunks = 3, .chunk_size = 500, .seed = 3, .complete = false});
    RUNNING_SERVER server(stream_limits(), STREAMING_HANDLER{producer});
    RAW_CLIENT client(server.port());
    ASSERT_TRUE(client.send(get_request("/stream")));
    const auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_FALSE(answer->finished) << "a cut answer ended with the empty chunk";
    // read_answer() keeps the chunks it got before the connection ended, so all 1500 bytes can
    // still be compared.
    EXPECT_TRUE(answer->body == stream_bytes(3, 3, 500)) << "the whole chunks before the cut differ";
    EXPECT_TRUE(client.closed_by_server());
    EXPECT_EQ(producer->cancel_calls(), 0) << "the producer ended by itself";
}

TEST(HttpStreams, AStreamToHttp10EndsWithTheConnection) {
    auto producer = std::make_shared<PRODUCER>(PRODUCER_PLAN{.chunks = 4, .chunk_size = 300, .seed = 9});
    RUNNING_SERVER server(stream_limits(), STREAMING_HANDLER{producer});
    RAW_CLIENT client(server.port());
    // HTTP/1.0 has no chunked coding, so the close has to mark the end of the body. The request
    // asks for keep-alive to show that the server turns it down.
    ASSERT_TRUE(client.send("GET /stream HTTP/1.0\r\nConnection: keep-alive\r\n\r\n"));
    // For a body read to the close, read_answer() sets finished however the reading ended, so the
    // proof of a whole answer here is the comparison of the bytes.
    const auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->chunked);
    EXPECT_FALSE(answer->has_header("content-length"));
    EXPECT_NE(answer->header("connection"), "keep-alive") << "an answer ended by the close cannot keep it alive";
    // Read to the close: the bytes are the producer's, all of them.
    EXPECT_TRUE(answer->body == stream_bytes(9, 4, 300));
}

TEST(HttpStreams, AClientThatGoesCancelsItsProducer) {
    struct CASE {
        const char* name;
        int receive_buffer;  // the client's, set before connecting
        bool reads;          // reads some, then resets the connection; else reads nothing at all
    };
    // The first client goes with a reset; the second stays connected but lets its small receive
    // buffer fill until the server can write no more.
    const std::vector<CASE> cases = {
        {"the client resets after some chunks", 0, true},
        {"the client stops reading", 16 * 1024, false},
    };
    HTTP_LIMITS limits = stream_limits();
    // A client that merely stops reading sends no sign of having gone, so its case has to wait for
    // the write bound to pass. A short one keeps the test quick.
    limits.write_time = 300ms;
    for (const CASE& row : cases) {
        SCOPED_TRACE(row.name);
        // A negative count makes the producer endless, so next() cannot run out of chunks and the
        // cancel is what ends it.
        auto producer = std::make_shared<PRODUCER>(PRODUCER_PLAN{.chunks = -1, .chunk_size = 16 * 1024});
        RUNNING_SERVER server(limits, STREAMING_HANDLER{producer});
        RAW_CLIENT client(server.port(), row.receive_buffer);
        ASSERT_TRUE(client.send(get_request("/stream")));
        if (row.reads) {
            std::size_t received = 0;
            // 256 KiB is about 16 chunks of 16 KiB, head and chunk framing included, so the reset
            // lands while the stream is well under way.
            while (received < 256 * 1024) {
                const std::size_t got = client.read_some(65536);
                ASSERT_NE(got, 0u);
                received += got;
            }
            client.abort();
        }
        ASSERT_TRUE(producer->wait_cancelled()) << "the producer was never cancelled";
        // Its next() is not called again, and it ran only as far as the
        // socket buffers let it ahead of the client (a few MiB here).
        const int calls = producer->next_calls();
        EXPECT_EQ(producer->next_calls_after_cancel(), 0);
        EXPECT_EQ(producer->cancel_calls(), 1);
        // 64 MiB is 4096 chunks of 16 KiB. The bound is loose because socket buffer sizes differ
        // between systems; it catches a server that keeps pulling chunks nobody takes.
        EXPECT_LT(static_cast<std::size_t>(producer->chunks_given()) * 16 * 1024, 64u << 20);
        // A later request on another connection is served (the worker was given back).
        RAW_CLIENT other(server.port());
        ASSERT_TRUE(other.send(get_request("/other")));
        const auto answer = other.read_answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "ok");
        // The count has not moved while another request was served, so the cancelled stream is not
        // still being pulled in the background.
        EXPECT_EQ(producer->next_calls(), calls);
    }
}

TEST(HttpStreams, AStreamHoldsItsWorkerSlotWhileItStreams) {
    HTTP_LIMITS limits = stream_limits();
    // With one worker and no queue, a second request can neither run nor wait, so it has to be
    // refused.
    limits.workers = 1;
    limits.queued = 0;
    auto producer = std::make_shared<PRODUCER>(PRODUCER_PLAN{.chunks = 2, .chunk_size = 100, .hold = true});
    RUNNING_SERVER server(limits, STREAMING_HANDLER{producer});
    RAW_CLIENT streaming(server.port());
    ASSERT_TRUE(streaming.send(get_request("/stream")));
    // The worker must be inside next() before the other request is sent; otherwise that request
    // could take the only worker and be answered with "ok".
    ASSERT_TRUE(producer->wait_next_calls(1));

    // The only worker is the stream's, between its chunks as well.
    RAW_CLIENT other(server.port());
    ASSERT_TRUE(other.send(get_request("/other")));
    const auto refused = other.read_answer();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 503);
    // header() returns an empty string for a missing field, so this checks both that the field is
    // there and that it has a value.
    EXPECT_FALSE(refused->header("retry-after").empty());

    // The release stays in force, so the second chunk is not held either.
    producer->release();
    const auto streamed = streaming.read_answer();
    ASSERT_TRUE(streamed);
    EXPECT_TRUE(streamed->finished);
    // The plan names no seed, so the 1 here has to match the default in PRODUCER_PLAN.
    EXPECT_TRUE(streamed->body == stream_bytes(1, 2, 100));
    // Sent on the connection that got the 503, so it also checks that a refusal leaves the
    // connection usable.
    ASSERT_TRUE(other.send(get_request("/other")));
    const auto served = other.read_answer();
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
}

TEST(HttpStop, StopDuringAStreamCancelsItAndReturnsWithinGrace) {
    constexpr auto grace = 3s;
    auto producer = std::make_shared<PRODUCER>(PRODUCER_PLAN{.chunks = -1, .chunk_size = 4096, .hold = true});
    RUNNING_SERVER server(stream_limits(), STREAMING_HANDLER{producer}, grace);
    RAW_CLIENT client(server.port());
    ASSERT_TRUE(client.send(get_request("/stream")));
    // The producer is now held in its first next() and nothing releases it, so the stop can finish
    // early just by way of the cancel.
    ASSERT_TRUE(producer->wait_next_calls(1));

    const auto took = server.stop();
    EXPECT_LT(took, grace);
    EXPECT_EQ(producer->cancel_calls(), 1);
    EXPECT_EQ(producer->next_calls_after_cancel(), 0);
    const auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    // No chunk was ever given, yet the head arrives with 200; the cut shows in the missing empty
    // chunk, not in the status.
    EXPECT_EQ(answer->status, 200);
    EXPECT_FALSE(answer->finished) << "a stopped stream ended as if whole";
    EXPECT_TRUE(client.closed_by_server());
}

TEST(HttpStop, AProducerIgnoringItsCancelIsClosedAtGrace) {
    constexpr auto grace = 600ms;
    // With honour_cancel off, a held next() stays blocked after the cancel until release() or the
    // end of its own wait.
    auto producer = std::make_shared<PRODUCER>(
        PRODUCER_PLAN{.chunks = -1, .chunk_size = 4096, .honour_cancel = false, .hold = true});
    {
        // The inner scope destroys the server before the last check, so its worker has ended and
        // the count of calls is final.
        RUNNING_SERVER server(stream_limits(), STREAMING_HANDLER{producer}, grace);
        RAW_CLIENT client(server.port());
        ASSERT_TRUE(client.send(get_request("/stream")));
        ASSERT_TRUE(producer->wait_next_calls(1));
        const auto took = server.stop();
        // The allowed span is 350 ms to 1600 ms: some slack below the grace for timing, more above
        // it for a busy machine.
        EXPECT_GE(took, grace - 250ms) << "returned before the grace without the producer ending";
        EXPECT_LT(took, grace + 1s);
        EXPECT_EQ(producer->cancel_calls(), 1);
        const auto answer = client.read_answer();
        ASSERT_TRUE(answer);
        EXPECT_FALSE(answer->finished);
        EXPECT_TRUE(client.closed_by_server());
        // The server waits for its stuck worker when it is destroyed.
        producer->release();
    }
    // Once released, the held call still returns true with a chunk, so one further call is allowed
    // for. More would mean the worker went on streaming after the close.
    EXPECT_LE(producer->next_calls(), 2);
}

TEST(HttpStop, IdleAndHalfSentConnectionsDoNotDelayTheStop) {
    constexpr auto grace = 5s;
    HTTP_LIMITS limits = stream_limits();
    // Both limits are far longer than the grace, so neither can be what closes these connections
    // during the test.
    limits.idle_time = 60s;
    limits.request_time = 60s;
    auto producer = std::make_shared<PRODUCER>(PRODUCER_PLAN{.chunks = 1});
    RUNNING_SERVER server(limits, STREAMING_HANDLER{producer}, grace);
    RAW_CLIENT idle(server.port());
    ASSERT_TRUE(idle.send(get_request("/other")));
    // Reading the answer leaves this connection between requests, which is the idle state the stop
    // has to cut.
    ASSERT_TRUE(idle.read_answer());
    RAW_CLIENT half(server.port());
    // Breaks off inside a header line, so the server is left waiting for the rest of the head.
    ASSERT_TRUE(half.send("GET /other HTTP/1.1\r\nHost:"));
    RAW_CLIENT waiting_for_first(server.port());

    // Waiting reads are cut at once: the stop does not wait out the grace.
    const auto took = server.stop();
    EXPECT_LT(took, grace - 2s);
    EXPECT_TRUE(idle.closed_by_server());
    EXPECT_TRUE(half.closed_by_server());
    EXPECT_TRUE(waiting_for_first.closed_by_server());
}

TEST(HttpStop, SigtermStopsAServerAskedToStopOnSignals) {
    auto producer = std::make_shared<PRODUCER>(PRODUCER_PLAN{.chunks = -1, .chunk_size = 4096, .hold = true});
    RUNNING_SERVER server(stream_limits(), STREAMING_HANDLER{producer}, 3s, true);
    RAW_CLIENT client(server.port());
    ASSERT_TRUE(client.send(get_request("/stream")));
    ASSERT_TRUE(producer->wait_next_calls(1));  // run() is serving, so its signal handling is in place
    // The signal goes to the test program itself; without a handler in place its default action
    // would end the whole run.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    // server.stop() has not been called yet, so this cancel can come from the signal alone.
    ASSERT_TRUE(producer->wait_cancelled());
    const auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->finished);
    EXPECT_TRUE(client.closed_by_server());
    // The signal has already stopped the server; this call joins the thread, so that returned() is
    // settled when it is read.
    server.stop();
    EXPECT_TRUE(server.returned());
}

}  // namespace
}  // namespace vesk::serve

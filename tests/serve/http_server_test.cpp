// The HTTP layer as a client meets it: requests reach the handler as sent,
// answers leave as the handler gave them, requests over a limit or too slow
// are refused or cut, connections are kept alive or closed as asked, and
// listening fails loudly on a port in use.
#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "http_test_client.h"

namespace vesk::serve {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The requests a handler was given.
class RECORDER {
public:
    // Handlers run on several worker threads while the test thread reads the list, so both methods
    // take the lock.
    void add(const HTTP_REQUEST& request) {
        std::lock_guard lock(mutex_);
        requests_.push_back(request);
    }
    // Returns a copy, so the caller can look through it without the lock while handlers go on
    // adding.
    std::vector<HTTP_REQUEST> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::mutex mutex_;
    std::vector<HTTP_REQUEST> requests_;
};

// The header and body limits, 4096 and 65536 bytes, are small enough to be passed with short
// requests. The idle time of 30 s is far longer than the tests wait, so a close they see has
// another cause unless they shorten it.
HTTP_LIMITS test_limits() {
    HTTP_LIMITS limits;
    limits.header_bytes = 4096;
    limits.body_bytes = 64 * 1024;
    limits.request_time = 2s;
    limits.idle_time = 30s;
    limits.write_time = 2s;
    limits.workers = 4;
    limits.queued = 16;
    limits.connections = 64;
    limits.io_threads = 2;
    return limits;
}

// Answers every request with its target, recording it.
HTTP_HANDLER echo_target(RECORDER& recorder) {
    // The recorder is captured by reference and must outlive the server. The tests declare it
    // before the server, so it is destroyed after it.
    return [&recorder](const HTTP_REQUEST& request) {
        recorder.add(request);
        HTTP_ANSWER answer;
        answer.body = request.target;
        return answer;
    };
}

TEST(HttpRequests, HandlerSeesEachRequestAsSent) {
    struct CASE {
        const char* name;
        std::string sent;
        // Filled in the order method, target, path, query, body, origin, host. The target is the
        // path and query as they stood in the request line, with the ? between them.
        HTTP_REQUEST seen;
    };
    // In the chunked row the chunks "IU AN" (5 bytes) and "MO " (3 bytes) join to "IU ANMO ", and
    // the extension ";x=y" leaves no trace in the body. An empty query after ? gives the same path
    // and query as no ? at all; only the target, "/q?", tells them apart.
    const std::vector<CASE> cases = {
        {"GET with a query",
         "GET /fdsnws/dataselect/1/query?net=IU&sta=ANMO HTTP/1.1\r\nHost: example:8080\r\nOrigin: http://page.example\r\n\r\n",
         {"GET", "/fdsnws/dataselect/1/query?net=IU&sta=ANMO", "/fdsnws/dataselect/1/query", "net=IU&sta=ANMO", "",
          "http://page.example", "example:8080"}},
        {"GET without a query", "GET /fdsnws/station/1/version HTTP/1.1\r\nHost: h\r\n\r\n",
         {"GET", "/fdsnws/station/1/version", "/fdsnws/station/1/version", "", "", "", "h"}},
        {"percent-encoding left as sent", "GET /a%20b?cha=BH%2A&x= HTTP/1.1\r\nHost: h\r\n\r\n",
         {"GET", "/a%20b?cha=BH%2A&x=", "/a%20b", "cha=BH%2A&x=", "", "", "h"}},
        {"an empty query after ?", "GET /q? HTTP/1.1\r\nHost: h\r\n\r\n", {"GET", "/q?", "/q", "", "", "", "h"}},
        {"POST with Content-Length",
         "POST /fdsnws/dataselect/1/query HTTP/1.1\r\nHost: h\r\nContent-Length: 36\r\n\r\nIU ANMO 00 BHZ 2010-02-27 2010-02-28",
         {"POST", "/fdsnws/dataselect/1/query", "/fdsnws/dataselect/1/query", "", "IU ANMO 00 BHZ 2010-02-27 2010-02-28",
          "", "h"}},
        {"POST chunked",
         "POST /p HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nIU AN\r\n3;x=y\r\nMO \r\n0\r\n\r\n",
         {"POST", "/p", "/p", "", "IU ANMO ", "", "h"}},
        {"OPTIONS preflight",
         "OPTIONS /fdsnws/station/1/query HTTP/1.1\r\nHost: h\r\nOrigin: http://x\r\nAccess-Control-Request-Method: GET\r\n\r\n",
         {"OPTIONS", "/fdsnws/station/1/query", "/fdsnws/station/1/query", "", "", "http://x", "h"}},
        {"a method of its own", "PROPFIND /x HTTP/1.1\r\nHost: h\r\n\r\n", {"PROPFIND", "/x", "/x", "", "", "", "h"}},
    };
    RECORDER recorder;
    RUNNING_SERVER server(test_limits(), echo_target(recorder));
    for (const CASE& row : cases) {
        SCOPED_TRACE(row.name);
        RAW_CLIENT client(server.port());
        ASSERT_TRUE(client.send(row.sent));
        const auto answer = client.read_answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, row.seen.target);
        // The handler records the request before it returns its answer, so once the answer has
        // been read the last entry is this row's request.
        const auto requests = recorder.requests();
        ASSERT_FALSE(requests.empty());
        const HTTP_REQUEST& seen = requests.back();
        EXPECT_EQ(seen.method, row.seen.method);
        EXPECT_EQ(seen.target, row.seen.target);
        EXPECT_EQ(seen.path, row.seen.path);
        EXPECT_EQ(seen.query, row.seen.query);
        EXPECT_EQ(seen.body, row.seen.body);
        EXPECT_EQ(seen.origin, row.seen.origin);
        EXPECT_EQ(seen.host, row.seen.host);
    }
    // One entry for each row: no request reached the handler twice.
    EXPECT_EQ(recorder.requests().size(), cases.size());
}

TEST(HttpRequests, ExpectContinueGetsContinueBeforeTheBody) {
    RECORDER recorder;
    RUNNING_SERVER server(test_limits(), echo_target(recorder));
    RAW_CLIENT client(server.port());
    // Sends the head alone. The 4 bytes it announces are held back until the interim answer has
    // come.
    ASSERT_TRUE(client.send("POST /p HTTP/1.1\r\nHost: h\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
    const auto interim = client.read_head();
    ASSERT_TRUE(interim);
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(interim->rfind("HTTP/1.1 100 Continue\r\n", 0), 0u) << *interim;
    // This has to be checked before the body is sent; afterwards the handler may run at any
    // moment.
    EXPECT_TRUE(recorder.requests().empty()) << "the handler ran before the body came";
    ASSERT_TRUE(client.send("body"));
    const auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    ASSERT_EQ(recorder.requests().size(), 1u);
    EXPECT_EQ(recorder.requests()[0].body, "body");
}

TEST(HttpRequests, HeadAnswersLikeGetWithoutABody) {
    // Shared between the handler and the test, so that the test can read at the end how often
    // chunks were pulled.
    auto producer = std::make_shared<PRODUCER>(PRODUCER_PLAN{.chunks = 3});
    HTTP_HANDLER handler = [producer](const HTTP_REQUEST& request) {
        HTTP_ANSWER answer;
        answer.content_type = "application/xml";
        if (request.path == "/stream") {
            answer.content_type = "application/vnd.fdsn.mseed";
            answer.stream = PRODUCER::stream_of(producer);
        } else {
            answer.body = "<whole/>";
        }
        return answer;
    };
    RUNNING_SERVER server(test_limits(), handler);
    RAW_CLIENT client(server.port());

    ASSERT_TRUE(client.send(get_request("/whole")));
    const auto got = client.read_answer();
    ASSERT_TRUE(got);
    ASSERT_TRUE(client.send("HEAD /whole HTTP/1.1\r\nHost: h\r\n\r\n"));
    // The argument tells the client that this answers a HEAD. Otherwise it would wait for the 8
    // body bytes that the Content-Length announces and that do not follow.
    const auto headed = client.read_answer(true);
    ASSERT_TRUE(headed);
    EXPECT_EQ(headed->status, got->status);
    EXPECT_EQ(headed->header("content-type"), "application/xml");
    // The length of "<whole/>", the body a GET would get, although none is sent here.
    EXPECT_EQ(headed->header("content-length"), "8");
    EXPECT_EQ(got->body, "<whole/>");

    ASSERT_TRUE(client.send("HEAD /stream HTTP/1.1\r\nHost: h\r\n\r\n"));
    const auto stream_head = client.read_answer(true);
    ASSERT_TRUE(stream_head);
    EXPECT_EQ(stream_head->status, 200);
    EXPECT_EQ(stream_head->header("content-type"), "application/vnd.fdsn.mseed");
    // A stream has no length known in advance, so its head announces chunked framing, as it would
    // for a GET, and carries no Content-Length.
    EXPECT_TRUE(stream_head->chunked);
    EXPECT_FALSE(stream_head->has_header("content-length"));

    // No body byte followed either head: the next answer on the connection
    // is read from its first byte.
    ASSERT_TRUE(client.send(get_request("/whole")));
    const auto after = client.read_answer();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    EXPECT_EQ(after->body, "<whole/>");
    EXPECT_EQ(producer->next_calls(), 0) << "a HEAD pulled chunks";
}

TEST(HttpAnswers, WrittenAsTheHandlerGaveThem) {
    struct CASE {
        const char* name;
        // A function rather than a ready answer, so that a row can also throw from inside the
        // handler.
        std::function<HTTP_ANSWER()> make;
        int status;
        std::string body;
        std::vector<std::pair<std::string, std::string>> present;  // header, value
        std::vector<std::string> absent;
    };
    const auto answer_of = [](int status, std::string type, std::string body,
                              std::vector<std::pair<std::string, std::string>> headers) {
        // Captures copies, because the lambda is called long after the parameters of answer_of are
        // gone.
        return [=] {
            HTTP_ANSWER answer;
            answer.status = status;
            answer.content_type = type;
            answer.body = body;
            answer.headers = headers;
            return answer;
        };
    };
    // The framing row gives a Content-Length of 99 with a 3-byte body and expects 3 on the wire,
    // without Transfer-Encoding. In the row with a line break inside a header value, the whole
    // header goes while its neighbour X-Kept stays. The 204 row expects the handler's body and
    // content type to be left out too.
    const std::vector<CASE> cases = {
        {"a document", answer_of(200, "application/xml", "<a/>", {}), 200, "<a/>",
         {{"content-type", "application/xml"}, {"content-length", "4"}}, {"transfer-encoding"}},
        {"a refusal of the handler's own", answer_of(400, "text/plain", "Error 400: bad\n", {}), 400, "Error 400: bad\n",
         {{"content-length", "15"}}, {}},
        {"no content: neither body nor length", answer_of(204, "text/plain", "dropped", {}), 204, "",
         {}, {"content-length", "content-type"}},
        {"headers of the handler's",
         answer_of(200, "text/plain", "x", {{"Access-Control-Allow-Origin", "*"}, {"Cache-Control", "no-store"}}), 200,
         "x", {{"access-control-allow-origin", "*"}, {"cache-control", "no-store"}}, {}},
        {"framing stays the layer's",
         answer_of(200, "text/plain", "abc", {{"Content-Length", "99"}, {"Transfer-Encoding", "chunked"}}), 200, "abc",
         {{"content-length", "3"}}, {"transfer-encoding"}},
        {"a header that would split the head is dropped",
         answer_of(200, "text/plain", "abc", {{"X-Name", "a\r\nSet-Cookie: b"}, {"X-Kept", "k"}}), 200, "abc",
         {{"x-kept", "k"}}, {"x-name", "set-cookie"}},
        {"a handler that throws gets a 500 through the refusal",
         [] () -> HTTP_ANSWER { throw std::runtime_error("index gone"); }, 500,
         "refused: the request could not be answered: index gone\n", {{"x-refusal", "500"}}, {}},
    };
    std::mutex mutex;
    // Points at the row whose answer the handler makes next. The test thread writes it and a
    // worker reads it, both under the mutex.
    const CASE* current = nullptr;
    HTTP_HANDLER handler = [&](const HTTP_REQUEST&) {
        std::lock_guard lock(mutex);
        return current->make();
    };
    RUNNING_SERVER server(test_limits(), handler);
    // All rows share one connection, so an answer with a wrong length would spoil the reading of
    // the next row. It also shows that the connection survives the rows before the last.
    RAW_CLIENT client(server.port());
    for (const CASE& row : cases) {
        SCOPED_TRACE(row.name);
        {
            // The block releases the lock before the request is sent. If it were still held, the
            // handler would block on it and the answer below would not come.
            std::lock_guard lock(mutex);
            current = &row;
        }
        ASSERT_TRUE(client.send(get_request("/")));
        const auto answer = client.read_answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, row.status);
        EXPECT_EQ(answer->body, row.body);
        EXPECT_TRUE(answer->finished);
        EXPECT_TRUE(answer->has_header("date"));
        for (const auto& [name, value] : row.present) EXPECT_EQ(answer->header(name), value) << name;
        for (const std::string& name : row.absent) EXPECT_FALSE(answer->has_header(name)) << name;
    }
}

// A header block of `size` bytes: a GET with one padding field.
std::string header_of_size(std::size_t size) {
    // The fixed parts take 42 bytes, 38 before the padding and 4 after it, so a size of 4000 gives
    // 3958 padding bytes. The size must be at least 42, or the unsigned subtraction wraps round.
    const std::string start = "GET /padded HTTP/1.1\r\nHost: h\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return start + std::string(size - start.size() - end.size(), 'p') + end;
}

// Each field is tiny, but 1000 of them come to 15890 bytes, so it is their sum that passes the
// limit of 4096.
std::string many_fields(int count) {
    std::string request = "GET /many HTTP/1.1\r\nHost: h\r\n";
    for (int i = 0; i < count; ++i) request += "X-Field-" + std::to_string(i) + ": v\r\n";
    return request + "\r\n";
}

std::string post_of(std::size_t body_size) {
    return "POST /post HTTP/1.1\r\nHost: h\r\nContent-Length: " + std::to_string(body_size) + "\r\n\r\n" +
           std::string(body_size, 'b');
}

std::string chunked_post(int chunks, std::size_t chunk_size) {
    std::string request = "POST /post HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n";
    char size_line[32];
    // Chunk sizes are written in hexadecimal: 16384 becomes "4000".
    std::snprintf(size_line, sizeof size_line, "%zx\r\n", chunk_size);
    for (int i = 0; i < chunks; ++i) request += size_line + std::string(chunk_size, 'c') + "\r\n";
    // The chunk of size zero and the empty line after it end the body.
    return request + "0\r\n\r\n";
}

TEST(HttpLimits, RequestsOverALimitAreRefused) {
    // Limits of 4096 header bytes and 65536 body bytes.
    struct CASE {
        const char* name;
        std::string sent;
        int status;               // what comes back
        std::size_t body_seen;    // by the handler, when it is called
    };
    // The two chunked_post rows carry 4 x 16384 = 65536 and 5 x 16384 = 81920 bytes. The first is
    // accepted, so the size lines and line ends do not count towards the body limit. A chunk size
    // that still fits in 64 bits is refused as too large with 413, while one that does not fit, or
    // has a sign, is malformed and gets 400. Content-Length beside chunked, or two that differ,
    // leaves the end of the body in doubt, hence 400.
    const std::vector<CASE> cases = {
        {"a header block just within the limit", header_of_size(4000), 200, 0},
        {"a header block over the limit", header_of_size(4200), 431, 0},
        {"many small header fields", many_fields(1000), 431, 0},
        {"a header line without its end", "GET / HTTP/1.1\r\nX-Long: " + std::string(100000, 'a'), 431, 0},
        {"a request line without its end", "GET /" + std::string(100000, 'a'), 431, 0},
        {"a body of exactly the limit", post_of(65536), 200, 65536},
        {"a body over the limit by its Content-Length, not sent",
         "POST /post HTTP/1.1\r\nHost: h\r\nContent-Length: 65537\r\n\r\n", 413, 0},
        {"a huge Content-Length", "POST /post HTTP/1.1\r\nHost: h\r\nContent-Length: 200000000000\r\n\r\n", 413, 0},
        {"a chunked body within the limit", chunked_post(4, 16384), 200, 65536},
        {"a chunked body over the limit", chunked_post(5, 16384), 413, 0},
        {"a chunk size near 2^64", "POST /post HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\nfffffffffffffff1\r\n",
         413, 0},
        {"a chunk size past 2^64",
         "POST /post HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n1fffffffffffffffff\r\n", 400, 0},
        {"a negative chunk size", "POST /post HTTP/1.1\r\nHost: h\r\nTransfer-Encoding: chunked\r\n\r\n-2\r\nab\r\n", 400, 0},
        {"a compressed body is not inflated",
         "POST /post HTTP/1.1\r\nHost: h\r\nContent-Encoding: gzip\r\nContent-Length: 4\r\n\r\nabcd", 415, 0},
        {"Content-Length beside chunked",
         "POST /post HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
         400, 0},
        {"two different Content-Lengths",
         "POST /post HTTP/1.1\r\nHost: h\r\nContent-Length: 3\r\nContent-Length: 4\r\n\r\nabcd", 400, 0},
        {"not HTTP at all", "HELLO THERE\r\n\r\n", 400, 0},
    };
    RECORDER recorder;
    RUNNING_SERVER server(test_limits(), echo_target(recorder));
    for (const CASE& row : cases) {
        SCOPED_TRACE(row.name);
        // The recorder gathers over all rows, so each row compares against the count from before
        // its own request.
        const std::size_t requests_before = recorder.requests().size();
        RAW_CLIENT client(server.port());
        // Sending and reading run side by side: a refusal can come while much of a 100000-byte
        // line is still unsent, and a send blocked on this thread would keep the answer from being
        // read.
        std::thread sender([&] { client.send(row.sent); });  // the server may stop reading part-way
        const auto answer = client.read_answer();
        // Joined before the first ASSERT, because returning with a joinable thread would end the
        // process.
        sender.join();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, row.status);
        const auto requests = recorder.requests();
        if (row.status == 200) {
            ASSERT_EQ(requests.size(), requests_before + 1);
            EXPECT_EQ(requests.back().body.size(), row.body_seen);
            EXPECT_FALSE(answer->has_header("x-refusal"));
        } else {
            EXPECT_EQ(requests.size(), requests_before) << "the handler was called";
            // The handler's own answers carry no x-refusal header, so its presence shows that the
            // refusal function built this answer.
            EXPECT_EQ(answer->header("x-refusal"), std::to_string(row.status)) << "not through the refusal";
            // After a refusal the rest of the request may be unread, and the server could not tell
            // those bytes from a next request, so the connection has to end.
            EXPECT_EQ(answer->header("connection"), "close");
            EXPECT_TRUE(client.closed_by_server());
        }
    }
}

TEST(HttpLimits, UnendedHeaderLineKeepsMemoryBounded) {
    // 64 MiB offered as one header line: a server that gathered it would
    // grow by that much; this one reads its 4096 bytes, refuses, drops a
    // bounded rest and closes. The bound stated: 16 MiB of growth.
    constexpr std::size_t offered = 64u << 20;
    constexpr std::size_t growth_at_most = 16u << 20;
    RECORDER recorder;
    RUNNING_SERVER server(test_limits(), echo_target(recorder));
    // Measured once the server is running, so that its start-up memory does not count as growth.
    const std::size_t before = resident_bytes();
    RAW_CLIENT client(server.port());
    // A plain integer is enough: the sender thread alone touches it until the join, and it is read
    // after that.
    std::size_t accepted = 0;
    std::thread sender([&] {
        // One 64 KiB piece is sent over and over. The client lives in the same process as the
        // server, so building the whole line would itself show up in the measurement.
        const std::string piece(65536, 'a');
        if (!client.send("GET / HTTP/1.1\r\nX-Line: ")) return;
        while (accepted < offered && client.send(piece)) accepted += piece.size();
    });
    const auto answer = client.read_answer();
    sender.join();
    const std::size_t after = resident_bytes();
    RecordProperty("bytes_taken_before_the_close", std::to_string(accepted));
    // The sizes are unsigned, so a process that shrank is recorded as 0 rather than as a huge
    // number.
    RecordProperty("resident_growth_bytes", std::to_string(after > before ? after - before : 0));
    // The answer may be missing: closing a connection while bytes are still arriving can reset it,
    // and the reset can discard the 431 before the client reads it. The status is checked when
    // there is one.
    if (answer) {
        EXPECT_EQ(answer->status, 431);
    }
    // This counts what send accepted, which includes bytes left in socket buffers that the server
    // did not read. It is therefore compared with the whole offer and not with the header limit.
    EXPECT_LT(accepted, offered) << "the server took the whole line";
    EXPECT_LT(after, before + growth_at_most) << "grew from " << before << " to " << after;
    EXPECT_TRUE(recorder.requests().empty());
}

TEST(HttpDeadlines, SlowClientIsCutWhileAnotherIsServed) {
    HTTP_LIMITS limits = test_limits();
    // At 20 ms a byte, about 15 bytes arrive in 300 ms. The deadline has to cover the request as a
    // whole; if each byte started it afresh, the slow client would get its request through.
    limits.request_time = 300ms;
    RECORDER recorder;
    RUNNING_SERVER server(limits, echo_target(recorder));

    // One byte each 20 ms: the whole request would take about 2 s.
    const std::string request = get_request("/slow", "X-Filler: " + std::string(60, 'f') + "\r\n");
    RAW_CLIENT slow(server.port());
    // Atomic because it is read below while the dripper may still be running.
    std::atomic<std::size_t> dripped{0};
    std::thread dripper([&] {
        for (char byte : request) {
            // Once the server has cut the connection a send fails, which ends the thread without
            // dripping the rest.
            if (!slow.send(std::string_view(&byte, 1))) return;
            ++dripped;
            std::this_thread::sleep_for(20ms);
        }
    });

    RAW_CLIENT quick(server.port());
    ASSERT_TRUE(quick.send(get_request("/quick")));
    const auto answer = quick.read_answer();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, "/quick");

    EXPECT_TRUE(slow.closed_by_server());
    EXPECT_LT(dripped.load(), request.size()) << "the whole request arrived before the cut";
    dripper.join();
    // The slow request did not reach the handler, not even in part.
    ASSERT_EQ(recorder.requests().size(), 1u);
    EXPECT_EQ(recorder.requests()[0].target, "/quick");
}

TEST(HttpDeadlines, IdleKeptAliveConnectionIsClosed) {
    HTTP_LIMITS limits = test_limits();
    // Both times are shortened because the two halves of the test wait on different ones: a
    // connection that has had an answer, and one that has sent nothing.
    limits.idle_time = 300ms;
    limits.request_time = 300ms;
    RECORDER recorder;
    RUNNING_SERVER server(limits, echo_target(recorder));
    RAW_CLIENT client(server.port());
    ASSERT_TRUE(client.send(get_request("/one")));
    const auto answer = client.read_answer();
    ASSERT_TRUE(answer);
    // The answer does not announce a close, so the close that follows comes from the idle time
    // running out.
    EXPECT_NE(answer->header("connection"), "close");
    // Waiting 5 s leaves ample room for the 300 ms deadline, yet is far below the 30 s of
    // test_limits, so a limit that was ignored would show.
    EXPECT_TRUE(client.closed_by_server(5s));

    // A connection that never sends its first request has request_time.
    RAW_CLIENT silent(server.port());
    EXPECT_TRUE(silent.closed_by_server(5s));
}

TEST(HttpConnections, KeptAliveOrClosedAsAsked) {
    struct CASE {
        const char* name;
        std::vector<std::string> sent;  // each sent after the answers before it are read
        std::vector<std::string> bodies;
        bool closed_after;
    };
    // HTTP/1.0 does not require a Host header, so this request goes without one.
    const std::string ten_close = "GET /ten HTTP/1.0\r\n\r\n";
    const std::vector<CASE> cases = {
        {"two requests in turn", {get_request("/a"), get_request("/b")}, {"/a", "/b"}, false},
        {"pipelined requests answered in order", {get_request("/a") + get_request("/b") + get_request("/c")},
         {"/a", "/b", "/c"}, false},
        {"Connection: close", {get_request("/a", "Connection: close\r\n")}, {"/a"}, true},
        {"HTTP/1.0 closes by default", {ten_close}, {"/ten"}, true},
        {"HTTP/1.0 asking to be kept alive",
         {"GET /ten HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", get_request("/b")}, {"/ten", "/b"}, false},
    };
    RECORDER recorder;
    RUNNING_SERVER server(test_limits(), echo_target(recorder));
    for (const CASE& row : cases) {
        SCOPED_TRACE(row.name);
        RAW_CLIENT client(server.port());
        std::size_t read = 0;
        for (const std::string& sent : row.sent) {
            ASSERT_TRUE(client.send(sent));
            // Every string but the last is due one answer; the last is due all that remain. Two
            // requests in turn give 1 and then 2, while the pipelined row has one string and is
            // due 3 at once. The last string is recognised by its text, so the strings within a
            // row must differ.
            const std::size_t due = sent == row.sent.back() ? row.bodies.size() : read + 1;
            for (; read < due; ++read) {
                const auto answer = client.read_answer();
                ASSERT_TRUE(answer);
                EXPECT_EQ(answer->status, 200);
                EXPECT_EQ(answer->body, row.bodies[read]);
            }
        }
        // The idle time is 30 s: a close within 3 s is the layer's answer to the request.
        EXPECT_EQ(client.closed_by_server(row.closed_after ? patience : 300ms), row.closed_after);
    }
}

TEST(HttpConnections, BeyondTheCapNewConnectionsAreClosed) {
    HTTP_LIMITS limits = test_limits();
    limits.connections = 2;
    RECORDER recorder;
    RUNNING_SERVER server(limits, echo_target(recorder));
    // Held by pointer so that the test can close this connection part-way through, by resetting
    // it.
    auto first = std::make_unique<RAW_CLIENT>(server.port());
    RAW_CLIENT second(server.port());
    for (RAW_CLIENT* client : {first.get(), &second}) {
        // Each client is served before the third connects, which proves that both places are taken
        // by then.
        ASSERT_TRUE(client->send(get_request("/in")));
        const auto answer = client->read_answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
    }
    RAW_CLIENT third(server.port());
    // The result is not checked, because the server may have closed the connection before or
    // during the send.
    third.send(get_request("/over"));
    EXPECT_FALSE(third.read_answer());
    // Still the two requests from above: "/over" did not reach the handler.
    EXPECT_EQ(recorder.requests().size(), 2u);

    // A closed connection frees its place (the server learns of the close
    // on its own time, so a new one is tried until one is served).
    first.reset();
    bool served = false;
    for (int attempt = 0; attempt < 100 && !served; ++attempt) {
        // Declared inside the loop, so a failed attempt closes its connection before the next one
        // and does not take up a place itself.
        RAW_CLIENT again(server.port());
        again.send(get_request("/again"));
        const auto answer = again.read_answer();
        served = answer && answer->status == 200;
        if (!served) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(served);
}

TEST(HttpListen, AddressesAndFailures) {
    RECORDER recorder;
    // Uses HTTP_SERVER directly, since the return value and message of listen are what is tested
    // here.
    HTTP_SERVER first(test_limits(), echo_target(recorder), marked_refusal());
    std::string error;
    // Port 0 lets the system pick a free port, which port() then reports; a fixed number could
    // clash with another program.
    ASSERT_TRUE(first.listen("localhost", 0, error)) << error;
    const uint16_t port = first.port();
    ASSERT_NE(port, 0);

    struct CASE {
        const char* name;
        std::string host;
        uint16_t port;
        std::string message;
    };
    const std::vector<CASE> cases = {
        {"a port in use", "127.0.0.1", port, "127.0.0.1:" + std::to_string(port) + ": address already in use"},
        {"a name that is not localhost", "example.org", 0, "example.org: not a numeric IPv4 or IPv6 address, nor localhost"},
        {"an address of no interface here", "192.0.2.1", 8080, "192.0.2.1:8080: cannot assign requested address"},
    };
    for (const CASE& row : cases) {
        SCOPED_TRACE(row.name);
        // A fresh server for each row, so that a failed listen leaves nothing behind for the next.
        HTTP_SERVER second(test_limits(), echo_target(recorder), marked_refusal());
        std::string message;
        EXPECT_FALSE(second.listen(row.host, row.port, message));
        EXPECT_EQ(message, row.message);
    }

    // "localhost" is 127.0.0.1, and the listening server answers there.
    std::thread runner([&] { first.run(false, 1s); });
    {
        RAW_CLIENT client(port);
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.send(get_request("/local")));
        const auto answer = client.read_answer();
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->body, "/local");
    }
    // Must come before the join: the runner thread stays inside run until the server is told to
    // stop.
    first.stop();
    runner.join();
}

TEST(HttpListen, IPv6Loopback) {
    RECORDER recorder;
    HTTP_SERVER server(test_limits(), echo_target(recorder), marked_refusal());
    std::string error;
    // A machine without IPv6 skips the test rather than failing it.
    if (!server.listen("::1", 0, error)) GTEST_SKIP() << "no IPv6 loopback here: " << error;
    EXPECT_NE(server.port(), 0);
    HTTP_SERVER second(test_limits(), echo_target(recorder), marked_refusal());
    // The first server is listening but not running; holding the port is enough to make the second
    // one fail.
    EXPECT_FALSE(second.listen("::1", server.port(), error));
    // An IPv6 address is put in brackets so that its own colons cannot be confused with the one
    // before the port: port 40000 would read "[::1]:40000".
    EXPECT_EQ(error, "[::1]:" + std::to_string(server.port()) + ": address already in use");
}

}  // namespace
}  // namespace vesk::serve

// The HTTP layer of vesk serve, on Boost.Beast and Asio: connections,
// requests read under explicit limits and deadlines, answers written whole
// or streamed in chunks with backpressure, a bounded number of requests
// worked at once, and a clean stop. It knows nothing of seismic data: a
// handler turns each request into an answer, on a worker thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vesk::serve {

struct HTTP_REQUEST {
    std::string method;     // "GET", "POST", "HEAD", "OPTIONS", ...
    std::string target;     // as sent: path and query string
    std::string path;       // the target before '?', still percent-encoded
    std::string query;      // after '?', still percent-encoded; empty without one
    std::string body;       // POST bodies, whole (bounded by the body limit)
    std::string origin;     // the Origin header, when sent
    std::string host;       // the Host header, when sent
    std::string authorization;  // the Authorization header, when sent
    std::string peer;       // the client's address (the proxy's, behind one)
};

// The body of a streamed answer, pulled one chunk at a time on a worker
// thread: next() fills `chunk` (whole records) and answers false when
// nothing is left; complete() then says whether the end was reached (false
// after a failure or a stop: the answer is then cut off without its last
// chunk, so that clients see it is incomplete). cancel() may be called from
// any thread, at most once, when the client went away or the server stops;
// the producer then ends within a few records.
struct BODY_STREAM {
    std::function<bool(std::string& chunk)> next;
    std::function<bool()> complete;
    std::function<void()> cancel;
};

struct HTTP_ANSWER {
    int status = 200;
    std::string content_type = "text/plain; charset=utf-8";
    // Besides Content-Type; Content-Length, Transfer-Encoding and Connection
    // are the layer's (a "Connection: close" here closes after the answer).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;                     // the whole body, unless `stream`
    std::shared_ptr<BODY_STREAM> stream;  // a chunked body
};

// Called on a worker thread, several at once. A HEAD request gets the head
// its GET would get; a stream in its answer is dropped unread.
using HTTP_HANDLER = std::function<HTTP_ANSWER(const HTTP_REQUEST&)>;
// The answer the layer itself gives (a request over a limit, the server
// busy): status and a one-line detail; the handler's owner renders it. It
// is called on an I/O thread, so it must be quick and never block; the
// request holds what was read of it (perhaps nothing). A handler that
// throws is answered through it with 500.
using HTTP_REFUSAL = std::function<HTTP_ANSWER(int status, const std::string& detail, const HTTP_REQUEST& request)>;

struct HTTP_LIMITS {
    std::size_t header_bytes = 16 * 1024;  // request line and headers; over it: 431
    std::size_t body_bytes = 1024 * 1024;  // POST bodies, chunked or not; over it: 413
    // To read a whole request, from the connection's opening or the first
    // byte of a kept-alive connection's next request; then it closes.
    std::chrono::milliseconds request_time{10000};
    std::chrono::milliseconds idle_time{15000};     // a kept-alive connection waiting for its next request
    std::chrono::milliseconds write_time{30000};    // for each write; a client that reads no more is dropped
    int workers = 16;        // requests worked at once, streams included: the worker threads
    int queued = 64;         // requests waiting for a worker; beyond: 503 with Retry-After
    int connections = 1024;  // open at once; beyond, new ones are closed at once
    int io_threads = 2;      // threads reading and writing sockets; they never run the handler
};

class HTTP_SERVER {
public:
    HTTP_SERVER(HTTP_LIMITS limits, HTTP_HANDLER handler, HTTP_REFUSAL refusal);
    ~HTTP_SERVER();
    HTTP_SERVER(const HTTP_SERVER&) = delete;
    HTTP_SERVER& operator=(const HTTP_SERVER&) = delete;

    // Binds to `host` (a numeric IPv4 or IPv6 address or "localhost") and
    // `port` (0: any free port). False with `error` set when it cannot.
    // Never shares a port with another process (no SO_REUSEPORT).
    bool listen(const std::string& host, uint16_t port, std::string& error);
    uint16_t port() const;

    // Serves until stop(), SIGINT or SIGTERM (when `stop_on_signals`):
    // then stops accepting, ends running answers after whole chunks, and
    // returns within `grace`, closing what is still open by then. Once only.
    // A handler or producer still working then (one that ignored its
    // cancel) is waited for by the destructor.
    void run(bool stop_on_signals, std::chrono::milliseconds grace = std::chrono::milliseconds(4000));
    // From any thread.
    void stop();

private:
    struct STATE;
    std::unique_ptr<STATE> state_;
};

}  // namespace vesk::serve

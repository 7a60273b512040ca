// What the HTTP layer's tests talk through: a small blocking HTTP/1.1
// client on raw sockets (so that a test can send exactly the bytes it
// means, slowly, or not at all), an HTTP_SERVER run on a thread of its own
// on 127.0.0.1, and a producer of numbered chunks that records how the
// layer drove it. Every wait has a bound, so that a fault fails a test
// instead of hanging it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "http_server.h"

namespace vesk::serve::testing {

using namespace std::chrono_literals;

// The longest any test waits for something that should happen.
constexpr std::chrono::milliseconds patience = 10s;

struct RAW_ANSWER {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;       // without the chunk framing
    bool chunked = false;
    bool finished = false;  // its end arrived: the zero-length chunk, all Content-Length bytes, or none due

    // The value of a header, names compared without regard to case; empty when absent.
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

class RAW_CLIENT {
public:
    // Connects to 127.0.0.1:port; a receive buffer size other than 0 is set
    // before connecting (a client that reads little).
    explicit RAW_CLIENT(uint16_t port, int receive_buffer_bytes = 0);
    ~RAW_CLIENT();
    RAW_CLIENT(const RAW_CLIENT&) = delete;
    RAW_CLIENT& operator=(const RAW_CLIENT&) = delete;

    bool connected() const { return descriptor_ >= 0; }
    // False once the server takes no more.
    bool send(std::string_view bytes);
    // The next answer; nothing when the connection ended before its head
    // did. `head`: the request was HEAD, so no body follows. An answer
    // whose body was cut comes back with `finished` false.
    std::optional<RAW_ANSWER> read_answer(bool head = false);
    // The next head as it arrived (status line and headers, up to the
    // blank line), interim ones included; nothing when the connection ended.
    std::optional<std::string> read_head();
    // Reads (and drops) until the server closes; false when the wait's
    // bound passed first.
    bool closed_by_server(std::chrono::milliseconds bound = patience);
    // Every byte that arrives until the server closes, or the bound passes.
    std::string read_until_close(std::chrono::milliseconds bound = patience);
    // Up to `at_most` bytes, as they arrive; 0 at the end.
    std::size_t read_some(std::size_t at_most);
    // Closes with a reset, as a client that is killed does.
    void abort();

private:
    bool fill(std::chrono::milliseconds bound);
    void set_bound(std::chrono::milliseconds bound);

    int descriptor_ = -1;
    std::string pending_;
};

// A plain GET of `target`, kept alive.
std::string get_request(const std::string& target, const std::string& extra_headers = "");

// The refusal the tests' servers render: the status in an X-Refusal header
// (showing the answer went through the callback) and the detail as body.
HTTP_REFUSAL marked_refusal();

// An HTTP_SERVER listening on 127.0.0.1, any port, run on a thread.
class RUNNING_SERVER {
public:
    RUNNING_SERVER(HTTP_LIMITS limits, HTTP_HANDLER handler, std::chrono::milliseconds grace = 2s,
                   bool stop_on_signals = false);
    ~RUNNING_SERVER();

    uint16_t port() const { return server_.port(); }
    // Stops the server and waits for run() to return: how long that took.
    std::chrono::milliseconds stop();
    bool returned() const { return returned_; }

private:
    HTTP_SERVER server_;
    std::thread runner_;
    std::atomic<bool> returned_{false};
    bool stopped_ = false;
};

// A one-way gate that threads wait on, with a bound.
class GATE {
public:
    void open();
    bool wait(std::chrono::milliseconds bound = patience);
    bool is_open();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// The bytes of chunk `index` of a producer's answer: every byte differs
// from its neighbours in other chunks, so that a lost, doubled or moved
// chunk shows.
std::string chunk_bytes(uint32_t seed, int index, std::size_t size);
std::string stream_bytes(uint32_t seed, int chunks, std::size_t size);

// A producer of numbered chunks for streamed answers.
struct PRODUCER_PLAN {
    int chunks = -1;            // then next() answers false; -1: it never ends by itself
    std::size_t chunk_size = 1024;
    uint32_t seed = 1;
    bool complete = true;       // what complete() answers after the last of `chunks`; false after a cancel
    bool honour_cancel = true;  // next() answers false once cancelled, even while held
    bool hold = false;          // next() waits for release() (or, honouring, a cancel) before each chunk
};

class PRODUCER {
public:
    explicit PRODUCER(PRODUCER_PLAN plan) : plan_(plan) {}

    // A BODY_STREAM calling into this producer, which it keeps alive.
    static std::shared_ptr<BODY_STREAM> stream_of(const std::shared_ptr<PRODUCER>& producer);

    void release();  // lets a held producer go on, for good

    int next_calls();
    int cancel_calls();
    int next_calls_after_cancel();
    int chunks_given();
    bool wait_cancelled(std::chrono::milliseconds bound = patience);
    bool wait_next_calls(int count, std::chrono::milliseconds bound = patience);

private:
    bool next(std::string& chunk);
    bool complete();  // the plan's answer, once every chunk was given
    void cancel();

    const PRODUCER_PLAN plan_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int next_calls_ = 0;
    int cancel_calls_ = 0;
    int next_calls_after_cancel_ = 0;
    int given_ = 0;
    bool released_ = false;
};

// The bytes this process holds in memory now.
std::size_t resident_bytes();

}  // namespace vesk::serve::testing

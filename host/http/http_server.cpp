// The HTTP layer of vesk serve on Boost.Beast and Asio, with C++20
// coroutines: an accept loop per address, one coroutine per connection on a
// strand of its own, the handler and every producer's next() on a pool of
// worker threads, and the stop that ends it all within its grace.
#include "http_server.h"

#include <utility>  // before Asio: Boost 1.74's awaitable.hpp uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace vesk::serve {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;

namespace {

// How much of a kept-alive connection's next request is read while waiting
// for it to begin.
constexpr std::size_t first_read_bytes = 4096;
// After refusing a request whose rest is still arriving, this much more is
// read and dropped, so that the refusal reaches the client before the
// connection closes (closing on unread bytes resets it).
constexpr std::size_t drain_bytes = 256 * 1024;
constexpr std::chrono::milliseconds drain_time_at_most{1000};
// What a 503 asks the client to wait, in seconds.
constexpr const char* retry_after_seconds = "5";
// The part of the grace kept for the connections closed by force.
constexpr std::chrono::milliseconds forced_close_time_at_most{200};

enum class SLOT { granted, busy, stopping };

// The worker slots: a request holds one while the handler runs and while
// its answer streams, so that at most `workers` producers run at once; up
// to `queued` requests wait for one, in the order they came.
class WORKER_SLOTS {
public:
    using GRANT = std::function<void(SLOT)>;

    WORKER_SLOTS(int workers, int queued)
        : free_(std::max(workers, 1)), queued_at_most_(static_cast<std::size_t>(std::max(queued, 0))) {}

    // Answers through `grant`, now or when a slot frees.
    void take(GRANT grant) {
        std::unique_lock lock(mutex_);
        SLOT outcome = SLOT::busy;
        if (closed_) {
            outcome = SLOT::stopping;
        } else if (free_ > 0) {
            --free_;
            outcome = SLOT::granted;
        } else if (waiting_.size() < queued_at_most_) {
            waiting_.push_back(std::move(grant));
            return;
        }
        lock.unlock();
        grant(outcome);
    }

    // A freed slot passes to the first request waiting.
    void release() {
        std::unique_lock lock(mutex_);
        if (waiting_.empty()) {
            ++free_;
            return;
        }
        GRANT next = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        next(SLOT::granted);
    }

    // The server stops: the waiting requests and every later one are told so.
    void close() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        std::deque<GRANT> waiting = std::move(waiting_);
        waiting_.clear();
        lock.unlock();
        for (GRANT& grant : waiting) grant(SLOT::stopping);
    }

private:
    std::mutex mutex_;
    int free_;
    std::size_t queued_at_most_;
    std::deque<GRANT> waiting_;
    bool closed_ = false;
};

// A held slot, given back when its request is done with the worker (or its
// coroutine is destroyed).
struct SLOT_HOLD {
    WORKER_SLOTS* slots = nullptr;

    void release() {
        if (slots != nullptr) slots->release();
        slots = nullptr;
    }
    ~SLOT_HOLD() { release(); }
};

// A streamed answer being written, which a lost client or a stop cancels,
// once, from whichever thread notices first.
struct RUNNING_STREAM {
    std::shared_ptr<BODY_STREAM> body;
    std::atomic<bool> cancelled{false};

    void cancel_once() {
        if (!cancelled.exchange(true) && body->cancel) body->cancel();
    }
};

// Whether a connection is waiting for a request (which a stop cuts short)
// or answering one (which a stop lets finish, within the grace).
enum class PHASE { reading, answering };

struct SESSION {
    explicit SESSION(tcp::socket socket) : executor(socket.get_executor()), stream(std::move(socket)) {}

    const net::any_io_executor executor;  // the connection's strand: others reach the stream only through it
    beast::tcp_stream stream;
    PHASE phase = PHASE::reading;  // on the strand only

    std::mutex running_mutex;
    std::shared_ptr<RUNNING_STREAM> running;  // while a streamed answer is written
};

struct SERVER {
    SERVER(HTTP_LIMITS limits_given, HTTP_HANDLER handler_given, HTTP_REFUSAL refusal_given)
        : limits(limits_given),
          handler(std::move(handler_given)),
          refusal(std::move(refusal_given)),
          slots(limits.workers, limits.queued),
          workers(static_cast<std::size_t>(std::max(limits.workers, 1))),
          io(std::max(limits.io_threads, 1)) {}

    ~SERVER() {
        // The workers post their results to the I/O context, and the
        // requests waiting for a slot are coroutines of it: both end before
        // it does.
        slots.close();
        workers.join();
    }

    void request_stop() {
        std::lock_guard lock(stop_mutex);
        stop_requested = true;
        stop_wanted.notify_all();
    }

    std::vector<std::shared_ptr<SESSION>> open_sessions() {
        std::vector<std::shared_ptr<SESSION>> open;
        std::lock_guard lock(sessions_mutex);
        for (auto& [id, session] : sessions) {
            if (auto held = session.lock()) open.push_back(std::move(held));
        }
        return open;
    }

    // Until no connection is open and no accept loop runs (one could hold a
    // connection accepted but not yet served), or `deadline`; whether so.
    bool wait_sessions_closed(std::chrono::steady_clock::time_point deadline) {
        std::unique_lock lock(sessions_mutex);
        return sessions_closed.wait_until(lock, deadline, [this] { return sessions.empty() && accepting == 0; });
    }

    const HTTP_LIMITS limits;
    const HTTP_HANDLER handler;
    const HTTP_REFUSAL refusal;

    // The open connections, for the stop to reach them; their count is the
    // connection cap's.
    std::mutex sessions_mutex;
    std::condition_variable sessions_closed;
    std::map<uint64_t, std::weak_ptr<SESSION>> sessions;
    uint64_t next_session = 0;
    int accepting = 0;  // accept loops running

    WORKER_SLOTS slots;

    std::mutex stop_mutex;
    std::condition_variable stop_wanted;
    bool stop_requested = false;
    std::atomic<bool> stopping{false};
    bool ran = false;

    // Declared in this order so that the I/O context, destroyed before the
    // pool and the registry, still finds them while it destroys what it
    // holds; the acceptors go before the context they belong to.
    net::thread_pool workers;
    net::io_context io;
    std::vector<std::unique_ptr<tcp::acceptor>> acceptors;
    uint16_t first_port = 0;
};

// Takes a connection out of the registry when its coroutine ends.
struct SESSION_END {
    SERVER& server;
    uint64_t id;

    ~SESSION_END() {
        std::lock_guard lock(server.sessions_mutex);
        server.sessions.erase(id);
        server.sessions_closed.notify_all();
    }
};

// Counts an accept loop out when it ends.
struct ACCEPTING_END {
    SERVER& server;

    ~ACCEPTING_END() {
        std::lock_guard lock(server.sessions_mutex);
        --server.accepting;
        server.sessions_closed.notify_all();
    }
};

// Clears a connection's running stream when its writing ends.
struct STREAM_END {
    SESSION& session;

    ~STREAM_END() {
        std::lock_guard lock(session.running_mutex);
        session.running.reset();
    }
};

// Runs `work` on a worker thread; the coroutine resumes on its own strand
// with the result. `work` must not throw.
template <typename RESULT, typename WORK>
net::awaitable<RESULT> on_worker(net::thread_pool& workers, WORK work) {
    co_return co_await net::async_initiate<const net::use_awaitable_t<>&, void(RESULT)>(
        [&workers](auto handler, WORK work_given) {
            net::post(workers, [handler = std::move(handler), work_given = std::move(work_given)]() mutable {
                RESULT result = work_given();
                auto executor = net::get_associated_executor(handler);
                net::post(executor, [handler = std::move(handler), result = std::move(result)]() mutable {
                    handler(std::move(result));
                });
            });
        },
        net::use_awaitable, std::move(work));
}

// Waits for a worker slot, or learns at once that none will come.
net::awaitable<SLOT> take_slot(WORKER_SLOTS& slots) {
    co_return co_await net::async_initiate<const net::use_awaitable_t<>&, void(SLOT)>(
        [&slots](auto handler) {
            auto held = std::make_shared<decltype(handler)>(std::move(handler));
            slots.take([held](SLOT outcome) {
                auto executor = net::get_associated_executor(*held);
                net::post(executor, [held, outcome]() { (*held)(outcome); });
            });
        },
        net::use_awaitable);
}

// The Date header's form of the present time.
std::string http_date() {
    static const char* const day_names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const month_names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    using namespace std::chrono;
    const auto now = floor<seconds>(system_clock::now());
    const auto day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char text[40];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d GMT", day_names[weekday{day}.c_encoding() % 7],
                  static_cast<unsigned>(date.day()), month_names[(static_cast<unsigned>(date.month()) + 11) % 12],
                  static_cast<int>(date.year()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()));
    return text;
}

bool same_letters(beast::string_view a, beast::string_view b) {
    return beast::iequals(a, b);
}

// The framing of an answer is the layer's: a handler's header of these
// names is dropped, as is one that could split the head.
bool header_passes(const std::string& name, const std::string& value) {
    if (name.empty()) return false;
    for (const char* framing : {"content-length", "transfer-encoding", "connection", "content-type"}) {
        if (same_letters(name, framing)) return false;
    }
    const auto splits = [](char c) { return c == '\r' || c == '\n' || c == '\0'; };
    return std::none_of(name.begin(), name.end(), splits) && std::none_of(value.begin(), value.end(), splits) &&
           name.find(':') == std::string::npos;
}

bool asks_to_close(const HTTP_ANSWER& answer) {
    for (const auto& [name, value] : answer.headers) {
        if (same_letters(name, "connection") && same_letters(value, "close")) return true;
    }
    return false;
}

bool without_body(int status) {
    return status < 200 || status == 204 || status == 304;
}

template <typename BODY>
void put_head(http::response<BODY>& response, const HTTP_ANSWER& answer, bool keep_alive) {
    response.set(http::field::date, http_date());
    if (!answer.content_type.empty() && !without_body(answer.status))
        response.set(http::field::content_type, answer.content_type);
    for (const auto& [name, value] : answer.headers) {
        if (header_passes(name, value)) response.insert(name, value);
    }
    response.keep_alive(keep_alive);
}

HTTP_REQUEST request_of(const http::request<http::string_body>& message) {
    HTTP_REQUEST request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    const std::size_t question = request.target.find('?');
    request.path = request.target.substr(0, question);
    if (question != std::string::npos) request.query = request.target.substr(question + 1);
    request.body = message.body();
    request.origin = std::string(message[http::field::origin]);
    request.host = std::string(message[http::field::host]);
    request.authorization = std::string(message[http::field::authorization]);
    return request;
}

// The layer's own answer, rendered by the owner's refusal.
HTTP_ANSWER refused(const SERVER& server, int status, const std::string& detail, const HTTP_REQUEST& request) {
    HTTP_ANSWER answer;
    if (server.refusal) {
        try {
            answer = server.refusal(status, detail, request);
        } catch (...) {
            answer = HTTP_ANSWER{};
        }
    }
    if (answer.body.empty() && !without_body(status)) answer.body = detail + "\n";
    answer.status = status;
    answer.stream.reset();
    if (status == 503) {
        const bool has_retry = std::any_of(answer.headers.begin(), answer.headers.end(),
                                           [](const auto& header) { return same_letters(header.first, "retry-after"); });
        if (!has_retry) answer.headers.emplace_back("Retry-After", retry_after_seconds);
    }
    return answer;
}

// The handler's answer, on a worker thread; a handler that throws gets a 500.
HTTP_ANSWER answer_request(const SERVER& server, const HTTP_REQUEST& request) {
    std::string failure;
    try {
        return server.handler(request);
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown failure";
    }
    return refused(server, 500, "the request could not be answered: " + failure, request);
}

// What a read that failed calls for: a refusal's status, or 0 to close.
int status_for_read_failure(const beast::error_code& error) {
    if (error == http::error::header_limit || error == http::error::buffer_overflow) return 431;
    if (error == http::error::body_limit) return 413;
    if (error == http::error::end_of_stream || error == http::error::partial_message) return 0;
    if (error.category() == http::make_error_code(http::error::bad_method).category()) return 400;
    return 0;
}

std::string detail_for_read_failure(int status, const HTTP_LIMITS& limits, const beast::error_code& error) {
    if (status == 431) return "the request's header exceeds " + std::to_string(limits.header_bytes) + " bytes";
    if (status == 413) return "the request's body exceeds " + std::to_string(limits.body_bytes) + " bytes";
    return "the request is not valid HTTP: " + error.message();
}

// A status the layer can write: a handler's out-of-range one is a failure.
unsigned status_to_write(int status) {
    return status >= 100 && status <= 599 ? static_cast<unsigned>(status) : 500u;
}

// Writes a whole answer: its head with the Content-Length, then its body
// (none for HEAD), each write under the write deadline.
net::awaitable<void> write_whole(SERVER& server, SESSION& session, HTTP_ANSWER& answer, unsigned version, bool head,
                                 bool keep_alive, beast::error_code& error) {
    http::response<http::string_body> response;
    response.version(version);
    response.result(status_to_write(answer.status));
    put_head(response, answer, keep_alive);
    if (answer.stream) {
        // HEAD of a streamed answer: the head GET would get.
        if (version >= 11) response.chunked(true);
    } else if (!without_body(answer.status)) {
        response.content_length(answer.body.size());
        if (!head) response.body() = std::move(answer.body);
    }
    http::response_serializer<http::string_body> serializer{response};
    if (head) {
        session.stream.expires_after(server.limits.write_time);
        co_await http::async_write_header(session.stream, serializer, net::redirect_error(net::use_awaitable, error));
        co_return;
    }
    // Head and body leave together; a slow reader gets the write time anew
    // for each part the socket takes.
    while (!error && !serializer.is_done()) {
        session.stream.expires_after(server.limits.write_time);
        co_await http::async_write_some(session.stream, serializer, net::redirect_error(net::use_awaitable, error));
    }
}

// One pull of a producer: whether it gave a chunk and, at its end, whether
// it reached the end of its answer.
struct PULL {
    bool more = false;
    bool complete = false;
};

PULL pull_chunk(BODY_STREAM& body, std::string& chunk) {
    chunk.clear();
    try {
        if (body.next && body.next(chunk)) return {true, false};
        return {false, !body.complete || body.complete()};
    } catch (...) {
        return {false, false};
    }
}

// Writes a streamed answer: the head, then each chunk once the one before
// it is written (the backpressure: one chunk in flight), then the last,
// empty chunk when the producer reached its end. The worker slot is given
// back once the producer is done, before that last chunk, so that a client
// which has read it finds the slot free. False when the connection must
// close: the answer was cut (the producer failed or was cancelled) or a
// write failed, in which case the producer is cancelled.
net::awaitable<bool> write_stream(SERVER& server, SESSION& session, HTTP_ANSWER& answer, unsigned version,
                                  bool& keep_alive, SLOT_HOLD& hold) {
    auto running = std::make_shared<RUNNING_STREAM>();
    running->body = answer.stream;
    {
        std::lock_guard lock(session.running_mutex);
        session.running = running;
    }
    STREAM_END end{session};
    if (server.stopping) running->cancel_once();

    // HTTP/1.0 has no chunks: the end of the answer is the end of the connection.
    const bool chunked = version >= 11;
    if (!chunked) keep_alive = false;
    http::response<http::buffer_body> response;
    response.version(version);
    response.result(status_to_write(answer.status));
    put_head(response, answer, keep_alive);
    response.chunked(chunked);
    response.body().data = nullptr;
    response.body().more = true;
    http::response_serializer<http::buffer_body> serializer{response};

    beast::error_code error;
    session.stream.expires_after(server.limits.write_time);
    co_await http::async_write_header(session.stream, serializer, net::redirect_error(net::use_awaitable, error));
    if (error) {
        running->cancel_once();
        co_return false;
    }
    std::string chunk;
    BODY_STREAM* body = answer.stream.get();
    for (;;) {
        if (running->cancelled) co_return false;
        const PULL pull =
            co_await on_worker<PULL>(server.workers, [body, &chunk]() { return pull_chunk(*body, chunk); });
        if (!pull.more) {
            hold.release();
            if (!pull.complete) co_return false;
            break;
        }
        if (chunk.empty()) continue;  // an empty chunk would end the answer
        response.body().data = chunk.data();
        response.body().size = chunk.size();
        response.body().more = true;
        session.stream.expires_after(server.limits.write_time);
        co_await http::async_write(session.stream, serializer, net::redirect_error(net::use_awaitable, error));
        if (error == http::error::need_buffer) error = {};
        if (error) {
            running->cancel_once();
            co_return false;
        }
    }
    response.body().data = nullptr;
    response.body().size = 0;
    response.body().more = false;
    session.stream.expires_after(server.limits.write_time);
    co_await http::async_write(session.stream, serializer, net::redirect_error(net::use_awaitable, error));
    co_return !error;
}

// Ends a connection: the sending side first, so that the client sees the
// end; after a refusal, what the client still sends is read and dropped,
// up to a bound, so that the refusal is not lost to a reset.
net::awaitable<void> close_connection(SERVER& server, SESSION& session, bool drain) {
    beast::error_code error;
    session.phase = PHASE::reading;
    session.stream.socket().shutdown(tcp::socket::shutdown_send, error);
    if (drain && !error && !server.stopping) {
        session.stream.expires_after(std::min<std::chrono::milliseconds>(server.limits.request_time, drain_time_at_most));
        char dropped[4096];
        std::size_t total = 0;
        while (total < drain_bytes) {
            total += co_await session.stream.async_read_some(net::buffer(dropped),
                                                             net::redirect_error(net::use_awaitable, error));
            if (error) break;
        }
    }
    session.stream.close();
}

net::awaitable<void> serve_connection(SERVER& server, std::shared_ptr<SESSION> session, uint64_t id) {
    SESSION_END end{server, id};
    const HTTP_LIMITS& limits = server.limits;
    beast::tcp_stream& stream = session->stream;
    beast::flat_buffer buffer;
    bool drain = false;
    for (bool first = true; !server.stopping; first = false) {
        beast::error_code error;
        session->phase = PHASE::reading;
        // A kept-alive connection may wait idle_time for its next request to
        // begin; a request then has request_time to arrive whole.
        if (!first && buffer.size() == 0) {
            stream.expires_after(limits.idle_time);
            const std::size_t got = co_await stream.async_read_some(buffer.prepare(first_read_bytes),
                                                                    net::redirect_error(net::use_awaitable, error));
            if (error) break;
            buffer.commit(got);
        }
        http::request_parser<http::string_body> parser;
        parser.header_limit(static_cast<std::uint32_t>(std::min<std::size_t>(limits.header_bytes, UINT32_MAX)));
        parser.body_limit(static_cast<std::uint64_t>(limits.body_bytes));
        stream.expires_after(limits.request_time);
        co_await http::async_read_header(stream, buffer, parser, net::redirect_error(net::use_awaitable, error));

        if (!error) {
            const auto& message = parser.get();
            const auto encoding = message[http::field::content_encoding];
            if (!encoding.empty() && !same_letters(encoding, "identity")) {
                // Bodies are never inflated: a small one could inflate without bound.
                HTTP_ANSWER answer = refused(server, 415, "bodies with a Content-Encoding are not accepted",
                                             request_of(message));
                co_await write_whole(server, *session, answer, message.version(), false, false, error);
                drain = true;
                break;
            }
            if (!parser.is_done() && message.version() >= 11 &&
                same_letters(message[http::field::expect], "100-continue")) {
                static const char continue_line[] = "HTTP/1.1 100 Continue\r\n\r\n";
                co_await net::async_write(stream, net::buffer(continue_line, sizeof continue_line - 1),
                                          net::redirect_error(net::use_awaitable, error));
            }
            if (!error && !parser.is_done())
                co_await http::async_read(stream, buffer, parser, net::redirect_error(net::use_awaitable, error));
        }
        if (error) {
            const int status = status_for_read_failure(error);
            if (status != 0) {
                HTTP_ANSWER answer = refused(server, status, detail_for_read_failure(status, limits, error),
                                             request_of(parser.get()));
                beast::error_code write_error;
                co_await write_whole(server, *session, answer, 11, false, false, write_error);
                drain = true;
            }
            break;
        }

        session->phase = PHASE::answering;
        const auto& message = parser.get();
        HTTP_REQUEST request = request_of(message);
        {
            beast::error_code peer_error;
            const tcp::endpoint peer = stream.socket().remote_endpoint(peer_error);
            if (!peer_error) request.peer = peer.address().to_string();
        }
        const bool head = message.method() == http::verb::head;
        bool keep_alive = message.keep_alive();

        const SLOT slot = co_await take_slot(server.slots);
        if (slot != SLOT::granted) {
            HTTP_ANSWER answer = refused(
                server, 503, slot == SLOT::busy ? "the server is busy: too many requests at once" : "the server is stopping",
                request);
            keep_alive = keep_alive && slot == SLOT::busy && !server.stopping;
            co_await write_whole(server, *session, answer, message.version(), head, keep_alive, error);
            if (error || !keep_alive) break;
            continue;
        }
        SLOT_HOLD hold{&server.slots};
        HTTP_ANSWER answer = co_await on_worker<HTTP_ANSWER>(
            server.workers, [&server, &request]() { return answer_request(server, request); });
        keep_alive = keep_alive && !server.stopping && !asks_to_close(answer);
        if (answer.stream && !head) {
            const bool whole = co_await write_stream(server, *session, answer, message.version(), keep_alive, hold);
            hold.release();
            if (!whole || !keep_alive) break;
        } else {
            hold.release();  // a slow reader of a whole answer holds no worker
            co_await write_whole(server, *session, answer, message.version(), head, keep_alive, error);
            if (error || !keep_alive) break;
        }
    }
    co_await close_connection(server, *session, drain);
}

net::awaitable<void> accept_connections(SERVER& server, tcp::acceptor& acceptor) {
    ACCEPTING_END end{server};
    beast::error_code error;
    for (;;) {
        tcp::socket socket = co_await acceptor.async_accept(net::make_strand(server.io),
                                                            net::redirect_error(net::use_awaitable, error));
        if (server.stopping || error == net::error::operation_aborted || !acceptor.is_open()) break;
        if (error) {
            // Out of descriptors, most likely: let some close before trying again.
            net::steady_timer pause(acceptor.get_executor(), std::chrono::milliseconds(50));
            co_await pause.async_wait(net::redirect_error(net::use_awaitable, error));
            continue;
        }
        auto session = std::make_shared<SESSION>(std::move(socket));
        uint64_t id = 0;
        {
            std::lock_guard lock(server.sessions_mutex);
            if (server.sessions.size() >= static_cast<std::size_t>(std::max(server.limits.connections, 0))) {
                session->stream.socket().close(error);
                continue;
            }
            id = server.next_session++;
            server.sessions.emplace(id, session);
        }
        session->stream.socket().set_option(tcp::no_delay(true), error);
        net::co_spawn(session->executor, serve_connection(server, session, id), net::detached);
    }
    // Closed here, not only by the stop's posted close, which may come after
    // the loop ended: the connections still waiting in the listen queue are
    // then refused at once.
    acceptor.close(error);
}

// The first half of a stop: no new connections, no new requests, producers
// cancelled, waiting reads cut short; answers being written may finish.
void begin_stop(SERVER& server) {
    server.stopping = true;
    for (auto& acceptor : server.acceptors) {
        tcp::acceptor* open = acceptor.get();
        net::post(open->get_executor(), [open]() {
            beast::error_code error;
            open->close(error);
        });
    }
    server.slots.close();
    for (auto& session : server.open_sessions()) {
        std::shared_ptr<RUNNING_STREAM> running;
        {
            std::lock_guard lock(session->running_mutex);
            running = session->running;
        }
        if (running) running->cancel_once();
        // A cancel alone can fall between two reads of one request and be
        // lost; with the receiving side shut, every later read ends at once.
        net::post(session->executor, [session]() {
            if (session->phase != PHASE::reading) return;
            beast::error_code error;
            session->stream.socket().shutdown(tcp::socket::shutdown_receive, error);
            session->stream.cancel();
        });
    }
}

// The second half, when the grace runs out: every connection closed.
void close_all(SERVER& server) {
    for (auto& session : server.open_sessions()) {
        net::post(session->executor, [session]() { session->stream.close(); });
    }
}

std::string endpoint_text(const net::ip::address& address, uint16_t port) {
    const std::string host = address.to_string();
    return (address.is_v6() ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

std::string failure_text(const beast::error_code& error) {
    // The failures of a bind in the same words on every system (Winsock's
    // own words are not always there: Wine has none for some).
    if (error == net::error::address_in_use) return "address already in use";
    if (error == net::error::access_denied) return "permission denied";
    std::string text = error.message();
    if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
    return text;
}

}  // namespace

struct HTTP_SERVER::STATE {
    STATE(HTTP_LIMITS limits, HTTP_HANDLER handler, HTTP_REFUSAL refusal)
        : server(limits, std::move(handler), std::move(refusal)) {}

    SERVER server;
};

HTTP_SERVER::HTTP_SERVER(HTTP_LIMITS limits, HTTP_HANDLER handler, HTTP_REFUSAL refusal)
    : state_(std::make_unique<STATE>(limits, std::move(handler), std::move(refusal))) {}

HTTP_SERVER::~HTTP_SERVER() = default;

bool HTTP_SERVER::listen(const std::string& host, uint16_t port, std::string& error) {
    SERVER& server = state_->server;
    beast::error_code failure;
    // "localhost" is the IPv4 loopback: naming it never asks a resolver.
    const net::ip::address address =
        same_letters(host, "localhost") ? net::ip::address(net::ip::address_v4::loopback()) : net::ip::make_address(host, failure);
    if (failure) {
        error = host + ": not a numeric IPv4 or IPv6 address, nor localhost";
        return false;
    }
    const tcp::endpoint endpoint(address, port);
    auto acceptor = std::make_unique<tcp::acceptor>(net::make_strand(server.io));
    const auto fail = [&](const beast::error_code& cause) {
        error = endpoint_text(address, port) + ": " + failure_text(cause);
        return false;
    };
    acceptor->open(endpoint.protocol(), failure);
    if (failure) return fail(failure);
    // Rebinding over connections still closing is fine; sharing a port with
    // another server (SO_REUSEPORT) is not. Windows's SO_REUSEADDR would let
    // a second server take a port in use: there the port is held
    // exclusively.
#if defined(_WIN32)
    using exclusive_address = net::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
    acceptor->set_option(exclusive_address(true), failure);
#else
    acceptor->set_option(tcp::acceptor::reuse_address(true), failure);
#endif
    if (failure) return fail(failure);
    if (address.is_v6()) acceptor->set_option(net::ip::v6_only(true), failure);
    acceptor->bind(endpoint, failure);
    if (failure) return fail(failure);
    acceptor->listen(net::socket_base::max_listen_connections, failure);
    if (failure) return fail(failure);
    if (server.acceptors.empty()) server.first_port = acceptor->local_endpoint(failure).port();
    tcp::acceptor& accepting = *acceptor;
    server.acceptors.push_back(std::move(acceptor));
    {
        std::lock_guard lock(server.sessions_mutex);
        ++server.accepting;
    }
    net::co_spawn(accepting.get_executor(), accept_connections(server, accepting), net::detached);
    return true;
}

uint16_t HTTP_SERVER::port() const {
    return state_->server.first_port;
}

void HTTP_SERVER::run(bool stop_on_signals, std::chrono::milliseconds grace) {
    SERVER& server = state_->server;
    if (server.ran) return;
    server.ran = true;
    auto keep_running = net::make_work_guard(server.io);
    std::optional<net::signal_set> signals;
    if (stop_on_signals) {
        signals.emplace(server.io, SIGINT, SIGTERM);
#if defined(SIGBREAK)
        signals->add(SIGBREAK);  // Ctrl-Break in a Windows console
#endif
        signals->async_wait([&server](const beast::error_code& error, int) {
            if (!error) server.request_stop();
        });
    }
    std::vector<std::thread> io_threads;
    for (int i = 0; i < std::max(server.limits.io_threads, 1); ++i) io_threads.emplace_back([&server] { server.io.run(); });

    {
        std::unique_lock lock(server.stop_mutex);
        server.stop_wanted.wait(lock, [&server] { return server.stop_requested; });
    }
    const auto started = std::chrono::steady_clock::now();
    const auto forced_time = std::min<std::chrono::milliseconds>(grace / 4, forced_close_time_at_most);
    begin_stop(server);
    if (!server.wait_sessions_closed(started + grace - forced_time)) {
        close_all(server);
        server.wait_sessions_closed(started + grace);
    }
    // What is left waits for a worker; it is destroyed with the server.
    keep_running.reset();
    server.io.stop();
    for (std::thread& thread : io_threads) thread.join();
    // With no I/O thread left to touch them: the port is free once run() returns.
    for (auto& acceptor : server.acceptors) {
        beast::error_code error;
        acceptor->close(error);
    }
    signals.reset();
}

void HTTP_SERVER::stop() {
    state_->server.request_stop();
}

}  // namespace vesk::serve

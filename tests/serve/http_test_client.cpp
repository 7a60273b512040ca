// The HTTP layer's test client, server runner and producer.
#include "http_test_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include <gtest/gtest.h>

namespace vesk::serve::testing {

namespace {

// Compares without regard to case, as HTTP field names require. The sizes are checked first
// because std::equal reads as much of b as a has, and the casts are needed because tolower is
// undefined for negative char values.
bool same_letters(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    // Text of blanks alone has no first character to keep, so it ends here. Otherwise "  close "
    // has its first letter at 2 and its last at 6, giving a length of 5.
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

// The first field of that name wins. A missing field and an empty one both give "", so use
// has_header() where the difference matters.
std::string RAW_ANSWER::header(const std::string& name) const {
    for (const auto& [field, value] : headers) {
        if (same_letters(field, name)) return value;
    }
    return "";
}

bool RAW_ANSWER::has_header(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& field) { return same_letters(field.first, name); });
}

// A failed connection leaves descriptor_ at -1 instead of throwing; send() and the reads then
// report failure, so a test sees it at its first check.
RAW_CLIENT::RAW_CLIENT(uint16_t port, int receive_buffer_bytes) {
    descriptor_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (descriptor_ < 0) return;
    // Set before connecting because the window scale is agreed in the handshake; a small buffer
    // set later might not hold the server back as early.
    if (receive_buffer_bytes > 0)
        ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVBUF, &receive_buffer_bytes, sizeof receive_buffer_bytes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(descriptor_);
        descriptor_ = -1;
        return;
    }
    // Sends small pieces at once, so a half-written request reaches the server without waiting for
    // more bytes.
    const int one = 1;
    ::setsockopt(descriptor_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Bounds sends once for the life of the socket, in whole seconds, while the receive bound is
    // set again before each read.
    const timeval send_bound{static_cast<time_t>(patience.count() / 1000), 0};
    ::setsockopt(descriptor_, SOL_SOCKET, SO_SNDTIMEO, &send_bound, sizeof send_bound);
    set_bound(patience);
}

RAW_CLIENT::~RAW_CLIENT() {
    if (descriptor_ >= 0) ::close(descriptor_);
}

// Splits the bound because the microsecond part must stay below a million: 1500 ms becomes 1 s and
// 500000 us. A bound of zero would mean no timeout at all.
void RAW_CLIENT::set_bound(std::chrono::milliseconds bound) {
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(bound).count();
    const timeval value{static_cast<time_t>(micros / 1000000), static_cast<suseconds_t>(micros % 1000000)};
    ::setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value);
}

bool RAW_CLIENT::send(std::string_view bytes) {
    while (!bytes.empty()) {
        // One call may take just part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to
        // a closed connection into an error, where SIGPIPE would end the test program.
        const ssize_t sent = ::send(descriptor_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) continue;
        if (sent <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
}

// Adds what a single recv gives to pending_. False covers a close, a timeout and an error alike,
// and the bound holds for this one read, not for a whole answer.
bool RAW_CLIENT::fill(std::chrono::milliseconds bound) {
    if (descriptor_ < 0) return false;
    set_bound(bound);
    char piece[65536];
    for (;;) {
        const ssize_t got = ::recv(descriptor_, piece, sizeof piece, 0);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        pending_.append(piece, static_cast<std::size_t>(got));
        return true;
    }
}

// Gives nothing if the head does not arrive or is malformed; a body cut short still gives an
// answer, with finished left false. Bytes past the answer stay in pending_ for the next call. Pass
// head as true for the answer to a HEAD request, whose length fields describe a body that is not
// sent.
std::optional<RAW_ANSWER> RAW_CLIENT::read_answer(bool head) {
    std::size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(patience)) return std::nullopt;
    }
    const std::string head_text = pending_.substr(0, head_end);
    pending_.erase(0, head_end + 4);

    RAW_ANSWER answer;
    std::size_t line_end = head_text.find("\r\n");
    const std::string status_line = head_text.substr(0, line_end);
    // "HTTP/1.1 200" is 12 characters and the status starts at offset 9, so the length check keeps
    // the read below inside the line.
    if (status_line.size() < 12 || status_line.compare(0, 5, "HTTP/") != 0) return std::nullopt;
    answer.status = std::atoi(status_line.c_str() + 9);
    // head_text was taken without its closing blank line, so the last field has no line end after
    // it; that ends the loop once the field is stored.
    while (line_end != std::string::npos) {
        const std::size_t start = line_end + 2;
        line_end = head_text.find("\r\n", start);
        const std::string line = head_text.substr(start, line_end == std::string::npos ? std::string::npos : line_end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string::npos) answer.headers.emplace_back(line.substr(0, colon), trimmed(line.substr(colon + 1)));
    }
    // A 100 is an interim answer, and the real one follows on the same connection.
    if (answer.status == 100) return read_answer(head);

    answer.chunked = same_letters(answer.header("transfer-encoding"), "chunked");
    const bool no_body = head || answer.status < 200 || answer.status == 204 || answer.status == 304;
    if (no_body) {
        answer.finished = true;
    } else if (answer.chunked) {
        for (;;) {
            std::size_t size_end;
            while ((size_end = pending_.find("\r\n")) == std::string::npos) {
                if (!fill(patience)) return answer;
            }
            // The size is hexadecimal: "3e8" is 1000. With size_end at 3, the loop below waits for
            // 3 + 2 + 1000 + 2 = 1007 bytes, counting both line ends.
            const std::size_t size = std::stoul(pending_.substr(0, size_end), nullptr, 16);
            while (pending_.size() < size_end + 2 + size + 2) {
                if (!fill(patience)) return answer;
            }
            // For "0\r\n\r\n" size_end is 1, so 5 bytes go and the next answer starts at the front
            // of pending_.
            if (size == 0) {
                pending_.erase(0, size_end + 4);
                answer.finished = true;
                return answer;
            }
            answer.body.append(pending_, size_end + 2, size);
            pending_.erase(0, size_end + 2 + size + 2);
        }
    } else if (answer.has_header("content-length")) {
        const std::size_t length = std::stoul(answer.header("content-length"));
        while (pending_.size() < length) {
            if (!fill(patience)) break;
        }
        // Takes no more than the stated length, as later bytes belong to the next answer, and no
        // more than arrived if the body was cut.
        answer.body = pending_.substr(0, std::min(length, pending_.size()));
        pending_.erase(0, answer.body.size());
        answer.finished = answer.body.size() == length;
    } else {
        while (fill(patience)) {
        }
        answer.body = std::move(pending_);
        // A moved-from string has no promised content, so it is cleared before the next read
        // appends to it.
        pending_.clear();
        answer.finished = true;
    }
    return answer;
}

// Returns the head with its blank line and leaves any body bytes already received in pending_,
// where read_some() finds them.
std::optional<std::string> RAW_CLIENT::read_head() {
    std::size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
        if (!fill(patience)) return std::nullopt;
    }
    std::string head = pending_.substr(0, head_end + 4);
    pending_.erase(0, head_end + 4);
    return head;
}

// Reads and drops what is still on the way until the connection ends. The deadline is needed
// besides the read bound because a server that kept sending would never let a read time out.
bool RAW_CLIENT::closed_by_server(std::chrono::milliseconds bound) {
    if (descriptor_ < 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + bound;
    set_bound(bound);
    char piece[65536];
    for (;;) {
        const ssize_t got = ::recv(descriptor_, piece, sizeof piece, 0);
        if (got == 0) return true;
        if (got < 0 && errno == EINTR) continue;
        // A timeout means the connection is still open; another error, such as a reset, counts as
        // closed.
        if (got < 0) return errno != EAGAIN && errno != EWOULDBLOCK;
        if (std::chrono::steady_clock::now() > deadline) return false;
    }
}

// The deadline is checked between reads and each read may wait the full bound, so the call can
// last nearly twice that long.
std::string RAW_CLIENT::read_until_close(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < deadline && fill(bound)) {
    }
    std::string all = std::move(pending_);
    pending_.clear();
    return all;
}

// Drops the bytes and returns just their count, taking from pending_ first. Zero means that
// nothing could be read.
std::size_t RAW_CLIENT::read_some(std::size_t at_most) {
    if (pending_.empty() && !fill(patience)) return 0;
    const std::size_t taken = std::min(at_most, pending_.size());
    pending_.erase(0, taken);
    return taken;
}

void RAW_CLIENT::abort() {
    if (descriptor_ < 0) return;
    // Lingering for zero seconds makes close() send a reset and discard unsent data instead of
    // ending the connection in order.
    const linger reset{1, 0};
    ::setsockopt(descriptor_, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(descriptor_);
    descriptor_ = -1;
}

// Each extra header must bring its own line end; the last "\r\n" here is the blank line that
// closes the head.
std::string get_request(const std::string& target, const std::string& extra_headers) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + extra_headers + "\r\n";
}

// Repeats the status in X-Refusal, so a test can tell that a refusal was built here and not by a
// handler.
HTTP_REFUSAL marked_refusal() {
    return [](int status, const std::string& detail, const HTTP_REQUEST&) {
        HTTP_ANSWER answer;
        answer.status = status;
        answer.headers.emplace_back("X-Refusal", std::to_string(status));
        answer.body = "refused: " + detail + "\n";
        return answer;
    };
}

RUNNING_SERVER::RUNNING_SERVER(HTTP_LIMITS limits, HTTP_HANDLER handler, std::chrono::milliseconds grace,
                               bool stop_on_signals)
    : server_(limits, std::move(handler), marked_refusal()) {
    std::string error;
    // Port 0 lets the system pick a free port. Listening before the thread starts means a client
    // can connect as soon as the constructor returns. ADD_FAILURE is used because the ASSERT
    // macros cannot be used in a constructor.
    if (!server_.listen("127.0.0.1", 0, error)) ADD_FAILURE() << "cannot listen: " << error;
    runner_ = std::thread([this, grace, stop_on_signals] {
        server_.run(stop_on_signals, grace);
        returned_ = true;
    });
}

RUNNING_SERVER::~RUNNING_SERVER() {
    if (!stopped_) stop();
}

// The time covers both the request to stop and the wait for run() to return. A second call finds
// the thread already joined and does not wait on it.
std::chrono::milliseconds RUNNING_SERVER::stop() {
    const auto started = std::chrono::steady_clock::now();
    stopped_ = true;
    server_.stop();
    if (runner_.joinable()) runner_.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
}

void GATE::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
}

bool GATE::wait(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // The condition is tested before waiting, so a gate opened earlier lets the caller through at
    // once; false means the bound passed.
    return opened_.wait_for(lock, bound, [this] { return open_; });
}

bool GATE::is_open() {
    std::lock_guard lock(mutex_);
    return open_;
}

// The same seed, index and size give the same bytes, so a test can rebuild what was sent. Unsigned
// overflow wraps by definition, and the top byte is taken because the low bits of such a generator
// repeat quickly.
std::string chunk_bytes(uint32_t seed, int index, std::size_t size) {
    std::string bytes(size, '\0');
    uint32_t state = seed * 2654435761u + static_cast<uint32_t>(index) * 40503u + 1u;
    for (char& byte : bytes) {
        state = state * 1103515245u + 12345u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string stream_bytes(uint32_t seed, int chunks, std::size_t size) {
    std::string all;
    for (int index = 0; index < chunks; ++index) all += chunk_bytes(seed, index, size);
    return all;
}

std::shared_ptr<BODY_STREAM> PRODUCER::stream_of(const std::shared_ptr<PRODUCER>& producer) {
    auto stream = std::make_shared<BODY_STREAM>();
    // Each callback holds the producer, which keeps it alive while a worker may still be inside
    // next().
    stream->next = [producer](std::string& chunk) { return producer->next(chunk); };
    stream->complete = [producer] { return producer->complete(); };
    stream->cancel = [producer] { producer->cancel(); };
    return stream;
}

bool PRODUCER::next(std::string& chunk) {
    std::unique_lock lock(mutex_);
    // Counted and announced before any hold, so wait_next_calls() can see a call that is still
    // blocked.
    ++next_calls_;
    if (cancel_calls_ > 0) ++next_calls_after_cancel_;
    changed_.notify_all();
    if (plan_.hold) {
        // The wait gives up the mutex, which lets cancel() and release() in. It is bounded by
        // patience so a forgotten release cannot hang the tests.
        changed_.wait_for(lock, patience, [this] { return released_ || (plan_.honour_cancel && cancel_calls_ > 0); });
    }
    // Checked before the chunk count, so an honoured cancel ends the stream even when chunks are
    // left.
    if (plan_.honour_cancel && cancel_calls_ > 0) return false;
    if (plan_.chunks >= 0 && given_ >= plan_.chunks) return false;
    chunk = chunk_bytes(plan_.seed, given_++, plan_.chunk_size);
    return true;
}

bool PRODUCER::complete() {
    std::lock_guard lock(mutex_);
    // An endless producer is never complete, and one that was cancelled early has given too few
    // chunks.
    return plan_.complete && plan_.chunks >= 0 && given_ >= plan_.chunks;
}

void PRODUCER::cancel() {
    std::lock_guard lock(mutex_);
    // Counts repeated cancels instead of ignoring them, so a test can check that there was exactly
    // one.
    ++cancel_calls_;
    changed_.notify_all();
}

void PRODUCER::release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
}

int PRODUCER::next_calls() {
    std::lock_guard lock(mutex_);
    return next_calls_;
}

int PRODUCER::cancel_calls() {
    std::lock_guard lock(mutex_);
    return cancel_calls_;
}

int PRODUCER::next_calls_after_cancel() {
    std::lock_guard lock(mutex_);
    return next_calls_after_cancel_;
}

int PRODUCER::chunks_given() {
    std::lock_guard lock(mutex_);
    return given_;
}

bool PRODUCER::wait_cancelled(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return cancel_calls_ > 0; });
}

bool PRODUCER::wait_next_calls(int count, std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // One condition variable serves calls, cancels and releases, so a wake-up may be for something
    // else and the count is tested again.
    return changed_.wait_for(lock, bound, [this, count] { return next_calls_ >= count; });
}

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t total_pages = 0, resident_pages = 0;
    statm >> total_pages >> resident_pages;
    // statm counts in pages and its second number is the resident part: 5000 pages of 4096 bytes
    // are 20480000 bytes. If the file cannot be read the result is 0.
    return resident_pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

}  // namespace vesk::serve::testing

"""Clients that misbehave at the socket level, for the fault tests of vesk
serve; they talk to one loopback server and stop by themselves.

  raw_clients.py drip PORT COUNT SECONDS TARGET
      COUNT connections, each sending a GET of TARGET one byte a second, for
      at most SECONDS; prints how many the server closed (with or without an
      answer) and how many were still open at the end.
  raw_clients.py headers PORT
      Requests over the header limits, one connection each; prints one line
      per case, "CASE ok|FAIL status|closed", then "N passed, N failed".
  raw_clients.py slow-copy RATE FLAG OUT
      Copies its input to OUT at RATE bytes a second until the file FLAG
      exists, then at full speed: a slow reader behind a pipe from curl,
      which then reads its socket no faster.
"""
import os
import selectors
import socket
import sys
import time


def status_of(answer):
    """The status code of an answer's first line, or None."""
    line = answer.split(b"\r\n", 1)[0].split()
    if len(line) >= 2 and line[0].startswith(b"HTTP/") and line[1].isdigit():
        return int(line[1])
    return None


def drip(port, count, seconds, target):
    request = f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    selector = selectors.DefaultSelector()
    open_sockets = {}
    refused = 0
    for _ in range(count):
        s = socket.socket()
        try:
            s.connect(("127.0.0.1", port))
        except OSError:
            refused += 1
            s.close()
            continue
        s.setblocking(False)
        open_sockets[s] = 0  # bytes sent
        selector.register(s, selectors.EVENT_READ)
    answers = {}
    closed_silently = 0
    deadline = time.monotonic() + seconds
    next_byte = time.monotonic()
    while open_sockets and time.monotonic() < deadline:
        if time.monotonic() >= next_byte:
            for s, sent in list(open_sockets.items()):
                if sent < len(request) - 1:  # never the last byte: the request stays unfinished
                    try:
                        s.send(request[sent:sent + 1])
                        open_sockets[s] = sent + 1
                    except OSError:
                        pass  # the server closed it; the read below says so
            next_byte += 1.0
        for key, _ in selector.select(timeout=0.1):
            s = key.fileobj
            try:
                data = s.recv(65536)
            except OSError:
                data = b""
            if data:
                status = status_of(data)
                answers[status] = answers.get(status, 0) + 1
            else:
                closed_silently += 1
            selector.unregister(s)
            s.close()
            del open_sockets[s]
    for s in open_sockets:
        s.close()
    answered = " ".join(f"{status}:{n}" for status, n in sorted(answers.items(), key=lambda a: str(a[0])))
    print(f"opened {count - refused} refused {refused} answered {sum(answers.values())} ({answered}) "
          f"closed {closed_silently} still_open {len(open_sockets)}")


def probe(port, data, settle=5.0):
    """Sends `data` (as much as the server takes) and reads until the server
    closes or `settle` seconds pass; the status it answered, "closed", or
    "open" when it neither answered nor closed."""
    s = socket.create_connection(("127.0.0.1", port), timeout=settle)
    answer = b""
    try:
        try:
            s.sendall(data)
        except OSError:
            pass  # closed while sending: whatever it answered is read below
        deadline = time.monotonic() + settle
        while time.monotonic() < deadline:
            try:
                chunk = s.recv(65536)
            except socket.timeout:
                break
            except OSError:
                break
            if not chunk:
                break
            answer += chunk
            if b"\r\n\r\n" in answer:
                break
        else:
            return "open"
    finally:
        s.close()
    status = status_of(answer)
    if status is not None:
        return str(status)
    return "closed"


def headers(port):
    host = f"Host: 127.0.0.1:{port}\r\n".encode()
    line = b"GET /fdsnws/station/1/version HTTP/1.1\r\n"
    mb = 1024 * 1024
    # Each row: name, bytes sent, the answers that pass (a status, or the
    # connection closed without one).
    cases = [
        ("one header of 1 MB", line + host + b"X-Big: " + b"a" * mb + b"\r\n\r\n", {"431", "closed"}),
        ("a header line of 1 MB never ended", line + host + b"X-Line: " + b"a" * mb, {"431", "closed"}),
        ("60000 header fields", line + host + b"X-Field: 1\r\n" * 60000 + b"\r\n", {"431", "closed"}),
        ("a request line of 1 MB", b"GET /fdsnws/station/1/query?net=" + b"X" * mb + b" HTTP/1.1\r\n" + host
         + b"\r\n", {"414", "431", "closed"}),
        ("a body of 2 MB", b"POST /fdsnws/dataselect/1/query HTTP/1.1\r\n" + host
         + f"Content-Length: {2 * mb}\r\n\r\n".encode() + b"X" * (2 * mb), {"413", "closed"}),
        ("a chunked body of 2 MB", b"POST /fdsnws/dataselect/1/query HTTP/1.1\r\n" + host
         + b"Transfer-Encoding: chunked\r\n\r\n" + (b"10000\r\n" + b"X" * 0x10000 + b"\r\n") * 32 + b"0\r\n\r\n",
         {"413", "closed"}),
        ("a negative chunk size", b"POST /fdsnws/dataselect/1/query HTTP/1.1\r\n" + host
         + b"Transfer-Encoding: chunked\r\n\r\n-2\r\nXX\r\n0\r\n\r\n", {"400", "closed"}),
        ("a chunk size past 64 bits", b"POST /fdsnws/dataselect/1/query HTTP/1.1\r\n" + host
         + b"Transfer-Encoding: chunked\r\n\r\nfffffffffffffffff1\r\nXX\r\n0\r\n\r\n", {"400", "413", "closed"}),
    ]
    passed = failed = 0
    for name, data, allowed in cases:
        got = probe(port, data)
        if got in allowed:
            passed += 1
            print(f"{name}: ok {got}")
        else:
            failed += 1
            print(f"{name}: FAIL {got}, expected {' or '.join(sorted(allowed))}")
    print(f"{passed} passed, {failed} failed")
    return failed == 0


def slow_copy(rate, flag, out):
    piece = 16384
    with open(out, "wb", buffering=0) as output:
        while not os.path.exists(flag):
            data = sys.stdin.buffer.read1(piece)
            if not data:
                return
            output.write(data)
            time.sleep(len(data) / rate)
        while True:
            data = sys.stdin.buffer.read1(1 << 20)
            if not data:
                return
            output.write(data)


def main(arguments):
    if len(arguments) == 5 and arguments[0] == "drip":
        drip(int(arguments[1]), int(arguments[2]), float(arguments[3]), arguments[4])
        return 0
    if len(arguments) == 2 and arguments[0] == "headers":
        return 0 if headers(int(arguments[1])) else 1
    if len(arguments) == 4 and arguments[0] == "slow-copy":
        slow_copy(float(arguments[1]), arguments[2], arguments[3])
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

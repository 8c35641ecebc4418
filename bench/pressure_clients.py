#!/usr/bin/env python3
"""Loopback clients for bench/pressure.sh, each kind for a bounded time:

  nonreaders N PORT PATH SECONDS  N connections that ask for PATH with a
                                  4 KiB receive buffer and never read
  silent N PORT SECONDS           N connections that never send a byte
  honest N PORT PATH BPS FILE     N downloads of PATH read at BPS bytes a
                                  second each; prints how many arrived
                                  complete and equal to FILE, and errors
  probe PORT PATH SECONDS         one GET of PATH a second on a new
                                  connection; prints answered/sent, the
                                  median and the slowest answer
"""
import selectors
import socket
import statistics
import sys
import time


def connect(port, rcvbuf=0):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    if rcvbuf:
        # Before connecting, so that the window offered stays this small.
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
    s.connect(("127.0.0.1", port))
    return s


def request(path, close=False):
    extra = "Connection: close\r\n" if close else ""
    return ("GET %s HTTP/1.1\r\nHost: bench\r\n%s\r\n" % (path, extra)).encode()


def nonreaders(n, port, path, seconds):
    held = []
    for _ in range(n):
        s = connect(port, 4096)
        s.sendall(request(path))
        held.append(s)
    time.sleep(seconds)
    for s in held:
        s.close()


def silent(n, port, seconds):
    held = []
    for _ in range(n):
        held.append(connect(port))
    time.sleep(seconds)
    for s in held:
        s.close()


def body_of(data):
    end = data.find(b"\r\n\r\n")
    return data[end + 4:] if end >= 0 else b""


def honest(n, port, path, bps, file):
    want_body = open(file, "rb").read()
    sel = selectors.DefaultSelector()
    state = {}
    for _ in range(n):
        s = connect(port, 65536)
        s.sendall(request(path, close=True))
        s.setblocking(False)
        state[s] = bytearray()
        sel.register(s, selectors.EVENT_READ)
    t0 = time.monotonic()
    done, errors = [], 0
    deadline = t0 + len(want_body) / bps * 4 + 30
    while state and time.monotonic() < deadline:
        allowed = int((time.monotonic() - t0) * bps)
        for key, _ in sel.select(timeout=0.01):
            s = key.fileobj
            buf = state[s]
            room = allowed - len(buf)
            if room <= 0:
                continue
            try:
                chunk = s.recv(min(room, 65536))
            except BlockingIOError:
                continue
            except OSError:
                chunk = None
            if chunk:
                buf.extend(chunk)
                continue
            # Closed by the server: the answer is over, whole or not.
            if chunk is None:
                errors += 1
            sel.unregister(s)
            s.close()
            done.append(bytes(buf))
            del state[s]
        # Paced: nobody reads ahead of the rate, so wait a little when all
        # are at their allowance.
        time.sleep(0.005)
    intact = sum(1 for d in done if body_of(d) == want_body)
    print("honest %d/%d complete and intact, %d errors, %d unfinished" %
          (intact, n, errors + len(done) - intact, len(state)))


def probe(port, path, seconds):
    times, sent = [], 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        sent += 1
        t0 = time.monotonic()
        try:
            s = connect(port)
            s.settimeout(10)
            s.sendall(request(path, close=True))
            data = b""
            while True:
                chunk = s.recv(65536)
                if not chunk:
                    break
                data += chunk
            s.close()
            if data.startswith(b"HTTP/1.1 200"):
                times.append(time.monotonic() - t0)
        except OSError:
            pass
        rest = 1.0 - (time.monotonic() - t0)
        if rest > 0:
            time.sleep(rest)
    median = statistics.median(times) if times else 0
    slowest = max(times) if times else 0
    print("%d/%d answered, median %.3f s, slowest %.3f s" % (len(times), sent, median, slowest))


def main(argv):
    kind = argv[1]
    if kind == "nonreaders":
        nonreaders(int(argv[2]), int(argv[3]), argv[4], float(argv[5]))
    elif kind == "silent":
        silent(int(argv[2]), int(argv[3]), float(argv[4]))
    elif kind == "honest":
        honest(int(argv[2]), int(argv[3]), argv[4], int(argv[5]), argv[6])
    elif kind == "probe":
        probe(int(argv[2]), argv[3], float(argv[4]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)

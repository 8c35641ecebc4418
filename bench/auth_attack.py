#!/usr/bin/env python3
"""Password guessing against a locked folder, for bench/auth.sh.

  auth_attack.py PORT PATH USER SECONDS CONNECTIONS SOURCE [PER_ADDRESS]

CONNECTIONS keep-alive connections to 127.0.0.1:PORT ask for PATH as fast
as their answers come back, each with a wrong password for USER (a new one
every request, as a guesser sends), for SECONDS, reconnecting whenever the
server closes. SOURCE is where they come from:

  127.0.0.2        every connection bound to this one address
  127.1.0.0/16     every connection bound to an address of its own, a
                   fresh one at every connect, and closed by the client
                   after PER_ADDRESS requests (default 9), so that no
                   address reaches a limit of 10 failures

Prints one line: requests, requests/s, the count of each status, connects,
addresses used, errors.
"""
import base64
import ipaddress
import multiprocessing
import os
import socket
import sys
import threading
import time


# Python spends a core on a few thousand answers a second; a few processes
# keep the attack from being limited by its own interpreter.
PROCESSES = max(1, min(8, (os.cpu_count() or 1) // 2))


class Addresses:
    """The source addresses of one process's connections: one address for
    all, or a run of a network that no two connections of any process share."""

    def __init__(self, source, first, step):
        if "/" in source:
            net = ipaddress.ip_network(source)
            # .0 and .255 of each /24 are left out: some tools treat them as
            # network and broadcast addresses even on loopback.
            self.hosts = [str(a) for a in net.hosts() if int(a) & 0xFF not in (0, 255)]
        else:
            self.hosts = [source]
        self.spread = "/" in source
        self.next = first
        self.step = step
        self.used = set()
        self.lock = threading.Lock()

    def take(self):
        with self.lock:
            a = self.hosts[self.next % len(self.hosts)]
            if self.spread:
                self.next += self.step
            self.used.add(a)
            return a


def read_answer(s, buf):
    """Reads one answer from s into buf; returns (status, closes) and leaves
    what follows it in buf. Raises EOFError when the server closed first."""
    while True:
        end = buf.find(b"\r\n\r\n")
        if end >= 0:
            break
        chunk = s.recv(65536)
        if not chunk:
            raise EOFError
        buf += chunk
    lines = bytes(buf[:end]).decode("latin-1").split("\r\n")
    status = int(lines[0].split(" ", 2)[1])
    length, closes = 0, False
    for line in lines[1:]:
        name, _, value = line.partition(":")
        name = name.strip().lower()
        if name == "content-length":
            length = int(value)
        elif name == "connection" and "close" in value.lower():
            closes = True
    total = end + 4 + length
    while len(buf) < total:
        chunk = s.recv(65536)
        if not chunk:
            raise EOFError
        buf += chunk
    del buf[:total]
    return status, closes


def connection(port, path, user, deadline, addresses, per_address, tag, counts):
    """One attacking connection, reopened until the deadline. counts is this
    thread's own dict, summed when all are done."""
    guess = 0
    s = None
    while time.monotonic() < deadline:
        if s is None:
            try:
                s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
                s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
                s.bind((addresses.take(), 0))
                # Bounded, so that the last answers cannot hold the run open:
                # a verification waits at most a second on the server.
                s.settimeout(5)
                s.connect(("127.0.0.1", port))
                counts["connects"] += 1
                on_this = 0
                buf = bytearray()
            except OSError:
                counts["errors"] += 1
                s.close()
                s = None
                time.sleep(0.01)
                continue
        guess += 1
        token = base64.b64encode(("%s:wrong-%s-%d" % (user, tag, guess)).encode()).decode()
        request = ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAuthorization: Basic %s\r\n\r\n" %
                   (path, port, token)).encode()
        try:
            s.sendall(request)
            status, closes = read_answer(s, buf)
        except (OSError, EOFError, ValueError, IndexError):
            # A close between answers is the server's right on keep-alive;
            # the request is sent again on a new connection.
            counts["closed"] += 1
            s.close()
            s = None
            continue
        counts["requests"] += 1
        counts[status] = counts.get(status, 0) + 1
        on_this += 1
        if closes or (per_address and on_this >= per_address):
            s.close()
            s = None
    if s is not None:
        s.close()


def process(index, args, out):
    port, path, user, seconds, conns, source, per_address = args
    mine = [c for c in range(conns) if c % PROCESSES == index]
    if not mine:
        out.put(({}, set()))
        return
    deadline = time.monotonic() + seconds
    threads, all_counts, all_addresses = [], [], []
    for c in mine:
        counts = {"requests": 0, "connects": 0, "closed": 0, "errors": 0}
        addresses = Addresses(source, c, conns)
        all_counts.append(counts)
        all_addresses.append(addresses)
        t = threading.Thread(target=connection,
                             args=(port, path, user, deadline, addresses, per_address,
                                   "%d" % c, counts))
        t.start()
        threads.append(t)
    for t in threads:
        t.join(seconds + 10)
    total = {}
    for counts in all_counts:
        for k, v in counts.items():
            total[k] = total.get(k, 0) + v
    used = set()
    for a in all_addresses:
        used |= a.used
    out.put((total, used))


def main(argv):
    if len(argv) not in (7, 8):
        sys.exit(__doc__)
    port, path, user = int(argv[1]), argv[2], argv[3]
    seconds, conns, source = float(argv[4]), int(argv[5]), argv[6]
    per_address = int(argv[7]) if len(argv) == 8 else (9 if "/" in source else 0)
    args = (port, path, user, seconds, conns, source, per_address)
    out = multiprocessing.Queue()
    t0 = time.monotonic()
    procs = [multiprocessing.Process(target=process, args=(i, args, out))
             for i in range(PROCESSES)]
    for p in procs:
        p.start()
    total, used = {}, set()
    for _ in procs:
        counts, addresses = out.get(timeout=seconds + 30)
        for k, v in counts.items():
            total[k] = total.get(k, 0) + v
        used |= addresses
    for p in procs:
        p.join(5)
    wall = time.monotonic() - t0
    statuses = sorted(k for k in total if isinstance(k, int))
    n = total.get("requests", 0)
    # Each connection stops at its deadline, SECONDS after its process
    # began; the wall time adds the start and end of the processes.
    print("%d requests in %.1f s, %.0f req/s; %s; %d connects, %d closed by the server "
          "mid-request, %d errors; %d source addresses" %
          (n, wall, n / seconds if seconds > 0 else 0,
           ", ".join("%d: %d" % (k, total[k]) for k in statuses) or "no answers",
           total.get("connects", 0), total.get("closed", 0), total.get("errors", 0), len(used)))


if __name__ == "__main__":
    main(sys.argv)

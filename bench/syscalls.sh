#!/bin/sh
# Which system calls carry a large file: strace -c -f on a running
# g_quorvalen (all its threads) during one download of a 10 MiB file, over
# plain HTTP and then over HTTPS on the same port, and a line that counts
# the calls that move file bytes: sendfile beside read and write/send. The
# counts also hold what the idle threads do in the second before and after
# the download; those are a few futex and timer calls.
# With --before BIN the same for another g_quorvalen binary, for a change
# in how files are sent.
# Usage: bench/syscalls.sh [--before BIN]
# G_QUORVALEN_BIN=path traces an already built binary. Without strace (the
# Debian package strace) it says so and stops.
set -eu
bench_caller_dir=$PWD
cd "$(dirname "$0")/.."

. bench/common.sh
before_bin=""
case $# in
0) ;;
2) [ "$1" = --before ] && before_bin=$2 ;;
esac
if [ $# -ne 0 ] && [ -z "$before_bin" ]; then
    echo "usage: bench/syscalls.sh [--before BIN]" >&2
    exit 2
fi
bench_before_path

if ! command -v strace >/dev/null 2>&1; then
    echo "strace is not installed (the Debian package strace): no system calls to show"
    exit 0
fi
bench_packages curl openssl procps iproute2
bench_binary

bench_workdir syscalls
head -c 10485760 /dev/urandom > "$work/www/large.bin"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost \
    -keyout "$work/server.key" -out "$work/server.pem" 2>/dev/null
tls="tls_cer=$work/server.pem
tls_key=$work/server.key"

# Traces the g_quorvalen of process $1 while it sends large.bin to the URL
# base $2 once, and prints the table of strace -c and the count of the
# calls that can carry the file's bytes.
trace() {
    strace -c -f -p "$1" -o "$work/strace.out" 2>"$work/strace.err" &
    tracer=$!
    # Every thread attached before the download begins.
    sleep 1
    got=$(curl -s -k -m 30 -o /dev/null -w '%{http_code} %{size_download}' "$2/large.bin" || true)
    sleep 1
    kill -INT "$tracer" 2>/dev/null || true
    wait "$tracer" 2>/dev/null || true
    if [ "$got" != "200 10485760" ]; then
        echo "!! the download of 10 MiB got '$got'" >&2
        exit 1
    fi
    if [ ! -s "$work/strace.out" ]; then
        echo "!! strace could not trace process $1:" >&2
        cat "$work/strace.err" >&2
        exit 1
    fi
    cat "$work/strace.out"
    awk '$NF ~ /^(sendfile|sendfile64|splice|copy_file_range)$/ {s += $4}
        $NF ~ /^(read|pread64|readv|preadv|preadv2)$/ {r += $4}
        $NF ~ /^(write|writev|pwrite64|send|sendto|sendmsg)$/ {w += $4}
        END {printf "calls that can carry the file: sendfile %d; read %d; write/send %d\n", s, r, w}' \
        "$work/strace.out"
}

ports=$(bench_free_ports 2)
if [ -n "$before_bin" ]; then
    mkdir -p "$work/before"
    ln -sfn "$work/www" "$work/before/www"
    bench_start_quorvalen "$work/before" "$(echo "$ports" | sed -n 2p)" "$tls" "" "$before_bin"
    b_pid=$q_pid
    bench_quorvalen_ok "$(echo "$ports" | sed -n 2p)" "$b_pid" "$work/before"
fi
bench_start_quorvalen "$work" "$(echo "$ports" | sed -n 1p)" "$tls"
bench_quorvalen_ok "$(echo "$ports" | sed -n 1p)" "$q_pid" "$work"

for s in q b; do
    eval "pid=\$${s}_pid"
    [ -n "$pid" ] || continue
    if [ "$s" = q ]; then port=$(echo "$ports" | sed -n 1p); else port=$(echo "$ports" | sed -n 2p); fi
    for scheme in http https; do
        echo "== $(bench_name "$s"), one 10 MiB download over $scheme (strace -c -f -p $pid)"
        trace "$pid" "$scheme://localhost:$port"
        echo
    done
done

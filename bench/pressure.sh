#!/bin/sh
# The pool under pressure, g_quorvalen beside nginx in the same run:
#   1. slowhttptest in slowloris mode with 500 connections against each
#      server while a probe fetches a file every second: every probe must be
#      answered, and the slowest answer is printed;
#   2. wrk with 64, 256 and 1024 keep-alive connections on a 1 KiB file:
#      requests per second, latency percentiles, socket errors.
# Usage: bench/pressure.sh [seconds per measurement, default 10]
# G_QUORVALEN_BIN=path uses an already built server binary.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-10}

. bench/common.sh
bench_packages nginx-light wrk slowhttptest curl
bench_binary

bench_workdir pressure
head -c 1024 /dev/urandom > "$work/www/small.bin"
ulimit -n 65536 2>/dev/null || true

q_port=18083
n_port=18084
bench_start_quorvalen "$work" "$q_port"

bench_start_nginx "$work" "$n_port"

slowloris() {  # port name
    slowhttptest -H -c 500 -r 200 -i 10 -l "$secs" -s 8192 -u "http://127.0.0.1:$1/small.bin" \
        >"$work/slow_$2.log" 2>&1 &
    slow=$!
    sleep 3
    worst=0
    answered=0
    probes=0
    end=$(( $(date +%s) + secs - 4 ))
    while [ "$(date +%s)" -lt "$end" ]; do
        probes=$((probes + 1))
        t=$(curl -s -o /dev/null -m 5 -w '%{http_code} %{time_total}' "http://127.0.0.1:$1/small.bin" || true)
        code=${t% *}
        time=${t#* }
        [ "$code" = "200" ] && answered=$((answered + 1))
        worst=$(awk "BEGIN{print ($time > $worst) ? $time : $worst}")
        sleep 1
    done
    wait $slow 2>/dev/null || true
    printf "%-12s slowloris 500 conn: %d/%d probes answered, slowest %.3f s\n" "$2" "$answered" "$probes" "$worst"
}

echo "machine: $(nproc) cores; $secs s per measurement; wrk -t $bench_threads"
slowloris $q_port g_quorvalen
slowloris $n_port nginx

printf "%-12s %6s %12s %9s %9s %9s %s\n" "server" "conn" "req/s" "p50" "p90" "p99" "errors"
for c in 64 256 1024; do
    for s in "g_quorvalen:$q_port" "nginx:$n_port"; do
        name=${s%%:*}
        port=${s#*:}
        t=$bench_threads
        [ "$t" -gt "$c" ] && t=$c
        wrk -t "$t" -c "$c" -d "${secs}s" --latency "http://127.0.0.1:$port/small.bin" 2>&1 | awk -v n="$name" -v c="$c" '
            /Requests\/sec/ {r=$2}
            /^ +50%/ {p50=$2} /^ +90%/ {p90=$2} /^ +99%/ {p99=$2}
            /Socket errors/ {e=$0; sub(/^ *Socket errors: */, "", e)}
            /Non-2xx/ {e=e " " $0}
            END {printf "%-12s %6s %12s %9s %9s %9s %s\n", n, c, r, p50, p90, p99, (e=="" ? "none" : e)}'
    done
done

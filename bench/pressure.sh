#!/bin/sh
# The pool under pressure, g_quorvalen beside nginx in the same run:
#   1. slowhttptest in slowloris mode with 500 connections against each
#      server while a probe fetches a file every second: every probe must be
#      answered, and the slowest answer is printed;
#   2. wrk with 64, 256 and 1024 keep-alive connections on a 1 KiB file:
#      requests per second, latency percentiles, socket errors;
#   3. attacks, each with a probe that fetches a 1 KiB file once a second
#      over a new connection (answered/sent, median, slowest):
#      slowhttptest slow read (-X, 500 connections) on a 32 MiB file;
#      64 clients that ask for it and never read; 2,000 silent
#      connections; the slow read again with 32 honest clients beside it
#      that download a 2 MiB file at 100 KiB/s each (complete and intact?);
#      and 70 curl downloads of a 12 MB file at 500 KB/s each, six more
#      than the slots, which must all arrive whole: none may be cut.
# Usage: bench/pressure.sh [seconds per measurement, default 10] [all|classic|attacks]
# The attacks run for the time their command lines give (30 s for the
# slow read), whatever the first argument.
# G_QUORVALEN_BIN=path uses an already built server binary.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-10}
parts=${2:-all}

. bench/common.sh
bench_packages nginx-light wrk slowhttptest curl
bench_binary

bench_workdir pressure
head -c 1024 /dev/urandom > "$work/www/small.bin"
head -c 2097152 /dev/urandom > "$work/www/mid.bin"
head -c 33554432 /dev/urandom > "$work/www/huge.bin"
head -c 12000000 /dev/urandom > "$work/www/movie.bin"
ulimit -n 65536 2>/dev/null || true

ports=$(bench_free_ports 2)
q_port=$(echo "$ports" | sed -n 1p)
n_port=$(echo "$ports" | sed -n 2p)
bench_start_quorvalen "$work" "$q_port"
bench_start_nginx "$work" "$n_port"
bench_check_quorvalen "$q_port" "$q_pid"
bench_check_nginx "$n_port" "$n_pid"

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

clients="python3 bench/pressure_clients.py"

# The probe of an attack: from 2 s after the attack began (the attackers in
# for the rate window) for $3 seconds on port $1; prints the probe's line.
probe() {  # port log seconds
    sleep 2
    $clients probe "$1" /small.bin "$3" >"$2" 2>&1 || echo "probe failed" >"$2"
}

attack_line() {  # name attack log-of-probe [extra]
    printf "%-12s %-40s %s%s\n" "$1" "$2" "$(cat "$3")" "${4:-}"
}

slowread() {  # port name [honest]
    slowhttptest -X -c 500 -r 50 -w 10 -y 20 -n 5 -z 32 -k 3 -l 30 \
        -u "http://127.0.0.1:$1/huge.bin" >"$work/slowread_$2.log" 2>&1 &
    slow=$!
    honest=""
    if [ -n "${3:-}" ]; then
        $clients honest 32 "$1" /mid.bin 102400 "$work/www/mid.bin" >"$work/honest_$2.log" 2>&1 &
        honest=$!
    fi
    probe "$1" "$work/probe_$2.log" 26
    wait $slow 2>/dev/null || true
    # Once the attack is over, answered at once.
    $clients probe "$1" /small.bin 1 >"$work/after_$2.log" 2>&1 || true
    label="slow read, 500 conn"
    extra="; after: $(cat "$work/after_$2.log")"
    if [ -n "$honest" ]; then
        wait $honest 2>/dev/null || true
        label="slow read + 32 honest at 100 KiB/s"
        extra="$extra; $(cat "$work/honest_$2.log")"
    fi
    attack_line "$2" "$label" "$work/probe_$2.log" "$extra"
}

nonreaders() {  # port name
    $clients nonreaders 64 "$1" /huge.bin 14 >"$work/nonreaders_$2.log" 2>&1 &
    held=$!
    probe "$1" "$work/probe_$2.log" 10
    wait $held 2>/dev/null || true
    attack_line "$2" "64 non-readers of 32 MiB" "$work/probe_$2.log"
}

silent() {  # port name
    $clients silent 2000 "$1" 14 >"$work/silent_$2.log" 2>&1 &
    held=$!
    probe "$1" "$work/probe_$2.log" 10
    wait $held 2>/dev/null || true
    attack_line "$2" "2,000 silent connections" "$work/probe_$2.log"
}

# Download tools that limit their rate read in bursts and pause between
# them: 70 of them (the 64 slots and six that wait for one) must all get
# the whole file; prints how many did, how many curl saw cut, and how long
# the last one took.
limited() {  # port name
    want=$(sha256sum < "$work/www/movie.bin" | cut -c1-64)
    t0=$(date +%s)
    pids=""
    i=0
    while [ $i -lt 70 ]; do
        { curl -s --limit-rate 500k -m 300 "http://127.0.0.1:$1/movie.bin"; echo $? > "$work/lim_$i.rc"; } |
            sha256sum | cut -c1-64 > "$work/lim_$i.sum" &
        pids="$pids $!"
        i=$((i + 1))
    done
    wait $pids 2>/dev/null || true
    took=$(( $(date +%s) - t0 ))
    intact=0
    cut=0
    i=0
    while [ $i -lt 70 ]; do
        rc=$(cat "$work/lim_$i.rc")
        [ "$rc" = 0 ] && [ "$(cat "$work/lim_$i.sum")" = "$want" ] && intact=$((intact + 1))
        [ "$rc" = 56 ] && cut=$((cut + 1))
        i=$((i + 1))
    done
    printf "%-12s %-40s %d/70 complete and intact, %d cut (curl 56), all done in %d s\n" \
        "$2" "70 curl --limit-rate 500k of 12 MB" "$intact" "$cut" "$took"
}

echo "machine: $(nproc) cores; load $(cut -d' ' -f1-3 /proc/loadavg); $secs s per measurement; wrk -t $bench_threads"
if [ "$parts" != attacks ]; then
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
fi
if [ "$parts" != classic ]; then
    for a in slowread nonreaders silent "slowread honest" limited; do
        set -- $a
        $1 $q_port g_quorvalen ${2:-}
        $1 $n_port nginx ${2:-}
        echo "   load after: $(cut -d' ' -f1-3 /proc/loadavg)"
    done
fi

#!/bin/sh
# The cost of the access log. The 1 KiB file over 64 keep-alive connections
# from g_quorvalen without its access log, from g_quorvalen with it, and
# from nginx with its access log on (its default combined format, to a file
# in the same folder on the same disk). Each round measures the three in
# turn; every figure is the median of the rounds. Beside requests per second
# it prints CPU time per request: the server's user and system time over
# the run (all threads, all nginx workers) divided by the requests wrk
# counted, which moves far less between runs than throughput does.
# Usage: bench/access_log.sh [seconds per measurement, default 5]
# BENCH_ROUNDS=n rounds (default 5); G_QUORVALEN_BIN=path as for run.sh.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-5}
rounds=${BENCH_ROUNDS:-5}

. bench/common.sh
bench_packages nginx-light wrk
bench_binary

bench_workdir access_log
head -c 1024 /dev/urandom > "$work/www/small.bin"
for d in off on; do
    mkdir -p "$work/$d/www"
    cp "$work/www/small.bin" "$work/$d/www/"
done

# Ports of our own, skipping any that another program listens on.
free_port_from() {
    p=$1
    while ss -ltn | awk '{print $4}' | grep -q ":$p\$"; do p=$((p + 1)); done
    echo "$p"
}
off_port=$(free_port_from 18191)
on_port=$(free_port_from $((off_port + 1)))
n_port=$(free_port_from $((on_port + 1)))
bench_start_quorvalen "$work/off" "$off_port"
off_pid=$q_pid
bench_start_quorvalen "$work/on" "$on_port" "access_log=access.log
"
on_pid=$q_pid
bench_start_nginx "$work" "$n_port" "access_log $work/nginx/access.log;"
trap 'kill $off_pid $on_pid $n_pid 2>/dev/null || true; sleep 0.5; rm -rf "$work"' EXIT

ticks=$(getconf CLK_TCK)

# User and system ticks of the processes $@, threads included.
cpu_ticks() {
    for p in "$@"; do
        awk '{print $14 + $15}' "/proc/$p/stat"
    done | awk '{s += $1} END {print s}'
}

# One measurement of URL $1 on the processes $2...: "requests/s µs/request".
measure() {
    url=$1
    shift
    before=$(cpu_ticks "$@")
    out=$(wrk -t "$bench_threads" -c 64 -d "${secs}s" "$url" 2>&1)
    after=$(cpu_ticks "$@")
    echo "$out" | awk -v t="$((after - before))" -v hz="$ticks" '
        /requests in/ {n=$1}
        /Requests\/sec/ {r=$2}
        /Socket errors|Non-2xx/ {e=e " !! " $0}
        END {printf "%.0f %.2f%s\n", r, (n > 0) ? t / hz * 1e6 / n : 0, e}'
}

median() {
    sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

echo "machine: $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg); $secs s per measurement, median of $rounds rounds; wrk -t $bench_threads -c 64"
: > "$work/results"
round=1
while [ "$round" -le "$rounds" ]; do
    # Fresh files each round, so that the disk sees the same work.
    : > "$work/on/access.log"
    : > "$work/nginx/access.log"
    for server in off on nginx; do
        case $server in
        off) line=$(measure "http://127.0.0.1:$off_port/small.bin" "$off_pid") ;;
        on) line=$(measure "http://127.0.0.1:$on_port/small.bin" "$on_pid") ;;
        nginx) line=$(measure "http://127.0.0.1:$n_port/small.bin" $n_pid $(pgrep -P "$n_pid")) ;;
        esac
        echo "$server $line" >> "$work/results"
        case $line in *"!!"*) echo "    $server, round $round:${line#* * }" ;; esac
    done
    round=$((round + 1))
done
sleep 1.5
logged=$(wc -l < "$work/on/access.log")
dropped=$(grep -c ' lines dropped$' "$work/on/access.log" || true)

printf "%-40s %12s %14s\n" "1 KiB file, 64 keep-alive connections" "req/s" "CPU µs/req"
for server in off on nginx; do
    case $server in
    off) label="g_quorvalen, access log off" ;;
    on) label="g_quorvalen, access log on" ;;
    nginx) label="nginx, access log on" ;;
    esac
    r=$(awk -v s="$server" '$1 == s {print $2}' "$work/results" | median)
    c=$(awk -v s="$server" '$1 == s {print $3}' "$work/results" | median)
    printf "%-40s %12.0f %14.2f\n" "$label" "$r" "$c"
    eval "cpu_$server=$c"
done
awk -v a="$cpu_off" -v b="$cpu_on" 'BEGIN {printf "access log cost: %+.1f %% CPU per request\n", (a > 0) ? (b / a - 1) * 100 : 0}'
echo "last round: $logged lines in g_quorvalen's log, $dropped drop notes"

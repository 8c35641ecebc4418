#!/bin/sh
# Plain HTTP on loopback: g_quorvalen beside nginx in the same run and, with
# --before, beside the g_quorvalen build before a change, all serving one
# folder. The rows:
#   1 KiB file, 64 keep-alive connections, wrk -t2, -t4 and -t8 (answers/s)
#   1 KiB file, 16 connections (answers/s)
#   1 MiB file, 64 connections (GB/s, 10^9 bytes)
#   10 MiB file, 16 connections (GB/s)
#   2 GiB sparse file, curl downloading it 3 times over one connection (GB/s)
# Each row takes the servers in turn for 5 rounds (the order reversed every
# other round) and gives the median of each server, the median of the
# rounds' ratios to nginx with the lowest and highest, and each server's
# CPU time per answer (user and system of all its processes and threads,
# from /proc, over the answers wrk or curl counted).
# By default every row runs twice: with servers and clients on any core,
# then with the servers on cores 0 and 1 (nginx with 2 workers) and the
# clients on the others. Ends with a Markdown table of all rows.
#
# Usage: bench/run.sh [--pin | --no-pin] [--before BIN] [--secs N]
#                     [--rounds N] [--fetches N]
#   --pin        only the rows with the servers on cores 0 and 1
#   --no-pin     only the rows on any core
#   --before BIN also measures BIN, another g_quorvalen binary
#   --secs N     seconds of each wrk measurement (default 2)
#   --rounds N   rounds per row (default 5)
#   --fetches N  downloads of the 2 GiB file per measurement (default 3)
# With the defaults and --before a run takes about 9 minutes on 15 cores
# (14 rows of 15 measurements), 6 without --before.
# G_QUORVALEN_BIN=path measures an already built binary instead of a fresh
# build of build/release. bench/syscalls.sh shows which system calls carry
# a download.
set -eu
bench_caller_dir=$PWD
cd "$(dirname "$0")/.."

. bench/common.sh
secs=2
rounds=5
fetches=3
sets="all pinned"
bench_usage_line="bench/run.sh [--pin | --no-pin] [--before BIN] [--secs N] [--rounds N] [--fetches N]"
bench_options "$@"

bench_packages nginx-light wrk curl procps util-linux iproute2
bench_binary

bench_workdir bench
bench_files
bench_base=http://127.0.0.1:
ulimit -n 65536 2>/dev/null || true

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "machine: $(nproc) cores, load $load_before; $secs s per wrk measurement, 2 GiB downloaded $fetches times, median of $rounds rounds"
[ -n "$before_bin" ] && echo "before: $before_bin"
: > "$work/results"
: > "$work/table"
for set in $sets; do
    bench_pin "$set"
    bench_start_servers "" "" ""
    bench_check_files
    echo
    echo "== $set cores: nginx $(pgrep -P "$n_pid" | wc -l) workers${set_label}"
    bench_row "t2$set" "1 KiB, 64 conn, wrk -t2$set_label" answers wrk 2 64 /small.bin
    bench_row "t4$set" "1 KiB, 64 conn, wrk -t4$set_label" answers wrk 4 64 /small.bin
    bench_row "t8$set" "1 KiB, 64 conn, wrk -t8$set_label" answers wrk 8 64 /small.bin
    bench_row "small16$set" "1 KiB, 16 conn, wrk -t$bench_threads$set_label" answers wrk "$bench_threads" 16 /small.bin
    bench_row "mid64$set" "1 MiB, 64 conn, wrk -t$bench_threads$set_label" bytes wrk "$bench_threads" 64 /mid.bin
    bench_row "large16$set" "10 MiB, 16 conn, wrk -t$bench_threads$set_label" bytes wrk "$bench_threads" 16 /large.bin
    bench_row "huge$set" "2 GiB sparse, 1 conn, curl ×$fetches$set_label" bytes fetch /huge.bin 2147483648
    bench_stop_servers
done

pinned_words=""
case $sets in *pinned*) pinned_words="; rows marked cores 0,1: the servers on two cores (nginx 2 workers), wrk and curl on cores 2–$(($(nproc) - 1))" ;; esac
before_words=""
[ -n "$before_bin" ] && before_words="; before: the build before the change"
bench_table "$load_before" "plain HTTP on loopback, keep-alive, wrk $secs s a measurement, median of $rounds rounds taking the servers in turn; GB = 10^9 bytes; CPU: user and system time of all the server's processes and threads per answer; nginx sendfile on, worker_processes auto$pinned_words$before_words."

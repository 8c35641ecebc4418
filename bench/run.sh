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
# With the defaults and --before a run takes about 8 minutes on 15 cores
# (14 rows of 15 measurements), about 5.5 without --before.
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
bench_set_rows() {
    bench_file_rows ""
}
bench_run_sets "" "" "" "$load_before" "plain HTTP on loopback, keep-alive, wrk $secs s a measurement, median of $rounds rounds taking the servers in turn; GB = 10^9 bytes; CPU: user and system time of all the server's processes and threads per answer; nginx sendfile on, worker_processes auto"

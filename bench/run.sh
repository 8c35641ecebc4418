#!/bin/sh
# Serves one folder with g_quorvalen and with nginx on loopback and drives
# both with wrk in the same run:
#   small: a 1 KiB file, 64 keep-alive connections (requests per second)
#   large: a 10 MiB file, 16 connections (bytes per second)
# Prints each figure and the ratio g_quorvalen / nginx.
# Usage: bench/run.sh [seconds per measurement, default 10]
# G_QUORVALEN_BIN=path uses an already built server binary.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-10}

. bench/common.sh
bench_packages nginx-light wrk
bench_binary

bench_workdir bench
bench_files

q_port=18081
n_port=18082
bench_start_quorvalen "$work" "$q_port"
bench_start_nginx "$work" "$n_port"

bench_header
bench_pair "1 KiB, 64 conn (req/s)" 1 \
    "http://127.0.0.1:$q_port/small.bin" "http://127.0.0.1:$n_port/small.bin" 64
bench_pair "10 MiB, 16 conn (bytes/s)" 2 \
    "http://127.0.0.1:$q_port/large.bin" "http://127.0.0.1:$n_port/large.bin" 16

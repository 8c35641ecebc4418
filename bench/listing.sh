#!/bin/sh
# A directory listing of a folder of 1,000 files, g_quorvalen (listings on)
# beside nginx (autoindex on) in the same run, driven by wrk with 16 and 64
# keep-alive connections: listings per second. Prints the size of each
# server's page too: the two pages carry different columns.
# Usage: bench/listing.sh [seconds per measurement, default 10]
# G_QUORVALEN_BIN=path uses an already built server binary.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-10}

. bench/common.sh
bench_packages nginx-light wrk curl
bench_binary

bench_workdir listing
mkdir "$work/www/folder"
i=0
while [ "$i" -lt 1000 ]; do
    # Sizes from a few bytes to a few KiB; names of today's usual length.
    head -c $(( (i * 37) % 5000 + 1 )) /dev/zero > "$work/www/folder/document_number_$i.txt"
    i=$((i + 1))
done

q_port=18087
n_port=18088
bench_start_quorvalen "$work" "$q_port" "" "list_directories=1"
bench_start_nginx "$work" "$n_port" "autoindex on;"

for s in "g_quorvalen:$q_port" "nginx:$n_port"; do
    echo "${s%%:*} page: $(curl -s "http://127.0.0.1:${s#*:}/folder/" | wc -c) bytes"
done
bench_header
for c in 16 64; do
    bench_pair "1,000-file listing, $c conn (req/s)" 1 \
        "http://127.0.0.1:$q_port/folder/" "http://127.0.0.1:$n_port/folder/" "$c"
done

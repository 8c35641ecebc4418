#!/bin/sh
# What compressing the listing page costs with gzip (levels 1, 2, 4, 6) and
# brotli (qualities 0 to 5), fed as a server streaming it would feed them:
# builds bench/compress_cost.c into a scratch folder and runs it on the
# plain listing of the 1,000-file folder of bench/listing.sh, fetched from a
# g_quorvalen started here (list_directories=1), or on the file given.
# The figures are CPU time of this machine alone: no server is measured.
# Usage: bench/compress_cost.sh [file]
# G_QUORVALEN_BIN=path uses an already built server binary.
set -eu
cd "$(dirname "$0")/.."
file=${1:-}

. bench/common.sh
bench_packages build-essential zlib1g-dev libbrotli-dev curl

bench_workdir compress
cc -O2 -Wall -Wextra -o "$work/compress_cost" bench/compress_cost.c -lz -lbrotlienc -lbrotlidec

if [ -z "$file" ]; then
    bench_binary
    bench_listing_folder
    port=$(bench_free_ports 1)
    bench_start_quorvalen "$work" "$port" "" "list_directories=1"
    if ! bench_check_quorvalen "$port" "$q_pid"; then
        echo "!! g_quorvalen did not start as it should; its console:" >&2
        tail -20 "$work/q.log" >&2
        exit 1
    fi
    # The page a client that accepts no coding gets: what the server would
    # have to compress.
    file="$work/listing.html"
    curl -s -m 10 -o "$file" "http://127.0.0.1:$port/folder/"
    if ! grep -q 'document_number_0\.txt' "$file" || ! grep -q 'document_number_999\.txt' "$file"; then
        echo "!! g_quorvalen's page of /folder/ does not list the 1,000 files" >&2
        exit 1
    fi
    kill "$q_pid"
    q_pid=""
    echo "the listing of 1,000 files from g_quorvalen ($bin)"
fi
"$work/compress_cost" "$file"

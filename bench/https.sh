#!/bin/sh
# HTTPS on loopback: g_quorvalen beside nginx in the same run and, with
# --before, beside the g_quorvalen build before a change, all on one ECDSA
# P-256 certificate and the same TLS 1.3 cipher order. The rows:
#   the file rows of bench/run.sh over TLS: 1 KiB file, 64 keep-alive
#   connections, wrk -t2, -t4 and -t8; 1 KiB, 16 connections; 1 MiB, 64
#   connections; 10 MiB, 16 connections; 2 GiB sparse file, curl
#   downloading it 3 times over one connection
#   new TLS connections, 64 at a time: bench/tls_resume.c offering no
#   session, so every request is a new TCP connection and a full handshake
#   (wrk with "Connection: close" would not do: it offers the session of
#   its last connection, and both servers resume it)
#   resumed TLS connections, 16 at a time: bench/tls_resume.c, each
#   connection resuming the session of the one before it, as openssl s_time
#   -reuse does; the row says how many the server did resume
# Each row takes the servers in turn for 5 rounds (the order reversed every
# other round) and gives the median of each server, the median of the
# rounds' ratios to nginx with the lowest and highest, and each server's
# CPU time per answer (user and system of all its processes and threads,
# from /proc, over the answers or connections the client counted). nginx
# keeps sessions in ssl_session_cache shared:SSL:10m and gives tickets;
# g_quorvalen resumes with its own. Ends with a Markdown table of all rows.
#
# Usage: bench/https.sh [--pin | --both] [--before BIN] [--secs N]
#                       [--rounds N] [--fetches N]
#   --pin        only rows with the servers on cores 0 and 1 (nginx with 2
#                workers) and the clients on the others
#   --both       the rows on any core, then pinned (default: any core only)
#   --before BIN also measures BIN, another g_quorvalen binary
#   --secs N     seconds of each wrk or TLS client measurement (default 2)
#   --rounds N   rounds per row (default 5)
#   --fetches N  downloads of the 2 GiB file per measurement (default 3)
# With the defaults and --before a run takes about 6 minutes on 15 cores
# (9 rows of 15 measurements), about 4 without --before; --both doubles it.
# G_QUORVALEN_BIN=path measures an already built binary.
set -eu
bench_caller_dir=$PWD
cd "$(dirname "$0")/.."

. bench/common.sh
secs=2
rounds=5
fetches=3
sets=all
bench_usage_line="bench/https.sh [--pin | --both] [--before BIN] [--secs N] [--rounds N] [--fetches N]"
bench_options "$@"

bench_packages nginx-light wrk curl openssl libssl-dev gcc libc6-dev procps util-linux iproute2
bench_binary

bench_workdir https
bench_files
bench_base=https://localhost:
ulimit -n 65536 2>/dev/null || true
cc -O2 -Wall -Wextra -o "$work/tls_resume" bench/tls_resume.c -lssl -lcrypto -lpthread
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost \
    -keyout "$work/server.key" -out "$work/server.pem" 2>/dev/null

q_tls="tls_cer=$work/server.pem
tls_key=$work/server.key"
# nginx gets g_quorvalen's TLS 1.3 order, so that both encrypt with the same
# cipher and the rows compare the servers, not the ciphers.
n_tls="ssl_certificate $work/server.pem;
        ssl_certificate_key $work/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        ssl_prefer_server_ciphers on;
        ssl_conf_command Ciphersuites TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384;
        ssl_session_cache shared:SSL:10m;
        ssl_session_tickets on;"

# A row kind: $secs seconds of the TLS client on port $1 with $2 workers
# in mode $3 (new or resume); the answers are its connections, and a
# connection that failed is an error, with the client's first reason.
bench_kind_tls() {
    k_out=$($bench_client_taskset "$work/tls_resume" "$1" /small.bin "$secs" "$2" "$3" 2>"$work/tls_resume.err" |
        awk -v m="$3" '{printf "%d %s 0 %s%s\n", $2, $6, (m == "resume") ? $8 : "-",
            ($10 > 0) ? " " $10 " connections failed" : ""}')
    k_err=$(head -1 "$work/tls_resume.err")
    echo "${k_out:-0 0 0 -}${k_err:+ ($k_err)}"
}

# The protocol and cipher the server on port $1 chooses for a default client.
chosen() {
    echo | openssl s_client -connect "127.0.0.1:$1" -servername localhost 2>/dev/null |
        awk '/^New, / {p = $2; c = $NF; sub(/,$/, "", p)} END {print p, c}'
}

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "machine: $(nproc) cores, load $load_before; $secs s per measurement, 2 GiB downloaded $fetches times, median of $rounds rounds"
[ -n "$before_bin" ] && echo "before: $before_bin"
bench_set_rows() {
    # What each server chose, said once where all chose the same.
    ciphers=""
    for s in $servers; do
        eval "port=\$${s}_port"
        ciphers="$ciphers$(bench_name "$s") $(chosen "$port")
"
    done
    if [ "$(echo "$ciphers" | awk 'NF {print $2, $3}' | sort -u | wc -l)" -eq 1 ]; then
        ciphers="all $(echo "$ciphers" | awk 'NR == 1 {print $2, $3}')"
    else
        ciphers=$(echo "$ciphers" | awk 'NF' | paste -sd, - | sed 's/,/, /g')
    fi
    echo "chosen: $ciphers"
    bench_set_words="; chosen: $ciphers"
    bench_file_rows "HTTPS "
    bench_row "new$set" "new TLS connection per request, 64 at a time, full handshake$set_label" answers tls 64 new
    bench_row "resumed$set" "resumed TLS connection per request, 16 at a time$set_label" answers tls 16 resume
}
bench_run_sets "$q_tls" "$n_tls" ssl "$load_before" "HTTPS on loopback, ECDSA P-256 certificate, wrk and bench/tls_resume.c $secs s a measurement, median of $rounds rounds taking the servers in turn; GB = 10^9 bytes; a connection row's answer is a connection with one 1 KiB GET; CPU: user and system time of all the server's processes and threads per answer; nginx sendfile on, worker_processes auto, ssl_session_cache shared:SSL:10m"

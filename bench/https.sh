#!/bin/sh
# HTTPS on loopback, g_quorvalen beside nginx in the same run, both on the
# same ECDSA P-256 certificate and TLS 1.3 cipher order, driven by wrk:
#   1 KiB file, 64 keep-alive connections (requests per second)
#   10 MiB file, 16 keep-alive connections (bytes per second)
#   1 KiB file with "Connection: close", 64 connections: every request is a
#   new TCP connection and a full TLS handshake (connections per second)
# Prints each figure, the ratio g_quorvalen / nginx, and the protocol and
# cipher each server chose for a default client.
# Usage: bench/https.sh [seconds per measurement, default 10]
# G_QUORVALEN_BIN=path uses an already built server binary.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-10}

. bench/common.sh
bench_packages nginx-light wrk openssl
bench_binary

bench_workdir https
bench_files
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 \
    -subj /CN=localhost -addext subjectAltName=DNS:localhost \
    -keyout "$work/server.key" -out "$work/server.pem" 2>/dev/null

q_port=18085
n_port=18086
bench_start_quorvalen "$work" "$q_port" "tls_cer=$work/server.pem
tls_key=$work/server.key
"
# nginx gets g_quorvalen's TLS 1.3 order, so both encrypt with the same
# cipher and the rows compare the servers, not the ciphers.
bench_start_nginx "$work" "$n_port" "ssl_certificate $work/server.pem;
        ssl_certificate_key $work/server.key;
        ssl_protocols TLSv1.2 TLSv1.3;
        ssl_prefer_server_ciphers on;
        ssl_conf_command Ciphersuites TLS_CHACHA20_POLY1305_SHA256:TLS_AES_256_GCM_SHA384;" ssl

chosen() {  # port -> "protocol cipher"
    echo | openssl s_client -connect "127.0.0.1:$1" -servername localhost 2>/dev/null |
        awk '/^New, / {p=$2; c=$NF} END {print p, c}'
}
echo "g_quorvalen chooses: $(chosen $q_port); nginx chooses: $(chosen $n_port)"

bench_header
bench_pair "1 KiB, 64 conn (req/s)" 1 \
    "https://localhost:$q_port/small.bin" "https://localhost:$n_port/small.bin" 64
bench_pair "10 MiB, 16 conn (bytes/s)" 2 \
    "https://localhost:$q_port/large.bin" "https://localhost:$n_port/large.bin" 16
bench_pair "new TLS connections, 64 (conn/s)" 1 \
    "https://localhost:$q_port/small.bin" "https://localhost:$n_port/small.bin" 64 -H "Connection: close"

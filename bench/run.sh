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
threads=$(nproc)
[ "$threads" -gt 8 ] && threads=8

. bench/common.sh
bench_packages nginx-light wrk
bench_binary

work=$(mktemp -d /tmp/g_quorvalen_bench_XXXXXX)
q_pid=""
n_pid=""
trap 'kill $q_pid $n_pid 2>/dev/null || true; sleep 0.5; rm -rf "$work"' EXIT
mkdir -p "$work/www" "$work/nginx"
head -c 1024 /dev/urandom > "$work/www/small.bin"
head -c 10485760 /dev/urandom > "$work/www/large.bin"
# nginx's workers run as another user: everything must be readable.
chmod -R a+rX "$work"

q_port=18081
n_port=18082
bench_start_quorvalen "$work" "$q_port"

cat > "$work/nginx/nginx.conf" <<CONF
worker_processes auto;
pid $work/nginx/nginx.pid;
error_log $work/nginx/error.log;
events { worker_connections 4096; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 1000000;
    client_body_temp_path $work/nginx;
    proxy_temp_path $work/nginx;
    fastcgi_temp_path $work/nginx;
    uwsgi_temp_path $work/nginx;
    scgi_temp_path $work/nginx;
    server {
        listen 127.0.0.1:$n_port;
        root $work/www;
    }
}
CONF
nginx -c "$work/nginx/nginx.conf" -g 'daemon off;' &
n_pid=$!
sleep 1

measure() {  # url connections -> "requests/s bytes/s"
    wrk -t "$threads" -c "$2" -d "${secs}s" --latency "$1" 2>&1 | awk '
        /Requests\/sec/ {r=$2}
        /Transfer\/sec/ {v=$2; u=v; sub(/[0-9.]+/, "", u); sub(/[A-Za-z]+/, "", v);
            m=1; if (u=="KB") m=1024; if (u=="MB") m=1048576; if (u=="GB") m=1073741824; b=v*m}
        /Socket errors/ {e=e " " $0}
        /Non-2xx/ {e=e " " $0}
        END {printf "%s %.0f%s\n", r, b, e}'
}

report_errors() {  # the measurement lines of both servers
    for line in "$1" "$2"; do
        extra=$(echo "$line" | cut -d' ' -f3-)
        [ -n "$extra" ] && echo "    !! $extra"
    done
    return 0
}

echo "machine: $(nproc) cores; $secs s per measurement; wrk -t $threads"
printf "%-28s %16s %16s %8s\n" "measurement" "g_quorvalen" "nginx" "ratio"
q=$(measure "http://127.0.0.1:$q_port/small.bin" 64)
n=$(measure "http://127.0.0.1:$n_port/small.bin" 64)
qr=$(echo "$q" | cut -d' ' -f1); nr=$(echo "$n" | cut -d' ' -f1)
printf "%-28s %16s %16s %8s\n" "1 KiB, 64 conn (req/s)" "$qr" "$nr" "$(awk "BEGIN{printf \"%.2f\", $qr/$nr}")"
report_errors "$q" "$n"
q=$(measure "http://127.0.0.1:$q_port/large.bin" 16)
n=$(measure "http://127.0.0.1:$n_port/large.bin" 16)
qb=$(echo "$q" | cut -d' ' -f2); nb=$(echo "$n" | cut -d' ' -f2)
printf "%-28s %16s %16s %8s\n" "10 MiB, 16 conn (bytes/s)" "$qb" "$nb" "$(awk "BEGIN{printf \"%.2f\", $qb/$nb}")"
report_errors "$q" "$n"

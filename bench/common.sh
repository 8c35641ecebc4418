# Shared by the benchmark scripts; sourced from the repository root.

# Installs the Debian packages named in $@ that are missing.
bench_packages() {
    scripts/deps.sh packages "$@"
}

# Sets bin: G_QUORVALEN_BIN, or a fresh build of build/release.
bench_binary() {
    bin=${G_QUORVALEN_BIN:-}
    if [ -z "$bin" ]; then
        scripts/deps.sh build
        cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
        cmake --build build/release -j "$(nproc)" --target g_quorvalen >/dev/null
        bin=build/release/g_quorvalen
    fi
}

# Makes the scratch folder $work (named after $1) with an empty www/ and
# removes it on exit, after stopping the servers in $q_pid and $n_pid.
bench_workdir() {
    work=$(mktemp -d "/tmp/g_quorvalen_$1_XXXXXX")
    q_pid=""
    n_pid=""
    trap 'kill $q_pid $n_pid 2>/dev/null || true; sleep 0.5; rm -rf "$work"' EXIT
    mkdir -p "$work/www"
}

# The two files the throughput rows fetch: www/small.bin (1 KiB) and
# www/large.bin (10 MiB), of random bytes so that nothing compresses them.
bench_files() {
    head -c 1024 /dev/urandom > "$work/www/small.bin"
    head -c 10485760 /dev/urandom > "$work/www/large.bin"
}

# The folder www/folder of 1,000 files whose listing bench/listing.sh and
# bench/compress_cost.sh measure. Names and sizes stay as they were when the
# listing rows were first taken, so that figures of different days compare.
bench_listing_folder() {
    mkdir "$work/www/folder"
    i=0
    while [ "$i" -lt 1000 ]; do
        # Sizes from a few bytes to a few KiB; names of today's usual length.
        head -c $(( (i * 37) % 5000 + 1 )) /dev/zero > "$work/www/folder/document_number_$i.txt"
        i=$((i + 1))
    done
}

# Empty, or a command such as "taskset -c 0,1" that the servers are started
# under: a script that keeps the servers and its load generator on cores of
# their own sets it before starting them.
bench_server_taskset=${bench_server_taskset:-}

# Starts a copy of $bin in folder $1 on port $2 of 127.0.0.1 serving
# $1/www, beside a configuration file of its own holding $3 (empty by
# default) and the configuration lines $4, on a pseudo-terminal as when
# started by hand from a shell. Sets q_pid.
bench_start_quorvalen() {
    cp "$bin" "$1/g_quorvalen"
    printf '%s\n%s\nport=%s\naddr=127.0.0.1\nroot=%s\n' "${3:-}" "${4:-}" "$2" "$1/www" \
        > "$1/quorvalen.ini"
    $bench_server_taskset script -qfec "$1/g_quorvalen" /dev/null >"$1/q.log" 2>&1 &
    sleep 0.5
    q_pid=$(pgrep -f "^$1/g_quorvalen" | head -1)
}

# Starts nginx (Debian's nginx-light) in the foreground on port $2 serving
# $1/www, with the lines $3 added to its server block and its files under
# $1/nginx. Sets n_pid. Its workers run as another user, so everything
# under $1 is made readable first.
bench_start_nginx() {
    mkdir -p "$1/nginx"
    chmod -R a+rX "$1"
    cat > "$1/nginx/nginx.conf" <<CONF
worker_processes auto;
worker_rlimit_nofile 65536;
pid $1/nginx/nginx.pid;
error_log $1/nginx/error.log;
events { worker_connections 8192; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    keepalive_requests 1000000;
    client_body_temp_path $1/nginx;
    proxy_temp_path $1/nginx;
    fastcgi_temp_path $1/nginx;
    uwsgi_temp_path $1/nginx;
    scgi_temp_path $1/nginx;
    server {
        listen 127.0.0.1:$2 backlog=4096 ${4:-};
        root $1/www;
        ${3:-}
    }
}
CONF
    $bench_server_taskset nginx -c "$1/nginx/nginx.conf" -g 'daemon off;' &
    n_pid=$!
    sleep 1
}

# Rounds per row: each server is measured this many times, taking turns,
# and its best round counts, so a burst of other work on the machine costs
# neither server the row.
bench_rounds=${BENCH_ROUNDS:-3}

# wrk threads: one per core, at most 8.
bench_threads=$(nproc)
[ "$bench_threads" -gt 8 ] && bench_threads=8

# Drives URL $1 with $2 connections for $secs seconds, with any further
# arguments passed to wrk; prints "requests/s bytes/s [errors...]".
bench_measure() {
    url=$1
    conns=$2
    shift 2
    wrk -t "$bench_threads" -c "$conns" -d "${secs}s" "$@" "$url" 2>&1 | awk '
        /Requests\/sec/ {r=$2}
        /Transfer\/sec/ {v=$2; u=v; sub(/[0-9.]+/, "", u); sub(/[A-Za-z]+/, "", v);
            m=1; if (u=="KB") m=1024; if (u=="MB") m=1048576; if (u=="GB") m=1073741824; b=v*m}
        /Socket errors/ {e=e " " $0}
        /Non-2xx/ {e=e " " $0}
        END {printf "%s %.0f%s\n", r, b, e}'
}

bench_header() {
    echo "machine: $(nproc) cores; $secs s per measurement, best of $bench_rounds; wrk -t $bench_threads"
    printf "%-34s %16s %16s %8s\n" "measurement" "g_quorvalen" "nginx" "ratio"
}

# Measures both servers bench_rounds times in turn and prints the row of
# the best rounds, with the errors of every round below it: label, field
# (1 requests/s, 2 bytes/s), the URLs of g_quorvalen and nginx, the
# connections, and any further wrk arguments.
bench_pair() {
    label=$1
    field=$2
    url_q=$3
    url_n=$4
    conns=$5
    shift 5
    best_q=0
    best_n=0
    errors=""
    round=1
    while [ "$round" -le "$bench_rounds" ]; do
        for server in g_quorvalen nginx; do
            if [ "$server" = nginx ]; then url=$url_n; else url=$url_q; fi
            line=$(bench_measure "$url" "$conns" "$@")
            value=$(echo "$line" | cut -d' ' -f"$field")
            extra=$(echo "$line" | cut -d' ' -f3-)
            [ -n "$extra" ] && errors="$errors    !! $server, round $round:$extra
"
            if [ "$server" = nginx ]; then
                best_n=$(awk "BEGIN{printf \"%.0f\", ($value > $best_n) ? $value : $best_n}")
            else
                best_q=$(awk "BEGIN{printf \"%.0f\", ($value > $best_q) ? $value : $best_q}")
            fi
        done
        round=$((round + 1))
    done
    printf "%-34s %16s %16s %8s\n" "$label" "$best_q" "$best_n" \
        "$(awk "BEGIN{printf \"%.2f\", ($best_n > 0) ? $best_q/$best_n : 0}")"
    printf "%s" "$errors"
}

# Prints $1 TCP ports of 127.0.0.1 that nothing listens on, one a line: the
# kernel's choice for sockets bound to port 0, all held at once so that no
# two are the same. A server started on one may still lose it to another
# program before it binds; bench_check_quorvalen and bench_check_nginx tell.
bench_free_ports() {
    python3 -c '
import socket, sys
held = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    held.append(s)
for s in held:
    print(s.getsockname()[1])
' "$1"
}

# True when the process $2 listens on port $1 of 127.0.0.1 (with ss; where
# it is missing, true).
bench_listens() {
    command -v ss >/dev/null 2>&1 || return 0
    ss -ltnpH "sport = :$1" 2>/dev/null | grep -q "pid=$2,"
}

# Waits up to 10 s for the g_quorvalen of process $2 to answer on port $1
# of 127.0.0.1 with its own pages (its style sheet, and its name on
# /quorvalen/); fails with a message otherwise, so that no figure is taken
# of another program that holds the port.
bench_check_quorvalen() {
    tries=100
    while [ "$tries" -gt 0 ]; do
        if bench_listens "$1" "$2" &&
            [ "$(curl -s -m 2 -o /dev/null -w '%{http_code}' "http://127.0.0.1:$1/quorvalen/theme.css")" = 200 ] &&
            curl -s -m 2 "http://127.0.0.1:$1/quorvalen/" | grep -q g_quorvalen; then
            return 0
        fi
        tries=$((tries - 1))
        sleep 0.1
    done
    echo "!! port $1 does not answer as the g_quorvalen started here (pid $2)" >&2
    return 1
}

# The same for nginx of process $2 on port $1: a "Server: nginx" header.
bench_check_nginx() {
    tries=100
    while [ "$tries" -gt 0 ]; do
        if bench_listens "$1" "$2" &&
            curl -s -m 2 -o /dev/null -D - "http://127.0.0.1:$1/" | grep -qi '^Server: nginx'; then
            return 0
        fi
        tries=$((tries - 1))
        sleep 0.1
    done
    echo "!! port $1 does not answer as the nginx started here (pid $2)" >&2
    return 1
}

# The median of the numbers on standard input, one a line.
bench_median() {
    sort -g | awk '{v[NR] = $1} END {if (NR == 0) print 0; else print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# User and system clock ticks of the processes $@ so far, all threads.
bench_cpu_ticks() {
    for p in "$@"; do
        awk '{print $14 + $15}' "/proc/$p/stat"
    done | awk '{s += $1} END {print s + 0}'
}

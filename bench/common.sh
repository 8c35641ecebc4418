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
        jobs=$(nproc)
        [ "$jobs" -gt 8 ] && jobs=8
        cmake --build build/release -j "$jobs" --target g_quorvalen >/dev/null
        bin=build/release/g_quorvalen
    fi
}

# Makes the scratch folder $work (named after $1) with an empty www/ and
# removes it on exit, after stopping the servers in $q_pid, $b_pid (the
# build before a change) and $n_pid.
bench_workdir() {
    work=$(mktemp -d "/tmp/g_quorvalen_$1_XXXXXX")
    q_pid=""
    b_pid=""
    n_pid=""
    trap 'kill $q_pid $b_pid $n_pid 2>/dev/null || true; sleep 0.5; rm -rf "$work"' EXIT
    mkdir -p "$work/www"
}

# The files the throughput rows fetch: www/small.bin (1 KiB), www/mid.bin
# (1 MiB) and www/large.bin (10 MiB), of random bytes so that nothing
# compresses them, and www/huge.bin, 2 GiB with no blocks on the disk (a
# sparse file reads as zeros from memory, so the disk never sets the pace).
bench_files() {
    head -c 1024 /dev/urandom > "$work/www/small.bin"
    head -c 1048576 /dev/urandom > "$work/www/mid.bin"
    head -c 10485760 /dev/urandom > "$work/www/large.bin"
    truncate -s 2G "$work/www/huge.bin"
    # Read once, so that its pages are in memory before the first server's
    # first round instead of being filled in by it.
    cat "$work/www/huge.bin" > /dev/null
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

# Starts a copy of $bin (or of the binary $5) in folder $1 on port $2 of
# 127.0.0.1 serving $1/www, beside a configuration file of its own holding
# $3 (empty by default) and the configuration lines $4, on a pseudo-terminal
# as when started by hand from a shell. Sets q_pid.
bench_start_quorvalen() {
    cp "${5:-$bin}" "$1/g_quorvalen"
    printf '%s\n%s\nport=%s\naddr=127.0.0.1\nroot=%s\n' "${3:-}" "${4:-}" "$2" "$1/www" \
        > "$1/quorvalen.ini"
    $bench_server_taskset script -qfec "$1/g_quorvalen" /dev/null >"$1/q.log" 2>&1 &
    sleep 0.5
    q_pid=$(pgrep -f "^$1/g_quorvalen" | head -1)
}

# nginx's worker_processes: "auto" is one a core of the machine, whatever
# cores nginx is started on; a script that gives it fewer sets their count.
bench_nginx_workers=${bench_nginx_workers:-auto}

# Starts nginx (Debian's nginx-light) in the foreground on port $2 serving
# $1/www, with the lines $3 added to its server block, the parameters $4
# to its listen line, and its files under $1/nginx. Sets n_pid. Its
# workers run as another user, so everything under $1 is made readable
# first.
bench_start_nginx() {
    mkdir -p "$1/nginx"
    chmod -R a+rX "$1"
    cat > "$1/nginx/nginx.conf" <<CONF
worker_processes $bench_nginx_workers;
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

# wrk threads: one per core, at most 8.
bench_threads=$(nproc)
[ "$bench_threads" -gt 8 ] && bench_threads=8

# Empty, or a command such as "taskset -c 2-14" that the load generators
# (wrk, curl, the TLS client) run under, beside bench_server_taskset.
bench_client_taskset=${bench_client_taskset:-}

# One wrk run of $secs seconds on URL $1 with $2 threads and $3 connections
# and any further wrk arguments; prints "answers answers/s bytes/s
# [errors...]", answers being the count wrk read whole, over which a
# server's CPU time is shared.
bench_wrk() {
    w_url=$1
    w_threads=$2
    w_conns=$3
    shift 3
    $bench_client_taskset wrk -t "$w_threads" -c "$w_conns" -d "${secs}s" "$@" "$w_url" 2>&1 | awk '
        /requests in/ {n = $1}
        /Requests\/sec/ {r = $2}
        /Transfer\/sec/ {v = $2; u = v; sub(/[0-9.]+/, "", u); sub(/[A-Za-z]+/, "", v);
            m = 1; if (u == "KB") m = 1024; if (u == "MB") m = 1048576; if (u == "GB") m = 1073741824; b = v * m}
        /Socket errors/ {e = e " " $0}
        /Non-2xx/ {e = e " " $0}
        /unable to connect/ {e = e " " $0}
        END {printf "%d %s %.0f%s\n", n, (r == "") ? 0 : r, b, e}'
}

# Drives URL $1 with $2 connections and bench_threads threads for $secs
# seconds, with any further arguments passed to wrk; prints "requests/s
# bytes/s [errors...]".
bench_measure() {
    m_url=$1
    m_conns=$2
    shift 2
    bench_wrk "$m_url" "$bench_threads" "$m_conns" "$@" | cut -d' ' -f2-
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

# The processes of server $1: nginx's master and its workers; g_quorvalen
# alone (it has no children, and would be counted whole if it had).
bench_server_pids() {
    echo "$1"
    pgrep -P "$1" || true
}

# Clock ticks per second of /proc/<pid>/stat.
bench_hz=$(getconf CLK_TCK)

# The rows of run.sh and https.sh
# -------------------------------
# Each row measures every server $rounds times, taking them in turn, and
# reports the median of each, the median of the rounds' ratios to nginx with
# the lowest and highest, and each server's CPU time (user and system, all
# its processes and threads) per answer. The servers are named q
# (g_quorvalen), b (the build given with --before) and n (nginx).

bench_usage() {
    echo "usage: $bench_usage_line" >&2
    exit 2
}

# The options of those scripts (see their headers), after the script has set
# the defaults of secs, rounds, fetches and sets and the line
# bench_usage_line. A bare number is the seconds, as the scripts took before
# they had options. Sets before_bin, an absolute path or empty.
bench_options() {
    before_bin=""
    while [ $# -gt 0 ]; do
        case $1 in
        --pin) sets=pinned ;;
        --no-pin) sets=all ;;
        --both) sets="all pinned" ;;
        --before | --secs | --rounds | --fetches)
            [ $# -ge 2 ] || bench_usage
            case $1 in
            --before) before_bin=$2 ;;
            *)
                case $2 in *[!0-9]* | "" | 0) bench_usage ;; esac
                eval "${1#--}=\$2"
                ;;
            esac
            shift
            ;;
        *[!0-9]* | "" | 0) bench_usage ;;
        *) secs=$1 ;;
        esac
        shift
    done
    bench_before_path
}

# Makes before_bin, when set, absolute (the scripts run from the
# repository's root, the name was given from $bench_caller_dir) and stops
# unless it is an executable file.
bench_before_path() {
    [ -n "$before_bin" ] || return 0
    case $before_bin in /*) ;; *) before_bin=$bench_caller_dir/$before_bin ;; esac
    if [ ! -x "$before_bin" ] || [ -d "$before_bin" ]; then
        echo "!! --before $before_bin is not an executable file" >&2
        exit 2
    fi
}

# Puts the servers on cores 0 and 1 and the load generators on the others,
# so that a client never takes a server's core and the figures say what two
# cores of each server do.
bench_pin_cores() {
    if [ "$(nproc)" -lt 4 ]; then
        echo "!! pinning needs at least 4 cores (2 for the servers, 2 for the clients); this machine has $(nproc)" >&2
        exit 1
    fi
    bench_server_taskset="taskset -c 0,1"
    bench_client_taskset="taskset -c 2-$(($(nproc) - 1))"
}

# Chooses the cores of a set of rows: "all", servers and clients anywhere;
# "pinned", bench_pin_cores, and nginx with two workers, as
# worker_processes auto gives it on a machine of two cores. Sets set_label,
# added to the rows' labels.
bench_pin() {
    if [ "$1" = pinned ]; then
        bench_pin_cores
        bench_nginx_workers=2
        set_label=", servers on cores 0,1"
    else
        bench_server_taskset=""
        bench_client_taskset=""
        bench_nginx_workers=auto
        set_label=""
    fi
}

# Stops with g_quorvalen's console unless the one of process $2 answers on
# port $1; $3 is its folder.
bench_quorvalen_ok() {
    if ! bench_check_quorvalen "$1" "$2"; then
        echo "!! the g_quorvalen of $3 did not start as it should; its console:" >&2
        tail -20 "$3/q.log" >&2
        exit 1
    fi
}

# Starts the servers of a set, each on a free port: g_quorvalen ($bin) in
# $work, the build $before_bin (when set) in $work/before on the same www,
# and nginx in $work; with the lines $1 in both g_quorvalen configurations,
# and $2 and $3 in nginx's server block and listen line. Checks that each
# port answers as the server started on it. Sets q_pid and q_port, b_pid
# and b_port, n_pid and n_port, and servers: "q b n", or "q n".
bench_start_servers() {
    ports=$(bench_free_ports 3)
    q_port=$(echo "$ports" | sed -n 1p)
    b_port=$(echo "$ports" | sed -n 2p)
    n_port=$(echo "$ports" | sed -n 3p)
    servers="q n"
    if [ -n "$before_bin" ]; then
        mkdir -p "$work/before"
        ln -sfn "$work/www" "$work/before/www"
        bench_start_quorvalen "$work/before" "$b_port" "$1" "" "$before_bin"
        b_pid=$q_pid
        bench_quorvalen_ok "$b_port" "$b_pid" "$work/before"
        servers="q b n"
    fi
    bench_start_quorvalen "$work" "$q_port" "$1"
    bench_quorvalen_ok "$q_port" "$q_pid" "$work"
    bench_start_nginx "$work" "$n_port" "$2" "$3" 2>"$work/nginx.stderr"
    if ! bench_check_nginx "$n_port" "$n_pid"; then
        echo "!! nginx did not start as it should:" >&2
        cat "$work/nginx.stderr" "$work/nginx/error.log" >&2 2>/dev/null || true
        exit 1
    fi
}

# Stops the servers of a set and waits until they are gone, so that the next
# set starts on cores and ports of its own.
bench_stop_servers() {
    kill $q_pid $b_pid $n_pid 2>/dev/null || true
    # nginx is this shell's child: reaped, it is gone.
    [ -n "$n_pid" ] && { wait "$n_pid" 2>/dev/null || true; }
    for p in $q_pid $b_pid; do
        tries=50
        while kill -0 "$p" 2>/dev/null && [ "$tries" -gt 0 ]; do
            sleep 0.1
            tries=$((tries - 1))
        done
    done
    q_pid=""
    b_pid=""
    n_pid=""
}

# Each server must send the bytes of every file the rows fetch, so that no
# row measures an error page: the small ones compared whole, the 2 GiB one
# by its length. URLs are $bench_base of the port and the path.
bench_check_files() {
    for s in $servers; do
        eval "c_port=\$${s}_port"
        for f in small.bin mid.bin large.bin; do
            if ! curl -s -k -m 20 -o "$work/got.bin" "$bench_base$c_port/$f" ||
                ! cmp -s "$work/got.bin" "$work/www/$f"; then
                echo "!! $(bench_name "$s") does not send $f as it is on the disk" >&2
                exit 1
            fi
        done
        length=$(curl -s -k -m 20 -I "$bench_base$c_port/huge.bin" |
            tr -d '\r' | awk -F': *' 'tolower($1) == "content-length" {print $2}')
        if [ "$length" != 2147483648 ]; then
            echo "!! $(bench_name "$s") gives huge.bin a length of '$length', not 2147483648" >&2
            exit 1
        fi
    done
    rm -f "$work/got.bin"
}

bench_name() {
    case $1 in
    q) echo g_quorvalen ;;
    b) echo before ;;
    n) echo nginx ;;
    esac
}

# A row kind: wrk on the port $1 with $2 threads, $3 connections, the path
# $4 and any further wrk arguments. Prints "answers answers/s bytes/s
# resumed [errors...]", as every kind does; resumed is "-" where no TLS
# session is offered.
bench_kind_wrk() {
    k_port=$1
    k_threads=$2
    k_conns=$3
    k_path=$4
    shift 4
    bench_wrk "$bench_base$k_port$k_path" "$k_threads" "$k_conns" "$@" |
        awk '{printf "%s %s %s -", $1, $2, $3; for (i = 4; i <= NF; i++) printf " %s", $i; print ""}'
}

# A row kind: $fetches downloads of the path $2 on port $1 one after the
# other over one connection (curl, to /dev/null), each to be $3 bytes;
# bytes/s are all the bytes over the time of the downloads. A download that
# fails or comes short is an error, and so is a second connection: the
# server closed one it should have kept.
bench_kind_fetch() {
    f_url=$bench_base$1$2
    f_size=$3
    set --
    i=0
    while [ "$i" -lt "$fetches" ]; do
        set -- "$@" -o /dev/null "$f_url"
        i=$((i + 1))
    done
    $bench_client_taskset curl -s -k -m 300 -w '%{http_code} %{size_download} %{time_total} %{num_connects}\n' "$@" |
        awk -v size="$f_size" -v want="$fetches" '
        {t += $3; c += $4; if ($1 == 200 && $2 == size) {n++; b += $2}}
        END {
            e = ""
            if (n < want) e = e sprintf(" %d of %d downloads failed or came short", want - n, want)
            if (c > 1) e = e sprintf(" %d connections for %d downloads", c, want)
            printf "%d %.2f %.0f -%s\n", n, (t > 0) ? n / t : 0, (t > 0) ? b / t : 0, e
        }'
}

# A figure as the table writes it: answers/s with thousands separated by
# commas, bytes/s in GB/s (10^9 bytes).
bench_figure() {  # unit value
    awk -v u="$1" -v v="$2" 'BEGIN {
        if (u == "bytes") {printf "%.2f GB/s", v / 1e9; exit}
        s = sprintf("%.0f", v); n = length(s); o = ""
        for (i = 1; i <= n; i++) {o = o substr(s, i, 1); if ((n - i) % 3 == 0 && i < n) o = o ","}
        printf "%s /s", o}'
}

# CPU time per answer: µs, with one decimal below 100 µs, in ms from 10 ms.
bench_cpu_figure() {
    awk -v v="$1" 'BEGIN {
        if (v < 0) {print "–"; exit}
        if (v < 100) {printf "%.1f µs", v; exit}
        unit = "µs"; if (v >= 10000) {v /= 1000; unit = "ms"}
        s = sprintf("%.0f", v); n = length(s); o = ""
        for (i = 1; i <= n; i++) {o = o substr(s, i, 1); if ((n - i) % 3 == 0 && i < n) o = o ","}
        printf "%s %s", o, unit}'
}

# Measures one row: its name (a word), its label, its unit ("answers" or
# "bytes"), and the kind with its arguments (bench_kind_<kind> is called with
# a server's port first). Round 1 takes the servers in the order of
# $servers, round 2 the other way round and so on, so that none always
# follows another's load. Each server's CPU ticks are read just before and
# after its measurement: the few ticks of connecting and closing are shared
# by thousands of answers. Writes "row round server figure µs-per-answer
# answers resumed errors(0/1)" to $work/results, and the row to $work/table.
bench_row() {
    r_name=$1
    r_label=$2
    r_unit=$3
    r_kind=$4
    shift 4
    reversed=$(echo "$servers" | awk '{for (i = NF; i > 0; i--) printf "%s%s", $i, (i > 1) ? " " : ""}')
    round=1
    while [ "$round" -le "$rounds" ]; do
        order=$servers
        [ $((round % 2)) -eq 0 ] && order=$reversed
        for s in $order; do
            eval "r_pid=\$${s}_pid r_port=\$${s}_port"
            if ! kill -0 "$r_pid" 2>/dev/null; then
                echo "!! $(bench_name "$s") (pid $r_pid) is gone, in round $round of $r_label" >&2
                exit 1
            fi
            t0=$(bench_cpu_ticks $(bench_server_pids "$r_pid"))
            line=$("bench_kind_$r_kind" "$r_port" "$@")
            t1=$(bench_cpu_ticks $(bench_server_pids "$r_pid"))
            answers=$(echo "$line" | cut -d' ' -f1)
            case $r_unit in
            bytes) figure=$(echo "$line" | cut -d' ' -f3) ;;
            *) figure=$(echo "$line" | cut -d' ' -f2) ;;
            esac
            resumed=$(echo "$line" | cut -d' ' -f4)
            errors=$(echo "$line" | cut -d' ' -f5-)
            flag=0
            if [ -n "$errors" ] || [ "${answers:-0}" -le 0 ]; then
                flag=1
                echo "    !! $(bench_name "$s"), $r_label, round $round: ${errors:-no answer}"
            fi
            us=$(awk -v t="$((t1 - t0))" -v hz="$bench_hz" -v n="${answers:-0}" \
                'BEGIN {printf "%.2f", (n > 0) ? t * 1e6 / hz / n : -1}')
            echo "$r_name $round $s ${figure:-0} $us ${answers:-0} ${resumed:--} $flag" >> "$work/results"
        done
        round=$((round + 1))
    done
    bench_report "$r_name" "$r_label" "$r_unit"
}

# Runs the rows of every set of $sets: starts the servers with the
# configuration $1, $2 and $3 of bench_start_servers, checks the files they
# send, calls the script's bench_set_rows, and stops them. Then prints the
# table with the load average $4 taken before the run and the words $5,
# to which are added bench_set_words (the script's bench_set_rows may set
# them) and those of the pinned rows and the before build.
bench_run_sets() {
    : > "$work/results"
    : > "$work/table"
    for set in $sets; do
        bench_pin "$set"
        bench_start_servers "$1" "$2" "$3"
        bench_check_files
        echo
        echo "== $set cores: nginx $(pgrep -P "$n_pid" | wc -l) workers$set_label"
        bench_set_rows
        bench_stop_servers
    done
    words=$5${bench_set_words:-}
    case $sets in *pinned*) words="$words; rows marked cores 0,1: the servers on two cores (nginx 2 workers), the clients on cores 2–$(($(nproc) - 1))" ;; esac
    [ -n "$before_bin" ] && words="$words; before: the build before the change"
    bench_table "$4" "$words."
}

# The rows of a file of each size, their labels beginning with $1: 1 KiB
# at 64 connections with 2, 4 and 8 wrk threads and at 16, 1 MiB at 64,
# 10 MiB at 16, and the 2 GiB file downloaded $fetches times over one
# connection.
bench_file_rows() {
    bench_row "t2$set" "${1}1 KiB, 64 conn, wrk -t2$set_label" answers wrk 2 64 /small.bin
    bench_row "t4$set" "${1}1 KiB, 64 conn, wrk -t4$set_label" answers wrk 4 64 /small.bin
    bench_row "t8$set" "${1}1 KiB, 64 conn, wrk -t8$set_label" answers wrk 8 64 /small.bin
    bench_row "small16$set" "${1}1 KiB, 16 conn, wrk -t$bench_threads$set_label" answers wrk "$bench_threads" 16 /small.bin
    bench_row "mid64$set" "${1}1 MiB, 64 conn, wrk -t$bench_threads$set_label" bytes wrk "$bench_threads" 64 /mid.bin
    bench_row "large16$set" "${1}10 MiB, 16 conn, wrk -t$bench_threads$set_label" bytes wrk "$bench_threads" 16 /large.bin
    bench_row "huge$set" "${1}2 GiB sparse, 1 conn, curl ×$fetches$set_label" bytes fetch /huge.bin 2147483648
}

# Field $3 of the results of row $1 and server $2, one a line.
bench_results() {
    awk -v r="$1" -v s="$2" -v f="$3" '$1 == r && $3 == s {print $f}' "$work/results"
}

# The ratio of server $2 to nginx in each round of row $1, one a line.
bench_ratios() {
    awk -v r="$1" -v s="$2" '$1 == r && ($3 == s || $3 == "n") {v[$2 " " $3] = $4; k[$2] = 1}
        END {for (i in k) if (v[i " n"] > 0) printf "%.4f\n", v[i " " s] / v[i " n"]}' "$work/results"
}

# "median [lowest–highest]" of the ratios of server $2 in row $1; $3 is the
# dash between the two.
bench_span() {
    bench_ratios "$1" "$2" | sort -g | awk -v d="$3" '{v[NR] = $1}
        END {if (NR == 0) {print "–"; exit}
            m = (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
            printf "%.2f [%.2f%s%.2f]", m, v[1], d, v[NR]}'
}

# How many of server $2's connections in row $1 resumed a TLS session, where
# the row offers one: empty, ", all resumed", ", 87 % resumed" or ", NONE
# resumed (0 of 41,234)".
bench_resumed() {
    awk -v r="$1" -v s="$2" '$1 == r && $3 == s && $7 != "-" {k = 1; m += $7; n += $6}
        END {
            if (!k || n == 0) exit
            if (m == n) print ", all resumed"
            else if (m == 0) printf ", NONE resumed (0 of %d)\n", n
            else printf ", %.0f %% resumed\n", 100 * m / n
        }' "$work/results"
}

# Prints row $1 (label $2, unit $3) and adds it to the table.
bench_report() {
    echo "$2"
    t_line="| $2"
    t_ratios=""
    t_cpu=""
    for s in $servers; do
        figure=$(bench_results "$1" "$s" 4 | bench_median)
        us=$(bench_results "$1" "$s" 5 | bench_median)
        failed=$(bench_results "$1" "$s" 8 | awk '{n += $1} END {print n + 0}')
        note=$(bench_resumed "$1" "$s")
        [ "$failed" -gt 0 ] && note="$note, errors in $failed of $rounds rounds"
        case $note in *NONE* | *%*) echo "    !! $(bench_name "$s") did not resume every TLS session:$note" ;; esac
        printf "    %-12s %16s%s, CPU per answer %s; rounds:%s\n" "$(bench_name "$s")" \
            "$(bench_figure "$3" "$figure")" "$note" "$(bench_cpu_figure "$us")" \
            "$(awk -v r="$1" -v s="$s" -v u="$3" '$1 == r && $3 == s {
                if (u == "bytes") printf " %.2f", $4 / 1e9; else printf " %.0f", $4; printf (($5 < 100) ? " (%.1f µs)" : ($5 < 10000) ? " (%.0f µs)" : " (%.0f ms)"), ($5 < 10000) ? $5 : $5 / 1000}' "$work/results")"
        t_line="$t_line | $(bench_figure "$3" "$figure")$note"
        t_cpu="$t_cpu | $(bench_cpu_figure "$us")"
        if [ "$s" != n ]; then
            echo "    $(bench_name "$s") / nginx: $(bench_span "$1" "$s" -)"
            t_ratios="$t_ratios | $(bench_span "$1" "$s" –)"
        fi
    done
    echo "$t_line$t_ratios$t_cpu |" >> "$work/table"
}

# The table of all rows, for the README: a line of when and where, with the
# load average $1 taken before the run and the further words $2, then the
# rows.
bench_table() {
    echo
    echo "$(date -u +%F), $(nproc) cores, load $1 before the run and $(cut -d' ' -f1-3 /proc/loadavg) after, $(uname -sr); $2"
    echo
    if [ "$servers" = "q b n" ]; then
        echo "| row | g_quorvalen | before | nginx | g_quorvalen / nginx [low–high] | before / nginx [low–high] | g_quorvalen CPU per answer | before CPU per answer | nginx CPU per answer |"
        echo "|---|---|---|---|---|---|---|---|---|"
    else
        echo "| row | g_quorvalen | nginx | g_quorvalen / nginx [low–high] | g_quorvalen CPU per answer | nginx CPU per answer |"
        echo "|---|---|---|---|---|---|"
    fi
    cat "$work/table"
}

#!/bin/sh
# A directory listing of a folder of 1,000 files, g_quorvalen (listings on)
# beside nginx (autoindex on, gzip on at its default level) in the same run,
# driven by wrk over keep-alive connections.
#   1. The page of each server in bytes: plain, and as sent to a client
#      that accepts gzip (the body on the wire, not decoded), and the one
#      over the other. The two pages carry different columns, so the bytes
#      differ even where neither compresses.
#   2. Listings per second with Accept-Encoding: gzip at 16 and 64
#      connections, and without it at 64: rounds that take the servers in
#      turn, the median of each server, the median of the rounds' ratios
#      g_quorvalen / nginx with the lowest and highest, and each server's
#      CPU time per listing (all its processes, user and system).
# Ends with a Markdown table of the rows.
# Usage: bench/listing.sh [--pin] [seconds per measurement, default 10]
# --pin starts both servers on cores 0 and 1 and runs wrk on the others.
# BENCH_ROUNDS=n rounds (default 5); G_QUORVALEN_BIN=path uses an already
# built server binary.
set -eu
cd "$(dirname "$0")/.."
secs=10
pin=no
for a in "$@"; do
    case $a in
    --pin) pin=yes ;;
    *[!0-9]* | "")
        echo "usage: bench/listing.sh [--pin] [seconds per measurement]" >&2
        exit 2
        ;;
    *) secs=$a ;;
    esac
done
rounds=${BENCH_ROUNDS:-5}
hz=$(getconf CLK_TCK)

. bench/common.sh
bench_packages nginx-light wrk curl procps util-linux
bench_binary

# With --pin the servers share two cores and wrk has the rest, so that the
# load generator never takes a server's core and the figures say what two
# cores of each server do. Without it all share every core, as the other
# scripts run. nginx's worker_processes auto still counts every core of
# the machine, not the two it is given; the header says how many it runs.
[ "$pin" = yes ] && bench_pin_cores

bench_workdir listing
bench_listing_folder

# gzip_types text/html is what nginx compresses anyway; it is written out
# so that the configuration reads as what is measured. The level is left at
# nginx's default, 1, which is how nginx is usually run.
n_gzip_level=1
ports=$(bench_free_ports 2)
q_port=$(echo "$ports" | sed -n 1p)
n_port=$(echo "$ports" | sed -n 2p)
bench_start_quorvalen "$work" "$q_port" "" "list_directories=1"
# nginx warns of the duplicate text/html on its standard error; the
# warning is known and says nothing of the run.
bench_start_nginx "$work" "$n_port" "autoindex on;
        gzip on;
        gzip_types text/html;" 2>"$work/nginx.stderr"
if ! bench_check_quorvalen "$q_port" "$q_pid"; then
    echo "!! g_quorvalen did not start as it should; its console:" >&2
    tail -20 "$work/q.log" >&2
    exit 1
fi
if ! bench_check_nginx "$n_port" "$n_pid"; then
    echo "!! nginx did not start as it should:" >&2
    cat "$work/nginx.stderr" "$work/nginx/error.log" >&2 2>/dev/null || true
    exit 1
fi

q_url="http://127.0.0.1:$q_port/folder/"
n_url="http://127.0.0.1:$n_port/folder/"

# Both pages must list the whole folder, plain and compressed, or the rows
# would measure an error page: the first and the last name on each.
page_ok() {  # file
    grep -q 'document_number_0\.txt' "$1" && grep -q 'document_number_999\.txt' "$1"
}
# Sets q_plain, q_gz, q_coding and the same of n: bytes plain, bytes to a
# client that accepts gzip, and the Content-Encoding it was sent.
for s in "q g_quorvalen $q_url" "n nginx $n_url"; do
    set -- $s
    shift
    curl -s -m 10 -o "$work/page_plain" "$2"
    curl -s -m 10 -H 'Accept-Encoding: gzip' -D "$work/head_gzip" -o "$work/page_gzip" "$2"
    coding=$(tr -d '\r' < "$work/head_gzip" | awk -F': *' 'tolower($1) == "content-encoding" {print $2}')
    case $coding in
    "") cp "$work/page_gzip" "$work/page_gzip_decoded" ;;
    gzip) gzip -dc < "$work/page_gzip" > "$work/page_gzip_decoded" ;;
    *)
        echo "!! $1 answered Accept-Encoding: gzip with Content-Encoding: $coding" >&2
        exit 1
        ;;
    esac
    if ! page_ok "$work/page_plain" || ! page_ok "$work/page_gzip_decoded"; then
        echo "!! $1 does not list the 1,000 files of $2" >&2
        exit 1
    fi
    # What a client that accepts gzip receives is the body as sent, not
    # decoded: curl without --compressed, as anyone can check by hand.
    plain=$(curl -s -m 10 -o - "$2" | wc -c)
    gz=$(curl -s -m 10 -H 'Accept-Encoding: gzip' -o - "$2" | wc -c)
    eval "${s%% *}_plain=$plain ${s%% *}_gz=$gz ${s%% *}_coding=${coding:-none}"
done

# A number with thousands separated by commas, as the README writes them.
fmt() { awk -v v="$1" 'BEGIN {s = sprintf("%.0f", v); n = length(s); o = ""; for (i = 1; i <= n; i++) {o = o substr(s, i, 1); if ((n - i) % 3 == 0 && i < n) o = o ","} print o}'; }
percent() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.1f", (b > 0) ? 100 * a / b : 0}'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
n_workers=$(pgrep -P "$n_pid" | wc -l)
if [ "$pin" = yes ]; then
    where="servers on cores 0,1, wrk on cores 2-$(($(nproc) - 1))"
else
    where="servers and wrk on any core"
fi
echo "machine: $(nproc) cores, load $load_before; $secs s per measurement, median of $rounds rounds; wrk -t $bench_threads; $where"
echo "nginx: $n_workers workers, autoindex on, gzip on, gzip_types text/html, gzip_comp_level $n_gzip_level (its default)"
echo
printf "%-12s %12s %22s %12s   %s\n" "page" "plain bytes" "gzip-accepting bytes" "gzip/plain" "Content-Encoding"
printf "%-12s %12s %22s %11s%%   %s\n" g_quorvalen "$(fmt "$q_plain")" "$(fmt "$q_gz")" "$(percent "$q_gz" "$q_plain")" "$q_coding"
printf "%-12s %12s %22s %11s%%   %s\n" nginx "$(fmt "$n_plain")" "$(fmt "$n_gz")" "$(percent "$n_gz" "$n_plain")" "$n_coding"
echo

# One wrk run of $secs seconds on URL $1 with $2 connections and any further
# wrk arguments; prints "requests requests/s [errors...]", requests being
# the count done, over which the server's CPU ticks are shared.
measure() {
    m_url=$1
    m_conns=$2
    shift 2
    bench_wrk "$m_url" "$bench_threads" "$m_conns" "$@" | cut -d' ' -f1,2,4-
}

# Measures one row: its name (a word), its label, the connections, and any
# further wrk arguments. Each round measures g_quorvalen, then nginx, and
# writes "row round server requests/s µs-per-listing" to $work/results.
# The CPU ticks are read just before and after wrk: the few ticks of its
# connecting and closing are shared by thousands of listings.
: > "$work/results"
row() {
    name=$1
    label=$2
    conns=$3
    shift 3
    eval "label_$name=\$label"
    round=1
    while [ "$round" -le "$rounds" ]; do
        for server in g_quorvalen nginx; do
            if [ "$server" = nginx ]; then
                url=$n_url
                pid=$n_pid
            else
                url=$q_url
                pid=$q_pid
            fi
            if ! kill -0 "$pid" 2>/dev/null; then
                echo "!! $server (pid $pid) is gone" >&2
                exit 1
            fi
            t0=$(bench_cpu_ticks $(bench_server_pids "$pid"))
            line=$(measure "$url" "$conns" "$@")
            t1=$(bench_cpu_ticks $(bench_server_pids "$pid"))
            done_n=$(echo "$line" | cut -d' ' -f1)
            rate=$(echo "$line" | cut -d' ' -f2)
            extra=$(echo "$line" | cut -d' ' -f3-)
            [ -n "$extra" ] && echo "    !! $server, $label, round $round:$extra"
            if [ "${done_n:-0}" -le 0 ]; then
                echo "!! $server answered no request in round $round of $label" >&2
                exit 1
            fi
            us=$(awk -v t="$((t1 - t0))" -v hz="$hz" -v n="$done_n" 'BEGIN {printf "%.1f", t * 1e6 / hz / n}')
            echo "$name $round $server $rate $us" >> "$work/results"
        done
        round=$((round + 1))
    done
}

# The figures of a row: field 4 is listings/s, field 5 µs per listing.
median_of() { awk -v r="$1" -v s="$2" -v f="$3" '$1 == r && $3 == s {print $f}' "$work/results" | bench_median; }
rounds_of() { awk -v r="$1" -v s="$2" '$1 == r && $3 == s {printf "%s%.0f", sep, $4; sep = " "}' "$work/results"; }
# The ratio g_quorvalen / nginx of each round, one a line.
ratios_of() {
    awk -v r="$1" '$1 == r {v[$2 " " $3] = $4; k[$2] = 1}
        END {for (i in k) if (v[i " nginx"] > 0) printf "%.4f\n", v[i " g_quorvalen"] / v[i " nginx"]}' "$work/results"
}

rows="gzip16 gzip64 plain64"
printf "%-40s %12s %12s %20s %14s %14s\n" "listings/s" "g_quorvalen" "nginx" "ratio [low-high]" "q µs/listing" "n µs/listing"
for r in $rows; do
    case $r in
    gzip16) row "$r" "1,000-file listing, gzip, 16 conn" 16 -H 'Accept-Encoding: gzip' ;;
    gzip64) row "$r" "1,000-file listing, gzip, 64 conn" 64 -H 'Accept-Encoding: gzip' ;;
    plain64) row "$r" "1,000-file listing, plain, 64 conn" 64 ;;
    esac
    eval "label=\$label_$r"
    q=$(median_of "$r" g_quorvalen 4)
    n=$(median_of "$r" nginx 4)
    ratio=$(ratios_of "$r" | bench_median)
    low=$(ratios_of "$r" | sort -g | head -1)
    high=$(ratios_of "$r" | sort -g | tail -1)
    q_us=$(median_of "$r" g_quorvalen 5)
    n_us=$(median_of "$r" nginx 5)
    span() { awk -v m="$ratio" -v l="$low" -v h="$high" -v d="$1" 'BEGIN {printf "%.2f [%.2f%s%.2f]", m, l, d, h}'; }
    printf "%-40s %12.0f %12.0f %20s %14.0f %14.0f\n" "$label" "$q" "$n" "$(span -)" "$q_us" "$n_us"
    echo "    rounds, g_quorvalen: $(rounds_of "$r" g_quorvalen); nginx: $(rounds_of "$r" nginx)"
    line=$(printf '| %s | %s /s | %s /s | %s | %s µs | %s µs |' "$label" "$(fmt "$q")" "$(fmt "$n")" \
        "$(span –)" "$(fmt "$q_us")" "$(fmt "$n_us")")
    eval "table_$r=\$line"
done

# The figures again, ready for the README.
echo
echo "Measured on $(date -u +%Y-%m-%d), $(nproc) cores, load $load_before before the run and $(cut -d' ' -f1-3 /proc/loadavg) after, loopback, wrk -t$bench_threads, $secs s each, median of $rounds rounds, $where; nginx gzip_comp_level $n_gzip_level; pages: g_quorvalen $(fmt "$q_plain") bytes plain, $(fmt "$q_gz") to a gzip client ($(percent "$q_gz" "$q_plain") %), nginx $(fmt "$n_plain") and $(fmt "$n_gz") ($(percent "$n_gz" "$n_plain") %):"
echo
echo "| listings per second | g_quorvalen | nginx | ratio [low–high] | g_quorvalen CPU per listing | nginx CPU per listing |"
echo "|---|---|---|---|---|---|"
for r in $rows; do
    eval "echo \"\$table_$r\""
done

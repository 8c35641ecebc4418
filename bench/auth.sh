#!/bin/sh
# Password-locked folders, g_quorvalen beside nginx in the same run, over
# plain HTTP on loopback; both read one users file made by htpasswd
# (bcrypt, cost 10).
#   1. A 1 KiB file over 64 keep-alive connections (wrk) from an open folder
#      and from a locked one with the right credentials, on each server.
#      nginx checks the bcrypt hash on every request; g_quorvalen once, then
#      from its cache. Each round measures the four in turn; every figure
#      is the median of the rounds. Ratios: locked / open of g_quorvalen
#      (goal at least 0.9), g_quorvalen locked / nginx open (goal above 1).
#   2. Two attacks on g_quorvalen, each 10 s, 64 connections sending wrong
#      passwords as fast as their answers come: all from 127.0.0.2, then
#      each connection from addresses of its own in 127.1.0.0/16, so that
#      the limit per address never trips. Beside each a probe asks for the
#      locked file with the right password once a second from 127.0.0.1:
#      every probe must be 200 within 1 s. Also: the attacker's requests/s
#      and statuses, the server's CPU in cores (goal below 2), and a first
#      sign-in of another user in the middle of the attack, whose password
#      the server has not seen (it waits for a free verifier).
# Ends with a Markdown table of the figures.
# Usage: bench/auth.sh [seconds per measurement, default 10]
# BENCH_ROUNDS=n rounds (default 5); G_QUORVALEN_BIN=path as for run.sh.
set -eu
cd "$(dirname "$0")/.."
secs=${1:-10}
rounds=${BENCH_ROUNDS:-5}
attack_secs=10
conns=64

. bench/common.sh
bench_packages nginx-light wrk apache2-utils curl iproute2 procps python3
bench_binary

bench_workdir auth
mkdir -p "$work/www/open" "$work/www/locked"
head -c 1024 /dev/urandom > "$work/www/open/small.bin"
cp "$work/www/open/small.bin" "$work/www/locked/small.bin"
ulimit -n 65536 2>/dev/null || true

# Passwords of this run alone. alice is the user of the rows and the
# probes; bob and carol each sign in once, during an attack.
pass() { head -c 12 /dev/urandom | base64 | tr -d '/+='; }
pw_alice=$(pass)
pw_bob=$(pass)
pw_carol=$(pass)
htpasswd -B -C 10 -b -c "$work/users.txt" alice "$pw_alice" 2>/dev/null
htpasswd -B -C 10 -b "$work/users.txt" bob "$pw_bob" 2>/dev/null
htpasswd -B -C 10 -b "$work/users.txt" carol "$pw_carol" 2>/dev/null
basic() { printf '%s:%s' "$1" "$2" | base64 | tr -d '\n'; }
auth_alice="Authorization: Basic $(basic alice "$pw_alice")"
auth_bob="Authorization: Basic $(basic bob "$pw_bob")"
auth_carol="Authorization: Basic $(basic carol "$pw_carol")"

ports=$(bench_free_ports 2)
q_port=$(echo "$ports" | sed -n 1p)
n_port=$(echo "$ports" | sed -n 2p)
bench_start_quorvalen "$work" "$q_port" "users=$work/users.txt
vdir=
{
	open|open
	locked|locked|alice,bob,carol
}"
bench_start_nginx "$work" "$n_port" "location /locked/ {
            auth_basic \"locked\";
            auth_basic_user_file $work/users.txt;
        }"
bench_check_quorvalen "$q_port" "$q_pid"
bench_check_nginx "$n_port" "$n_pid"

# Both servers lock the folder and serve the same bytes with the right
# password, so that the rows measure what they say.
for s in "g_quorvalen $q_port" "nginx $n_port"; do
    set -- $s
    url="http://127.0.0.1:$2/locked/small.bin"
    without=$(curl -s -m 5 -o /dev/null -w '%{http_code}' "$url")
    wrong=$(curl -s -m 5 -o /dev/null -w '%{http_code}' -H "Authorization: Basic $(basic alice nope)" "$url")
    right=$(curl -s -m 5 -o "$work/got.bin" -w '%{http_code}' -H "$auth_alice" "$url")
    if [ "$without $wrong $right" != "401 401 200" ] || ! cmp -s "$work/got.bin" "$work/www/locked/small.bin"; then
        echo "!! $1 does not lock /locked/ as it should: without $without, wrong $wrong, right $right" >&2
        exit 1
    fi
done

# Before any load of ours: what else the machine was doing.
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "machine: $(nproc) cores, load $load_before; $secs s per measurement, median of $rounds rounds; wrk -t $bench_threads -c $conns"

# The URL of each row.
row() {
    case $1 in
    q_open) echo "http://127.0.0.1:$q_port/open/small.bin" ;;
    q_locked) echo "http://127.0.0.1:$q_port/locked/small.bin" ;;
    n_open) echo "http://127.0.0.1:$n_port/open/small.bin" ;;
    n_locked) echo "http://127.0.0.1:$n_port/locked/small.bin" ;;
    esac
}
: > "$work/results"
round=1
while [ "$round" -le "$rounds" ]; do
    for r in q_open q_locked n_open n_locked; do
        case $r in
        *_locked) line=$(bench_measure "$(row $r)" "$conns" -H "$auth_alice") ;;
        *) line=$(bench_measure "$(row $r)" "$conns") ;;
        esac
        echo "$r $line" >> "$work/results"
        extra=$(echo "$line" | cut -d' ' -f3-)
        [ -n "$extra" ] && echo "    !! $r, round $round:$extra"
    done
    round=$((round + 1))
done
median_of() { awk -v r="$1" '$1 == r {print $2}' "$work/results" | bench_median; }
rounds_of() { awk -v r="$1" '$1 == r {printf "%s%.0f", sep, $2; sep=" "}' "$work/results"; }
q_open=$(median_of q_open)
q_locked=$(median_of q_locked)
n_open=$(median_of n_open)
n_locked=$(median_of n_locked)
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", (b > 0) ? a / b : 0}'; }
ratio_locked=$(ratio "$q_locked" "$q_open")
ratio_nginx=$(ratio "$q_locked" "$n_open")
goal() { awk -v v="$1" -v op="$2" -v g="$3" 'BEGIN {ok = (op == ">=") ? v >= g : (op == ">") ? v > g : v < g; print ok ? "met" : "MISSED"}'; }

printf "%-44s %12s   %s\n" "1 KiB file, $conns keep-alive connections" "req/s" "rounds"
for r in q_open q_locked n_open n_locked; do
    case $r in
    q_open) label="g_quorvalen, open folder" ;;
    q_locked) label="g_quorvalen, locked folder" ;;
    n_open) label="nginx, open folder" ;;
    n_locked) label="nginx, auth_basic (bcrypt each request)" ;;
    esac
    printf "%-44s %12.0f   %s\n" "$label" "$(median_of $r)" "$(rounds_of $r)"
done
echo "g_quorvalen locked / open:        $ratio_locked (goal >= 0.9: $(goal "$ratio_locked" ">=" 0.9))"
echo "g_quorvalen locked / nginx open:  $ratio_nginx (goal > 1: $(goal "$ratio_nginx" ">" 1))"

locked_url="http://127.0.0.1:$q_port/locked/small.bin"

# A number with thousands separated by commas, as the README writes them.
fmt() { awk -v v="$1" 'BEGIN {s = sprintf("%.0f", v); n = length(s); o = ""; for (i = 1; i <= n; i++) {o = o substr(s, i, 1); if ((n - i) % 3 == 0 && i < n) o = o ","} print o}'; }

# One request for the locked file from 127.0.0.1 with the header $1:
# "status seconds" (status 000 when no answer came within 5 s).
ask() {
    curl -s -o /dev/null -m 5 --interface 127.0.0.1 -H "$1" -w '%{http_code} %{time_total}' \
        "$locked_url" || true
}

# The server's CPU over most of an attack: ticks and wall time from 1 s
# after it began until 1 s before it ends, written to $1 as "cores".
cpu_during() {
    sleep 1
    c0=$(bench_cpu_ticks "$q_pid")
    t0=$(date +%s.%N)
    sleep $((attack_secs - 2))
    c1=$(bench_cpu_ticks "$q_pid")
    t1=$(date +%s.%N)
    awk -v c="$((c1 - c0))" -v t0="$t0" -v t1="$t1" -v hz="$(getconf CLK_TCK)" \
        'BEGIN {printf "%.2f\n", c / hz / (t1 - t0)}' > "$1"
}

# An attack: name, source (an address or a network), the header of the
# user who signs in for the first time in its middle. Sets the figures
# a_<name>_* for the table.
attack() {
    name=$1
    # The probe's password verified once before, as for a user who signed in
    # earlier and goes on browsing; it then comes from the cache.
    before=$(ask "$auth_alice")
    blocks0=$(grep -c 'failed passwords from' "$work/q.log" || true)
    python3 bench/auth_attack.py "$q_port" /locked/small.bin alice "$attack_secs" "$conns" "$2" \
        > "$work/attack_$name.log" 2>&1 &
    attacker=$!
    cpu_during "$work/cpu_$name" &
    cpu=$!
    (sleep $((attack_secs / 2)); ask "$3" > "$work/first_$name") &
    first=$!
    : > "$work/probes_$name"
    # From 1 s in (the attackers connected) until the attack's last second.
    end=$(awk -v t="$(date +%s.%N)" -v s="$attack_secs" 'BEGIN {printf "%.3f", t + s - 1}')
    sleep 1
    while awk -v t="$(date +%s.%N)" -v e="$end" 'BEGIN {exit !(t < e)}'; do
        t0=$(date +%s.%N)
        ask "$auth_alice" >> "$work/probes_$name"
        echo >> "$work/probes_$name"
        # Once a second, however long the probe took.
        sleep "$(awk -v t0="$t0" -v t1="$(date +%s.%N)" 'BEGIN {r = 1 - (t1 - t0); print (r > 0) ? r : 0}')"
    done
    wait "$attacker" || echo "!! the attacker exited with $?"
    wait "$cpu" "$first" || true
    sleep 0.2
    blocks=$(($(grep -c 'failed passwords from' "$work/q.log" || true) - blocks0))
    after=$(ask "$auth_alice")
    if ! kill -0 "$q_pid" 2>/dev/null; then
        echo "!! g_quorvalen is gone after the attack $name; its console:" >&2
        tail -20 "$work/q.log" >&2
        exit 1
    fi

    probes=$(awk 'NF' "$work/probes_$name" | wc -l)
    answered=$(awk '$1 != "000"' "$work/probes_$name" | wc -l)
    ok=$(awk '$1 == "200"' "$work/probes_$name" | wc -l)
    slowest=$(awk 'BEGIN {m = 0} NF && $2 > m {m = $2} END {printf "%.3f", m}' "$work/probes_$name")
    cores=$(cat "$work/cpu_$name")
    attacker_line=$(cat "$work/attack_$name.log")
    rate=$(echo "$attacker_line" | sed -n 's/.* \([0-9]*\) req\/s.*/\1/p')
    n401=$(echo "$attacker_line" | sed -n 's/.*401: \([0-9]*\).*/\1/p')
    n503=$(echo "$attacker_line" | sed -n 's/.*503: \([0-9]*\).*/\1/p')
    first_line=$(awk '{printf "%s in %.3f s", $1, $2}' "$work/first_$name")
    within=$(awk -v s="$slowest" 'BEGIN {print (s < 1) ? "yes" : "no"}')
    all200=no
    [ "$probes" -gt 0 ] && [ "$ok" -eq "$probes" ] && all200=yes
    verdict=MISSED
    [ "$all200" = yes ] && [ "$within" = yes ] && [ "$(goal "$cores" "<" 2)" = met ] && verdict=met

    echo "probes: $answered/$probes answered, $ok with 200 (all 200: $all200), slowest $slowest s (within 1 s: $within)"
    echo "        each: $(awk 'NF {printf "%s%s %.3f", sep, $1, $2; sep=", "}' "$work/probes_$name")"
    echo "        before the attack: $(echo "$before" | awk '{printf "%s in %.3f s", $1, $2}'); after: $(echo "$after" | awk '{printf "%s in %.3f s", $1, $2}')"
    echo "attacker: $attacker_line"
    # Cores over answers a second: what one refused guess costs the server,
    # whether it was hashed or refused at once (the two windows differ by
    # the attack's first and last second).
    per=$(awk -v c="$cores" -v r="${rate:-0}" 'BEGIN {printf "%.1f", (r > 0) ? c * 1e6 / r : 0}')
    [ "${per%.*}" -ge 1000 ] && per=$(fmt "$per")
    echo "server: $cores cores of CPU, $per µs per attacker request; $blocks address(es) blocked (console lines)"
    echo "first sign-in of another user mid-attack: ${first_line:-none}"
    echo "goal (every probe 200 within 1 s, CPU below 2 cores): $verdict"
    eval "a_${name}_probes='$ok/$probes'"
    eval "a_${name}_slowest='$slowest'"
    eval "a_${name}_rate='${rate:-0}'"
    eval "a_${name}_401='${n401:-0}'"
    eval "a_${name}_503='${n503:-0}'"
    eval "a_${name}_cores='$cores'"
    eval "a_${name}_per='$per'"
    eval "a_${name}_blocks='$blocks'"
    eval "a_${name}_first='$first_line'"
    eval "a_${name}_verdict='$verdict'"
}

echo
echo "attack one: $conns connections of wrong passwords from 127.0.0.2, $attack_secs s"
attack one 127.0.0.2 "$auth_bob"
echo
echo "attack two: $conns connections of wrong passwords from 127.1.0.0/16, a fresh address every 9 requests, $attack_secs s"
attack two 127.1.0.0/16 "$auth_carol"

# The figures again, ready for the README.
echo
echo "Measured on $(date -u +%Y-%m-%d), $(nproc) cores, load $load_before before the run and $(cut -d' ' -f1-3 /proc/loadavg) after, loopback, plain HTTP, wrk -t$bench_threads -c$conns, $secs s each, median of $rounds rounds; users file by \`htpasswd -B -C 10\`:"
echo
echo "| measurement | g_quorvalen | nginx |"
echo "|---|---|---|"
echo "| 1 KiB file, open folder | $(fmt "$q_open") req/s | $(fmt "$n_open") req/s |"
echo "| 1 KiB file, locked folder, right password | $(fmt "$q_locked") req/s | $(fmt "$n_locked") req/s (\`auth_basic\`, bcrypt each request) |"
echo "| locked / open | $ratio_locked (goal >= 0.9) | $(awk -v a="$n_locked" -v b="$n_open" 'BEGIN {printf "%.4f", (b > 0) ? a / b : 0}') |"
echo "| g_quorvalen locked / nginx open | $ratio_nginx (goal > 1) | |"
echo
echo "Attacks on g_quorvalen, $attack_secs s each, $conns connections of wrong passwords, a probe with the right password once a second from 127.0.0.1:"
echo
echo "| attack | probes 200 | slowest probe | attacker req/s | attacker 401 / 503 | server CPU | CPU per attacker request | addresses blocked | first sign-in of another user | goal |"
echo "|---|---|---|---|---|---|---|---|---|---|"
for a in one two; do
    case $a in
    one) label="from 127.0.0.2" ;;
    two) label="from 127.1.0.0/16, 9 requests per address" ;;
    esac
    eval "echo \"| \$label | \$a_${a}_probes | \$a_${a}_slowest s | \$(fmt \$a_${a}_rate) | \$(fmt \$a_${a}_401) / \$(fmt \$a_${a}_503) | \$a_${a}_cores cores | \$a_${a}_per µs | \$a_${a}_blocks | \$a_${a}_first | \$a_${a}_verdict |\""
done

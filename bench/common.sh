# Shared by the benchmark scripts; sourced from the repository root.

# Installs the Debian packages named in $@ that are missing.
bench_packages() {
    missing=""
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
    done
    if [ -n "$missing" ]; then
        sudo=""
        [ "$(id -u)" -ne 0 ] && sudo="sudo"
        $sudo apt-get update -q && $sudo apt-get install -y -q --no-install-recommends $missing
    fi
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

# Starts a copy of $bin in folder $1 on port $2 serving $1/www, beside an
# empty configuration file of its own and on a pseudo-terminal, as when
# started by hand from a shell. Sets q_pid.
bench_start_quorvalen() {
    cp "$bin" "$1/g_quorvalen"
    : > "$1/quorvalen.ini"
    G_QUORVALEN_DEV="port=$2 addr=127.0.0.1 root=$1/www" \
        script -qfec "$1/g_quorvalen" /dev/null >"$1/q.log" 2>&1 &
    sleep 0.5
    q_pid=$(pgrep -f "^$1/g_quorvalen" | head -1)
}

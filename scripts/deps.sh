#!/bin/sh
# Installs the Debian packages that building, running or testing needs and
# that are missing. Usage: scripts/deps.sh build|test, or
# scripts/deps.sh packages NAME... for the named packages alone (the
# benchmarks' tools).
set -eu

packages="build-essential cmake pkg-config libssl-dev libcrypt-dev openssl zlib1g-dev libbrotli-dev"
if [ "${1:-build}" = "packages" ]; then
    shift
    packages="$*"
elif [ "${1:-build}" = "test" ]; then
    packages="$packages libgtest-dev libgmock-dev curl python3 clang-14 libclang-rt-14-dev clang-format-14 sslscan iproute2 procps util-linux gdb"
    # Clients that read listings without a script, for the end-to-end tests.
    packages="$packages wget rclone"
    # The browser tests: headless Chromium, ffmpeg for their video clip, and
    # Node.js with npm for their driver. A Node.js already on PATH (the
    # browser tests need 20 or newer; Debian's own is 18) is left as it is.
    packages="$packages chromium ffmpeg"
    if ! command -v node >/dev/null 2>&1; then
        packages="$packages nodejs npm"
    fi
fi

missing=""
for p in $packages; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing="$missing $p"
    fi
done
[ -z "$missing" ] && exit 0

echo "installing:$missing"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -q
$sudo apt-get install -y -q --no-install-recommends $missing

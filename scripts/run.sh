#!/bin/sh
# Installs what is missing, builds the server and runs it in the foreground
# on port 8080 (PORT=... for another), serving the repository's demo/ folder
# (ROOT=... for another) with directory listings on, so that its media
# folders open in the listing page's player and viewer. Stop it with Ctrl+C.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh build
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/release -j "$(nproc)" --target g_quorvalen

port=${PORT:-8080}
root=$(cd "${ROOT:-demo}" && pwd)
# The server clears the screen when it starts; the address goes below its
# start lines. With options it runs in the foreground, reads the file beside
# it only when there is one, and leaves none behind.
(
    sleep 1
    echo "g_quorvalen is serving $root: open http://127.0.0.1:$port/ in a browser (Ctrl+C stops it)"
    if [ -d "$root/media" ]; then
        echo "the listing page with music, video and pictures: http://127.0.0.1:$port/media/"
    fi
) &
exec build/release/g_quorvalen --root "$root" --port "$port" --list

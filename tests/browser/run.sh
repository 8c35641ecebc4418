#!/bin/sh
# Runs the browser tests: headless Chromium against the real server.
# usage: run.sh [SERVER_BINARY [WORK_DIR]]
# SERVER_BINARY defaults to the newest build/*/g_quorvalen of the repository.
# WORK_DIR (default: a folder under /tmp) receives the npm packages, so the
# source tree stays clean. Exits 77 (skipped) when Node.js (20 or newer), npm,
# python3 or Chromium is missing. Screenshots go to G_SCREENS_DIR (default
# /tmp/g_quorvalen_screens).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-}
# The tests run from this folder: a relative binary path must still hold.
case "$binary" in
    ''|/*) ;;
    *) binary=$(pwd)/$binary ;;
esac
work=${2:-${TMPDIR:-/tmp}/g_quorvalen_browser_modules}

for tool in node npm python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "browser tests skipped: no $tool"
        exit 77
    fi
done
# playwright-core needs Node.js 20; Debian 12's own nodejs is 18.
node_major=$(node -p 'process.versions.node.split(".")[0]' 2>/dev/null || echo 0)
if [ "$node_major" -lt 20 ]; then
    echo "browser tests skipped: Node.js $(node --version 2>/dev/null || echo '?') is older than 20, which playwright-core needs"
    exit 77
fi
if [ -z "${G_CHROMIUM:-}" ]; then
    for name in chromium chromium-browser google-chrome google-chrome-stable; do
        if command -v "$name" >/dev/null 2>&1; then
            G_CHROMIUM=$(command -v "$name")
            break
        fi
    done
fi
if [ -z "${G_CHROMIUM:-}" ]; then
    echo "browser tests skipped: no Chromium (install the chromium package or set G_CHROMIUM)"
    exit 77
fi
export G_CHROMIUM

# npm ci starts by deleting node_modules: it runs only when the lock file
# differs from the one installed last, and under a lock, so that two runs
# sharing WORK_DIR do not pull the packages from under each other.
install_modules() {
    if cmp -s "$here/package-lock.json" "$work/installed-lock.json" &&
        [ -f "$work/node_modules/playwright-core/package.json" ]; then
        return 0
    fi
    rm -f "$work/installed-lock.json"
    cp "$here/package.json" "$here/package-lock.json" "$work/"
    # The cache serves a machine that has installed these once; the
    # registry the rest.
    if ! (cd "$work" && npm ci --offline --no-audit --no-fund >/dev/null 2>&1); then
        if ! (cd "$work" && npm ci --no-audit --no-fund); then
            echo "browser tests skipped: npm could not install playwright-core (no registry?)"
            return 77
        fi
    fi
    cp "$here/package-lock.json" "$work/installed-lock.json"
}
mkdir -p "$work"
status=0
if command -v flock >/dev/null 2>&1; then
    (
        flock 9
        install_modules
    ) 9>"$work/.install.lock" || status=$?
else
    install_modules || status=$?
fi
[ "$status" -eq 0 ] || exit "$status"

export NODE_PATH="$work/node_modules"
if [ -n "$binary" ]; then export G_QUORVALEN_BINARY="$binary"; fi
cd "$here"
exec node --test --test-concurrency=2 test/*.test.js

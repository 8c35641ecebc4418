#!/bin/sh
# Runs the browser tests: headless Chromium against the real server.
# usage: run.sh [SERVER_BINARY [WORK_DIR]]
# SERVER_BINARY defaults to the newest build/*/g_quorvalen of the repository.
# WORK_DIR (default: a folder under /tmp) receives the npm packages, so the
# source tree stays clean. Exits 77 (skipped) when Node.js, npm, python3 or
# Chromium is missing. Screenshots go to G_SCREENS_DIR (default
# /tmp/g_quorvalen_screens).
set -eu
here=$(cd "$(dirname "$0")" && pwd)
binary=${1:-}
work=${2:-${TMPDIR:-/tmp}/g_quorvalen_browser_modules}

for tool in node npm python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "browser tests skipped: no $tool"
        exit 77
    fi
done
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

mkdir -p "$work"
cp "$here/package.json" "$here/package-lock.json" "$work/"
# The cache serves a machine that has installed these once; the registry
# the rest.
if ! (cd "$work" && npm ci --offline --no-audit --no-fund >/dev/null 2>&1); then
    (cd "$work" && npm ci --no-audit --no-fund)
fi

export NODE_PATH="$work/node_modules"
if [ -n "$binary" ]; then export G_QUORVALEN_BINARY="$binary"; fi
cd "$here"
exec node --test --test-concurrency=2 test/*.test.js

#!/bin/sh
# Builds and runs every test: the plain build, then the same suite under
# AddressSanitizer (with UBSan) and under ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh test

jobs=$(nproc)
run_suite() {
    name=$1
    shift
    echo "=== $name build ==="
    cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "build/$name" -j "$jobs"
    echo "=== $name tests ==="
    ctest --test-dir "build/$name" --output-on-failure -j 4 --timeout 300
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

run_suite release
run_suite asan -DG_SANITIZE=address
run_suite tsan -DG_SANITIZE=thread

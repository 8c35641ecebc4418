#!/bin/sh
# Checks the house style, then builds and runs every test: the plain
# build, then the same suite under AddressSanitizer (with UBSan) and under
# ThreadSanitizer.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh test

echo "=== format check ==="
scripts/format.sh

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

# The parser and the path mapping under libFuzzer (with ASan and UBSan), a
# bounded time each, side by side.
echo "=== fuzz build ==="
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DG_FUZZ=ON -DG_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
fuzz_seconds=${FUZZ_SECONDS:-60}
echo "=== fuzz runs (${fuzz_seconds} s each) ==="
pids=""
for target in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    mkdir -p "build/fuzz/corpus/$name"
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 "build/fuzz/corpus/$name" \
        >"build/fuzz/$name.log" 2>&1 &
    pids="$pids $!:$name"
done
fuzz_failed=0
for entry in $pids; do
    pid=${entry%%:*}
    name=${entry#*:}
    if wait "$pid"; then
        echo "$name: clean ($(grep -m1 'stat::number_of_executed_units' "build/fuzz/$name.log" || true))"
    else
        echo "$name: FAILED"
        tail -60 "build/fuzz/$name.log"
        fuzz_failed=1
    fi
done
[ "$fuzz_failed" -eq 0 ]
echo "all suites passed"

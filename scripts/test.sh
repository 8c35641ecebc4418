#!/bin/sh
# Checks the house style, then builds and runs every test: the plain
# build, then the same suite under AddressSanitizer (with UBSan) and under
# ThreadSanitizer, then the fuzz targets.
#
# A test that fails runs once more before it counts as failed; one that
# passes on its second run is listed at the end as "FLAKY: name (build)".
# That list is a list of faults to mend (a test that guesses at a time
# instead of waiting for the event it checks), not of failures to forget:
# it is printed on every run, empty or not. A test that fails twice fails
# the run. Every suite runs even after one failed, so one run shows all.
set -eu
cd "$(dirname "$0")/.."
scripts/deps.sh test

echo "=== format check ==="
scripts/format.sh

mkdir -p build
flaky_list=build/flaky.list
failed_list=build/failed.list
: >"$flaky_list"
: >"$failed_list"

jobs=$(nproc)
run_suite() {
    name=$1
    shift
    echo "=== $name build ==="
    cmake -S . -B "build/$name" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
    cmake --build "build/$name" -j "$jobs"
    echo "=== $name tests ==="
    out="build/$name/ctest.out"
    rc_file="build/$name/ctest.rc"
    rm -f "build/$name/Testing/Temporary/LastTestsFailed.log"
    {
        rc=0
        ctest --test-dir "build/$name" --output-on-failure -j 4 --timeout 300 \
            --repeat until-pass:2 || rc=$?
        echo "$rc" >"$rc_file"
    } 2>&1 | tee "$out"
    # ctest starts a test once more after a failed run: a name started
    # twice needed its second run; the ones still failing are in its list
    # of the last failures ("number:name" lines).
    failed="build/$name/Testing/Temporary/LastTestsFailed.log"
    [ -f "$failed" ] || : >"$failed"
    sed -n 's/^ *Start  *[0-9][0-9]*: //p' "$out" | sort | uniq -d | while IFS= read -r test; do
        if ! cut -d: -f2- "$failed" | grep -Fxq -- "$test"; then
            echo "FLAKY: $test ($name)" >>"$flaky_list"
        fi
    done
    cut -d: -f2- "$failed" | while IFS= read -r test; do
        [ -n "$test" ] && echo "FAILED: $test ($name)" >>"$failed_list"
    done
    if [ "$(cat "$rc_file")" != 0 ] && [ ! -s "$failed" ]; then
        echo "FAILED: ctest itself, status $(cat "$rc_file") ($name)" >>"$failed_list"
    fi
}

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"

run_suite release
run_suite asan -DG_SANITIZE=address
run_suite tsan -DG_SANITIZE=thread

# The parser and the path mapping under libFuzzer (with ASan and UBSan), a
# bounded time each, side by side. A target that fails runs again on the
# input it saved: a crash that the input does not bring back is flaky (and
# the input stays for a look); one that it does is a failure. A target
# that failed without saving an input runs once more whole.
echo "=== fuzz build ==="
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-14 \
    -DCMAKE_CXX_COMPILER=clang++-14 -DG_FUZZ=ON -DG_TESTS=OFF >/dev/null
cmake --build build/fuzz -j "$jobs"
fuzz_seconds=${FUZZ_SECONDS:-60}
echo "=== fuzz runs (${fuzz_seconds} s each) ==="
fuzz_run() {
    target=$1
    name=$(basename "$target")
    mkdir -p "build/fuzz/corpus/$name"
    "$target" -max_total_time="$fuzz_seconds" -print_final_stats=1 \
        -artifact_prefix="build/fuzz/$name." "build/fuzz/corpus/$name" >"build/fuzz/$name.log" 2>&1
}
pids=""
for target in build/fuzz/tests/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    rm -f "build/fuzz/$name".crash-* "build/fuzz/$name".leak-* "build/fuzz/$name".timeout-* \
        "build/fuzz/$name".oom-*
    fuzz_run "$target" &
    pids="$pids $!:$target"
done
for entry in $pids; do
    pid=${entry%%:*}
    target=${entry#*:}
    name=$(basename "$target")
    if wait "$pid"; then
        echo "$name: clean ($(grep -m1 'stat::number_of_executed_units' "build/fuzz/$name.log" || true))"
        continue
    fi
    echo "$name: failed once"
    tail -60 "build/fuzz/$name.log"
    artifact=$(ls -t "build/fuzz/$name".crash-* "build/fuzz/$name".leak-* \
        "build/fuzz/$name".timeout-* "build/fuzz/$name".oom-* 2>/dev/null | head -1 || true)
    if [ -n "$artifact" ]; then
        again() { "$target" "$artifact" >"build/fuzz/$name.again.log" 2>&1; }
    else
        again() { fuzz_run "$target"; }
    fi
    if again; then
        echo "$name: passed its second run${artifact:+ on $artifact}"
        echo "FLAKY: $name (fuzz)" >>"$flaky_list"
    else
        echo "$name: FAILED again${artifact:+ on $artifact}"
        echo "FAILED: $name (fuzz)" >>"$failed_list"
    fi
done

echo "=== tests that passed only on their second run ==="
if [ -s "$flaky_list" ]; then cat "$flaky_list"; else echo "FLAKY: none"; fi
if [ -s "$failed_list" ]; then
    echo "=== tests that failed twice ==="
    cat "$failed_list"
    exit 1
fi
echo "all suites passed"

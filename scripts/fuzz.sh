#!/usr/bin/env bash
# Builds the fuzz configuration (clang-14, libFuzzer with ASan and UBSan) in
# build/fuzz and runs the targets of fuzz/ on their seed corpora.
# Usage: scripts/fuzz.sh [target|all] [seconds]
#   without seconds: the regression run of CI: every seed once, then a few
#   seconds of fuzzing per target (FUZZ_REGRESSION_SECONDS, default 4);
#   with seconds: one long run per target, at low priority, with its figures.
# New inputs go to build/fuzz/work/<target>, never into the committed corpus;
# a failing input is kept as build/fuzz/artifacts/<target>-crash-...
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-}

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCARVEL_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz

if [ "$target" = all ]; then
    targets=()
    for dir in fuzz/corpus/*/; do
        targets+=("$(basename "$dir")")
    done
else
    targets=("$target")
fi

# The targets that hand the code a file write it into a scratch directory;
# memory-backed when the machine has one, so the disk does not set the pace.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
    export TMPDIR=/dev/shm
fi
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

mkdir -p build/fuzz/artifacts
for name in "${targets[@]}"; do
    binary=build/fuzz/fuzz/$name
    corpus=fuzz/corpus/$name
    work=build/fuzz/work/$name
    if [ ! -x "$binary" ] || [ ! -d "$corpus" ]; then
        echo "unknown fuzz target: $name" >&2
        exit 2
    fi
    mkdir -p "$work"
    options=(-artifact_prefix="build/fuzz/artifacts/$name-" -timeout=10 -rss_limit_mb=2048)
    log=build/fuzz/artifacts/$name.log
    if [ -z "$seconds" ]; then
        echo "== $name: every seed, then ${FUZZ_REGRESSION_SECONDS:-4} s"
        run=("$binary" "${options[@]}" "$corpus"/*)
        long=("$binary" "${options[@]}" -max_total_time="${FUZZ_REGRESSION_SECONDS:-4}"
              "$work" "$corpus")
    else
        echo "== $name: $seconds s"
        run=(true)
        long=(nice "$binary" "${options[@]}" -max_total_time="$seconds" -print_final_stats=1
              "$work" "$corpus")
    fi
    for command in run long; do
        declare -n argv=$command
        if ! "${argv[@]}" >"$log" 2>&1; then
            tail -n 40 "$log" >&2
            echo "$name failed; the input is in build/fuzz/artifacts" >&2
            exit 1
        fi
    done
    grep -a -E 'DONE|number_of_executed|average_exec' "$log" || true
done

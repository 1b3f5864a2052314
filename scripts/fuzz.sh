#!/usr/bin/env bash
# Builds the fuzz configuration (clang-14, libFuzzer with ASan and UBSan) in
# build/fuzz and runs the targets that build made (build/fuzz/fuzz/targets.txt)
# on their seed corpora, two at a time on the machine's two cores.
# Usage: scripts/fuzz.sh [target|all] [seconds]
#   without seconds: the regression run of CI: every seed once, then
#   FUZZ_REGRESSION_SECONDS (default 30, never less) of fuzzing per target;
#   with seconds: one long run per target, at low priority; with FUZZ_RUNS=N
#   also, a target ends as soon as it has run N inputs, so that the fast
#   targets leave the cores to the slow ones.
# Each run prints the target's executions and time; any crash, leak or
# mismatch fails the script once all runs have ended.
# New inputs go to build/fuzz/work/<target>, never into the committed corpus;
# a failing input is kept as build/fuzz/artifacts/<target>-crash-...
# fuzz/<target>.options, when present, holds more libFuzzer options for that
# target, one a line ('#' starts a comment line), such as -max_len=1024.
set -euo pipefail
cd "$(dirname "$0")/.."

target=${1:-all}
seconds=${2:-}
jobs=${FUZZ_JOBS:-2}

CC=clang-14 CXX=clang++-14 cmake -S . -B build/fuzz -G Ninja -DCARVEL_FUZZ=ON \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/fuzz

mapfile -t built < build/fuzz/fuzz/targets.txt
if [ ${#built[@]} -eq 0 ]; then
    echo "the fuzz build made no targets" >&2
    exit 2
fi
# Every target has its seeds, and every seed folder its target.
for name in "${built[@]}"; do
    if [ ! -d "fuzz/corpus/$name" ] || [ -z "$(ls -A "fuzz/corpus/$name")" ]; then
        echo "fuzz target $name has no seeds in fuzz/corpus/$name" >&2
        exit 2
    fi
done
for dir in fuzz/corpus/*/; do
    name=$(basename "$dir")
    if ! printf '%s\n' "${built[@]}" | grep -qx -- "$name"; then
        echo "fuzz/corpus/$name belongs to no fuzz target of the build" >&2
        exit 2
    fi
done

if [ "$target" = all ]; then
    targets=("${built[@]}")
elif printf '%s\n' "${built[@]}" | grep -qx -- "$target"; then
    targets=("$target")
else
    echo "unknown fuzz target: $target" >&2
    exit 2
fi

if [ -z "$seconds" ]; then
    seconds=${FUZZ_REGRESSION_SECONDS:-30}
    if [ "$seconds" -lt 30 ]; then
        seconds=30  # shallow defects need this long; 4 s missed one
    fi
    regression=1
else
    regression=0
fi

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}

mkdir -p build/fuzz/artifacts

# One target: the seeds once (in the regression run), then the timed run.
# Prints one summary line; the whole log stays in build/fuzz/artifacts.
run_target() {
    local name=$1
    local binary=build/fuzz/fuzz/$name
    local corpus=fuzz/corpus/$name
    local work=build/fuzz/work/$name
    local log=build/fuzz/artifacts/$name.log
    local options=(-artifact_prefix="build/fuzz/artifacts/$name-" -timeout=10
                   -rss_limit_mb=2048 -print_final_stats=1)
    if [ -f "fuzz/$name.options" ]; then
        local line
        while IFS= read -r line || [ -n "$line" ]; do
            case "$line" in '' | '#'*) ;; *) options+=("$line") ;; esac
        done <"fuzz/$name.options"
    fi
    mkdir -p "$work"
    : >"$log"
    if [ "$regression" = 1 ] && ! "$binary" "${options[@]}" "$corpus"/* >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "FAIL $name on a seed; the input is in build/fuzz/artifacts" >&2
        return 1
    fi
    if [ "$regression" = 0 ] && [ -n "${FUZZ_RUNS:-}" ]; then
        options+=(-runs="$FUZZ_RUNS")
    fi
    local started=$SECONDS
    if ! nice "$binary" "${options[@]}" -max_total_time="$seconds" "$work" "$corpus" \
        >>"$log" 2>&1; then
        tail -n 40 "$log" >&2
        echo "FAIL $name; the input is in build/fuzz/artifacts" >&2
        return 1
    fi
    local executions
    executions=$(grep -a 'stat::number_of_executed_units' "$log" | tail -n 1 | awk '{print $2}')
    printf '%-26s %12s executions in %4d s\n' "$name" "${executions:-?}" $((SECONDS - started))
}

echo "== fuzz: ${#targets[@]} targets, $seconds s each${FUZZ_RUNS:+ or $FUZZ_RUNS inputs}," \
    "$jobs at a time"
failed=0
running=0
for name in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n || failed=1
        running=$((running - 1))
    fi
    run_target "$name" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    wait -n || failed=1
    running=$((running - 1))
done
if [ "$failed" != 0 ]; then
    echo "fuzzing found a failure" >&2
    exit 1
fi

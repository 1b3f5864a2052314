#!/usr/bin/env bash
# Builds an optimised configuration and runs every benchmark, or the ones named.
# Usage: scripts/bench.sh [benchmark-name ...] [-- google-benchmark options]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCARVEL_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench

names=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    names+=("$1")
    shift
done
[ "${1:-}" = "--" ] && shift
if [ ${#names[@]} -eq 0 ]; then
    mapfile -t names < <(find build/bench/benchmarks -type f -executable -name '*_bench' -printf '%f\n' | sort)
fi
for name in "${names[@]}"; do
    binary=$(find build/bench/benchmarks -type f -executable -name "$name" | head -n 1)
    echo "== $name"
    "$binary" "$@"
done

#!/usr/bin/env bash
# Soak run on demand: several processes register and remove instances on one
# machine state for a bounded time, then every kept instance is checked.
# Usage: scripts/soak.sh [processes] [seconds]   (defaults: 4 processes, 30 s)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DCARVEL_BUILD_TESTS=OFF >/dev/null
cmake --build build/bench --target registration_soak
build/bench/benchmarks/winplatform/registration_soak "${1:-4}" "${2:-30}"

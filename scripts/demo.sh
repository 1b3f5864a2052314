#!/usr/bin/env bash
# Builds everything and runs the demo on the bundled sample installation.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/default -G Ninja >/dev/null
cmake --build build/default
build/default/tools/carvel_demo build/default/sample-install

#!/usr/bin/env bash
# Soak of one domain through every entry point at once (scripts/soak_domain.py):
# form posts, create-server, remove-instance --purge, apply and plan, with
# kills now and then, and the invariants checked after every round.
# Usage: scripts/soak-domain.sh [seconds]   (default: 60 s)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build/default -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/default --target carvelctl newinst sample_install
python3 scripts/soak_domain.py build/default/tools/carvelctl build/default/cgi/newinst \
    build/default/sample-install "${1:-60}"

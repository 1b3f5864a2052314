#!/usr/bin/env bash
# Builds the default and the sanitizer configuration and runs the whole suite
# in each (and a brief domain soak after the default one), then builds the
# platform code for Windows and runs the Win32 suites under Wine
# (scripts/test-wine.sh), and last runs every fuzz target of the fuzz build
# for at least 30 s, two at a time (scripts/fuzz.sh).
# Usage: scripts/test.sh [default|sanitize|wine|fuzz ...]
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

configs=("$@")
if [ ${#configs[@]} -eq 0 ]; then
    configs=(default sanitize wine fuzz)
fi

for config in "${configs[@]}"; do
    case "$config" in
        # An optimised build, as a packager makes it: the tests must compile
        # (and pass) at -O3 too, where the compiler warns differently.
        default) options=(-DCMAKE_BUILD_TYPE=Release) ;;
        sanitize) options=(-DCARVEL_SANITIZE=ON -DCARVEL_BUILD_BENCHMARKS=OFF) ;;
        wine)
            scripts/test-wine.sh
            continue
            ;;
        fuzz)
            scripts/install-deps.sh fuzz
            echo "== fuzz regression run"
            scripts/fuzz.sh
            continue
            ;;
        *) echo "unknown configuration: $config" >&2; exit 2 ;;
    esac
    echo "== $config build"
    cmake -S . -B "build/$config" -G Ninja "${options[@]}" >/dev/null
    cmake --build "build/$config"
    echo "== $config tests"
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
        ctest --test-dir "build/$config" --output-on-failure -j2
    if [ "$config" = default ]; then
        # A brief run of the domain soak: every entry point at once, kills
        # included, and no broken invariant (scripts/soak-domain.sh runs longer).
        echo "== domain soak"
        python3 scripts/soak_domain.py "build/$config/tools/carvelctl" "build/$config/cgi/newinst" \
            "build/$config/sample-install" 20
    fi
done

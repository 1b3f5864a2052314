#!/usr/bin/env bash
# Builds the provisioning code, the Win32 suites and the creation suite for
# Windows with mingw-w64 (build/wine, a build of its own) and runs the suites
# under Wine in a throwaway prefix, then imports a .reg file of carvelctl into
# that prefix with the registry editor (tests/tools/reg_export_wine.sh). The
# prefix is shut down and removed afterwards, also on failure.
# Ends with the line "N passed, N failed"; exits non-zero on any failure, and
# on any skipped case whose reason tests/winplatform/wine/wine_limitations.txt
# does not document as a limitation of Wine.
set -euo pipefail
cd "$(dirname "$0")/.."

passed=0
failed=0
prefix=""

finish() {
    local status=$?
    if [ -n "$prefix" ]; then
        WINEPREFIX="$prefix" wineserver -k 2>/dev/null || true
        WINEPREFIX="$prefix" timeout 30 wineserver -w 2>/dev/null || true
        rm -rf "$prefix"
    fi
    if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
        failed=1
    fi
    echo "$passed passed, $failed failed"
    if [ "$failed" -ne 0 ]; then
        exit 1
    fi
}
trap finish EXIT

scripts/install-deps.sh build wine

echo "== Windows build (mingw-w64)"
cmake -S tests/winplatform/wine -B build/wine -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/tests/winplatform/wine/mingw-w64.cmake" >/dev/null
cmake --build build/wine

echo "== Win32 suites under Wine"
prefix=$(mktemp -d "${TMPDIR:-/tmp}/carvel-wine.XXXXXX")
export WINEPREFIX="$prefix"
export WINEDEBUG=-all
# No Mono or Gecko installers, no windows: the run is headless.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
skipped=0

# Runs one suite and adds its summary, "N passed, N skipped, N failed" in a
# Windows text line (CR LF), to the totals.
run_suite() {
    local exe=$1 log="$prefix/$1.log" status summary p s f
    set +e
    timeout 300 wine "build/wine/$exe" 2>&1 | tee "$log"
    status=${PIPESTATUS[0]}
    set -e
    summary=$(tr -d '\r' <"$log" | grep -E '^[0-9]+ passed, [0-9]+ skipped, [0-9]+ failed$' |
        tail -n 1 || true)
    if [ -z "$summary" ]; then
        echo "$exe did not finish (exit status $status)"
        failed=$((failed + 1))
        return
    fi
    read -r p _ s _ f _ <<<"${summary//,/}"
    passed=$((passed + p))
    skipped=$((skipped + s))
    failed=$((failed + f))
    if [ "$status" -ne 0 ] && [ "$f" -eq 0 ]; then
        echo "$exe exited with status $status"
        failed=$((failed + 1))
    fi
}

run_suite win32_semantics_tests.exe
# The creation suite copies the sample installation from the source tree,
# reached through the prefix's drive for the Unix root.
CARVEL_SAMPLE_INSTALL=$(winepath -w "$PWD/sample-install" 2>/dev/null | tr -d '\r')
export CARVEL_SAMPLE_INSTALL
echo "== Creation suite under Wine (sample installation $CARVEL_SAMPLE_INSTALL)"
run_suite windows_creation_tests.exe

# A skipped case fails the step unless its reason is a Wine limitation that
# tests/winplatform/wine/wine_limitations.txt documents.
if [ "$skipped" -ne 0 ]; then
    while IFS= read -r reason; do
        if grep -v '^#' tests/winplatform/wine/wine_limitations.txt | grep -qxF -- "$reason"; then
            echo "skipped, a documented Wine limitation: $reason"
        else
            echo "skipped without a documented Wine limitation: $reason"
            failed=$((failed + 1))
        fi
    done < <(cat "$prefix"/*.log | tr -d '\r' | sed -n 's/^  skipped: //p')
fi
echo "$skipped skipped"

echo "== carvelctl's .reg file through Wine's registry editor"
cmake -S . -B build/default -G Ninja >/dev/null
cmake --build build/default --target carvelctl
if tests/tools/reg_export_wine.sh build/default/tools/carvelctl build/default/sample-install; then
    passed=$((passed + 1))
else
    failed=$((failed + 1))
fi

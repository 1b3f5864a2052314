#!/usr/bin/env bash
# Builds the Windows deliverables and their suites with mingw-w64 from the one
# build description (build/windows, toolchain cmake/mingw-w64.cmake, ICU from
# scripts/build-icu-mingw.sh) and proves them under Wine in a throwaway prefix:
# the Win32 suites against Wine's registry and service manager, the creation
# suite on Windows paths, carvel.dll loaded by a program of its own and its
# export table against libcarvel.so's, newinst.exe as a CGI program,
# carvelctl.exe on a whole domain with its real messages, and carvelctl's .reg
# file through the registry editor. The prefix is shut down and removed
# afterwards, also on failure.
# Ends with the line "N passed, N failed"; exits non-zero on any failure, and
# on any skipped case whose reason tests/windows/wine_limitations.txt does not
# document as a limitation of Wine.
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

echo "== ICU for mingw-w64"
icu_root=$(scripts/build-icu-mingw.sh | tail -n 1)

echo "== Windows build (mingw-w64)"
cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" -DCARVEL_ICU_ROOT="$icu_root" >/dev/null
cmake --build build/windows
# The native build, for the export table and the .reg file to compare with.
cmake -S . -B build/default -G Ninja >/dev/null
cmake --build build/default --target carvel carvelctl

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
    local exe=$1 log="$prefix/$1.$((passed + failed)).log" status summary p s f
    shift
    set +e
    timeout 300 wine "build/windows/tests/windows/$exe" "$@" 2>&1 | tee "$log"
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

# Runs one check script that exits 0 when it passes.
run_check() {
    local title=$1
    shift
    echo "== $title"
    if "$@"; then
        passed=$((passed + 1))
    else
        echo "FAILED: $title"
        failed=$((failed + 1))
    fi
}

windows_path() {
    winepath -w "$1" 2>/dev/null | tr -d '\r'
}

run_suite win32_semantics_tests.exe
# The creation suite copies the build's sample installation and puts the test
# bundles in place of its messages; both are reached through the prefix's
# drive for the Unix root.
CARVEL_SAMPLE_INSTALL=$(windows_path "$PWD/build/windows/sample-install")
CARVEL_TEST_MESSAGES=$(windows_path "$PWD/build/windows/test-messages")
CARVELCTL_EXE=$(windows_path "$PWD/build/windows/tools/carvelctl.exe")
export CARVEL_SAMPLE_INSTALL CARVEL_TEST_MESSAGES CARVELCTL_EXE
echo "== Creation suite and carvelctl.exe under Wine (sample installation $CARVEL_SAMPLE_INSTALL)"
run_suite windows_creation_tests.exe
# A Windows program speaks the language of the session it runs in: the
# messages once more in a German one.
echo "== carvelctl.exe in a German session"
LANG=de_DE.UTF-8 CARVEL_EXPECTED_LANGUAGE=de \
    run_suite windows_creation_tests.exe CarvelctlExe.SpeaksTheLanguageOfTheMachine
echo "== carvel.dll loaded by a program of its own"
run_suite carvel_dll_tests.exe
run_check "carvel.dll exports what libcarvel.so exports" \
    tests/windows/check_exports.sh build/windows/installer_jni/carvel.dll \
    build/default/installer_jni/libcarvel.so
run_check "newinst.exe as a CGI program" tests/windows/newinst_cgi.sh build/windows

# A skipped case fails the step unless its reason is a Wine limitation that
# tests/windows/wine_limitations.txt documents.
if [ "$skipped" -ne 0 ]; then
    while IFS= read -r reason; do
        if grep -v '^#' tests/windows/wine_limitations.txt | grep -qxF -- "$reason"; then
            echo "skipped, a documented Wine limitation: $reason"
        else
            echo "skipped without a documented Wine limitation: $reason"
            failed=$((failed + 1))
        fi
    done < <(cat "$prefix"/*.log | tr -d '\r' | sed -n 's/^  skipped: //p')
fi
echo "$skipped skipped"

run_check "carvelctl's .reg file through Wine's registry editor" \
    tests/tools/reg_export_wine.sh build/default/tools/carvelctl build/default/sample-install

#!/usr/bin/env bash
# Installs the Debian packages that a step needs, and only those missing.
# Usage: scripts/install-deps.sh [build] [wine] [fuzz]
#   build (the default): the build, the tests, the benchmarks and the demo;
#   wine: the Windows cross build with mingw-w64 and Wine to run it;
#   fuzz: clang 14 with its libFuzzer and sanitizer runtimes (scripts/fuzz.sh).
set -euo pipefail

build_packages=(
    cmake ninja-build g++ pkg-config
    libicu-dev icu-devtools
    libsqlite3-dev
    googletest libgtest-dev libgmock-dev libbenchmark-dev
    openjdk-17-jdk-headless
    libcrypt-dev libssl-dev apache2-utils
    libxml2-dev libxml2-utils
    libcli11-dev nlohmann-json3-dev libtomlplusplus-dev help2man
    ansible-core
    lighttpd chromium chromium-driver python3-selenium
)
wine_packages=(
    g++-mingw-w64-x86-64
    wine wine64
    dpkg-dev locales
)

fuzz_packages=(
    clang-14 libclang-rt-14-dev
)

groups=("$@")
if [ ${#groups[@]} -eq 0 ]; then
    groups=(build)
fi
packages=()
for group in "${groups[@]}"; do
    case "$group" in
        build) packages+=("${build_packages[@]}") ;;
        wine) packages+=("${wine_packages[@]}") ;;
        fuzz) packages+=("${fuzz_packages[@]}") ;;
        *) echo "unknown package group: $group" >&2; exit 2 ;;
    esac
done

# A German session under Wine needs the host's German locale.
german_locale_missing() {
    [[ " ${groups[*]} " == *" wine "* ]] && ! locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8'
}

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
if [ ${#missing[@]} -ne 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq "${missing[@]}"
fi
if german_locale_missing; then
    echo "Generating the locale de_DE.UTF-8"
    $sudo sed -i 's/^# *de_DE.UTF-8 UTF-8/de_DE.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^de_DE.UTF-8 UTF-8' /etc/locale.gen ||
        echo 'de_DE.UTF-8 UTF-8' | $sudo tee -a /etc/locale.gen >/dev/null
    $sudo locale-gen >/dev/null
fi
